// The options every Plover program reads before its own arguments: --help, --version, the
// program's own (plover-unzip's --list and --test) and the "--" that ends them, through
// getopt_long. Words that begin with "/" (DOS's switches such as the manager's /B) are
// arguments, never options.
#ifndef PLOVER_PROGRAMS_COMMAND_OPTIONS_H
#define PLOVER_PROGRAMS_COMMAND_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace programs {

// An option of a program's own, without an argument: --name and -letter.
struct ProgramOption {
    const char* name;
    char letter;
};

struct CommandText {
    const char* program;  // the program's own name, for --version
    const char* usage;    // the usage line, without its line end
    const char* help;     // what --help shows below the usage line
    // The first argument ends the options: what follows it belongs to it (the interpreter's
    // "/C LINE"). Otherwise options and arguments may come in any order.
    bool firstArgumentEnds;
    const ProgramOption* own = nullptr;  // the program's own options
    std::size_t ownCount = 0;
};

inline constexpr int kRun = -1;
inline constexpr int kUsageExitCode = 2;

// Reads the options of argv. Gives kRun when the program is to run, with `arguments` holding
// argv[0], the arguments without the options and a closing null, as a main's argv; or the exit
// code to end with: 0 after --help (on standard output) or --version, kUsageExitCode after an
// unknown option (its message and the usage line on standard error, naming the program as the
// user typed it). The letters of the program's own options given, in their order, go to `own`.
int ReadOptions(int argc, char** argv, const CommandText& text, std::vector<char*>& arguments,
                std::string* own = nullptr);

// A usage error found after ReadOptions: "PROGRAM: REASON", the usage line and where to read
// more, on standard error, naming the program as the user typed it. Gives kUsageExitCode.
int UsageError(const CommandText& text, const char* typed, const std::string& reason);

}  // namespace programs

#endif
