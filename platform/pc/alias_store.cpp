// The record of the short names given during one run of Plover (alias_store.h).
#include "alias_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "name_table.h"
#include "platform/chain.h"
#include "short_names.h"

namespace platform {
namespace {

// One directory's names, flat: every host name that was given a short name with the short name
// it was given last, and every short name given there with the host name it was given to last.
// A host name holds its short name while both agree: a short name given again to a new name
// (after its holder went away) is no longer the old name's. Names lie in `text` and are named by
// their place in it, which stays as it grows.
struct GivenName {
    uint32_t hostAt = 0;
    uint32_t hostLength = 0;
    uint32_t holding = 0;  // its short name's number in `shortNames`
};
struct GivenShort {
    uint32_t shortAt = 0;
    uint32_t shortLength = 0;
    uint32_t holder = 0;  // the number in `hostNames` of the host name given it last
};
struct DirectoryNames {
    std::string text;
    std::vector<GivenName> hostNames;
    std::vector<GivenShort> shortNames;
    NameTable byHost;   // numbers of hostNames
    NameTable byShort;  // numbers of shortNames
};

struct IdentityHash {
    std::size_t operator()(const DirectoryIdentity& identity) const {
        return std::hash<uint64_t>()(identity.device * 0x9E3779B97F4A7C15ULL ^ identity.inode);
    }
};

// Every short name recorded in some directory, with the number of directories that recorded
// it (0 once all of them are gone).
struct GivenAway {
    std::string text;
    struct Counted {
        uint32_t at = 0;
        uint32_t length = 0;
        uint32_t directories = 0;
    };
    std::vector<Counted> names;
    NameTable index;
};

// Bytes of lines written at once, and the longest host name of a line.
constexpr std::size_t kLinesAtOnce = 64 * 1024;
constexpr std::size_t kLongestHostName = 255;

struct AliasStoreState {
    int descriptor = -1;  // the shared file, or -1: the names live in this process alone
    off_t consumed = 0;   // bytes of the file taken in, whole lines
    std::unordered_map<DirectoryIdentity, DirectoryNames, IdentityHash> directories;
    GivenAway givenAway;
};

AliasStoreState store;

// From here on the names live in this process alone.
void LeaveFile() {
    if (store.descriptor >= 0) close(store.descriptor);
    store.descriptor = -1;
}

uint32_t Place(std::string& text, std::string_view name) {
    const auto at = static_cast<uint32_t>(text.size());
    text.append(name);
    return at;
}

std::string_view HostNameOf(const DirectoryNames& names, uint32_t number) {
    const GivenName& given = names.hostNames[number];
    return std::string_view(names.text).substr(given.hostAt, given.hostLength);
}

std::string_view ShortNameOf(const DirectoryNames& names, uint32_t number) {
    const GivenShort& given = names.shortNames[number];
    return std::string_view(names.text).substr(given.shortAt, given.shortLength);
}

uint32_t FindHost(const DirectoryNames& names, std::string_view hostName, uint32_t hash) {
    return FindName(names.byHost, hostName, hash,
                    [&](uint32_t number) { return HostNameOf(names, number); });
}

uint32_t FindShort(const DirectoryNames& names, std::string_view shortName, uint32_t hash) {
    return FindName(names.byShort, shortName, hash,
                    [&](uint32_t number) { return ShortNameOf(names, number); });
}

uint32_t FindGivenAway(std::string_view shortName, uint32_t hash) {
    const GivenAway& away = store.givenAway;
    return FindName(away.index, shortName, hash, [&](uint32_t number) {
        return std::string_view(away.text).substr(away.names[number].at, away.names[number].length);
    });
}

void CountGivenAway(std::string_view shortName, uint32_t hash) {
    GivenAway& away = store.givenAway;
    uint32_t number = FindGivenAway(shortName, hash);
    if (number == kNoItem) {
        number = static_cast<uint32_t>(away.names.size());
        away.names.push_back(GivenAway::Counted{Place(away.text, shortName),
                                                static_cast<uint32_t>(shortName.size()), 0});
        AddItem(away.index, number, hash);
    }
    ++away.names[number].directories;
}

bool IsGivenAway(std::string_view shortName) {
    if (store.givenAway.names.empty()) return false;
    const uint32_t number = FindGivenAway(shortName, NameHash(shortName));
    return number != kNoItem && store.givenAway.names[number].directories > 0;
}

// Gives `hostName` `shortName`. `unknown`: neither name is recorded in the directory yet, so
// neither needs to be looked for.
void Add(DirectoryNames& names, std::string_view hostName, std::string_view shortName,
         bool unknown = false) {
    const uint32_t hostHash = NameHash(hostName);
    uint32_t host = unknown ? kNoItem : FindHost(names, hostName, hostHash);
    if (host == kNoItem) {
        host = static_cast<uint32_t>(names.hostNames.size());
        names.hostNames.push_back(
            GivenName{Place(names.text, hostName), static_cast<uint32_t>(hostName.size()), 0});
        AddItem(names.byHost, host, hostHash);
    }
    const uint32_t shortHash = NameHash(shortName);
    uint32_t given = unknown ? kNoItem : FindShort(names, shortName, shortHash);
    if (given == kNoItem) {
        given = static_cast<uint32_t>(names.shortNames.size());
        names.shortNames.push_back(
            GivenShort{Place(names.text, shortName), static_cast<uint32_t>(shortName.size()), 0});
        AddItem(names.byShort, given, shortHash);
        CountGivenAway(shortName, shortHash);
    }
    names.shortNames[given].holder = host;
    names.hostNames[host].holding = given;
}

void Add(const DirectoryIdentity& directory, std::string_view hostName,
         std::string_view shortName) {
    Add(store.directories[directory], hostName, shortName);
}

const DirectoryNames* NamesOf(const DirectoryIdentity& directory) {
    auto found = store.directories.find(directory);
    return found == store.directories.end() ? nullptr : &found->second;
}

// The short name that a host name holds, "" when none.
std::string_view Held(const DirectoryNames& names, std::string_view hostName) {
    const uint32_t host = FindHost(names, hostName, NameHash(hostName));
    if (host == kNoItem) return std::string_view();
    const uint32_t given = names.hostNames[host].holding;
    return names.shortNames[given].holder == host ? ShortNameOf(names, given) : std::string_view();
}

// Drops the names of a directory that is gone.
void Forget(const DirectoryIdentity& directory) {
    auto found = store.directories.find(directory);
    if (found == store.directories.end()) return;
    const DirectoryNames& names = found->second;
    for (uint32_t given = 0; given < names.shortNames.size(); ++given) {
        const std::string_view shortName = ShortNameOf(names, given);
        const uint32_t number = FindGivenAway(shortName, NameHash(shortName));
        if (number != kNoItem && store.givenAway.names[number].directories > 0) {
            --store.givenAway.names[number].directories;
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
            given[i] = Held(*names, hostNames[i]);
            kept[i] = !given[i].empty();
        }
    }
    std::vector<std::string> shortNames = ShortNamesAround(hostNames, std::move(given));
    // Recorded: every new short name that is not its host name's own, and an own name that
    // another host name held before, so that this one holds it from now on.
    std::vector<std::size_t> recorded;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        if (kept[i]) continue;
        if (shortNames[i] == hostNames[i] && !IsGivenAway(shortNames[i])) continue;
        recorded.push_back(i);
    }
    if (recorded.empty()) return shortNames;
    DirectoryNames& names = store.directories[directory];
    std::size_t textBytes = names.text.size();
    for (std::size_t i : recorded) textBytes += shortNames[i].size() + hostNames[i].size();
    names.text.reserve(textBytes);
    names.hostNames.reserve(names.hostNames.size() + recorded.size());
    names.shortNames.reserve(names.shortNames.size() + recorded.size());
    ReserveNames(names.byHost, names.byHost.count + recorded.size());
    ReserveNames(names.byShort, names.byShort.count + recorded.size());
    ReserveNames(store.givenAway.index, store.givenAway.index.count + recorded.size());
    // A directory with no names recorded before is given distinct names, none of them known.
    const bool unknown = names.hostNames.empty();
    for (std::size_t i : recorded) Add(names, hostNames[i], shortNames[i], unknown);
    // The lines go out a piece at a time, under the lock still held, so that the many names of
    // a large directory need no buffer as large as all their lines.
    const std::string start = LineStartOf(directory);
    std::string lines;
    for (std::size_t i : recorded) {
        if (store.descriptor < 0) break;
        if (lines.empty()) lines.reserve(kLinesAtOnce + 2 * kLongestHostName + 64);
        AppendAliasLine(lines, start, hostNames[i], shortNames[i]);
        if (lines.size() >= kLinesAtOnce) Append(std::exchange(lines, std::string()));
    }
    Append(std::move(lines));
    return shortNames;
}

bool ShortNameGivenAway(std::string_view shortName) {
    TakeNewLines();
    return IsGivenAway(shortName);
}

std::vector<std::pair<std::string, std::string>> GivenNamesOf(const DirectoryIdentity& directory) {
    TakeNewLines();
    std::vector<std::pair<std::string, std::string>> given;
    const DirectoryNames* names = NamesOf(directory);
    if (names == nullptr) return given;
    for (uint32_t shortName = 0; shortName < names->shortNames.size(); ++shortName) {
        const uint32_t holder = names->shortNames[shortName].holder;
        if (names->hostNames[holder].holding != shortName) continue;
        given.emplace_back(HostNameOf(*names, holder), ShortNameOf(*names, shortName));
    }
    return given;
}

std::string GivenShortName(const DirectoryIdentity& directory, const std::string& hostName) {
    TakeNewLines();
    const DirectoryNames* names = NamesOf(directory);
    return names == nullptr ? std::string() : std::string(Held(*names, hostName));
}

std::string HolderOf(const DirectoryIdentity& directory, const std::string& shortName) {
    TakeNewLines();
    const DirectoryNames* names = NamesOf(directory);
    if (names == nullptr) return std::string();
    const uint32_t given = FindShort(*names, shortName, NameHash(shortName));
    if (given == kNoItem) return std::string();
    const uint32_t holder = names->shortNames[given].holder;
    return names->hostNames[holder].holding == given ? std::string(HostNameOf(*names, holder))
                                                     : std::string();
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
