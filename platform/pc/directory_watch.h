// The inotify watches that tell when a kept listing of a large directory is stale: one
// descriptor for all of them, made at the first watch, so a process that never reads a large
// directory sets none. The drive's own removals are announced beforehand, so that their reports
// leave the listing valid.
#ifndef PLOVER_PLATFORM_DIRECTORY_WATCH_H
#define PLOVER_PLATFORM_DIRECTORY_WATCH_H

#include <string>
#include <vector>

namespace platform {

// A watch on the directory open as `descriptor`, reporting every change of its entries and its
// own removal or move; -1 when it cannot be watched. A directory watched already gives the same
// watch again.
int WatchDirectory(int descriptor);
// Ends a watch (nothing for -1).
void Unwatch(int watch);

// The drive removes the entry `name` of the directory of `watch`: its report is not a change.
void ExpectRemoval(int watch, const std::string& name);
// The removals announced for a watch are no longer awaited.
void DropExpected(int watch);

// Takes every pending report. `changed` gets the watches whose directories changed other than
// as announced; `lost` is set when the host dropped reports, so that every watch must count as
// changed.
void TakeReports(std::vector<int>& changed, bool& lost);

// Ends every watch and closes the descriptor.
void StopWatches();

}  // namespace platform

#endif
