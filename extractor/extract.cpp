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
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "extractor/archive_file.h"
#include "extractor/central_directory.h"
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
// The report waits for this many files beyond the one it is to print, so that it does not wake
// for each small file.
constexpr std::size_t kLineBatch = 64;
// A libzip handle holds the whole central directory (some hundreds of bytes an entry): the
// handles of one run together hold at most about this much.
constexpr std::uint64_t kHandleBudgetBytes = 32 << 20;
constexpr std::uint64_t kHandleBytesPerEntry = 512;
constexpr zip_uint16_t kExtendedTimestamp = 0x5455;
constexpr zip_uint16_t kUnicodePath = 0x7075;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr mode_t kDefaultMode = 0666;  // before the umask
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr zip_uint32_t kDosReadOnly = 0x01;
constexpr zip_uint32_t kDosDirectory = 0x10;

// One entry of the archive: what the central directory says, what is planned for it and, for
// a file to extract, what its thread reports. Kept small: an archive may have a million.
struct Entry {
    Member member;
    bool unnamed = false;  // its header could not be read: it is named by its number
    bool extract = false;  // a file to write; the others have their outcome from the start
    bool haveTime = false;
    Outcome outcome = Outcome::Extracted;
    mode_t mode = kDefaultMode;  // the file's permission bits, before the umask
    std::time_t modified = 0;
    std::unique_ptr<std::string> detail;  // only for an outcome that has one
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> done{false};
};

// libzip handles on the archive, for the members that are not plain: opened when first needed,
// at most `most` of them, each lent to one thread for one member at a time.
struct HandlePool {
    const ArchiveLocation* location = nullptr;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Handles>> idle;
    unsigned opened = 0;
    unsigned most = 1;
};

// The state of one extraction, shared by its threads. Threads take the files in archive order;
// `entries` never changes size once planned, so its elements stay where they are.
struct Run {
    const Request* request = nullptr;
    ArchiveLocation location;
    int archive = -1;         // the archive's file, read by every thread for plain members
    bool readsPlain = false;  // the directory's places serve for plain members
    int directory = -1;
    std::vector<Entry> entries;
    std::vector<std::size_t> files;  // the entries to extract, in archive order
    std::atomic<std::size_t> nextFile{0};
    HandlePool handles;
    bool havePassword = false;
    std::vector<std::string> passwords;           // the forms to try, in order
    std::atomic<std::size_t> workingPassword{0};  // the form that opened a member last
    std::time_t earliestDosTime = 0;              // 1980-01-01 00:00 here
    std::atomic<bool> stop{false};                // an ending signal came
    std::mutex mutex;
    std::size_t filesDone = 0;         // under `mutex`
    const Entry* awaited = nullptr;    // the entry the report waits for
    std::size_t wakeAt = 0;            // and the number of files done it waits for
    bool woken = false;                // the wait is over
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

std::string HostNameOf(const Entry& entry) {
    return FlatName(entry.member.rawName ? ValidUtf8(entry.member.name)
                                         : std::string_view(entry.member.name));
}

std::string ShownOf(const Entry& entry) {
    if (entry.unnamed) return "entry " + std::to_string(entry.member.index + 1);
    return Printable(entry.member.name);
}

void SetDetail(Entry& entry, std::string detail) {
    if (detail.empty())
        entry.detail.reset();
    else
        entry.detail = std::make_unique<std::string>(std::move(detail));
}

// Directory: a stored name ending in a separator, or an empty entry with the directory
// attribute (Unix mode or DOS attribute 10h). Link: a Unix symbolic link mode.
void Classify(zip_uint8_t system, zip_uint32_t attributes, Entry& entry) {
    const mode_t mode = attributes >> 16;
    const bool fromUnix = IsUnixHost(system);
    const bool directoryAttribute = fromUnix ? S_ISDIR(mode) : (attributes & kDosDirectory) != 0;
    if (NamesDirectory(entry.member.name) || (directoryAttribute && entry.member.size == 0)) {
        entry.outcome = Outcome::Directory;
    } else if (fromUnix && S_ISLNK(mode)) {
        entry.outcome = Outcome::Link;
    } else {
        entry.outcome = HostNameOf(entry).empty() ? Outcome::NoName : Outcome::Extracted;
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
void ReadTime(const zip_uint8_t* field, zip_uint16_t length, bool haveDosTime, std::time_t dosTime,
              std::time_t earliestDosTime, Entry& entry) {
    if (field != nullptr && length >= 5 && (field[0] & 1) != 0) {
        const std::uint32_t seconds =
            field[1] | (field[2] << 8) | (field[3] << 16) | (std::uint32_t{field[4]} << 24);
        entry.modified = static_cast<std::int32_t>(seconds);
        entry.haveTime = true;
    } else if (haveDosTime) {
        // A DOS date of 0 (or with a month or day of 0) comes before any DOS date can be: it
        // stands for the earliest, 1980-01-01 00:00.
        entry.modified = std::max(dosTime, earliestDosTime);
        entry.haveTime = true;
    }
}

void ReadLibzipTime(zip_t* archive, const zip_stat_t& stat, std::time_t earliestDosTime,
                    Entry& entry) {
    zip_uint16_t length = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(
        archive, entry.member.index, kExtendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    ReadTime(field, length, (stat.valid & ZIP_STAT_MTIME) != 0, stat.mtime, earliestDosTime, entry);
}

// What the planning of an entry leaves to do once it is classified: in a test every entry's data
// is tested, whatever would become of it; otherwise the files are extracted.
void FinishPlan(const Run& run, Entry& entry) {
    if (run.request->mode == Mode::Test) {
        entry.extract = entry.outcome != Outcome::Directory;
        if (entry.extract) entry.outcome = Outcome::Extracted;
        return;
    }
    entry.extract = entry.outcome == Outcome::Extracted;
}

void PlanLibzipEntry(const Run& run, zip_t* archive, zip_uint64_t index, Entry& entry) {
    entry.member.index = index;
    const std::vector<std::uint64_t>& invalid = run.location.directory.invalidNames;
    entry.member.rawName = std::binary_search(invalid.begin(), invalid.end(), index);
    zip_stat_t stat;
    const zip_flags_t flags = entry.member.rawName ? ZIP_FL_ENC_RAW : 0;
    if (zip_stat_index(archive, index, flags, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
        entry.unnamed = true;
        entry.outcome = Outcome::Damaged;
        SetDetail(entry, zip_strerror(archive));
        return;
    }
    Member& member = entry.member;
    member.name = stat.name;
    member.size = stat.size;
    member.method = stat.comp_method;
    member.encryption = stat.encryption_method;
    member.crcKnown = (stat.valid & ZIP_STAT_CRC) != 0;
    member.crc = stat.crc;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    Classify(system, attributes, entry);
    FinishPlan(run, entry);
    if (entry.extract && run.request->mode == Mode::Extract)
        ReadLibzipTime(archive, stat, run.earliestDosTime, entry);
}

// A second entry of the same host name finds the first one's file there.
void MarkSameNames(Run& run) {
    if (run.request->mode == Mode::Test) return;
    std::vector<std::pair<std::size_t, std::uint32_t>> hashes;  // hash of the name, entry
    for (std::size_t i = 0; i < run.entries.size(); ++i)
        if (run.entries[i].extract)
            hashes.emplace_back(std::hash<std::string>{}(HostNameOf(run.entries[i])),
                                static_cast<std::uint32_t>(i));
    std::sort(hashes.begin(), hashes.end());
    for (std::size_t first = 0; first < hashes.size();) {
        std::size_t last = first + 1;
        while (last < hashes.size() && hashes[last].first == hashes[first].first) ++last;
        for (std::size_t later = first + 1; later < last; ++later) {
            Entry& entry = run.entries[hashes[later].second];
            const std::string name = HostNameOf(entry);
            for (std::size_t earlier = first; earlier < later; ++earlier) {
                const Entry& before = run.entries[hashes[earlier].second];
                if (before.extract && HostNameOf(before) == name) {
                    entry.extract = false;
                    entry.outcome = Outcome::Exists;
                    break;
                }
            }
        }
        first = last;
    }
}

void ListFiles(Run& run) {
    MarkSameNames(run);
    for (std::size_t i = 0; i < run.entries.size(); ++i)
        if (run.entries[i].extract) run.files.push_back(i);
}

void PlanWithLibzip(Run& run, zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    run.entries = std::vector<Entry>(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (std::size_t i = 0; i < run.entries.size(); ++i)
        PlanLibzipEntry(run, archive, i, run.entries[i]);
    ListFiles(run);
}

// A name libzip takes as it is: marked as UTF-8, or printable ASCII (with CR, LF and tab) and
// without a Unicode path field, which libzip would prefer.
bool NameAsStored(const CentralRecord& record) {
    std::string_view field;
    if ((record.flags & kUtf8Flag) != 0) return true;
    if (FindExtraField(record.extra, kUnicodePath, field)) return false;
    return std::all_of(record.name.begin(), record.name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte > 31 && byte < 128) || byte == '\r' || byte == '\n' || byte == '\t';
    });
}

// The DOS date and time in local time, as libzip converts it; the last one is kept, for an
// archive's entries mostly share few.
struct DosTimes {
    std::uint32_t last = 0;
    std::time_t converted = 0;
    bool any = false;

    std::time_t Of(std::uint16_t date, std::uint16_t time) {
        const std::uint32_t both = (std::uint32_t{date} << 16) | time;
        if (any && both == last) return converted;
        std::tm tm{};
        tm.tm_isdst = -1;
        tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
        tm.tm_mon = ((date >> 5) & 15) - 1;
        tm.tm_mday = date & 31;
        tm.tm_hour = (time >> 11) & 31;
        tm.tm_min = (time >> 5) & 63;
        tm.tm_sec = (time << 1) & 62;
        converted = std::mktime(&tm);
        last = both;
        any = true;
        return converted;
    }
};

// Plans the entries from the directory walk alone, for an archive whose directory adds up and
// whose entries are all plain (stored or deflated, not encrypted) with names libzip would take as
// they are: libzip is then not needed at all. False, with nothing planned, otherwise.
bool PlanFromDirectory(Run& run) {
    bool plain = true;
    DosTimes dosTimes;
    std::vector<Entry>& entries = run.entries;
    std::size_t count = 0;
    const auto visit = [&](const CentralRecord& record) {
        if (!plain) return;
        const bool readable = (record.flags & kEncryptedFlag) == 0 &&
                              (record.method == ZIP_CM_STORE || record.method == ZIP_CM_DEFLATE);
        if (!readable || !NameAsStored(record)) {
            plain = false;
            return;
        }
        ++count;
    };
    const int fd = run.archive;
    CentralDirectory directory = ReadCentralDirectory(fd, visit);
    if (!plain || !directory.complete) return false;
    // The entries, now that their number is known: a second walk, which finds the directory in
    // the page cache.
    entries = std::vector<Entry>(count);
    std::size_t index = 0;
    const std::vector<std::uint64_t> invalid = directory.invalidNames;
    directory = ReadCentralDirectory(fd, [&](const CentralRecord& record) {
        if (index >= entries.size()) return;
        Entry& entry = entries[index];
        Member& member = entry.member;
        member.index = index++;
        member.name = record.name;
        member.rawName = std::binary_search(invalid.begin(), invalid.end(), member.index);
        member.size = record.size;
        member.method = record.method;
        member.crcKnown = true;
        member.crc = record.crc;
        Classify(record.system, record.externalAttributes, entry);
        FinishPlan(run, entry);
        if (!entry.extract || run.request->mode != Mode::Extract) return;
        std::string_view field;
        const bool timestamp = FindExtraField(record.extra, kExtendedTimestamp, field);
        ReadTime(timestamp ? reinterpret_cast<const zip_uint8_t*>(field.data()) : nullptr,
                 static_cast<zip_uint16_t>(field.size()), true,
                 dosTimes.Of(record.dosDate, record.dosTime), run.earliestDosTime, entry);
    });
    if (!directory.complete || index != entries.size()) {
        entries.clear();
        return false;
    }
    run.location.start = directory.start;
    run.location.directory = std::move(directory);
    ListFiles(run);
    return true;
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
int CreateFile(const Run& run, Entry& entry, const std::string& name, std::string& detail,
               struct stat& created) {
    const int fd = openat(run.directory, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    if (fd < 0) {
        entry.outcome = errno == EEXIST ? Outcome::Exists : Outcome::CannotCreate;
        detail = std::strerror(errno);
        return -1;
    }
    fstat(fd, &created);
    return fd;
}

// Reads the opened member into the file (`fd` -1 when testing), from its start.
void CopyInto(Run& run, Handles& handles, Entry& entry, zip_file_t* file, bool throughView,
              const char* password, int fd, std::string& detail) {
    if (fd >= 0 && entry.written.load() > 0 &&
        (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)) {
        entry.outcome = Outcome::CannotWrite;
        detail = std::strerror(errno);
        return;
    }
    entry.written.store(0);
    entry.outcome = CopyMember(handles, entry.member, file, throughView, password, fd,
                               entry.written, run.stop, detail);
}

// Lends a libzip handle, opening one when none is idle and fewer than the most are open; waits
// for one otherwise. nullptr only when none can be opened at all.
std::unique_ptr<Handles> BorrowHandles(HandlePool& pool) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        if (!pool.idle.empty()) {
            std::unique_ptr<Handles> handles = std::move(pool.idle.back());
            pool.idle.pop_back();
            return handles;
        }
        if (pool.opened < pool.most) {
            ++pool.opened;
            lock.unlock();
            auto handles = std::make_unique<Handles>();
            handles->location = pool.location;
            handles->archive = ReopenArchive(*pool.location);
            if (handles->archive != nullptr) return handles;
            lock.lock();
            --pool.opened;
            pool.most = pool.opened;  // the archive cannot be opened again: do with those open
            if (pool.opened == 0) return nullptr;
            continue;
        }
        pool.returned.wait(lock);
    }
}

void ReturnHandles(HandlePool& pool, std::unique_ptr<Handles> handles) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.idle.push_back(std::move(handles));
    }
    pool.returned.notify_one();
}

void CloseAll(HandlePool& pool) {
    for (std::unique_ptr<Handles>& handles : pool.idle) CloseHandles(*handles);
    pool.idle.clear();
}

// Reads a member through libzip into `fd` (created when the member opens; -1 when testing). An
// encrypted one is opened with each form of the password in turn, from the one that served
// last, until one is not refused; a member whose data then turns out wrong (traditional
// encryption lets one wrong password in 256 through its check) is read again with the next form.
int ReadThroughLibzip(Run& run, Handles& handles, Entry& entry, std::string& detail,
                      struct stat& created) {
    const bool encrypted = entry.member.encryption != ZIP_EM_NONE;
    const bool testing = run.request->mode == Mode::Test;
    const std::size_t forms = encrypted ? run.passwords.size() : 1;
    const std::size_t first = encrypted ? run.workingPassword.load() : 0;
    int fd = -1;
    for (std::size_t tried = 0; tried < forms; ++tried) {
        const std::size_t form = (first + tried) % forms;
        const char* password = encrypted ? run.passwords[form].c_str() : nullptr;
        bool throughView = false;
        zip_file_t* file =
            OpenMember(handles, entry.member, password, throughView, entry.outcome, detail);
        if (file == nullptr) {
            if (IsPasswordFailure(entry.outcome)) continue;
            break;
        }
        if (!testing && fd < 0 &&
            (fd = CreateFile(run, entry, HostNameOf(entry), detail, created)) < 0) {
            zip_fclose(file);
            return -1;
        }
        CopyInto(run, handles, entry, file, throughView, password, fd, detail);
        zip_fclose(file);
        if (!IsPasswordFailure(entry.outcome)) {
            if (encrypted && entry.outcome == Outcome::Extracted) run.workingPassword.store(form);
            break;
        }
    }
    return fd;
}

// Reads a plain member straight from the archive's file into a file created for it (or only
// reads it, when testing).
int ReadPlain(Run& run, PlainReader& reader, Entry& entry, std::string& detail,
              struct stat& created) {
    int fd = -1;
    if (run.request->mode != Mode::Test &&
        (fd = CreateFile(run, entry, HostNameOf(entry), detail, created)) < 0)
        return -1;
    const DirectoryEntry& where = run.location.directory.entries[entry.member.index];
    const MemberPlace place{run.location.start + where.localOffset, where.compressedSize,
                            run.location.directory.end};
    entry.outcome =
        CopyPlainMember(reader, place, entry.member, fd, entry.written, run.stop, detail);
    return fd;
}

// Writes one file, or tests it.
void ExtractFile(Run& run, PlainReader& reader, Entry& entry) {
    std::string detail;
    if (!Readable(entry.member, entry.outcome, detail)) {
        SetDetail(entry, std::move(detail));
        return;
    }
    if (entry.member.encryption != ZIP_EM_NONE && !run.havePassword) {
        entry.outcome = Outcome::NoPassword;
        return;
    }
    int fd = -1;
    struct stat created {};
    if (run.readsPlain && IsPlain(entry.member)) {
        fd = ReadPlain(run, reader, entry, detail, created);
    } else {
        std::unique_ptr<Handles> handles = BorrowHandles(run.handles);
        if (handles == nullptr) {
            entry.outcome = Outcome::Damaged;
            detail = "the archive cannot be opened again";
        } else {
            fd = ReadThroughLibzip(run, *handles, entry, detail, created);
            ReturnHandles(run.handles, std::move(handles));
        }
    }
    if (fd >= 0) {
        if (entry.outcome == Outcome::Extracted) SetTime(fd, entry);
        if (close(fd) != 0 && entry.outcome == Outcome::Extracted) {
            entry.outcome = Outcome::CannotWrite;
            detail = std::strerror(errno);
        }
        if (IsFailure(entry.outcome)) RemoveCreated(run, HostNameOf(entry), created);
    }
    if (IsFailure(entry.outcome)) SetDetail(entry, std::move(detail));
}

// The report is woken once the entry it waits for is done and the files it waits for are.
void MarkDone(Run& run, Entry& entry) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        entry.done.store(true, std::memory_order_release);
        ++run.filesDone;
        if (run.awaited != nullptr && !run.woken && run.filesDone >= run.wakeAt &&
            run.awaited->done.load(std::memory_order_relaxed)) {
            run.woken = true;
            wake = true;
        }
    }
    if (wake) run.finished.notify_one();
}

// One thread: takes the next file until none is left.
void Work(Run& run) {
    HoldEndingSignals();
    PlainReader reader;
    reader.archive = run.archive;
    while (!run.stop.load()) {
        const std::size_t next = run.nextFile.fetch_add(1);
        if (next >= run.files.size()) break;
        Entry& entry = run.entries[run.files[next]];
        ExtractFile(run, reader, entry);
        MarkDone(run, entry);
    }
    ClosePlainReader(reader);
}

bool ShowsProgress(const Run& run, const Entry& entry) {
    return run.request->showProgress && entry.member.size >= kProgressBytes;
}

// Waits until the entry's thread is done with it, or an ending signal came, showing its
// progress meanwhile. So as not to wake for each small file, the wait also lasts until the
// files up to `wakeAt` (in the order they are taken) are done, or a progress interval passed.
// True when progress was shown.
bool AwaitEntry(Run& run, const Entry& entry, std::size_t wakeAt) {
    unsigned shown = 101;
    std::unique_lock<std::mutex> lock(run.mutex);
    run.awaited = &entry;
    run.wakeAt = wakeAt;
    run.woken = false;
    while (!run.woken && !run.stop.load()) {
        if (run.finished.wait_for(lock, kProgressInterval) != std::cv_status::timeout) continue;
        if (entry.done.load(std::memory_order_acquire)) break;
        if (!ShowsProgress(run, entry)) continue;
        const auto percent = static_cast<unsigned>(entry.written.load(std::memory_order_relaxed) *
                                                   100 / entry.member.size);
        if (percent == shown) continue;
        shown = percent;
        lock.unlock();
        run.request->showProgress(ShownOf(entry), percent);
        lock.lock();
    }
    run.awaited = nullptr;
    return shown != 101;
}

std::string LineOf(const Run& run, const Entry& entry) {
    static const std::string none;
    const std::string& detail = entry.detail ? *entry.detail : none;
    if (run.request->mode == Mode::Test) return TestLineFor(entry.outcome, ShownOf(entry), detail);
    return LineFor(entry.outcome, ShownOf(entry), detail);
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

// The libzip handles the members that are not plain may have: one per thread, fewer for a large
// directory; the one used for planning, when there is one, is the first.
void SetUpHandles(Run& run, zip_t* archive, unsigned workers) {
    HandlePool& pool = run.handles;
    pool.location = &run.location;
    const std::uint64_t perHandle =
        std::max<std::uint64_t>(run.entries.size(), 1) * kHandleBytesPerEntry;
    pool.most = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kHandleBudgetBytes / perHandle, 1, workers));
    if (archive == nullptr) return;
    auto handles = std::make_unique<Handles>();
    handles->location = &run.location;
    handles->archive = archive;
    pool.idle.push_back(std::move(handles));
    pool.opened = 1;
}

// Extracts the planned files on several threads. The lines come in archive order as the files
// are done. Gives the number of files not extracted.
std::size_t ExtractAll(Run& run, zip_t* archive, int& signal) {
    AskPasswordWhenNeeded(run);
    const unsigned workers = WorkersFor(run);
    SetUpHandles(run, archive, workers);
    Interruption interruption;
    WatchEndingSignals(interruption, [&run] { OnEndingSignal(run); });
    std::vector<std::thread> threads;
    while (threads.size() < workers) threads.emplace_back(Work, std::ref(run));
    std::size_t failures = 0;
    std::size_t taken = 0;  // the files printed so far
    for (Entry& entry : run.entries) {
        bool progress = false;
        if (entry.extract) {
            ++taken;
            if (!entry.done.load(std::memory_order_acquire))
                progress = AwaitEntry(run, entry, std::min(run.files.size(), taken + kLineBatch));
        }
        if (run.stop.load()) break;
        if (progress && entry.outcome != Outcome::Extracted) CutProgress(run);
        const std::string line = LineOf(run, entry);
        if (!line.empty()) Print(run, line);
        if (IsFailure(entry.outcome)) ++failures;
    }
    for (std::thread& thread : threads) thread.join();
    CloseAll(run.handles);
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

// 1980-01-01 00:00 in local time: the earliest a DOS date can say.
std::time_t EarliestDosTime() {
    std::tm earliest{};
    earliest.tm_year = 80;
    earliest.tm_mday = 1;
    earliest.tm_isdst = -1;
    return std::mktime(&earliest);
}

std::size_t FileEntries(const Run& run) {
    return static_cast<std::size_t>(
        std::count_if(run.entries.begin(), run.entries.end(),
                      [](const Entry& entry) { return entry.outcome != Outcome::Directory; }));
}

bool AnyFileEntry(const Run& run) {
    return FileEntries(run) > 0;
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
    run.earliestDosTime = EarliestDosTime();
    OpenFailure failure = OpenFailure::None;
    std::string detail;
    zip_t* archive = nullptr;
    run.location.path = request.archivePath;
    if (ArchiveFileFailure(request.archivePath, failure, detail)) {
        PrintError(run, OpenFailureLine(failure, request.archivePath, detail));
        return kArchiveUnusable;
    }
    run.archive = open(request.archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    const int openError = errno;
    if (run.archive < 0 || !PlanFromDirectory(run)) {
        archive = OpenArchive(request.archivePath, run.location, failure, detail);
        if (archive == nullptr) {
            if (run.archive >= 0) close(run.archive);
            PrintError(run, OpenFailureLine(failure, request.archivePath, detail));
            return kArchiveUnusable;
        }
        PlanWithLibzip(run, archive);
        const CentralDirectory& directory = run.location.directory;
        run.readsPlain = run.archive >= 0 && directory.complete &&
                         directory.start == run.location.start &&
                         directory.entries.size() == run.entries.size();
    } else {
        run.readsPlain = true;
    }
    const auto unusable = [&](const std::string& line) {
        PrintError(run, line);
        if (archive != nullptr) zip_discard(archive);
        if (run.archive >= 0) close(run.archive);
        return kArchiveUnusable;
    };
    // The overlap check reads the archive itself: one it cannot read is not extracted.
    if (run.archive < 0)
        return unusable("Cannot read " + Printable(request.archivePath) + ": " +
                        std::strerror(openError));
    if (MembersOverlap(run.archive, run.location.start, run.location.directory))
        return unusable("Cannot read " + Printable(request.archivePath) +
                        ": damaged, its members overlap (possibly a zip bomb); nothing extracted");
    if (request.mode == Mode::Extract) {
        run.directory = open(request.targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (run.directory < 0)
            return unusable("Cannot use the directory " + Printable(request.targetDirectory) +
                            ": " + std::strerror(errno));
    }
    int signal = 0;
    const std::size_t failures = ExtractAll(run, archive, signal);
    if (run.directory >= 0) close(run.directory);
    if (run.archive >= 0) close(run.archive);
    if (signal != 0) return kInterruptedBase + signal;
    if (!AnyFileEntry(run)) Print(run, "No files in the archive.");
    const bool testing = request.mode == Mode::Test;
    const std::string files = failures == 1 ? " file" : " files";
    if (failures > 0)
        Print(run, std::to_string(failures) + files +
                       (testing ? " failed the test." : " not extracted."));
    else if (testing && AnyFileEntry(run))
        Print(run, "No errors.");
    if (failures == 0) return kAllExtracted;
    return failures < FileEntries(run) ? kSomeNotExtracted : kArchiveUnusable;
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
        ReadLibzipTime(archive, stat, run.earliestDosTime, entry);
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
