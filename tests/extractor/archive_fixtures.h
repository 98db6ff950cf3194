// Archives for the extractor's tests: written with libzip's writing side or with Python's
// zipfile, and changed byte by byte where a test needs a damaged or unusual one.
#ifndef PLOVER_TESTS_EXTRACTOR_ARCHIVE_FIXTURES_H
#define PLOVER_TESTS_EXTRACTOR_ARCHIVE_FIXTURES_H

#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "extractor/extractor.h"

namespace extractor_testing {

struct Member {
    std::string name{};
    std::string data{};
    zip_int32_t method = ZIP_CM_DEFLATE;
    zip_uint16_t encryption = ZIP_EM_NONE;
    std::string password{};
    std::time_t modified = 0;         // 0: libzip's choice
    mode_t unixMode = 0;              // 0: none set; S_IFLNK | 0777 makes a symbolic link entry
    std::uint32_t dosAttributes = 0;  // with no unixMode: set, made on DOS, when not 0
    bool cp437Name = false;  // the name's bytes are stored as they are, without the UTF-8 flag
    bool directory = false;  // added as a directory entry (name without the closing '/')
};

// Writes the archive with libzip; aborts the test on failure.
void MakeArchive(const std::string& path, const std::vector<Member>& members,
                 const std::string& comment = "");

// Runs a Python 3 program (its text); false when it fails or Python is missing.
bool RunPython(const std::string& program);
bool HaveProgram(const std::string& name);
// Runs a shell command line; its exit status.
int RunShell(const std::string& command);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Where one entry's pieces lie in an archive's bytes (classic end record only).
struct EntryBytes {
    std::string name;
    std::size_t central = 0;  // its central directory header
    std::size_t local = 0;    // its local header
    std::size_t data = 0;     // its (encrypted, compressed) data
    std::size_t dataLength = 0;
};
std::vector<EntryBytes> EntriesOf(const std::string& bytes);
EntryBytes EntryNamed(const std::string& bytes, const std::string& name);

// Sets the CRC field of the entry to 0 in its local and central headers (as 7-Zip writes AES
// entries of vendor version 2).
void ClearCrc(const std::string& path, const std::string& name);
// Sets the general purpose flags of the entry in its local and central headers.
void SetFlags(const std::string& path, const std::string& name, std::uint16_t flags);
// Changes one byte of the entry's data, `offset` bytes into it.
void ChangeDataByte(const std::string& path, const std::string& name, std::size_t offset);

// The outcome of one extraction: its exit code, its lines and how often it asked for a password.
struct Extraction {
    int code = -1;
    std::vector<std::string> lines;
    int passwordQuestions = 0;
};
// Extracts through the library; `password` empty: none is given.
Extraction ExtractInto(const std::string& archive, const std::string& directory,
                       const std::string& password = "", unsigned workers = 0);

// Every entry under `root`, as paths relative to it, sorted; directories end with '/', links
// with '@'.
std::vector<std::string> TreeOf(const std::string& root);

// The file's modification time.
std::time_t ModifiedOf(const std::string& path);

}  // namespace extractor_testing

#endif
