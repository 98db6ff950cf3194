// plover-libzip.so: libzip's side of the extractor (libzip_calls.h), a module of its own so that
// only an archive that needs libzip loads it. libzip reads the members the model chose, over the
// model's own descriptor (a source of ours, zip_source_function_create, reading with pread from
// where the archive begins), with the model's patches applied; it does not judge the archive.
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host_bytes.h"
#include "libzip_calls.h"

namespace extractor {
namespace {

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
    const LibzipPatch* patches = nullptr;
    std::size_t patchCount = 0;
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
    const LibzipPatch* end = bytes.patches + bytes.patchCount;
    const LibzipPatch* patch = std::lower_bound(
        bytes.patches, end, offset,
        [](const LibzipPatch& one, std::uint64_t wanted) { return one.offset < wanted; });
    for (; patch != end && patch->offset < offset + length; ++patch)
        into[patch->offset - offset] = patch->value;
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
            // The descriptor is the model's.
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

LibzipArchive* Open(int fd, std::uint64_t start, std::uint64_t length, const LibzipPatch* patches,
                    std::size_t patchCount, char* detail, std::size_t room) {
    zip_error_t error;
    zip_error_init(&error);
    auto* bytes = new ArchiveBytes;
    bytes->fd = fd;
    bytes->start = start;
    bytes->length = length;
    bytes->patches = patches;
    bytes->patchCount = patchCount;
    zip_error_init(&bytes->error);
    zip_t* archive = nullptr;
    zip_source_t* source = zip_source_function_create(BytesCallback, bytes, &error);
    if (source == nullptr) {
        BytesCallback(bytes, nullptr, 0, ZIP_SOURCE_FREE);
    } else {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) zip_source_free(source);
    }
    if (archive == nullptr && room > 0)
        std::snprintf(detail, room, "%s", zip_error_strerror(&error));
    zip_error_fini(&error);
    return reinterpret_cast<LibzipArchive*>(archive);
}

zip_t* Handle(LibzipArchive* archive) {
    return reinterpret_cast<zip_t*>(archive);
}

zip_file_t* File(LibzipFile* file) {
    return reinterpret_cast<zip_file_t*>(file);
}

bool EncryptionSupported(std::uint16_t method) {
    return zip_encryption_method_supported(method, 0) != 0;
}

bool CompressionSupported(std::int32_t method) {
    return zip_compression_method_supported(method, 0) != 0;
}

void Discard(LibzipArchive* archive) {
    zip_discard(Handle(archive));
}

bool Stat(LibzipArchive* archive, std::uint64_t index, const char** name, std::uint64_t* size,
          std::uint64_t* compressedSize) {
    zip_stat_t stat;
    if (zip_stat_index(Handle(archive), index, ZIP_FL_ENC_RAW, &stat) != 0) return false;
    const zip_uint64_t wanted = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if ((stat.valid & wanted) != wanted) return false;
    *name = stat.name;
    *size = stat.size;
    *compressedSize = stat.comp_size;
    return true;
}

LibzipFile* OpenMember(LibzipArchive* archive, std::uint64_t index, bool compressed,
                       const char* password) {
    return reinterpret_cast<LibzipFile*>(zip_fopen_index_encrypted(
        Handle(archive), index, compressed ? ZIP_FL_COMPRESSED : 0, password));
}

int ArchiveError(LibzipArchive* archive, const char** words) {
    zip_error_t* error = zip_get_error(Handle(archive));
    *words = zip_error_strerror(error);
    return zip_error_code_zip(error);
}

std::int64_t Read(LibzipFile* file, void* into, std::uint64_t room) {
    return zip_fread(File(file), into, room);
}

int FileError(LibzipFile* file, const char** words) {
    *words = zip_file_strerror(File(file));
    return zip_error_code_zip(zip_file_get_error(File(file)));
}

void Close(LibzipFile* file) {
    zip_fclose(File(file));
}

const LibzipCalls kCalls{kLibzipCallsVersion,
                         EncryptionSupported,
                         CompressionSupported,
                         Open,
                         Discard,
                         Stat,
                         OpenMember,
                         ArchiveError,
                         Read,
                         FileError,
                         Close};

}  // namespace
}  // namespace extractor

// The entry point (kLibzipEntryName): the table of calls when the program asks for this version.
extern "C" __attribute__((visibility("default"))) const extractor::LibzipCalls* plover_libzip_calls(
    std::uint32_t version);

const extractor::LibzipCalls* plover_libzip_calls(std::uint32_t version) {
    return version == extractor::kLibzipCallsVersion ? &extractor::kCalls : nullptr;
}
