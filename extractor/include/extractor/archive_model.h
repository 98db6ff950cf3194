// The model of an archive: what listing, testing and extraction all know of it, read once
// through one open descriptor. The end record (exactly one reading of it), the central
// directory and every member's local header, checked against each other: an archive that could
// be read in two ways, whose headers disagree, whose extra fields are not well formed or whose
// members share bytes is damaged as a whole. A member whose local header is missing or whose
// data runs past the archive's end is damaged alone.
//
// Kept small (56 bytes a member): an archive may have a million members. Names lie in one text,
// each member points into it.
#ifndef PLOVER_EXTRACTOR_ARCHIVE_MODEL_H
#define PLOVER_EXTRACTOR_ARCHIVE_MODEL_H

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace extractor {

enum class Encryption : std::uint8_t { None, Traditional, Aes128, Aes192, Aes256, Unknown };

// What a member is, as its attributes and name say.
enum class MemberKind : std::uint8_t { File, Directory, Link };

// Why one member cannot be read although the archive can.
enum class MemberDamage : std::uint8_t { None, NoLocalHeader, PastTheEnd };

struct ArchiveMember {
    std::uint64_t data = 0;  // where its (encrypted, compressed) data begins in the file
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix time, when `haveTime`
    std::uint32_t nameAt = 0;   // its name in UTF-8, in the model's `names`
    std::uint32_t nameLength = 0;
    std::uint32_t crc = 0;
    std::uint16_t flags = 0;   // the general purpose flags
    std::uint16_t method = 0;  // the compression method (for AES the actual one)
    std::uint16_t mode = 0;    // permission bits to create the file with, before the umask
    Encryption encryption = Encryption::None;
    MemberKind kind = MemberKind::File;
    MemberDamage damage = MemberDamage::None;
    bool haveTime : 1 = false;
    bool crcKnown : 1 = true;      // false for AES of vendor version 2, which has no CRC
    bool invalidName : 1 = false;  // marked as UTF-8 without being so: shown with '?', written
                                   // with '_'
};

enum class ModelFailure {
    None,
    Missing,  // no such file
    NotAFile,
    Empty,
    Unreadable,    // the system's words in `detail`
    NotAnArchive,  // no end record
    TwoReadings,   // more than one end record can be taken
    Inconsistent,  // the directory does not add up; `detail` says how
    Overlap,       // members share bytes (a zip bomb)
};

struct ArchiveModel {
    int fd = -1;  // the archive's file, open for reading
    std::uint64_t fileSize = 0;
    std::uint64_t start = 0;           // where the archive begins in the file
    std::uint64_t directoryStart = 0;  // no member's data reaches beyond
    std::uint64_t directoryEnd = 0;
    std::vector<ArchiveMember> members;  // in the directory's order
    std::string names;
    // The stored names of the members whose UTF-8 name differs from it (code page 437 converted,
    // a Unicode path field), by member.
    std::vector<std::pair<std::uint32_t, std::string>> storedNames;
    // Bytes to change in the file for libzip to read members it would otherwise refuse: the
    // UTF-8 mark taken off names that are not UTF-8, and the actual method of stored AES members
    // set to deflate, so that their decrypted bytes come without libzip's CRC check (file
    // offset, new byte; sorted).
    std::vector<std::pair<std::uint64_t, unsigned char>> libzipPatches;
    ModelFailure failure = ModelFailure::None;
    std::string detail;
};

// Opens the file at `path` and reads its model. On failure the model's `failure` says why; its
// descriptor is closed then. Otherwise CloseModel closes it.
ArchiveModel ReadArchiveModel(const std::string& path);
// The model of the archive in the open file `fd`, which the model takes over.
ArchiveModel ReadArchiveModelOf(int fd);
void CloseModel(ArchiveModel& model);

inline std::string_view NameOf(const ArchiveModel& model, const ArchiveMember& member) {
    return std::string_view(model.names).substr(member.nameAt, member.nameLength);
}
// The name as it is stored in the archive, bytes unchanged.
std::string_view StoredNameOf(const ArchiveModel& model, std::size_t index);

// The line that says why the archive cannot be read, for a model that failed.
std::string ModelFailureLine(const ArchiveModel& model, const std::string& shownPath);

// The words for a member's own damage.
const char* MemberDamageText(MemberDamage damage);

// The host path of an archive named on the command line: as it is when its last part has an
// extension; otherwise with ".ZIP" supplied, or ".zip" when only a file of that name exists.
std::string HostArchivePath(const std::string& path);

}  // namespace extractor

#endif
