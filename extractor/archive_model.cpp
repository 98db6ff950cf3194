// Reading the model of an archive: its end record, its central directory and its local headers,
// each checked against the others.
#include "extractor/archive_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "end_record.h"
#include "extra_fields.h"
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

// True when every record in `others` lies inside the data of a member. The members' data do not
// overlap: their spans, sorted, are searched.
bool AllInsideData(const ArchiveModel& model, const std::vector<std::uint64_t>& others) {
    if (others.empty()) return true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // data, its end
    for (const ArchiveMember& member : model.members)
        if (member.damage == MemberDamage::None && member.compressedSize > 0)
            spans.emplace_back(member.data, member.data + member.compressedSize);
    std::sort(spans.begin(), spans.end());
    return std::all_of(others.begin(), others.end(), [&](std::uint64_t at) {
        auto after = std::upper_bound(spans.begin(), spans.end(), std::make_pair(at, UINT64_MAX));
        return after != spans.begin() && at + zip::kEndLength <= std::prev(after)->second;
    });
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
        // A whole window when the next header lies within it (small members), only this header
        // otherwise.
        const std::uint64_t local = model.members[index].data;
        std::size_t ahead = zip::kLocalLength + 512;
        if (k + 1 < order.size() &&
            model.members[order[k + 1]].data - local + zip::kLocalLength + 512 <= kWindowBytes)
            ahead = kWindowBytes;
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
    if (read == ModelFailure::None && !AllInsideData(model, others))
        read = ModelFailure::TwoReadings;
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
