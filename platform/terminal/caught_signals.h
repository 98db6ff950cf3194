// The signals a front end catches, and the actions it found in force before its own: put back
// when it ends, or for one signal when that signal is to take its own course.
#ifndef PLOVER_PLATFORM_TERMINAL_CAUGHT_SIGNALS_H
#define PLOVER_PLATFORM_TERMINAL_CAUGHT_SIGNALS_H

#include <signal.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace platform {

inline constexpr std::size_t kMostCaughtSignals = 16;

struct CaughtSignals {
    std::array<int, kMostCaughtSignals> signals{};
    std::size_t count = 0;
    std::array<struct sigaction, kMostCaughtSignals> previous{};
    std::array<bool, kMostCaughtSignals> installed{};
};

// Catches each of `signals` with `handler`, except one that whoever started the program
// ignores (nohup): it stays ignored.
void CatchSignals(CaughtSignals& caught, std::initializer_list<int> signals, void (*handler)(int));
// Catches signal number `index` of the set again, after its own action was put back for a time.
// While the handler runs, the terminal's stop signals and the continue wait: no handler is
// stopped by the terminal while it gives it back or takes it again, and a stop that arrives
// during one merges with it.
void CatchSignalAgain(const CaughtSignals& caught, std::size_t index, void (*handler)(int));
// Puts back what was in force before CatchSignals.
void ReleaseSignals(CaughtSignals& caught);
// The place of `signal` in the set, -1 when it is not caught.
int CaughtIndex(const CaughtSignals& caught, int signal);

}  // namespace platform

#endif
