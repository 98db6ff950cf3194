// The host entries that DOS names reach: the host path of one, for a program that hands it to
// the host, and whether two names reach one file. DOS itself has no such question; the host can
// reach one file under several names (a symbolic link to a directory, a second link), and a copy
// of a file onto itself would empty it.
#include <sys/stat.h>

#include "drive.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"

namespace platform {

DosResult DosHostPath(const char* name, std::string& hostPath) {
    hostPath.clear();
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (where.error != 0 || where.hostError != 0) {
        return DosResult{true, where.error != 0 ? where.error : dos::kPathNotFound};
    }
    if (!where.itself && (!where.found || where.kind == EntryKind::Dangling)) {
        return DosResult{true, dos::kFileNotFound};
    }
    hostPath = where.EntryHost();
    return DosResult{};
}

namespace {

// The device and inode of the file a DOS name reaches, symbolic links followed.
DosResult IdentityOf(const char* name, dev_t& device, ino_t& inode) {
    std::string host;
    DosResult result = DosHostPath(name, host);
    if (result.failed) return result;
    struct stat status {};
    if (stat(host.c_str(), &status) != 0) return DosResult{true, dos::kFileNotFound};
    device = status.st_dev;
    inode = status.st_ino;
    return result;
}

}  // namespace

DosResult DosRealDirectory(const char* name, bool& real) {
    real = false;
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (where.error != 0 || where.hostError != 0) {
        return DosResult{true, where.error != 0 ? where.error : dos::kPathNotFound};
    }
    if (where.itself) {
        // "NAME\" or "NAME\." names the directory through the last name on the way.
        struct stat status {};
        real = where.directory.empty() ||
               (lstat(where.DirectoryHost().c_str(), &status) == 0 && S_ISDIR(status.st_mode));
        return DosResult{};
    }
    if (!where.found || where.kind == EntryKind::Dangling)
        return DosResult{true, dos::kFileNotFound};
    real = where.kind == EntryKind::Directory && !where.symlink;
    return DosResult{};
}

DosResult DosSameFile(const char* first, const char* second, bool& same) {
    same = false;
    dev_t firstDevice = 0, secondDevice = 0;
    ino_t firstInode = 0, secondInode = 0;
    DosResult result = IdentityOf(first, firstDevice, firstInode);
    if (result.failed) return result;
    result = IdentityOf(second, secondDevice, secondInode);
    if (result.failed) return result;
    same = firstDevice == secondDevice && firstInode == secondInode;
    return result;
}

}  // namespace platform
