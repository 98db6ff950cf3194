// Opening an archive through libzip: an ordinary archive, a self-extractor (a program in front
// of the archive) and the view that lets stored AES entries without a CRC be read.
#ifndef PLOVER_EXTRACTOR_ARCHIVE_FILE_H
#define PLOVER_EXTRACTOR_ARCHIVE_FILE_H

#include <zip.h>

#include <cstdint>
#include <string>

#include "extractor/central_directory.h"

namespace extractor {

// Where an archive's bytes are: its host file and the offset at which the archive begins in it.
// The offset is 0 for an ordinary archive and for a self-extractor whose offsets were adjusted
// to count from the start of the file; it is the length of the program in front for one whose
// offsets count from the archive's own start.
// Names marked as UTF-8 that are not are read with the mark taken off (the location's patches)
// and taken raw.
struct ArchiveLocation {
    std::string path;
    std::uint64_t start = 0;
    CentralDirectory directory;
};

// What the records at the end of an archive say about its central directory. The offset is as
// stored, counted from where the archive believes it begins.
struct EndRecord {
    bool found = false;
    std::uint64_t position = 0;  // of the end record (the ZIP64 one when there is one)
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t entries = 0;  // the entries of the whole archive
    bool oneDisk = false;       // every number of a disk is 0, all entries on it
};

// Reads the end-of-central-directory record (and the ZIP64 one it points to) of the file behind
// `fd`. Only locates; the archive itself is read by libzip.
EndRecord ReadEndRecord(int fd);

// The number of bytes in front of the archive when its offsets count from its own start: the
// central directory ends where the end record begins, so it starts `directorySize` bytes before
// that, which must be `directoryOffset` bytes after the archive's start. 0 when there are none
// or the record does not add up.
std::uint64_t LeadingBytes(const EndRecord& record);

// The host path of an archive named on the command line: as it is when its last part has an
// extension; otherwise with ".ZIP" supplied, or ".zip" when only a file of that name exists.
std::string HostArchivePath(const std::string& path);

enum class OpenFailure { None, Missing, NotAFile, Empty, Unreadable };

// True, with the kind of failure (and the system's words in `detail`), when the path names no
// regular file with something in it.
bool ArchiveFileFailure(const std::string& path, OpenFailure& failure, std::string& detail);

// Opens the archive at `path` for reading, as it is or, for a self-extractor whose offsets count
// from the archive's start, from where the archive begins; `location` tells which. On failure
// gives nullptr, the kind of failure and libzip's words for it in `detail`. libzip reads the file
// through a source of ours (zip_source_function_create) that starts at the location's offset.
zip_t* OpenArchive(const std::string& path, ArchiveLocation& location, OpenFailure& failure,
                   std::string& detail);
// Opens the archive again at a location OpenArchive found (one handle per thread).
zip_t* ReopenArchive(const ArchiveLocation& location);

// A second handle on the archive in which every stored AES entry (actual method 0 in its AES
// extra field of the central directory) reads as deflated. Opening such an entry there with
// ZIP_FL_COMPRESSED gives its decrypted bytes, which for a stored entry are its contents, with
// the authentication code checked by libzip and without the CRC check: the way to read stored
// AES entries of vendor version 2, which carry no CRC. nullptr when there is no such entry or
// the archive cannot be opened so.
zip_t* OpenStoredAesView(const ArchiveLocation& location);

}  // namespace extractor

#endif
