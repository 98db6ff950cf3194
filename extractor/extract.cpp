#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "extractor/archive_file.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "extractor/interruption.h"
#include "extractor/member.h"
#include "extractor/report.h"
#include "platform/cp437.h"

namespace extractor {
namespace {

constexpr unsigned kMostWorkers = 8;
// The file system serializes the creation of files in one directory, so for an archive of small
// files (a mean size below this) more than a few threads only contend for it.
constexpr std::uint64_t kSmallFileBytes = 64 * 1024;
constexpr unsigned kSmallFileWorkers = 4;
// Files from this size on show their progress while they are being extracted.
constexpr std::uint64_t kProgressBytes = 4 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr zip_uint16_t kExtendedTimestamp = 0x5455;
constexpr mode_t kDefaultMode = 0666;  // before the umask
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr zip_uint32_t kDosReadOnly = 0x01;
constexpr zip_uint32_t kDosDirectory = 0x10;

// One entry of the archive: what the central directory says, what is planned for it and, for
// a file to extract, what its thread reports.
struct Entry {
    Member member;
    std::string shown;     // the stored name, printable
    std::string hostName;  // the flat name, for files
    bool extract = false;  // a file to write; the others have their outcome from the start
    bool haveTime = false;
    std::time_t modified = 0;
    mode_t mode = kDefaultMode;  // the file's permission bits, before the umask
    Outcome outcome = Outcome::Extracted;
    std::string detail;
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> done{false};
};

// The state of one extraction, shared by its threads. Threads take the files in archive order;
// `entries` never changes size once planned, so its elements stay where they are.
struct Run {
    const Request* request = nullptr;
    ArchiveLocation location;
    int directory = -1;
    std::vector<Entry> entries;
    std::vector<std::size_t> files;  // the entries to extract, in archive order
    std::atomic<std::size_t> nextFile{0};
    bool havePassword = false;
    std::vector<std::string> passwords;           // the forms to try, in order
    std::atomic<std::size_t> workingPassword{0};  // the form that opened a member last
    std::time_t earliestDosTime = 0;              // 1980-01-01 00:00 here
    std::atomic<bool> stop{false};                // an ending signal came
    std::mutex mutex;
    bool planned = false;              // the threads may start taking files
    const Entry* awaited = nullptr;    // the entry the report waits for
    std::condition_variable started;   // `planned` became true
    std::condition_variable finished;  // the awaited entry is done
};

void Print(const Run& run, const std::string& line) {
    if (run.request->printLine) run.request->printLine(line);
}

void PrintError(const Run& run, const std::string& line) {
    if (run.request->printError)
        run.request->printError(line);
    else
        Print(run, line);
}

bool IsUnixHost(zip_uint8_t system) {
    return system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X;
}

// Directory: a stored name ending in a separator, or an empty entry with the directory
// attribute (Unix mode or DOS attribute 10h). Link: a Unix symbolic link mode.
void Classify(zip_t* archive, Entry& entry) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, entry.member.index, 0, &system, &attributes);
    const mode_t mode = attributes >> 16;
    const bool fromUnix = IsUnixHost(system);
    const bool directoryAttribute = fromUnix ? S_ISDIR(mode) : (attributes & kDosDirectory) != 0;
    if (NamesDirectory(entry.member.name) || (directoryAttribute && entry.member.size == 0)) {
        entry.outcome = Outcome::Directory;
    } else if (fromUnix && S_ISLNK(mode)) {
        entry.outcome = Outcome::Link;
    } else {
        entry.hostName = FlatName(entry.member.rawName ? ValidUtf8(entry.member.name)
                                                       : std::string_view(entry.member.name));
        entry.outcome = entry.hostName.empty() ? Outcome::NoName : Outcome::Extracted;
    }
    // The permission bits a Unix archiver stored (never setuid, setgid or sticky); DOS's
    // read-only mark takes the write bits away; the default for the rest.
    if (fromUnix && mode != 0)
        entry.mode = mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    else if (!fromUnix && (attributes & kDosReadOnly) != 0)
        entry.mode = kDefaultMode & ~kWriteBits;
}

// The modification time: the Unix time of the extended timestamp field when there is one (exact
// and in UTC), the DOS time of the entry otherwise.
void ReadTime(zip_t* archive, const zip_stat_t& stat, std::time_t earliestDosTime, Entry& entry) {
    zip_uint16_t length = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(
        archive, entry.member.index, kExtendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    if (field != nullptr && length >= 5 && (field[0] & 1) != 0) {
        const std::uint32_t seconds =
            field[1] | (field[2] << 8) | (field[3] << 16) | (std::uint32_t{field[4]} << 24);
        entry.modified = static_cast<std::int32_t>(seconds);
        entry.haveTime = true;
    } else if ((stat.valid & ZIP_STAT_MTIME) != 0) {
        // A DOS date of 0 (or with a month or day of 0) comes before any DOS date can be: it
        // stands for the earliest, 1980-01-01 00:00.
        entry.modified = std::max(stat.mtime, earliestDosTime);
        entry.haveTime = true;
    }
}

void PlanEntry(const Run& run, zip_t* archive, zip_uint64_t index,
               std::unordered_set<std::string>& names, Entry& entry) {
    entry.member.index = index;
    const std::vector<std::uint64_t>& invalid = run.location.directory.invalidNames;
    entry.member.rawName = std::binary_search(invalid.begin(), invalid.end(), index);
    zip_stat_t stat;
    const zip_flags_t flags = entry.member.rawName ? ZIP_FL_ENC_RAW : 0;
    if (zip_stat_index(archive, index, flags, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
        entry.shown = "entry " + std::to_string(index + 1);
        entry.outcome = Outcome::Damaged;
        entry.detail = zip_strerror(archive);
        return;
    }
    Member& member = entry.member;
    member.name = stat.name;
    member.size = stat.size;
    member.method = stat.comp_method;
    member.encryption = stat.encryption_method;
    member.crcKnown = (stat.valid & ZIP_STAT_CRC) != 0;
    member.crc = stat.crc;
    entry.shown = Printable(member.name);
    Classify(archive, entry);
    if (run.request->mode == Mode::Test) {
        // Every entry's data is tested, whatever would become of it.
        entry.extract = entry.outcome != Outcome::Directory;
        if (entry.extract) entry.outcome = Outcome::Extracted;
        return;
    }
    if (entry.outcome != Outcome::Extracted) return;
    // A second entry of the same name finds the first one's file there.
    if (!names.insert(entry.hostName).second) {
        entry.outcome = Outcome::Exists;
        return;
    }
    entry.extract = true;
    ReadTime(archive, stat, run.earliestDosTime, entry);
}

void Plan(Run& run, zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    run.entries = std::vector<Entry>(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    std::unordered_set<std::string> names;
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        PlanEntry(run, archive, i, names, run.entries[i]);
        if (run.entries[i].extract) run.files.push_back(i);
    }
}

// The UTF-8 text in code page 437; false when some character has no code there.
bool Cp437Form(const std::string& text, std::string& cp437) {
    cp437.clear();
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = CharacterAt(text, at);
        std::uint8_t code = 0;
        if (character.length == 0 || !platform::UnicodeToCp437(character.value, code)) return false;
        cp437 += static_cast<char>(code);
        at += character.length;
    }
    return true;
}

void AskPasswordWhenNeeded(Run& run) {
    const bool needed = std::any_of(run.files.begin(), run.files.end(), [&](std::size_t i) {
        const std::uint16_t encryption = run.entries[i].member.encryption;
        return encryption != ZIP_EM_NONE && zip_encryption_method_supported(encryption, 0);
    });
    std::string typed;
    if (!needed || !run.request->askPassword || !run.request->askPassword(typed)) return;
    run.havePassword = true;
    run.passwords.push_back(typed);
    std::string cp437;
    if (Cp437Form(typed, cp437) && cp437 != typed) run.passwords.push_back(cp437);
}

// Removes the file this extraction created, and only that: the name may have been taken over
// by someone else meanwhile.
void RemoveCreated(const Run& run, const std::string& name, const struct stat& created) {
    struct stat now {};
    if (fstatat(run.directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == created.st_dev && now.st_ino == created.st_ino)
        unlinkat(run.directory, name.c_str(), 0);
}

void SetTime(int fd, const Entry& entry) {
    if (!entry.haveTime) return;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = entry.modified;
    futimens(fd, times);
}

bool IsPasswordFailure(Outcome outcome) {
    return outcome == Outcome::WrongPassword || outcome == Outcome::DamagedOrWrongPassword;
}

// The file for the member, created exclusively and without following a link, in the target
// directory itself, so that nothing there is ever overwritten or written through. -1, with the
// outcome, when it cannot be.
int CreateFile(const Run& run, Entry& entry, struct stat& created) {
    const int fd = openat(run.directory, entry.hostName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    if (fd < 0) {
        entry.outcome = errno == EEXIST ? Outcome::Exists : Outcome::CannotCreate;
        entry.detail = std::strerror(errno);
        return -1;
    }
    fstat(fd, &created);
    return fd;
}

// Reads the opened member into the file (`fd` -1 when testing), from its start.
void CopyInto(Run& run, Handles& handles, Entry& entry, zip_file_t* file, bool throughView,
              const char* password, int fd) {
    if (fd >= 0 && entry.written.load() > 0 &&
        (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)) {
        entry.outcome = Outcome::CannotWrite;
        entry.detail = std::strerror(errno);
        return;
    }
    entry.written.store(0);
    entry.outcome = CopyMember(handles, entry.member, file, throughView, password, fd,
                               entry.written, run.stop, entry.detail);
}

// Writes one file, or tests it. An encrypted one is opened with each form of the password in
// turn, from the one that served last, until one is not refused; a member whose data then turns
// out wrong (traditional encryption lets one wrong password in 256 through its check) is read
// again with the next form.
void ExtractFile(Run& run, Handles& handles, Entry& entry) {
    if (!Readable(entry.member, entry.outcome, entry.detail)) return;
    const bool encrypted = entry.member.encryption != ZIP_EM_NONE;
    if (encrypted && !run.havePassword) {
        entry.outcome = Outcome::NoPassword;
        return;
    }
    const bool testing = run.request->mode == Mode::Test;
    const std::size_t forms = encrypted ? run.passwords.size() : 1;
    const std::size_t first = encrypted ? run.workingPassword.load() : 0;
    int fd = -1;
    struct stat created {};
    for (std::size_t tried = 0; tried < forms; ++tried) {
        const std::size_t form = (first + tried) % forms;
        const char* password = encrypted ? run.passwords[form].c_str() : nullptr;
        bool throughView = false;
        zip_file_t* file =
            OpenMember(handles, entry.member, password, throughView, entry.outcome, entry.detail);
        if (file == nullptr) {
            if (IsPasswordFailure(entry.outcome)) continue;
            break;
        }
        if (!testing && fd < 0 && (fd = CreateFile(run, entry, created)) < 0) {
            zip_fclose(file);
            return;
        }
        CopyInto(run, handles, entry, file, throughView, password, fd);
        zip_fclose(file);
        if (!IsPasswordFailure(entry.outcome)) {
            if (encrypted && entry.outcome == Outcome::Extracted) run.workingPassword.store(form);
            break;
        }
    }
    if (fd < 0) return;
    if (entry.outcome == Outcome::Extracted) SetTime(fd, entry);
    if (close(fd) != 0 && entry.outcome == Outcome::Extracted) {
        entry.outcome = Outcome::CannotWrite;
        entry.detail = std::strerror(errno);
    }
    if (IsFailure(entry.outcome)) RemoveCreated(run, entry.hostName, created);
}

void MarkDone(Run& run, Entry& entry) {
    bool awaited = false;
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        entry.done.store(true, std::memory_order_release);
        awaited = run.awaited == &entry;
    }
    if (awaited) run.finished.notify_one();
}

// One thread: takes the next file until none is left. Owns `archive`; without one, opens the
// archive itself meanwhile the files are being planned, and leaves the files to the others when
// it cannot (the thread with the planning handle is always there).
void Work(Run& run, zip_t* archive) {
    HoldEndingSignals();
    Handles handles;
    handles.location = &run.location;
    handles.archive = archive != nullptr ? archive : ReopenArchive(run.location);
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.started.wait(lock, [&] { return run.planned; });
    }
    while (handles.archive != nullptr && !run.stop.load()) {
        const std::size_t next = run.nextFile.fetch_add(1);
        if (next >= run.files.size()) break;
        Entry& entry = run.entries[run.files[next]];
        ExtractFile(run, handles, entry);
        MarkDone(run, entry);
    }
    CloseHandles(handles);
}

bool ShowsProgress(const Run& run, const Entry& entry) {
    return run.request->showProgress && entry.member.size >= kProgressBytes;
}

// Waits until the entry's thread is done with it, or an ending signal came, showing its
// progress meanwhile. True when progress was shown.
bool AwaitEntry(Run& run, const Entry& entry) {
    unsigned shown = 101;
    std::unique_lock<std::mutex> lock(run.mutex);
    run.awaited = &entry;
    while (!entry.done.load(std::memory_order_acquire) && !run.stop.load()) {
        if (run.finished.wait_for(lock, kProgressInterval) != std::cv_status::timeout) continue;
        if (!ShowsProgress(run, entry)) continue;
        const auto percent = static_cast<unsigned>(entry.written.load(std::memory_order_relaxed) *
                                                   100 / entry.member.size);
        if (percent == shown) continue;
        shown = percent;
        lock.unlock();
        run.request->showProgress(entry.shown, percent);
        lock.lock();
    }
    run.awaited = nullptr;
    return shown != 101;
}

std::string LineOf(const Run& run, const Entry& entry) {
    if (run.request->mode == Mode::Test)
        return TestLineFor(entry.outcome, entry.shown, entry.detail);
    return LineFor(entry.outcome, entry.shown, entry.detail);
}

void CutProgress(const Run& run) {
    if (run.request->cutProgress) run.request->cutProgress();
}

// Stops the extraction: the threads finish what they read at once and take nothing more.
void OnEndingSignal(Run& run) {
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.stop.store(true);
    }
    run.finished.notify_all();
}

void StartPlanned(Run& run) {
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.planned = true;
    }
    run.started.notify_all();
}

// The number of threads for the planned files: as many as asked for; without a number, one per
// core (at most 8), at most 4 for small files.
unsigned WorkersFor(const Run& run) {
    std::uint64_t bytes = 0;
    for (const std::size_t i : run.files) bytes += run.entries[i].member.size;
    unsigned workers = run.request->workers;
    if (workers == 0) {
        const bool small = bytes < kSmallFileBytes * std::max<std::size_t>(run.files.size(), 1);
        workers = small ? std::min(DefaultWorkers(), kSmallFileWorkers) : DefaultWorkers();
    }
    return static_cast<unsigned>(std::clamp<std::size_t>(run.files.size(), 1, workers));
}

// Plans the entries and extracts the files. Some threads start at once and open the archive for
// themselves while the entries are planned, the others once the plan tells how many are wanted;
// the last one takes the handle used for planning. The lines come in archive order as the files
// are done. Gives the number of files not extracted.
std::size_t ExtractAll(Run& run, zip_t* archive, int& signal) {
    const unsigned first = run.request->workers != 0
                               ? run.request->workers
                               : std::min(DefaultWorkers(), kSmallFileWorkers);
    const auto entries =
        static_cast<std::size_t>(std::max<zip_int64_t>(zip_get_num_entries(archive, 0), 1));
    std::vector<std::thread> threads;
    while (threads.size() + 1 < std::min<std::size_t>(first, entries))
        threads.emplace_back(Work, std::ref(run), nullptr);
    Plan(run, archive);
    AskPasswordWhenNeeded(run);
    Interruption interruption;
    WatchEndingSignals(interruption, [&run] { OnEndingSignal(run); });
    while (threads.size() + 1 < WorkersFor(run)) threads.emplace_back(Work, std::ref(run), nullptr);
    threads.emplace_back(Work, std::ref(run), archive);
    StartPlanned(run);
    std::size_t failures = 0;
    for (Entry& entry : run.entries) {
        const bool progress = entry.extract && AwaitEntry(run, entry);
        if (run.stop.load()) break;
        if (progress && entry.outcome != Outcome::Extracted) CutProgress(run);
        const std::string line = LineOf(run, entry);
        if (!line.empty()) Print(run, line);
        if (IsFailure(entry.outcome)) ++failures;
    }
    for (std::thread& thread : threads) thread.join();
    signal = StopWatching(interruption);
    if (signal != 0) CutProgress(run);
    return failures;
}

std::string OpenFailureLine(OpenFailure failure, const std::string& path,
                            const std::string& detail) {
    const std::string shown = Printable(path);
    switch (failure) {
        case OpenFailure::Missing:
            return "Archive not found: " + shown;
        case OpenFailure::NotAFile:
            return "Not an archive, not a file: " + shown;
        case OpenFailure::Empty:
            return "Cannot read " + shown + ": the file is empty, not a ZIP archive";
        default:
            return "Cannot read " + shown + ": damaged, truncated or not a ZIP archive (" + detail +
                   ")";
    }
}

bool Overlapping(const ArchiveLocation& location) {
    const int fd = open(location.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool overlap = MembersOverlap(fd, location.start, location.directory);
    close(fd);
    return overlap;
}

// 1980-01-01 00:00 in local time: the earliest a DOS date can say.
std::time_t EarliestDosTime() {
    std::tm earliest{};
    earliest.tm_year = 80;
    earliest.tm_mday = 1;
    earliest.tm_isdst = -1;
    return std::mktime(&earliest);
}

bool AnyFileEntry(const Run& run) {
    return std::any_of(run.entries.begin(), run.entries.end(),
                       [](const Entry& entry) { return entry.outcome != Outcome::Directory; });
}

}  // namespace

namespace {

// "  1234  deflate  2024-05-01 13:45  dir/a.txt": one entry of the listing.
std::string ListingRow(std::uint64_t size, const std::string& method, std::time_t modified,
                       bool haveTime, const std::string& name) {
    char date[32] = "                ";
    std::tm local{};
    if (haveTime && localtime_r(&modified, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    char row[96];
    std::snprintf(row, sizeof row, "%12llu  %-9s  %-16s  ", static_cast<unsigned long long>(size),
                  method.c_str(), date);
    return row + name;
}

// The method as the listing shows it: its name, or its number when it has none.
std::string ShortMethodName(std::int32_t method) {
    const std::string named = MethodName(method);
    const std::size_t open = named.find('(');
    return open == std::string::npos ? named : named.substr(open + 1, named.size() - open - 2);
}

}  // namespace

unsigned DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostWorkers);
}

int Extract(const Request& request) {
    Run run;
    run.request = &request;
    OpenFailure failure = OpenFailure::None;
    std::string detail;
    zip_t* archive = OpenArchive(request.archivePath, run.location, failure, detail);
    if (archive == nullptr) {
        PrintError(run, OpenFailureLine(failure, request.archivePath, detail));
        return kArchiveUnusable;
    }
    if (Overlapping(run.location)) {
        PrintError(run,
                   "Cannot read " + Printable(request.archivePath) +
                       ": damaged, its members overlap (possibly a zip bomb); nothing extracted");
        zip_discard(archive);
        return kArchiveUnusable;
    }
    if (request.mode == Mode::Extract) {
        run.directory = open(request.targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (run.directory < 0) {
            PrintError(run, "Cannot use the directory " + Printable(request.targetDirectory) +
                                ": " + std::strerror(errno));
            zip_discard(archive);
            return kArchiveUnusable;
        }
    }
    run.earliestDosTime = EarliestDosTime();
    int signal = 0;
    const std::size_t failures = ExtractAll(run, archive, signal);
    if (run.directory >= 0) close(run.directory);
    if (signal != 0) return kInterruptedBase + signal;
    if (!AnyFileEntry(run)) Print(run, "No files in the archive.");
    const bool testing = request.mode == Mode::Test;
    const std::string files = failures == 1 ? " file" : " files";
    if (failures > 0)
        Print(run, std::to_string(failures) + files +
                       (testing ? " failed the test." : " not extracted."));
    else if (testing && AnyFileEntry(run))
        Print(run, "No errors.");
    return failures > 0 ? kSomeNotExtracted : kAllExtracted;
}

int List(const Request& request) {
    Run run;
    run.request = &request;
    OpenFailure failure = OpenFailure::None;
    std::string detail;
    zip_t* archive = OpenArchive(request.archivePath, run.location, failure, detail);
    if (archive == nullptr) {
        PrintError(run, OpenFailureLine(failure, request.archivePath, detail));
        return kArchiveUnusable;
    }
    run.earliestDosTime = EarliestDosTime();
    Print(run, "        Size  Method     Date       Time   Name");
    Print(run, "------------  ---------  ----------------  ----");
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::uint64_t total = 0;
    bool anyEncrypted = false;
    const std::vector<std::uint64_t>& invalid = run.location.directory.invalidNames;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.member.index = static_cast<zip_uint64_t>(i);
        const bool raw = std::binary_search(invalid.begin(), invalid.end(), entry.member.index);
        zip_stat_t stat;
        if (zip_stat_index(archive, entry.member.index, raw ? ZIP_FL_ENC_RAW : 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            Print(run,
                  "Damaged entry " + std::to_string(i + 1) + " (" + zip_strerror(archive) + ")");
            continue;
        }
        ReadTime(archive, stat, run.earliestDosTime, entry);
        total += stat.size;
        const bool encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
        anyEncrypted = anyEncrypted || encrypted;
        Print(run, ListingRow(stat.size, ShortMethodName(stat.comp_method) + (encrypted ? "*" : ""),
                              entry.modified, entry.haveTime, Printable(stat.name)));
    }
    zip_discard(archive);
    Print(run, "------------                                 ----");
    char totals[64];
    std::snprintf(totals, sizeof totals, "%12llu  ", static_cast<unsigned long long>(total));
    Print(run, totals + std::string(31, ' ') + std::to_string(count) +
                   (count == 1 ? " entry" : " entries"));
    if (anyEncrypted) Print(run, "* encrypted");
    return kAllExtracted;
}

}  // namespace extractor
