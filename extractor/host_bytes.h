// Bytes of the archive and of the files written: the archive's little-endian numbers, reads at
// an offset and whole writes, over the host's calls.
#ifndef PLOVER_EXTRACTOR_HOST_BYTES_H
#define PLOVER_EXTRACTOR_HOST_BYTES_H

#include <cstddef>
#include <cstdint>

namespace extractor {

// The little-endian number of `count` bytes (1 to 8) at `bytes`.
std::uint64_t LittleEndian(const unsigned char* bytes, int count);
// Reads exactly `length` bytes at `offset`; false at an error or the file's end.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t length);
// Writes all of `length` bytes; false at an error, errno ENOSPC when the disk took none.
bool WriteAll(int fd, const void* bytes, std::size_t length);

}  // namespace extractor

#endif
