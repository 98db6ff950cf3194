// The one signal policy of Plover's programs (platform/signals.h).
#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr int kEnds[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The watch of the ends (WatchEnds): the ends read through a signalfd by its thread, which a
// write to the eventfd wakes to end it.
struct EndWatch {
    int signalFd = -1;
    int wakeFd = -1;
    std::thread watcher;
    std::atomic<int> taken{0};  // the end taken, 0 while none
    sigset_t previous{};        // the watching thread's mask before
    bool watching = false;
};

struct SignalState {
    SignalPolicy policy;
    std::array<struct sigaction, NSIG> previous{};  // in force before TakeSignals
    std::array<bool, NSIG> caught{};
    EndWatch watch;
    volatile sig_atomic_t breaks = 0;        // SIGINT is a break
    volatile sig_atomic_t breakPending = 0;  // a break came
    volatile sig_atomic_t passOnTo = 0;      // the child that signals go on to
    volatile sig_atomic_t ending = 0;        // the end noted
};
SignalState state;

bool IsFault(int signal) {
    return std::find(std::begin(kFaults), std::end(kFaults), signal) != std::end(kFaults);
}

bool IsEnd(int signal) {
    return std::find(std::begin(kEnds), std::end(kEnds), signal) != std::end(kEnds);
}

void OnSignal(int signal, siginfo_t* info, void*);

sigset_t EndSet() {
    sigset_t ends;
    sigemptyset(&ends);
    for (const int signal : kEnds) sigaddset(&ends, signal);
    return ends;
}

// The watch's thread: takes the first end, or ends when woken.
void WatchForEnds(std::function<void()> onEnd) {
    EndWatch& watch = state.watch;
    pollfd ready[2] = {{watch.signalFd, POLLIN, 0}, {watch.wakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((ready[1].revents & POLLIN) != 0) return;
        signalfd_siginfo info{};
        if ((ready[0].revents & POLLIN) != 0 &&
            read(watch.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            watch.taken.store(static_cast<int>(info.ssi_signo));
            onEnd();
            return;  // a second end waits, and takes its course once the watch ends
        }
    }
}

// While the handler runs, the terminal's stop signals and the continue wait: no handler is
// stopped by the terminal while it gives it back or takes it again, and a stop that arrives
// during one merges with it.
void Catch(int signal) {
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int held : {SIGTTOU, SIGTTIN, SIGCONT, SIGTSTP}) sigaddset(&action.sa_mask, held);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void CatchUnlessIgnored(int signal) {
    if (signal <= 0 || signal >= NSIG) return;
    sigaction(signal, nullptr, &state.previous[static_cast<std::size_t>(signal)]);
    if (state.previous[static_cast<std::size_t>(signal)].sa_handler == SIG_IGN) return;
    Catch(signal);
    state.caught[static_cast<std::size_t>(signal)] = true;
}

// The action the signal had before, so that it ends the program as it would have; the quit
// signal's own end, without a core dump.
void PutBackForEnd(int signal) {
    if (signal == SIGQUIT) {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
    } else if (state.caught[static_cast<std::size_t>(signal)]) {
        sigaction(signal, &state.previous[static_cast<std::size_t>(signal)], nullptr);
    }
}

// The end, from the handler: the signal is raised while it is blocked and arrives as soon as
// the handler has returned (a fault arrives again at the same instruction anyway).
void EndFromHandler(int signal) {
    if (state.policy.giveBack != nullptr) state.policy.giveBack(false);
    PutBackForEnd(signal);
    raise(signal);
}

void StopFromHandler() {
    if (state.policy.giveBack != nullptr) state.policy.giveBack(true);
    sigaction(SIGTSTP, &state.previous[SIGTSTP], nullptr);
    StopHere(SIGTSTP);
    Catch(SIGTSTP);
    // Where no shell could continue the program (an orphaned process group) the stop does not
    // happen; the program goes on at once.
    if (state.policy.takeAgain != nullptr) state.policy.takeAgain();
}

bool SentByProcess(const siginfo_t* info) {
    return info != nullptr &&
           (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL);
}

// A signal while a child runs: it goes on to the child; an end is noted for later.
void PassOn(int signal, const siginfo_t* info, pid_t target) {
    if (signal == SIGCONT) return;  // whoever follows the child continues it
    if (SentByProcess(info) || target < 0) {
        kill(target, signal);
        if (target < 0 && signal != SIGTSTP && signal != SIGINT) kill(target, SIGCONT);
    }
    if (signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT) state.ending = signal;
}

void OnSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    const pid_t target = static_cast<pid_t>(state.passOnTo);
    if (signal == SIGWINCH) {
        if (state.policy.resized != nullptr) state.policy.resized();
    } else if (IsFault(signal)) {
        if (target < 0) kill(target, SIGKILL);  // nothing of a job is left behind
        EndFromHandler(signal);
    } else if (target != 0) {
        PassOn(signal, info, target);
    } else if (state.policy.endsAtItsOwnPace) {
        if (IsEnd(signal)) state.ending = signal;
    } else if (signal == SIGTSTP) {
        StopFromHandler();
    } else if (signal == SIGCONT) {
        if (state.policy.takeAgain != nullptr) state.policy.takeAgain();
    } else if (signal == SIGINT && state.breaks) {
        state.breakPending = 1;
    } else {
        EndFromHandler(signal);
    }
    errno = savedErrno;
}

}  // namespace

void TakeSignals(const SignalPolicy& policy) {
    ReleaseSignals();
    state.policy = policy;
    state.ending = 0;
    state.breakPending = 0;
    for (int signal : kEnds) CatchUnlessIgnored(signal);
    CatchUnlessIgnored(SIGTSTP);
    if (policy.giveBack != nullptr) {
        for (int signal : kFaults) CatchUnlessIgnored(signal);
    }
    if (policy.takeAgain != nullptr) CatchUnlessIgnored(SIGCONT);
    if (policy.resized != nullptr) CatchUnlessIgnored(SIGWINCH);
}

void ReleaseSignals() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!state.caught[static_cast<std::size_t>(signal)]) continue;
        sigaction(signal, &state.previous[static_cast<std::size_t>(signal)], nullptr);
        state.caught[static_cast<std::size_t>(signal)] = false;
    }
    state.policy = SignalPolicy{};
    state.breaks = 0;
}

void CatchBreaks() {
    state.breakPending = 0;
    state.breaks = 1;
}

bool TakeBreak() {
    const bool pending = state.breakPending != 0;
    state.breakPending = 0;
    return pending;
}

bool WatchEnds(std::function<void()> onEnd) {
    EndWatch& watch = state.watch;
    const sigset_t ends = EndSet();
    pthread_sigmask(SIG_BLOCK, &ends, &watch.previous);
    watch.taken.store(0);
    watch.signalFd = signalfd(-1, &ends, SFD_CLOEXEC);
    watch.wakeFd = eventfd(0, EFD_CLOEXEC);
    if (watch.signalFd < 0 || watch.wakeFd < 0) {
        if (watch.signalFd >= 0) close(watch.signalFd);
        if (watch.wakeFd >= 0) close(watch.wakeFd);
        watch.signalFd = watch.wakeFd = -1;
        pthread_sigmask(SIG_SETMASK, &watch.previous, nullptr);
        return false;
    }
    watch.watching = true;
    watch.watcher = std::thread(WatchForEnds, std::move(onEnd));
    return true;
}

void HoldEnds() {
    const sigset_t ends = EndSet();
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
}

int StopWatchingEnds() {
    EndWatch& watch = state.watch;
    if (!watch.watching) return 0;
    const std::uint64_t one = 1;
    while (write(watch.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watch.watcher.join();
    close(watch.signalFd);
    close(watch.wakeFd);
    watch.signalFd = watch.wakeFd = -1;
    watch.watching = false;
    pthread_sigmask(SIG_SETMASK, &watch.previous, nullptr);
    return watch.taken.load();
}

void PassSignalsTo(pid_t target) {
    state.passOnTo = target;
}

int PendingEnd() {
    return state.ending;
}

void EndBySignal(int signal) {
    if (state.policy.giveBack != nullptr) state.policy.giveBack(false);
    PutBackForEnd(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // an action put back that does not end the program
}

void StopAsTheTerminalStops() {
    struct sigaction now {};
    sigaction(SIGTSTP, nullptr, &now);
    if (now.sa_handler == SIG_IGN) return;  // whoever started the program keeps it from stopping
    sigset_t stop;
    sigset_t before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &before);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGTSTP, &plain, nullptr);
    StopHere(SIGTSTP);
    if (state.caught[SIGTSTP]) Catch(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void StopHere(int signal) {
    raise(signal);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace platform
