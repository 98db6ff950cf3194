// The launcher keeps the chain of one run of Plover: manager, batch, manager again. It is the
// only process the user's shell waits for, so it also stands for the whole job towards the
// shell: it stops when the program it runs stops, continues it when it is continued, and passes
// on the signals that are sent to it alone (platform/signals.h); one that ends the run ends the
// chain once the program it runs has ended.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/signals.h"

namespace launcher {
namespace {

constexpr int kFailureExitCode = 255;
constexpr int kBatchExitCode = 1;  // the manager wrote SHELL.BAT
constexpr char kRestartLine[] = "PLOVER";

struct LauncherState {
    std::string runDirectory;  // private folder of this run: the alias store, the hand-off
    std::string handOff;
};
LauncherState state;

void InstallSignals() {
    platform::SignalPolicy policy;
    policy.endsAtItsOwnPace = true;
    platform::TakeSignals(policy);
}

int Run(const std::string& program, const std::vector<std::string>& arguments,
        const std::string& directory) {
    platform::SpawnOptions options;
    options.directory = directory;
    pid_t child = platform::SpawnProgram(program, arguments, options);
    if (child < 0) return -1;
    const int code = platform::FollowChild(child);
    return code < 0 ? kFailureExitCode : code;
}

std::vector<std::string> HandOffLines() {
    std::vector<std::string> lines;
    std::ifstream in(state.handOff);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void ClearHandOff() {
    int descriptor = open(state.handOff.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor >= 0) close(descriptor);
}

bool MakeRunDirectory() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/plover-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    state.runDirectory = pattern;
    state.handOff = pattern + "/handoff";
    // The short names given in this run, shared by every program of the chain; the file must
    // be there for them to use it.
    const std::string aliases = pattern + "/aliases";
    int descriptor = open(aliases.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) close(descriptor);
    setenv("PLOVER_ALIASES", aliases.c_str(), 1);
    setenv("PLOVER_HANDOFF", state.handOff.c_str(), 1);
    ClearHandOff();
    return true;
}

void RemoveRunDirectory() {
    if (state.runDirectory.empty()) return;
    for (const char* name : {"/aliases", "/aliases.lock", "/handoff"})
        unlink((state.runDirectory + name).c_str());
    rmdir(state.runDirectory.c_str());
}

int Cannot(const char* what, const std::string& program) {
    std::fprintf(stderr, "plover: cannot %s %s: %s\n", what, program.c_str(), std::strerror(errno));
    return kFailureExitCode;
}

// The programs of the chain get the name the user typed as their argv[0], so that what they say
// names it, and "--" before the arguments, which are the manager's and the batch's own.
int RunChain(const std::string& typedName, const std::vector<std::string>& managerArguments) {
    const std::string manager = platform::ProgramPath(platform::kManagerProgram);
    const std::string interpreter = platform::ProgramPath(platform::kInterpreterProgram);
    if (manager.empty()) {
        std::fprintf(stderr, "plover: %s is not installed beside plover\n",
                     platform::kManagerProgram);
        return kFailureExitCode;
    }
    std::string directory;  // where the next manager starts; empty: here
    for (;;) {
        if (platform::PendingEnd() != 0) return 128 + platform::PendingEnd();
        ClearHandOff();
        std::vector<std::string> arguments = {typedName, "--"};
        arguments.insert(arguments.end(), managerArguments.begin(), managerArguments.end());
        int code = Run(manager, arguments, directory);
        if (code < 0) return Cannot("start", manager);
        if (code != kBatchExitCode) return code;
        if (platform::PendingEnd() != 0) return 128 + platform::PendingEnd();

        // The batch to run is the one this manager wrote, named in the hand-off; a SHELL.BAT
        // that merely lies somewhere is never run.
        std::vector<std::string> written = HandOffLines();
        if (written.empty() || written[0].empty()) {
            std::fprintf(stderr, "plover: the manager ended for a batch but named none\n");
            return kFailureExitCode;
        }
        const std::string batch = written[0];
        const std::size_t slash = batch.rfind('/');
        const std::string batchDirectory =
            slash == std::string::npos ? "." : batch.substr(0, slash == 0 ? 1 : slash);
        if (interpreter.empty()) {
            std::fprintf(stderr, "plover: %s is not installed beside plover\n",
                         platform::kInterpreterProgram);
            return kFailureExitCode;
        }
        if (platform::PendingEnd() != 0) return 128 + platform::PendingEnd();
        ClearHandOff();
        code = Run(interpreter, {typedName, "--", batch.substr(slash + 1)}, batchDirectory);
        if (code < 0) return Cannot("start", interpreter);

        // The batch's last line asks for the manager again, in the directory it reached.
        std::vector<std::string> request = HandOffLines();
        if (request.size() < 2 || request[0] != kRestartLine) return code;
        directory = request[1];
    }
}

}  // namespace

int RunLauncher(int argc, char** argv) {
    InstallSignals();
    if (!MakeRunDirectory()) {
        std::fprintf(stderr, "plover: cannot make a folder for this run: %s\n",
                     std::strerror(errno));
        return kFailureExitCode;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int code = RunChain(argc > 0 && argv[0] != nullptr ? argv[0] : "plover", arguments);
    RemoveRunDirectory();
    return code;
}

}  // namespace launcher
