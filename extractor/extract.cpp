// Extracting or testing an archive from its model: the members to read are taken by a pool of
// threads in archive order, while the report prints their lines in that order as they are done.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "libzip_archive.h"
#include "member.h"
#include "plan.h"
#include "platform/signals.h"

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
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// libzip handles on the archive, for the members libzip reads: opened when first needed, at most
// `most` of them, each lent to one thread for one member at a time. When libzip cannot open the
// archive at all, `failure` says why.
struct HandlePool {
    const ArchiveModel* model = nullptr;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<zip_t*> idle;
    unsigned opened = 0;
    unsigned most = 1;
    std::string failure;
};

// What one thread is reading now, for the progress of a large file.
struct WorkerSlot {
    std::atomic<std::size_t> entry{kNone};
    std::atomic<std::uint64_t> written{0};
};

// The state of one extraction, shared by its threads.
struct Run {
    const Request* request = nullptr;
    ArchiveModel model;
    std::vector<PlannedEntry> entries;
    std::size_t toRead = 0;
    int directory = -1;
    std::atomic<std::size_t> nextEntry{0};
    HandlePool handles;
    bool havePassword = false;
    std::vector<std::string> passwords;           // the forms to try, in order
    std::atomic<std::size_t> workingPassword{0};  // the form that opened a member last
    std::atomic<bool> stop{false};                // an ending signal came
    std::vector<WorkerSlot> slots;
    std::mutex detailsMutex;
    std::unordered_map<std::size_t, std::string> details;  // of the outcomes that have one
    std::mutex mutex;
    std::size_t filesDone = 0;         // under `mutex`
    std::size_t awaited = kNone;       // the entry the report waits for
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

void SetDetail(Run& run, std::size_t index, std::string detail) {
    if (detail.empty()) return;
    std::lock_guard<std::mutex> lock(run.detailsMutex);
    run.details[index] = std::move(detail);
}

bool NeedsPassword(const ArchiveMember& member) {
    const std::uint16_t encryption = LibzipEncryption(member);
    return encryption != ZIP_EM_NONE && zip_encryption_method_supported(encryption, 0);
}

void AskPasswordWhenNeeded(Run& run) {
    bool needed = false;
    for (std::size_t i = 0; i < run.entries.size() && !needed; ++i)
        needed = run.entries[i].read && NeedsPassword(run.model.members[i]);
    std::string typed;
    if (!needed || !run.request->askPassword || !run.request->askPassword(typed)) return;
    run.havePassword = true;
    run.passwords = PasswordForms(typed);
}

// Removes the file this extraction created, and only that: the name may have been taken over
// by someone else meanwhile.
void RemoveCreated(const Run& run, const std::string& name, const struct stat& created) {
    struct stat now {};
    if (fstatat(run.directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == created.st_dev && now.st_ino == created.st_ino)
        unlinkat(run.directory, name.c_str(), 0);
}

void SetTime(int fd, const ArchiveMember& member) {
    if (!member.haveTime) return;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(member.modified);
    futimens(fd, times);
}

bool IsPasswordFailure(Outcome outcome) {
    return outcome == Outcome::WrongPassword || outcome == Outcome::DamagedOrWrongPassword;
}

// The file for the member, created exclusively and without following a link, in the target
// directory itself, so that nothing there is ever overwritten or written through. -1, with the
// outcome, when it cannot be.
int CreateFile(const Run& run, const ArchiveMember& member, const std::string& name,
               Outcome& outcome, std::string& detail) {
    const int fd = openat(run.directory, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, member.mode);
    if (fd < 0) {
        outcome = errno == EEXIST ? Outcome::Exists : Outcome::CannotCreate;
        detail = std::strerror(errno);
        return -1;
    }
    return fd;
}

// Lends a libzip handle, opening one when none is idle and fewer than the most are open; waits
// for one otherwise. nullptr when none can be opened at all.
zip_t* BorrowHandle(HandlePool& pool) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        if (!pool.idle.empty()) {
            zip_t* handle = pool.idle.back();
            pool.idle.pop_back();
            return handle;
        }
        if (!pool.failure.empty() && pool.opened == 0) return nullptr;
        if (pool.opened < pool.most) {
            ++pool.opened;
            lock.unlock();
            std::string detail;
            zip_t* handle = OpenLibzip(*pool.model, detail);
            if (handle != nullptr) return handle;
            lock.lock();
            --pool.opened;
            pool.most = std::max(pool.opened, 1u);
            if (pool.failure.empty()) pool.failure = detail;
            if (pool.opened == 0) {
                pool.returned.notify_all();
                return nullptr;
            }
            continue;
        }
        pool.returned.wait(lock);
    }
}

void ReturnHandle(HandlePool& pool, zip_t* handle) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.idle.push_back(handle);
    }
    pool.returned.notify_one();
}

void CloseAll(HandlePool& pool) {
    for (zip_t* handle : pool.idle) zip_discard(handle);
    pool.idle.clear();
}

// Empties the file for another try.
bool Restart(int fd, std::string& detail) {
    if (fd < 0 || (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0)) return true;
    detail = std::strerror(errno);
    return false;
}

// Reads a member through libzip into `fd`. An encrypted one is read with each form of the
// password in turn, from the one that served last, until one is not refused; a member whose
// data then turns out wrong (traditional encryption lets one wrong password in 256 through its
// check) is read again with the next form.
Outcome ReadThroughLibzip(Run& run, MemberReader& reader, zip_t* handle, std::size_t index,
                          const MemberSink& sink, std::string& detail) {
    const ArchiveMember& member = run.model.members[index];
    if (!LibzipShows(handle, run.model, index)) {
        detail = "libzip reads another member in its place";
        return Outcome::Damaged;
    }
    const bool encrypted = member.encryption != Encryption::None;
    const std::size_t forms = encrypted ? run.passwords.size() : 1;
    const std::size_t first = encrypted ? run.workingPassword.load() : 0;
    Outcome outcome = Outcome::Damaged;
    for (std::size_t tried = 0; tried < forms; ++tried) {
        const std::size_t form = (first + tried) % forms;
        const char* password = encrypted ? run.passwords[form].c_str() : nullptr;
        if (tried > 0 && !Restart(sink.fd, detail)) return Outcome::CannotWrite;
        sink.written->store(0);
        detail.clear();
        outcome = CopyLibzipMember(reader, handle, index, member, password, sink, detail);
        if (!IsPasswordFailure(outcome)) {
            if (encrypted && outcome == Outcome::Extracted) run.workingPassword.store(form);
            break;
        }
    }
    return outcome;
}

// Writes one file, or tests it.
void ReadEntry(Run& run, MemberReader& reader, WorkerSlot& slot, std::size_t index) {
    const ArchiveMember& member = run.model.members[index];
    PlannedEntry& entry = run.entries[index];
    std::string detail;
    if (!Readable(member, entry.outcome, detail)) {
        SetDetail(run, index, std::move(detail));
        return;
    }
    if (member.encryption != Encryption::None && !run.havePassword) {
        entry.outcome = Outcome::NoPassword;
        return;
    }
    zip_t* handle = nullptr;
    if (!IsPlain(member) && (handle = BorrowHandle(run.handles)) == nullptr) {
        entry.outcome = Outcome::Damaged;
        std::lock_guard<std::mutex> lock(run.handles.mutex);
        SetDetail(run, index, "libzip cannot read the archive: " + run.handles.failure);
        return;
    }
    const bool testing = run.request->mode == Mode::Test;
    const std::string name = testing ? std::string() : HostNameOf(run.model, member);
    struct stat created {};
    int fd = -1;
    Outcome outcome = Outcome::Extracted;
    if (!testing) fd = CreateFile(run, member, name, outcome, detail);
    if (testing || fd >= 0) {
        slot.written.store(0);
        slot.entry.store(index);
        const MemberSink sink{fd, &slot.written, &run.stop};
        outcome = handle == nullptr ? CopyPlainMember(reader, member, sink, detail)
                                    : ReadThroughLibzip(run, reader, handle, index, sink, detail);
        slot.entry.store(kNone);
    }
    if (handle != nullptr) ReturnHandle(run.handles, handle);
    if (fd >= 0) {
        if (outcome == Outcome::Extracted) SetTime(fd, member);
        // What the file is, known from its descriptor: only it is removed on a failure.
        fstat(fd, &created);
        if (close(fd) != 0 && outcome == Outcome::Extracted) {
            outcome = Outcome::CannotWrite;
            detail = std::strerror(errno);
        }
        if (IsFailure(outcome)) RemoveCreated(run, name, created);
    }
    entry.outcome = outcome;
    if (IsFailure(outcome)) SetDetail(run, index, std::move(detail));
}

// The report is woken once the entry it waits for is done and the files it waits for are.
void MarkDone(Run& run, std::size_t index) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.entries[index].done.store(true, std::memory_order_release);
        ++run.filesDone;
        if (run.awaited != kNone && !run.woken && run.filesDone >= run.wakeAt &&
            run.entries[run.awaited].done.load(std::memory_order_relaxed)) {
            run.woken = true;
            wake = true;
        }
    }
    if (wake) run.finished.notify_one();
}

// One thread: takes the next file until none is left.
void Work(Run& run, WorkerSlot& slot) {
    platform::HoldEnds();
    MemberReader reader;
    reader.archive = run.model.fd;
    while (!run.stop.load()) {
        const std::size_t next = run.nextEntry.fetch_add(1);
        if (next >= run.entries.size()) break;
        if (!run.entries[next].read) continue;
        ReadEntry(run, reader, slot, next);
        MarkDone(run, next);
    }
    CloseMemberReader(reader);
}

bool ShowsProgress(const Run& run, std::size_t index) {
    return run.request->showProgress && run.model.members[index].size >= kProgressBytes;
}

std::uint64_t WrittenOf(const Run& run, std::size_t index) {
    for (const WorkerSlot& slot : run.slots)
        if (slot.entry.load() == index) return slot.written.load(std::memory_order_relaxed);
    return 0;
}

// Waits until the entry's thread is done with it, or an ending signal came, showing its
// progress meanwhile. So as not to wake for each small file, the wait also lasts until the
// files up to `wakeAt` (in the order they are taken) are done, or a progress interval passed.
// True when progress was shown.
bool AwaitEntry(Run& run, std::size_t index, std::size_t wakeAt) {
    unsigned shown = 101;
    const PlannedEntry& entry = run.entries[index];
    std::unique_lock<std::mutex> lock(run.mutex);
    run.awaited = index;
    run.wakeAt = wakeAt;
    run.woken = false;
    while (!run.woken && !run.stop.load()) {
        if (run.finished.wait_for(lock, kProgressInterval) != std::cv_status::timeout) continue;
        if (entry.done.load(std::memory_order_acquire)) break;
        if (!ShowsProgress(run, index)) continue;
        const auto percent =
            static_cast<unsigned>(WrittenOf(run, index) * 100 / run.model.members[index].size);
        if (percent == shown) continue;
        shown = percent;
        lock.unlock();
        run.request->showProgress(ShownNameOf(run.model, run.model.members[index]), percent);
        lock.lock();
    }
    run.awaited = kNone;
    return shown != 101;
}

std::string LineOf(Run& run, std::size_t index) {
    const ArchiveMember& member = run.model.members[index];
    std::string detail = MemberDamageText(member.damage);
    if (detail.empty()) {
        std::lock_guard<std::mutex> lock(run.detailsMutex);
        const auto found = run.details.find(index);
        if (found != run.details.end()) detail = found->second;
    }
    const Outcome outcome = run.entries[index].outcome;
    const std::string shown = ShownNameOf(run.model, member);
    if (run.request->mode == Mode::Test) return TestLineFor(outcome, shown, detail);
    return LineFor(outcome, shown, detail);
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
// core (at most 8), at most 4 for small files unless most are encrypted (the derivation of each
// one's key keeps a core busy).
unsigned WorkersFor(const Run& run) {
    std::uint64_t bytes = 0;
    std::size_t encrypted = 0;
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        if (!run.entries[i].read) continue;
        bytes += run.model.members[i].size;
        if (run.model.members[i].encryption != Encryption::None) ++encrypted;
    }
    unsigned workers = run.request->workers;
    if (workers == 0) {
        const bool small = bytes < kSmallFileBytes * std::max<std::size_t>(run.toRead, 1) &&
                           encrypted * 2 < run.toRead;
        workers = small ? std::min(DefaultWorkers(), kSmallFileWorkers) : DefaultWorkers();
    }
    return static_cast<unsigned>(std::clamp<std::size_t>(run.toRead, 1, workers));
}

// The libzip handles the members it reads may have: one per thread, fewer for a large directory.
void SetUpHandles(Run& run, unsigned workers) {
    HandlePool& pool = run.handles;
    pool.model = &run.model;
    const std::uint64_t perHandle =
        std::max<std::uint64_t>(run.entries.size(), 1) * kHandleBytesPerEntry;
    pool.most = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kHandleBudgetBytes / perHandle, 1, workers));
}

// Extracts the planned files on several threads. The lines come in archive order as the files
// are done. Gives the number of files not extracted.
std::size_t ExtractAll(Run& run, int& signal) {
    AskPasswordWhenNeeded(run);
    const unsigned workers = WorkersFor(run);
    SetUpHandles(run, workers);
    run.slots = std::vector<WorkerSlot>(workers);
    // An end stops the threads; the file being written is removed, and the program ends by the
    // signal afterwards.
    platform::WatchEnds([&run] { OnEndingSignal(run); });
    std::vector<std::thread> threads;
    while (threads.size() < workers)
        threads.emplace_back(Work, std::ref(run), std::ref(run.slots[threads.size()]));
    std::size_t failures = 0;
    std::size_t taken = 0;  // the files printed so far
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        const PlannedEntry& entry = run.entries[i];
        bool progress = false;
        if (entry.read) {
            ++taken;
            if (!entry.done.load(std::memory_order_acquire))
                progress = AwaitEntry(run, i, std::min(run.toRead, taken + kLineBatch));
        }
        if (run.stop.load()) break;
        if (progress && entry.outcome != Outcome::Extracted) CutProgress(run);
        const std::string line = LineOf(run, i);
        if (!line.empty()) Print(run, line);
        if (IsFailure(entry.outcome)) ++failures;
    }
    for (std::thread& thread : threads) thread.join();
    CloseAll(run.handles);
    signal = platform::StopWatchingEnds();
    if (signal != 0) CutProgress(run);
    return failures;
}

std::size_t FileEntries(const Run& run) {
    return static_cast<std::size_t>(std::count_if(
        run.entries.begin(), run.entries.end(),
        [](const PlannedEntry& entry) { return entry.outcome != Outcome::Directory; }));
}

}  // namespace

unsigned DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostWorkers);
}

int Extract(const Request& request) {
    Run run;
    run.request = &request;
    run.model = ReadArchiveModel(request.archivePath);
    if (run.model.failure != ModelFailure::None) {
        PrintError(run, ModelFailureLine(run.model, Printable(request.archivePath)));
        return kArchiveUnusable;
    }
    if (request.mode == Mode::Extract) {
        run.directory = open(request.targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (run.directory < 0) {
            PrintError(run, "Cannot use the directory " + Printable(request.targetDirectory) +
                                ": " + std::strerror(errno));
            CloseModel(run.model);
            return kArchiveUnusable;
        }
    }
    run.entries = PlanEntries(run.model, request.mode);
    run.toRead = static_cast<std::size_t>(std::count_if(
        run.entries.begin(), run.entries.end(), [](const PlannedEntry& e) { return e.read; }));
    int signal = 0;
    const std::size_t failures = ExtractAll(run, signal);
    if (run.directory >= 0) close(run.directory);
    CloseModel(run.model);
    if (signal != 0) return kInterruptedBase + signal;
    const std::size_t files = FileEntries(run);
    if (files == 0) Print(run, "No files in the archive.");
    const bool testing = request.mode == Mode::Test;
    const std::string noun = failures == 1 ? " file" : " files";
    if (failures > 0)
        Print(run, std::to_string(failures) + noun +
                       (testing ? " failed the test." : " not extracted."));
    else if (testing && files > 0)
        Print(run, "No errors.");
    if (failures == 0) return kAllExtracted;
    return failures < files ? kSomeNotExtracted : kArchiveUnusable;
}

}  // namespace extractor
