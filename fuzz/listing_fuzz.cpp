// Random bytes as the host names of one directory (split at NUL and '/', the bytes a host name
// cannot hold), in the order a directory might give them: they are put in byte order, every name
// gets a distinct legal short name, and the listing made of them finds every entry by its short
// name, by its host name and, as the first of the names that upper-case alike, by its
// upper-cased host name; an entry marked removed is found no more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "listing.h"
#include "short_names.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The distinct names of the input, at most 255 bytes each, in the input's order.
std::vector<std::string> NamesOf(const uint8_t* data, std::size_t size) {
    std::set<std::string> seen;
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0 && data[i] != '/') {
            if (name.size() < 255) name.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (!name.empty() && name != "." && name != ".." && seen.insert(name).second) {
            names.push_back(name);
        }
        name.clear();
    }
    return names;
}

// The names as a directory gives them (in the input's order, each once), put in byte order.
platform::ReadEntries EntriesOf(const std::vector<std::string>& names) {
    platform::ReadEntries read;
    for (const std::string& name : names) platform::AddName(read, name, 8 /* DT_REG */);
    platform::SortByName(read);
    return read;
}

void CheckLookUps(const platform::DirectoryListing& listing) {
    std::map<std::string, const platform::DirectoryEntry*> first;
    for (const platform::DirectoryEntry& entry : listing.entries) {
        if (!entry.gone) first.try_emplace(platform::UpperAscii(entry.hostName), &entry);
    }
    for (const platform::DirectoryEntry& entry : listing.entries) {
        const platform::DirectoryEntry* expected = entry.gone ? nullptr : &entry;
        Check(platform::EntryWithShortName(listing, entry.shortName) == expected);
        Check(platform::EntryWithHostName(listing, entry.hostName) == expected);
        const std::string upper = platform::UpperAscii(entry.hostName);
        auto found = first.find(upper);
        Check(platform::FirstCaseless(listing, upper) ==
              (found == first.end() ? nullptr : found->second));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> names = NamesOf(data, size);
    platform::ReadEntries read = EntriesOf(names);
    std::sort(names.begin(), names.end());
    Check(platform::HostNamesOf(read) == std::vector<std::string_view>(names.begin(), names.end()));
    const std::vector<std::string> shortNames = platform::ShortNamesOf(names);
    Check(shortNames.size() == names.size());
    Check(std::set<std::string>(shortNames.begin(), shortNames.end()).size() == names.size());
    for (const std::string& shortName : shortNames) {
        Check(platform::IsLegalShortName(shortName) &&
              platform::UpperAscii(shortName) == shortName);
    }
    auto listing = platform::MakeListing(read, shortNames);
    Check(listing->entries.size() == names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Check(listing->entries[i].hostName == names[i]);
        Check(listing->entries[i].shortName == shortNames[i]);
    }
    CheckLookUps(*listing);
    // Every other entry removed, as the drive's own removals leave them.
    for (std::size_t i = 0; i < listing->entries.size(); i += 2) listing->entries[i].gone = true;
    CheckLookUps(*listing);
    return 0;
}
