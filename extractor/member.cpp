#include "member.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host_bytes.h"
#include "zip_format.h"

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

// A damaged member; an encrypted one may be just as well one of a wrong password.
Outcome Damage(const ArchiveMember& member, const char* what, std::string& detail) {
    if (member.encryption != Encryption::None) return Outcome::DamagedOrWrongPassword;
    return Damaged(what, detail);
}

bool IsAes(const ArchiveMember& member) {
    return member.encryption >= Encryption::Aes128 && member.encryption <= Encryption::Aes256;
}

// A large member's bytes are written on a thread of their own while the next ones are inflated:
// the buffer handed over is swapped for the one written before.
constexpr std::uint64_t kBackgroundBytes = 8 << 20;

struct BackgroundWriter {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned char> buffer;  // being written
    std::size_t length = 0;
    bool full = false;    // `buffer` waits to be written
    bool ending = false;  // nothing more comes
    int error = 0;        // of the first write that failed
    std::thread thread;
};

void WriteInBackground(BackgroundWriter& writer) {
    std::unique_lock<std::mutex> lock(writer.mutex);
    for (;;) {
        writer.changed.wait(lock, [&] { return writer.full || writer.ending; });
        if (!writer.full) return;
        lock.unlock();
        const bool written = WriteAll(writer.fd, writer.buffer.data(), writer.length);
        const int error = errno;
        lock.lock();
        if (!written && writer.error == 0) writer.error = error;
        writer.full = false;
        writer.changed.notify_all();
    }
}

// Hands the first `length` bytes of `bytes` over, which gets the buffer written before in
// exchange; false, with errno, when a write failed.
bool HandOver(BackgroundWriter& writer, std::vector<unsigned char>& bytes, std::size_t length) {
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.changed.wait(lock, [&] { return !writer.full; });
    if (writer.error != 0) {
        errno = writer.error;
        return false;
    }
    std::swap(writer.buffer, bytes);
    if (bytes.size() < writer.buffer.size()) bytes.resize(writer.buffer.size());
    writer.length = length;
    writer.full = true;
    writer.changed.notify_all();
    return true;
}

// Waits for the last write and ends the thread; the error of a write that failed, 0 for none.
int FinishWriting(BackgroundWriter& writer) {
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.ending = true;
    }
    writer.changed.notify_all();
    writer.thread.join();
    return writer.error;
}

// The bytes the member produced: checked against its stated size, counted into its CRC and
// written (by the background writer when there is one).
struct Output {
    const ArchiveMember& member;
    const MemberSink& sink;
    BackgroundWriter* writer = nullptr;
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
};

// Delivers the first `length` bytes of `buffer`, which a background writer may exchange.
Outcome Deliver(Output& output, std::vector<unsigned char>& buffer, std::size_t length,
                std::string& detail) {
    if (length == 0) return Outcome::Extracted;
    if (length > output.member.size - output.total)
        return Damage(output.member, "longer than its stated size", detail);
    output.total += length;
    output.crc = Crc32(output.crc, buffer.data(), length);
    const bool written = output.writer != nullptr ? HandOver(*output.writer, buffer, length)
                         : output.sink.fd < 0     ? true
                                                  : WriteAll(output.sink.fd, buffer.data(), length);
    if (!written) {
        detail = std::strerror(errno);
        return Outcome::CannotWrite;
    }
    output.sink.written->store(output.total, std::memory_order_relaxed);
    return Outcome::Extracted;
}

// Buffers as large as the largest member so far needs, up to their most.
void Fit(std::vector<unsigned char>& buffer, std::uint64_t most, std::uint64_t need) {
    const auto size = static_cast<std::size_t>(std::clamp<std::uint64_t>(need, 1, most));
    if (buffer.size() < size) buffer.resize(size);
}

// The member's bytes as they come from a source (the archive's file, or libzip decrypting),
// stored or deflated, into the output. The source fills `into` with up to `room` bytes and
// gives how many, 0 at its end, -1 at an error (with `detail`).
template <typename Source>
Outcome DecodeInto(MemberReader& reader, const ArchiveMember& member, Output& output,
                   std::uint64_t compressedSize, Source&& source, std::string& detail);

// The member's bytes as they come from a source (the archive's file, or libzip decrypting),
// stored or deflated, into the sink; a large member's on a background writer.
template <typename Source>
Outcome Decode(MemberReader& reader, const ArchiveMember& member, const MemberSink& sink,
               std::uint64_t compressedSize, Source&& source, std::string& detail) {
    Output output{member, sink};
    if (sink.fd < 0 || member.size < kBackgroundBytes)
        return DecodeInto(reader, member, output, compressedSize, source, detail);
    BackgroundWriter writer;
    writer.fd = sink.fd;
    writer.thread = std::thread(WriteInBackground, std::ref(writer));
    output.writer = &writer;
    Outcome outcome = DecodeInto(reader, member, output, compressedSize, source, detail);
    const int error = FinishWriting(writer);
    if (error != 0 && (outcome == Outcome::Extracted || outcome == Outcome::CannotWrite)) {
        outcome = Outcome::CannotWrite;
        detail = std::strerror(error);
    }
    return outcome;
}

template <typename Source>
Outcome DecodeInto(MemberReader& reader, const ArchiveMember& member, Output& output,
                   std::uint64_t compressedSize, Source&& source, std::string& detail) {
    const MemberSink& sink = output.sink;
    const bool deflated = member.method == zip::kDeflated;
    if (deflated && !ResetInflater(reader.inflater)) return Damaged("out of memory", detail);
    Fit(reader.input, kInputBytes, compressedSize);
    Fit(reader.output, kOutputBytes, member.size);
    bool ended = !deflated;
    bool sourceEnded = false;
    std::uint64_t taken = 0;
    while (!sourceEnded && !(deflated && ended)) {
        if (sink.stop->load(std::memory_order_relaxed)) return Outcome::Interrupted;
        const long long got = source(reader.input.data(), reader.input.size(), detail);
        if (got < 0) return Outcome::Damaged;
        if (got == 0) {
            sourceEnded = true;
            break;
        }
        const auto length = static_cast<std::size_t>(got);
        taken += length;
        if (!deflated) {
            const Outcome outcome = Deliver(output, reader.input, length, detail);
            if (outcome != Outcome::Extracted) return outcome;
            continue;
        }
        FeedInflater(reader.inflater, reader.input.data(), length);
        std::size_t before = length + 1;
        do {
            // A small input may inflate to much: the stop is looked at for each output.
            if (sink.stop->load(std::memory_order_relaxed)) return Outcome::Interrupted;
            std::size_t produced = 0;
            const InflateResult result =
                RunInflater(reader.inflater, reader.output.data(), reader.output.size(), produced);
            if (result == InflateResult::Invalid)
                return Damage(member, "invalid compressed data", detail);
            if (result == InflateResult::OutOfMemory) return Damaged("out of memory", detail);
            const Outcome outcome = Deliver(output, reader.output, produced, detail);
            if (outcome != Outcome::Extracted) return outcome;
            ended = result == InflateResult::End;
            if (!ended && produced == 0) {
                if (reader.inflater.availableIn == 0) break;
                if (reader.inflater.availableIn == before)
                    return Damage(member, "invalid compressed data", detail);
            }
            before = reader.inflater.availableIn;
        } while (!ended);
    }
    // A deflate stream cut short of its last block still gives a sound member when every byte
    // of it came out and its CRC holds (as other archivers read it): so does an empty member
    // stored as deflate without a single compressed byte. Without a CRC the stream's end must be
    // there.
    const bool whole = output.total == member.size && (member.crcKnown || taken == 0);
    if (deflated && !ended && !whole)
        return Damage(member, "its compressed data ends early", detail);
    if (output.total != member.size) return Damage(member, "shorter than its stated size", detail);
    if (member.crcKnown && output.crc != member.crc) return Damage(member, "CRC error", detail);
    return Outcome::Extracted;
}

Outcome MemberOpenFailure(const LibzipCalls& libzip, LibzipArchive* archive,
                          const ArchiveMember& member, std::string& detail) {
    const char* words = "";
    switch (libzip.archiveError(archive, &words)) {
        case ZIP_ER_COMPNOTSUPP:
            detail = MethodName(member.method);
            return Outcome::MethodUnsupported;
        case ZIP_ER_ENCRNOTSUPP:
            detail = EncryptionName(LibzipEncryption(member));
            return Outcome::EncryptionUnsupported;
        case ZIP_ER_WRONGPASSWD:
            return Outcome::WrongPassword;
        case ZIP_ER_NOPASSWD:
            return Outcome::NoPassword;
        default:
            detail = words;
            return Outcome::Damaged;
    }
}

// Reads the decrypted, still compressed data of the member to its end: true when libzip found
// the authentication code right.
bool Authenticated(MemberReader& reader, const LibzipCalls& libzip, LibzipArchive* archive,
                   std::size_t index, const char* password) {
    LibzipFile* file = libzip.openMember(archive, index, true, password);
    if (file == nullptr) return false;
    std::int64_t n = 0;
    do {
        n = libzip.read(file, reader.input.data(), reader.input.size());
    } while (n > 0);
    libzip.close(file);
    return n == 0;
}

// A member of a method libzip decompresses, read whole through libzip.
Outcome CopyDecompressed(MemberReader& reader, const LibzipCalls& libzip, LibzipArchive* archive,
                         std::size_t index, const ArchiveMember& member, const char* password,
                         const MemberSink& sink, std::string& detail) {
    LibzipFile* file = libzip.openMember(archive, index, false, password);
    if (file == nullptr) return MemberOpenFailure(libzip, archive, member, detail);
    Fit(reader.input, kInputBytes, member.size);
    Output output{member, sink};
    Outcome outcome = Outcome::Extracted;
    for (;;) {
        if (sink.stop->load(std::memory_order_relaxed)) {
            outcome = Outcome::Interrupted;
            break;
        }
        const std::int64_t n = libzip.read(file, reader.input.data(), reader.input.size());
        if (n == 0) break;
        if (n < 0) {
            const char* words = "";
            const int code = libzip.fileError(file, &words);
            // A CRC field of 0 taken as a CRC (see member.h).
            if (code == ZIP_ER_CRC && output.total == member.size && IsAes(member) &&
                !member.crcKnown && Authenticated(reader, libzip, archive, index, password))
                break;
            outcome = Damage(member, code == ZIP_ER_CRC ? "CRC error" : words, detail);
            break;
        }
        outcome = Deliver(output, reader.input, static_cast<std::size_t>(n), detail);
        if (outcome != Outcome::Extracted) break;
    }
    libzip.close(file);
    if (outcome == Outcome::Extracted && output.total != member.size)
        outcome = Damage(member, "shorter than its stated size", detail);
    return outcome;
}

}  // namespace

void CloseMemberReader(MemberReader& reader) {
    FreeInflater(reader.inflater);
}

bool IsPlain(const ArchiveMember& member) {
    return member.encryption == Encryption::None &&
           (member.method == zip::kStored || member.method == zip::kDeflated);
}

bool DecryptedByLibzip(const ArchiveMember& member) {
    return member.encryption != Encryption::None &&
           (member.method == zip::kStored || member.method == zip::kDeflated);
}

std::uint16_t LibzipEncryption(const ArchiveMember& member) {
    switch (member.encryption) {
        case Encryption::None:
            return ZIP_EM_NONE;
        case Encryption::Traditional:
            return ZIP_EM_TRAD_PKWARE;
        case Encryption::Aes128:
            return ZIP_EM_AES_128;
        case Encryption::Aes192:
            return ZIP_EM_AES_192;
        case Encryption::Aes256:
            return ZIP_EM_AES_256;
        default:
            return ZIP_EM_UNKNOWN;
    }
}

Outcome CopyPlainMember(MemberReader& reader, const ArchiveMember& member, const MemberSink& sink,
                        std::string& detail) {
    std::uint64_t at = member.data;
    const std::uint64_t end = member.data + member.compressedSize;
    const auto source = [&](unsigned char* into, std::size_t room, std::string& why) -> long long {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - at));
        if (length == 0) return 0;
        if (!ReadAt(reader.archive, at, into, length)) {
            why = "read error";
            return -1;
        }
        at += length;
        return static_cast<long long>(length);
    };
    return Decode(reader, member, sink, member.compressedSize, source, detail);
}

bool Readable(const ArchiveMember& member, Outcome& outcome, std::string& detail) {
    if (IsPlain(member)) return true;
    std::string failure;
    const LibzipCalls* libzip = Libzip(failure);
    if (libzip == nullptr) {
        detail = "libzip cannot be loaded: " + failure;
        outcome = Outcome::CannotRead;
        return false;
    }
    const std::uint16_t encryption = LibzipEncryption(member);
    if (encryption != ZIP_EM_NONE && !libzip->encryptionSupported(encryption)) {
        detail = EncryptionName(encryption);
        outcome = Outcome::EncryptionUnsupported;
        return false;
    }
    if (!DecryptedByLibzip(member) && !libzip->compressionSupported(member.method)) {
        detail = MethodName(member.method);
        outcome = Outcome::MethodUnsupported;
        return false;
    }
    return true;
}

bool LibzipShows(const LibzipCalls& libzip, LibzipArchive* archive, const ArchiveModel& model,
                 std::size_t index) {
    const char* name = nullptr;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    if (!libzip.stat(archive, index, &name, &size, &compressedSize)) return false;
    const ArchiveMember& member = model.members[index];
    return StoredNameOf(model, index) == name && size == member.size &&
           compressedSize == member.compressedSize;
}

Outcome CopyLibzipMember(MemberReader& reader, const LibzipCalls& libzip, LibzipArchive* archive,
                         std::size_t index, const ArchiveMember& member, const char* password,
                         const MemberSink& sink, std::string& detail) {
    if (!DecryptedByLibzip(member))
        return CopyDecompressed(reader, libzip, archive, index, member, password, sink, detail);
    // Decrypted by libzip, inflated here: the member is opened once.
    LibzipFile* file = libzip.openMember(archive, index, true, password);
    if (file == nullptr) return MemberOpenFailure(libzip, archive, member, detail);
    bool failed = false;
    const auto source = [&](unsigned char* into, std::size_t room, std::string&) -> long long {
        const std::int64_t n = libzip.read(file, into, room);
        failed = n < 0;
        return n;
    };
    Outcome outcome = Decode(reader, member, sink, member.compressedSize, source, detail);
    // libzip checks the authentication code once its data is read to the end, which the deflate
    // stream may not have reached.
    while (outcome == Outcome::Extracted && !failed &&
           source(reader.input.data(), reader.input.size(), detail) > 0) {
    }
    if (failed) outcome = Outcome::DamagedOrWrongPassword;
    libzip.close(file);
    return outcome;
}

}  // namespace extractor
