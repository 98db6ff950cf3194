#include "listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "dos_names.h"

namespace platform {
namespace {

constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kUpperKey = uint32_t{1} << 31;  // the slot holds an upper-cased host name
// The block of names is indexed with 32 bits; a longer one is not read.
constexpr std::size_t kLongestBlock = std::numeric_limits<uint32_t>::max() - 512;
// The most room reserved beforehand for the names of a directory, from its size.
constexpr off_t kLargestHint = off_t{64} << 20;

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `text` upper-cases to `upper`.
bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (UpperChar(text[i]) != upper[i]) return false;
    }
    return true;
}

// Eight bytes with their small ASCII letters upper-cased, all at once: a byte's 20h bit is
// cleared where the byte is from 'a' to 'z'.
uint64_t UpperEight(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t low = bytes & ~kHigh;  // each byte below 80h, so the sums below stay in it
    const uint64_t fromA = low + (0x80 - 'a') * kOnes;
    const uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
    const uint64_t small = fromA & ~pastZ & ~bytes & kHigh;
    return bytes - (small >> 2);
}

// A hash of the upper-cased bytes, eight at a time, so that a host name and its upper-cased
// spelling fall in the same place.
uint32_t HashUpper(std::string_view text) {
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, 8);
        hash = (hash ^ UpperEight(chunk)) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    if (at < text.size()) std::memcpy(&tail, text.data() + at, text.size() - at);
    hash = (hash ^ UpperEight(tail)) * 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 29;
    return static_cast<uint32_t>(hash);
}

uint64_t PrefixOf(std::string_view name) {
    uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix <<= 8;
        if (i < name.size()) prefix |= static_cast<unsigned char>(name[i]);
    }
    return prefix;
}

void Insert(DirectoryListing& listing, uint32_t value, std::string_view key) {
    const std::size_t mask = listing.slots.size() - 1;
    std::size_t at = HashUpper(key) & mask;
    while (listing.slots[at] != kEmptySlot) at = (at + 1) & mask;
    listing.slots[at] = value;
}

// Fills the table: every entry by its short name, and by its upper-cased host name where that
// is not its short name already. At most half the slots are taken.
void Index(DirectoryListing& listing) {
    const std::size_t count = listing.entries.size();
    std::vector<bool> ownName(count);
    std::size_t keys = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const DirectoryEntry& entry = listing.entries[i];
        ownName[i] = EqualsUpper(entry.hostName, entry.shortName);
        keys += ownName[i] ? 1 : 2;
    }
    std::size_t size = 8;
    while (size < 2 * keys) size *= 2;
    listing.slots.assign(size, kEmptySlot);
    for (std::size_t i = 0; i < count; ++i) {
        const DirectoryEntry& entry = listing.entries[i];
        const auto number = static_cast<uint32_t>(i);
        Insert(listing, number, entry.shortName);
        if (!ownName[i]) Insert(listing, number | kUpperKey, entry.hostName);
    }
}

}  // namespace

uint8_t TypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return DT_REG;
    if (S_ISDIR(mode)) return DT_DIR;
    if (S_ISLNK(mode)) return DT_LNK;
    if (S_ISFIFO(mode)) return DT_FIFO;
    if (S_ISSOCK(mode)) return DT_SOCK;
    if (S_ISCHR(mode)) return DT_CHR;
    return DT_BLK;
}

void AddName(ReadEntries& read, std::string_view name, uint8_t type) {
    ReadEntries::Name named;
    named.prefix = PrefixOf(name);
    named.at = static_cast<uint32_t>(read.names.size());
    named.length = static_cast<uint16_t>(name.size());
    named.type = type;
    read.names.insert(read.names.end(), name.begin(), name.end());
    read.order.push_back(named);
}

namespace {

// A run of names shorter than this that share their first eight bytes is sorted by comparing
// the rest; a longer one is sorted by its next eight bytes, as the whole was.
constexpr std::size_t kComparedRun = 32;

// The bytes of a name after its first `depth`.
std::string_view Rest(std::string_view name, std::size_t depth) {
    return name.size() > depth ? name.substr(depth) : std::string_view();
}

// Sorts order[first, end), whose names share their first `depth` bytes and whose prefixes hold
// the eight bytes after those: by the prefixes in a radix sort (a pass for each byte in which
// they differ), then each run of names with the same prefix by the rest.

void SortRange(ReadEntries& read, std::vector<ReadEntries::Name>& spare, std::size_t first,
               std::size_t end, std::size_t depth) {
    std::vector<ReadEntries::Name>& order = read.order;
    const std::size_t count = end - first;
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 256> starts{};
        for (std::size_t i = first; i < end; ++i) ++starts[(order[i].prefix >> shift) & 0xFF];
        if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;
        std::size_t at = first;
        for (std::size_t& start : starts) at += std::exchange(start, at);
        for (std::size_t i = first; i < end; ++i) {
            spare[starts[(order[i].prefix >> shift) & 0xFF]++] = order[i];
        }
        std::copy(spare.begin() + static_cast<std::ptrdiff_t>(first),
                  spare.begin() + static_cast<std::ptrdiff_t>(end),
                  order.begin() + static_cast<std::ptrdiff_t>(first));
    }
    const std::size_t next = depth + 8;
    for (std::size_t run = first; run < end;) {
        std::size_t runEnd = run + 1;
        while (runEnd < end && order[runEnd].prefix == order[run].prefix) ++runEnd;
        if (runEnd - run >= kComparedRun) {
            std::size_t longest = 0;
            for (std::size_t i = run; i < runEnd; ++i) {
                order[i].prefix = PrefixOf(Rest(read.NameOf(order[i]), next));
                longest = std::max<std::size_t>(longest, order[i].length);
            }
            // Names that all end within the bytes compared so far are the same name.
            if (longest > next) SortRange(read, spare, run, runEnd, next);
        } else if (runEnd - run > 1) {
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(run),
                      order.begin() + static_cast<std::ptrdiff_t>(runEnd),
                      [&](const ReadEntries::Name& a, const ReadEntries::Name& b) {
                          return Rest(read.NameOf(a), next) < Rest(read.NameOf(b), next);
                      });
        }
        run = runEnd;
    }
}

}  // namespace

// Names that share their first eight bytes ("Archive number ...") are sorted by the eight after
// those, and so on.
void SortByName(ReadEntries& read) {
    std::vector<ReadEntries::Name> spare(read.order.size());
    SortRange(read, spare, 0, read.order.size(), 0);
}

bool ReadEntriesOf(int descriptor, ReadEntries& read, int& error) {
    DIR* directory = fdopendir(descriptor);
    if (directory == nullptr) {
        error = errno;
        close(descriptor);
        return false;
    }
    read.names.clear();
    read.order.clear();
    // Room for as many names as the directory's size suggests, so that they are not copied as
    // they grow: reserved memory that is not used is never touched.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(std::min<off_t>(status.st_size, kLargestHint));
        read.names.reserve(size);
        read.order.reserve(size / 8);
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (read.names.size() + name.size() > kLongestBlock || read.order.size() >= kUpperKey - 1) {
            errno = EOVERFLOW;
            break;
        }
        uint8_t type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat entryStatus {};
            type = fstatat(dirfd(directory), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0
                       ? TypeOfMode(entryStatus.st_mode)
                       : static_cast<uint8_t>(DT_REG);
        }
        AddName(read, name, type);
    }
    error = errno;
    closedir(directory);
    if (error != 0) return false;
    SortByName(read);
    return true;
}

std::vector<std::string_view> HostNamesOf(const ReadEntries& read) {
    std::vector<std::string_view> names;
    names.reserve(read.order.size());
    for (const ReadEntries::Name& name : read.order) names.emplace_back(read.NameOf(name));
    return names;
}

std::shared_ptr<DirectoryListing> MakeListing(const ReadEntries& read,
                                              const std::vector<std::string>& shortNames) {
    auto listing = std::make_shared<DirectoryListing>();
    const std::size_t count = read.order.size();
    // The names are laid out in the entries' order, so that a walk through the entries reads
    // them in one sweep; a name that is its own short name is not stored twice. The block is
    // made as large as it will be at once, so the views into it stay valid while it fills.
    std::size_t bytes = read.names.size();
    for (const std::string& shortName : shortNames) bytes += shortName.size();
    std::vector<char>& names = listing->names;
    names.reserve(bytes);
    listing->entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        DirectoryEntry& entry = listing->entries[i];
        const std::string_view hostName = read.NameOf(read.order[i]);
        const std::string_view shortName = shortNames[i];
        entry.hostName = std::string_view(names.data() + names.size(), hostName.size());
        names.insert(names.end(), hostName.begin(), hostName.end());
        entry.shortName = entry.hostName;
        if (shortName != hostName) {
            entry.shortName = std::string_view(names.data() + names.size(), shortName.size());
            names.insert(names.end(), shortName.begin(), shortName.end());
        }
        entry.fields = FieldsOf(entry.shortName);
        entry.type = read.order[i].type;
    }
    Index(*listing);
    return listing;
}

std::shared_ptr<DirectoryListing> ListingOfOne(std::string_view name, uint8_t type) {
    ReadEntries read;
    read.names.assign(name.begin(), name.end());
    ReadEntries::Name only;
    only.length = static_cast<uint16_t>(name.size());
    only.type = type;
    read.order.push_back(only);
    return MakeListing(read, {std::string(name)});
}

bool HoldsExactly(const DirectoryListing& listing, const ReadEntries& read) {
    std::size_t at = 0;
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.gone) continue;
        if (at == read.order.size() || read.NameOf(read.order[at]) != entry.hostName ||
            read.order[at].type != entry.type) {
            return false;
        }
        ++at;
    }
    return at == read.order.size();
}

const DirectoryEntry* EntryWithShortName(const DirectoryListing& listing, std::string_view name) {
    if (listing.slots.empty()) return nullptr;
    const std::size_t mask = listing.slots.size() - 1;
    for (std::size_t at = HashUpper(name) & mask; listing.slots[at] != kEmptySlot;
         at = (at + 1) & mask) {
        const uint32_t slot = listing.slots[at];
        if ((slot & kUpperKey) != 0) continue;
        const DirectoryEntry& entry = listing.entries[slot];
        if (entry.shortName == name) return entry.gone ? nullptr : &entry;
    }
    return nullptr;
}

const DirectoryEntry* EntryWithHostName(const DirectoryListing& listing, std::string_view name) {
    auto found = std::lower_bound(
        listing.entries.begin(), listing.entries.end(), name,
        [](const DirectoryEntry& entry, std::string_view key) { return entry.hostName < key; });
    if (found == listing.entries.end() || found->hostName != name || found->gone) return nullptr;
    return &*found;
}

const DirectoryEntry* FirstCaseless(const DirectoryListing& listing, std::string_view upper) {
    if (listing.slots.empty()) return nullptr;
    // Every entry whose host name upper-cases to `upper` stands in the run of slots that starts
    // where `upper` falls: by its short name when that is the same, else by its host name.
    const std::size_t mask = listing.slots.size() - 1;
    std::size_t first = listing.entries.size();
    for (std::size_t at = HashUpper(upper) & mask; listing.slots[at] != kEmptySlot;
         at = (at + 1) & mask) {
        const std::size_t number = listing.slots[at] & ~kUpperKey;
        const DirectoryEntry& entry = listing.entries[number];
        if (number < first && EqualsUpper(entry.hostName, upper)) first = number;
    }
    for (std::size_t i = first; i < listing.entries.size(); ++i) {
        const DirectoryEntry& entry = listing.entries[i];
        if (!entry.gone && EqualsUpper(entry.hostName, upper)) return &entry;
    }
    return nullptr;
}

}  // namespace platform
