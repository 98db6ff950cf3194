// What the tests reach in the emulated PC beyond a front end's side: faults on demand for its
// DOS calls, and counts of what the program did. Seen by the test machine and the tests alone.
#ifndef PLOVER_PLATFORM_TEST_HOOKS_H
#define PLOVER_PLATFORM_TEST_HOOKS_H

#include <cstdint>
#include <string>

namespace platform {

enum class DosOp {
    FindFirst,
    FindNext,
    MakeDirectory,
    RemoveDirectory,
    ChangeDirectory,
    DeleteFile,
    Rename,
    GetAttributes,
    CreateFile,
    OpenFile,
    CloseFile,
    ReadFile,
    WriteFile,
    GetFileTime,
    SetFileTime,
    CurrentDirectory,
    ReadTextLines,
    WriteTextLines,
    RunCommandLine,
    Count
};

struct Fault {
    enum class Kind {
        DosError,       // the call fails with `code`
        CriticalError,  // the int 24h handler is called with critical code `code`; the
                        // extended error is `extendedError`, or 13h + code when 0
        ShortWrite,     // a write stores only `code` bytes (a full disk)
    };
    Kind kind = Kind::DosError;
    uint16_t code = 0;
    uint16_t extendedError = 0;
};

// The nth call (1-based, counted from now) of `op` meets `fault`.
void InjectFault(DosOp op, int nth, Fault fault);
// From now on the host directory cannot be listed (EACCES), as a directory of mode 711 cannot
// for a user other than root: its entries can still be reached by name. Until the machine
// stops or ClearFaults.
void InjectUnreadableDirectory(const std::string& hostDirectory);
void ClearFaults();
int DosCallCount(DosOp op);  // calls of `op` since the machine started
int BeepCount();
int InterruptDisableCount();  // CLI calls since the machine started
int RetraceStartCount();      // reads of port 3DAh that saw bit 0 go from 0 to 1

}  // namespace platform

#endif
