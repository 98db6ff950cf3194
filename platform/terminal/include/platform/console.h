// The line-mode front end of the emulated PC, for the programs that run between two screens of
// the manager (the command interpreter, the extractor): no full screen, the terminal stays as
// the user has it.
//
// Output: every character the program writes through DOS console output goes to standard
// output as UTF-8, code page 437 codes as their Unicode characters (control codes as their
// graphic forms, so nothing written can become a terminal sequence); CR, LF, BS and TAB act as
// on a terminal, BEL beeps, and the form feed (0Ch) clears the screen of a terminal (on a file or
// pipe it stays a form feed). Output is sent at each line end, before each look for input and
// before another program gets the terminal.
//
// Input: keys from standard input through the terminal's key decoder. On a terminal in the
// foreground, keys typed while the program works are not echoed and wait unedited until it asks
// for them (Ctrl+C, Ctrl+\ and Ctrl+Z keep their signals); while it waits for a key the terminal
// is raw (no line editing, no echo, Ctrl+C a key; Ctrl+\ stays a signal). The terminal is given
// back as it was around another program, on every signal that ends the program or stops it, and
// at the end (platform/signals.h). Standard input that is no terminal is read as it comes; when
// it ends while the program waits for a key, the program ends with exit code 129, as on a
// terminal that goes away.
//
// Programs started from DOS (the front end's Suspend and Resume) run as jobs of their own, with
// the terminal in its user's modes: Ctrl+C stops that program, not this one.
#ifndef PLOVER_PLATFORM_CONSOLE_H
#define PLOVER_PLATFORM_CONSOLE_H

namespace platform {

// Starts the machine with drive C: from PLOVER_DRIVE ("/" when unset) and the current
// directory, runs `program` and gives its exit code. When the environment's drive C: is refused
// (outside it, or no directory): with `needsDrive` the start is refused with a message on
// standard error and exit code kRefusedExitCode; without, drive C: is the host's root, for a
// program that is given host paths.
int RunOnConsole(int argc, char** argv, void (*program)(), bool needsDrive);

// The columns of the terminal on `fd`; 0 when `fd` is no terminal or it does not say.
int TerminalColumns(int fd);

}  // namespace platform

#endif
