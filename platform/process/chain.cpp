#include "platform/chain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr char kRestartLine[] = "PLOVER";
constexpr char kBatchLine[] = "BATCH";
// A hand-off larger than this is none: the manager's batch holds SHELL.RUN's lines and ten more.
constexpr off_t kLargestHandOff = 16 << 20;
// The record being rewritten, in the run folder, until it takes the record's place.
constexpr char kCompactedName[] = "aliases.new";
// A file larger than any run records (a million names) is not Plover's: it is left alone.
constexpr off_t kLargestStore = 64 << 20;
// A line holds two numbers, a short name, a host name of at most 255 bytes in hex and its end.
constexpr std::size_t kLongestLine = 1024;
// How long a program waits for another that holds the lock, in steps of kLockStep.
constexpr int kLockAttempts = 100;
constexpr useconds_t kLockStep = 2000;

// ---------------------------------------------------------------------------------------------
// The hand-off

bool WriteWhole(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteHandOff(const std::string& file, const std::string& text) {
    int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0) return false;
    const bool whole = WriteWhole(descriptor, text);
    const bool closed = close(descriptor) == 0;
    if (whole && closed) return true;
    // Half a hand-off must not be taken for one.
    if (truncate(file.c_str(), 0) != 0) unlink(file.c_str());
    return false;
}

bool HoldsLineEnd(const std::string& path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

// The whole of a hand-off file, read through one descriptor; false when it is no regular file of
// a hand-off's size.
bool ReadSmallFile(const std::string& file, std::string& text) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status {};
    bool read = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_size <= kLargestHandOff;
    text.clear();
    char chunk[4096];
    while (read) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || static_cast<off_t>(text.size()) + got > kLargestHandOff) read = false;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return read;
}

std::vector<std::string> HandOffLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The alias record

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseNumber(std::string_view text, uint64_t& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads the bytes of the record from `from` to `to` into `text`; false when they cannot be.
bool ReadRecord(int descriptor, off_t from, off_t to, std::string& text) {
    text.assign(static_cast<std::size_t>(to - from), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t read =
            pread(descriptor, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        got += static_cast<std::size_t>(read);
    }
    return true;
}

// The whole lines of `text`, each without its end, that a reader takes in (none longer than
// any record); `whole` is where the last of them ends.
std::vector<std::string_view> WholeLines(std::string_view text, std::size_t& whole) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', start)) {
        if (end - start <= kLongestLine) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    whole = start;
    return lines;
}

bool HoldsGoneLine(std::string_view text) {
    return text.rfind("G ", 0) == 0 || text.find("\nG ") != std::string_view::npos;
}

// The record's text without the lines of directories gone after them and the gone-lines: the
// lines a reader takes in to the same names. Lines that are no record go too.
std::string CompactedRecord(const std::vector<std::string_view>& lines) {
    using Identity = std::pair<uint64_t, uint64_t>;
    std::map<Identity, std::size_t> lastGone;  // each gone directory's last gone-line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Identity gone;
        if (ParseGoneLine(lines[i], gone.first, gone.second)) lastGone[gone] = i;
    }
    std::string kept;
    AliasLine record;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!ParseAliasLine(lines[i], record)) continue;
        auto gone = lastGone.find(Identity(record.device, record.inode));
        if (gone != lastGone.end() && gone->second > i) continue;
        kept += lines[i];
        kept.push_back('\n');
    }
    return kept;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The run folder

namespace {

// Where the run folder is made: the user's runtime directory (private and in memory) where the
// session has one, TMPDIR otherwise, and /tmp without either.
std::string MadeRunFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* place = std::getenv(variable);
        if (place == nullptr || place[0] != '/') continue;
        std::string pattern = std::string(place) + "/plover-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    std::string pattern = "/tmp/plover-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

bool MakeRunFolder(RunFolder& run) {
    const std::string pattern = MadeRunFolder();
    if (pattern.empty()) return false;
    run.folder = pattern;
    run.handOff = pattern + "/handoff";
    // The short names given in this run, shared by every program of the chain; the file must
    // be there for them to use it.
    run.aliases = pattern + "/aliases";
    int descriptor = open(run.aliases.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) close(descriptor);
    setenv(kAliasesVariable, run.aliases.c_str(), 1);
    setenv(kHandOffVariable, run.handOff.c_str(), 1);
    ClearHandOff(run.handOff);
    return true;
}

void RemoveRunFolder(const RunFolder& run) {
    if (run.folder.empty()) return;
    unlink(run.aliases.c_str());
    unlink((run.folder + "/" + kCompactedName).c_str());
    unlink(run.handOff.c_str());
    rmdir(run.folder.c_str());
}

namespace {

// The compaction itself, under the record's lock, which is given back before the descriptor
// is closed.
void CompactOpenRecord(const RunFolder& run, int descriptor, off_t& checked) {
    AliasRecordLock lock(descriptor);
    struct stat status {};
    std::string text;
    if (!lock.held() || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestStore) {
        return;
    }
    if (checked > status.st_size) checked = 0;  // cut short by someone: looked at anew
    std::size_t whole = 0;
    if (!ReadRecord(descriptor, checked, status.st_size, text)) return;
    WholeLines(text, whole);
    if (!HoldsGoneLine(std::string_view(text).substr(0, whole))) {
        checked += static_cast<off_t>(whole);
        return;
    }
    const std::string fresh = run.folder + "/" + kCompactedName;
    std::string kept;
    bool written = false;
    if (ReadRecord(descriptor, 0, status.st_size, text)) {
        kept = CompactedRecord(WholeLines(text, whole));
        const int out = open(
            fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        if (out >= 0) {
            written = WriteWhole(out, kept);
            written = close(out) == 0 && written;
        }
        written = written && rename(fresh.c_str(), run.aliases.c_str()) == 0;
        if (!written) unlink(fresh.c_str());
    }
    if (written) checked = static_cast<off_t>(kept.size());
}

}  // namespace

void CompactAliasRecord(const RunFolder& run, off_t& checked) {
    if (run.aliases.empty()) return;
    const int descriptor =
        open(run.aliases.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) return;
    CompactOpenRecord(run, descriptor, checked);
    close(descriptor);
}

// ---------------------------------------------------------------------------------------------
// The hand-off

const char* HandOffFile() {
    const char* file = std::getenv(kHandOffVariable);
    return file != nullptr && file[0] != '\0' ? file : nullptr;
}

void ClearHandOff(const std::string& file) {
    int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor >= 0) close(descriptor);
}

bool WriteBatchHandOff(const std::string& file, const BatchHandOff& batch) {
    if (batch.batch.empty() || HoldsLineEnd(batch.batch) || HoldsLineEnd(batch.subdirectory) ||
        batch.subdirectory.empty() || batch.subdirectory.find(' ') != std::string::npos) {
        return false;
    }
    return WriteHandOff(file, std::string(kBatchLine) + "\n" + batch.batch + "\n" +
                                  batch.subdirectory + " " + std::to_string(batch.device) + " " +
                                  std::to_string(batch.inode) + " " +
                                  std::to_string(batch.text.size()) + "\n" + batch.text);
}

bool ReadBatchHandOff(const std::string& file, BatchHandOff& batch) {
    std::string text;
    if (!ReadSmallFile(file, text)) return false;
    // "BATCH", the batch's path, "NAME DEVICE INODE LENGTH", then the batch's bytes.
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    const std::size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
    if (third == std::string::npos || text.compare(0, first, kBatchLine) != 0) return false;
    std::string_view fields[4];
    std::string_view rest = std::string_view(text).substr(second + 1, third - second - 1);
    for (std::string_view& field : fields) {
        const std::size_t blank = rest.find(' ');
        field = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    uint64_t length = 0;
    BatchHandOff read;
    read.batch = text.substr(first + 1, second - first - 1);
    read.subdirectory = std::string(fields[0]);
    if (!rest.empty() || read.batch.empty() || read.subdirectory.empty() ||
        !ParseNumber(fields[1], read.device) || !ParseNumber(fields[2], read.inode) ||
        !ParseNumber(fields[3], length) || length != text.size() - third - 1) {
        return false;
    }
    read.text = text.substr(third + 1);
    batch = std::move(read);
    return true;
}

bool TakeBatchHandOff(const std::string& file, BatchHandOff& batch) {
    if (!ReadBatchHandOff(file, batch)) return false;
    ClearHandOff(file);
    return true;
}

bool FileHoldsExactly(const std::string& path, const std::string& text) {
    const int descriptor =
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status {};
    bool same = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<uint64_t>(status.st_size) == text.size();
    std::string read(same ? text.size() : 0, '\0');
    std::size_t done = 0;
    while (same && done < read.size()) {
        const ssize_t got =
            pread(descriptor, read.data() + done, read.size() - done, static_cast<off_t>(done));
        if (got <= 0) same = false;
        if (got > 0) done += static_cast<std::size_t>(got);
    }
    close(descriptor);
    return same && read == text;
}

bool WriteRestartHandOff(const std::string& file, const std::string& directory) {
    return !HoldsLineEnd(directory) &&
           WriteHandOff(file, std::string(kRestartLine) + "\n" + directory + "\n");
}

std::string HandedOffBatch(const std::string& file) {
    BatchHandOff batch;
    return ReadBatchHandOff(file, batch) ? batch.batch : std::string();
}

bool HandedOffRestart(const std::string& file, std::string& directory) {
    std::vector<std::string> request = HandOffLines(file);
    if (request.size() < 2 || request[0] != kRestartLine) return false;
    directory = request[1];
    return true;
}

// ---------------------------------------------------------------------------------------------
// The alias record

int OpenAliasRecord() {
    const char* path = std::getenv(kAliasesVariable);
    if (path == nullptr || path[0] == '\0') return -1;
    // Not blocking on open: the name might be a pipe.
    int descriptor = open(path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

AliasRecordLock::AliasRecordLock(int descriptor) : descriptor_(descriptor) {
    if (descriptor_ < 0) return;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        usleep(kLockStep);
    }
}

AliasRecordLock::~AliasRecordLock() {
    if (held_) flock(descriptor_, LOCK_UN);
}

std::string AliasLineStart(uint64_t device, uint64_t inode) {
    return "A " + std::to_string(device) + " " + std::to_string(inode) + " ";
}

void AppendAliasLine(std::string& lines, std::string_view start, std::string_view hostName,
                     std::string_view shortName) {
    static constexpr char kDigits[] = "0123456789abcdef";
    lines += start;
    lines += shortName;
    lines.push_back(' ');
    std::size_t at = lines.size();
    lines.resize(at + 2 * hostName.size());
    for (char c : hostName) {
        lines[at++] = kDigits[static_cast<unsigned char>(c) >> 4];
        lines[at++] = kDigits[static_cast<unsigned char>(c) & 15];
    }
    lines += " .\n";
}

bool ParseAliasLine(std::string_view line, AliasLine& record) {
    std::string_view fields[6];
    std::size_t count = 0;
    while (!line.empty() && count < 6) {
        std::size_t blank = line.find(' ');
        fields[count++] = line.substr(0, blank);
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    if (count != 6 || !line.empty() || fields[0] != "A" || fields[5] != ".") return false;
    if (!ParseNumber(fields[1], record.device) || !ParseNumber(fields[2], record.inode)) {
        return false;
    }
    record.shortName = fields[3];
    std::string_view hex = fields[4];
    if (hex.empty() || hex.size() % 2 != 0) return false;
    record.hostName.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        char c = static_cast<char>(high * 16 + low);
        if (c == '/' || c == '\0') return false;
        record.hostName.push_back(c);
    }
    return record.hostName != "." && record.hostName != "..";
}

void AppendGoneLine(std::string& lines, uint64_t device, uint64_t inode) {
    lines += "G " + std::to_string(device) + " " + std::to_string(inode) + " .\n";
}

bool ParseGoneLine(std::string_view line, uint64_t& device, uint64_t& inode) {
    if (line.size() < 6 || line.substr(0, 2) != "G " || line.substr(line.size() - 2) != " .") {
        return false;
    }
    line = line.substr(2, line.size() - 4);
    const std::size_t blank = line.find(' ');
    return blank != std::string_view::npos && ParseNumber(line.substr(0, blank), device) &&
           ParseNumber(line.substr(blank + 1), inode);
}

bool ReadNewAliasLines(int descriptor, off_t& consumed, void (*take)(std::string_view line)) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || status.st_size > kLargestStore) return false;
    if (status.st_size <= consumed) {
        consumed = status.st_size;  // cut short by someone: what was read stays
        return true;
    }
    std::string text(static_cast<std::size_t>(status.st_size - consumed), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t read = pread(descriptor, text.data() + got, text.size() - got,
                             consumed + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        if (end - start <= kLongestLine) take(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    // A line still being written waits for the next look; a line longer than any record is
    // none and is passed over.
    if (text.size() - start > kLongestLine) start = text.size();
    consumed += static_cast<off_t>(start);
    return true;
}

bool AppendAliasLines(int descriptor, std::string lines, off_t& consumed) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
    // A line left unfinished (a program that ended while writing) is ended first, so that it
    // spoils no record of this program's.
    char last = '\n';
    if (status.st_size > 0 && pread(descriptor, &last, 1, status.st_size - 1) != 1) {
        last = '\n';
    }
    if (last != '\n') lines.insert(lines.begin(), '\n');
    std::size_t written = 0;
    while (written < lines.size()) {
        ssize_t wrote = write(descriptor, lines.data() + written, lines.size() - written);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        written += static_cast<std::size_t>(wrote);
    }
    // This program's own lines are known already.
    if (consumed == status.st_size) consumed += static_cast<off_t>(written);
    return true;
}

}  // namespace platform
