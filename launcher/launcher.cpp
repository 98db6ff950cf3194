#include "launcher/launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace launcher {

int RunLauncher(int argc, char** argv) {
    const std::string manager = platform::ProgramPath(platform::kManagerProgram);
    std::vector<std::string> arguments = {manager};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int code = manager.empty() ? -1 : platform::SpawnAndWait(manager, arguments);
    if (code < 0) {
        std::fprintf(stderr, "plover: cannot start %s: %s\n", platform::kManagerProgram,
                     manager.empty() ? "not found beside plover" : std::strerror(errno));
        return 255;
    }
    if (code != 1) return code;
    // A freshly written SHELL.BAT waits in the current directory. The interpreter replaces this
    // process; its batch ends with "PLOVER", which starts this program anew: a chain of runs,
    // never one inside another.
    const std::string interpreter = platform::ProgramPath(platform::kInterpreterProgram);
    if (!interpreter.empty()) {
        execl(interpreter.c_str(), interpreter.c_str(), "SHELL.BAT", static_cast<char*>(nullptr));
    }
    std::fprintf(stderr, "plover: cannot run SHELL.BAT through %s: %s\n",
                 platform::kInterpreterProgram,
                 interpreter.empty() ? "not found beside plover" : std::strerror(errno));
    return 255;
}

}  // namespace launcher
