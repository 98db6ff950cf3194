// What the extractor reads of an archive's central directory beside libzip: where each entry's
// data lies (to refuse archives whose members share bytes, the way zip bombs are made) and which
// names are marked as UTF-8 without being so (libzip refuses the whole archive for one). Reads
// only; the members themselves are read by libzip.
#ifndef PLOVER_EXTRACTOR_CENTRAL_DIRECTORY_H
#define PLOVER_EXTRACTOR_CENTRAL_DIRECTORY_H

#include <cstdint>
#include <utility>
#include <vector>

namespace extractor {

using Patches = std::vector<std::pair<std::uint64_t, unsigned char>>;  // file offset, new byte

struct DirectoryEntry {
    std::uint64_t localOffset = 0;  // as stored, counted from where the archive begins
    std::uint64_t compressedSize = 0;
};

struct CentralDirectory {
    bool read = false;                    // the end record was found and the entries walked
    std::vector<DirectoryEntry> entries;  // in the directory's order, libzip's indexes
    // The entries marked as UTF-8 whose names are not, and the bytes that take the mark off
    // their central headers.
    std::vector<std::uint64_t> invalidNames;
    Patches unmarkInvalidNames;
};

// Walks the central directory of the archive in the file behind `fd`. Stops at the first header
// that does not add up, keeping the entries before it.
CentralDirectory ReadCentralDirectory(int fd);

// True when the data of two entries (each from its local header to the end of its compressed
// data) share a byte. `start` is where the archive begins in the file. An entry whose local
// header cannot be read is left to libzip, which reports it as damaged.
bool MembersOverlap(int fd, std::uint64_t start, const CentralDirectory& directory);

}  // namespace extractor

#endif
