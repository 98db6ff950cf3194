/*
 * Inflates raw deflate data piece by piece and computes CRC-32, with one of two libraries chosen
 * at build time behind the same functions. A reset comes first, since it makes the library state
 * that a run uses without a null check; then feeding and running alternate until the stream ends
 * or fails. The input position lives in the Inflater and is copied into the library's stream for
 * each run, then moved on by what the run consumed. A later reset reuses the allocated state and
 * forgets leftover input.
 */
#include "inflater.h"

#include <limits>
#include <new>

#if PLOVER_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

namespace extractor {

#if PLOVER_HAVE_ISAL

struct InflaterState {
    inflate_state stream{};
};

bool ResetInflater(Inflater& inflater) {
    if (inflater.state == nullptr) {
        inflater.state = new (std::nothrow) InflaterState;
        if (inflater.state == nullptr) return false;
        isal_inflate_init(&inflater.state->stream);
    } else {
        isal_inflate_reset(&inflater.state->stream);
    }
    inflater.state->stream.crc_flag = ISAL_DEFLATE;
    inflater.nextIn = nullptr;
    inflater.availableIn = 0;
    return true;
}

InflateResult RunInflater(Inflater& inflater, unsigned char* out, std::size_t room,
                          std::size_t& produced) {
    inflate_state& stream = inflater.state->stream;
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    // The library counts in 32 bits, so a longer input is offered in parts: of 5368709120 bytes
    // this call sees 4294967295, and the other 1073741825 stay in availableIn for the next call.
    const std::size_t in = inflater.availableIn < kMost ? inflater.availableIn : kMost;
    stream.next_in = const_cast<unsigned char*>(inflater.nextIn);
    stream.avail_in = static_cast<std::uint32_t>(in);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(room < kMost ? room : kMost);
    const int result = isal_inflate(&stream);
    produced = static_cast<std::size_t>(stream.next_out - out);
    // On invalid data igzip may give back more input than this call was given (bytes it had
    // read ahead before): the stream is over then anyway.
    if (result < 0 || stream.avail_in > in) return InflateResult::Invalid;
    // Cannot wrap, because a larger avail_in has returned above. With 1000 bytes offered and 200
    // left, nextIn moves on by 800.
    const std::size_t used = in - stream.avail_in;
    inflater.nextIn += used;
    inflater.availableIn -= used;
    if (stream.block_state == ISAL_BLOCK_FINISH) return InflateResult::End;
    return InflateResult::Progress;
}

void FreeInflater(Inflater& inflater) {
    delete inflater.state;
    inflater.state = nullptr;
}

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t length) {
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    while (length > 0) {
        const std::size_t part = length < kMost ? length : kMost;
        // The result of one part seeds the next, so splitting does not change the checksum; for
        // length 0 the given crc comes back unchanged.
        crc = crc32_gzip_refl(crc, bytes, part);
        bytes += part;
        length -= part;
    }
    return crc;
}

const char* InflaterName() {
    return "ISA-L";
}

#else

struct InflaterState {
    z_stream stream{};
};

bool ResetInflater(Inflater& inflater) {
    if (inflater.state == nullptr) {
        inflater.state = new (std::nothrow) InflaterState;
        if (inflater.state == nullptr) return false;
        // Negative window bits make zlib expect raw deflate, without a zlib header or trailer. On
        // failure the state is dropped, so that a later reset initializes again instead of
        // resetting a stream that was never set up.
        if (inflateInit2(&inflater.state->stream, -MAX_WBITS) != Z_OK) {
            delete inflater.state;
            inflater.state = nullptr;
            return false;
        }
    } else if (inflateReset(&inflater.state->stream) != Z_OK) {
        return false;
    }
    inflater.nextIn = nullptr;
    inflater.availableIn = 0;
    return true;
}

InflateResult RunInflater(Inflater& inflater, unsigned char* out, std::size_t room,
                          std::size_t& produced) {
    z_stream& stream = inflater.state->stream;
    constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
    const std::size_t in = inflater.availableIn < kMost ? inflater.availableIn : kMost;
    stream.next_in = const_cast<unsigned char*>(inflater.nextIn);
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room < kMost ? room : kMost);
    const int result = inflate(&stream, Z_NO_FLUSH);
    produced = static_cast<std::size_t>(stream.next_out - out);
    const std::size_t used = in - stream.avail_in;
    inflater.nextIn += used;
    inflater.availableIn -= used;
    if (result == Z_STREAM_END) return InflateResult::End;
    if (result == Z_MEM_ERROR) return InflateResult::OutOfMemory;
    // Z_BUF_ERROR only means that no progress was possible without more input or room, so the
    // stream can go on.
    if (result != Z_OK && result != Z_BUF_ERROR) return InflateResult::Invalid;
    return InflateResult::Progress;
}

void FreeInflater(Inflater& inflater) {
    // zlib's own allocations hang off the stream and must go before the struct that holds it.
    if (inflater.state != nullptr) inflateEnd(&inflater.state->stream);
    delete inflater.state;
    inflater.state = nullptr;
}

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(crc32_z(crc, bytes, length));
}

const char* InflaterName() {
    return "zlib";
}

#endif

// Replaces the pending input rather than appending to it: bytes not yet consumed are lost to the
// inflater if this is called before availableIn reaches 0.
void FeedInflater(Inflater& inflater, const unsigned char* bytes, std::size_t length) {
    inflater.nextIn = bytes;
    inflater.availableIn = length;
}

}  // namespace extractor
