// What happened to each entry of an archive, and the lines that say so.
#ifndef PLOVER_EXTRACTOR_REPORT_H
#define PLOVER_EXTRACTOR_REPORT_H

#include <cstdint>
#include <string>

namespace extractor {

enum class Outcome : std::uint8_t {
    Extracted,
    Exists,     // a file or other entry of that name is there already (or came earlier)
    Directory,  // skipped without a line
    Link,
    NoName,  // nothing usable is left of the stored name
    NoPassword,
    WrongPassword,
    MethodUnsupported,      // detail: the method
    EncryptionUnsupported,  // detail: the method
    Damaged,                // detail: what is wrong
    DamagedOrWrongPassword,
    CannotRead,    // detail: why its reader is missing (libzip not loaded)
    CannotCreate,  // detail: the system's words
    CannotWrite,   // detail: the system's words
    Interrupted,   // an ending signal stopped it; no line
};

// True for the outcomes that leave an entry of the archive (other than a directory) unwritten.
bool IsFailure(Outcome outcome);

// The line for an entry ("" for a directory). `name` is printable already.
std::string LineFor(Outcome outcome, const std::string& name, const std::string& detail);
// The line for an entry that was tested ("OK: NAME" for a sound one).
std::string TestLineFor(Outcome outcome, const std::string& name, const std::string& detail);

// The progress text for a large file being extracted.
std::string ProgressLine(const std::string& name, unsigned percent);

// "8 (deflate)", "14 (LZMA)", "99": a compression method as the lines name it.
std::string MethodName(std::int32_t method);
// "AES-256", "traditional", "unknown method": an encryption method as the lines name it.
std::string EncryptionName(std::uint16_t method);

}  // namespace extractor

#endif
