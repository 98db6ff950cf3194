// Extracting or testing an archive from its model, and the report: while the pool of threads
// (workers.cpp) reads the members, the lines are printed in archive order as they are done,
// with the progress of a large file, then the totals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "plan.h"
#include "platform/signals.h"
#include "run.h"

namespace extractor {
namespace {

// Files from this size on show their progress while they are being extracted.
constexpr std::uint64_t kProgressBytes = 4 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr unsigned kNoPercentShown = 101;  // above any percentage
// The report waits for this many files beyond the one it is to print, so that it does not wake
// for each small file.
constexpr std::size_t kLineBatch = 64;

void Print(const Run& run, const std::string& line) {
    if (run.request->printLine) run.request->printLine(line);
}

void PrintError(const Run& run, const std::string& line) {
    if (run.request->printError)
        run.request->printError(line);
    else
        Print(run, line);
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
    unsigned shown = kNoPercentShown;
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
    return shown != kNoPercentShown;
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
