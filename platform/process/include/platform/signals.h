// Signals: how every program of Plover takes them. This is the one place that catches signals;
// the two terminal front ends and the launcher each state what they have to give back and take
// again, and the rest is the same for all.
//
// Caught: the ends SIGTERM, SIGHUP, SIGINT and SIGQUIT, and the stop SIGTSTP. A program that
// holds the terminal also catches the faults SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and
// the continue SIGCONT; the full screen catches SIGWINCH. A signal that whoever started the
// program ignores (nohup) stays ignored.
//
// An end gives the terminal back, then the signal ends the program as it would have without
// the handler; the quit signal (the terminal's quit key, Ctrl+\) ends it without a core dump,
// so that every program before it in the chain sees "ended by SIGQUIT" and ends too. A stop
// gives the terminal back, stops, and takes the terminal again once the program is continued in
// the foreground. Ctrl+C (SIGINT) is a break instead of an end in a program that asks for breaks.
//
// While a child runs (PassSignalsTo), the signals sent to this process go on to it: to its
// process group when it leads one of its own. A signal of the terminal, which signals its whole
// foreground group at once, reached a child in this process's group already and is not sent
// again. SIGTERM, SIGHUP and SIGQUIT are then noted as this program's end (PendingEnd), taken
// once the child has ended; SIGINT ends the child alone.
//
// The launcher holds no terminal: it ends at its own pace between two programs, and its
// child's stops are its stops (see launcher/launcher.cpp).
//
// Work that must not be cut off halfway (the extractor writing files) watches the ends
// instead (WatchEnds): while the watch holds, an end does not end the program at once but is
// taken by a thread of the watch, which tells the work to stop; the work removes what it leaves
// half done, and the program then ends by that signal (EndBySignal).
#ifndef PLOVER_PLATFORM_SIGNALS_H
#define PLOVER_PLATFORM_SIGNALS_H

#include <sys/types.h>

#include <functional>

namespace platform {

struct SignalPolicy {
    // Gives the terminal back as it was found, for an end or (`stopping`) for a stop. Runs in a
    // signal handler: only calls that are safe there. Null: the program holds no terminal.
    void (*giveBack)(bool stopping) = nullptr;
    // After a stop, or on a continue: takes the terminal again when the program may (it is in
    // the foreground and no child has the terminal). Runs in a signal handler. Null: nothing.
    void (*takeAgain)() = nullptr;
    // The terminal's size changed. Runs in a signal handler. Null: SIGWINCH is not caught.
    void (*resized)() = nullptr;
    // The program ends at its own pace: an end is only noted (PendingEnd), a stop is left to
    // its child. For the launcher.
    bool endsAtItsOwnPace = false;
};

// Catches the signals of `policy` (any earlier set is put back first).
void TakeSignals(const SignalPolicy& policy);
// Puts back the actions in force before TakeSignals.
void ReleaseSignals();

// From here on Ctrl+C (SIGINT) while no child runs is a break: noted, not an end.
void CatchBreaks();
// Whether a break came since the last call.
bool TakeBreak();

// From now on the ends wait for the watch's thread, which takes the first and calls `onEnd`
// once, on its own thread. Every other thread that may receive them must hold them (HoldEnds).
// False when the watch cannot be set up: the ends then act as before.
bool WatchEnds(std::function<void()> onEnd);
// Makes the ends wait in the calling thread: for a thread that does the watched work.
void HoldEnds();
// Ends the watch and puts back the calling thread's mask; gives the end taken, 0 for none.
// That signal has been taken from the process: EndBySignal ends the program by it.
int StopWatchingEnds();

// The child the signals sent to this process go on to: a process id, or minus a process group
// id; 0 when none runs.
void PassSignalsTo(pid_t target);

// The signal that is to end this program once its child has ended (or, for a program that ends
// at its own pace, between two children); 0 when none came.
int PendingEnd();

// Ends this program as `signal` ends it (the quit signal without a core dump), after giving the
// terminal back.
[[noreturn]] void EndBySignal(int signal);

// Stops this process as the terminal's suspend key stops a job (SIGTSTP: nothing happens in a
// process group no shell could continue), until it is continued.
void StopAsTheTerminalStops();

// Stops this process with `signal` (SIGTSTP, SIGTTOU), which is blocked where this is called
// (in a handler): it is raised while blocked, so that it merges with one already pending, and
// the process stops once, not again after the continue.
void StopHere(int signal);

}  // namespace platform

#endif
