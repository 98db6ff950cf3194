// What the user types: runs the manager, and the SHELL.BAT it leaves behind.
#include <vector>

#include "command_options.h"
#include "launcher/launcher.h"

namespace {

// The closing false lets options stand anywhere: "plover /B -h" shows this help. After "--"
// getopt_long looks for no more options, so "plover -- -h" puts -h in the argument list.
constexpr programs::CommandText kText = {
    "plover",
    "Usage: plover [/B] [OPTION]...",
    "Lists the ZIP archives of the current directory on a full screen of 80 by 25\n"
    "characters. Enter opens one: it is extracted into a subdirectory named after it, the\n"
    "command lines of SHELL.RUN run there, and what was extracted is deleted afterwards.\n"
    "Tab opens the menu (copy, move, delete, rename, change directory); Escape leaves.\n"
    "Plover starts only in a directory that holds a SHELL.RUN.\n"
    "\n"
    "  /B             the menu in black and white, on any display\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "  --             end the options; the words after it go to the manager as they are\n"
    "\n"
    "Environment: PLOVER_DRIVE, the directory shown as drive C: (default /); COMSPEC,\n"
    "the command interpreter; NO_COLOR, a screen without colours.\n"
    "The user's guide is PLOVER.DOC; see also plover(1) and plover-unzip(1).\n",
    false,
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    // getopt_long may reorder argv while it scans, so the code below works from arguments, which
    // holds the name as typed, then the words that are not options.
    const int ended = programs::ReadOptions(argc, argv, kText, arguments);
    // Help, version and usage errors end here, before the launcher runs, so they need no SHELL.RUN
    // in the current directory.
    if (ended != programs::kRun) return ended;
    // The launcher gets the name it was typed by and the manager's arguments.
    return launcher::RunLauncher(static_cast<int>(arguments.size()) - 1, arguments.data());
}
