// The end of an archive's central directory: its one end record (the ZIP64 one where there is
// one), found among the records in the last 64 KiB of the file, and the other records there
// that would lead another reader to another directory.
#ifndef PLOVER_EXTRACTOR_END_RECORD_H
#define PLOVER_EXTRACTOR_END_RECORD_H

#include <cstdint>
#include <vector>

#include "extractor/archive_model.h"

namespace extractor {

// What one end record says about the central directory. `position` is where the directory ends:
// the ZIP64 end record when there is one, the classic one otherwise.
struct EndRecord {
    std::uint64_t at = 0;  // the classic record
    std::uint64_t position = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t entries = 0;
    bool oneDisk = false;
};

// The one end record of the file. Every record in its last 64 KiB whose comment fits counts:
// the one whose comment reaches the end of the file (or, with bytes after the archive, the last
// that leads to a directory) is the archive's. Any other that leads to a directory, its comment
// fitting or not, is a second reading, unless it lies inside a member's data (an archive stored in
// the archive): `others` gives where they are, for the check once the members are known.
ModelFailure FindEndRecord(int fd, std::uint64_t size, EndRecord& found,
                           std::vector<std::uint64_t>& others);

}  // namespace extractor

#endif
