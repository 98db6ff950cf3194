// Reading the model of an archive: its end record, its central directory and its local headers,
// each checked against the others.
#include "extractor/archive_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extractor/entry_names.h"
#include "host_bytes.h"
#include "inflater.h"
#include "platform/cp437.h"
#include "zip_format.h"

namespace extractor {
namespace {

static_assert(sizeof(ArchiveMember) <= 56, "a member of the model is kept small");

constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr mode_t kDefaultMode = 0666;  // before the umask
// A file keeps its owner's write bit whatever the archive says, so that it can be removed and
// extracted again; a read-only mark takes away only the write bits of group and others.
constexpr mode_t kReadOnlyMode = 0644;

// Reads forward through a file, a window at a time: the records asked for lie in rising order.
struct Window {
    int fd = -1;
    std::uint64_t end = 0;  // bytes beyond are not read
    std::vector<unsigned char> bytes;
    std::uint64_t from = 0;

    // The `length` bytes at `at` (reading `ahead` bytes at least on a miss), or nullptr when they
    // lie beyond the end or cannot be read.
    const unsigned char* At(std::uint64_t at, std::size_t length,
                            std::size_t ahead = kWindowBytes) {
        if (at > end || length > end - at) return nullptr;
        if (at >= from && at + length <= from + bytes.size()) return &bytes[at - from];
        bytes.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(ahead, length), end - at)));
        from = at;
        if (ReadAt(fd, at, bytes.data(), bytes.size())) return bytes.data();
        bytes.clear();
        return nullptr;
    }
};

std::uint64_t Le(const unsigned char* bytes, std::size_t at, int count) {
    return LittleEndian(bytes + at, count);
}

// What one end record says about the central directory. `position` is where the directory ends:
// the ZIP64 end record when there is one, the classic one otherwise.
struct EndRecord {
    std::uint64_t at = 0;  // the classic record
    std::uint64_t position = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t entries = 0;
    bool oneDisk = false;
};

bool ReadZip64End(int fd, EndRecord& record) {
    using namespace zip;
    if (record.at < kZip64LocatorLength + kZip64EndLength) return false;
    unsigned char locator[kZip64LocatorLength];
    const std::uint64_t locatorAt = record.at - kZip64LocatorLength;
    if (!ReadAt(fd, locatorAt, locator, sizeof locator)) return false;
    if (Le(locator, 0, 4) != kZip64LocatorSignature) return false;
    // Right before the locator in every archive, adjusted for a program in front or not.
    const std::uint64_t at = locatorAt - kZip64EndLength;
    unsigned char end[kZip64EndLength];
    if (!ReadAt(fd, at, end, sizeof end) || Le(end, 0, 4) != kZip64EndSignature) return false;
    record.position = at;
    record.entries = Le(end, kZip64EndEntries, 8);
    record.oneDisk = Le(end, kZip64EndDisk, 4) == 0 && Le(end, kZip64EndDirectoryDisk, 4) == 0 &&
                     Le(end, kZip64EndDiskEntries, 8) == record.entries &&
                     Le(locator, kZip64LocatorDisk, 4) == 0 &&
                     Le(locator, kZip64LocatorDisks, 4) <= 1;
    record.directorySize = Le(end, kZip64EndDirectorySize, 8);
    record.directoryOffset = Le(end, kZip64EndDirectoryOffset, 8);
    return true;
}

// The record at `at` in the file (its bytes at `end`); false when it does not lead to a
// directory: no ZIP64 record where one is needed, or no central header (nor an empty directory)
// where it says the directory begins.
bool ReadEnd(int fd, std::uint64_t at, const unsigned char* end, EndRecord& record) {
    using namespace zip;
    record = EndRecord{};
    record.at = at;
    record.position = at;
    record.entries = Le(end, kEndEntries, 2);
    record.directorySize = Le(end, kEndDirectorySize, 4);
    record.directoryOffset = Le(end, kEndDirectoryOffset, 4);
    record.oneDisk = Le(end, kEndDisk, 2) == 0 && Le(end, kEndDirectoryDisk, 2) == 0 &&
                     Le(end, kEndDiskEntries, 2) == record.entries;
    // A ZIP64 record, when there is one, lies between the directory and this record and says
    // what its full fields cannot. Without it, the classic one still serves when its own fields
    // are complete (an archive of exactly 65,535 entries has no ZIP64 record).
    if (!ReadZip64End(fd, record) &&
        (record.directorySize == kFull32 || record.directoryOffset == kFull32))
        return false;
    if (record.entries == 0 && record.directorySize == 0) return true;
    // Where the directory ends at the record, or where its offset says it is, counted from the
    // file's start: a reader may take either.
    const auto centralAt = [&](std::uint64_t where) {
        unsigned char signature[4];
        return ReadAt(fd, where, signature, sizeof signature) &&
               Le(signature, 0, 4) == kCentralSignature;
    };
    return (record.directorySize <= record.position &&
            centralAt(record.position - record.directorySize)) ||
           centralAt(record.directoryOffset);
}

// The one end record of the file. Every record in its last 64 KiB whose comment fits counts:
// the one whose comment reaches the end of the file (or, with bytes after the archive, the last
// that leads to a directory) is the archive's. Any other that leads to a directory is a second
// reading, unless it lies inside a member's data (an archive stored in the archive): `others`
// gives where they are, for the check once the members are known.
ModelFailure FindEndRecord(int fd, std::uint64_t size, EndRecord& found,
                           std::vector<std::uint64_t>& others) {
    using namespace zip;
    std::vector<unsigned char> tail(std::min<std::uint64_t>(size, kEndLength + kLongestComment));
    const std::uint64_t tailStart = size - tail.size();
    if (tail.size() < kEndLength || !ReadAt(fd, tailStart, tail.data(), tail.size()))
        return ModelFailure::NotAnArchive;
    std::vector<std::size_t> fitting;  // from the last to the first
    std::vector<std::size_t> exact;
    for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
        if (Le(&tail[at], 0, 4) != kEndSignature) continue;
        const std::uint64_t end = at + kEndLength + Le(&tail[at], kEndCommentLength, 2);
        if (end > tail.size()) continue;
        fitting.push_back(at);
        if (end == tail.size()) exact.push_back(at);
    }
    if (exact.size() > 1) return ModelFailure::TwoReadings;
    EndRecord record;
    bool chosen = false;
    std::size_t chosenAt = 0;
    if (exact.size() == 1) {
        chosenAt = exact[0];
        chosen = ReadEnd(fd, tailStart + chosenAt, &tail[chosenAt], record);
        if (!chosen) return ModelFailure::NotAnArchive;
    } else {
        for (const std::size_t at : fitting) {
            if (ReadEnd(fd, tailStart + at, &tail[at], record)) {
                chosen = true;
                chosenAt = at;
                break;
            }
        }
        if (!chosen) return ModelFailure::NotAnArchive;
    }
    found = record;
    for (const std::size_t at : fitting) {
        EndRecord other;
        if (at != chosenAt && ReadEnd(fd, tailStart + at, &tail[at], other))
            others.push_back(tailStart + at);
    }
    return ModelFailure::None;
}

// True when the bytes at `at` lie inside the data of a member.
bool InsideData(const ArchiveModel& model, std::uint64_t at) {
    return std::any_of(model.members.begin(), model.members.end(), [&](const ArchiveMember& m) {
        return m.damage == MemberDamage::None && at >= m.data &&
               at + zip::kEndLength <= m.data + m.compressedSize;
    });
}

// True when the extra fields fill their space exactly, as fields of an ID and a length; up to
// three zero bytes at the end are taken as padding (Android's zipalign leaves them).
bool WellFormedExtra(std::string_view extra) {
    std::size_t at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    while (at + zip::kExtraHeaderLength <= extra.size()) {
        const std::size_t length = Le(bytes, at + 2, 2);
        if (length > extra.size() - at - zip::kExtraHeaderLength) return false;
        at += zip::kExtraHeaderLength + length;
    }
    for (; at < extra.size(); ++at)
        if (bytes[at] != 0) return false;
    return true;
}

// The data of the first extra field of that ID; false when none.
bool FindExtra(std::string_view extra, std::uint16_t id, std::string_view& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (std::size_t at = 0; at + zip::kExtraHeaderLength <= extra.size();) {
        const std::size_t length = Le(bytes, at + 2, 2);
        if (length > extra.size() - at - zip::kExtraHeaderLength) return false;
        if (Le(bytes, at, 2) == id) {
            data = extra.substr(at + zip::kExtraHeaderLength, length);
            return true;
        }
        at += zip::kExtraHeaderLength + length;
    }
    return false;
}

// The values of a ZIP64 field for the header fields that are full, in their order; false when
// one is missing.
bool ReadZip64Field(std::string_view extra, std::uint64_t* values[], const bool full[], int count) {
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || full[i];
    if (!any) return true;
    std::string_view field;
    if (!FindExtra(extra, zip::kZip64Field, field)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (!full[i]) continue;
        if (at + 8 > field.size()) return false;
        *values[i] = Le(bytes, at, 8);
        at += 8;
    }
    return true;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsUtf8(std::string_view text) {
    if (IsAscii(text)) return true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterAt(text, at).length;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A name without the UTF-8 mark that holds control bytes (other than tab, CR and LF) is read
// as code page 437, which has characters for them, as DOS shows them.
bool HasControls(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F;
    });
}

// The DOS date and time in local time; the last one is kept, for an archive's members mostly
// share few.
struct DosTimes {
    std::uint32_t last = 0;
    std::time_t converted = 0;
    bool any = false;
    std::time_t earliest = 0;

    std::time_t Of(std::uint16_t date, std::uint16_t time) {
        const std::uint32_t both = (std::uint32_t{date} << 16) | time;
        if (any && both == last) return converted;
        std::tm tm{};
        tm.tm_isdst = -1;
        tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
        tm.tm_mon = ((date >> 5) & 15) - 1;
        tm.tm_mday = date & 31;
        tm.tm_hour = (time >> 11) & 31;
        tm.tm_min = (time >> 5) & 63;
        tm.tm_sec = (time << 1) & 62;
        // A date of 0 (or with a month or day of 0) comes before any DOS date can be: it stands
        // for the earliest, 1980-01-01 00:00.
        converted = std::max(std::mktime(&tm), earliest);
        last = both;
        any = true;
        return converted;
    }
};

std::time_t EarliestDosTime() {
    std::tm earliest{};
    earliest.tm_year = 80;
    earliest.tm_mday = 1;
    earliest.tm_isdst = -1;
    return std::mktime(&earliest);
}

// The state of one reading.
struct Reader {
    ArchiveModel& model;
    Window window;
    DosTimes times;
};

// The method field as stored: 99 for AES, whose actual method is in its extra field.
std::uint16_t StoredMethod(const ArchiveMember& member) {
    const bool aes =
        member.encryption >= Encryption::Aes128 && member.encryption <= Encryption::Aes256;
    return aes ? zip::kAesMarker : member.method;
}

ModelFailure Inconsistent(ArchiveModel& model, std::string detail) {
    model.detail = std::move(detail);
    return ModelFailure::Inconsistent;
}

// The member's name in UTF-8: as stored when marked as UTF-8 (kept raw when it is not), from a
// Unicode path field that belongs to the stored name, as stored when it is UTF-8 anyway (and
// free of control bytes), and converted from code page 437 otherwise.
void TakeName(ArchiveModel& model, ArchiveMember& member, std::uint16_t flags,
              std::string_view stored, std::string_view extra) {
    std::string converted;
    bool differs = false;
    std::string_view field;
    if ((flags & zip::kUtf8Flag) != 0) {
        member.invalidName = !IsUtf8(stored);
    } else if (FindExtra(extra, zip::kUnicodePathField, field) && field.size() >= 5 &&
               field[0] == 1 &&
               Le(reinterpret_cast<const unsigned char*>(field.data()), 1, 4) ==
                   Crc32(0, reinterpret_cast<const unsigned char*>(stored.data()), stored.size()) &&
               IsUtf8(field.substr(5))) {
        converted = field.substr(5);
        differs = converted != stored;
    } else if (!IsUtf8(stored) || HasControls(stored)) {
        converted = platform::Cp437ToUtf8(std::string(stored));
        differs = true;
    }
    const std::string_view name = differs ? std::string_view(converted) : stored;
    member.nameAt = static_cast<std::uint32_t>(model.names.size());
    member.nameLength = static_cast<std::uint32_t>(name.size());
    model.names.append(name);
    if (differs)
        model.storedNames.emplace_back(static_cast<std::uint32_t>(model.members.size()),
                                       std::string(stored));
}

// Directory: a stored name ending in a separator, or an empty entry with the directory
// attribute (Unix mode or DOS attribute 10h). Link: a Unix symbolic link mode. The permission
// bits a Unix archiver stored, never setuid, setgid or sticky, and always the owner's write bit.
void Classify(std::uint8_t system, std::uint32_t attributes, std::string_view name,
              ArchiveMember& member) {
    const mode_t mode = attributes >> 16;
    const bool fromUnix = system == zip::kHostUnix || system == zip::kHostMacOsX;
    const bool directoryAttribute =
        fromUnix ? S_ISDIR(mode) : (attributes & zip::kDosDirectory) != 0;
    if (NamesDirectory(name) || (directoryAttribute && member.size == 0))
        member.kind = MemberKind::Directory;
    else if (fromUnix && S_ISLNK(mode))
        member.kind = MemberKind::Link;
    if (fromUnix && mode != 0)
        member.mode = static_cast<std::uint16_t>((mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | S_IWUSR);
    else if (!fromUnix && (attributes & zip::kDosReadOnly) != 0)
        member.mode = kReadOnlyMode;
    else
        member.mode = kDefaultMode;
}

// The AES field: the actual method and the strength; false when it is not well formed.
bool TakeAes(std::string_view extra, ArchiveMember& member) {
    std::string_view field;
    if (!FindExtra(extra, zip::kAesField, field) || field.size() < zip::kAesFieldLength ||
        field[2] != 'A' || field[3] != 'E')
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    member.method = static_cast<std::uint16_t>(Le(bytes, zip::kAesFieldMethod, 2));
    switch (bytes[4]) {
        case 1:
            member.encryption = Encryption::Aes128;
            break;
        case 2:
            member.encryption = Encryption::Aes192;
            break;
        case 3:
            member.encryption = Encryption::Aes256;
            break;
        default:
            member.encryption = Encryption::Unknown;
            break;
    }
    // Vendor version 2 has no CRC; its authentication code protects it.
    member.crcKnown = Le(bytes, 0, 2) != 2;
    return true;
}

void TakeTime(Reader& reader, std::string_view extra, std::uint16_t date, std::uint16_t time,
              ArchiveMember& member) {
    std::string_view field;
    if (FindExtra(extra, zip::kExtendedTimestampField, field) && field.size() >= 5 &&
        (field[0] & 1) != 0) {
        member.modified = static_cast<std::int32_t>(
            Le(reinterpret_cast<const unsigned char*>(field.data()), 1, 4));
    } else {
        member.modified = reader.times.Of(date, time);
    }
    member.haveTime = true;
}

// One central header at `at`; its length in `length`.
ModelFailure ReadCentral(Reader& reader, std::uint64_t at, std::uint64_t end,
                         std::uint64_t& length) {
    using namespace zip;
    ArchiveModel& model = reader.model;
    const std::string number = std::to_string(model.members.size() + 1);
    const unsigned char* header = reader.window.At(at, kCentralLength);
    if (at + kCentralLength > end || header == nullptr || Le(header, 0, 4) != kCentralSignature)
        return Inconsistent(model, "its directory ends early, at entry " + number);
    ArchiveMember member;
    const auto flags = static_cast<std::uint16_t>(Le(header, kCentralFlags, 2));
    const auto method = static_cast<std::uint16_t>(Le(header, kCentralMethod, 2));
    const auto time = static_cast<std::uint16_t>(Le(header, kCentralTime, 2));
    const auto date = static_cast<std::uint16_t>(Le(header, kCentralDate, 2));
    const std::uint8_t system = header[kCentralMadeBy + 1];
    member.crc = static_cast<std::uint32_t>(Le(header, kCentralCrc, 4));
    member.compressedSize = Le(header, kCentralCompressed, 4);
    member.size = Le(header, kCentralSize, 4);
    std::uint64_t localOffset = Le(header, kCentralLocalOffset, 4);
    const std::size_t nameLength = Le(header, kCentralNameLength, 2);
    const std::size_t extraLength = Le(header, kCentralExtraLength, 2);
    const std::size_t commentLength = Le(header, kCentralCommentLength, 2);
    std::uint64_t disk = Le(header, kCentralDisk, 2);
    const auto attributes = static_cast<std::uint32_t>(Le(header, kCentralExternal, 4));
    length = kCentralLength + nameLength + extraLength + commentLength;
    if (length > end - at)
        return Inconsistent(model, "its directory ends early, at entry " + number);
    const unsigned char* rest = reader.window.At(at + kCentralLength, length - kCentralLength);
    if (rest == nullptr) return Inconsistent(model, "its directory cannot be read");
    const std::string_view stored(reinterpret_cast<const char*>(rest), nameLength);
    const std::string_view extra(reinterpret_cast<const char*>(rest) + nameLength, extraLength);
    if (!WellFormedExtra(extra))
        return Inconsistent(model, "the extra fields of entry " + number + " are malformed");
    std::uint64_t* values[] = {&member.size, &member.compressedSize, &localOffset, &disk};
    const bool full[] = {member.size == kFull32, member.compressedSize == kFull32,
                         localOffset == kFull32, disk == kFull16};
    if (!ReadZip64Field(extra, values, full, 4))
        return Inconsistent(model, "entry " + number + " lacks its ZIP64 sizes");
    if (disk != 0) return Inconsistent(model, "it spans several disks");
    member.method = method;
    if ((flags & kEncryptedFlag) != 0) {
        if ((flags & kStrongEncryptionFlag) != 0)
            member.encryption = Encryption::Unknown;
        else if (method == kAesMarker && !TakeAes(extra, member))
            member.encryption = Encryption::Unknown;
        else if (method != kAesMarker)
            member.encryption = Encryption::Traditional;
    }
    TakeName(model, member, flags, stored, extra);
    Classify(system, attributes, NameOf(model, member), member);
    TakeTime(reader, extra, date, time, member);
    if (member.invalidName)
        model.libzipPatches.emplace_back(at + kCentralFlags + 1,
                                         static_cast<unsigned char>((flags & ~kUtf8Flag) >> 8));
    if (member.encryption >= Encryption::Aes128 && member.encryption <= Encryption::Aes256 &&
        member.method == kStored) {
        // The actual method's low byte, in the AES field of this header.
        std::string_view field;
        FindExtra(extra, kAesField, field);
        const std::uint64_t fieldAt = at + kCentralLength + nameLength +
                                      static_cast<std::uint64_t>(field.data() - extra.data());
        model.libzipPatches.emplace_back(fieldAt + kAesFieldMethod, kDeflated);
    }
    // Until its local header is read, `data` holds where that lies, from the archive's start.
    member.data = localOffset;
    member.flags = flags;
    model.members.push_back(member);
    return ModelFailure::None;
}

ModelFailure ReadDirectory(Reader& reader, const EndRecord& record) {
    ArchiveModel& model = reader.model;
    if (record.directorySize > record.position)
        return Inconsistent(model, "its directory is not where its end record says");
    const std::uint64_t first = record.position - record.directorySize;
    if (!record.oneDisk) return Inconsistent(model, "it spans several disks");
    if (first < record.directoryOffset)
        return Inconsistent(model, "its directory is not where its end record says");
    model.start = first - record.directoryOffset;
    // A directory also where its offset says, counted from the file's start, is a second one.
    unsigned char signature[4];
    if (model.start > 0 && ReadAt(model.fd, record.directoryOffset, signature, sizeof signature) &&
        Le(signature, 0, 4) == zip::kCentralSignature)
        return ModelFailure::TwoReadings;
    model.directoryStart = first;
    model.directoryEnd = record.position;
    // Room for every entry the end record counts, as far as the directory can hold them; the
    // pages are touched only as they are filled.
    const std::uint64_t most = record.directorySize / zip::kCentralLength;
    model.members.reserve(static_cast<std::size_t>(std::min(record.entries, most)));
    model.names.reserve(static_cast<std::size_t>(record.directorySize));
    reader.window = Window{model.fd, record.position, {}, 0};
    std::uint64_t at = first;
    while (at < record.position) {
        if (model.names.size() > UINT32_MAX - 0x30000)
            return Inconsistent(model, "its names are too long");
        std::uint64_t length = 0;
        const ModelFailure failure = ReadCentral(reader, at, record.position, length);
        if (failure != ModelFailure::None) return failure;
        at += length;
        if (model.members.size() > record.entries) break;
    }
    if (model.members.size() != record.entries)
        return Inconsistent(model, "its directory holds " + std::to_string(model.members.size()) +
                                       " entries, its end record says " +
                                       std::to_string(record.entries));
    return ModelFailure::None;
}

// The local header of one member against its central header. The window is read ahead over the
// headers that follow, as far as the next ones lie within a window.
// A header that differs gives its words in `mismatch` (the first found is kept); its span still
// counts, so that overlapping members are named as such.
void CheckLocal(Reader& reader, std::size_t index, std::size_t ahead, std::uint64_t& span,
                std::string& mismatch) {
    using namespace zip;
    ArchiveModel& model = reader.model;
    ArchiveMember& member = model.members[index];
    const std::uint64_t local = model.start + member.data;
    span = 0;
    const unsigned char* header =
        local < model.start ? nullptr : reader.window.At(local, kLocalLength, ahead);
    if (header == nullptr || Le(header, 0, 4) != kLocalSignature) {
        member.damage = MemberDamage::NoLocalHeader;
        return;
    }
    const auto flags = static_cast<std::uint16_t>(Le(header, kLocalFlags, 2));
    const auto method = static_cast<std::uint16_t>(Le(header, kLocalMethod, 2));
    const auto crc = static_cast<std::uint32_t>(Le(header, kLocalCrc, 4));
    std::uint64_t compressed = Le(header, kLocalCompressed, 4);
    std::uint64_t size = Le(header, kLocalSize, 4);
    const std::size_t nameLength = Le(header, kLocalNameLength, 2);
    const std::size_t extraLength = Le(header, kLocalExtraLength, 2);
    const unsigned char* rest = reader.window.At(local + kLocalLength, nameLength + extraLength);
    if (rest == nullptr) {
        member.damage = MemberDamage::NoLocalHeader;
        return;
    }
    const std::string_view name(reinterpret_cast<const char*>(rest), nameLength);
    const std::string_view extra(reinterpret_cast<const char*>(rest) + nameLength, extraLength);
    const char* differs = nullptr;
    const std::uint16_t compared = kEncryptedFlag | kDescriptorFlag | kStrongEncryptionFlag;
    if (name != StoredNameOf(model, index))
        differs = "another name";
    else if (method != StoredMethod(member))
        differs = "another method";
    else if ((flags & compared) != (member.flags & compared))
        differs = "other flags";
    else if (!WellFormedExtra(extra))
        differs = "malformed extra fields";
    if (differs == nullptr && (flags & kDescriptorFlag) == 0) {
        std::uint64_t* values[] = {&size, &compressed};
        const bool full[] = {size == kFull32, compressed == kFull32};
        if (!ReadZip64Field(extra, values, full, 2))
            differs = "no ZIP64 sizes";
        else if (size != member.size || compressed != member.compressedSize)
            differs = "other sizes";
        else if (crc != member.crc)
            differs = "another CRC";
    }
    if (differs != nullptr && mismatch.empty())
        mismatch = "the local header of " + Printable(NameOf(model, member)) +
                   " differs from its entry in the directory (" + differs + ")";
    member.data = local + kLocalLength + nameLength + extraLength;
    if (member.data > model.directoryStart ||
        member.compressedSize > model.directoryStart - member.data) {
        member.damage = MemberDamage::PastTheEnd;
        return;
    }
    span = member.data + member.compressedSize;
    return;
}

// Every local header, in the order they lie in the file; members whose spans (from the local
// header to the end of the data) share a byte make the archive damaged.
ModelFailure CheckLocals(Reader& reader) {
    ArchiveModel& model = reader.model;
    std::vector<std::uint32_t> order(model.members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    // Each member's `data` holds where its local header lies until the header is read, which
    // happens in this order: the later ones still hold it.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return model.members[a].data < model.members[b].data;
    });
    reader.window = Window{model.fd, model.directoryStart, {}, 0};
    std::uint64_t reached = 0;  // the end of the spans before
    std::string mismatch;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t index = order[k];
        // Read ahead over the next headers that lie within a window, and no further.
        const std::uint64_t local = model.members[index].data;
        std::size_t ahead = zip::kLocalLength + 512;
        for (std::size_t next = k + 1; next < order.size() && next < k + 256; ++next) {
            const std::uint64_t distance = model.members[order[next]].data - local;
            if (distance + zip::kLocalLength + 512 > kWindowBytes) break;
            ahead = static_cast<std::size_t>(distance) + zip::kLocalLength + 512;
        }
        std::uint64_t span = 0;
        CheckLocal(reader, index, ahead, span, mismatch);
        if (span == 0) continue;
        if (model.start + local < reached) return ModelFailure::Overlap;
        reached = std::max(reached, span);
    }
    if (!mismatch.empty()) return Inconsistent(model, mismatch);
    return ModelFailure::None;
}

ModelFailure ReadModel(ArchiveModel& model) {
    EndRecord record;
    std::vector<std::uint64_t> others;
    const ModelFailure failure = FindEndRecord(model.fd, model.fileSize, record, others);
    if (failure != ModelFailure::None) return failure;
    Reader reader{model, {}, {}};
    reader.times.earliest = EarliestDosTime();
    ModelFailure read = ReadDirectory(reader, record);
    if (read == ModelFailure::None) read = CheckLocals(reader);
    for (const std::uint64_t at : others)
        if (read == ModelFailure::None && !InsideData(model, at)) read = ModelFailure::TwoReadings;
    std::sort(model.libzipPatches.begin(), model.libzipPatches.end());
    return read;
}

}  // namespace

ArchiveModel ReadArchiveModelOf(int fd) {
    ArchiveModel model;
    model.fd = fd;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        model.failure = ModelFailure::Unreadable;
        model.detail = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        model.failure = ModelFailure::NotAFile;
    } else if (status.st_size == 0) {
        model.failure = ModelFailure::Empty;
    } else {
        model.fileSize = static_cast<std::uint64_t>(status.st_size);
        model.failure = ReadModel(model);
    }
    if (model.failure != ModelFailure::None) {
        const ModelFailure failure = model.failure;
        const std::string detail = model.detail;
        CloseModel(model);
        model.failure = failure;
        model.detail = detail;
    }
    return model;
}

ArchiveModel ReadArchiveModel(const std::string& path) {
    // Without waiting: a FIFO or a device in the archive's place is refused, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ArchiveModel model;
        model.failure =
            errno == ENOENT || errno == ENOTDIR ? ModelFailure::Missing : ModelFailure::Unreadable;
        model.detail = std::strerror(errno);
        return model;
    }
    return ReadArchiveModelOf(fd);
}

void CloseModel(ArchiveModel& model) {
    if (model.fd >= 0) close(model.fd);
    model = ArchiveModel{};
}

std::string_view StoredNameOf(const ArchiveModel& model, std::size_t index) {
    const auto found = std::lower_bound(model.storedNames.begin(), model.storedNames.end(), index,
                                        [](const std::pair<std::uint32_t, std::string>& item,
                                           std::size_t i) { return item.first < i; });
    if (found != model.storedNames.end() && found->first == index) return found->second;
    return NameOf(model, model.members[index]);
}

std::string ModelFailureLine(const ArchiveModel& model, const std::string& shownPath) {
    switch (model.failure) {
        case ModelFailure::None:
            return "";
        case ModelFailure::Missing:
            return "Archive not found: " + shownPath;
        case ModelFailure::NotAFile:
            return "Not an archive, not a file: " + shownPath;
        case ModelFailure::Empty:
            return "Cannot read " + shownPath + ": the file is empty, not a ZIP archive";
        case ModelFailure::Unreadable:
            return "Cannot read " + shownPath + ": " + model.detail;
        case ModelFailure::NotAnArchive:
            return "Cannot read " + shownPath +
                   ": damaged, truncated or not a ZIP archive (no end of its directory found)";
        case ModelFailure::TwoReadings:
            return "Cannot read " + shownPath +
                   ": damaged, it can be read in two ways (a second directory, in its comment or "
                   "before it); nothing extracted";
        case ModelFailure::Inconsistent:
            return "Cannot read " + shownPath + ": damaged, truncated or not a ZIP archive (" +
                   model.detail + ")";
        case ModelFailure::Overlap:
            return "Cannot read " + shownPath +
                   ": damaged, its members overlap (possibly a zip bomb); nothing extracted";
    }
    return "";
}

const char* MemberDamageText(MemberDamage damage) {
    switch (damage) {
        case MemberDamage::NoLocalHeader:
            return "its local header is missing";
        case MemberDamage::PastTheEnd:
            return "its data runs past the archive's end";
        default:
            return "";
    }
}

std::string HostArchivePath(const std::string& path) {
    if (HasExtension(path)) return path;
    struct stat status {};
    const std::string upper = WithZipExtension(path);
    const std::string lower = path + ".zip";
    if (stat(upper.c_str(), &status) != 0 && stat(lower.c_str(), &status) == 0) return lower;
    return upper;
}

}  // namespace extractor
