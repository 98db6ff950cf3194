// Raw deflate and the ZIP CRC-32, through the fastest inflater the build found: ISA-L's igzip
// where Debian builds it (amd64, arm64), zlib elsewhere. One Inflater per thread.
#ifndef PLOVER_EXTRACTOR_INFLATER_H
#define PLOVER_EXTRACTOR_INFLATER_H

#include <cstddef>
#include <cstdint>

namespace extractor {

struct InflaterState;  // the library's stream, kept apart so that its header stays here

struct Inflater {
    InflaterState* state = nullptr;  // made by the first reset, freed by FreeInflater
    const unsigned char* nextIn = nullptr;
    std::size_t availableIn = 0;
};

enum class InflateResult { Progress, End, Invalid, OutOfMemory };

// Starts a new raw deflate stream.
bool ResetInflater(Inflater& inflater);
// Gives the inflater more compressed bytes; it keeps pointing into them until they are used.
void FeedInflater(Inflater& inflater, const unsigned char* bytes, std::size_t length);
// Inflates into `out` as far as the input and `room` go; `produced` counts the bytes written.
// End once the stream's last block is done.
InflateResult RunInflater(Inflater& inflater, unsigned char* out, std::size_t room,
                          std::size_t& produced);
void FreeInflater(Inflater& inflater);

// The ZIP CRC-32 (reflected, as zlib's crc32) of the bytes, continued from `crc`.
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t length);

// "ISA-L" or "zlib": what inflates in this build.
const char* InflaterName();

}  // namespace extractor

#endif
