// The extractor: the files of a ZIP archive into one directory, flat. The archive is read once
// into its model (archive_model.h), which listing, testing and extraction all use. Stored and
// deflated members are read straight from the archive's file and inflated here; encrypted ones
// are decrypted by libzip, and members of other methods read through it.
//
// Each file of the archive is written under the last part of its stored name (see
// entry_names.h); directory entries are skipped; a symbolic link entry is never made into a link;
// a file that exists already is left as it is; file times and the permission bits that Unix
// archivers store are restored (masked by the umask, never setuid, setgid or sticky; the owner
// always keeps the write bit, and a file that DOS marked read-only loses only the write bits of
// group and others). An archive that the model finds damaged as a whole (read in two ways,
// headers that disagree, members sharing data as zip bombs do) is refused before anything is
// written. Files are extracted on several threads at once, while the lines come out in archive
// order. A large member is streamed, never held whole in memory.
#ifndef PLOVER_EXTRACTOR_EXTRACTOR_H
#define PLOVER_EXTRACTOR_EXTRACTOR_H

#include <functional>
#include <string>

namespace extractor {

// Exit codes of an extraction.
constexpr int kAllExtracted = 0;      // every file written (tested: every file sound)
constexpr int kSomeNotExtracted = 1;  // some file was not written (or not sound); its line says why
constexpr int kArchiveUnusable = 2;   // no file was written (or sound), or the archive or the
                                      // target directory could not be used
// 128 + the number of the ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that stopped the
// extraction; the file being written was removed, and the signal has been taken from the
// process.
constexpr int kInterruptedBase = 128;

// Asks for the password of the archive, as UTF-8 text; false when none is given.
using PasswordSupplier = std::function<bool(std::string& password)>;

enum class Mode {
    Extract,
    Test,  // every file read and checked (its CRC or authentication code), nothing written
};

struct Request {
    std::string archivePath;            // host path of the archive
    std::string targetDirectory = ".";  // host directory that receives the files
    Mode mode = Mode::Extract;
    // Asked at most once, before extraction starts, when a file to extract is encrypted. The
    // password is tried as UTF-8 and then in code page 437 (as DOS and Windows tools store it).
    PasswordSupplier askPassword;
    // Every line of the report, in archive order, without a line end. Lines about a member name
    // its stored path.
    std::function<void(const std::string& line)> printLine;
    // The line that says the archive or the directory cannot be used. printLine when empty.
    std::function<void(const std::string& line)> printError;
    // While a large file is being extracted: its name and the share done so far. May be empty.
    std::function<void(const std::string& name, unsigned percent)> showProgress;
    // The progress shown stops short of the file's end (an error, an interruption). May be
    // empty.
    std::function<void()> cutProgress;
    // Threads extracting at once; 0: one per core, at most 8, and at most 4 for an archive of
    // small files, whose creation the file system serializes.
    unsigned workers = 0;
};

// One per core, at most 8.
unsigned DefaultWorkers();

// Extracts (or tests) the archive as the request says; gives one of the exit codes above.
int Extract(const Request& request);

// Lists the entries of the archive through `printLine`: size, date, time, method and stored
// name, then the totals. kAllExtracted, or kArchiveUnusable when the archive cannot be read.
int List(const Request& request);

}  // namespace extractor

#endif
