// The numbers of DOS and the BIOS that every layer shares: error codes, critical error codes,
// file attributes, key characters and scan codes, the BIOS data area and the mouse buttons.
#ifndef PLOVER_PLATFORM_DOS_CONSTANTS_H
#define PLOVER_PLATFORM_DOS_CONSTANTS_H

#include <cstddef>
#include <cstdint>

namespace dos {

// Error codes of int 21h (AX with the carry flag set) and of function 59h.
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidAccess = 12;
inline constexpr uint16_t kInvalidData = 13;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kCurrentDirectory = 16;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kSharingViolation = 32;  // 20h: a file another user holds open
inline constexpr uint16_t kLockViolation = 33;     // 21h
inline constexpr uint16_t kDiskFull = 0x27;        // DOS 4's "insufficient disk space"
inline constexpr uint16_t kFileExists = 80;        // 50h: create new file (5Bh) found one
inline constexpr uint16_t kFailedOnCritical = 83;  // the int 24h handler answered fail
// The extended error of a critical error is this plus the critical code.
inline constexpr uint16_t kCriticalExtendedBase = 0x13;

// The longest directory text (a backslash and the path from the root, as function 47h gives it
// behind a backslash), and the longest file name a DOS call takes: a drive, a directory text,
// a backslash and an 8.3 name ("C:" + 64 + "\" + 12), in the 80 bytes DOS held for one.
inline constexpr std::size_t kLongestPath = 64;
inline constexpr std::size_t kLongestName = 2 + kLongestPath + 1 + 12;

// Critical error codes, handed to the int 24h handler.
inline constexpr uint16_t kCriticalWriteProtect = 0;
inline constexpr uint16_t kCriticalNotReady = 2;
inline constexpr uint16_t kCriticalGeneralFailure = 12;

// Answers of the int 24h handler.
inline constexpr uint8_t kCriticalIgnore = 0;
inline constexpr uint8_t kCriticalRetry = 1;
inline constexpr uint8_t kCriticalAbort = 2;
inline constexpr uint8_t kCriticalFail = 3;

// File attributes.
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
// What a search for every file asks for: read-only, hidden, system and archive files.
inline constexpr uint16_t kEveryFile = kReadOnly | kHidden | kSystem | kArchive;

// Character codes of keys and of console output.
inline constexpr uint8_t kCtrlC = 3;
inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kEnter = 13;  // also the carriage return
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kSpace = 32;

// Scan codes of the keyboard BIOS (int 16h AH).
namespace scan {
inline constexpr uint8_t kEscape = 0x01;
inline constexpr uint8_t kMinus = 0x0C;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kLetterR = 0x13;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kLetterC = 0x2E;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;  // F2 to F10 follow
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kAlt1 = 0x78;  // Alt+1 to Alt+0: 78h to 81h
inline constexpr uint8_t kAltMinus = 0x82;
inline constexpr uint8_t kAltEquals = 0x83;
}  // namespace scan

// The scan code of the key that types printable ASCII character `c` on a US keyboard, 0 when no
// key does; the character the same key gives with Shift, 0 when none.
uint8_t UsScanCode(char c);
char UsShifted(char c);

// The BIOS data area, segment 0040h.
namespace bios {
inline constexpr uint16_t kSegment = 0x40;
inline constexpr uint16_t kShiftFlags = 0x17;  // byte; bit 3 an Alt key is held
inline constexpr uint8_t kAltHeld = 0x08;
inline constexpr uint16_t kVideoMode = 0x49;        // byte
inline constexpr uint16_t kColumns = 0x4A;          // word
inline constexpr uint16_t kPageSize = 0x4C;         // word, bytes of one display page
inline constexpr uint16_t kCursorPositions = 0x50;  // 8 words, one per page: column, row
inline constexpr uint16_t kCursorShape = 0x60;      // word: end line, start line
inline constexpr uint16_t kActivePage = 0x62;       // byte
inline constexpr uint16_t kCrtPort = 0x63;          // word, 3B4h or 3D4h
inline constexpr uint16_t kRowsLessOne = 0x84;      // byte
}  // namespace bios

// Display adapters: CRT controller and status ports, display memory.
inline constexpr uint16_t kMonochromeCrtPort = 0x3B4;
inline constexpr uint16_t kColourCrtPort = 0x3D4;
inline constexpr uint16_t kMonochromeStatusPort = 0x3BA;
inline constexpr uint16_t kColourStatusPort = 0x3DA;
inline constexpr uint16_t kMonochromeSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;

// The mouse driver's button bits (int 33h function 3, BX).
inline constexpr uint16_t kLeftButton = 1;
inline constexpr uint16_t kRightButton = 2;
inline constexpr uint16_t kMiddleButton = 4;

}  // namespace dos

#endif
