// The short names given during one run of Plover. A short name, once given to a host name of a
// directory, stays with it: the next reading of the directory, after any change of its entries,
// gives it the same one, and only the names without one get new short names (short_names.h),
// around those given. Names that are their own short name (an upper-case legal host name that
// no other entry took) are not recorded: they need none.
//
// Every program of one run shares the record through the file that PLOVER_ALIASES names (the
// launcher makes it empty at its start and removes it at its end; its lines and its lock are
// the chain's, platform/chain.h): a program loads what the others recorded and appends what it
// gives. A directory removed through the drive takes its short names with it, in every program
// (RemoveDirectoryAt). Without the variable, or when the file cannot be opened, read or written,
// the record lives in the process alone; a line that cannot be read is skipped; nothing about the
// file ever stops a program or keeps it waiting for long.
#ifndef PLOVER_PLATFORM_ALIAS_STORE_H
#define PLOVER_PLATFORM_ALIAS_STORE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct DirectoryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirectoryIdentity&) const = default;
};

void StartAliasStore();  // loads the file of PLOVER_ALIASES when there is one
void StopAliasStore();

// The short names of the host names of one directory (same order): those given before keep
// them, the rest are settled around them and recorded.
std::vector<std::string> ShortNamesInDirectory(const DirectoryIdentity& directory,
                                               const std::vector<std::string_view>& hostNames);

// Whether some host name of some directory was given `shortName` although it is not its own
// name. When not, an upper-case legal host name of that spelling is its own short name, and no
// directory needs to be read to tell.
bool ShortNameGivenAway(std::string_view shortName);

// The host names of a directory that hold a short name, with it (each short name once).
std::vector<std::pair<std::string, std::string>> GivenNamesOf(const DirectoryIdentity& directory);
// The short name a host name of the directory holds, "" when none was recorded.
std::string GivenShortName(const DirectoryIdentity& directory, const std::string& hostName);
// The host name of the directory that holds `shortName`, "" when none.
std::string HolderOf(const DirectoryIdentity& directory, const std::string& shortName);
// Records a short name given without reading the directory (one that cannot be read).
void RecordShortName(const DirectoryIdentity& directory, const std::string& hostName,
                     const std::string& shortName);

// Removes the directory `name` of `parent` (unlinkat AT_REMOVEDIR) and, when it went, drops
// the short names of its entries, here and, through the record, in every program that reads it
// (platform/chain.h). Gives 0 or the host's errno.
int RemoveDirectoryAt(int parent, const std::string& name);

}  // namespace platform

#endif
