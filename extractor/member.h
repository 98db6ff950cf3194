// Reading one member of an archive into a file created for it. Stored and deflated members are
// read straight from the archive's file (pread) and inflated here; the encrypted ones among them
// are decrypted by libzip, which hands over their still compressed bytes (ZIP_FL_COMPRESSED),
// so that each is opened, and its key derived, once. libzip reads members of other methods
// whole.
//
// AES members of vendor version 2 carry no CRC; their authentication code, which libzip checks
// at their end, is what protects them. For a stored one, libzip is shown deflate as its actual
// method (the model's patches): opened so, it gives the decrypted bytes without a CRC check.
// libzip 1.7.3 takes the CRC field of 0 of one of another method as a CRC and reports an error
// once it has delivered all of a correctly decrypted member; that error right at its stated end
// is taken back only when a second read of its decrypted, still compressed data passes the
// check of the authentication code.
#ifndef PLOVER_EXTRACTOR_MEMBER_H
#define PLOVER_EXTRACTOR_MEMBER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/report.h"
#include "inflater.h"
#include "libzip_calls.h"

namespace extractor {

// One thread's means of reading members: its buffers and inflate state.
struct MemberReader {
    int archive = -1;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    Inflater inflater;
};

void CloseMemberReader(MemberReader& reader);

// Where the bytes a member produces go: the file (-1 when testing), the count of bytes done and
// the request to stop.
struct MemberSink {
    int fd = -1;
    std::atomic<std::uint64_t>* written = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// True for a member read without libzip: stored or deflated, not encrypted.
bool IsPlain(const ArchiveMember& member);
// True for a member libzip decrypts and this reader inflates.
bool DecryptedByLibzip(const ArchiveMember& member);

// The ZIP_EM_ number of the member's encryption.
std::uint16_t LibzipEncryption(const ArchiveMember& member);

// Copies the plain member into the sink, checking its CRC and stated size; Interrupted as soon
// as the stop is asked for.
Outcome CopyPlainMember(MemberReader& reader, const ArchiveMember& member, const MemberSink& sink,
                        std::string& detail);

// False, with the outcome and its detail, when libzip lacks the member's compression or
// encryption method, or cannot be loaded for a member that needs it. Asked before a member is
// opened: libzip 1.7.3 loses memory when it opens a member of an encryption method it does not
// have.
bool Readable(const ArchiveMember& member, Outcome& outcome, std::string& detail);

// True when libzip's entry `index` is the model's member: the same stored name and sizes.
bool LibzipShows(const LibzipCalls& libzip, LibzipArchive* archive, const ArchiveModel& model,
                 std::size_t index);

// Reads the member through libzip (`index` its entry there) into the sink, with the checks of
// CopyPlainMember. An encrypted member's wrong password gives WrongPassword or
// DamagedOrWrongPassword.
Outcome CopyLibzipMember(MemberReader& reader, const LibzipCalls& libzip, LibzipArchive* archive,
                         std::size_t index, const ArchiveMember& member, const char* password,
                         const MemberSink& sink, std::string& detail);

}  // namespace extractor

#endif
