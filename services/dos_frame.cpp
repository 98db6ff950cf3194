// The frame in which every DOS service runs (services/dos_frame.h).
#include "services/dos_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/internal_state.h"

namespace services {
namespace {

// DOS error codes that the frame looks at.
using dos::kFileNotFound;
using dos::kNoMoreFiles;
// Own codes of the handler: what the extended error says of a sharing or lock violation.
constexpr uint16_t kLockViolation = 30;
constexpr uint16_t kSharingViolation = 31;
// Extended error codes of DOS 3 and later.
constexpr uint16_t kExtendedSharingViolation = dos::kSharingViolation;
constexpr uint16_t kExtendedLockViolation = dos::kLockViolation;
// Search attributes of FilePresent: ordinary, read-only, hidden, system and archive files.
constexpr uint16_t kFileAttributes = dos::kEveryFile;
constexpr std::size_t kLongestName = dos::kLongestName;

// Failure code (DOS or own) to error number; codes above 33 count as 33.
constexpr std::array<int16_t, 34> kCodeNumbers = {
    0,  127, 53, 76, 78, 75, 52, 127, 127, 127, 127, 127, 127, 127, 127, 77, 75,
    74, 53,  64, 58, 61, 67, 62, 80,  81,  82,  83,  84,  73,  85,  86,  87, 127,
};
// Low byte of a critical error code to error number; codes above 13 count as 13.
constexpr std::array<int16_t, 14> kCriticalNumbers = {
    70, 68, 71, 57, 57, 57, 57, 72, 57, 27, 25, 57, 57, 127,
};

struct FrameState {
    int16_t serviceError = 0;
    // Set by the handler inside a failing DOS call, cleared by ErrorTrap::Sprung.
    bool criticalFlag = false;
    platform::CriticalHandler savedVector = nullptr;
    uint8_t dosMajor = 0;
    std::array<char, dos::kLongestName + 1> pathBuffer{};
    std::array<uint8_t, 43> searchRecord{};
};

FrameState frame;

// The services' critical-error handler: records the failure and answers Ignore, so that DOS
// never asks the user and the guarded call sees the flag.
uint8_t RecordCriticalError(uint16_t criticalCode) {
    platform::EnableInterrupts();
    uint16_t extended = 0;
    if (frame.dosMajor >= 3) extended = platform::DosExtendedError();
    if (extended == kExtendedSharingViolation) {
        frame.serviceError = ErrorNumberOfCode(kSharingViolation);
    } else if (extended == kExtendedLockViolation) {
        frame.serviceError = ErrorNumberOfCode(kLockViolation);
    } else {
        frame.serviceError = ErrorNumberOfCritical(criticalCode);
    }
    frame.criticalFlag = true;
    return 0;
}

}  // namespace

void ResetFrameState() {
    frame = FrameState{};
}

int16_t ServiceFailed() {
    return frame.serviceError != 0 ? -1 : 0;
}
int16_t ServiceErrorNumber() {
    return frame.serviceError;
}
void SetServiceErrorNumber(int16_t number) {
    frame.serviceError = number;
}

int16_t ErrorNumberOfCode(uint16_t code) {
    if (code >= kCodeNumbers.size()) code = static_cast<uint16_t>(kCodeNumbers.size() - 1);
    return kCodeNumbers[code];
}

int16_t ErrorNumberOfCritical(uint16_t criticalCode) {
    uint16_t low = criticalCode & 0xFF;
    if (low >= kCriticalNumbers.size()) low = static_cast<uint16_t>(kCriticalNumbers.size() - 1);
    return kCriticalNumbers[low];
}

ErrorTrap::ErrorTrap() {
    frame.savedVector = platform::DosGetCriticalVector();
    platform::DosSetCriticalVector(&RecordCriticalError);
    frame.dosMajor = static_cast<uint8_t>(platform::DosVersion() & 0xFF);
    frame.serviceError = 0;
    frame.criticalFlag = false;
}

ErrorTrap::~ErrorTrap() {
    platform::DosSetCriticalVector(frame.savedVector);
}

bool ErrorTrap::Sprung() {
    if (!frame.criticalFlag) return false;
    frame.criticalFlag = false;
    return true;
}

void RecordFailure(uint16_t code) {
    frame.serviceError = ErrorNumberOfCode(code);
}

bool ConvertName(const std::string& text, char* buffer) {
    if (text.empty() || text.size() > kLongestName) {
        RecordFailure(kUnusableName);
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

char* PathBuffer() {
    return frame.pathBuffer.data();
}
uint8_t* SearchRecord() {
    return frame.searchRecord.data();
}

// "No more files" from a first search means, as "file not found" does, that nothing matched:
// DOS gives one or the other depending on the pattern and the version.
int16_t FilePresent(const std::string& name) {
    ErrorTrap trap;
    platform::DosSetTransferArea(SearchRecord());
    if (!ConvertName(name, PathBuffer())) return 0;
    platform::DosResult found = platform::DosFindFirst(PathBuffer(), kFileAttributes);
    if (trap.Sprung()) return 0;
    if (!found.failed) return -1;
    if (found.error != kFileNotFound && found.error != kNoMoreFiles) RecordFailure(found.error);
    return 0;
}

// The directory text comes back whole even when the host's path is longer than PathBuffer
// holds; PathBuffer keeps as much of it as fits. Paths composed from a text that long are then
// refused as unusable names by the operations that get them.
std::string CurrentDirectoryOf(const std::string& drive) {
    ErrorTrap trap;
    uint8_t number = 0;
    if (!drive.empty()) {
        uint8_t letter = static_cast<uint8_t>(drive[0]);
        if (letter >= 0x61) letter = static_cast<uint8_t>(letter - 0x20);
        number = static_cast<uint8_t>(letter - 0x40);
    }
    std::string path;
    platform::DosResult result = platform::DosCurrentDirectory(number, path);
    if (trap.Sprung()) return std::string();
    if (result.failed) {
        RecordFailure(result.error);
        return std::string();
    }
    std::string directory = "\\" + path;
    std::size_t kept = std::min(directory.size(), frame.pathBuffer.size() - 1);
    std::memcpy(PathBuffer(), directory.data(), kept);
    frame.pathBuffer[kept] = '\0';
    return directory;
}

int16_t CurrentDriveCode() {
    frame.serviceError = 0;
    return static_cast<int16_t>(65 + platform::DosCurrentDrive());
}

int16_t DosVersionNumber() {
    frame.serviceError = 0;
    uint16_t version = platform::DosVersion();
    return static_cast<int16_t>((version & 0xFF) * 100 + (version >> 8));
}

}  // namespace services
