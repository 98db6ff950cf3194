/*
 * Turns the ending signals into a descriptor that one thread polls beside an eventfd, through
 * which the stopping thread tells it to leave. The watcher stores the signal's number and calls
 * back, then ends; StopWatching wakes and joins it before it closes what it polls. Both threads
 * work on the same Interruption, so the object must stay in place until StopWatching returns.
 */
#include "extractor/interruption.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace extractor {
namespace {

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
    return signals;
}

void Watch(Interruption& interruption, std::function<void()> onSignal) {
    pollfd ready[2] = {{interruption.signalFd, POLLIN, 0}, {interruption.wakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at first, so when both are ready the signal is left unread and stays pending for
        // the mask that StopWatching restores.
        if ((ready[1].revents & POLLIN) != 0) return;
        signalfd_siginfo info{};
        if ((ready[0].revents & POLLIN) != 0 &&
            read(interruption.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            // Stored before the callback, so onSignal can already see the number.
            interruption.signal.store(static_cast<int>(info.ssi_signo));
            onSignal();
            return;  // a second signal waits, and takes its course once the watch ends
        }
    }
}

}  // namespace

void HoldEndingSignals() {
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool WatchEndingSignals(Interruption& interruption, std::function<void()> onSignal) {
    const sigset_t signals = EndingSignals();
    // Comes before the thread starts: signalfd gets only signals that are blocked, and the watcher
    // inherits this mask from its creator.
    pthread_sigmask(SIG_BLOCK, &signals, &interruption.previous);
    interruption.signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    interruption.wakeFd = eventfd(0, EFD_CLOEXEC);
    if (interruption.signalFd < 0 || interruption.wakeFd < 0) {
        if (interruption.signalFd >= 0) close(interruption.signalFd);
        if (interruption.wakeFd >= 0) close(interruption.wakeFd);
        interruption.signalFd = interruption.wakeFd = -1;
        pthread_sigmask(SIG_SETMASK, &interruption.previous, nullptr);
        return false;
    }
    interruption.watching = true;
    interruption.watcher = std::thread(Watch, std::ref(interruption), std::move(onSignal));
    return true;
}

int StopWatching(Interruption& interruption) {
    if (!interruption.watching) return 0;
    const std::uint64_t one = 1;
    while (write(interruption.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // After the join the watcher no longer uses the descriptors, and the recorded signal is final.
    interruption.watcher.join();
    close(interruption.signalFd);
    close(interruption.wakeFd);
    interruption.signalFd = interruption.wakeFd = -1;
    interruption.watching = false;
    pthread_sigmask(SIG_SETMASK, &interruption.previous, nullptr);
    return interruption.signal.load();
}

}  // namespace extractor
