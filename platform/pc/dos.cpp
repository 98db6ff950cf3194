// DOS on drive C: the state of its calls, their results and errors, the faults on demand, the
// queries and the machine's side. The calls lie beside it, a file per concern (dos_calls.h):
// files, searches, directories and entries, critical errors, text files and the interpreter.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kAccessDenied;
using dos::kCriticalGeneralFailure;
using dos::kCriticalNotReady;
using dos::kCriticalWriteProtect;
using dos::kInvalidData;
using dos::kInvalidDrive;
using dos::kInvalidHandle;
using dos::kNotSameDevice;
using dos::kPathNotFound;
using dos::kTooManyOpenFiles;

DosState dos;

// ---------------------------------------------------------------------------------------------
// Results and errors

DosResult Fail(uint16_t code) {
    dos.extendedError = code;
    return DosResult{true, code};
}

// Host errors become DOS error codes: a missing file 2, a missing directory on the way 3,
// permission, an entry in the way or a directory not empty 5, another file system 17, too many
// open files 4, a bad handle 6, anything else 13 (invalid data). (The current directory, 16, is
// refused by the removals themselves, before the host is asked.)
// Faults of the device itself become critical errors (dos_critical_errors.cpp): a read-only file
// system is critical code 0 (write-protected), an I/O error 12 (general failure), a missing
// device 2 (drive not ready).
DosResult HostFailure(int error, uint16_t missing) {
    switch (error) {
        case EROFS:
            return Critical(kCriticalWriteProtect, 0);
        case EIO:
            return Critical(kCriticalGeneralFailure, 0);
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM:
            return Critical(kCriticalNotReady, 0);
        case ENOENT:
            return Fail(missing);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return Fail(kPathNotFound);
        case EACCES:
        case EPERM:
        case EEXIST:
        case ENOTEMPTY:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
        case ENOSPC:
        case EDQUOT:
            return Fail(kAccessDenied);
        case EXDEV:
            return Fail(kNotSameDevice);
        case EMFILE:
        case ENFILE:
            return Fail(kTooManyOpenFiles);
        case EBADF:
            return Fail(kInvalidHandle);
        default:
            return Fail(kInvalidData);
    }
}

// A host path opened, made or removed inside the drive (OpenInDrive) that fails: a link that
// leads outside is a missing entry, a link at the last part of a name to be written a refusal.
DosResult InDriveFailure(int error, uint16_t missing) {
    if (error == EXDEV) return Fail(missing);
    if (error == ELOOP) return Fail(kAccessDenied);
    return HostFailure(error, missing);
}

DosResult ResolutionFailure(const Resolution& resolution) {
    if (resolution.error != 0) return Fail(resolution.error);
    return HostFailure(resolution.hostError, kPathNotFound);
}

bool ResolutionFailed(const Resolution& resolution) {
    return resolution.error != 0 || resolution.hostError != 0;
}

// ---------------------------------------------------------------------------------------------
// Faults on demand

bool Faulted(DosOp op, bool writes, DosResult& result, int* shortWrite) {
    // Every call that changes the drive or searches it may take long (a directory of thousands
    // of files): what the program drew before it is shown first.
    if (writes || op == DosOp::FindFirst) ShowFrontEnd();
    int calls = ++dos.calls[static_cast<std::size_t>(op)];
    dos.writing = writes;
    auto due = std::find_if(dos.faults.begin(), dos.faults.end(), [&](const PendingFault& pending) {
        return pending.op == op && pending.call == calls;
    });
    if (due == dos.faults.end()) return false;
    Fault fault = due->fault;
    dos.faults.erase(due);
    switch (fault.kind) {
        case Fault::Kind::DosError:
            result = Fail(fault.code);
            return true;
        case Fault::Kind::CriticalError:
            result = Critical(fault.code, fault.extendedError);
            return true;
        case Fault::Kind::ShortWrite:
            if (shortWrite != nullptr) *shortWrite = fault.code;
            return false;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Queries

uint8_t DosCurrentDrive() {
    return 2;
}

uint16_t DosVersion() {
    return 5;
}

DosResult DosCurrentDirectory(uint8_t drive, std::string& path) {
    DosResult result;
    if (Faulted(DosOp::CurrentDirectory, false, result)) return result;
    if (drive != 0 && drive != 3) return Fail(kInvalidDrive);
    std::string text;
    if (!DosNamesOf(CurrentComponents(), text)) return Fail(kPathNotFound);
    path = text;
    return DosResult{};
}

// ---------------------------------------------------------------------------------------------
// The machine's side

void StartDos(const MachineSettings& settings) {
    StopDos();
    StartDrive(settings.driveRoot);
    dos.critical = AskingCriticalHandler;
    dos.user = geteuid();
}

void StopDos() {
    for (OpenFile& file : dos.files) {
        if (file.descriptor >= 0) close(file.descriptor);
    }
    for (OpenDirectory& directory : dos.directories) CloseOpenDirectory(directory);
    CloseOpenDirectory(dos.made);
    StopDrive();
    dos = DosState{};
}

std::string HostPathOfDos(const std::string& dosPath, bool& found) {
    std::string host;
    found = !DosHostPath(dosPath.c_str(), host).failed;
    return host;
}

std::string DosPathOfHost(const std::string& hostPath) {
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/') {
        char* current = getcwd(nullptr, 0);
        if (current == nullptr) return "";
        absolute = std::string(current) + "/" + absolute;
        std::free(current);
    }
    HostComponents components;
    std::string names;
    if (!ComponentsOfHost(absolute, components) || !DosNamesOf(components, names)) return "";
    return "C:\\" + names;
}

void InjectFault(DosOp op, int nth, Fault fault) {
    if (op == DosOp::Count || nth < 1) return;
    dos.faults.push_back(PendingFault{op, dos.calls[static_cast<std::size_t>(op)] + nth, fault});
}

void InjectUnreadableDirectory(const std::string& hostDirectory) {
    RefuseListing(hostDirectory);
}

void ClearFaults() {
    dos.faults.clear();
    ClearRefusals();
}

int DosCallCount(DosOp op) {
    return op == DosOp::Count ? 0 : dos.calls[static_cast<std::size_t>(op)];
}

}  // namespace platform
