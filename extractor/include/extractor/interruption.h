// The ending signals during an extraction (SIGINT, SIGTERM, SIGHUP, SIGQUIT): while files are
// being written they do not end the process at once but are taken by a watching thread, so that
// the extraction can stop, remove the file it was writing and end by the signal afterwards.
// Outside that time the program's own handling of them is in force.
#ifndef PLOVER_EXTRACTOR_INTERRUPTION_H
#define PLOVER_EXTRACTOR_INTERRUPTION_H

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace extractor {

struct Interruption {
    int signalFd = -1;
    int wakeFd = -1;
    std::thread watcher;
    std::atomic<int> signal{0};  // the signal taken, 0 while none
    sigset_t previous{};         // the calling thread's mask before
    bool watching = false;
};

// Makes the ending signals wait in the calling thread: for a thread that writes files.
void HoldEndingSignals();

// From now on, the ending signals of the process wait for the watcher, which records the first
// and calls `onSignal` once (from its own thread). Every other thread of the process that may
// receive them must hold them (HoldEndingSignals). False when the watcher cannot be set up:
// the signals then act as before.
bool WatchEndingSignals(Interruption& interruption, std::function<void()> onSignal);

// Ends the watch and puts back the calling thread's mask; gives the signal taken, 0 for none.
// That signal has been taken from the process: raise it again to end by it.
int StopWatching(Interruption& interruption);

}  // namespace extractor

#endif
