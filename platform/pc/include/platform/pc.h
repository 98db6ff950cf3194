// The emulated PC: the DOS, BIOS, display-memory and mouse-driver operations that the rest of
// Plover reaches, and nothing else. Everything above this header is written against these
// operations as if it ran on a PC under DOS; below it are Linux, the host file system and one
// of two front ends (the terminal, or the test machine of the tests).
//
// Conventions of this header:
// - Rows, columns and pages given to the BIOS calls are 0-based, as the BIOS counts them.
// - Names handed to DOS are zero-terminated DOS names or paths ("C:\DIR\FILE.ZIP", "..",
//   "NAME.ZIP   "); trailing blanks of a component are not part of it.
// - A DOS call reports success or a DOS error code (the carry flag and AX of the real call).
#ifndef PLOVER_PLATFORM_PC_H
#define PLOVER_PLATFORM_PC_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Memory and ports

// Real-mode memory: the interrupt vector table, the BIOS data area (segment 0040h) and display
// memory (segments B000h to BFFFh) behave as on the PC. The shift-flags byte 0040:0017 is
// computed when it is read (bit 3: an Alt key is held).
uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// I/O port reads: 3BAh (monochrome status, bit 7 toggles on a Hercules card) and 3DAh (colour
// status, bit 0 = in retrace). Other ports read FFh.
uint8_t PortIn(uint16_t port);

// CLI and STI around one display access while waiting for the retrace.
void DisableInterrupts();
void EnableInterrupts();

// ---------------------------------------------------------------------------------------------
// Video BIOS (int 10h)

struct VideoMode {
    uint8_t mode = 0;     // AL
    uint8_t columns = 0;  // AH
    uint8_t page = 0;     // BH: the active page
};
VideoMode VideoGetMode();  // function 0Fh

struct CursorInfo {
    uint8_t row = 0;        // DH
    uint8_t column = 0;     // DL
    uint8_t startLine = 0;  // CH; bit 5 set = cursor hidden
    uint8_t endLine = 0;    // CL
};
CursorInfo VideoGetCursor(uint8_t page);                                 // function 03h
void VideoSetCursorShape(uint8_t startLine, uint8_t endLine);            // function 01h
void VideoSetCursorPosition(uint8_t page, uint8_t row, uint8_t column);  // function 02h

struct DisplayCombination {
    uint8_t al = 0;          // 1Ah when the call is supported, else 0
    uint8_t activeCode = 0;  // BL
};
DisplayCombination VideoDisplayCombination();  // function 1A00h

struct EnhancedAdapterInfo {
    uint8_t bl = 0x10;  // stays 10h when there is no enhanced adapter to answer
    uint8_t bh = 0;     // 0 colour mode, 1 monochrome mode
    uint8_t cl = 0;     // switch settings
};
EnhancedAdapterInfo VideoEnhancedAdapterInfo();  // function 12h, BL = 10h

// ---------------------------------------------------------------------------------------------
// Keyboard BIOS (int 16h)

struct BiosKey {
    uint8_t character = 0;  // AL
    uint8_t scan = 0;       // AH
};
BiosKey KeyboardWait();           // function 00h: waits for a key and takes it
bool KeyboardRead(BiosKey& key);  // functions 01h then 00h: takes a key if one waits
bool KeyboardPeek(BiosKey& key);  // function 01h: looks without taking
// Takes in the input that has come, without waiting, and drops it with every key in the buffer:
// the keys typed on a terminal before a question. Input from a pipe or a file is kept: it holds
// the answers.
void KeyboardDropTyped();

// ---------------------------------------------------------------------------------------------
// Mouse driver (int 33h). Installed when the vector word at 0000:00CE is not 0.

struct MouseRegisters {
    int16_t ax = 0;
    int16_t bx = 0;
    int16_t cx = 0;
    int16_t dx = 0;
};
// Functions 0 (reset), 1 (show), 2 (hide), 3 (position and buttons), 5 (press count of
// button BX), 7 and 8 (horizontal and vertical limits). Without a driver nothing changes.
void MouseInterrupt(MouseRegisters& registers);

// ---------------------------------------------------------------------------------------------
// DOS (int 21h)

struct DosResult {
    bool failed = false;  // the carry flag
    uint16_t error = 0;   // the DOS error code when failed
};

uint8_t DosCurrentDrive();  // function 19h: 0 = A, so drive C: gives 2
// Function 47h: drive 0 = current, 1 = A, 3 = C. On success `path` holds the directory from the
// root without a leading or closing backslash ("" at the root).
DosResult DosCurrentDirectory(uint8_t drive, std::string& path);
uint16_t DosVersion();  // function 30h: major in the low byte, minor in the high byte

// Directory search into a 43-byte transfer area: byte 21 the attribute of the entry found,
// bytes 30-42 its 8.3 name, zero-terminated. Bytes 0-20 belong to DOS.
void DosSetTransferArea(uint8_t* area);                            // function 1Ah
DosResult DosFindFirst(const char* pattern, uint16_t attributes);  // function 4Eh
DosResult DosFindNext();                                           // function 4Fh

DosResult DosMakeDirectory(const char* path);                        // function 39h
DosResult DosRemoveDirectory(const char* path);                      // function 3Ah
DosResult DosChangeDirectory(const char* path);                      // function 3Bh
DosResult DosDeleteFile(const char* name);                           // function 41h
DosResult DosRename(const char* oldName, const char* newName);       // function 56h
DosResult DosGetAttributes(const char* name, uint16_t& attributes);  // function 4300h

DosResult DosCreateFile(const char* name, uint16_t attributes, uint16_t& handle);  // 3Ch
DosResult DosOpenFile(const char* name, uint8_t mode, uint16_t& handle);           // 3Dh
DosResult DosCloseFile(uint16_t handle);                                           // 3Eh
DosResult DosReadFile(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done);
DosResult DosWriteFile(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t& done);
DosResult DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date);  // 5700h
DosResult DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);    // 5701h
void DosFlushTypeAhead();                                                   // 0Ch, AL = 0

// The critical-error vector (int 24h). DOS calls the handler during a call that meets a disk
// or device failure, with the critical error code; the handler answers 0 ignore, 1 retry,
// 2 abort or 3 fail. The handler in force between the services' calls shows DOS's question.
using CriticalHandler = uint8_t (*)(uint16_t criticalCode);
CriticalHandler DosGetCriticalVector();              // 3524h
void DosSetCriticalVector(CriticalHandler handler);  // 2524h
uint16_t DosExtendedError();                         // 59h, BX = 0: AX

// ---------------------------------------------------------------------------------------------
// Console and process

void ConsoleWriteChar(uint8_t character);        // 02h: BEL beeps; CR, LF and BS move the cursor
void ConsoleMoveCursor(int row, int column);     // 1-based, active page
void ConsoleCursor(int& row, int& column);       // 1-based, active page
void ConsoleClearScreen();                       // blanks light grey on black, cursor at 1, 1
void ConsoleWriteLine(const std::string& text);  // at the cursor, then CR LF
std::string CommandTail();  // the arguments, leading blanks removed, a-z upper-cased

// Reads a text file by lines: a line ends at CR, a LF right after it is skipped, NUL bytes
// are dropped, the file ends at its end or at its first 1Ah.
DosResult ReadTextLines(const char* name, std::vector<std::string>& lines);
// Writes a text file anew, each line followed by CR LF.
DosResult WriteTextLines(const char* name, const std::vector<std::string>& lines);

// Runs `line` through the command interpreter named by COMSPEC (else "\COMMAND.COM") as
// "/C line" and waits for it. Fails only when the interpreter cannot be started.
DosResult RunCommandLine(const std::string& line);
// Function 4Dh: the exit code of the interpreter that RunCommandLine ran last (for "/C line",
// that of the line's command), 0 before any.
uint8_t DosReturnCode();

[[noreturn]] void EndProgram(uint8_t exitCode);  // 4Ch

// ---------------------------------------------------------------------------------------------
// Host file identity

// Whether two names reach one file: the same device and inode on the host, symbolic links
// followed. Fails with 2 (file not found) or 3 (path not found) when either name reaches none.
DosResult DosSameFile(const char* first, const char* second, bool& same);

// Whether a DOS name reaches a directory of its own: one that is not reached through a symbolic
// link at the last part of the name (a directory that may be emptied under that name). Fails
// with 2 (file not found) or 3 (path not found) when the name reaches nothing.
DosResult DosRealDirectory(const char* name, bool& real);

// Deletes the files one search finds: the entries DosFindFirst and DosFindNext would find for
// `pattern` and `attributes`, each deleted as DosDeleteFile would delete it, in the order of the
// search, through one look at their directory. `each` is told the result of every deletion and
// answers whether to go on. Fails as DosFindFirst fails (2 when nothing is found), deleting
// nothing; succeeds otherwise, whatever the deletions gave.
DosResult DosDeleteFound(const char* pattern, uint16_t attributes,
                         const std::function<bool(const DosResult&)>& each);

// A host entry's identity: its device and inode.
struct HostIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const HostIdentity&) const = default;
};
// The identity of the entry a DOS name reaches itself (a symbolic link at its last part is that
// link). Fails with 2 or 3 when the name reaches nothing.
DosResult DosEntryIdentity(const char* name, HostIdentity& identity);
// Deletes the file `name` reaches only when it is still the entry `identity` names, so that the
// file a question asked about is the one deleted, whatever was put under its name meanwhile.
// Fails as DosDeleteFile fails, and with 5 when the name now leads to another entry.
DosResult DosDeleteFileIf(const char* name, const HostIdentity& identity);
// The identity of the file open as `handle`. Fails with 6 when the handle is none.
DosResult DosHandleIdentity(uint16_t handle, HostIdentity& identity);
// Create new file (5Bh): as 3Ch, but an existing entry of that name fails with 80 (file exists)
// and is left as it is.
DosResult DosCreateNewFile(const char* name, uint16_t attributes, uint16_t& handle);

// ---------------------------------------------------------------------------------------------
// Directory handles: a directory opened once and then worked on through that opening, whatever
// becomes of its name (another user who may write the directory that holds it can rename it,
// or put a link or another directory in its place, at any moment).

// Opens the directory a DOS name reaches. `throughLinks` false: a directory of its own, not one
// reached through a symbolic link at the last part of the name (one that may be emptied under
// that name), else 5; true: links followed as every DOS path follows them. Fails with 2 or 3
// when the name reaches nothing, 5 when it reaches no directory, 4 when no handle is free.
DosResult DosOpenDirectory(const char* name, bool throughLinks, uint16_t& handle);
// Opens the directory that the last directory made (39h) by this program made, as it was made:
// fails with 2 when it made none, or what it made was no longer there to be opened at once.
DosResult DosOpenMadeDirectory(uint16_t& handle);
DosResult DosCloseDirectory(uint16_t handle);
DosResult DosDirectoryIdentity(uint16_t handle, HostIdentity& identity);
// That directory becomes the current directory, as the name it was opened by names it.
DosResult DosEnterOpenDirectory(uint16_t handle);
// DosDeleteFound for the files of that directory that `pattern` (a name pattern without a
// directory part) finds.
DosResult DosDeleteFoundIn(uint16_t handle, const char* pattern, uint16_t attributes,
                           const std::function<bool(const DosResult&)>& each);
// Removes that directory from the directory it was opened in (3Ah), when its name there still
// leads to it; fails with 5 when the name leads elsewhere or to nothing, 16 when it is the
// current directory, 5 when it is not empty. The handle stays open.
DosResult DosRemoveOpenDirectory(uint16_t handle);

// The host path of the entry a DOS name reaches (aliases and any case), for a program that
// hands the entry to the host, as the extractor hands an archive to its library. Fails with 2
// (file not found) or 3 (path not found).
DosResult DosHostPath(const char* name, std::string& hostPath);

// ---------------------------------------------------------------------------------------------
// Hand-offs: to the launcher that runs the chain of programs, and to programs of the host

// Whether a launcher waits for this program's hand-off: PLOVER_HANDOFF names its file.
bool LauncherWaiting();
// Tells the waiting launcher which batch to run once this program has ended: the batch file
// `dosName`, an existing file just written with `lines` (each followed by CR LF), whose lines
// work in the subdirectory `subdirectory`, open as `directory`. The hand-off holds the file's
// host path, the subdirectory's name and identity, and the lines themselves, which are what
// runs. Does nothing when no launcher waits. Fails with 2 when the file is not there, 6 when
// `directory` is no open directory, and with 5 when the hand-off file cannot be written or the
// path holds a line end (it could not be told whole).
DosResult HandOffBatch(const char* dosName, const std::vector<std::string>& lines,
                       const char* subdirectory, uint16_t directory);
// Tells the waiting launcher to start the manager afresh once this program has ended, in the
// current directory: the line "PLOVER" and the directory's host path. Fails with 5 as above,
// and when no launcher waits.
DosResult HandOffRestart();

// Runs a host program (a path) in the host directory of the current DOS directory, with this
// process's environment and the terminal handed over, as a job of its own in the terminal's
// foreground (Ctrl+C ends that program alone), and waits for it. `discardOutput`: its standard
// output goes nowhere. Gives its exit code (128 + the signal that ended it), or -1 when it could
// not be started. Does not return when the quit key ended the program, or a signal that ends
// this one came meanwhile (passed on to the program): this program then ends the same way.
int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool discardOutput);
// Replaces this process with a host program in the same way, the terminal handed over first.
// Returns only when the program could not be started, with the terminal taken back.
void ReplaceWithHostProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform

#endif
