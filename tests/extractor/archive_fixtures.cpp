/*
 * Makes ZIP archives for the tests, alters chosen bytes in them, runs the extractor on them and
 * reports what came out. MakeArchive writes through libzip; the altering functions read the whole
 * file, find an entry's headers and data with EntriesOf, overwrite bytes without changing the
 * length, and write the file back. ExtractInto gathers what the extractor returns and prints, and
 * TreeOf lists what it left on disk.
 */
#include "archive_fixtures.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace extractor_testing {
namespace {

// ZIP fields are little-endian, so the loop starts at the last byte: 50 4B 01 02 gives 02014B50h.
// The cast keeps bytes from 80h up from being sign-extended.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// A failed ASSERT leaves this function alone, not its caller, which is why MakeArchive looks for a
// fatal failure after each member.
void AddMember(zip_t* archive, const Member& member) {
    zip_int64_t index = -1;
    if (member.directory) {
        index = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
        // The 0 leaves the buffer with the caller, and libzip reads it when the archive is closed,
        // so the member's data must live until then.
        zip_source_t* source =
            zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_flags_t flags = member.cp437Name ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
        index = zip_file_add(archive, member.name.c_str(), source, flags);
        // libzip takes over the source when the add succeeds; after a failure it is still ours to
        // free.
        if (index < 0) zip_source_free(source);
    }
    ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
    const auto at = static_cast<zip_uint64_t>(index);
    if (!member.directory) {
        ASSERT_EQ(zip_set_file_compression(archive, at, member.method, 0), 0);
    }
    if (member.encryption != ZIP_EM_NONE) {
        ASSERT_EQ(zip_file_set_encryption(archive, at, member.encryption, member.password.c_str()),
                  0);
    }
    if (member.modified != 0) {
        ASSERT_EQ(zip_file_set_mtime(archive, at, member.modified, 0), 0);
    }
    if (member.unixMode != 0) {
        // The Unix mode sits in the upper half of the external attributes: 0100644 is 81A4h and
        // becomes 81A40000h.
        const auto attributes = static_cast<zip_uint32_t>(member.unixMode) << 16;
        ASSERT_EQ(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes), 0);
    } else if (member.dosAttributes != 0) {
        ASSERT_EQ(
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, member.dosAttributes),
            0);
    }
}

}  // namespace

void MakeArchive(const std::string& path, const std::vector<Member>& members,
                 const std::string& comment) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    for (const Member& member : members) {
        AddMember(archive, member);
        if (testing::Test::HasFatalFailure()) {
            zip_discard(archive);
            return;
        }
    }
    const auto length = static_cast<zip_uint16_t>(comment.size());
    if (!comment.empty() && zip_set_archive_comment(archive, comment.data(), length) != 0)
        ADD_FAILURE() << "comment: " << zip_strerror(archive);
    // The members are compressed and the file is written here, so errors in their data can surface
    // as late as this call.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
    // An archive of no entries is no file at all for libzip; it is the bare end record.
    if (members.empty()) WriteBytes(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

bool HaveProgram(const std::string& name) {
    return RunShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Gives -1 when the command did not end by exiting, for example when a signal killed it.
int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunPython(const std::string& program) {
    if (!HaveProgram("python3")) return false;
    // mkstemp replaces the X's in place, so pattern holds the real file name afterwards. The file
    // is closed at once because WriteBytes opens it again by name.
    char pattern[] = "/tmp/plover-test-python-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return false;
    close(fd);
    WriteBytes(pattern, program);
    const bool ran = RunShell(std::string("python3 ") + pattern) == 0;
    std::remove(pattern);
    return ran;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Takes the last end signature and steps back by the directory's size, so the directory must lie
// directly before the end record. The local and data positions come from recorded offsets and hold
// only if those count from the first byte of bytes. No end record gives an empty list.
std::vector<EntryBytes> EntriesOf(const std::string& bytes) {
    std::vector<EntryBytes> entries;
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) return entries;
    const std::size_t directorySize = Read32(bytes, end + 12);
    std::size_t at = end - directorySize;
    while (at < end && Read32(bytes, at) == 0x02014b50) {
        EntryBytes entry;
        entry.central = at;
        const std::size_t nameLength = Read16(bytes, at + 28);
        entry.name = bytes.substr(at + 46, nameLength);
        entry.local = Read32(bytes, at + 42);
        entry.dataLength = Read32(bytes, at + 20);
        // The local header states its own name and extra lengths, and its extra field can differ
        // from the central one, so both are read from there.
        entry.data =
            entry.local + 30 + Read16(bytes, entry.local + 26) + Read16(bytes, entry.local + 28);
        entries.push_back(entry);
        // A central header has 46 fixed bytes, then name, extra field and comment. With a
        // five-letter name and neither of the others, the next header starts 51 bytes on.
        at += 46 + nameLength + Read16(bytes, at + 30) + Read16(bytes, at + 32);
    }
    return entries;
}

// Returns the first entry of that name. A missing one marks the test as failed but does not stop
// it, and the caller goes on with zero positions.
EntryBytes EntryNamed(const std::string& bytes, const std::string& name) {
    for (const EntryBytes& entry : EntriesOf(bytes))
        if (entry.name == name) return entry;
    ADD_FAILURE() << "no entry " << name;
    return EntryBytes{};
}

void ClearCrc(const std::string& path, const std::string& name) {
    std::string bytes = ReadBytes(path);
    const EntryBytes entry = EntryNamed(bytes, name);
    // Four bytes replace four, so the local header's position stays valid for the next line.
    bytes.replace(entry.central + 16, 4, 4, '\0');
    bytes.replace(entry.local + 14, 4, 4, '\0');
    WriteBytes(path, bytes);
}

void SetFlags(const std::string& path, const std::string& name, std::uint16_t flags) {
    std::string bytes = ReadBytes(path);
    const EntryBytes entry = EntryNamed(bytes, name);
    // The whole field is overwritten, low byte first: 0801h is stored as 01 08.
    const char little[2] = {static_cast<char>(flags & 0xFF), static_cast<char>(flags >> 8)};
    bytes.replace(entry.central + 8, 2, little, 2);
    bytes.replace(entry.local + 6, 2, little, 2);
    WriteBytes(path, bytes);
}

void ChangeDataByte(const std::string& path, const std::string& name, std::size_t offset) {
    std::string bytes = ReadBytes(path);
    const EntryBytes entry = EntryNamed(bytes, name);
    ASSERT_LT(offset, entry.dataLength);
    // The exclusive or with a nonzero value is certain to change the byte, and a second call with
    // the same offset restores it.
    bytes[entry.data + offset] = static_cast<char>(bytes[entry.data + offset] ^ 0x55);
    WriteBytes(path, bytes);
}

Extraction ExtractInto(const std::string& archive, const std::string& directory,
                       const std::string& password, unsigned workers) {
    Extraction extraction;
    extractor::Request request;
    request.archivePath = archive;
    request.targetDirectory = directory;
    request.workers = workers;
    request.printLine = [&](const std::string& line) { extraction.lines.push_back(line); };
    // The question is counted before it is answered, so one refused for want of a password counts
    // too.
    request.askPassword = [&](std::string& given) {
        ++extraction.passwordQuestions;
        given = password;
        return !password.empty();
    };
    extraction.code = extractor::Extract(request);
    return extraction;
}

// In the walk, relative is either empty or ends with a slash, so names can be appended directly. A
// directory that cannot be opened is listed without its contents.
std::vector<std::string> TreeOf(const std::string& root) {
    std::vector<std::string> tree;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        DIR* directory = opendir((root + "/" + relative).c_str());
        if (directory == nullptr) return;
        while (dirent* item = readdir(directory)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = relative + name;
            struct stat status {};
            // lstat looks at a link itself, so a link to a directory is listed with '@' and not
            // entered.
            lstat((root + "/" + path).c_str(), &status);
            if (S_ISDIR(status.st_mode)) {
                tree.push_back(path + "/");
                walk(path + "/");
            } else {
                tree.push_back(S_ISLNK(status.st_mode) ? path + "@" : path);
            }
        }
        closedir(directory);
    };
    walk("");
    // readdir gives names in no particular order; sorting lets tests compare against a fixed list.
    std::sort(tree.begin(), tree.end());
    return tree;
}

// For a link this is the link's own time. A path that cannot be examined gives 0.
std::time_t ModifiedOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mtime;
}

}  // namespace extractor_testing
