// The frame in which every DOS service runs: one shared error number, a critical-error handler
// that records disk and device failures instead of asking the user, name conversion, and the
// first queries (file present, current drive and directory, DOS version).
#ifndef PLOVER_SERVICES_DOS_FRAME_H
#define PLOVER_SERVICES_DOS_FRAME_H

#include <cstdint>
#include <string>

namespace services {

int16_t ServiceFailed();  // -1 when the last service failed
int16_t ServiceErrorNumber();
void SetServiceErrorNumber(int16_t number);

int16_t FilePresent(const std::string& name);
std::string CurrentDirectoryOf(const std::string& drive);
int16_t CurrentDriveCode();
int16_t DosVersionNumber();

// Error numbers of the two tables: a failure code (DOS or own), a critical error code.
int16_t ErrorNumberOfCode(uint16_t code);
int16_t ErrorNumberOfCritical(uint16_t criticalCode);

// Own failure codes.
constexpr uint16_t kUnusableName = 19;
constexpr uint16_t kNameExists = 20;
constexpr uint16_t kDiskFull = 21;
constexpr uint16_t kDirectoryFull = 22;
constexpr uint16_t kTextTooShort = 27;
constexpr uint16_t kReadOnly = 32;

// The guard of one service operation. Constructing it arms the frame (saves the critical-error
// vector, installs the services' handler, reads the DOS version, clears the error number and
// the critical-error flag); destroying it disarms it, so every way out passes there. After each
// DOS call the operation asks Sprung(): true means a critical error was recorded and the
// operation goes straight to its ending step.
class ErrorTrap {
  public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool Sprung();
};

// Records a failure code through the first table.
void RecordFailure(uint16_t code);

// Converts a text of 1 to 79 characters (the longest DOS file name) into a zero-terminated name
// in `buffer` (80 bytes).
// Otherwise records the unusable name (error number 64) and gives false.
bool ConvertName(const std::string& text, char* buffer);

// The services' shared buffers.
char* PathBuffer();       // 80 bytes
uint8_t* SearchRecord();  // 43 bytes, the transfer area of directory searches

}  // namespace services

#endif
