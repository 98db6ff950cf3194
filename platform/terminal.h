// The terminal front end: runs a program of the emulated PC on the Linux terminal through
// ncursesw, and gives the terminal back as it was found on every way out.
#ifndef PLOVER_PLATFORM_TERMINAL_H
#define PLOVER_PLATFORM_TERMINAL_H

namespace platform {

// Starts the machine on the terminal with drive C: from PLOVER_DRIVE ("/" when unset), runs
// `program` and gives its exit code. A start outside drive C: is refused with a message.
int RunOnTerminal(int argc, char** argv, void (*program)());

}  // namespace platform

#endif
