// Drive C: on the host: DOS paths resolved to host entries, and host paths walked from the
// drive's root without the host following a link. A host directory is the drive's root, the
// process's current directory is the DOS current directory (current_directory.cpp), and the
// components are matched through the short names of each directory (short_names.h), which stay
// with their host names for the whole run once given (alias_store.h).
//
// DOS paths: an optional "C:" or "c:" (another letter is an invalid drive), '\' or '/' between
// components, a leading separator for the root ("\\NAME" names NAME in the root too), "." and
// ".." as in DOS with ".." at the root staying there, and blanks that trail a component dropped.
// A component names the host entry whose short name it is, in either case; failing that, the
// host entry of exactly that name, then of that name in either case, then the entry whose short
// name is the component cut to 8.3 as DOS cuts new names ("LONGDIRECTORY" finds LONGDIRE).
//
// The listings of the host directories are read and kept by listing_cache.h; the names DOS
// takes from a program (patterns, new names) are dos_names.h's.
//
// Nothing outside the drive is reached: the host paths that are opened, made or removed are
// walked from the drive one component at a time, the host never following a symbolic link by
// itself (OpenInDrive). A link whose target lies outside the drive counts as a dangling one: it
// is not listed, and it cannot be entered, opened or changed.
//
// A DOS directory text (a backslash and the short names from the root) holds at most 64
// characters: a directory whose text would be longer is neither entered nor made.
//
// A directory that may be passed through but not read (mode 711) still has names for the DOS
// paths through it: an upper-case legal host name is its own short name, and another name gets
// the short name it was given before, or else the one it gets beside the names given there.
#ifndef PLOVER_PLATFORM_DRIVE_H
#define PLOVER_PLATFORM_DRIVE_H

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alias_store.h"
#include "dos_names.h"
#include "listing.h"
#include "listing_cache.h"

namespace platform {

// What a host entry is to DOS, symbolic links followed.
enum class EntryKind : uint8_t {
    File,  // a regular file
    Directory,
    Special,   // a device, pipe or socket: listed, never opened
    Dangling,  // a symbolic link to nothing: not listed
};

// A place on the drive: the host names from the root down; empty for the root.
using HostComponents = std::vector<std::string>;

// The root's real path is used from here on; the short names given before in this run are
// loaded (alias_store.h).
void StartDrive(const std::string& driveRoot);
void StopDrive();
const std::string& DriveRootHost();
std::string HostPathOf(const HostComponents& components);
// The components of a host path inside the drive; false when it lies outside.
bool ComponentsOfHost(const std::string& hostPath, HostComponents& components);

// The current DOS directory: the process's current directory, as the last change of directory
// named it (so a directory reached through a symbolic link keeps its place in the tree). When
// another process has removed it, the nearest directory on its way that still exists becomes
// current (the root at last).
HostComponents CurrentComponents();
// The current DOS directory as the last change named it, even when it has been removed.
const HostComponents& RememberedComponents();
// Whether the process's current directory has been removed.
bool CurrentDirectoryRemoved();
// Changes the process's current directory; gives 0 or the host's errno.
int ChangeCurrentDirectory(const HostComponents& components);
// Changes the process's current directory to the directory open as `descriptor`, which the
// place `components` named when it was opened (the place it has from then on, while that still
// leads to it; else the place where it lies now); gives 0 or the host's errno.
int ChangeCurrentDirectoryTo(int descriptor, const HostComponents& components);
// Changes to the directory, or when it cannot be entered to the nearest one on its way that can,
// the root at last; gives 0 or the host's errno of the root.
int ChangeToNearestExisting(HostComponents components);
// The current DOS directory taken from the process's at the drive's start, and forgotten at its
// stop (current_directory.cpp).
void StartCurrentDirectory();
void StopCurrentDirectory();

// Opens a host path on the drive (the host path of a place, or of an entry in it) walking one
// component at a time, the host never following a symbolic link by itself: a link on the way is
// read and its target walked in its place, as long as every directory walked lies inside the
// drive or on the way down to it from "/". A link that leads outside fails with EXDEV, too many
// links with ELOOP. The final component is opened with `flags` and O_NOFOLLOW, so a link there
// fails with ELOOP, unless `followFinal`: then it is walked as the others are. Gives the
// descriptor, or -1 with errno set.
int OpenInDrive(const std::string& hostPath, int flags, mode_t mode, bool followFinal);
// The directory that holds the final component of a host path on the drive, walked as
// OpenInDrive walks (an O_PATH descriptor, or -1 with errno set), and that component's name.
int OpenParentInDrive(const std::string& hostPath, std::string& last);

// The listing of the one entry whose short name is `name`, when the upper-case legal host name
// `name` exists (such a name keeps itself); nullptr when the directory must be read to tell.
ListingPtr ListingOfKeptName(const std::string& hostDirectory, std::string_view name);

// The kind of an entry of a listing (a stat only for symbolic links).
EntryKind KindOf(const std::string& hostDirectory, const DirectoryEntry& entry);

struct Resolution {
    uint16_t error = 0;        // a DOS code: 3 path not found, 15 invalid drive
    int hostError = 0;         // the host's errno when a directory on the way could not be read
    HostComponents directory;  // the directory that holds the final entry (or that is named)
    std::string name;          // the final component as given, trailing blanks dropped
    bool itself = false;       // the path names `directory` itself (root, ".", "..", closing '\')
    bool found = false;        // the final entry exists (a dangling link counts): hostName, kind
    std::string hostName;
    EntryKind kind = EntryKind::Dangling;
    bool symlink = false;

    std::string DirectoryHost() const { return HostPathOf(directory); }
    std::string EntryHost() const;  // the found entry, or `directory` when `itself`
};

enum class FinalPart {
    Entry,    // the final component is looked up
    Pattern,  // the final component is a search pattern, taken as it is (also "." and "..")
};
// A relative path starts at `from` when given, else at CurrentComponents().
Resolution ResolveDosPath(std::string_view dosPath, FinalPart final,
                          const HostComponents* from = nullptr);

// `name` in the host directory `directory`.
std::string JoinHost(const std::string& directory, std::string_view name);
// The device and inode of a host directory; false when it cannot be looked at.
bool DirectoryIdentityOf(const std::string& hostDirectory, DirectoryIdentity& identity);
// An upper-case legal name that no other host name was given is its own short name.
bool KeepsItself(std::string_view upper);

// place_names.cpp: the DOS path of a place, short names joined by '\' ("" for the root); false
// when a directory on the way no longer holds the next component.
bool DosNamesOf(const HostComponents& components, std::string& dosPath);
// The length of the DOS directory text of a place ("\" and its DOS path); 0 when it cannot be
// named.
std::size_t DirectoryTextLength(const HostComponents& components);

}  // namespace platform

#endif
