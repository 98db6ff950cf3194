/*
 * Turns archive bytes into numbers and carries reads and writes through to their full length,
 * retrying after EINTR and continuing after a partial transfer.
 */
#include "host_bytes.h"

#include <unistd.h>

#include <cerrno>

namespace extractor {

std::uint64_t LittleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    // Goes from the last byte to the first: the bytes 34 12 give 0x12, then 0x1234.
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

bool ReadAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* bytes, std::size_t length) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd, at, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A return of 0 sets no errno, yet CopyMember puts strerror(errno) in its report.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace extractor
