// DOS on drive C: critical errors.
//
// Faults of the device itself become critical errors: a read-only file system is critical code
// 0 (write-protected), an I/O error 12 (general failure), a missing device 2 (drive not ready).
// DOS then calls the int 24h handler during the call with that code; whatever it answers, the
// call fails with code 83 (fail on int 24h), and the extended error is 13h + the code.
#include <iterator>
#include <string>

#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kFailedOnCritical;

namespace {

constexpr const char* kCriticalTexts[] = {
    "Write protect error", "Invalid unit",
    "Not ready",           "Invalid device request",
    "Data error",          "Invalid device request parameters",
    "Seek error",          "Invalid media type",
    "Sector not found",    "Printer out of paper error",
    "Write fault error",   "Read fault error",
    "General failure",
};

}  // namespace

DosResult Critical(uint16_t criticalCode, uint16_t extendedError) {
    dos.extendedError = extendedError != 0 ? extendedError : 0x13 + criticalCode;
    if (dos.critical != nullptr) dos.critical(criticalCode);
    return DosResult{true, kFailedOnCritical};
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

}  // namespace platform
