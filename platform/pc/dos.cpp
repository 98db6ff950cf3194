// DOS on drive C: the int 21h file, directory and search functions over the host directory
// that is the drive (platform/drive.h), the critical-error vector, faults on demand, the text
// file helpers and the command interpreter.
//
// Host errors become DOS error codes: a missing file 2, a missing directory on the way 3,
// permission, an entry in the way or a directory not empty 5, the current directory 16, another
// file system 17, too many open files 4, a bad handle 6, anything else 13 (invalid data).
// Faults of the device itself become critical errors: a read-only file system is critical code
// 0 (write-protected), an I/O error 12 (general failure), a missing device 2 (drive not ready).
// DOS then calls the int 24h handler during the call with that code; whatever it answers, the
// call fails with code 83 (fail on int 24h), and the extended error is 13h + the code.
//
// Attributes: directory 10h, archive 20h on regular files, system 04h on devices, pipes and
// sockets (found, never opened), hidden 02h for host names that begin with a point. Read-only
// 01h goes to a file the user may not write: for root, who may write anything, a file without
// any write permission bit. Directories never carry 01h: on the host a directory the user cannot
// write is still one to enter and list (the system's own folders, /home), and DOS never took
// the bit as protecting a directory's contents. Searches leave 01h out: it would cost a
// permission check per entry (for 32,000 entries three times as long as reading the directory),
// none of the searches' users reads it, and it never decides whether an entry matches. 4300h
// (DosGetAttributes) gives the full byte.
//
// File sharing: create (3Ch) refuses with 5 (access denied) to empty a file that the program
// holds open under any name (the same device and inode): it would pull the data from under the
// open handle, and a copy onto its own source through another path would leave it empty.
//
// Directory texts: no call enters (3Bh), makes (39h) or renames (56h) a directory whose DOS
// directory text would be longer than 64 characters; it fails with 3 (path not found), so every
// directory text the program holds can be entered again.
//
// A current directory that another process removed: the next call that looks at the current
// directory finds the nearest directory on its way that still exists current, the root at last;
// a change of directory (3Bh) that was meant to start from the removed one and fails goes there
// too, so ".." leads to the removed directory's parent while that exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "drive.h"
#include "internal.h"
#include "platform/dos_constants.h"
#include "platform/process.h"
#include "platform/text_lines.h"
#include "short_names.h"

namespace platform {
namespace {

using dos::kAccessDenied;
using dos::kArchive;
using dos::kCriticalGeneralFailure;
using dos::kCriticalNotReady;
using dos::kCriticalWriteProtect;
using dos::kCurrentDirectory;
using dos::kDirectory;
using dos::kDiskFull;
using dos::kFailedOnCritical;
using dos::kFileNotFound;
using dos::kHidden;
using dos::kInvalidAccess;
using dos::kInvalidData;
using dos::kInvalidDrive;
using dos::kInvalidHandle;
using dos::kNoMoreFiles;
using dos::kNotSameDevice;
using dos::kPathNotFound;
using dos::kReadOnly;
using dos::kSystem;
using dos::kTooManyOpenFiles;
using dos::kVolumeLabel;

constexpr uint16_t kFirstHandle = 5;
constexpr std::size_t kOpenFiles = 20;
constexpr std::size_t kSearches = 64;
constexpr std::size_t kRememberedTimes = 16;
constexpr uint32_t kSearchCheck = 0x504C5652;

constexpr const char* kCriticalTexts[] = {
    "Write protect error", "Invalid unit",
    "Not ready",           "Invalid device request",
    "Data error",          "Invalid device request parameters",
    "Seek error",          "Invalid media type",
    "Sector not found",    "Printer out of paper error",
    "Write fault error",   "Read fault error",
    "General failure",
};

struct OpenFile {
    int descriptor = -1;
    uint8_t access = 0;  // 0 read, 1 write, 2 both
};

// A directory search in progress. Its id stands in bytes 0-20 of the transfer area it reports
// into, so that several transfer areas can search at once.
struct Search {
    uint32_t id = 0;
    std::string directoryHost;
    ListingPtr listing;
    NamePattern pattern;
    uint16_t mask = 0;
    std::size_t next = 0;
    int dotsLeft = 0;  // "." and ".." still to report
    uint64_t lastUse = 0;
};

// A file time as 5700h gave it, with the exact host time behind it: 5701h with the same packed
// value puts back the exact time, so a copy keeps its source's time to the nanosecond.
struct RememberedTime {
    bool used = false;
    uint16_t time = 0;
    uint16_t date = 0;
    timespec exact{};
};

struct PendingFault {
    DosOp op = DosOp::Count;
    int call = 0;
    Fault fault;
};

struct DosState {
    uint8_t* transferArea = nullptr;
    std::array<uint8_t, 128> defaultArea{};  // stands in for the transfer area at PSP:0080h
    std::array<OpenFile, kOpenFiles> files{};
    std::vector<Search> searches;
    uint32_t nextSearchId = 1;
    uint64_t uses = 0;
    std::array<RememberedTime, kRememberedTimes> times{};
    std::size_t nextTime = 0;
    CriticalHandler critical = nullptr;
    uint16_t extendedError = 0;
    std::array<int, static_cast<std::size_t>(DosOp::Count)> calls{};
    std::vector<PendingFault> faults;
    bool writing = false;  // the running call writes to the disk (for DOS's question)
    uid_t user = 0;        // the effective user, as the program started
};

DosState dos;

// ---------------------------------------------------------------------------------------------
// Results and errors

DosResult Fail(uint16_t code) {
    dos.extendedError = code;
    return DosResult{true, code};
}

DosResult Critical(uint16_t criticalCode, uint16_t extendedError) {
    dos.extendedError = extendedError != 0 ? extendedError : 0x13 + criticalCode;
    if (dos.critical != nullptr) dos.critical(criticalCode);
    return DosResult{true, kFailedOnCritical};
}

// `missing` is the code for a missing entry: 2 for a file, 3 for a directory.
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

// Removes an entry (unlinkat `flags`) through the directory that holds it, walked inside the
// drive; gives 0 or the host's errno. A kept listing of that directory drops the entry.
int RemoveAt(int parent, const std::string& host, const std::string& last, int flags) {
    if (unlinkat(parent, last.c_str(), flags) != 0) return errno;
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

DosResult ResolutionFailure(const Resolution& resolution) {
    if (resolution.error != 0) return Fail(resolution.error);
    return HostFailure(resolution.hostError, kPathNotFound);
}

bool ResolutionFailed(const Resolution& resolution) {
    return resolution.error != 0 || resolution.hostError != 0;
}

// Whether the directory text of a new directory named `hostName` (a name DOS gives, its own
// short name) in `parent` would fit.
bool TextFits(const HostComponents& parent, const std::string& hostName) {
    std::string parentPath;
    if (!DosNamesOf(parent, parentPath)) return true;  // the call fails for its own reasons
    std::size_t length = 1 + parentPath.size() + (parentPath.empty() ? 0 : 1) + hostName.size();
    return length <= dos::kLongestPath;
}

// Counts a call of `op` and applies the fault due at it. True when the fault ends the call, with
// its result in `result`. A short write due now is handed to `shortWrite` instead.
bool Faulted(DosOp op, bool writes, DosResult& result, int* shortWrite = nullptr) {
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

// The handler in force between the services' calls: DOS's question, answered Fail at once.
uint8_t AskingCriticalHandler(uint16_t criticalCode) {
    uint16_t code = criticalCode & 0xFF;
    std::string text = code < std::size(kCriticalTexts) ? kCriticalTexts[code] : "Critical error";
    ConsoleWriteLine(text + (dos.writing ? " writing" : " reading") + " drive C");
    ConsoleWriteLine("Abort, Retry, Fail?");
    return 3;
}

// ---------------------------------------------------------------------------------------------
// Entries

// Whether the user may write an entry: 0, EACCES for a read-only entry, EROFS for a read-only
// file system.
int WriteRefusal(const std::string& host, mode_t mode, int directory = AT_FDCWD) {
    if (faccessat(directory, host.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return EROFS;
        if (errno == EACCES || errno == EPERM || errno == ETXTBSY) return EACCES;
        return 0;
    }
    if ((mode & 0222) == 0 && dos.user == 0) return EACCES;
    return 0;
}

// Whether DOS keeps a file from being deleted as read-only (WriteRefusal's EACCES), told from
// its status where the owner's bits or root's rule decide, so that a directory is emptied
// without a permission check per file.
bool ReadOnlyToDelete(int directory, const std::string& name, const struct stat& status) {
    if (dos.user == 0) return (status.st_mode & 0222) == 0;
    if (status.st_uid == dos.user) return (status.st_mode & S_IWUSR) == 0;
    return WriteRefusal(name, status.st_mode, directory) == EACCES;
}

uint8_t HiddenBit(const std::string& hostName) {
    return !hostName.empty() && hostName[0] == '.' ? kHidden : 0;
}

uint8_t SearchAttribute(const DirectoryEntry& entry, EntryKind kind) {
    uint8_t attribute = kind == EntryKind::Directory ? kDirectory
                        : kind == EntryKind::File    ? kArchive
                                                     : kSystem;
    return attribute | HiddenBit(entry.hostName);
}

// Hidden, system and directory entries are found only when the mask has their bit; the
// read-only and archive bits never keep an entry from being found.
bool Selected(uint8_t attribute, uint16_t mask) {
    return (attribute & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}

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

// Creates a file anew or empties an existing one, open for reading and writing.
DosResult CreateHost(const char* name, uint16_t attributes, int& descriptor, std::string& host) {
    Resolution where = ResolveDosPath(name, FinalPart::Entry);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    if (where.itself) return Fail(kAccessDenied);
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

// ---------------------------------------------------------------------------------------------
// Searches

uint8_t* TransferArea() {
    return dos.transferArea != nullptr ? dos.transferArea : dos.defaultArea.data();
}

void PutWord(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// DOS's own part of the record: the drive (1-based), the template, the mask, the search id and a
// check of it.
void MarkSearch(uint8_t* area, const Search& search) {
    area[0] = 3;
    std::copy(search.pattern.fields.begin(), search.pattern.fields.end(), area + 1);
    area[12] = static_cast<uint8_t>(search.mask);
    PutWord(area + 13, search.id, 4);
    PutWord(area + 17, search.id ^ kSearchCheck, 4);
}

Search* SearchOf(const uint8_t* area) {
    uint32_t id = GetWord(area + 13, 4);
    if (area[0] != 3 || (GetWord(area + 17, 4) ^ kSearchCheck) != id) return nullptr;
    auto search = std::find_if(dos.searches.begin(), dos.searches.end(),
                               [&](const Search& candidate) { return candidate.id == id; });
    return search == dos.searches.end() ? nullptr : &*search;
}

// The entry found: attribute, time, date and size (left 0: they would cost a stat per entry),
// the name zero-terminated.
void Report(uint8_t* area, uint8_t attribute, std::string_view name) {
    area[21] = attribute;
    std::fill(area + 22, area + 43, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 12), area + 30);
}

// Reports the next entry of the search that matches; false at the end.
bool Advance(Search& search, uint8_t* area) {
    if ((search.mask & 0x3F) == kVolumeLabel) return false;  // the volume label only: there is none
    while (search.dotsLeft > 0) {
        std::string_view name = search.dotsLeft == 2 ? "." : "..";
        --search.dotsLeft;
        if ((search.mask & kDirectory) != 0 && PatternMatches(search.pattern, name)) {
            Report(area, kDirectory, name);
            return true;
        }
    }
    const std::vector<DirectoryEntry>& entries = search.listing->entries;
    while (search.next < entries.size()) {
        const DirectoryEntry& entry = entries[search.next++];
        if (entry.gone || !PatternMatches(search.pattern, entry.shortName)) continue;
        EntryKind kind = KindOf(search.directoryHost, entry);
        if (kind == EntryKind::Dangling) continue;
        uint8_t attribute = SearchAttribute(entry, kind);
        if (!Selected(attribute, search.mask)) continue;
        Report(area, attribute, entry.shortName);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The command interpreter

// COMSPEC names the interpreter on the drive; unset, or naming a COMMAND.COM (which no Linux
// can run), it stands for Plover's own interpreter beside the running program.
std::string InterpreterPath() {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && *comspec != '\0') {
        std::string named(comspec);
        while (!named.empty() && named.back() == ' ') named.pop_back();
        std::size_t cut = named.find_last_of("\\/:");
        std::string last = UpperAscii(cut == std::string::npos ? named : named.substr(cut + 1));
        if (last != "COMMAND.COM") {
            Resolution where = ResolveDosPath(named, FinalPart::Entry);
            if (ResolutionFailed(where) || !where.found || where.kind != EntryKind::File) return "";
            return where.EntryHost();
        }
    }
    return ProgramPath(kInterpreterProgram);
}

}  // namespace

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
// Directory searches
//
// Find first with no matching entry fails with 2 (file not found) when the directory of the
// pattern exists, and with 3 (path not found) when it does not; find next after the last entry,
// or in a transfer area that holds no search, fails with 18 (no more files). In a directory other
// than the root, a mask with 10h finds "." and ".." first when the pattern matches them.

void DosSetTransferArea(uint8_t* area) {
    dos.transferArea = area;
}

DosResult DosFindFirst(const char* pattern, uint16_t attributes) {
    DosResult result;
    if (Faulted(DosOp::FindFirst, false, result)) return result;
    Resolution where = ResolveDosPath(pattern, FinalPart::Pattern);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    Search search;
    search.directoryHost = where.DirectoryHost();
    search.pattern = PatternOf(where.name);
    search.mask = attributes;
    search.dotsLeft = where.directory.empty() ? 0 : 2;
    // A name without wildcards that an upper-case host name keeps: no need to read the directory.
    search.listing = ListingOfKeptName(search.directoryHost, where.name);
    if (search.listing != nullptr) {
        search.dotsLeft = 0;
    } else {
        int error = 0;
        search.listing = ReadListing(search.directoryHost, error);
        if (search.listing == nullptr) return HostFailure(error, kPathNotFound);
    }
    uint8_t* area = TransferArea();
    // A new search in a transfer area ends the one it held.
    if (const Search* previous = SearchOf(area)) {
        uint32_t id = previous->id;
        std::erase_if(dos.searches, [&](const Search& old) { return old.id == id; });
    }
    if (!Advance(search, area)) return Fail(kFileNotFound);
    if (dos.searches.size() >= kSearches) {
        auto oldest = std::min_element(
            dos.searches.begin(), dos.searches.end(),
            [](const Search& a, const Search& b) { return a.lastUse < b.lastUse; });
        dos.searches.erase(oldest);
    }
    search.id = dos.nextSearchId++;
    search.lastUse = ++dos.uses;
    MarkSearch(area, search);
    dos.searches.push_back(std::move(search));
    return DosResult{};
}

DosResult DosFindNext() {
    DosResult result;
    if (Faulted(DosOp::FindNext, false, result)) return result;
    uint8_t* area = TransferArea();
    Search* search = SearchOf(area);
    if (search == nullptr) return Fail(kNoMoreFiles);
    if (!Advance(*search, area)) {
        uint32_t id = search->id;
        std::erase_if(dos.searches, [&](const Search& done) { return done.id == id; });
        return Fail(kNoMoreFiles);
    }
    search->lastUse = ++dos.uses;
    return DosResult{};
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

DosResult DosDeleteFile(const char* name) {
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
    int error = fstatat(parent, last.c_str(), &status, 0) == 0 ? 0 : errno;
    // DOS keeps a read-only file from being deleted; the host would not.
    if (error == 0 && ReadOnlyToDelete(parent, last, status)) error = EACCES;
    if (error == 0) error = RemoveAt(parent, host, last, 0);
    close(parent);
    if (error != 0) return InDriveFailure(error, kFileNotFound);
    return DosResult{};
}

// One search, then its files deleted through one descriptor of their directory: each as
// DosDeleteFile would delete it (a directory or a read-only file refused with 5), the listing
// read once and not kept for later (the directory is emptied by it).
DosResult DosDeleteFound(const char* pattern, uint16_t attributes,
                         const std::function<bool(const DosResult&)>& each) {
    DosResult result;
    if (Faulted(DosOp::FindFirst, false, result)) return result;
    Resolution where = ResolveDosPath(pattern, FinalPart::Pattern);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    const std::string directoryHost = where.DirectoryHost();
    const NamePattern namePattern = PatternOf(where.name);
    ListingPtr listing = ListingOfKeptName(directoryHost, where.name);
    if (listing == nullptr) {
        int error = 0;
        listing = ReadListingOnce(directoryHost, error);
        if (listing == nullptr) return HostFailure(error, kPathNotFound);
    }
    std::vector<const DirectoryEntry*> found;
    std::vector<EntryKind> kinds;
    for (const DirectoryEntry& entry : listing->entries) {
        if (entry.gone || !PatternMatches(namePattern, entry.shortName)) continue;
        const EntryKind kind = KindOf(directoryHost, entry);
        if (kind == EntryKind::Dangling || !Selected(SearchAttribute(entry, kind), attributes)) {
            continue;
        }
        found.push_back(&entry);
        kinds.push_back(kind);
    }
    if (found.empty()) return Fail(kFileNotFound);
    const int directory = OpenInDrive(directoryHost, O_PATH | O_DIRECTORY, 0, true);
    const int openError = errno;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string& name = found[i]->hostName;
        DosResult deleted;
        if (Faulted(DosOp::DeleteFile, true, deleted)) {
            // as the fault made it
        } else if (kinds[i] == EntryKind::Directory) {
            deleted = Fail(kAccessDenied);
        } else {
            struct stat status {};
            int error = directory < 0 ? openError : 0;
            if (error == 0 && fstatat(directory, name.c_str(), &status, 0) != 0) error = errno;
            // DOS keeps a read-only file from being deleted; the host would not.
            if (error == 0 && ReadOnlyToDelete(directory, name, status)) error = EACCES;
            if (error == 0) error = RemoveAt(directory, directoryHost + "/" + name, name, 0);
            if (error != 0) deleted = InDriveFailure(error, kFileNotFound);
        }
        if (!each(deleted)) break;
    }
    if (directory >= 0) close(directory);
    return DosResult{};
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

// ---------------------------------------------------------------------------------------------
// Files

// Create (3Ch) empties an existing file; it fails with 5 on a directory or a read-only file.
DosResult DosCreateFile(const char* name, uint16_t attributes, uint16_t& handle) {
    DosResult result;
    if (Faulted(DosOp::CreateFile, true, result)) return result;
    int slot = FreeFileSlot();
    if (slot < 0) return Fail(kTooManyOpenFiles);
    int descriptor = -1;
    std::string host;
    result = CreateHost(name, attributes, descriptor, host);
    if (result.failed) return result;
    handle = Keep(slot, descriptor, 2);
    return DosResult{};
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

// ---------------------------------------------------------------------------------------------
// Critical errors

CriticalHandler DosGetCriticalVector() {
    return dos.critical;
}

void DosSetCriticalVector(CriticalHandler handler) {
    dos.critical = handler;
}

uint16_t DosExtendedError() {
    return dos.extendedError;
}

// ---------------------------------------------------------------------------------------------
// Text files and the command interpreter

DosResult ReadTextLines(const char* name, std::vector<std::string>& lines) {
    lines.clear();
    DosResult result;
    if (Faulted(DosOp::ReadTextLines, false, result)) return result;
    int descriptor = -1;
    result = OpenHost(name, 0, descriptor);
    if (result.failed) return result;
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(descriptor);
            return HostFailure(error, kFileNotFound);
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    lines = SplitTextLines(data);
    return DosResult{};
}

// A file that cannot be written whole is removed, so that no half of it is ever taken for the
// whole (a batch file cut short would run what is left of it).
DosResult WriteTextLines(const char* name, const std::vector<std::string>& lines) {
    DosResult result;
    int shortWrite = -1;
    if (Faulted(DosOp::WriteTextLines, true, result, &shortWrite)) return result;
    int descriptor = -1;
    std::string host;
    result = CreateHost(name, 0, descriptor, host);
    if (result.failed) return result;
    std::string data;
    for (const std::string& line : lines) {
        data += line;
        data += "\r\n";
    }
    std::size_t wanted =
        shortWrite >= 0 ? std::min<std::size_t>(data.size(), shortWrite) : data.size();
    std::size_t written = 0;
    int error =
        WriteAll(descriptor, reinterpret_cast<const uint8_t*>(data.data()), wanted, written);
    if (close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && written == data.size()) return DosResult{};
    RemoveInDrive(host, 0);
    return error != 0 ? HostFailure(error, kFileNotFound) : Fail(kDiskFull);
}

// Runs the interpreter as {path, "/C", line} in the current directory, with the terminal handed
// over for the time, and waits for it. Its exit code is not looked at.
DosResult RunCommandLine(const std::string& line) {
    DosResult result;
    if (Faulted(DosOp::RunCommandLine, false, result)) return result;
    const std::string interpreter = InterpreterPath();
    if (interpreter.empty() || access(interpreter.c_str(), X_OK) != 0) return Fail(kFileNotFound);

    const int code = RunHostProgram(interpreter, {interpreter, "/C", line}, false);
    return code < 0 ? Fail(kFileNotFound) : DosResult{};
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
