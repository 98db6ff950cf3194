#include "extractor/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "extractor/entry_names.h"
#include "host_bytes.h"

namespace extractor {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kLongestComment = 0xFFFF;

// The position of the end record within `tail`, or npos. A record whose comment reaches exactly
// to the end of the file is taken first, so that a signature inside a comment does not count;
// failing that, the last record whose comment fits.
std::size_t FindEnd(const std::vector<unsigned char>& tail) {
    if (tail.size() < kEndLength) return std::string::npos;
    std::size_t fitting = std::string::npos;
    for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
        if (LittleEndian(&tail[at], 4) != kEndSignature) continue;
        const std::uint64_t end = at + kEndLength + LittleEndian(&tail[at + 20], 2);
        if (end == tail.size()) return at;
        if (end <= tail.size() && fitting == std::string::npos) fitting = at;
    }
    return fitting;
}

// Fills in the ZIP64 end record that the locator before the classic end record points to. The
// record is looked for right before the locator (where it sits in every archive, adjusted or
// not) and then at the offset the locator gives.
bool ReadZip64End(int fd, std::uint64_t endPosition, EndRecord& record) {
    if (endPosition < kZip64LocatorLength + kZip64EndLength) return false;
    unsigned char locator[kZip64LocatorLength];
    const std::uint64_t locatorPosition = endPosition - kZip64LocatorLength;
    if (!ReadAt(fd, locatorPosition, locator, sizeof locator)) return false;
    if (LittleEndian(locator, 4) != kZip64LocatorSignature) return false;
    const std::uint64_t candidates[] = {locatorPosition - kZip64EndLength,
                                        LittleEndian(locator + 8, 8)};
    for (const std::uint64_t position : candidates) {
        unsigned char end[kZip64EndLength];
        if (!ReadAt(fd, position, end, sizeof end)) continue;
        if (LittleEndian(end, 4) != kZip64EndSignature) continue;
        record.position = position;
        record.entries = LittleEndian(end + 32, 8);
        record.oneDisk = LittleEndian(end + 16, 4) == 0 && LittleEndian(end + 20, 4) == 0 &&
                         LittleEndian(end + 24, 8) == record.entries;
        record.directorySize = LittleEndian(end + 40, 8);
        record.directoryOffset = LittleEndian(end + 48, 8);
        return true;
    }
    return false;
}

std::string ErrorText(zip_error_t& error) {
    return zip_error_strerror(&error);
}

// The archive as libzip reads it: the bytes of its file from `start` on, some of them replaced.
// Reads go through pread, and small ones through a read-ahead cache: libzip reads a central
// directory larger than its first read entry by entry and a local header piece by piece, which
// for an archive of many small files would otherwise be tens of thousands of system calls for
// each handle.
constexpr std::size_t kCacheBytes = 64 * 1024;

struct ArchiveBytes {
    int fd = -1;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t position = 0;
    Patches patches;
    std::vector<unsigned char> cache;  // the bytes from `cached` on
    std::uint64_t cached = 0;
    zip_error_t error{};
};

// Reads `length` bytes at the archive offset into `into`, patched.
bool ReadPatched(ArchiveBytes& bytes, std::uint64_t at, unsigned char* into, std::size_t length) {
    const std::uint64_t offset = bytes.start + at;
    if (!ReadAt(bytes.fd, offset, into, length)) {
        zip_error_set(&bytes.error, ZIP_ER_READ, errno);
        return false;
    }
    auto patch = std::lower_bound(bytes.patches.begin(), bytes.patches.end(),
                                  std::make_pair(offset, static_cast<unsigned char>(0)));
    for (; patch != bytes.patches.end() && patch->first < offset + length; ++patch)
        into[patch->first - offset] = patch->second;
    return true;
}

zip_int64_t ReadBytes(ArchiveBytes& bytes, unsigned char* into, zip_uint64_t wanted) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.length - bytes.position));
    if (length >= kCacheBytes) {
        if (!ReadPatched(bytes, bytes.position, into, length)) return -1;
    } else {
        const bool hit = bytes.position >= bytes.cached &&
                         bytes.position + length <= bytes.cached + bytes.cache.size();
        if (!hit) {
            bytes.cached = bytes.position;
            bytes.cache.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(kCacheBytes, bytes.length - bytes.position)));
            if (!ReadPatched(bytes, bytes.cached, bytes.cache.data(), bytes.cache.size())) {
                bytes.cache.clear();
                return -1;
            }
        }
        std::copy_n(
            bytes.cache.begin() + static_cast<std::ptrdiff_t>(bytes.position - bytes.cached),
            length, into);
    }
    bytes.position += length;
    return static_cast<zip_int64_t>(length);
}

zip_int64_t BytesCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    ArchiveBytes& bytes = *static_cast<ArchiveBytes*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            bytes.position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return ReadBytes(bytes, static_cast<unsigned char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &bytes.error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            stat->size = bytes.length;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&bytes.error, data, length);
        case ZIP_SOURCE_FREE:
            close(bytes.fd);
            zip_error_fini(&bytes.error);
            delete &bytes;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t position = zip_source_seek_compute_offset(
                bytes.position, bytes.length, data, length, &bytes.error);
            if (position < 0) return -1;
            bytes.position = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(bytes.position);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            zip_error_set(&bytes.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// Opens the archive that begins `start` bytes into the file, with the bytes patched.
zip_t* OpenFrom(const std::string& path, std::uint64_t start, Patches patches, zip_error_t& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        zip_error_set(&error, ZIP_ER_OPEN, errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    auto* bytes = new ArchiveBytes;
    bytes->fd = fd;
    bytes->start = start;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    bytes->length = size > start ? size - start : 0;
    bytes->patches = std::move(patches);
    std::sort(bytes->patches.begin(), bytes->patches.end());
    zip_error_init(&bytes->error);
    zip_source_t* source = zip_source_function_create(BytesCallback, bytes, &error);
    if (source == nullptr) {
        BytesCallback(bytes, nullptr, 0, ZIP_SOURCE_FREE);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) zip_source_free(source);
    return archive;
}

// An AES extra field (ID 9901h, 7 bytes: vendor version 1 or 2, "AE", strength 1 to 3) whose
// actual compression method is 0, stored.
constexpr std::size_t kAesFieldLength = 11;
bool IsStoredAesField(const unsigned char* field) {
    return field[0] == 0x01 && field[1] == 0x99 && field[2] == 0x07 && field[3] == 0x00 &&
           (field[4] == 1 || field[4] == 2) && field[5] == 0 && field[6] == 'A' &&
           field[7] == 'E' && field[8] >= 1 && field[8] <= 3 && field[9] == 0 && field[10] == 0;
}

// The low byte of the method of every stored AES extra field in the file range, set to 8.
Patches StoredAesPatches(int fd, std::uint64_t from, std::uint64_t to) {
    constexpr std::size_t kChunk = 1 << 20;
    Patches patches;
    std::vector<unsigned char> chunk;
    // Chunks overlap by one field length less one byte, so that no field is missed at a seam.
    for (std::uint64_t at = from; at + kAesFieldLength <= to;
         at += kChunk - (kAesFieldLength - 1)) {
        chunk.resize(std::min<std::uint64_t>(kChunk, to - at));
        if (!ReadAt(fd, at, chunk.data(), chunk.size())) break;
        for (std::size_t i = 0; i + kAesFieldLength <= chunk.size(); ++i)
            if (IsStoredAesField(&chunk[i])) patches.emplace_back(at + i + 9, ZIP_CM_DEFLATE);
        if (chunk.size() < kChunk) break;
    }
    return patches;
}

}  // namespace

EndRecord ReadEndRecord(int fd) {
    EndRecord record;
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(kEndLength)) return record;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::vector<unsigned char> tail(std::min<std::uint64_t>(size, kEndLength + kLongestComment));
    const std::uint64_t tailStart = size - tail.size();
    if (!ReadAt(fd, tailStart, tail.data(), tail.size())) return record;
    const std::size_t at = FindEnd(tail);
    if (at == std::string::npos) return record;
    const unsigned char* end = &tail[at];
    record.found = true;
    record.position = tailStart + at;
    record.directorySize = LittleEndian(end + 12, 4);
    record.directoryOffset = LittleEndian(end + 16, 4);
    record.entries = LittleEndian(end + 10, 2);
    record.oneDisk = LittleEndian(end + 4, 2) == 0 && LittleEndian(end + 6, 2) == 0 &&
                     LittleEndian(end + 8, 2) == record.entries;
    const bool zip64 = LittleEndian(end + 10, 2) == 0xFFFF || record.directorySize == 0xFFFFFFFF ||
                       record.directoryOffset == 0xFFFFFFFF;
    // Without the ZIP64 record, the classic one still serves when its own fields are complete
    // (an archive of exactly 65,535 entries has no ZIP64 record).
    if (zip64 && !ReadZip64End(fd, record.position, record))
        record.found = record.directorySize != 0xFFFFFFFF && record.directoryOffset != 0xFFFFFFFF;
    return record;
}

std::uint64_t LeadingBytes(const EndRecord& record) {
    if (!record.found || record.directorySize > record.position) return 0;
    const std::uint64_t directoryStart = record.position - record.directorySize;
    if (directoryStart < record.directoryOffset) return 0;
    return directoryStart - record.directoryOffset;
}

std::string HostArchivePath(const std::string& path) {
    if (HasExtension(path)) return path;
    struct stat status {};
    const std::string upper = WithZipExtension(path);
    const std::string lower = path + ".zip";
    if (stat(upper.c_str(), &status) != 0 && stat(lower.c_str(), &status) == 0) return lower;
    return upper;
}

bool ArchiveFileFailure(const std::string& path, OpenFailure& failure, std::string& detail) {
    failure = OpenFailure::None;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        failure =
            errno == ENOENT || errno == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable;
        detail = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        failure = OpenFailure::NotAFile;
    } else if (status.st_size == 0) {
        failure = OpenFailure::Empty;
    }
    return failure != OpenFailure::None;
}

zip_t* OpenArchive(const std::string& path, ArchiveLocation& location, OpenFailure& failure,
                   std::string& detail) {
    location = ArchiveLocation{path, 0, {}};
    if (ArchiveFileFailure(path, failure, detail)) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        location.directory = ReadCentralDirectory(fd);
        close(fd);
    }
    const Patches& patches = location.directory.unmarkInvalidNames;
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = OpenFrom(path, 0, patches, error);
    if (archive == nullptr) {
        detail = ErrorText(error);
        const std::uint64_t start = location.directory.start;
        if (start > 0) {
            zip_error_t second;
            zip_error_init(&second);
            archive = OpenFrom(path, start, patches, second);
            zip_error_fini(&second);
            if (archive != nullptr) location.start = start;
        }
    }
    zip_error_fini(&error);
    if (archive == nullptr) failure = OpenFailure::Unreadable;
    return archive;
}

zip_t* ReopenArchive(const ArchiveLocation& location) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive =
        OpenFrom(location.path, location.start, location.directory.unmarkInvalidNames, error);
    zip_error_fini(&error);
    return archive;
}

zip_t* OpenStoredAesView(const ArchiveLocation& location) {
    const int fd = open(location.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const EndRecord record = ReadEndRecord(fd);
    Patches patches;
    if (record.found && record.directorySize <= record.position)
        patches = StoredAesPatches(fd, record.position - record.directorySize, record.position);
    close(fd);
    if (patches.empty()) return nullptr;
    const Patches& unmark = location.directory.unmarkInvalidNames;
    patches.insert(patches.end(), unmark.begin(), unmark.end());
    zip_error_t error;
    zip_error_init(&error);
    zip_t* view = OpenFrom(location.path, location.start, std::move(patches), error);
    zip_error_fini(&error);
    return view;
}

}  // namespace extractor
