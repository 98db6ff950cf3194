#include "drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "alias_store.h"
#include "short_names.h"

namespace platform {
namespace {

constexpr int kMostLinks = 40;  // links followed in one walk, as the host allows

struct DriveState {
    std::string root = "/";         // real path, no closing '/' except for "/" itself
    HostComponents rootComponents;  // the same, split
};

DriveState drive;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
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

struct Found {
    bool found = false;
    std::string hostName;
    uint8_t type = 0;
};

Found FoundEntry(const DirectoryEntry& entry) {
    return Found{true, std::string(entry.hostName), entry.type};
}

Found FoundOnHost(const std::string& hostDirectory, const std::string& name) {
    struct stat status {};
    if (lstat(JoinHost(hostDirectory, name).c_str(), &status) != 0) return Found{};
    return Found{true, name, TypeOfMode(status.st_mode)};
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
            last.assign(1, '.');  // not = ".": GCC 12 at -O3 warns of a false overlap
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

std::string JoinHost(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

bool DirectoryIdentityOf(const std::string& hostDirectory, DirectoryIdentity& identity) {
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
            if (DirectoryIdentityOf(hostDirectory, identity)) holder = HolderOf(identity, upper);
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
    if (const DirectoryEntry* entry = EntryWithShortName(*listing, upper)) {
        return FoundEntry(*entry);
    }
    if (!wild) {
        if (const DirectoryEntry* entry = EntryWithHostName(*listing, component)) {
            return FoundEntry(*entry);
        }
        if (const DirectoryEntry* entry = FirstCaseless(*listing, upper)) return FoundEntry(*entry);
    }
    std::string cut;
    if (NewEntryName(component, cut) && cut != upper) {
        if (const DirectoryEntry* entry = EntryWithShortName(*listing, cut)) {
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

}  // namespace

void StartDrive(const std::string& driveRoot) {
    StopListingCache();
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
    StartCurrentDirectory();
}

void StopDrive() {
    StopListingCache();
    StopCurrentDirectory();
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

ListingPtr ListingOfKeptName(const std::string& hostDirectory, std::string_view name) {
    const std::string upper = UpperAscii(name);
    if (HasWildcards(upper) || !KeepsItself(upper)) return nullptr;
    Found found = FoundOnHost(hostDirectory, upper);
    if (!found.found) return nullptr;
    return ListingOfOne(upper, found.type);
}

EntryKind KindOf(const std::string& hostDirectory, const DirectoryEntry& entry) {
    return KindOfType(hostDirectory, std::string(entry.hostName), entry.type);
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

}  // namespace platform
