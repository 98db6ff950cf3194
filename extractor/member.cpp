/*
 * Reads members through libzip and sorts each failure into an Outcome. A caller asks Readable,
 * then OpenMember, and passes the file and the throughView it got there on to CopyMember, which
 * moves the contents block by block. CopyMember neither closes the file nor takes back what it
 * wrote to `fd` before a failure; both are left to the caller. The handles and the buffer in
 * Handles are reused from call to call without a lock, so each thread needs its own.
 */
#include "extractor/member.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_bytes.h"

namespace extractor {
namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

bool IsAes(std::uint16_t encryption) {
    return encryption == ZIP_EM_AES_128 || encryption == ZIP_EM_AES_192 ||
           encryption == ZIP_EM_AES_256;
}

// An AES entry that libzip will check against a CRC field of 0 (see member.h).
bool IsAesWithoutCrc(const Member& member) {
    // An empty member is left out because the CRC of no bytes really is 0.
    return IsAes(member.encryption) && member.crcKnown && member.crc == 0 && member.size > 0;
}

zip_t* StoredAesView(Handles& handles) {
    // A failed try is remembered too, so a nullptr is not followed by another attempt for every
    // further member.
    if (!handles.viewTried) {
        handles.viewTried = true;
        handles.storedAesView = OpenStoredAesView(*handles.location);
    }
    return handles.storedAesView;
}

// True when the view holds the member, with its stored method turned into deflate.
bool ViewShows(zip_t* view, const Member& member) {
    zip_stat_t stat;
    if (zip_stat_index(view, member.index, 0, &stat) != 0) return false;
    // Name, size and encryption must agree, so that the index means the same entry in both
    // handles; deflate shows that the changed method took hold. Otherwise OpenMember falls back to
    // the ordinary handle.
    return (stat.valid & ZIP_STAT_NAME) != 0 && member.name == stat.name &&
           stat.size == member.size && stat.comp_method == ZIP_CM_DEFLATE &&
           stat.encryption_method == member.encryption;
}

Outcome MemberOpenFailure(zip_error_t* error, const Member& member, std::string& detail) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_COMPNOTSUPP:
            detail = MethodName(member.method);
            return Outcome::MethodUnsupported;
        case ZIP_ER_ENCRNOTSUPP:
            detail = EncryptionName(member.encryption);
            return Outcome::EncryptionUnsupported;
        case ZIP_ER_WRONGPASSWD:
            return Outcome::WrongPassword;
        case ZIP_ER_NOPASSWD:
            return Outcome::NoPassword;
        default:
            detail = zip_error_strerror(error);
            return Outcome::Damaged;
    }
}

// Reads the decrypted, still compressed data of the member to its end: true when libzip found
// the authentication code right.
bool Authenticated(Handles& handles, const Member& member, const char* password) {
    zip_file_t* file =
        zip_fopen_index_encrypted(handles.archive, member.index, ZIP_FL_COMPRESSED, password);
    if (file == nullptr) return false;
    zip_int64_t n = 0;
    do {
        // Overwrites the buffer that CopyMember uses, which by then has nothing left to write out.
        // The buffer must not be empty: a read of 0 bytes returns 0 and would pass for a good end.
        n = zip_fread(file, handles.buffer.data(), handles.buffer.size());
    } while (n > 0);
    zip_fclose(file);
    // 0 is the regular end; a negative result covers a wrong authentication code as well as any
    // other read error.
    return n == 0;
}

// A damaged member; an encrypted one may be just as well one of a wrong password.
Outcome Damage(const Member& member, const std::string& what, std::string& detail) {
    if (member.encryption != ZIP_EM_NONE) return Outcome::DamagedOrWrongPassword;
    detail = what;
    return Outcome::Damaged;
}

Outcome ReadFailure(Handles& handles, const Member& member, zip_file_t* file, bool throughView,
                    const char* password, std::uint64_t total, std::string& detail) {
    const int code = zip_error_code_zip(zip_file_get_error(file));
    // The error is taken back only once all stated bytes were delivered and copied: with 100 of
    // 300 bytes read it stands. A stored member that had to be read without the view keeps its CRC
    // error.
    if (code == ZIP_ER_CRC && total == member.size && IsAesWithoutCrc(member) && !throughView &&
        member.method != ZIP_CM_STORE && Authenticated(handles, member, password))
        return Outcome::Extracted;
    return Damage(member, code == ZIP_ER_CRC ? "CRC error" : zip_file_strerror(file), detail);
}

}  // namespace

void CloseHandles(Handles& handles) {
    // zip_discard closes without writing anything back to the archive. viewTried stays set, so
    // StoredAesView gives nullptr from here on instead of opening the view again.
    if (handles.storedAesView != nullptr) zip_discard(handles.storedAesView);
    if (handles.archive != nullptr) zip_discard(handles.archive);
    handles.storedAesView = nullptr;
    handles.archive = nullptr;
}

bool Readable(const Member& member, Outcome& outcome, std::string& detail) {
    // Encryption is asked about first, so it is the one reported when both methods are lacking.
    // The 0 asks for support in reading, not in writing.
    if (member.encryption != ZIP_EM_NONE &&
        !zip_encryption_method_supported(member.encryption, 0)) {
        detail = EncryptionName(member.encryption);
        outcome = Outcome::EncryptionUnsupported;
        return false;
    }
    if (!zip_compression_method_supported(member.method, 0)) {
        detail = MethodName(member.method);
        outcome = Outcome::MethodUnsupported;
        return false;
    }
    return true;
}

zip_file_t* OpenMember(Handles& handles, const Member& member, const char* password,
                       bool& throughView, Outcome& outcome, std::string& detail) {
    throughView = false;
    if (IsAesWithoutCrc(member) && member.method == ZIP_CM_STORE) {
        zip_t* view = StoredAesView(handles);
        if (view != nullptr && ViewShows(view, member)) {
            throughView = true;
            zip_file_t* file =
                zip_fopen_index_encrypted(view, member.index, ZIP_FL_COMPRESSED, password);
            if (file == nullptr) outcome = MemberOpenFailure(zip_get_error(view), member, detail);
            return file;
        }
    }
    zip_file_t* file = zip_fopen_index_encrypted(handles.archive, member.index, 0, password);
    if (file == nullptr)
        outcome = MemberOpenFailure(zip_get_error(handles.archive), member, detail);
    return file;
}

Outcome CopyMember(Handles& handles, const Member& member, zip_file_t* file, bool throughView,
                   const char* password, int fd, std::atomic<std::uint64_t>& written,
                   const std::atomic<bool>& stop, std::string& detail) {
    handles.buffer.resize(kBufferBytes);
    std::uint64_t total = 0;
    for (;;) {
        // Asked once per block, so at most one more buffer of 256 KiB is handled after `stop` is
        // set.
        if (stop.load(std::memory_order_relaxed)) return Outcome::Interrupted;
        const zip_int64_t n = zip_fread(file, handles.buffer.data(), handles.buffer.size());
        if (n == 0) break;
        if (n < 0) return ReadFailure(handles, member, file, throughView, password, total, detail);
        total += static_cast<std::uint64_t>(n);
        // Checked before the write: for a stated 300000 bytes, a first block of 262144 is written,
        // and a second of 50000 makes 312144 and is refused whole.
        if (total > member.size) return Damage(member, "longer than its stated size", detail);
        if (fd >= 0 && !WriteAll(fd, handles.buffer.data(), static_cast<std::size_t>(n))) {
            detail = std::strerror(errno);
            return Outcome::CannotWrite;
        }
        written.store(total, std::memory_order_relaxed);
    }
    if (total != member.size) return Damage(member, "shorter than its stated size", detail);
    return Outcome::Extracted;
}

}  // namespace extractor
