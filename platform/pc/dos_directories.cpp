// DOS on drive C: directories and entries: make, remove, change, delete, rename, attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "alias_store.h"
#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kAccessDenied;
using dos::kArchive;
using dos::kCurrentDirectory;
using dos::kDirectory;
using dos::kFileNotFound;
using dos::kHidden;
using dos::kInvalidDrive;
using dos::kNotSameDevice;
using dos::kPathNotFound;
using dos::kReadOnly;
using dos::kSystem;

namespace {

// Directory texts: no call enters (3Bh), makes (39h) or renames (56h) a directory whose DOS
// directory text would be longer than 64 characters; it fails with 3 (path not found), so every
// directory text the program holds can be entered again.
//
// Whether the directory text of a new directory named `hostName` (a name DOS gives, its own
// short name) in `parent` would fit.
bool TextFits(const HostComponents& parent, const std::string& hostName) {
    std::string parentPath;
    if (!DosNamesOf(parent, parentPath)) return true;  // the call fails for its own reasons
    std::size_t length = 1 + parentPath.size() + (parentPath.empty() ? 0 : 1) + hostName.size();
    return length <= dos::kLongestPath;
}

}  // namespace

// Whether DOS keeps a file from being deleted as read-only (WriteRefusal's EACCES), told from
// its status where the owner's bits or root's rule decide, so that a directory is emptied
// without a permission check per file.
bool ReadOnlyToDelete(int directory, const std::string& name, const struct stat& status) {
    if (dos.user == 0) return (status.st_mode & 0222) == 0;
    if (status.st_uid == dos.user) return (status.st_mode & S_IWUSR) == 0;
    return WriteRefusal(name, status.st_mode, directory) == EACCES;
}

// Removes an entry (unlinkat `flags`) through the directory that holds it, walked inside the
// drive; gives 0 or the host's errno. A kept listing of that directory drops the entry.
// A directory's short names go with it (alias_store.h).
int RemoveAt(int parent, const std::string& host, const std::string& last, int flags) {
    if ((flags & AT_REMOVEDIR) != 0) {
        const int error = RemoveDirectoryAt(parent, last);
        if (error != 0) return error;
    } else if (unlinkat(parent, last.c_str(), flags) != 0) {
        return errno;
    }
    const std::size_t cut = host.find_last_of('/');
    NoteRemoved(cut == 0 ? std::string("/") : host.substr(0, cut), last, parent);
    return 0;
}

int RemoveInDrive(const std::string& host, int flags) {
    std::string last;
    int parent = OpenParentInDrive(host, last);
    if (parent < 0) return errno;
    const int error = RemoveAt(parent, host, last, flags);
    close(parent);
    return error;
}

// Whether the user may write an entry: 0, EACCES for a read-only entry, EROFS for a read-only
// file system.
int WriteRefusal(const std::string& host, mode_t mode, int directory) {
    if (faccessat(directory, host.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return EROFS;
        if (errno == EACCES || errno == EPERM || errno == ETXTBSY) return EACCES;
        return 0;
    }
    if ((mode & 0222) == 0 && dos.user == 0) return EACCES;
    return 0;
}

uint8_t HiddenBit(std::string_view hostName) {
    return !hostName.empty() && hostName[0] == '.' ? kHidden : 0;
}

// ---------------------------------------------------------------------------------------------
// Directories and entries

DosResult DosMakeDirectory(const char* path) {
    DosResult result;
    if (Faulted(DosOp::MakeDirectory, true, result)) return result;
    Resolution where = ResolveDosPath(path, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself || where.found) return Fail(kAccessDenied);
    std::string hostName;
    if (!NewEntryName(where.name, hostName)) return Fail(kPathNotFound);
    if (!TextFits(where.directory, hostName)) return Fail(dos::kPathNotFound);
    where.hostName = hostName;
    std::string last;
    int parent = OpenParentInDrive(where.EntryHost(), last);
    if (parent < 0) return InDriveFailure(errno, kPathNotFound);
    const int made = mkdirat(parent, last.c_str(), 0777);
    const int error = errno;
    if (made == 0) {
        // Held from its making, for the program that goes on to work in it.
        HostComponents place = where.directory;
        place.push_back(hostName);
        HoldMadeDirectory(parent, last, place);
    }
    close(parent);
    if (made != 0) return InDriveFailure(error, kPathNotFound);
    return DosResult{};
}

DosResult DosRemoveDirectory(const char* path) {
    DosResult result;
    if (Faulted(DosOp::RemoveDirectory, true, result)) return result;
    Resolution where = ResolveDosPath(path, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (!where.itself && (!where.found || where.kind != EntryKind::Directory)) {
        return Fail(kPathNotFound);
    }
    if (where.itself && where.directory.empty()) return Fail(kCurrentDirectory);  // the root
    if (where.symlink) return Fail(kAccessDenied);
    const std::string host = where.EntryHost();
    struct stat target {};
    struct stat current {};
    if (stat(host.c_str(), &target) == 0 && stat(".", &current) == 0 &&
        target.st_dev == current.st_dev && target.st_ino == current.st_ino) {
        return Fail(kCurrentDirectory);
    }
    int error = RemoveInDrive(host, AT_REMOVEDIR);
    if (error != 0) return InDriveFailure(error, kPathNotFound);
    return DosResult{};
}

// A current directory that another process removed: the next call that looks at the current
// directory finds the nearest directory on its way that still exists current, the root at last;
// a change of directory (3Bh) that was meant to start from the removed one and fails goes there
// too, so ".." leads to the removed directory's parent while that exists.
DosResult DosChangeDirectory(const char* path) {
    DosResult result;
    if (Faulted(DosOp::ChangeDirectory, false, result)) return result;
    // From a removed directory, a change that fails goes as far on its way as directories exist.
    const bool removed = CurrentDirectoryRemoved();
    const HostComponents from = RememberedComponents();
    Resolution where = ResolveDosPath(path, FinalPart::Entry, removed ? &from : nullptr);
    if (where.error == kInvalidDrive) return Fail(kInvalidDrive);
    HostComponents target = where.directory;
    bool named = !ResolutionFailed(where);
    if (named && !where.itself) {
        named = where.found && where.kind == EntryKind::Directory;
        if (named) target.push_back(where.hostName);
    }
    if (!named && !removed)
        return ResolutionFailed(where) ? ResolutionFailure(where) : Fail(kPathNotFound);
    if (named && DirectoryTextLength(target) > dos::kLongestPath) return Fail(dos::kPathNotFound);
    int error = named ? ChangeCurrentDirectory(target) : ENOENT;
    if (error == 0) return DosResult{};
    // The directory asked for is not reached: the call fails, but the current directory no
    // longer lies in a removed one.
    if (removed) ChangeToNearestExisting(target);
    return HostFailure(error, kPathNotFound);
}

// Deletes the file `name`; with `only`, only while the name leads to that entry, not followed.
DosResult DeleteNamedFile(const char* name, const HostIdentity* only) {
    DosResult result;
    if (Faulted(DosOp::DeleteFile, true, result)) return result;
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself || (where.found && where.kind == EntryKind::Directory)) {
        return Fail(kAccessDenied);
    }
    if (!where.found || where.kind == EntryKind::Dangling) return Fail(kFileNotFound);
    const std::string host = where.EntryHost();
    std::string last;
    const int parent = OpenParentInDrive(host, last);
    if (parent < 0) return InDriveFailure(errno, kFileNotFound);
    struct stat status {};
    int error = 0;
    if (only != nullptr &&
        !EntryIs(parent, last, static_cast<dev_t>(only->device), static_cast<ino_t>(only->inode))) {
        error = EACCES;  // another entry under the name now, or none
    } else if (fstatat(parent, last.c_str(), &status, 0) != 0) {
        error = errno;
    } else if (ReadOnlyToDelete(parent, last, status)) {
        error = EACCES;  // DOS keeps a read-only file from being deleted; the host would not
    }
    if (error == 0) error = RemoveAt(parent, host, last, 0);
    close(parent);
    if (error != 0) return InDriveFailure(error, kFileNotFound);
    return DosResult{};
}

DosResult DosDeleteFile(const char* name) {
    return DeleteNamedFile(name, nullptr);
}

// A rename never replaces an existing entry (the host's rename would), moves a file to another
// directory of the drive, and renames a directory only within its parent, as DOS does.
DosResult DosRename(const char* oldName, const char* newName) {
    DosResult result;
    if (Faulted(DosOp::Rename, true, result)) return result;
    Resolution from = ResolveDosPath(oldName, FinalPart::Entry);
    if (ResolutionFailed(from)) return ResolutionFailure(from);
    if (from.itself) return Fail(kAccessDenied);
    if (!from.found || from.kind == EntryKind::Dangling) return Fail(kFileNotFound);
    Resolution to = ResolveDosPath(newName, FinalPart::Entry);
    if (to.error == kInvalidDrive) return Fail(kNotSameDevice);
    if (ResolutionFailed(to)) return ResolutionFailure(to);
    if (to.itself || to.found) return Fail(kAccessDenied);
    std::string hostName;
    if (!NewEntryName(to.name, hostName)) return Fail(kPathNotFound);
    if (from.kind == EntryKind::Directory && !from.symlink && from.directory != to.directory) {
        return Fail(kAccessDenied);
    }
    if (from.kind == EntryKind::Directory && !TextFits(to.directory, hostName)) {
        return Fail(dos::kPathNotFound);
    }
    to.hostName = hostName;
    std::string sourceName;
    std::string destinationName;
    const int sourceParent = OpenParentInDrive(from.EntryHost(), sourceName);
    if (sourceParent < 0) return InDriveFailure(errno, kFileNotFound);
    const int destinationParent = OpenParentInDrive(to.EntryHost(), destinationName);
    if (destinationParent < 0) {
        const int error = errno;
        close(sourceParent);
        return InDriveFailure(error, kPathNotFound);
    }
    const char* source = sourceName.c_str();
    const char* destination = destinationName.c_str();
    int error = 0;
    if (renameat2(sourceParent, source, destinationParent, destination, RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL) {
            // A file system without RENAME_NOREPLACE; or a directory moved into itself.
            struct stat status {};
            if (fstatat(destinationParent, destination, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                error = EEXIST;
            } else if (renameat(sourceParent, source, destinationParent, destination) == 0) {
                error = 0;
            } else {
                error = errno == EINVAL ? EEXIST : errno;
            }
        }
    }
    close(sourceParent);
    close(destinationParent);
    return error == 0 ? DosResult{} : InDriveFailure(error, kFileNotFound);
}

// Attributes: directory 10h, archive 20h on regular files, system 04h on devices, pipes and
// sockets (found, never opened), hidden 02h for host names that begin with a point. Read-only
// 01h goes to a file the user may not write: for root, who may write anything, a file without
// any write permission bit. Directories never carry 01h: on the host a directory the user cannot
// write is still one to enter and list (the system's own folders, /home), and DOS never took
// the bit as protecting a directory's contents. Searches leave 01h out: it would cost a
// permission check per entry (for 32,000 entries three times as long as reading the directory),
// none of the searches' users reads it, and it never decides whether an entry matches. 4300h
// (DosGetAttributes) gives the full byte.
DosResult DosGetAttributes(const char* name, uint16_t& attributes) {
    DosResult result;
    if (Faulted(DosOp::GetAttributes, false, result)) return result;
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself) {
        attributes = kDirectory;
        return DosResult{};
    }
    if (!where.found || where.kind == EntryKind::Dangling) return Fail(kFileNotFound);
    uint8_t attribute = HiddenBit(where.hostName);
    if (where.kind == EntryKind::Directory) {
        attributes = attribute | kDirectory;
        return DosResult{};
    }
    const std::string host = where.EntryHost();
    struct stat status {};
    if (stat(host.c_str(), &status) != 0) return HostFailure(errno, kFileNotFound);
    attribute |= where.kind == EntryKind::File ? kArchive : kSystem;
    if (WriteRefusal(host, status.st_mode) == EACCES) attribute |= kReadOnly;
    attributes = attribute;
    return DosResult{};
}

}  // namespace platform
