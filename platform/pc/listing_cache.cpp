#include "listing_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "alias_store.h"
#include "directory_watch.h"
#include "drive.h"
#include "short_names.h"

namespace platform {
namespace {

constexpr std::size_t kCachedListings = 8;
// A directory whose entries take more than this (st_size) is watched from its first reading, and
// one whose listing has more than kSmallListing entries from its next: a smaller one is read
// again at each use, which costs less than a watch, whose removal can hold up the end of a
// process for milliseconds.
constexpr off_t kWatchedSize = 4096;
constexpr std::size_t kSmallListing = 256;

// A listing kept for later calls. A watched one is valid while its directory has the same
// identity and times and the inotify watch has reported no change of its entries, so a change
// within one tick of the file system's clock is seen too. An unwatched one (watch -1, a small
// directory) is valid only once the directory, read again, holds the same entries.
struct CachedListing {
    std::string hostPath;
    std::shared_ptr<DirectoryListing> listing;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    int watch = -1;
    uint64_t lastUse = 0;
    // The drive removed an entry through the directory opened by its path and took its times:
    // the next use needs no new look at them, only the watch's reports.
    bool confirmed = false;
};

struct CacheState {
    std::vector<CachedListing> cache;
    uint64_t uses = 0;
    std::vector<std::string> refused;  // host directories whose listings fail (for tests)
};

CacheState kept;

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void Forget(std::size_t index) {
    int watch = kept.cache[index].watch;
    DropExpected(watch);
    kept.cache.erase(kept.cache.begin() + static_cast<std::ptrdiff_t>(index));
    if (watch < 0) return;
    bool shared = std::any_of(kept.cache.begin(), kept.cache.end(),
                              [&](const CachedListing& cached) { return cached.watch == watch; });
    if (!shared) Unwatch(watch);
}

void ForgetWatch(int watch) {
    if (watch < 0) return;
    for (std::size_t i = kept.cache.size(); i-- > 0;) {
        if (kept.cache[i].watch == watch) Forget(i);
    }
}

// Takes every pending report of the watches and forgets the listings they concern.
void TakeNotifications() {
    std::vector<int> changed;
    bool lost = false;
    TakeReports(changed, lost);
    if (lost) {
        while (!kept.cache.empty()) Forget(kept.cache.size() - 1);
    }
    for (int watch : changed) ForgetWatch(watch);
}

void Keep(const std::string& hostPath, const std::shared_ptr<DirectoryListing>& listing,
          const struct stat& status, int watch) {
    if (kept.cache.size() >= kCachedListings) {
        auto oldest = std::min_element(
            kept.cache.begin(), kept.cache.end(),
            [](const CachedListing& a, const CachedListing& b) { return a.lastUse < b.lastUse; });
        Forget(static_cast<std::size_t>(oldest - kept.cache.begin()));
    }
    CachedListing cached;
    cached.hostPath = hostPath;
    cached.listing = listing;
    cached.device = status.st_dev;
    cached.inode = status.st_ino;
    cached.modified = status.st_mtim;
    cached.changed = status.st_ctim;
    cached.watch = watch;
    cached.lastUse = kept.uses;
    kept.cache.push_back(std::move(cached));
}

// The listing of the entries read, with the short names they hold in the directory of that
// identity (or, without one, the names they would get there).
std::shared_ptr<DirectoryListing> ListingOf(const struct stat* status, const ReadEntries& read) {
    const std::vector<std::string_view> names = HostNamesOf(read);
    std::vector<std::string> shortNames =
        status != nullptr
            ? ShortNamesInDirectory(DirectoryIdentity{static_cast<uint64_t>(status->st_dev),
                                                      static_cast<uint64_t>(status->st_ino)},
                                    names)
            : ShortNamesAround(names, {});
    return MakeListing(read, shortNames);
}

CachedListing* CachedOf(const std::string& hostDirectory) {
    for (CachedListing& cached : kept.cache) {
        if (cached.hostPath == hostDirectory) return &cached;
    }
    return nullptr;
}

void ForgetCached(const CachedListing* cached) {
    Forget(static_cast<std::size_t>(cached - kept.cache.data()));
}

// The listing of a host directory. `keep`: kept for later calls (and watched when it is large);
// else read for this call alone when no kept one is valid, neither kept nor watched.
ListingPtr Listing(const std::string& hostDirectory, int& error, bool keep) {
    error = 0;
    if (!kept.refused.empty() &&
        std::find(kept.refused.begin(), kept.refused.end(), hostDirectory) != kept.refused.end()) {
        error = EACCES;
        return nullptr;
    }
    ++kept.uses;
    TakeNotifications();
    CachedListing* cached = CachedOf(hostDirectory);
    if (cached != nullptr && cached->watch >= 0) {
        struct stat status {};
        if (std::exchange(cached->confirmed, false) ||
            (stat(hostDirectory.c_str(), &status) == 0 && status.st_dev == cached->device &&
             status.st_ino == cached->inode && SameTime(status.st_mtim, cached->modified) &&
             SameTime(status.st_ctim, cached->changed))) {
            cached->lastUse = kept.uses;
            return cached->listing;
        }
        ForgetCached(cached);
        cached = nullptr;
    }

    int descriptor = OpenInDrive(hostDirectory, O_RDONLY | O_DIRECTORY, 0, true);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    struct stat status {};
    bool known = fstat(descriptor, &status) == 0;
    // The watch is set on the directory just opened, before its entries are read: a change
    // made while they are read is reported and makes the listing stale at once.
    int watch = -1;
    if (keep && known &&
        (status.st_size > kWatchedSize ||
         (cached != nullptr && cached->listing->entries.size() > kSmallListing))) {
        watch = WatchDirectory(descriptor);
        if (watch >= 0) known = fstat(descriptor, &status) == 0;
        if (!known) watch = -1;
    }
    ReadEntries read;
    if (!ReadEntriesOf(descriptor, read, error)) return nullptr;
    // A directory that the drive identifies differently now is another one.
    if (cached != nullptr &&
        (!known || status.st_dev != cached->device || status.st_ino != cached->inode ||
         !HoldsExactly(*cached->listing, read))) {
        ForgetCached(cached);
        cached = nullptr;
    }
    if (cached != nullptr) {
        // Unchanged: the kept listing stays, watched from now on when the watch was set.
        cached->lastUse = kept.uses;
        if (watch >= 0) {
            cached->watch = watch;
            cached->modified = status.st_mtim;
            cached->changed = status.st_ctim;
        }
        return cached->listing;
    }
    std::shared_ptr<DirectoryListing> listing = ListingOf(known ? &status : nullptr, read);
    if (keep && known) Keep(hostDirectory, listing, status, watch);
    return listing;
}

}  // namespace

ListingPtr ReadListing(const std::string& hostDirectory, int& error) {
    return Listing(hostDirectory, error, true);
}

ListingPtr ReadListingOnce(const std::string& hostDirectory, int& error) {
    return Listing(hostDirectory, error, false);
}

ListingPtr ReadListingOf(int descriptor, const std::string& hostDirectory, int& error) {
    error = 0;
    if (std::find(kept.refused.begin(), kept.refused.end(), hostDirectory) != kept.refused.end()) {
        error = EACCES;
        return nullptr;
    }
    const int own = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = errno;
        return nullptr;
    }
    // A directory read from its start, whatever an earlier reading through this descriptor
    // left.
    lseek(own, 0, SEEK_SET);
    struct stat status {};
    const bool known = fstat(own, &status) == 0;
    ReadEntries read;
    if (!ReadEntriesOf(own, read, error)) return nullptr;
    return ListingOf(known ? &status : nullptr, read);
}

void NoteRemoved(const std::string& hostDirectory, const std::string& hostName, int directory) {
    CachedListing* cached = CachedOf(hostDirectory);
    if (cached == nullptr) return;
    DirectoryListing& listing = *cached->listing;
    const DirectoryEntry* found = EntryWithHostName(listing, hostName);
    if (found == nullptr) {
        ForgetCached(cached);
        return;
    }
    const bool watched = cached->watch >= 0;
    struct stat status {};
    // The directory's new times are taken as the listing's: a change by someone else in
    // between is reported by the watch, which is not expecting it. An unwatched listing is
    // compared with the directory at its next use anyway.
    if (watched && (fstat(directory, &status) != 0 || status.st_ino != cached->inode ||
                    status.st_dev != cached->device)) {
        ForgetWatch(cached->watch);
        return;
    }
    listing.entries[static_cast<std::size_t>(found - listing.entries.data())].gone = true;
    if (!watched) return;
    cached->modified = status.st_mtim;
    cached->changed = status.st_ctim;
    cached->confirmed = true;
    ExpectRemoval(cached->watch, hostName);
}

void RefuseListing(const std::string& hostDirectory) {
    std::string path = hostDirectory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    kept.refused.push_back(path);
}

void ClearRefusals() {
    kept.refused.clear();
}

void StopListingCache() {
    kept = CacheState{};
    StopWatches();
}

}  // namespace platform
