// The listings of host directories kept between calls while the directories are unchanged. For
// a large directory an inotify watch (directory_watch.h) and the directory's identity and times
// tell when a listing is stale, so one search of a huge directory reads it once, and the
// searches after it do not read it again; a small one is read again at each use, and its kept
// listing stays when the entries are the same. An entry that the drive itself removes leaves the
// kept listing in place, so a large directory emptied name by name is read once, not once a
// name. A listing gives its entries in byte order of their host names, with the short names
// they hold for the whole run (alias_store.h).
#ifndef PLOVER_PLATFORM_LISTING_CACHE_H
#define PLOVER_PLATFORM_LISTING_CACHE_H

#include <string>

#include "listing.h"

namespace platform {

// The listing of a host directory, from the cache when it is still valid; nullptr with `error`
// set to the host's errno when it cannot be read.
ListingPtr ReadListing(const std::string& hostDirectory, int& error);
// The same for a use of the listing once: a kept listing when it is still valid, else the
// directory read for this call alone, neither kept nor watched.
ListingPtr ReadListingOnce(const std::string& hostDirectory, int& error);
// The listing of the directory open as `descriptor` (left open), the place `hostDirectory`
// named when it was opened, read through it and neither kept nor watched; nullptr with `error`
// set when it cannot be read.
ListingPtr ReadListingOf(int descriptor, const std::string& hostDirectory, int& error);

// The drive removed the entry `hostName` of a host directory, open as `directory`: a kept
// listing of it drops the entry and stays valid, unless something else changed the directory.
void NoteRemoved(const std::string& hostDirectory, const std::string& hostName, int directory);

// For tests, which run as root: the listings of this host directory fail with EACCES from now
// on, as those of a directory of mode 711 do for another user. Until StartDrive or ClearRefusals.
void RefuseListing(const std::string& hostDirectory);
void ClearRefusals();

// Forgets every kept listing and refusal and ends the watches.
void StopListingCache();

}  // namespace platform

#endif
