// The command interpreter: runs "/C" and one command line, or a batch file, on the emulated PC.
//
// Built-in commands, as DOS has them: "@", ECHO (OFF, ON, a text, "ECHO." for an empty line),
// CLS, CD and CHDIR (also "CD\PATH" and "CD.."), a drive line "C:", DEL and ERASE (a file, a
// wildcard, or a directory, whose files go after DOS's question), RD and RMDIR, MD and MKDIR,
// REM, labels (":NAME", skipped), and ">NUL" after any of them. PKUNZIP runs the extractor with
// the rest of the line as its one argument. PLOVER on the last line of a batch starts the
// manager afresh, through the launcher; a PLOVER line before the last is skipped with a message,
// so the lines after it always run.
//
// Every other line is a command of the host: it runs through /bin/sh -c in the host directory
// of the current DOS directory, with the terminal. A line whose first word the host shell
// cannot find (no built-in, keyword, function or program of that name) gives "Bad command or
// file name" and runs nothing. All DOS work goes through the platform's DOS calls, so every
// name the built-ins get is a DOS name, aliases included; such names never reach the shell.
//
// The exit code is that of the last command: a host command's own, 0 for a built-in that
// worked, 1 for one that failed, 127 for a command that was not found.
#ifndef PLOVER_INTERPRETER_INTERPRETER_H
#define PLOVER_INTERPRETER_INTERPRETER_H

#include <cstdint>
#include <string>
#include <vector>

namespace interpreter {

// The batch the manager handed off, while it runs: the subdirectory its lines name, and the
// identity of the directory the manager made under that name.
struct HandedOffBatch {
    bool active = false;
    std::string subdirectory;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool replaced = false;  // the name led elsewhere: only the last line runs
};

struct InterpreterState {
    std::vector<std::string> arguments;  // after the program's name, as given
    bool echo = true;                    // batch lines are shown before they run
    bool discard = false;                // the running built-in's output goes nowhere
    bool inBatch = false;
    HandedOffBatch handOff;
    int exitCode = 0;
    // Where the extractor and the launcher lie; found beside this program when empty.
    std::string extractor;
    std::string launcher;
};

InterpreterState& Interpreter();

// The command line of the program, in its own case (the DOS command tail is upper-cased).
void TakeArguments(int argc, char** argv);

// The program: "/C line" (the arguments after /C joined by blanks) runs the line, a file name
// runs that batch file ("NAME" also finds NAME.BAT). Ends with the exit code above.
[[noreturn]] void RunInterpreter();

// One line; `lastLine` tells PLOVER that it may start the manager.
void RunLine(const std::string& line, bool lastLine);
// A batch file, read whole; false when it cannot be read.
bool RunBatch(const std::string& dosName);

}  // namespace interpreter

#endif
