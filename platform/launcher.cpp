#include "platform/launcher.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace platform {
namespace {

// Runs a program with the arguments and waits for it; -1 when it could not be started.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int RunLauncher(int argc, char** argv) {
    const std::string folder = OwnFolder();
    const std::string manager = folder + "/plover-manager";
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int code = RunAndWait(manager, arguments);
    if (code < 0) {
        std::fprintf(stderr, "plover: cannot start %s: %s\n", manager.c_str(),
                     std::strerror(errno));
        return 255;
    }
    if (code != 1) return code;
    // A freshly written SHELL.BAT waits in the current directory. The interpreter replaces this
    // process; its batch ends with "PLOVER", which starts this program anew: a chain of runs,
    // never one inside another.
    const std::string interpreter = folder + "/plover-command";
    execl(interpreter.c_str(), interpreter.c_str(), "SHELL.BAT", static_cast<char*>(nullptr));
    std::fprintf(stderr, "plover: cannot run SHELL.BAT through %s: %s\n", interpreter.c_str(),
                 std::strerror(errno));
    return 255;
}

}  // namespace platform
