// The terminal front end: runs a program of the emulated PC on the Linux terminal through
// ncursesw, and gives the terminal back as it was found on every way out.
#ifndef PLOVER_PLATFORM_TERMINAL_H
#define PLOVER_PLATFORM_TERMINAL_H

#include <cstdio>

namespace platform {

// Starts the machine on the terminal with drive C: from PLOVER_DRIVE ("/" when unset), runs
// `program` and gives its exit code. A start outside drive C: is refused with a message.
int RunOnTerminal(int argc, char** argv, void (*program)());

// The output side of the terminal front end alone, on any stream, so that what it sends can be
// measured: a screen of terminal type `type` (a terminfo name) with `rows` x `columns` cells
// writing to `out`, in colour or monochrome. The machine must be running.
// PresentTerminalOutput sends what changed on the active page since the last call (all of it
// the first time) and flushes. Not for use while RunOnTerminal runs.
bool OpenTerminalOutput(FILE* out, const char* type, int rows, int columns, bool colour);
void PresentTerminalOutput();
void CloseTerminalOutput();

}  // namespace platform

#endif
