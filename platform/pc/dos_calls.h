// DOS on drive C: what its calls share across the files that hold them (dos.cpp, dos_files.cpp,
// dos_searches.cpp, dos_directories.cpp, dos_critical_errors.cpp, dos_text_files.cpp,
// dos_interpreter.cpp): the state record, the results and errors, the faults on demand and the
// helpers that more than one of them uses. Not for use outside them.
#ifndef PLOVER_PLATFORM_DOS_CALLS_H
#define PLOVER_PLATFORM_DOS_CALLS_H

#include <fcntl.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drive.h"
#include "internal.h"
#include "platform/pc.h"

namespace platform {

constexpr std::size_t kOpenFiles = 20;
constexpr std::size_t kRememberedTimes = 16;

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

// A directory opened through a directory handle: the opening itself, the directory it was opened
// in (an O_PATH descriptor; -1 for the root) and its name there, and the place it was opened as.
struct OpenDirectory {
    int descriptor = -1;
    int parent = -1;
    std::string hostName;
    HostComponents place;
    dev_t device = 0;
    ino_t inode = 0;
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
    std::array<OpenDirectory, kOpenFiles> directories{};
    OpenDirectory made;  // the directory the last 39h made, held from its making
    std::vector<Search> searches;
    uint32_t nextSearchId = 1;
    uint64_t uses = 0;
    std::array<RememberedTime, kRememberedTimes> times{};
    std::size_t nextTime = 0;
    CriticalHandler critical = nullptr;
    uint16_t extendedError = 0;
    std::array<int, static_cast<std::size_t>(DosOp::Count)> calls{};
    std::vector<PendingFault> faults;
    bool writing = false;    // the running call writes to the disk (for DOS's question)
    uid_t user = 0;          // the effective user, as the program started
    uint8_t returnCode = 0;  // of the last command line run (function 4Dh)
};

extern DosState dos;  // dos.cpp

// dos.cpp: results and errors. Fail sets the extended error to `code`; HostFailure turns a host
// errno into a DOS error (`missing` is the code for a missing entry: 2 for a file, 3 for a
// directory) or a critical error; InDriveFailure is HostFailure for a path walked inside the
// drive (OpenInDrive).
DosResult Fail(uint16_t code);
DosResult HostFailure(int error, uint16_t missing);
DosResult InDriveFailure(int error, uint16_t missing);
DosResult ResolutionFailure(const Resolution& resolution);
bool ResolutionFailed(const Resolution& resolution);
// dos.cpp: counts a call of `op` and applies the fault due at it. True when the fault ends the
// call, with its result in `result`. A short write due now is handed to `shortWrite` instead.
bool Faulted(DosOp op, bool writes, DosResult& result, int* shortWrite = nullptr);

// dos_critical_errors.cpp: raises critical error `criticalCode` through the int 24h vector; the
// call fails with 83. The handler in force between the services' calls asks DOS's question.
DosResult Critical(uint16_t criticalCode, uint16_t extendedError);
uint8_t AskingCriticalHandler(uint16_t criticalCode);

// dos_directories.cpp: removing an entry inside the drive, gives 0 or the host's errno; whether
// the user may write an entry, or delete a file; the hidden bit of a host name.
int RemoveAt(int parent, const std::string& host, const std::string& last, int flags);
int RemoveInDrive(const std::string& host, int flags);
int WriteRefusal(const std::string& host, mode_t mode, int directory = AT_FDCWD);
bool ReadOnlyToDelete(int directory, const std::string& name, const struct stat& status);
uint8_t HiddenBit(std::string_view hostName);

// dos_searches.cpp: deletes the files of `listing` (the directory open as `directory`, at
// `directoryHost`) that `pattern` and `attributes` find, as DosDeleteFound does.
DosResult DeleteListed(int directory, const std::string& directoryHost,
                       const DirectoryListing& listing, const NamePattern& pattern,
                       uint16_t attributes, const std::function<bool(const DosResult&)>& each);

// dos_held_directories.cpp: closing what a directory handle holds.
void CloseOpenDirectory(OpenDirectory& directory);
// dos_held_directories.cpp: whether the entry `name` of the directory open as `parent`, not
// followed, is the entry `device` and `inode`.
bool EntryIs(int parent, const std::string& name, dev_t device, ino_t inode);
// dos_directories.cpp: deletes the file `name` as DosDeleteFile does; with `only`, only while the
// name leads to that entry.
DosResult DeleteNamedFile(const char* name, const HostIdentity* only);
// dos_held_directories.cpp: holds the directory just made as `hostName` in `parent` (open) at
// `place`, when it is still the empty directory of this user that was made.
void HoldMadeDirectory(int parent, const std::string& hostName, const HostComponents& place);

// dos_files.cpp: opening an existing regular file (`access` 0 read, 1 write, 2 both), creating or
// emptying one, and writing all of a buffer.
DosResult OpenHost(const char* name, uint8_t access, int& descriptor);
DosResult CreateHost(const char* name, uint16_t attributes, int& descriptor, std::string& host,
                     bool onlyNew);
int WriteAll(int descriptor, const uint8_t* buffer, std::size_t count, std::size_t& done);

}  // namespace platform

#endif
