// The DOS names of a host place: the short name of each directory on the way, as given before
// where the alias store holds one, else from the directory's listing.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "alias_store.h"
#include "drive.h"
#include "listing_cache.h"
#include "short_names.h"

namespace platform {
namespace {

// The short name that an existing entry of a host directory was given before and still holds;
// false when it holds none.
bool HeldShortName(const std::string& hostDirectory, const std::string& hostName,
                   std::string& shortName) {
    DirectoryIdentity identity;
    if (!DirectoryIdentityOf(hostDirectory, identity)) return false;
    std::string given = GivenShortName(identity, hostName);
    struct stat status {};
    if (given.empty() || lstat(JoinHost(hostDirectory, hostName).c_str(), &status) != 0) {
        return false;
    }
    shortName = std::move(given);
    return true;
}

// The short name of an entry of a directory that cannot be read: the one it was given before,
// else the one it gets beside the names given there that still exist, recorded.
bool ShortNameUnlisted(const std::string& hostDirectory, const std::string& hostName,
                       std::string& shortName) {
    struct stat status {};
    DirectoryIdentity identity;
    if (lstat(JoinHost(hostDirectory, hostName).c_str(), &status) != 0 ||
        !DirectoryIdentityOf(hostDirectory, identity)) {
        return false;
    }
    shortName = GivenShortName(identity, hostName);
    if (!shortName.empty()) return true;
    std::vector<std::string> hostNames{hostName};
    std::vector<std::string> given{std::string()};
    for (auto& [other, otherShort] : GivenNamesOf(identity)) {
        if (other == hostName || lstat(JoinHost(hostDirectory, other).c_str(), &status) != 0) {
            continue;
        }
        hostNames.push_back(std::move(other));
        given.push_back(std::move(otherShort));
    }
    shortName = ShortNamesAround(hostNames, std::move(given))[0];
    if (shortName != hostName || ShortNameGivenAway(shortName)) {
        RecordShortName(identity, hostName, shortName);
    }
    return true;
}

}  // namespace

bool DosNamesOf(const HostComponents& components, std::string& dosPath) {
    dosPath.clear();
    std::string directory = DriveRootHost();
    for (const std::string& component : components) {
        std::string shortName;
        if (UpperAscii(component) == component && KeepsItself(component)) {
            shortName = component;
        } else if (HeldShortName(directory, component, shortName)) {
            // as it was given before: the directory need not be read again to tell
        } else {
            // Naming a place sets no watch: a process that only asks where it is leaves none.
            int error = 0;
            ListingPtr listing = ReadListingOnce(directory, error);
            if (listing != nullptr) {
                const DirectoryEntry* entry = EntryWithHostName(*listing, component);
                if (entry == nullptr) return false;
                shortName = entry->shortName;
            } else if (error == ENOENT || error == ENOTDIR ||
                       !ShortNameUnlisted(directory, component, shortName)) {
                return false;
            }
        }
        if (!dosPath.empty()) dosPath.push_back('\\');
        dosPath += shortName;
        directory = JoinHost(directory, component);
    }
    return true;
}

std::size_t DirectoryTextLength(const HostComponents& components) {
    std::string dosPath;
    return DosNamesOf(components, dosPath) ? dosPath.size() + 1 : 0;
}

}  // namespace platform
