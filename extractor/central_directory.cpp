/*
 * Walks a ZIP archive's central directory and checks it against the end record and against the
 * members' local headers. The walk starts where the end record places the directory, hands each
 * record to the visitor, keeps the sizes and offsets, and stops at the first record it cannot
 * read. The result tells whether everything added up. The overlap check then takes those entries,
 * sorted by offset, and follows each to its local header. Both passes read through a forward
 * window, whose pointers last only until its next read.
 */
#include "extractor/central_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "extractor/archive_file.h"
#include "extractor/entry_names.h"
#include "host_bytes.h"

namespace extractor {
namespace {

constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kCentralLength = 46;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint32_t kFull32 = 0xFFFFFFFF;
// Holds the longest variable part of a record: name, extra and comment make at most 3 * 65535 =
// 196605 bytes, below 262144.
constexpr std::size_t kWindowBytes = 256 * 1024;

// Reads forward through a file, a window at a time: the records asked for lie in rising order.
struct Window {
    int fd = -1;
    std::uint64_t end = 0;  // bytes beyond are not read
    std::vector<unsigned char> bytes;
    std::uint64_t from = 0;

    // The `length` bytes at `at`, or nullptr when they lie beyond the end or cannot be read.
    const unsigned char* At(std::uint64_t at, std::size_t length) {
        if (at + length > end || at + length < at) return nullptr;
        if (at >= from && at + length <= from + bytes.size()) return &bytes[at - from];
        // Trimmed at `end`, yet never shorter than `length`, which the first check proved to fit.
        // The refill invalidates pointers given out earlier.
        bytes.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(kWindowBytes, length), end - at)));
        from = at;
        if (ReadAt(fd, at, bytes.data(), bytes.size())) return bytes.data();
        // An empty window keeps a failed read from passing for cached bytes at the next call.
        bytes.clear();
        return nullptr;
    }
};

// The sizes and offset of a ZIP64 extra field, for the fields of the header that are full;
// false when one of them is missing.
bool ReadZip64(std::string_view extra, bool sizeFull, bool compressedFull, bool offsetFull,
               std::uint64_t& size, DirectoryEntry& entry) {
    if (!sizeFull && !compressedFull && !offsetFull) return true;
    std::string_view field;
    if (!FindExtraField(extra, kZip64Field, field)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    std::size_t at = 0;
    // The ZIP64 field holds 8-byte values only for the header fields that are full, packed in this
    // fixed order. When only the offset is full, it lies at byte 0, not at 16, so `at` moves only
    // past values taken.
    const auto take = [&](bool full, std::uint64_t& value) {
        if (!full) return true;
        if (at + 8 > field.size()) return false;
        value = LittleEndian(bytes + at, 8);
        at += 8;
        return true;
    };
    const bool sizeRead = take(sizeFull, size);
    const bool compressedRead = sizeRead && take(compressedFull, entry.compressedSize);
    return compressedRead && take(offsetFull, entry.localOffset);
}

// An empty name is valid. Any byte at which CharacterAt decodes nothing makes the name invalid.
bool ValidUtf8Name(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = CharacterAt(name, at).length;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace

// Walks fields of a 2-byte id, a 2-byte size and the data; a field of size 5 thus advances by 9.
// The first match wins. `data` is a view into `extra`, left untouched when the result is false.
bool FindExtraField(std::string_view extra, std::uint16_t id, std::string_view& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const auto fieldId = static_cast<std::uint16_t>(LittleEndian(bytes + at, 2));
        const std::size_t size = LittleEndian(bytes + at + 2, 2);
        // A size that runs past the end leaves no way to find the next field, so the search ends
        // here.
        if (at + 4 + size > extra.size()) return false;
        if (fieldId == id) {
            data = extra.substr(at + 4, size);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

CentralDirectory ReadCentralDirectory(int fd, const RecordVisitor& visit) {
    CentralDirectory directory;
    const EndRecord record = ReadEndRecord(fd);
    // Keeps the subtraction that gives `first` from wrapping below zero.
    if (!record.found || record.directorySize > record.position) return directory;
    Window window{fd, record.position, {}, 0};
    const std::uint64_t first = record.position - record.directorySize;
    directory.end = first;
    directory.start = LeadingBytes(record);
    // The directory's place counted back from the end record must agree with the offset the record
    // states. A mismatch doesn't stop the walk, it only denies `complete`.
    bool consistent = record.oneDisk && first == directory.start + record.directoryOffset;
    std::uint64_t at = first;
    while (at + kCentralLength <= record.position) {
        const unsigned char* header = window.At(at, kCentralLength);
        if (header == nullptr || LittleEndian(header, 4) != kCentralSignature) break;
        CentralRecord central;
        central.system = header[5];
        central.flags = static_cast<std::uint16_t>(LittleEndian(header + 8, 2));
        central.method = static_cast<std::uint16_t>(LittleEndian(header + 10, 2));
        central.dosTime = static_cast<std::uint16_t>(LittleEndian(header + 12, 2));
        central.dosDate = static_cast<std::uint16_t>(LittleEndian(header + 14, 2));
        central.crc = static_cast<std::uint32_t>(LittleEndian(header + 16, 4));
        DirectoryEntry entry;
        entry.compressedSize = LittleEndian(header + 20, 4);
        central.size = LittleEndian(header + 24, 4);
        const std::size_t nameLength = LittleEndian(header + 28, 2);
        const std::size_t extraLength = LittleEndian(header + 30, 2);
        const std::size_t commentLength = LittleEndian(header + 32, 2);
        const bool firstDisk = LittleEndian(header + 34, 2) == 0;
        central.externalAttributes = static_cast<std::uint32_t>(LittleEndian(header + 38, 4));
        entry.localOffset = LittleEndian(header + 42, 4);
        const std::size_t variable = nameLength + extraLength + commentLength;
        // May refill the window and leave `header` dangling, so every fixed field is read before
        // this call.
        const unsigned char* rest = window.At(at + kCentralLength, variable);
        if (rest == nullptr && variable > 0) break;
        const auto* text = reinterpret_cast<const char*>(rest);
        central.name = std::string_view(text, nameLength);
        central.extra = std::string_view(text + nameLength, extraLength);
        // ReadZip64 stands first so that it runs, and fills in the large sizes, even after an
        // earlier record has made `consistent` false.
        consistent =
            ReadZip64(central.extra, central.size == kFull32, entry.compressedSize == kFull32,
                      entry.localOffset == kFull32, central.size, entry) &&
            consistent && firstDisk;
        central.compressedSize = entry.compressedSize;
        if ((central.flags & kUtf8Flag) != 0 && !ValidUtf8Name(central.name)) {
            // The entry is pushed further down, so the current size is its index. The indexes come
            // out rising, as a binary search needs.
            directory.invalidNames.push_back(directory.entries.size());
            // The flags lie at byte 8, low byte first, so the UTF-8 bit is in byte 9: flags 0x0808
            // give the new byte 0x00.
            directory.unmarkInvalidNames.emplace_back(
                at + 9, static_cast<unsigned char>((central.flags >> 8) & ~(kUtf8Flag >> 8)));
        }
        // The name and extra views point into the window: the visitor must copy what it wants to
        // keep.
        if (visit) visit(central);
        directory.entries.push_back(entry);
        at += kCentralLength + variable;
    }
    directory.read = true;
    // A walk that broke off early leaves `at` short of the end record; the count catches a
    // directory with more or fewer records than stated.
    directory.complete =
        consistent && at == record.position && directory.entries.size() == record.entries;
    return directory;
}

// Uses the lengths in the local header, since its extra field may differ from the central one. 0
// means no local header is there.
std::uint64_t LocalDataStart(const unsigned char* header, std::uint64_t at) {
    if (LittleEndian(header, 4) != kLocalSignature) return 0;
    return at + kLocalHeaderLength + LittleEndian(header + 26, 2) + LittleEndian(header + 28, 2);
}

bool MembersOverlap(int fd, std::uint64_t start, const CentralDirectory& directory) {
    std::vector<DirectoryEntry> entries = directory.entries;
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return a.localOffset < b.localOffset;
    });
    off_t fileEnd = lseek(fd, 0, SEEK_END);
    Window window{fd, fileEnd < 0 ? 0 : static_cast<std::uint64_t>(fileEnd), {}, 0};
    std::uint64_t reached = 0;  // the end of the data before
    for (const DirectoryEntry& entry : entries) {
        const std::uint64_t local = start + entry.localOffset;
        const unsigned char* header = window.At(local, kLocalHeaderLength);
        const std::uint64_t data = header == nullptr ? 0 : LocalDataStart(header, local);
        if (data == 0) continue;
        // Data ending at 120 allows a next header at 120, but not at 100. Two entries sharing one
        // header also overlap, as `reached` is already past it.
        if (local < reached) return true;
        // Saturates instead of wrapping, so a huge stated size cannot yield a small end.
        const std::uint64_t end =
            entry.compressedSize > UINT64_MAX - data ? UINT64_MAX : data + entry.compressedSize;
        reached = std::max(reached, end);
    }
    return false;
}

}  // namespace extractor
