#include "end_record.h"

#include <algorithm>

#include "host_bytes.h"
#include "zip_format.h"

namespace extractor {
namespace {

std::uint64_t Le(const unsigned char* bytes, std::size_t at, int count) {
    return LittleEndian(bytes + at, count);
}

bool ReadZip64End(int fd, EndRecord& record) {
    using namespace zip;
    if (record.at < kZip64LocatorLength + kZip64EndLength) return false;
    unsigned char locator[kZip64LocatorLength];
    const std::uint64_t locatorAt = record.at - kZip64LocatorLength;
    if (!ReadAt(fd, locatorAt, locator, sizeof locator)) return false;
    if (Le(locator, 0, 4) != kZip64LocatorSignature) return false;
    // Right before the locator in every archive, adjusted for a program in front or not.
    const std::uint64_t at = locatorAt - kZip64EndLength;
    unsigned char end[kZip64EndLength];
    if (!ReadAt(fd, at, end, sizeof end) || Le(end, 0, 4) != kZip64EndSignature) return false;
    record.position = at;
    record.entries = Le(end, kZip64EndEntries, 8);
    record.oneDisk = Le(end, kZip64EndDisk, 4) == 0 && Le(end, kZip64EndDirectoryDisk, 4) == 0 &&
                     Le(end, kZip64EndDiskEntries, 8) == record.entries &&
                     Le(locator, kZip64LocatorDisk, 4) == 0 &&
                     Le(locator, kZip64LocatorDisks, 4) <= 1;
    record.directorySize = Le(end, kZip64EndDirectorySize, 8);
    record.directoryOffset = Le(end, kZip64EndDirectoryOffset, 8);
    return true;
}

// The record at `at` in the file (its bytes at `end`); false when it does not lead to a
// directory: no ZIP64 record where one is needed, or no central header (nor an empty directory)
// where it says the directory begins.
bool ReadEnd(int fd, std::uint64_t at, const unsigned char* end, EndRecord& record) {
    using namespace zip;
    record = EndRecord{};
    record.at = at;
    record.position = at;
    record.entries = Le(end, kEndEntries, 2);
    record.directorySize = Le(end, kEndDirectorySize, 4);
    record.directoryOffset = Le(end, kEndDirectoryOffset, 4);
    record.oneDisk = Le(end, kEndDisk, 2) == 0 && Le(end, kEndDirectoryDisk, 2) == 0 &&
                     Le(end, kEndDiskEntries, 2) == record.entries;
    // A ZIP64 record, when there is one, lies between the directory and this record and says
    // what its full fields cannot. Without it, the classic one still serves when its own fields
    // are complete (an archive of exactly 65,535 entries has no ZIP64 record).
    if (!ReadZip64End(fd, record) &&
        (record.directorySize == kFull32 || record.directoryOffset == kFull32))
        return false;
    if (record.entries == 0 && record.directorySize == 0) return true;
    // Where the directory ends at the record, or where its offset says it is, counted from the
    // file's start: a reader may take either.
    const auto centralAt = [&](std::uint64_t where) {
        unsigned char signature[4];
        return ReadAt(fd, where, signature, sizeof signature) &&
               Le(signature, 0, 4) == kCentralSignature;
    };
    return (record.directorySize <= record.position &&
            centralAt(record.position - record.directorySize)) ||
           centralAt(record.directoryOffset);
}

}  // namespace

// The one end record of the file. Every record in its last 64 KiB whose comment fits counts:
// the one whose comment reaches the end of the file (or, with bytes after the archive, the last
// that leads to a directory) is the archive's. Any other that leads to a directory is a second
// reading, unless it lies inside a member's data (an archive stored in the archive): `others`
// gives where they are, for the check once the members are known.
ModelFailure FindEndRecord(int fd, std::uint64_t size, EndRecord& found,
                           std::vector<std::uint64_t>& others) {
    using namespace zip;
    std::vector<unsigned char> tail(std::min<std::uint64_t>(size, kEndLength + kLongestComment));
    const std::uint64_t tailStart = size - tail.size();
    if (tail.size() < kEndLength || !ReadAt(fd, tailStart, tail.data(), tail.size()))
        return ModelFailure::NotAnArchive;
    std::vector<std::size_t> all;      // from the last to the first
    std::vector<std::size_t> fitting;  // those whose comment fits in the file
    std::vector<std::size_t> exact;    // those whose comment reaches its end
    for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
        if (Le(&tail[at], 0, 4) != kEndSignature) continue;
        all.push_back(at);
        const std::uint64_t end = at + kEndLength + Le(&tail[at], kEndCommentLength, 2);
        if (end > tail.size()) continue;
        fitting.push_back(at);
        if (end == tail.size()) exact.push_back(at);
    }
    if (exact.size() > 1) return ModelFailure::TwoReadings;
    EndRecord record;
    bool chosen = false;
    std::size_t chosenAt = 0;
    if (exact.size() == 1) {
        chosenAt = exact[0];
        chosen = ReadEnd(fd, tailStart + chosenAt, &tail[chosenAt], record);
        if (!chosen) return ModelFailure::NotAnArchive;
    } else {
        for (const std::size_t at : fitting) {
            if (ReadEnd(fd, tailStart + at, &tail[at], record)) {
                chosen = true;
                chosenAt = at;
                break;
            }
        }
        if (!chosen) return ModelFailure::NotAnArchive;
    }
    found = record;
    // A reader may take a record whose comment does not fit, too.
    for (const std::size_t at : all) {
        EndRecord other;
        if (at != chosenAt && ReadEnd(fd, tailStart + at, &tail[at], other))
            others.push_back(tailStart + at);
    }
    return ModelFailure::None;
}

}  // namespace extractor
