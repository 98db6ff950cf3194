/*
 * Keeps a fixed-size set of caught signals beside the actions they replaced: CatchSignals fills
 * it, CatchSignalAgain reinstalls one entry, and ReleaseSignals restores those marked installed.
 */
#include "caught_signals.h"

namespace platform {

// `index` must lie below `count`. The action replaced here is not saved, so `previous` keeps the
// one from before CatchSignals.
void CatchSignalAgain(const CaughtSignals& caught, std::size_t index, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTTOU);
    sigaddset(&action.sa_mask, SIGTTIN);
    sigaddset(&action.sa_mask, SIGCONT);
    sigaddset(&action.sa_mask, SIGTSTP);
    action.sa_flags = SA_RESTART;
    sigaction(caught.signals[index], &action, nullptr);
}

void CatchSignals(CaughtSignals& caught, std::initializer_list<int> signals, void (*handler)(int)) {
    caught.count = 0;
    for (int signal : signals) {
        if (caught.count == kMostCaughtSignals) break;
        const std::size_t index = caught.count++;
        caught.signals[index] = signal;
        // An ignored signal keeps its entry with `installed` false, so release passes over it.
        caught.installed[index] = false;
        sigaction(signal, nullptr, &caught.previous[index]);
        if (caught.previous[index].sa_handler == SIG_IGN) continue;
        CatchSignalAgain(caught, index, handler);
        caught.installed[index] = true;
    }
}

void ReleaseSignals(CaughtSignals& caught) {
    for (std::size_t i = 0; i < caught.count; ++i) {
        if (caught.installed[i]) sigaction(caught.signals[i], &caught.previous[i], nullptr);
        caught.installed[i] = false;
    }
}

// Also finds a signal left ignored; `installed` tells the two apart.
int CaughtIndex(const CaughtSignals& caught, int signal) {
    for (std::size_t i = 0; i < caught.count; ++i) {
        if (caught.signals[i] == signal) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace platform
