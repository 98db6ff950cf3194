#include "drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <utility>

#include "alias_store.h"
#include "short_names.h"

namespace platform {
namespace {

constexpr std::size_t kCachedListings = 8;
// A directory whose entries take more than this (st_size) is watched from its first reading, and
// one whose listing has more than kSmallListing entries from its next: a smaller one is read
// again at each use, which costs less than a watch, whose removal can hold up the end of a
// process for milliseconds.
constexpr off_t kWatchedSize = 4096;
constexpr std::size_t kSmallListing = 256;
constexpr int kMostLinks = 40;  // links followed in one walk, as the host allows
constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A listing kept for later calls. A watched one is valid while its directory has the same
// identity and times and the inotify watch has reported no change of its entries, so a change
// within one tick of the file system's clock is seen too. An unwatched one (watch -1, a small
// directory) is valid only once the directory, read again, holds the same entries.
struct CachedListing {
    std::string hostPath;
    std::shared_ptr<DirectoryListing> listing;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    int watch = -1;
    uint64_t lastUse = 0;
    // The drive removed an entry through the directory opened by its path and took its times:
    // the next use needs no new look at them, only the watch's reports.
    bool confirmed = false;
};

// A report the watch of a kept listing will give for an entry the drive removed itself.
struct ExpectedReport {
    int watch = -1;
    std::string name;
};

struct DriveState {
    std::string root = "/";         // real path, no closing '/' except for "/" itself
    HostComponents rootComponents;  // the same, split
    HostComponents current;         // the current DOS directory
    std::string currentPhysical;    // getcwd() when `current` was last set
    int notify = -1;                // made at the first watch
    bool notifyTried = false;       // inotify_init1 was called
    std::vector<CachedListing> cache;
    std::deque<ExpectedReport> expected;  // in the order the watches report them
    uint64_t uses = 0;
    std::vector<std::string> refused;  // host directories whose listings fail (for tests)
};

DriveState drive;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string JoinHost(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

namespace {

// The parts of a host path in their order, empty parts and "." left out, ".." kept.
HostComponents HostParts(std::string_view path) {
    HostComponents parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string_view part = path.substr(start, i - start);
        start = i + 1;
        if (!part.empty() && part != ".") parts.emplace_back(part);
    }
    return parts;
}

}  // namespace

// The components of an absolute host path, "." and ".." taken lexically.
HostComponents SplitHost(std::string_view path) {
    HostComponents components;
    for (std::string& part : HostParts(path)) {
        if (part == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(std::move(part));
    }
    return components;
}

// getcwd(); "" with the host's errno in `error` when it fails (ENOENT: the directory was removed).
std::string PhysicalCurrentDirectory(int* error = nullptr) {
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) {
        if (error != nullptr) *error = errno;
        return std::string();
    }
    std::string result(path);
    std::free(path);
    return result;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

uint8_t TypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return DT_REG;
    if (S_ISDIR(mode)) return DT_DIR;
    if (S_ISLNK(mode)) return DT_LNK;
    if (S_ISFIFO(mode)) return DT_FIFO;
    if (S_ISSOCK(mode)) return DT_SOCK;
    if (S_ISCHR(mode)) return DT_CHR;
    return DT_BLK;
}

void Forget(std::size_t index) {
    int watch = drive.cache[index].watch;
    std::erase_if(drive.expected,
                  [&](const ExpectedReport& report) { return report.watch == watch; });
    drive.cache.erase(drive.cache.begin() + static_cast<std::ptrdiff_t>(index));
    if (watch < 0) return;
    bool shared = std::any_of(drive.cache.begin(), drive.cache.end(),
                              [&](const CachedListing& cached) { return cached.watch == watch; });
    if (!shared && drive.notify >= 0) inotify_rm_watch(drive.notify, watch);
}

void ForgetWatch(int watch) {
    if (watch < 0) return;
    for (std::size_t i = drive.cache.size(); i-- > 0;) {
        if (drive.cache[i].watch == watch) Forget(i);
    }
}

// Takes every pending report of the watches and forgets the listings they concern.
void TakeNotifications() {
    if (drive.notify < 0) return;
    alignas(inotify_event) char buffer[4096];
    constexpr ssize_t kLargestReport = sizeof(inotify_event) + NAME_MAX + 1;
    for (ssize_t length = sizeof buffer;
         length > static_cast<ssize_t>(sizeof buffer) - kLargestReport;) {
        // A read that leaves room for another report has taken every report there was.
        length = read(drive.notify, buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                while (!drive.cache.empty()) Forget(drive.cache.size() - 1);
                drive.expected.clear();
            } else if (!drive.expected.empty() && drive.expected.front().watch == event->wd &&
                       (event->mask & IN_DELETE) != 0 && event->len > 0 &&
                       drive.expected.front().name == event->name) {
                drive.expected.pop_front();  // the drive's own removal, already in the listing
            } else {
                ForgetWatch(event->wd);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A watch on the directory open as `descriptor`; -1 when it cannot be watched.
int WatchDirectory(int descriptor) {
    if (!drive.notifyTried) {
        drive.notifyTried = true;
        drive.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (drive.notify < 0) return -1;
    std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return inotify_add_watch(drive.notify, self.c_str(), kWatchedChanges);
}

void Keep(const std::string& hostPath, const std::shared_ptr<DirectoryListing>& listing,
          const struct stat& status, int watch) {
    if (drive.cache.size() >= kCachedListings) {
        auto oldest = std::min_element(
            drive.cache.begin(), drive.cache.end(),
            [](const CachedListing& a, const CachedListing& b) { return a.lastUse < b.lastUse; });
        Forget(static_cast<std::size_t>(oldest - drive.cache.begin()));
    }
    CachedListing cached;
    cached.hostPath = hostPath;
    cached.listing = listing;
    cached.device = status.st_dev;
    cached.inode = status.st_ino;
    cached.modified = status.st_mtim;
    cached.changed = status.st_ctim;
    cached.watch = watch;
    cached.lastUse = drive.uses;
    drive.cache.push_back(std::move(cached));
}

struct Found {
    bool found = false;
    std::string hostName;
    uint8_t type = 0;
};

Found FoundEntry(const DirectoryEntry& entry) {
    return Found{true, entry.hostName, entry.type};
}

Found FoundOnHost(const std::string& hostDirectory, const std::string& name) {
    struct stat status {};
    if (lstat(JoinHost(hostDirectory, name).c_str(), &status) != 0) return Found{};
    return Found{true, name, TypeOfMode(status.st_mode)};
}

bool IdentityOf(const std::string& hostDirectory, DirectoryIdentity& identity) {
    struct stat status {};
    if (stat(hostDirectory.c_str(), &status) != 0) return false;
    identity = DirectoryIdentity{static_cast<uint64_t>(status.st_dev),
                                 static_cast<uint64_t>(status.st_ino)};
    return true;
}

// An upper-case legal name that no other host name was given is its own short name.
bool KeepsItself(std::string_view upper) {
    return IsLegalShortName(upper) && !ShortNameGivenAway(upper);
}

// The short name of an entry of a directory that cannot be read: the one it was given before,
// else the one it gets beside the names given there that still exist, recorded.
bool ShortNameUnlisted(const std::string& hostDirectory, const std::string& hostName,
                       std::string& shortName) {
    struct stat status {};
    DirectoryIdentity identity;
    if (lstat(JoinHost(hostDirectory, hostName).c_str(), &status) != 0 ||
        !IdentityOf(hostDirectory, identity)) {
        return false;
    }
    shortName = GivenShortName(identity, hostName);
    if (!shortName.empty()) return true;
    std::vector<std::string> hostNames{hostName};
    std::vector<std::string> given{std::string()};
    for (auto& [other, otherShort] : GivenNamesOf(identity)) {
        if (other == hostName || lstat(JoinHost(hostDirectory, other).c_str(), &status) != 0) {
            continue;
        }
        hostNames.push_back(std::move(other));
        given.push_back(std::move(otherShort));
    }
    shortName = ShortNamesAround(hostNames, std::move(given))[0];
    if (shortName != hostName || ShortNameGivenAway(shortName)) {
        RecordShortName(identity, hostName, shortName);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Walking host paths inside the drive

struct Walk {
    int descriptor = -1;          // the directory reached (O_PATH)
    HostComponents place;         // its real path from "/", every component a real directory
    std::vector<std::string> to;  // the components still to walk, the next at the back
    int links = 0;
};

bool StartsWith(const HostComponents& whole, const HostComponents& start) {
    return whole.size() >= start.size() && std::equal(start.begin(), start.end(), whole.begin());
}

bool Inside(const HostComponents& place) {
    return StartsWith(place, drive.rootComponents);
}

// Inside the drive, or a directory on the way down to it from "/".
bool OnTheWay(const HostComponents& place) {
    return StartsWith(place, drive.rootComponents) || StartsWith(drive.rootComponents, place);
}

void PushComponents(Walk& walk, std::string_view path) {
    HostComponents parts = HostParts(path);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        walk.to.push_back(std::move(*part));
    }
}

bool MoveTo(Walk& walk, int descriptor) {
    if (descriptor < 0) return false;
    close(walk.descriptor);
    walk.descriptor = descriptor;
    return true;
}

// Goes to the root ("/") for an absolute link target.
bool RestartAtRoot(Walk& walk) {
    walk.place.clear();
    return MoveTo(walk, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Reads the link `name` of the walk's directory and puts its target in its place. False with
// errno set when it cannot be read, or too many links were followed.
bool FollowLink(Walk& walk, const std::string& name) {
    if (++walk.links > kMostLinks) {
        errno = ELOOP;
        return false;
    }
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlinkat(walk.descriptor, name.c_str(), target.data(), target.size());
    if (length < 0) return false;
    target.resize(static_cast<std::size_t>(length));
    if (!target.empty() && target[0] == '/' && !RestartAtRoot(walk)) return false;
    PushComponents(walk, target);
    return true;
}

// Walks every component but the last; leaves it in `last` ("." when the path names a directory
// itself). False with errno set when the walk fails or leaves the drive.
bool WalkToParent(Walk& walk, std::string& last) {
    for (;;) {
        if (walk.to.empty()) {
            last = ".";
            break;
        }
        std::string name = std::move(walk.to.back());
        walk.to.pop_back();
        if (name == "..") {
            if (!walk.place.empty()) {
                if (!MoveTo(walk,
                            openat(walk.descriptor, "..", O_PATH | O_DIRECTORY | O_CLOEXEC))) {
                    return false;
                }
                walk.place.pop_back();
            }
        } else if (walk.to.empty()) {
            last = std::move(name);
            break;
        } else {
            int next = openat(walk.descriptor, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat status {};
            if (next < 0 || fstat(next, &status) != 0) {
                if (next >= 0) close(next);
                return false;
            }
            if (S_ISLNK(status.st_mode)) {
                close(next);
                if (!FollowLink(walk, name)) return false;
            } else if (S_ISDIR(status.st_mode)) {
                MoveTo(walk, next);
                walk.place.push_back(std::move(name));
            } else {
                close(next);
                errno = ENOTDIR;
                return false;
            }
        }
        if (!OnTheWay(walk.place)) {
            errno = EXDEV;
            return false;
        }
    }
    HostComponents entry = walk.place;
    if (last != ".") entry.push_back(last);
    if (!Inside(walk.place) && !Inside(entry)) {
        errno = EXDEV;
        return false;
    }
    return true;
}

bool StartWalk(Walk& walk, const std::string& hostPath) {
    PushComponents(walk, hostPath);
    return RestartAtRoot(walk);
}

void EndWalk(Walk& walk) {
    if (walk.descriptor >= 0) close(walk.descriptor);
    walk.descriptor = -1;
}

// openat2 where the kernel has it, the host following no link at all: a host path of the drive
// opened that way lies where its text says. -1 with ELOOP when a link is on the way, with ENOSYS
// where the kernel lacks the call.
int OpenWithoutLinks(const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long descriptor = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (descriptor < 0 && (errno == EINVAL || errno == E2BIG || errno == EPERM)) errno = ENOSYS;
    return static_cast<int>(descriptor);
}

std::string ParentText(const std::string& hostPath, std::string& last) {
    std::size_t cut = hostPath.find_last_of('/');
    last = hostPath.substr(cut + 1);
    return cut == 0 ? std::string("/") : hostPath.substr(0, cut);
}

}  // namespace

int OpenInDrive(const std::string& hostPath, int flags, mode_t mode, bool followFinal) {
    // The host following no link, a final link too refused with ELOOP: walked then.
    int fast = OpenWithoutLinks(hostPath, followFinal ? flags : flags | O_NOFOLLOW, mode);
    if (fast >= 0 || (errno != ELOOP && errno != ENOSYS)) return fast;
    Walk walk;
    if (!StartWalk(walk, hostPath)) return -1;
    for (;;) {
        std::string last;
        if (!WalkToParent(walk, last)) break;
        if (followFinal && last != ".") {
            struct stat status {};
            if (fstatat(walk.descriptor, last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                if (!FollowLink(walk, last)) break;
                continue;
            }
        }
        int descriptor =
            openat(walk.descriptor, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        int error = errno;
        EndWalk(walk);
        errno = error;
        return descriptor;
    }
    int error = errno;
    EndWalk(walk);
    errno = error;
    return -1;
}

int OpenParentInDrive(const std::string& hostPath, std::string& last) {
    return OpenInDrive(ParentText(hostPath, last), O_PATH | O_DIRECTORY, 0, true);
}

namespace {

const DirectoryEntry* EntryAt(const DirectoryListing& listing,
                              const std::unordered_map<std::string, std::size_t>& index,
                              const std::string& key) {
    auto found = index.find(key);
    if (found == index.end() || listing.entries[found->second].gone) return nullptr;
    return &listing.entries[found->second];
}

// The first entry in byte order whose host name upper-cases to `upper`.
const DirectoryEntry* FirstCaseless(const DirectoryListing& listing, const std::string& upper) {
    auto found = listing.byUpperHostName.find(upper);
    if (found == listing.byUpperHostName.end()) return nullptr;
    if (!listing.entries[found->second].gone) return &listing.entries[found->second];
    for (std::size_t i = found->second + 1; i < listing.entries.size(); ++i) {
        const DirectoryEntry& entry = listing.entries[i];
        if (!entry.gone && EqualIgnoringCase(entry.hostName, upper)) return &entry;
    }
    return nullptr;
}

// Looks a component up in a host directory. `error` gets the host's errno when the directory
// could not be read and nothing was found.
Found LookUp(const std::string& hostDirectory, std::string_view component, int& error) {
    error = 0;
    const std::string upper = UpperAscii(component);
    const bool wild = HasWildcards(component);
    // An upper-case legal host name is the first in byte order of the names that upper-case to
    // it, so it keeps itself unless another name was given it before: no need to read the
    // directory.
    if (KeepsItself(upper)) {
        Found found = FoundOnHost(hostDirectory, upper);
        if (found.found) return found;
    }
    ListingPtr listing = ReadListing(hostDirectory, error);
    if (listing == nullptr) {
        // A directory that may be passed but not read: only names can be tried, first the one
        // that was given this short name.
        if (!wild) {
            std::string holder;
            DirectoryIdentity identity;
            if (IdentityOf(hostDirectory, identity)) holder = HolderOf(identity, upper);
            for (const std::string& name :
                 {holder, std::string(component), LowerAscii(component)}) {
                if (name.empty()) continue;
                Found found = FoundOnHost(hostDirectory, name);
                if (found.found) {
                    error = 0;
                    return found;
                }
            }
        }
        return Found{};
    }
    if (const DirectoryEntry* entry = EntryAt(*listing, listing->byShortName, upper)) {
        return FoundEntry(*entry);
    }
    if (!wild) {
        if (const DirectoryEntry* entry =
                EntryAt(*listing, listing->byHostName, std::string(component))) {
            return FoundEntry(*entry);
        }
        if (const DirectoryEntry* entry = FirstCaseless(*listing, upper)) return FoundEntry(*entry);
    }
    std::string cut;
    if (NewEntryName(component, cut) && cut != upper) {
        if (const DirectoryEntry* entry = EntryAt(*listing, listing->byShortName, cut)) {
            return FoundEntry(*entry);
        }
    }
    return Found{};
}

EntryKind KindOfType(const std::string& hostDirectory, const std::string& hostName, uint8_t type) {
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Directory;
        case DT_LNK: {
            // What it leads to inside the drive; a link that leads outside is dangling.
            int target = OpenInDrive(JoinHost(hostDirectory, hostName), O_PATH, 0, true);
            struct stat status {};
            const bool known = target >= 0 && fstat(target, &status) == 0;
            if (target >= 0) close(target);
            if (!known || S_ISLNK(status.st_mode)) return EntryKind::Dangling;
            if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
            if (S_ISREG(status.st_mode)) return EntryKind::File;
            return EntryKind::Special;
        }
        default:
            return EntryKind::Special;
    }
}

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void FillField(std::string_view text, char* field, std::size_t width) {
    for (std::size_t i = 0, j = 0; i < text.size() && j < width; ++i) {
        if (text[i] == '*') {
            while (j < width) field[j++] = '?';
            return;
        }
        field[j++] = UpperChar(text[i]);
    }
}

// The eleven blank-padded field characters of a name or pattern, upper-cased.
std::array<char, 11> FieldsOf(std::string_view text) {
    std::array<char, 11> fields;
    fields.fill(' ');
    if (text == "." || text == "..") {
        std::copy(text.begin(), text.end(), fields.begin());
        return fields;
    }
    std::size_t dot = text.find('.');
    FillField(text.substr(0, dot), fields.data(), 8);
    if (dot != std::string_view::npos) {
        std::string_view extension = text.substr(dot + 1);
        FillField(extension.substr(0, extension.find('.')), fields.data() + 8, 3);
    }
    return fields;
}

}  // namespace

void StartDrive(const std::string& driveRoot) {
    drive = DriveState{};
    char* real = realpath(driveRoot.empty() ? "/" : driveRoot.c_str(), nullptr);
    std::string root = real != nullptr ? std::string(real) : driveRoot;
    std::free(real);
    drive.rootComponents = SplitHost(root);
    std::string normal;
    for (const std::string& part : drive.rootComponents) {
        normal.push_back('/');
        normal += part;
    }
    drive.root = normal.empty() ? std::string(1, '/') : normal;
    StartAliasStore();
    drive.currentPhysical = PhysicalCurrentDirectory();
    HostComponents current;
    if (ComponentsOfHost(drive.currentPhysical, current)) drive.current = std::move(current);
}

void StopDrive() {
    drive.cache.clear();
    if (drive.notify >= 0) close(drive.notify);
    drive = DriveState{};
    StopAliasStore();
}

const std::string& DriveRootHost() {
    return drive.root;
}

std::string HostPathOf(const HostComponents& components) {
    std::string path = drive.root;
    for (const std::string& component : components) path = JoinHost(path, component);
    return path;
}

bool ComponentsOfHost(const std::string& hostPath, HostComponents& components) {
    if (hostPath.empty() || hostPath[0] != '/') return false;
    HostComponents all = SplitHost(hostPath);
    const HostComponents& root = drive.rootComponents;
    if (!StartsWith(all, root)) return false;
    components.assign(all.begin() + static_cast<std::ptrdiff_t>(root.size()), all.end());
    return true;
}

HostComponents CurrentComponents() {
    int error = 0;
    std::string physical = PhysicalCurrentDirectory(&error);
    if (physical.empty() && error == ENOENT) {
        ChangeToNearestExisting(drive.current);
        return drive.current;
    }
    if (!physical.empty() && physical != drive.currentPhysical) {
        // Someone else changed the process's directory: take it as it is, when on the drive.
        HostComponents components;
        if (ComponentsOfHost(physical, components)) {
            drive.current = std::move(components);
            drive.currentPhysical = physical;
        }
    }
    return drive.current;
}

const HostComponents& RememberedComponents() {
    return drive.current;
}

bool CurrentDirectoryRemoved() {
    int error = 0;
    return PhysicalCurrentDirectory(&error).empty() && error == ENOENT;
}

int ChangeCurrentDirectory(const HostComponents& components) {
    int directory = OpenInDrive(HostPathOf(components), O_PATH | O_DIRECTORY, 0, true);
    if (directory < 0) return errno;
    const int changed = fchdir(directory);
    const int error = errno;
    close(directory);
    if (changed != 0) return error;
    drive.current = components;
    drive.currentPhysical = PhysicalCurrentDirectory();
    return 0;
}

int ChangeCurrentDirectoryTo(int descriptor, const HostComponents& components) {
    if (fchdir(descriptor) != 0) return errno;
    drive.currentPhysical = PhysicalCurrentDirectory();
    // Named as it was opened while that name still leads to it; else where it lies now.
    struct stat held {};
    struct stat named {};
    HostComponents now;
    if (fstat(descriptor, &held) == 0 && stat(HostPathOf(components).c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        drive.current = components;
    } else if (ComponentsOfHost(drive.currentPhysical, now)) {
        drive.current = std::move(now);
    } else {
        drive.current = components;
    }
    return 0;
}

int ChangeToNearestExisting(HostComponents components) {
    for (;;) {
        int error = ChangeCurrentDirectory(components);
        if (error == 0 || components.empty()) return error;
        components.pop_back();
    }
}

void RefuseListing(const std::string& hostDirectory) {
    std::string path = hostDirectory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    drive.refused.push_back(path);
}

void ClearRefusals() {
    drive.refused.clear();
}

namespace {

using ReadEntries = std::vector<std::pair<std::string, uint8_t>>;

// The entries of a directory open as `descriptor` (closed here), in byte order of their names;
// false with the host's errno in `error` when they cannot be read.
bool ReadEntriesOf(int descriptor, ReadEntries& read, int& error) {
    DIR* directory = fdopendir(descriptor);
    if (directory == nullptr) {
        error = errno;
        close(descriptor);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        uint8_t type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat entryStatus {};
            type = fstatat(dirfd(directory), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0
                       ? TypeOfMode(entryStatus.st_mode)
                       : static_cast<uint8_t>(DT_REG);
        }
        read.emplace_back(name, type);
    }
    error = errno;
    closedir(directory);
    if (error != 0) return false;
    std::sort(read.begin(), read.end());
    return true;
}

// Whether a listing holds exactly the entries read (those it lost to the drive's removals left
// out).
bool HoldsExactly(const DirectoryListing& listing, const ReadEntries& read) {
    std::size_t at = 0;
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.gone) continue;
        if (at == read.size() || read[at].first != entry.hostName ||
            read[at].second != entry.type) {
            return false;
        }
        ++at;
    }
    return at == read.size();
}

std::shared_ptr<DirectoryListing> MakeListing(const struct stat* status, ReadEntries& read) {
    std::vector<std::string> names;
    names.reserve(read.size());
    for (const auto& [name, type] : read) names.push_back(name);
    std::vector<std::string> shortNames =
        status != nullptr
            ? ShortNamesInDirectory(DirectoryIdentity{static_cast<uint64_t>(status->st_dev),
                                                      static_cast<uint64_t>(status->st_ino)},
                                    names)
            : ShortNamesOf(names);
    auto listing = std::make_shared<DirectoryListing>();
    listing->entries.resize(names.size());
    listing->byShortName.reserve(names.size());
    listing->byHostName.reserve(names.size());
    listing->byUpperHostName.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        DirectoryEntry& entry = listing->entries[i];
        entry.hostName = std::move(names[i]);
        entry.shortName = std::move(shortNames[i]);
        entry.type = read[i].second;
        listing->byShortName.emplace(entry.shortName, i);
        listing->byHostName.emplace(entry.hostName, i);
        listing->byUpperHostName.emplace(UpperAscii(entry.hostName), i);
    }
    return listing;
}

CachedListing* CachedOf(const std::string& hostDirectory) {
    for (CachedListing& cached : drive.cache) {
        if (cached.hostPath == hostDirectory) return &cached;
    }
    return nullptr;
}

void ForgetCached(const CachedListing* cached) {
    Forget(static_cast<std::size_t>(cached - drive.cache.data()));
}

// The listing of a host directory. `keep`: kept for later calls (and watched when it is large);
// else read for this call alone when no kept one is valid, neither kept nor watched.
ListingPtr Listing(const std::string& hostDirectory, int& error, bool keep) {
    error = 0;
    if (!drive.refused.empty() && std::find(drive.refused.begin(), drive.refused.end(),
                                            hostDirectory) != drive.refused.end()) {
        error = EACCES;
        return nullptr;
    }
    ++drive.uses;
    TakeNotifications();
    CachedListing* cached = CachedOf(hostDirectory);
    if (cached != nullptr && cached->watch >= 0) {
        struct stat status {};
        if (std::exchange(cached->confirmed, false) ||
            (stat(hostDirectory.c_str(), &status) == 0 && status.st_dev == cached->device &&
             status.st_ino == cached->inode && SameTime(status.st_mtim, cached->modified) &&
             SameTime(status.st_ctim, cached->changed))) {
            cached->lastUse = drive.uses;
            return cached->listing;
        }
        ForgetCached(cached);
        cached = nullptr;
    }

    int descriptor = OpenInDrive(hostDirectory, O_RDONLY | O_DIRECTORY, 0, true);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    struct stat status {};
    bool known = fstat(descriptor, &status) == 0;
    // The watch is set on the directory just opened, before its entries are read: a change
    // made while they are read is reported and makes the listing stale at once.
    int watch = -1;
    if (keep && known &&
        (status.st_size > kWatchedSize ||
         (cached != nullptr && cached->listing->entries.size() > kSmallListing))) {
        watch = WatchDirectory(descriptor);
        if (watch >= 0) known = fstat(descriptor, &status) == 0;
        if (!known) watch = -1;
    }
    ReadEntries read;
    if (!ReadEntriesOf(descriptor, read, error)) return nullptr;
    // A directory that the drive identifies differently now is another one.
    if (cached != nullptr &&
        (!known || status.st_dev != cached->device || status.st_ino != cached->inode ||
         !HoldsExactly(*cached->listing, read))) {
        ForgetCached(cached);
        cached = nullptr;
    }
    if (cached != nullptr) {
        // Unchanged: the kept listing stays, watched from now on when the watch was set.
        cached->lastUse = drive.uses;
        if (watch >= 0) {
            cached->watch = watch;
            cached->modified = status.st_mtim;
            cached->changed = status.st_ctim;
        }
        return cached->listing;
    }
    std::shared_ptr<DirectoryListing> listing = MakeListing(known ? &status : nullptr, read);
    if (keep && known) Keep(hostDirectory, listing, status, watch);
    return listing;
}

}  // namespace

ListingPtr ReadListing(const std::string& hostDirectory, int& error) {
    return Listing(hostDirectory, error, true);
}

ListingPtr ReadListingOnce(const std::string& hostDirectory, int& error) {
    return Listing(hostDirectory, error, false);
}

ListingPtr ReadListingOf(int descriptor, const std::string& hostDirectory, int& error) {
    error = 0;
    if (std::find(drive.refused.begin(), drive.refused.end(), hostDirectory) !=
        drive.refused.end()) {
        error = EACCES;
        return nullptr;
    }
    const int own = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = errno;
        return nullptr;
    }
    // A directory read from its start, whatever an earlier reading through this descriptor
    // left.
    lseek(own, 0, SEEK_SET);
    struct stat status {};
    const bool known = fstat(own, &status) == 0;
    ReadEntries read;
    if (!ReadEntriesOf(own, read, error)) return nullptr;
    return MakeListing(known ? &status : nullptr, read);
}

void NoteRemoved(const std::string& hostDirectory, const std::string& hostName, int directory) {
    CachedListing* cached = CachedOf(hostDirectory);
    if (cached == nullptr) return;
    DirectoryListing& listing = *cached->listing;
    auto found = listing.byHostName.find(hostName);
    if (found == listing.byHostName.end() || listing.entries[found->second].gone) {
        ForgetCached(cached);
        return;
    }
    const bool watched = cached->watch >= 0;
    struct stat status {};
    // The directory's new times are taken as the listing's: a change by someone else in
    // between is reported by the watch, which is not expecting it. An unwatched listing is
    // compared with the directory at its next use anyway.
    if (watched && (fstat(directory, &status) != 0 || status.st_ino != cached->inode ||
                    status.st_dev != cached->device)) {
        ForgetWatch(cached->watch);
        return;
    }
    DirectoryEntry& entry = listing.entries[found->second];
    entry.gone = true;
    listing.byShortName.erase(entry.shortName);
    listing.byHostName.erase(found);
    if (!watched) return;
    cached->modified = status.st_mtim;
    cached->changed = status.st_ctim;
    cached->confirmed = true;
    drive.expected.push_back(ExpectedReport{cached->watch, hostName});
}

ListingPtr ListingOfKeptName(const std::string& hostDirectory, std::string_view name) {
    const std::string upper = UpperAscii(name);
    if (HasWildcards(upper) || !KeepsItself(upper)) return nullptr;
    Found found = FoundOnHost(hostDirectory, upper);
    if (!found.found) return nullptr;
    auto listing = std::make_shared<DirectoryListing>();
    listing->entries.push_back(DirectoryEntry{upper, upper, found.type});
    return listing;
}

EntryKind KindOf(const std::string& hostDirectory, const DirectoryEntry& entry) {
    return KindOfType(hostDirectory, entry.hostName, entry.type);
}

std::string Resolution::EntryHost() const {
    std::string directoryHost = DirectoryHost();
    return itself ? directoryHost : JoinHost(directoryHost, hostName);
}

Resolution ResolveDosPath(std::string_view dosPath, FinalPart final, const HostComponents* from) {
    Resolution resolution;
    std::string_view path = dosPath;
    bool driveGiven = false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        if (path[0] != 'C' && path[0] != 'c') {
            resolution.error = 15;
            return resolution;
        }
        path.remove_prefix(2);
        driveGiven = true;
    }
    if (path.empty() && !driveGiven) {
        resolution.error = 3;
        return resolution;
    }
    const bool absolute = !path.empty() && IsSeparator(path[0]);
    resolution.directory = absolute          ? HostComponents{}
                           : from != nullptr ? *from
                                             : CurrentComponents();

    std::size_t last = path.size();
    while (last > 0 && !IsSeparator(path[last - 1])) --last;
    std::string_view finalToken = path.substr(last);

    // The directories on the way.
    std::size_t start = 0;
    for (std::size_t i = 0; i < last; ++i) {
        if (!IsSeparator(path[i])) continue;
        std::string_view token = path.substr(start, i - start);
        start = i + 1;
        if (token.empty()) continue;  // a leading or doubled separator
        std::string_view name = TrimTrailingBlanks(token);
        if (name == ".") continue;
        if (name == "..") {
            if (!resolution.directory.empty()) resolution.directory.pop_back();
            continue;
        }
        if (name.empty() || HasWildcards(name)) {
            resolution.error = 3;
            return resolution;
        }
        const std::string host = resolution.DirectoryHost();
        int error = 0;
        Found found = LookUp(host, name, error);
        if (!found.found) {
            if (error != 0 && error != ENOENT && error != ENOTDIR) {
                resolution.hostError = error;
            } else {
                resolution.error = 3;
            }
            return resolution;
        }
        if (KindOfType(host, found.hostName, found.type) != EntryKind::Directory) {
            resolution.error = 3;
            return resolution;
        }
        resolution.directory.push_back(found.hostName);
    }

    std::string_view name = TrimTrailingBlanks(finalToken);
    if (final == FinalPart::Pattern) {
        resolution.name = std::string(name);
        return resolution;
    }
    if (finalToken.empty() || name == ".") {
        resolution.itself = true;
        return resolution;
    }
    if (name == "..") {
        if (!resolution.directory.empty()) resolution.directory.pop_back();
        resolution.itself = true;
        return resolution;
    }
    if (name.empty()) {
        resolution.error = 3;
        return resolution;
    }
    resolution.name = std::string(name);
    const std::string host = resolution.DirectoryHost();
    int error = 0;
    Found found = LookUp(host, name, error);
    if (!found.found) {
        if (error != 0 && error != ENOENT) {
            if (error == ENOTDIR) {
                resolution.error = 3;
            } else {
                resolution.hostError = error;
            }
        }
        return resolution;
    }
    resolution.found = true;
    resolution.hostName = found.hostName;
    resolution.symlink = found.type == DT_LNK;
    resolution.kind = KindOfType(host, found.hostName, found.type);
    return resolution;
}

bool DosNamesOf(const HostComponents& components, std::string& dosPath) {
    dosPath.clear();
    std::string directory = drive.root;
    for (const std::string& component : components) {
        std::string shortName;
        if (UpperAscii(component) == component && KeepsItself(component)) {
            shortName = component;
        } else {
            // Naming a place sets no watch: a process that only asks where it is leaves none.
            int error = 0;
            ListingPtr listing = ReadListingOnce(directory, error);
            if (listing != nullptr) {
                const DirectoryEntry* entry = EntryAt(*listing, listing->byHostName, component);
                if (entry == nullptr) return false;
                shortName = entry->shortName;
            } else if (error == ENOENT || error == ENOTDIR ||
                       !ShortNameUnlisted(directory, component, shortName)) {
                return false;
            }
        }
        if (!dosPath.empty()) dosPath.push_back('\\');
        dosPath += shortName;
        directory = JoinHost(directory, component);
    }
    return true;
}

std::size_t DirectoryTextLength(const HostComponents& components) {
    std::string dosPath;
    return DosNamesOf(components, dosPath) ? dosPath.size() + 1 : 0;
}

bool NewEntryName(std::string_view component, std::string& hostName) {
    std::string upper = UpperAscii(component);
    if (upper.empty() || upper[0] == '.') return false;
    std::size_t dot = upper.find('.');
    std::string base = upper.substr(0, dot);
    std::string extension;
    if (dot != std::string::npos) {
        extension = upper.substr(dot + 1);
        if (extension.find('.') != std::string::npos) return false;
    }
    if (base.size() > 8) base.resize(8);
    if (extension.size() > 3) extension.resize(3);
    std::string name = extension.empty() ? base : base + "." + extension;
    if (!IsLegalShortName(name)) return false;
    hostName = name;
    return true;
}

NamePattern PatternOf(std::string_view pattern) {
    NamePattern result;
    result.fields = FieldsOf(pattern);
    return result;
}

bool PatternMatches(const NamePattern& pattern, std::string_view shortName) {
    const std::array<char, 11> name = FieldsOf(shortName);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (pattern.fields[i] != '?' && pattern.fields[i] != name[i]) return false;
    }
    return true;
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace platform
