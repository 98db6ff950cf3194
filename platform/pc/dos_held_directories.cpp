// DOS on drive C: directory handles, and the deletions that must hit what was looked at. A
// directory of archives may be writable by others, who can rename entries, or put a link or
// another directory under a name, between any two calls; so a directory that a question asked
// about is opened before the question and emptied or removed through that opening after it, and
// a file is deleted only while its name still leads to the entry that was asked about.
//
// What the host cannot do through a descriptor, it does by name in a directory held open, the
// entry's identity looked at first: removing a directory (rmdir) and a file (unlink). Inside a
// directory the user made (mode 755 by the umask), no one else can rename an entry, so the
// emptying of such a directory, through its descriptor, has no window at all. The removal of the
// directory itself, and of a file in a directory others may write, keeps a window of the two
// calls: only an empty directory can be removed in it, and a file only after its name was seen
// leading to that very file an instant before.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kAccessDenied;
using dos::kCurrentDirectory;
using dos::kFileNotFound;
using dos::kHidden;
using dos::kInvalidHandle;
using dos::kPathNotFound;
using dos::kSystem;
using dos::kTooManyOpenFiles;

namespace {

constexpr uint16_t kFirstDirectoryHandle = 1;

OpenDirectory* DirectoryOf(uint16_t handle) {
    if (handle < kFirstDirectoryHandle || handle >= kFirstDirectoryHandle + kOpenFiles) {
        return nullptr;
    }
    OpenDirectory& directory = dos.directories[handle - kFirstDirectoryHandle];
    return directory.descriptor < 0 ? nullptr : &directory;
}

int FreeDirectorySlot() {
    for (std::size_t i = 0; i < dos.directories.size(); ++i) {
        if (dos.directories[i].descriptor < 0) return static_cast<int>(i);
    }
    return -1;
}

bool SameEntry(const struct stat& status, dev_t device, ino_t inode) {
    return status.st_dev == device && status.st_ino == inode;
}

// Whether the directory open as `descriptor` holds no entry.
bool Empty(int descriptor) {
    const int own = openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* directory = fdopendir(own);
    if (directory == nullptr) {
        close(own);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(directory);
    return empty;
}

// Opens `hostName` of `parent` as a directory of its own (no link); fills `open` on success.
bool OpenIn(int parent, const std::string& hostName, OpenDirectory& open) {
    const int descriptor = openat(parent, hostName.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        if (descriptor >= 0) close(descriptor);
        return false;
    }
    open.descriptor = descriptor;
    open.device = status.st_dev;
    open.inode = status.st_ino;
    return true;
}

uint16_t Keep(int slot, OpenDirectory&& open) {
    dos.directories[static_cast<std::size_t>(slot)] = std::move(open);
    return static_cast<uint16_t>(kFirstDirectoryHandle + slot);
}

// `open` kept under a free handle, or closed when every handle is taken.
DosResult KeepInFreeSlot(OpenDirectory& open, uint16_t& handle) {
    const int slot = FreeDirectorySlot();
    if (slot < 0) {
        CloseOpenDirectory(open);
        return Fail(kTooManyOpenFiles);
    }
    handle = Keep(slot, std::move(open));
    return DosResult{};
}

// The directory of a handle again as a new handle of its own (the held one stays as it is).
DosResult Duplicate(const OpenDirectory& held, uint16_t& handle) {
    const int slot = FreeDirectorySlot();
    if (slot < 0) return Fail(kTooManyOpenFiles);
    OpenDirectory copy = held;
    copy.descriptor = fcntl(held.descriptor, F_DUPFD_CLOEXEC, 0);
    copy.parent = held.parent < 0 ? -1 : fcntl(held.parent, F_DUPFD_CLOEXEC, 0);
    if (copy.descriptor < 0 || (held.parent >= 0 && copy.parent < 0)) {
        const int error = errno;
        CloseOpenDirectory(copy);
        return HostFailure(error, kPathNotFound);
    }
    handle = Keep(slot, std::move(copy));
    return DosResult{};
}

}  // namespace

bool EntryIs(int parent, const std::string& name, dev_t device, ino_t inode) {
    struct stat status {};
    return fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameEntry(status, device, inode);
}

void CloseOpenDirectory(OpenDirectory& directory) {
    if (directory.descriptor >= 0) close(directory.descriptor);
    if (directory.parent >= 0) close(directory.parent);
    directory = OpenDirectory{};
}

void HoldMadeDirectory(int parent, const std::string& hostName, const HostComponents& place) {
    CloseOpenDirectory(dos.made);
    OpenDirectory made;
    if (!OpenIn(parent, hostName, made)) return;
    made.parent = fcntl(parent, F_DUPFD_CLOEXEC, 0);
    made.hostName = hostName;
    made.place = place;
    // Between the making and the opening someone may have put another directory under the
    // name: only this user's empty directory can be the one just made.
    struct stat status {};
    if (made.parent < 0 || fstat(made.descriptor, &status) != 0 || status.st_uid != geteuid() ||
        !Empty(made.descriptor)) {
        CloseOpenDirectory(made);
        return;
    }
    dos.made = std::move(made);
}

DosResult DosOpenDirectory(const char* name, bool throughLinks, uint16_t& handle) {
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    OpenDirectory open;
    open.place = where.directory;
    if (where.itself) {
        // "NAME\" or "NAME\.": the directory is named by the last name on the way.
        if (where.directory.empty()) {
            if (!OpenIn(AT_FDCWD, DriveRootHost(), open)) {
                return InDriveFailure(errno, kPathNotFound);
            }
            return KeepInFreeSlot(open, handle);
        }
        open.hostName = where.directory.back();
        open.place.pop_back();
    } else {
        if (!where.found || where.kind == EntryKind::Dangling) return Fail(kFileNotFound);
        if (where.kind != EntryKind::Directory) return Fail(kAccessDenied);
        open.hostName = where.hostName;
    }
    std::string last;
    const std::string host = HostPathOf(open.place) + "/" + open.hostName;
    const int parent = OpenParentInDrive(host, last);
    if (parent < 0) return InDriveFailure(errno, kPathNotFound);
    open.parent = parent;
    bool opened = OpenIn(parent, last, open);
    if (!opened && (errno == ELOOP || errno == ENOTDIR) && throughLinks) {
        // A link followed as the path's other parts are: the directory it leads to inside the
        // drive, whose own name is not this one (it cannot be removed through this handle).
        const int descriptor = OpenInDrive(host, O_RDONLY | O_DIRECTORY | O_NOCTTY, 0, true);
        struct stat status {};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
            open.descriptor = descriptor;
            open.device = status.st_dev;
            open.inode = status.st_ino;
            close(open.parent);
            open.parent = -1;
            opened = true;
        } else if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (!opened) {
        const int error = errno;
        CloseOpenDirectory(open);
        // A link at the last part, or something else under the name by now.
        if (error == ELOOP || error == ENOTDIR) return Fail(kAccessDenied);
        return InDriveFailure(error, kPathNotFound);
    }
    open.place.push_back(open.hostName);
    return KeepInFreeSlot(open, handle);
}

DosResult DosOpenMadeDirectory(uint16_t& handle) {
    if (dos.made.descriptor < 0) return Fail(kFileNotFound);
    return Duplicate(dos.made, handle);
}

DosResult DosCloseDirectory(uint16_t handle) {
    OpenDirectory* directory = DirectoryOf(handle);
    if (directory == nullptr) return Fail(kInvalidHandle);
    CloseOpenDirectory(*directory);
    return DosResult{};
}

DosResult DosDirectoryIdentity(uint16_t handle, HostIdentity& identity) {
    const OpenDirectory* directory = DirectoryOf(handle);
    if (directory == nullptr) return Fail(kInvalidHandle);
    identity = HostIdentity{static_cast<uint64_t>(directory->device),
                            static_cast<uint64_t>(directory->inode)};
    return DosResult{};
}

DosResult DosEnterOpenDirectory(uint16_t handle) {
    DosResult result;
    if (Faulted(DosOp::ChangeDirectory, false, result)) return result;
    const OpenDirectory* directory = DirectoryOf(handle);
    if (directory == nullptr) return Fail(kInvalidHandle);
    if (DirectoryTextLength(directory->place) > dos::kLongestPath) return Fail(kPathNotFound);
    const int error = ChangeCurrentDirectoryTo(directory->descriptor, directory->place);
    return error == 0 ? DosResult{} : HostFailure(error, kPathNotFound);
}

DosResult DosDeleteFoundIn(uint16_t handle, const char* pattern, uint16_t attributes,
                           const std::function<bool(const DosResult&)>& each) {
    DosResult result;
    if (Faulted(DosOp::FindFirst, false, result)) return result;
    const OpenDirectory* directory = DirectoryOf(handle);
    if (directory == nullptr) return Fail(kInvalidHandle);
    int error = 0;
    const std::string host = HostPathOf(directory->place);
    ListingPtr listing = ReadListingOf(directory->descriptor, host, error);
    if (listing == nullptr) return HostFailure(error, kPathNotFound);
    return DeleteListed(directory->descriptor, host, *listing, PatternOf(pattern), attributes,
                        each);
}

DosResult DosRemoveOpenDirectory(uint16_t handle) {
    DosResult result;
    if (Faulted(DosOp::RemoveDirectory, true, result)) return result;
    const OpenDirectory* directory = DirectoryOf(handle);
    if (directory == nullptr) return Fail(kInvalidHandle);
    if (directory->parent < 0)
        return Fail(directory->place.empty() ? kCurrentDirectory : kAccessDenied);
    struct stat current {};
    if (stat(".", &current) == 0 && SameEntry(current, directory->device, directory->inode)) {
        return Fail(kCurrentDirectory);
    }
    // The name in the directory it was opened in must still lead to it.
    if (!EntryIs(directory->parent, directory->hostName, directory->device, directory->inode)) {
        return Fail(kAccessDenied);
    }
    const int error = RemoveAt(directory->parent, HostPathOf(directory->place), directory->hostName,
                               AT_REMOVEDIR);
    return error == 0 ? DosResult{} : InDriveFailure(error, kPathNotFound);
}

DosResult DosEntryIdentity(const char* name, HostIdentity& identity) {
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (!where.itself && !where.found) return Fail(kFileNotFound);
    std::string last;
    const int parent = OpenParentInDrive(where.EntryHost(), last);
    if (parent < 0) return InDriveFailure(errno, kFileNotFound);
    struct stat status {};
    const int error = fstatat(parent, last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    close(parent);
    if (error != 0) return InDriveFailure(error, kFileNotFound);
    identity =
        HostIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return DosResult{};
}

DosResult DosDeleteFileIf(const char* name, const HostIdentity& identity) {
    return DeleteNamedFile(name, &identity);
}

}  // namespace platform
