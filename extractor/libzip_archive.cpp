/*
 * Presents an archive to libzip as a seekable, read-only source whose bytes come from the model's
 * descriptor. OpenLibzip fills an ArchiveBytes from the model and hands it to libzip with
 * BytesCallback, which then answers the open, seek, read and stat commands against that state.
 * Reads pass through ReadBytes, which moves the position and keeps the cache, and ReadPatched,
 * which overlays the patches. The state lives until the free command; model, patch list and
 * descriptor are only borrowed.
 */
#include "libzip_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "host_bytes.h"

namespace extractor {
namespace {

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
    const std::vector<std::pair<std::uint64_t, unsigned char>>* patches = nullptr;
    std::vector<unsigned char> cache;  // the bytes from `cached` on
    std::uint64_t cached = 0;
    zip_error_t error{};
};

// Reads `length` bytes at the archive offset into `into`, patched.
bool ReadPatched(ArchiveBytes& bytes, std::uint64_t at, unsigned char* into, std::size_t length) {
    // `at` counts from the archive's beginning, but patches are keyed by file offset, so both are
    // compared as file offsets.
    const std::uint64_t offset = bytes.start + at;
    if (!ReadAt(bytes.fd, offset, into, length)) {
        zip_error_set(&bytes.error, ZIP_ER_READ, errno);
        return false;
    }
    const auto& patches = *bytes.patches;
    // Needs the patches sorted by offset. Pairing with 0, the smallest byte, finds a patch lying
    // exactly at `offset` too. With start 100, at 50 and length 10, a patch at 153 lands in
    // into[3] and one at 160 is left out.
    auto patch = std::lower_bound(patches.begin(), patches.end(),
                                  std::make_pair(offset, static_cast<unsigned char>(0)));
    for (; patch != patches.end() && patch->first < offset + length; ++patch)
        into[patch->first - offset] = patch->second;
    return true;
}

zip_int64_t ReadBytes(ArchiveBytes& bytes, unsigned char* into, zip_uint64_t wanted) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.length - bytes.position));
    // A read this large goes straight to the caller's buffer and leaves the cache as it was.
    if (length >= kCacheBytes) {
        if (!ReadPatched(bytes, bytes.position, into, length)) return -1;
    } else {
        // The whole request must lie in the cache. With 65536 bytes cached from 1000, a read of 10
        // at 66530 ends at 66540, past 66536, so the cache is refilled from 66530.
        const bool hit = bytes.position >= bytes.cached &&
                         bytes.position + length <= bytes.cached + bytes.cache.size();
        if (!hit) {
            bytes.cached = bytes.position;
            bytes.cache.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(kCacheBytes, bytes.length - bytes.position)));
            if (!ReadPatched(bytes, bytes.cached, bytes.cache.data(), bytes.cache.size())) {
                // The buffer was already resized for the failed read; left that way, its unread
                // bytes would pass for a hit next time.
                bytes.cache.clear();
                return -1;
            }
        }
        std::copy_n(
            bytes.cache.begin() + static_cast<std::ptrdiff_t>(bytes.position - bytes.cached),
            length, into);
    }
    // Moves only after success, so a failed read leaves the position unchanged.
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
            // The descriptor is the model's.
            zip_error_fini(&bytes.error);
            delete &bytes;
            return 0;
        case ZIP_SOURCE_SEEK: {
            // Refuses a target outside 0 to length, which keeps the subtraction in ReadBytes from
            // wrapping below zero.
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

}  // namespace

zip_t* OpenLibzip(const ArchiveModel& model, std::string& detail) {
    zip_error_t error;
    zip_error_init(&error);
    auto* bytes = new ArchiveBytes;
    bytes->fd = model.fd;
    bytes->start = model.start;
    bytes->length = model.fileSize - model.start;
    bytes->patches = &model.libzipPatches;
    zip_error_init(&bytes->error);
    zip_t* archive = nullptr;
    zip_source_t* source = zip_source_function_create(BytesCallback, bytes, &error);
    if (source == nullptr) {
        // Without a source libzip never took over the state, so it is freed here through the same
        // command libzip would send.
        BytesCallback(bytes, nullptr, 0, ZIP_SOURCE_FREE);
    } else {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open hands the source to the archive; after a failed one it is still ours,
        // and freeing it releases the state as well.
        if (archive == nullptr) zip_source_free(source);
    }
    // The words are copied out before zip_error_fini, which may release them.
    if (archive == nullptr) detail = ErrorText(error);
    zip_error_fini(&error);
    return archive;
}

}  // namespace extractor
