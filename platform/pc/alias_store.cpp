// The record of the short names given during one run of Plover (alias_store.h).
#include "alias_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/chain.h"
#include "short_names.h"

namespace platform {
namespace {

// One directory's names: the short name each host name was given last, and the host name each
// short name was given to last. A host name holds its short name while both agree: a short name
// given again to a new name (after its holder went away) is no longer the old name's.
// The views point at keys of byHost, which stay where they are while the maps live.
struct DirectoryNames {
    std::unordered_map<std::string, std::string> byHost;
    std::unordered_map<std::string, std::string_view> byShort;
};

struct IdentityHash {
    std::size_t operator()(const DirectoryIdentity& identity) const {
        return std::hash<uint64_t>()(identity.device * 0x9E3779B97F4A7C15ULL ^ identity.inode);
    }
};

struct AliasStoreState {
    int descriptor = -1;  // the shared file, or -1: the names live in this process alone
    off_t consumed = 0;   // bytes of the file taken in, whole lines
    std::unordered_map<DirectoryIdentity, DirectoryNames, IdentityHash> directories;
    // Every recorded short name, with the number of directories that recorded it.
    std::unordered_map<std::string, uint32_t> givenAway;
};

AliasStoreState store;

// From here on the names live in this process alone.
void LeaveFile() {
    if (store.descriptor >= 0) close(store.descriptor);
    store.descriptor = -1;
}

void Add(DirectoryNames& names, const std::string& hostName, const std::string& shortName) {
    auto host = names.byHost.try_emplace(hostName).first;
    host->second = shortName;
    auto [given, fresh] = names.byShort.try_emplace(shortName);
    given->second = host->first;
    if (fresh) ++store.givenAway[shortName];
}

void Add(const DirectoryIdentity& directory, const std::string& hostName,
         const std::string& shortName) {
    Add(store.directories[directory], hostName, shortName);
}

const DirectoryNames* NamesOf(const DirectoryIdentity& directory) {
    auto found = store.directories.find(directory);
    return found == store.directories.end() ? nullptr : &found->second;
}

std::string Held(const DirectoryNames& names, const std::string& hostName) {
    auto given = names.byHost.find(hostName);
    if (given == names.byHost.end()) return std::string();
    auto holder = names.byShort.find(given->second);
    return holder != names.byShort.end() && holder->second == hostName ? given->second
                                                                       : std::string();
}

// Drops the names of a directory that is gone.
void Forget(const DirectoryIdentity& directory) {
    auto found = store.directories.find(directory);
    if (found == store.directories.end()) return;
    for (const auto& given : found->second.byShort) {
        auto counted = store.givenAway.find(given.first);
        if (counted != store.givenAway.end() && --counted->second == 0) {
            store.givenAway.erase(counted);
        }
    }
    store.directories.erase(found);
}

// Takes in one line; a line that is not a record is skipped.
void TakeLine(std::string_view line) {
    DirectoryIdentity gone;
    if (ParseGoneLine(line, gone.device, gone.inode)) {
        Forget(gone);
        return;
    }
    AliasLine record;
    if (!ParseAliasLine(line, record)) return;
    const std::string shortName(record.shortName);
    if (!IsLegalShortName(shortName) || UpperAscii(shortName) != shortName) return;
    Add(DirectoryIdentity{record.device, record.inode}, record.hostName, shortName);
}

// "A <device> <inode> ": how every line of a directory begins.
std::string LineStartOf(const DirectoryIdentity& directory) {
    return AliasLineStart(directory.device, directory.inode);
}

// Takes in the whole lines that other programs appended since the last look.
void TakeNewLines() {
    if (store.descriptor < 0) return;
    if (!ReadNewAliasLines(store.descriptor, store.consumed, TakeLine)) LeaveFile();
}

void Append(std::string lines) {
    if (store.descriptor < 0 || lines.empty()) return;
    if (!AppendAliasLines(store.descriptor, std::move(lines), store.consumed)) LeaveFile();
}

}  // namespace

void StartAliasStore() {
    StopAliasStore();
    const int descriptor = OpenAliasRecord();
    if (descriptor < 0) return;
    store.descriptor = descriptor;
    TakeNewLines();
}

void StopAliasStore() {
    LeaveFile();
    store = AliasStoreState{};
}

std::vector<std::string> ShortNamesInDirectory(const DirectoryIdentity& directory,
                                               const std::vector<std::string_view>& hostNames) {
    AliasRecordLock lock(store.descriptor);
    TakeNewLines();
    std::vector<std::string> given;
    std::vector<bool> kept(hostNames.size(), false);
    if (const DirectoryNames* names = NamesOf(directory)) {
        given.resize(hostNames.size());
        for (std::size_t i = 0; i < hostNames.size(); ++i) {
            given[i] = Held(*names, std::string(hostNames[i]));
            kept[i] = !given[i].empty();
        }
    }
    std::vector<std::string> shortNames = ShortNamesAround(hostNames, std::move(given));
    // Recorded: every new short name that is not its host name's own, and an own name that
    // another host name held before, so that this one holds it from now on.
    std::vector<std::size_t> recorded;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        if (kept[i]) continue;
        if (shortNames[i] == hostNames[i] &&
            (store.givenAway.empty() || store.givenAway.count(shortNames[i]) == 0)) {
            continue;
        }
        recorded.push_back(i);
    }
    if (recorded.empty()) return shortNames;
    DirectoryNames& names = store.directories[directory];
    names.byHost.reserve(names.byHost.size() + recorded.size());
    names.byShort.reserve(names.byShort.size() + recorded.size());
    store.givenAway.reserve(store.givenAway.size() + recorded.size());
    const std::string start = LineStartOf(directory);
    std::string lines;
    std::size_t bytes = 0;  // each line: the start, the short name, the host name in hex, " .\n"
    for (std::size_t i : recorded) {
        bytes += start.size() + shortNames[i].size() + 2 * hostNames[i].size() + 4;
    }
    lines.reserve(bytes);
    for (std::size_t i : recorded) {
        const std::string hostName(hostNames[i]);
        Add(names, hostName, shortNames[i]);
        AppendAliasLine(lines, start, hostName, shortNames[i]);
    }
    Append(std::move(lines));
    return shortNames;
}

bool ShortNameGivenAway(std::string_view shortName) {
    TakeNewLines();
    return !store.givenAway.empty() && store.givenAway.count(std::string(shortName)) != 0;
}

std::vector<std::pair<std::string, std::string>> GivenNamesOf(const DirectoryIdentity& directory) {
    TakeNewLines();
    std::vector<std::pair<std::string, std::string>> given;
    const DirectoryNames* names = NamesOf(directory);
    if (names == nullptr) return given;
    for (const auto& [shortName, hostName] : names->byShort) {
        std::string host(hostName);
        if (Held(*names, host) == shortName) given.emplace_back(std::move(host), shortName);
    }
    return given;
}

std::string GivenShortName(const DirectoryIdentity& directory, const std::string& hostName) {
    TakeNewLines();
    const DirectoryNames* names = NamesOf(directory);
    return names == nullptr ? std::string() : Held(*names, hostName);
}

std::string HolderOf(const DirectoryIdentity& directory, const std::string& shortName) {
    TakeNewLines();
    const DirectoryNames* names = NamesOf(directory);
    if (names == nullptr) return std::string();
    auto holder = names->byShort.find(shortName);
    if (holder == names->byShort.end()) return std::string();
    std::string host(holder->second);
    return Held(*names, host) == shortName ? host : std::string();
}

void RecordShortName(const DirectoryIdentity& directory, const std::string& hostName,
                     const std::string& shortName) {
    AliasRecordLock lock(store.descriptor);
    TakeNewLines();
    Add(directory, hostName, shortName);
    std::string line;
    AppendAliasLine(line, LineStartOf(directory), hostName, shortName);
    Append(std::move(line));
}

int RemoveDirectoryAt(int parent, const std::string& name) {
    AliasRecordLock lock(store.descriptor);
    struct stat status {};
    const bool known =
        fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return errno;
    if (!known) return 0;
    const DirectoryIdentity gone{static_cast<uint64_t>(status.st_dev),
                                 static_cast<uint64_t>(status.st_ino)};
    TakeNewLines();
    if (NamesOf(gone) == nullptr) return 0;  // it held no short names: nothing to drop
    Forget(gone);
    std::string line;
    AppendGoneLine(line, gone.device, gone.inode);
    Append(std::move(line));
    return 0;
}

}  // namespace platform
