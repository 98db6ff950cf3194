#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extractor/central_directory.h"
#include "extractor/member.h"
#include "host_bytes.h"

namespace extractor {
namespace {

// A large member is read and written a megabyte at a time: fewer system calls, and the buffers
// still fit in the cache beside inflate's window.
constexpr std::size_t kInputBytes = 1024 * 1024;
constexpr std::size_t kOutputBytes = 1024 * 1024;

Outcome Damaged(const char* what, std::string& detail) {
    detail = what;
    return Outcome::Damaged;
}

// The member's data begins after its local header and the name and extra fields there; 0 when
// the header is not there.
std::uint64_t DataStart(int archive, std::uint64_t localHeader) {
    unsigned char header[kLocalHeaderLength];
    if (!ReadAt(archive, localHeader, header, sizeof header)) return 0;
    return LocalDataStart(header, localHeader);
}

// The bytes the member produced: checked against its stated size, counted into its CRC and
// written. Extracted while all is well.
struct Sink {
    const Member& member;
    int fd;
    std::atomic<std::uint64_t>& written;
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
};

Outcome Deliver(Sink& sink, const unsigned char* bytes, std::size_t length, std::string& detail) {
    if (length == 0) return Outcome::Extracted;
    if (length > sink.member.size - sink.total)
        return Damaged("longer than its stated size", detail);
    sink.total += length;
    sink.crc = static_cast<std::uint32_t>(crc32_z(sink.crc, bytes, length));
    if (sink.fd >= 0 && !WriteAll(sink.fd, bytes, length)) {
        detail = std::strerror(errno);
        return Outcome::CannotWrite;
    }
    sink.written.store(sink.total, std::memory_order_relaxed);
    return Outcome::Extracted;
}

bool ResetInflate(PlainReader& reader) {
    if (reader.streamReady) return inflateReset(&reader.stream) == Z_OK;
    reader.stream = z_stream{};
    reader.streamReady = inflateInit2(&reader.stream, -MAX_WBITS) == Z_OK;
    return reader.streamReady;
}

}  // namespace

bool IsPlain(const Member& member) {
    return member.encryption == ZIP_EM_NONE &&
           (member.method == ZIP_CM_STORE || member.method == ZIP_CM_DEFLATE);
}

void ClosePlainReader(PlainReader& reader) {
    if (reader.streamReady) inflateEnd(&reader.stream);
    reader.streamReady = false;
}

Outcome CopyPlainMember(PlainReader& reader, const MemberPlace& place, const Member& member, int fd,
                        std::atomic<std::uint64_t>& written, const std::atomic<bool>& stop,
                        std::string& detail) {
    const std::uint64_t data = DataStart(reader.archive, place.localHeader);
    if (data == 0) return Damaged("its local header is missing", detail);
    if (data > place.limit || place.compressedSize > place.limit - data)
        return Damaged("its data runs past the archive's end", detail);
    const bool deflated = member.method == ZIP_CM_DEFLATE;
    if (deflated && !ResetInflate(reader)) return Damaged("out of memory", detail);
    // Buffers as large as the largest member so far needs, up to their most.
    const auto fit = [](std::vector<unsigned char>& buffer, std::uint64_t most,
                        std::uint64_t need) {
        const auto size = static_cast<std::size_t>(std::clamp<std::uint64_t>(need, 1, most));
        if (buffer.size() < size) buffer.resize(size);
    };
    fit(reader.input, kInputBytes, place.compressedSize);
    fit(reader.output, kOutputBytes, member.size);
    Sink sink{member, fd, written};
    std::uint64_t at = data;
    const std::uint64_t end = data + place.compressedSize;
    bool streamEnded = !deflated;
    while (at < end && !(deflated && streamEnded)) {
        if (stop.load(std::memory_order_relaxed)) return Outcome::Interrupted;
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(reader.input.size(), end - at));
        if (!ReadAt(reader.archive, at, reader.input.data(), length))
            return Damaged("read error", detail);
        at += length;
        if (!deflated) {
            const Outcome outcome = Deliver(sink, reader.input.data(), length, detail);
            if (outcome != Outcome::Extracted) return outcome;
            continue;
        }
        z_stream& stream = reader.stream;
        stream.next_in = reader.input.data();
        stream.avail_in = static_cast<uInt>(length);
        do {
            // A small input may inflate to much: the stop is looked at for each output.
            if (stop.load(std::memory_order_relaxed)) return Outcome::Interrupted;
            stream.next_out = reader.output.data();
            stream.avail_out = static_cast<uInt>(reader.output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return Damaged("invalid compressed data", detail);
            const Outcome outcome = Deliver(sink, reader.output.data(),
                                            reader.output.size() - stream.avail_out, detail);
            if (outcome != Outcome::Extracted) return outcome;
            streamEnded = result == Z_STREAM_END;
        } while (!streamEnded && (stream.avail_in > 0 || stream.avail_out == 0));
    }
    if (!streamEnded) return Damaged("its compressed data ends early", detail);
    if (sink.total != member.size) return Damaged("shorter than its stated size", detail);
    if (member.crcKnown && sink.crc != member.crc) return Damaged("CRC error", detail);
    return Outcome::Extracted;
}

}  // namespace extractor
