// DOS on drive C: files through handles: create, open, close, read, write, file times.
//
// File sharing: create (3Ch) refuses with 5 (access denied) to empty a file that the program
// holds open under any name (the same device and inode): it would pull the data from under the
// open handle, and a copy onto its own source through another path would leave it empty.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kAccessDenied;
using dos::kFileNotFound;
using dos::kInvalidAccess;
using dos::kInvalidHandle;
using dos::kPathNotFound;
using dos::kReadOnly;
using dos::kTooManyOpenFiles;

namespace {

constexpr uint16_t kFirstHandle = 5;

int FreeFileSlot() {
    for (std::size_t i = 0; i < dos.files.size(); ++i) {
        if (dos.files[i].descriptor < 0) return static_cast<int>(i);
    }
    return -1;
}

OpenFile* FileOf(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kOpenFiles) return nullptr;
    OpenFile& file = dos.files[handle - kFirstHandle];
    return file.descriptor < 0 ? nullptr : &file;
}

uint16_t Keep(int slot, int descriptor, uint8_t access) {
    dos.files[static_cast<std::size_t>(slot)] = OpenFile{descriptor, access};
    return static_cast<uint16_t>(kFirstHandle + slot);
}

// Whether the program holds the file of `status` open through a handle.
bool HeldOpen(const struct stat& status) {
    for (const OpenFile& file : dos.files) {
        struct stat open {};
        if (file.descriptor >= 0 && fstat(file.descriptor, &open) == 0 &&
            open.st_dev == status.st_dev && open.st_ino == status.st_ino) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// File times

void PackTime(const timespec& when, uint16_t& time, uint16_t& date) {
    time_t seconds = when.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (year > 2107) {
        time = (23 << 11) | (59 << 5) | 29;
        date = (127 << 9) | (12 << 5) | 31;
        return;
    }
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

timespec UnpackTime(uint16_t time, uint16_t date) {
    tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    timespec when{};
    when.tv_sec = mktime(&local);
    return when;
}

}  // namespace

// Opens an existing regular file. `access`: 0 read, 1 write, 2 both.
DosResult OpenHost(const char* name, uint8_t access, int& descriptor) {
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself) return Fail(kAccessDenied);
    if (!where.found || where.kind == EntryKind::Dangling) return Fail(kFileNotFound);
    if (where.kind != EntryKind::File) return Fail(kAccessDenied);
    // Nothing is written through a link at the last part of the name.
    if (access != 0 && where.symlink) return Fail(kAccessDenied);
    const std::string host = where.EntryHost();
    if (access != 0) {
        struct stat status {};
        if (stat(host.c_str(), &status) != 0) return HostFailure(errno, kFileNotFound);
        int refusal = WriteRefusal(host, status.st_mode);
        if (refusal != 0) return HostFailure(refusal, kFileNotFound);
    }
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    descriptor = OpenInDrive(host, flags | O_NOCTTY | O_NONBLOCK, 0, access == 0);
    if (descriptor < 0) return InDriveFailure(errno, kFileNotFound);
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return DosResult{};
}

// Creates a file anew or empties an existing one, open for reading and writing; `onlyNew`: an
// existing entry fails with 80 instead (and one that comes meanwhile is not emptied either).
DosResult CreateHost(const char* name, uint16_t attributes, int& descriptor, std::string& host,
                     bool onlyNew) {
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself) return Fail(kAccessDenied);
    if (where.found && onlyNew) return Fail(dos::kFileExists);
    if (where.found) {
        // Nothing is emptied or written through a link at the last part of the name.
        if (where.kind != EntryKind::File || where.symlink) return Fail(kAccessDenied);
        host = where.EntryHost();
        struct stat status {};
        if (stat(host.c_str(), &status) != 0) return HostFailure(errno, kFileNotFound);
        if (HeldOpen(status)) return Fail(dos::kAccessDenied);
        int refusal = WriteRefusal(host, status.st_mode);
        if (refusal != 0) return HostFailure(refusal, kFileNotFound);
        descriptor = OpenInDrive(host, O_RDWR | O_TRUNC | O_NOCTTY, 0, false);
        return descriptor < 0 ? InDriveFailure(errno, kFileNotFound) : DosResult{};
    }
    std::string hostName;
    if (!NewEntryName(where.name, hostName)) return Fail(kPathNotFound);
    host = where.DirectoryHost();
    host += host.back() == '/' ? "" : "/";
    host += hostName;
    mode_t mode = (attributes & kReadOnly) != 0 ? 0444 : 0666;
    descriptor = OpenInDrive(host, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, mode, false);
    if (descriptor < 0 && errno == EEXIST && onlyNew) return Fail(dos::kFileExists);
    return descriptor < 0 ? InDriveFailure(errno, kPathNotFound) : DosResult{};
}

// Writes all of `count` bytes unless the disk is full; gives the host's errno of another
// failure, or 0.
int WriteAll(int descriptor, const uint8_t* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        ssize_t written = write(descriptor, buffer + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return 0;
        return errno;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Files

// Create (3Ch) empties an existing file; it fails with 5 on a directory or a read-only file.
namespace {

// A file created under `name` and given a handle; `onlyNew`: never an existing one emptied.
DosResult CreateWithHandle(const char* name, uint16_t attributes, uint16_t& handle, bool onlyNew) {
    DosResult result;
    if (Faulted(DosOp::CreateFile, true, result)) return result;
    int slot = FreeFileSlot();
    if (slot < 0) return Fail(kTooManyOpenFiles);
    int descriptor = -1;
    std::string host;
    result = CreateHost(name, attributes, descriptor, host, onlyNew);
    if (result.failed) return result;
    handle = Keep(slot, descriptor, 2);
    return DosResult{};
}

}  // namespace

DosResult DosCreateFile(const char* name, uint16_t attributes, uint16_t& handle) {
    return CreateWithHandle(name, attributes, handle, false);
}

DosResult DosCreateNewFile(const char* name, uint16_t attributes, uint16_t& handle) {
    return CreateWithHandle(name, attributes, handle, true);
}

DosResult DosOpenFile(const char* name, uint8_t mode, uint16_t& handle) {
    DosResult result;
    const uint8_t access = mode & 7;
    if (Faulted(DosOp::OpenFile, access != 0, result)) return result;
    if (access > 2) return Fail(kInvalidAccess);
    int slot = FreeFileSlot();
    if (slot < 0) return Fail(kTooManyOpenFiles);
    int descriptor = -1;
    result = OpenHost(name, access, descriptor);
    if (result.failed) return result;
    handle = Keep(slot, descriptor, access);
    return DosResult{};
}

DosResult DosHandleIdentity(uint16_t handle, HostIdentity& identity) {
    const OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    struct stat status {};
    if (fstat(file->descriptor, &status) != 0) return HostFailure(errno, kFileNotFound);
    identity =
        HostIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return DosResult{};
}

DosResult DosCloseFile(uint16_t handle) {
    DosResult result;
    if (Faulted(DosOp::CloseFile, false, result)) return result;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    int descriptor = file->descriptor;
    *file = OpenFile{};
    if (close(descriptor) != 0 && errno != EINTR) return HostFailure(errno, kFileNotFound);
    return DosResult{};
}

DosResult DosReadFile(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    DosResult result;
    if (Faulted(DosOp::ReadFile, false, result)) return result;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    if (file->access == 1) return Fail(kAccessDenied);
    while (done < count) {
        ssize_t got = read(file->descriptor, buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return HostFailure(errno, kFileNotFound);
        if (got == 0) break;
        done = static_cast<uint16_t>(done + got);
    }
    return DosResult{};
}

// A write that finds the disk full stores what fits and reports the short count without an
// error, as DOS does. A write of 0 bytes cuts the file at its current position.
DosResult DosWriteFile(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    DosResult result;
    int shortWrite = -1;
    if (Faulted(DosOp::WriteFile, true, result, &shortWrite)) return result;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    if (file->access == 0) return Fail(kAccessDenied);
    if (count == 0) {
        off_t position = lseek(file->descriptor, 0, SEEK_CUR);
        if (position < 0 || ftruncate(file->descriptor, position) != 0) {
            return HostFailure(errno, kFileNotFound);
        }
        return DosResult{};
    }
    std::size_t wanted = shortWrite >= 0 ? std::min<std::size_t>(count, shortWrite) : count;
    std::size_t written = 0;
    int error = WriteAll(file->descriptor, buffer, wanted, written);
    done = static_cast<uint16_t>(written);
    if (error != 0 && written == 0) return HostFailure(error, kFileNotFound);
    return DosResult{};
}

DosResult DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date) {
    DosResult result;
    if (Faulted(DosOp::GetFileTime, false, result)) return result;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    struct stat status {};
    if (fstat(file->descriptor, &status) != 0) return HostFailure(errno, kFileNotFound);
    PackTime(status.st_mtim, time, date);
    dos.times[dos.nextTime] = RememberedTime{true, time, date, status.st_mtim};
    dos.nextTime = (dos.nextTime + 1) % dos.times.size();
    return DosResult{};
}

DosResult DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    DosResult result;
    if (Faulted(DosOp::SetFileTime, true, result)) return result;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return Fail(kInvalidHandle);
    timespec when = UnpackTime(time, date);
    // The most recent 5700h result with this value gives the exact time.
    for (std::size_t back = 1; back <= dos.times.size(); ++back) {
        const RememberedTime& remembered =
            dos.times[(dos.nextTime + dos.times.size() - back) % dos.times.size()];
        if (remembered.used && remembered.time == time && remembered.date == date) {
            when = remembered.exact;
            break;
        }
    }
    timespec times[2] = {timespec{0, UTIME_OMIT}, when};
    if (futimens(file->descriptor, times) != 0) return HostFailure(errno, kFileNotFound);
    return DosResult{};
}

}  // namespace platform
