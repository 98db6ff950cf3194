// Processes on the host: the names of Plover's executables and where they lie, and one way to
// start a program and to follow it, used by everything that starts one.
#ifndef PLOVER_PLATFORM_PROCESS_H
#define PLOVER_PLATFORM_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The executables of Plover.
inline constexpr char kLauncherProgram[] = "plover";             // what the user types
inline constexpr char kManagerProgram[] = "plover-manager";      // one run of the manager
inline constexpr char kInterpreterProgram[] = "plover-command";  // the command interpreter
inline constexpr char kExtractorProgram[] = "plover-unzip";      // the extractor

// The host folder of the running executable.
std::string OwnFolder();

// The host path of one of Plover's executables. In the build they lie side by side; installed,
// the launcher and the extractor lie in the prefix's bin and the manager and the interpreter in
// its lib/plover, so each is looked for beside the running one and then in the other folder.
// Empty when it is nowhere.
std::string ProgramPath(const char* name);

// Whether `name`, the first word of a host shell's command line, is a program the shell will
// find without asking it: with a '/', a regular file there that this user may run; without, one
// such file in an absolute folder of PATH. False says only that this look found none: the
// shell's own commands and functions, and the relative folders of PATH, are for the shell to
// tell.
bool ProgramOnPath(const std::string& name);

struct SpawnOptions {
    // The child's environment, each "NAME=value"; this process's when `replaceEnvironment` is
    // false.
    bool replaceEnvironment = false;
    std::vector<std::string> environment;
    // The host directory the child starts in; this process's when empty. A relative program
    // name is then found from there.
    std::string directory;
    // The child starts with the default action for every signal and none blocked, whatever
    // this process ignores or catches.
    bool defaultSignals = true;
    // The program is looked for on PATH when its name holds no '/'.
    bool searchPath = false;
    // The child's standard output goes to /dev/null.
    bool discardOutput = false;
    // The child leads a process group of its own, a job to follow with FollowJob.
    bool ownGroup = false;
};

// Starts `program` with `arguments` (arguments[0] is the name the child sees). Gives the child's
// process id, or -1 with errno set when it could not be started.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options = {});

// Replaces this process with `program` (arguments[0] the name it sees) and `environment`;
// returns only when that fails, with errno set.
void ReplaceWithProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment);

// How a job ended: its exit code (128 + the signal that ended it, -1 when it could not be
// waited for) and that signal, 0 when it exited.
struct JobEnd {
    int exitCode = -1;
    int signal = 0;
};

// Follows `leader`, a child started with `ownGroup`, as a shell follows a job in the foreground,
// until it ends. It has the terminal's foreground while it runs, when this process's group had
// it; the terminal's keys (Ctrl+C, Ctrl+\, Ctrl+Z) reach that job alone, and the signals sent to
// this process go on to it (platform/signals.h). When the job stops, the terminal comes back
// here and this process stops as the terminal stops a job; continued in the foreground, it
// gives the terminal to the job again and continues it. After an end noted for this program
// (PendingEnd), the job is given a few seconds, and then it and what is left of its group are
// killed: nothing of it is left. The terminal's foreground comes back here at the job's end.
JobEnd FollowJob(pid_t leader);

// Follows a child that shares this process's group (the launcher's manager and interpreter) until
// it ends, and gives its exit code (128 + the signal that ended it), -1 when it cannot be waited
// for. The signals sent to this process go on to it (platform/signals.h). When it stops, this
// process stops too, so that the shell sees the job stopped only once the program has handed the
// terminal back; when this process is continued, it continues the child. A stop is taken only
// while it lasts: stopped together with the child (SIGSTOP to the whole job) right after
// learning of its stop, this process finds the job continued when it runs again and must not
// stop it once more.
int FollowChild(pid_t child);

// The exit code of a status from waitpid: the code, or 128 + the signal; -1 for a stop.
int ExitCodeOfStatus(int status);

}  // namespace platform

#endif
