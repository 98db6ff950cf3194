#include "extractor/central_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "extractor/archive_file.h"
#include "extractor/entry_names.h"

namespace extractor {
namespace {

constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kCentralLength = 46;
constexpr std::size_t kLocalLength = 30;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint32_t kFull32 = 0xFFFFFFFF;
constexpr std::size_t kWindowBytes = 256 * 1024;

std::uint64_t LittleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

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
        bytes.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(kWindowBytes, length), end - at)));
        from = at;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                bytes.clear();
                return nullptr;
            }
            done += static_cast<std::size_t>(n);
        }
        return bytes.data();
    }
};

// The sizes and offset of a ZIP64 extra field, for the fields of the header that are full.
void ReadZip64(const unsigned char* extra, std::size_t length, bool sizeFull, bool compressedFull,
               bool offsetFull, DirectoryEntry& entry) {
    for (std::size_t at = 0; at + 4 <= length;) {
        const auto id = static_cast<std::uint16_t>(LittleEndian(extra + at, 2));
        const std::size_t size = LittleEndian(extra + at + 2, 2);
        if (at + 4 + size > length) return;
        if (id == kZip64Field) {
            std::size_t field = at + 4;
            const std::size_t fieldEnd = at + 4 + size;
            if (sizeFull) field += 8;
            if (compressedFull && field + 8 <= fieldEnd) {
                entry.compressedSize = LittleEndian(extra + field, 8);
                field += 8;
            }
            if (offsetFull && field + 8 <= fieldEnd)
                entry.localOffset = LittleEndian(extra + field, 8);
            return;
        }
        at += 4 + size;
    }
}

bool ValidUtf8Name(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = CharacterAt(name, at).length;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace

CentralDirectory ReadCentralDirectory(int fd) {
    CentralDirectory directory;
    const EndRecord record = ReadEndRecord(fd);
    if (!record.found || record.directorySize > record.position) return directory;
    Window window{fd, record.position, {}, 0};
    std::uint64_t at = record.position - record.directorySize;
    while (at + kCentralLength <= record.position) {
        const unsigned char* header = window.At(at, kCentralLength);
        if (header == nullptr || LittleEndian(header, 4) != kCentralSignature) break;
        const auto flags = static_cast<std::uint16_t>(LittleEndian(header + 8, 2));
        DirectoryEntry entry;
        entry.compressedSize = LittleEndian(header + 20, 4);
        const std::uint64_t size = LittleEndian(header + 24, 4);
        const std::size_t nameLength = LittleEndian(header + 28, 2);
        const std::size_t extraLength = LittleEndian(header + 30, 2);
        const std::size_t commentLength = LittleEndian(header + 32, 2);
        entry.localOffset = LittleEndian(header + 42, 4);
        const std::size_t variable = nameLength + extraLength + commentLength;
        const unsigned char* rest = window.At(at + kCentralLength, variable);
        if (rest == nullptr && variable > 0) break;
        ReadZip64(rest + nameLength, extraLength, size == kFull32, entry.compressedSize == kFull32,
                  entry.localOffset == kFull32, entry);
        if ((flags & kUtf8Flag) != 0 &&
            !ValidUtf8Name(std::string_view(reinterpret_cast<const char*>(rest), nameLength))) {
            directory.invalidNames.push_back(directory.entries.size());
            directory.unmarkInvalidNames.emplace_back(
                at + 9, static_cast<unsigned char>((flags >> 8) & ~(kUtf8Flag >> 8)));
        }
        directory.entries.push_back(entry);
        at += kCentralLength + variable;
    }
    directory.read = true;
    return directory;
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
        const unsigned char* header = window.At(local, kLocalLength);
        if (header == nullptr || LittleEndian(header, 4) != kLocalSignature) continue;
        if (local < reached) return true;
        const std::uint64_t data =
            local + kLocalLength + LittleEndian(header + 26, 2) + LittleEndian(header + 28, 2);
        const std::uint64_t end =
            entry.compressedSize > UINT64_MAX - data ? UINT64_MAX : data + entry.compressedSize;
        reached = std::max(reached, end);
    }
    return false;
}

}  // namespace extractor
