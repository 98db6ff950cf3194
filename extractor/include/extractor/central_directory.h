// What the extractor reads of an archive's central directory beside libzip: where each entry's
// data lies (to refuse archives whose members share bytes, the way zip bombs are made) and which
// names are marked as UTF-8 without being so (libzip refuses the whole archive for one), and,
// for an archive that needs nothing of libzip, every header field the extraction plans with.
#ifndef PLOVER_EXTRACTOR_CENTRAL_DIRECTORY_H
#define PLOVER_EXTRACTOR_CENTRAL_DIRECTORY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace extractor {

using Patches = std::vector<std::pair<std::uint64_t, unsigned char>>;  // file offset, new byte

struct DirectoryEntry {
    std::uint64_t localOffset = 0;  // as stored, counted from where the archive begins
    std::uint64_t compressedSize = 0;
};

struct CentralDirectory {
    bool read = false;  // the end record was found and the entries walked
    // Every entry the end record counts was read, the headers fill the directory exactly, it
    // lies where the end record says (counting from `start`), all on one disk, and every ZIP64
    // field a header needs is there.
    bool complete = false;
    std::uint64_t start = 0;  // where the archive begins in the file, by the end record
    std::uint64_t end = 0;    // where the directory begins in the file: no data lies beyond
    std::vector<DirectoryEntry> entries;  // in the directory's order, libzip's indexes
    // The entries marked as UTF-8 whose names are not, and the bytes that take the mark off
    // their central headers.
    std::vector<std::uint64_t> invalidNames;
    Patches unmarkInvalidNames;
};

// One central header as the directory walk reads it, ZIP64 sizes and offset applied. The views
// point into the walk's buffer and last only for the call.
struct CentralRecord {
    std::uint8_t system = 0;  // the high byte of "version made by"
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t externalAttributes = 0;
    std::string_view name;
    std::string_view extra;
};
using RecordVisitor = std::function<void(const CentralRecord& record)>;

// Walks the central directory of the archive in the file behind `fd`, calling `visit` (when
// given) for each header. Stops at the first header that does not add up, keeping the entries
// before it.
CentralDirectory ReadCentralDirectory(int fd, const RecordVisitor& visit = nullptr);

// The data of the first extra field of that ID in a header's extra fields; false when none.
bool FindExtraField(std::string_view extra, std::uint16_t id, std::string_view& data);

// The bytes of a local header before its name and extra fields.
constexpr std::size_t kLocalHeaderLength = 30;

// Where the data of an entry begins, given the first kLocalHeaderLength bytes of its local
// header, which lies at `at`; 0 when they are not a local header.
std::uint64_t LocalDataStart(const unsigned char* header, std::uint64_t at);

// True when the data of two entries (each from its local header to the end of its compressed
// data) share a byte. `start` is where the archive begins in the file. An entry whose local
// header cannot be read is left to libzip, which reports it as damaged.
bool MembersOverlap(int fd, std::uint64_t start, const CentralDirectory& directory);

}  // namespace extractor

#endif
