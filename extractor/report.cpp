/*
 * Turns the outcome of a member, with its name and a detail text, into the one line shown to the
 * user, and decides which outcomes count as failures. The functions are pure: they share no state
 * and can be called in any order from any thread. An extraction's wording is the base, and a
 * test's wording overrides it where it would speak of extracting. The texts for compression and
 * encryption methods are short enough to serve as the detail inside those lines.
 */
#include "extractor/report.h"

#include <zip.h>

namespace extractor {
namespace {

// Defined here so that the switch in MethodName also builds against headers that lack the macro;
// constexpr lets it be a case label.
constexpr int kZstandard = 93;  // ZIP_CM_ZSTD, which libzip names from 1.8 on

}  // namespace

// Skipped members count as failures too: an existing file, a link or a missing password gives
// true, and so does Interrupted, though it has no line. The default makes a newly added outcome a
// failure until it is listed here.
bool IsFailure(Outcome outcome) {
    switch (outcome) {
        case Outcome::Extracted:
        case Outcome::Directory:
            return false;
        default:
            return true;
    }
}

// An empty result means there is no line to print, as for Directory and Interrupted. The name goes
// in unchanged, so it should already be in the form ShownNameOf gives. The detail appears where
// the outcome alone does not explain enough: for Damaged, "CRC error" gives "Damaged, not
// extracted: a.txt (CRC error)".
std::string LineFor(Outcome outcome, const std::string& name, const std::string& detail) {
    switch (outcome) {
        case Outcome::Extracted:
            return "Extracted: " + name;
        case Outcome::Exists:
            return "Exists, not overwritten: " + name;
        case Outcome::Directory:
            return "";
        case Outcome::Link:
            return "Skipped, a symbolic link: " + name;
        case Outcome::NoName:
            return "Skipped, no usable file name: " + name;
        case Outcome::NoPassword:
            return "Skipped, no password given: " + name;
        case Outcome::WrongPassword:
            return "Skipped, wrong password: " + name;
        case Outcome::MethodUnsupported:
            return "Not extracted, compression method " + detail + " not supported: " + name;
        case Outcome::EncryptionUnsupported:
            return "Not extracted, encryption not supported (" + detail + "): " + name;
        case Outcome::Damaged:
            return "Damaged, not extracted: " + name + " (" + detail + ")";
        case Outcome::DamagedOrWrongPassword:
            return "Damaged or wrong password, not extracted: " + name;
        case Outcome::CannotRead:
            return "Not extracted, cannot read: " + name + " (" + detail + ")";
        case Outcome::CannotCreate:
            return "Cannot create " + name + ": " + detail;
        case Outcome::CannotWrite:
            return "Cannot write " + name + ": " + detail;
        case Outcome::Interrupted:
            return "";
    }
    // Reached only by a value outside the cases above. With no default in the switch, compilers
    // can warn when a new outcome has no line.
    return "";
}

// Outcomes without a wording of their own here fall through to LineFor, so a new one whose text
// mentions extraction needs a case here as well.
std::string TestLineFor(Outcome outcome, const std::string& name, const std::string& detail) {
    switch (outcome) {
        case Outcome::Extracted:
            return "OK: " + name;
        case Outcome::MethodUnsupported:
            return "Not tested, compression method " + detail + " not supported: " + name;
        case Outcome::EncryptionUnsupported:
            return "Not tested, encryption not supported (" + detail + "): " + name;
        case Outcome::Damaged:
            return "Damaged: " + name + " (" + detail + ")";
        case Outcome::DamagedOrWrongPassword:
            return "Damaged or wrong password: " + name;
        case Outcome::CannotRead:
            return "Not tested, cannot read: " + name + " (" + detail + ")";
        default:
            return LineFor(outcome, name, detail);
    }
}

// The percentage is printed as given, without a clamp, so the caller keeps it within 0 to 100.
std::string ProgressLine(const std::string& name, unsigned percent) {
    return "Extracting: " + name + "  " + std::to_string(percent) + "%";
}

// The number is kept even for a known method: 8 gives "8 (deflate)", while a number without a case
// gives just its digits.
std::string MethodName(std::int32_t method) {
    const char* name = nullptr;
    switch (method) {
        case ZIP_CM_STORE:
            name = "stored";
            break;
        case ZIP_CM_SHRINK:
            name = "shrunk";
            break;
        case ZIP_CM_REDUCE_1:
        case ZIP_CM_REDUCE_2:
        case ZIP_CM_REDUCE_3:
        case ZIP_CM_REDUCE_4:
            name = "reduced";
            break;
        case ZIP_CM_IMPLODE:
            name = "imploded";
            break;
        case ZIP_CM_DEFLATE:
            name = "deflate";
            break;
        case ZIP_CM_DEFLATE64:
            name = "deflate64";
            break;
        case ZIP_CM_PKWARE_IMPLODE:
            name = "PKWARE DCL implode";
            break;
        case ZIP_CM_BZIP2:
            name = "bzip2";
            break;
        case ZIP_CM_LZMA:
            name = "LZMA";
            break;
        case ZIP_CM_TERSE:
            name = "IBM TERSE";
            break;
        case ZIP_CM_LZ77:
            name = "IBM LZ77";
            break;
        case kZstandard:
            name = "Zstandard";
            break;
        case ZIP_CM_XZ:
            name = "xz";
            break;
        case ZIP_CM_JPEG:
            name = "JPEG";
            break;
        case ZIP_CM_WAVPACK:
            name = "WavPack";
            break;
        case ZIP_CM_PPMD:
            name = "PPMd";
            break;
        default:
            break;
    }
    const std::string number = std::to_string(method);
    // The null check comes first because appending a null pointer to a string is undefined.
    return name == nullptr ? number : number + " (" + name + ")";
}

// Unlike MethodName, a known method is given without its number. ZIP_EM_NONE has no case, so 0
// would read "method 0".
std::string EncryptionName(std::uint16_t method) {
    switch (method) {
        case ZIP_EM_TRAD_PKWARE:
            return "traditional";
        case ZIP_EM_AES_128:
            return "AES-128";
        case ZIP_EM_AES_192:
            return "AES-192";
        case ZIP_EM_AES_256:
            return "AES-256";
        case ZIP_EM_UNKNOWN:
            return "unknown method";
        default:
            return "method " + std::to_string(method);
    }
}

}  // namespace extractor
