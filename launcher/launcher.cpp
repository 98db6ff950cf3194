// The launcher keeps the chain of one run of Plover: manager, batch, manager again. It is the
// only process the user's shell waits for, so it also stands for the whole job towards the
// shell: it stops when the program it runs stops, continues it when it is continued, and passes
// on the signals that are sent to it alone (platform/signals.h); one that ends the run ends the
// chain once the program it runs has ended.
#include "launcher/launcher.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/chain.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace launcher {
namespace {

constexpr int kFailureExitCode = 255;
constexpr int kBatchExitCode = 1;  // the manager wrote SHELL.BAT

struct LauncherState {
    platform::RunFolder run;   // the private folder of this run: the alias record, the hand-off
    off_t aliasesChecked = 0;  // the bytes of the alias record that hold no gone-line
};
LauncherState state;

void InstallSignals() {
    platform::SignalPolicy policy;
    policy.endsAtItsOwnPace = true;
    platform::TakeSignals(policy);
}

// Between two programs of the chain no other program holds the alias record: the lines of
// directories removed during the run are dropped from it there, so that it grows no longer than
// what the run's directories hold.
int Run(const std::string& program, const std::vector<std::string>& arguments,
        const std::string& directory) {
    platform::CompactAliasRecord(state.run, state.aliasesChecked);
    platform::SpawnOptions options;
    options.directory = directory;
    pid_t child = platform::SpawnProgram(program, arguments, options);
    if (child < 0) return -1;
    const int code = platform::FollowChild(child);
    return code < 0 ? kFailureExitCode : code;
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
        platform::ClearHandOff(state.run.handOff);
        std::vector<std::string> arguments = {typedName, "--"};
        arguments.insert(arguments.end(), managerArguments.begin(), managerArguments.end());
        int code = Run(manager, arguments, directory);
        if (code < 0) return Cannot("start", manager);
        if (code != kBatchExitCode) return code;
        if (platform::PendingEnd() != 0) return 128 + platform::PendingEnd();

        // The batch to run is the one this manager wrote, handed off with its bytes: the
        // interpreter takes them from the hand-off, and a SHELL.BAT that merely lies somewhere,
        // or that someone put in the place of the one written, is never run.
        const std::string batch = platform::HandedOffBatch(state.run.handOff);
        if (batch.empty()) {
            std::fprintf(stderr, "plover: the manager ended for a batch but named none\n");
            return kFailureExitCode;
        }
        const std::size_t slash = batch.rfind('/');
        const std::string batchDirectory =
            slash == std::string::npos ? "." : batch.substr(0, slash == 0 ? 1 : slash);
        if (interpreter.empty()) {
            std::fprintf(stderr, "plover: %s is not installed beside plover\n",
                         platform::kInterpreterProgram);
            return kFailureExitCode;
        }
        if (platform::PendingEnd() != 0) return 128 + platform::PendingEnd();
        code = Run(interpreter, {typedName, "--", batch.substr(slash + 1)}, batchDirectory);
        if (code < 0) return Cannot("start", interpreter);

        // The batch's last line asks for the manager again, in the directory it reached.
        if (!platform::HandedOffRestart(state.run.handOff, directory)) return code;
    }
}

}  // namespace

int RunLauncher(int argc, char** argv) {
    InstallSignals();
    if (!platform::MakeRunFolder(state.run)) {
        std::fprintf(stderr, "plover: cannot make a folder for this run: %s\n",
                     std::strerror(errno));
        return kFailureExitCode;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int code = RunChain(argc > 0 && argv[0] != nullptr ? argv[0] : "plover", arguments);
    platform::RemoveRunFolder(state.run);
    return code;
}

}  // namespace launcher
