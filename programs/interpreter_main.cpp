// The command interpreter: "/C line" or a batch file, on the line-mode console.
#include <vector>

#include "command_options.h"
#include "interpreter/interpreter.h"
#include "platform/console.h"

namespace {

// The closing true is firstArgumentEnds: options count only before /C or BATCH, and
// "plover-command /C ls -V" hands -V on with the line.
constexpr programs::CommandText kText = {
    "plover-command",
    "Usage: plover-command [OPTION]... /C LINE | BATCH",
    "Plover's command interpreter. /C runs the command line LINE (everything after\n"
    "/C, options too); BATCH runs the lines of a batch file, NAME standing for\n"
    "NAME.BAT. ECHO, CD, DEL, MD, RD, CLS, PAUSE, REM, PKUNZIP, PLOVER and C: are\n"
    "its own commands; any other line goes to /bin/sh. It runs inside drive C:\n"
    "(PLOVER_DRIVE, default /).\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "  --             end the options\n",
    true,
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    const int ended = programs::ReadOptions(argc, argv, kText, arguments);
    if (ended != programs::kRun) return ended;
    // The closing null is not counted: the name, "/C" and "DIR" with the null make 4 entries and a
    // count of 3. The vector must outlive the run, since the calls below get pointers into it.
    const int count = static_cast<int>(arguments.size()) - 1;
    interpreter::TakeArguments(count, arguments.data());
    return platform::RunOnConsole(count, arguments.data(), &interpreter::RunInterpreter, true);
}
