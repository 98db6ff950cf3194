#include "directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <utility>

namespace platform {
namespace {

constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A report a watch will give for an entry the drive removed itself.
struct ExpectedReport {
    int watch = -1;
    std::string name;
};

struct WatchState {
    int notify = -1;                      // made at the first watch
    bool notifyTried = false;             // inotify_init1 was called
    std::deque<ExpectedReport> expected;  // in the order the watches report them
};

WatchState watches;

// Takes one report: an announced removal, or a change of its watch's directory.
void TakeReport(const inotify_event& event, std::vector<int>& changed, bool& lost) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        watches.expected.clear();
        lost = true;
        return;
    }
    if (!watches.expected.empty() && watches.expected.front().watch == event.wd &&
        (event.mask & IN_DELETE) != 0 && event.len > 0 &&
        watches.expected.front().name == event.name) {
        watches.expected.pop_front();  // the drive's own removal, already in the listing
        return;
    }
    DropExpected(event.wd);
    if (std::find(changed.begin(), changed.end(), event.wd) == changed.end()) {
        changed.push_back(event.wd);
    }
}

}  // namespace

int WatchDirectory(int descriptor) {
    if (!watches.notifyTried) {
        watches.notifyTried = true;
        watches.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (watches.notify < 0) return -1;
    std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return inotify_add_watch(watches.notify, self.c_str(), kWatchedChanges);
}

void Unwatch(int watch) {
    if (watch >= 0 && watches.notify >= 0) inotify_rm_watch(watches.notify, watch);
}

void ExpectRemoval(int watch, const std::string& name) {
    watches.expected.push_back(ExpectedReport{watch, name});
}

void DropExpected(int watch) {
    std::erase_if(watches.expected,
                  [&](const ExpectedReport& report) { return report.watch == watch; });
}

void TakeReports(std::vector<int>& changed, bool& lost) {
    changed.clear();
    lost = false;
    if (watches.notify < 0) return;
    alignas(inotify_event) char buffer[4096];
    constexpr ssize_t kLargestReport = sizeof(inotify_event) + NAME_MAX + 1;
    for (ssize_t length = sizeof buffer;
         length > static_cast<ssize_t>(sizeof buffer) - kLargestReport;) {
        // A read that leaves room for another report has taken every report there was.
        length = read(watches.notify, buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            TakeReport(*event, changed, lost);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void StopWatches() {
    if (watches.notify >= 0) close(watches.notify);
    watches = WatchState{};
}

}  // namespace platform
