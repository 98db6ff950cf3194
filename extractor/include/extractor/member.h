// Reading one member of an archive into a file created for it, through libzip.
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
