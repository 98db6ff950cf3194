// The pool of threads that read the members of a run: each takes the next member to read, creates
// its file, reads it (straight from the archive, or through a libzip handle lent from the pool)
// and marks it done for the report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "extractor/entry_names.h"
#include "member.h"
#include "platform/signals.h"
#include "run.h"

namespace extractor {
namespace {

constexpr unsigned kMostWorkers = 8;
// The file system serializes the creation of files in one directory, so for an archive of small
// files (a mean size below this) more than a few threads only contend for it.
constexpr std::uint64_t kSmallFileBytes = 64 * 1024;
constexpr unsigned kSmallFileWorkers = 4;
// A libzip handle holds the whole central directory (some hundreds of bytes an entry): the
// handles of one run together hold at most about this much.
constexpr std::uint64_t kHandleBudgetBytes = 32 << 20;
constexpr std::uint64_t kHandleBytesPerEntry = 512;

void SetDetail(Run& run, std::size_t index, std::string detail) {
    if (detail.empty()) return;
    std::lock_guard<std::mutex> lock(run.detailsMutex);
    run.details[index] = std::move(detail);
}

// Without libzip no member is decrypted: none asks for the password.
bool NeedsPassword(const ArchiveMember& member) {
    const std::uint16_t encryption = LibzipEncryption(member);
    if (encryption == ZIP_EM_NONE) return false;
    std::string failure;
    const LibzipCalls* libzip = Libzip(failure);
    return libzip != nullptr && libzip->encryptionSupported(encryption);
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
LibzipArchive* BorrowHandle(HandlePool& pool) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.libzip == nullptr && pool.failure.empty()) {
        std::string failure;
        pool.libzip = Libzip(failure);
        if (pool.libzip == nullptr) pool.failure = failure;
    }
    for (;;) {
        if (!pool.idle.empty()) {
            LibzipArchive* handle = pool.idle.back();
            pool.idle.pop_back();
            return handle;
        }
        if (!pool.failure.empty() && pool.opened == 0) return nullptr;
        if (pool.opened < pool.most) {
            ++pool.opened;
            lock.unlock();
            const ArchiveModel& model = *pool.model;
            char words[256] = "";
            LibzipArchive* handle =
                pool.libzip->open(model.fd, model.start, model.fileSize - model.start,
                                  pool.patches.data(), pool.patches.size(), words, sizeof words);
            if (handle != nullptr) return handle;
            const std::string detail = words;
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

void ReturnHandle(HandlePool& pool, LibzipArchive* handle) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.idle.push_back(handle);
    }
    pool.returned.notify_one();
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
Outcome ReadThroughLibzip(Run& run, MemberReader& reader, LibzipArchive* handle, std::size_t index,
                          const MemberSink& sink, std::string& detail) {
    const ArchiveMember& member = run.model.members[index];
    const LibzipCalls& libzip = *run.handles.libzip;
    if (!LibzipShows(libzip, handle, run.model, index)) {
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
        outcome = CopyLibzipMember(reader, libzip, handle, index, member, password, sink, detail);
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
    LibzipArchive* handle = nullptr;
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

}  // namespace

void AskPasswordWhenNeeded(Run& run) {
    bool needed = false;
    for (std::size_t i = 0; i < run.entries.size() && !needed; ++i)
        needed = run.entries[i].read && NeedsPassword(run.model.members[i]);
    std::string typed;
    if (!needed || !run.request->askPassword || !run.request->askPassword(typed)) return;
    run.havePassword = true;
    run.passwords = PasswordForms(typed);
}

void CloseAll(HandlePool& pool) {
    for (LibzipArchive* handle : pool.idle) pool.libzip->discard(handle);
    pool.idle.clear();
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
    for (const auto& [offset, value] : run.model.libzipPatches)
        pool.patches.push_back({offset, value});
    const std::uint64_t perHandle =
        std::max<std::uint64_t>(run.entries.size(), 1) * kHandleBytesPerEntry;
    pool.most = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kHandleBudgetBytes / perHandle, 1, workers));
}

unsigned DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostWorkers);
}

}  // namespace extractor
