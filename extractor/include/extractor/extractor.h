// The extractor: the files of a ZIP archive into one directory, flat, read through libzip.
//
// Each file of the archive is written under the last part of its stored name (see
// entry_names.h); directory entries are skipped; a symbolic link entry is never made into a link;
// a file that exists already is left as it is; file times are restored. Files are extracted on
// several threads at once, each with its own handle on the archive, while the lines come out in
// archive order. A large member is streamed, never held whole in memory.
#ifndef PLOVER_EXTRACTOR_EXTRACTOR_H
#define PLOVER_EXTRACTOR_EXTRACTOR_H

#include <functional>
#include <string>

namespace extractor {

// Exit codes of an extraction.
constexpr int kAllExtracted = 0;      // every file extracted or already there
constexpr int kSomeNotExtracted = 1;  // some file could not be extracted; its line says why
constexpr int kArchiveUnusable = 2;   // the archive or the target directory could not be used

// Asks for the password of the archive; false when none is given.
using PasswordSupplier = std::function<bool(std::string& password)>;

struct Request {
    std::string archivePath;            // host path of the archive
    std::string targetDirectory = ".";  // host directory that receives the files
    // Asked at most once, before extraction starts, when a file to extract is encrypted.
    PasswordSupplier askPassword;
    // Every line of the report, in archive order, without a line end.
    std::function<void(const std::string& line)> printLine;
    // While a large file is being extracted: its name and the share done so far. May be empty.
    std::function<void(const std::string& name, unsigned percent)> showProgress;
    // Threads extracting at once; 0: one per core, at most 8, and at most 4 for an archive of
    // small files, whose creation the file system serializes.
    unsigned workers = 0;
};

// One per core, at most 8.
unsigned DefaultWorkers();

// Extracts the archive as the request says; gives one of the exit codes above.
int Extract(const Request& request);

}  // namespace extractor

#endif
