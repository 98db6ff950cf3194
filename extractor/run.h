// The state of one extraction or test, shared by the pool of threads that read the members
// and the report that prints their lines in archive order.
#ifndef PLOVER_EXTRACTOR_RUN_H
#define PLOVER_EXTRACTOR_RUN_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/extractor.h"
#include "libzip_calls.h"
#include "plan.h"

namespace extractor {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// libzip handles on the archive, for the members libzip reads: opened when first needed, at most
// `most` of them, each lent to one thread for one member at a time. When libzip cannot open the
// archive at all, `failure` says why.
struct HandlePool {
    const ArchiveModel* model = nullptr;
    std::vector<LibzipPatch> patches;     // the model's, as the handles read the archive
    const LibzipCalls* libzip = nullptr;  // under `mutex`, once the first handle is asked for
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<LibzipArchive*> idle;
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

// Asks for the password when a member to read is encrypted with a method libzip has.
void AskPasswordWhenNeeded(Run& run);
// The number of threads for the planned files: as many as asked for; without a number, one per
// core (at most 8), at most 4 for small files unless most are encrypted (the derivation of each
// one's key keeps a core busy).
unsigned WorkersFor(const Run& run);
// The libzip handles the members it reads may have: one per thread, fewer for a large directory.
void SetUpHandles(Run& run, unsigned workers);
// One thread of the pool: takes the next member to read until none is left or the run stops.
void Work(Run& run, WorkerSlot& slot);
// Closes the libzip handles once the threads are done.
void CloseAll(HandlePool& pool);

}  // namespace extractor

#endif
