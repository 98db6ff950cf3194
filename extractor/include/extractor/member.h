// Reading one member of an archive into a file created for it: a stored or deflated member
// without encryption straight from the archive's file (pread, and zlib's inflate), any other
// through libzip.
//
// AES entries of vendor version 2 carry no CRC (their CRC field is 0); their authentication code
// is what protects them. libzip 1.7.3 treats the field as a CRC for members of 20 bytes and more
// and reports a CRC error once it has delivered all of a correctly decrypted member. So, for
// such an entry:
// - a compressed one is read as usual, and a CRC error right at its stated end is taken back
//   only when a second read of its decrypted, still compressed data (ZIP_FL_COMPRESSED, which
//   has no CRC check) passes libzip's check of the authentication code;
// - a stored one is read from the view of OpenStoredAesView, where ZIP_FL_COMPRESSED gives its
//   decrypted bytes with the authentication code checked and no CRC check.
// A member that was changed fails the authentication in both ways.
#ifndef PLOVER_EXTRACTOR_MEMBER_H
#define PLOVER_EXTRACTOR_MEMBER_H

#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "extractor/archive_file.h"
#include "extractor/report.h"

namespace extractor {

// What reading a member needs to know of it, from the central directory.
struct Member {
    zip_uint64_t index = 0;
    std::string name;  // as libzip gives it, in UTF-8; raw for a name marked UTF-8 that is not
    bool rawName = false;
    std::uint64_t size = 0;
    std::int32_t method = ZIP_CM_STORE;
    std::uint16_t encryption = ZIP_EM_NONE;
    bool crcKnown = false;
    std::uint32_t crc = 0;
};

// One thread's handles on the archive: its own, and the view for stored AES entries without a
// CRC, opened when first needed.
struct Handles {
    const ArchiveLocation* location = nullptr;
    zip_t* archive = nullptr;
    zip_t* storedAesView = nullptr;
    bool viewTried = false;
    std::vector<char> buffer;
};

void CloseHandles(Handles& handles);

// True for a member that CopyPlainMember reads: stored or deflated, not encrypted.
bool IsPlain(const Member& member);

// One thread's means of reading plain members: the archive's file, shared by all threads, and
// its own buffers and inflate state.
struct PlainReader {
    int archive = -1;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    z_stream stream{};
    bool streamReady = false;
};

void ClosePlainReader(PlainReader& reader);

// Where a plain member lies in the archive's file: its local header, the size of its data as
// the central directory says, and where the data must end at the latest (the directory's start).
struct MemberPlace {
    std::uint64_t localHeader = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t limit = 0;
};

// Copies the plain member into `fd` (reads it to its end when `fd` is -1) with the same checks
// as CopyMember: its CRC and its stated size, counting the bytes done in `written`; Interrupted
// as soon as `stop` is set.
Outcome CopyPlainMember(PlainReader& reader, const MemberPlace& place, const Member& member, int fd,
                        std::atomic<std::uint64_t>& written, const std::atomic<bool>& stop,
                        std::string& detail);

// False, with the outcome and its detail, when libzip lacks the member's compression or
// encryption method. Asked before a member is opened: libzip 1.7.3 loses memory when it opens a
// member of an encryption method it does not have.
bool Readable(const Member& member, Outcome& outcome, std::string& detail);

// Opens the member for reading its contents; nullptr with the outcome and its detail when it
// cannot be read (method, encryption, password, damage). `throughView` tells whether it was
// opened in the view.
zip_file_t* OpenMember(Handles& handles, const Member& member, const char* password,
                       bool& throughView, Outcome& outcome, std::string& detail);

// Copies the opened member into `fd` (reads it to its end, checking it, when `fd` is -1),
// counting the bytes done in `written`; gives Extracted or why not, Interrupted as soon as
// `stop` is set. Never writes more than the member's stated size.
Outcome CopyMember(Handles& handles, const Member& member, zip_file_t* file, bool throughView,
                   const char* password, int fd, std::atomic<std::uint64_t>& written,
                   const std::atomic<bool>& stop, std::string& detail);

}  // namespace extractor

#endif
