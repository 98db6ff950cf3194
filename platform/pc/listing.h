// One host directory as read at one moment: its entries in byte order of their host names, each
// with its short name, the names of all of them in one block, and the lookups that resolve a DOS
// name against them.
#ifndef PLOVER_PLATFORM_LISTING_H
#define PLOVER_PLATFORM_LISTING_H

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The views point into the block of names of the listing that holds the entry, and live as long
// as it does.
struct DirectoryEntry {
    std::string_view hostName;
    std::string_view shortName;
    std::array<char, 11> fields{};  // the short name's fields as patterns take them (dos_names.h)
    uint8_t type = 0;               // DT_REG, DT_DIR, DT_LNK or another DT_ type; never DT_UNKNOWN
    bool gone = false;              // removed by the drive since the listing was read: skipped
};

// The entries of one directory, without "." and "..". Built once by MakeListing and not copied
// (the entries' views point into `names`, which holds the names in the entries' order); shared
// by the searches that walk it.
struct DirectoryListing {
    DirectoryListing() = default;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    std::vector<DirectoryEntry> entries;
    std::vector<char> names;  // every host name and short name, one after another
    // An open-addressing table of entry numbers (kEmptySlot: free) by short name, and by the
    // upper-cased host name where that differs from the entry's short name; the top bit marks
    // the second kind.
    std::vector<uint32_t> slots;
};
using ListingPtr = std::shared_ptr<const DirectoryListing>;

// A directory's entries as read, before they have short names: their host names one after
// another in `names`, and where each lies, in byte order of the names.
struct ReadEntries {
    struct Name {
        uint64_t prefix = 0;  // the first eight bytes, big-endian: orders most pairs alone
        uint32_t at = 0;
        uint16_t length = 0;
        uint8_t type = 0;
    };
    std::vector<char> names;
    std::vector<Name> order;

    std::string_view NameOf(const Name& name) const {
        return std::string_view(names.data() + name.at, name.length);
    }
};

// The DT_ type of an entry of that mode.
uint8_t TypeOfMode(mode_t mode);

// Adds a name as read (at most 255 bytes); puts the names read in byte order.
void AddName(ReadEntries& read, std::string_view name, uint8_t type);
void SortByName(ReadEntries& read);

// The entries of a directory open as `descriptor` (closed here), in byte order of their names;
// false with the host's errno in `error` when they cannot be read.
bool ReadEntriesOf(int descriptor, ReadEntries& read, int& error);
// The host names of the entries read, in their order (views into `read`).
std::vector<std::string_view> HostNamesOf(const ReadEntries& read);

// The listing of the entries read, `shortNames` theirs in the same order.
std::shared_ptr<DirectoryListing> MakeListing(const ReadEntries& read,
                                              const std::vector<std::string>& shortNames);
// A listing of one entry that is its own short name.
std::shared_ptr<DirectoryListing> ListingOfOne(std::string_view name, uint8_t type);

// Whether a listing holds exactly the entries read (those it lost to the drive's removals left
// out).
bool HoldsExactly(const DirectoryListing& listing, const ReadEntries& read);

// The entry (not gone) of that short name, or of that host name; nullptr when none.
const DirectoryEntry* EntryWithShortName(const DirectoryListing& listing, std::string_view name);
const DirectoryEntry* EntryWithHostName(const DirectoryListing& listing, std::string_view name);
// The first entry in byte order (not gone) whose host name upper-cases to `upper`.
const DirectoryEntry* FirstCaseless(const DirectoryListing& listing, std::string_view upper);

}  // namespace platform

#endif
