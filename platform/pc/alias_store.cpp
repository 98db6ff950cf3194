#include "alias_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "short_names.h"

namespace platform {
namespace {

constexpr const char* kStoreVariable = "PLOVER_ALIASES";
// A file larger than any run records (a million names) is not Plover's: it is left alone.
constexpr off_t kLargestStore = 64 << 20;
// A line holds two numbers, a short name, a host name of at most 255 bytes in hex and its end.
constexpr std::size_t kLongestLine = 1024;
// How long a program waits for another that holds the lock, in steps of kLockStep.
constexpr int kLockAttempts = 100;
constexpr useconds_t kLockStep = 2000;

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
    std::unordered_set<std::string_view> givenAway;  // every recorded short name (keys of byShort)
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
    auto given = names.byShort.try_emplace(shortName).first;
    given->second = host->first;
    store.givenAway.insert(given->first);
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseNumber(std::string_view text, uint64_t& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Takes in one line; a line that is not a record is skipped.
void TakeLine(std::string_view line) {
    std::string_view fields[6];
    std::size_t count = 0;
    while (!line.empty() && count < 6) {
        std::size_t blank = line.find(' ');
        fields[count++] = line.substr(0, blank);
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    if (count != 6 || !line.empty() || fields[0] != "A" || fields[5] != ".") return;
    DirectoryIdentity directory;
    if (!ParseNumber(fields[1], directory.device) || !ParseNumber(fields[2], directory.inode)) {
        return;
    }
    const std::string shortName(fields[3]);
    if (!IsLegalShortName(shortName) || UpperAscii(shortName) != shortName) return;
    std::string_view hex = fields[4];
    if (hex.empty() || hex.size() % 2 != 0) return;
    std::string hostName;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return;
        char c = static_cast<char>(high * 16 + low);
        if (c == '/' || c == '\0') return;
        hostName.push_back(c);
    }
    if (hostName == "." || hostName == "..") return;
    Add(directory, hostName, shortName);
}

// "A <device> <inode> ": how every line of a directory begins.
std::string LineStartOf(const DirectoryIdentity& directory) {
    return "A " + std::to_string(directory.device) + " " + std::to_string(directory.inode) + " ";
}

void AppendLine(std::string& lines, const std::string& start, const std::string& hostName,
                const std::string& shortName) {
    static constexpr char kDigits[] = "0123456789abcdef";
    lines += start;
    lines += shortName;
    lines.push_back(' ');
    for (char c : hostName) {
        lines.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        lines.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
    }
    lines += " .\n";
}

// Takes in the whole lines that other programs appended since the last look.
void TakeNewLines() {
    if (store.descriptor < 0) return;
    struct stat status {};
    if (fstat(store.descriptor, &status) != 0 || status.st_size > kLargestStore) {
        LeaveFile();
        return;
    }
    if (status.st_size <= store.consumed) {
        store.consumed = status.st_size;  // cut short by someone: what was read stays
        return;
    }
    std::string text(static_cast<std::size_t>(status.st_size - store.consumed), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t read = pread(store.descriptor, text.data() + got, text.size() - got,
                             store.consumed + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        if (end - start <= kLongestLine)
            TakeLine(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    // A line still being written waits for the next look; a line longer than any record is
    // none and is passed over.
    if (text.size() - start > kLongestLine) start = text.size();
    store.consumed += static_cast<off_t>(start);
}

// The shared file's lock for one reading of the record and what it appends. A program that
// cannot have it soon goes on without it.
class FileLock {
  public:
    FileLock() {
        if (store.descriptor < 0) return;
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            if (flock(store.descriptor, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            usleep(kLockStep);
        }
    }
    ~FileLock() {
        if (held_ && store.descriptor >= 0) flock(store.descriptor, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    bool held_ = false;
};

void Append(std::string lines) {
    if (store.descriptor < 0 || lines.empty()) return;
    struct stat status {};
    if (fstat(store.descriptor, &status) != 0) {
        LeaveFile();
        return;
    }
    // A line left unfinished (a program that ended while writing) is ended first, so that it
    // spoils no record of this program's.
    char last = '\n';
    if (status.st_size > 0 && pread(store.descriptor, &last, 1, status.st_size - 1) != 1) {
        last = '\n';
    }
    if (last != '\n') lines.insert(lines.begin(), '\n');
    std::size_t written = 0;
    while (written < lines.size()) {
        ssize_t wrote = write(store.descriptor, lines.data() + written, lines.size() - written);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            LeaveFile();
            return;
        }
        written += static_cast<std::size_t>(wrote);
    }
    // This program's own lines are known already.
    if (store.consumed == status.st_size) store.consumed += static_cast<off_t>(written);
}

}  // namespace

void StartAliasStore() {
    StopAliasStore();
    const char* path = std::getenv(kStoreVariable);
    if (path == nullptr || path[0] == '\0') return;
    // Not blocking on open: the name might be a pipe.
    int descriptor = open(path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return;
    }
    store.descriptor = descriptor;
    TakeNewLines();
}

void StopAliasStore() {
    LeaveFile();
    store = AliasStoreState{};
}

std::vector<std::string> ShortNamesInDirectory(const DirectoryIdentity& directory,
                                               const std::vector<std::string>& hostNames) {
    FileLock lock;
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
    for (std::size_t i : recorded) {
        Add(names, hostNames[i], shortNames[i]);
        AppendLine(lines, start, hostNames[i], shortNames[i]);
    }
    Append(std::move(lines));
    return shortNames;
}

bool ShortNameGivenAway(std::string_view shortName) {
    TakeNewLines();
    return !store.givenAway.empty() && store.givenAway.count(shortName) != 0;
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
    FileLock lock;
    TakeNewLines();
    Add(directory, hostName, shortName);
    std::string line;
    AppendLine(line, LineStartOf(directory), hostName, shortName);
    Append(std::move(line));
}

}  // namespace platform
