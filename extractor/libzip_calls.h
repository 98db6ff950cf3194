// What the extractor asks of libzip, behind one table of plain calls. libzip (and with it
// libcrypto, libbz2, liblzma ...) lives in a module of its own, plover-libzip.so, beside the
// extractor's program or in lib/plover, and is loaded the first time a member needs it: an
// archive of stored and deflated members, not encrypted, never loads it.
//
// The calls pass only C types, so that the module and the program need not share a C++ runtime.
// libzip's handles are lent one to a thread at a time, as libzip wants them.
#ifndef PLOVER_EXTRACTOR_LIBZIP_CALLS_H
#define PLOVER_EXTRACTOR_LIBZIP_CALLS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace extractor {

struct LibzipArchive;  // libzip's zip_t, seen by the module alone
struct LibzipFile;     // libzip's zip_file_t

// One byte of the archive replaced for libzip, at an offset of the archive's file.
struct LibzipPatch {
    std::uint64_t offset = 0;
    unsigned char value = 0;
};

// Raised whenever a call below changes; a module of another version is not used.
constexpr std::uint32_t kLibzipCallsVersion = 1;

struct LibzipCalls {
    std::uint32_t version = kLibzipCallsVersion;
    // Whether this libzip has the ZIP_EM_ encryption method, the ZIP_CM_ compression method.
    bool (*encryptionSupported)(std::uint16_t method) = nullptr;
    bool (*compressionSupported)(std::int32_t method) = nullptr;
    // A handle on the bytes of `fd` from `start` on (`length` of them, read with pread), the
    // patches (sorted by offset, outliving the handle) applied. nullptr, with libzip's words in
    // `detail` (at most `room` bytes with its end), when libzip cannot read it.
    LibzipArchive* (*open)(int fd, std::uint64_t start, std::uint64_t length,
                           const LibzipPatch* patches, std::size_t patchCount, char* detail,
                           std::size_t room) = nullptr;
    void (*discard)(LibzipArchive* archive) = nullptr;
    // The raw stored name (owned by the handle) and the sizes of entry `index`; false when libzip
    // has not all of them.
    bool (*stat)(LibzipArchive* archive, std::uint64_t index, const char** name,
                 std::uint64_t* size, std::uint64_t* compressedSize) = nullptr;
    // Opens entry `index`, its still compressed bytes when `compressed`; nullptr, with the code
    // and words of archiveError, when it cannot.
    LibzipFile* (*openMember)(LibzipArchive* archive, std::uint64_t index, bool compressed,
                              const char* password) = nullptr;
    // The ZIP_ER_ code of the handle's last error, and its words (owned by the handle).
    int (*archiveError)(LibzipArchive* archive, const char** words) = nullptr;
    // Up to `room` bytes of the member; 0 at its end, -1 at an error.
    std::int64_t (*read)(LibzipFile* file, void* into, std::uint64_t room) = nullptr;
    // The ZIP_ER_ code of the member's last error, and its words (owned by the file).
    int (*fileError)(LibzipFile* file, const char** words) = nullptr;
    void (*close)(LibzipFile* file) = nullptr;
};

// The module's one entry point, found by this name.
using LibzipEntry = const LibzipCalls* (*)(std::uint32_t version);
inline constexpr char kLibzipEntryName[] = "plover_libzip_calls";
inline constexpr char kLibzipModuleName[] = "plover-libzip.so";

// libzip's calls, loading the module at the first call (from any thread); nullptr when it cannot
// be, with why in `failure`. The module stays loaded for the life of the process.
const LibzipCalls* Libzip(std::string& failure);

}  // namespace extractor

#endif
