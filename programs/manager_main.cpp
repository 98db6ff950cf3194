// The archive manager, one run: exit code 0, 1 or 255.
#include <vector>

#include "command_options.h"
#include "manager/manager.h"
#include "platform/terminal.h"

namespace {

// The closing false lets options stand after arguments, so -V in "plover-manager /B -V" can still
// be read as an option, while /B is left as an argument for the manager.
constexpr programs::CommandText kText = {
    "plover-manager",
    "Usage: plover-manager [/B] [OPTION]...",
    "One run of Plover's archive manager, as plover starts it in a directory with a\n"
    "SHELL.RUN. Exit code 0 when the user leaves, 1 when it wrote SHELL.BAT and\n"
    "named it to plover, 255 when it cannot start.\n"
    "\n"
    "  /B             the menu in black and white, on any display\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "  --             end the options\n",
    false,
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    const int ended = programs::ReadOptions(argc, argv, kText, arguments);
    // Help, version and usage errors end here, before RunOnTerminal is called, so their text goes
    // to the ordinary output.
    if (ended != programs::kRun) return ended;
    // The machine's command tail is the arguments after the options.
    return platform::RunOnTerminal(static_cast<int>(arguments.size()) - 1, arguments.data(),
                                   &manager::RunManager);
}
