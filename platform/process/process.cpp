/*
 * Finds, starts and follows other programs. SpawnProgram hands back a pid, which goes to FollowJob
 * when the child leads a process group of its own, or to FollowChild when it is followed as a
 * single process. Both loops route caught signals to the child through PassSignalsTo, mirror its
 * stops by stopping this program too, and clear the route before returning. FollowJob also lends
 * the job the terminal and takes it back, and uses PendingEnd to limit how long a job may outlive
 * an end signal. Wait statuses become shell-style exit codes.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

// Where an installation puts the pieces, relative to each other.
constexpr const char* kBesideFolders[] = {"", "/../lib/plover", "/../../bin"};

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because directories normally pass X_OK as well.
bool IsExecutable(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

constexpr int kJobGrace_ms = 3000;   // for a job to end after the end passed on to it
constexpr int kFollowLook_ms = 100;  // how often a running job's stops are looked for

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Makes `group` the terminal's foreground group, also from the background.
void GiveTerminal(int terminal, pid_t group) {
    if (terminal < 0) return;
    sigset_t hold;
    sigset_t before;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    // tcsetpgrp from a background group raises SIGTTOU, whose default action would stop this
    // program in the middle of the handover; while the signal is blocked the call goes through.
    sigprocmask(SIG_BLOCK, &hold, &before);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Gives -1 without a terminal, which equals no real group, so callers can compare the result
// without a check of their own.
pid_t ForegroundOf(int terminal) {
    return terminal < 0 ? -1 : tcgetpgrp(terminal);
}

// A stop of the job: Ctrl+Z, or a stop sent to it. A job that started to use the terminal
// before it had been given it is continued at once.
void FollowStop(int terminal, pid_t leader, int stopSignal) {
    const pid_t own = getpgrp();
    const bool early = stopSignal == SIGTTIN || stopSignal == SIGTTOU;
    // The leader may already hold the terminal here, when the handover came between its stop and
    // this look; it then only needs to be continued.
    if (early && (ForegroundOf(terminal) == own || ForegroundOf(terminal) == leader)) {
        GiveTerminal(terminal, leader);
        kill(-leader, SIGCONT);
        return;
    }
    // Taken back before this program stops, so that the terminal is not left with a stopped job.
    if (ForegroundOf(terminal) == leader) GiveTerminal(terminal, own);
    StopAsTheTerminalStops();
    // Reached once this program runs again. Holding the foreground means it was resumed there, or
    // never stopped because SIGTSTP is ignored, so the job gets the terminal back. Resumed in the
    // background, the job goes on without it.
    if (ForegroundOf(terminal) == own) {
        GiveTerminal(terminal, leader);
    } else if (early) {
        usleep(kFollowLook_ms * 1000);  // still in the background: no hurry to be stopped again
    }
    kill(-leader, SIGCONT);
}

// Whether a process of `group` still runs; zombies, which no signal ends, do not count.
bool GroupRuns(pid_t group) {
    // Signal 0 only tests whether the group can be signalled. Zombies still pass that test, so the
    // states in /proc decide.
    if (kill(-group, 0) != 0) return false;
    DIR* processes = opendir("/proc");
    // Without /proc the group counts as running, so EndRestOfGroup waits its full time before the
    // kill.
    if (processes == nullptr) return true;
    bool runs = false;
    while (dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid pgrp ...": the name may hold any character.
        const std::size_t close = stat.rfind(')');
        // A process that ended since readdir leaves an empty line and is passed over.
        if (close == std::string::npos) continue;
        // For "12 (a) b) S 1 12" the last ')' is the one before S, which leaves state S, parent 1
        // and group 12.
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != "Z" && state != "X") {
            runs = true;
            break;
        }
    }
    closedir(processes);
    return runs;
}

// After the end noted for this program: what is left of the job's group goes too.
void EndRestOfGroup(pid_t leader) {
    const int64_t limit = NowMs() + kJobGrace_ms;
    while (GroupRuns(leader) && NowMs() < limit) usleep(10000);
    kill(-leader, SIGKILL);
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is what exec requires; an empty list gives just that null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string OwnFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string folder(path, static_cast<std::size_t>(length));
    std::size_t slash = folder.rfind('/');
    // "/usr/bin/x" gives "/usr/bin"; "/x" has its slash at 0 and keeps it, giving "/" instead of
    // an empty string.
    return slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
}

// Tries the folders in the order of kBesideFolders and gives the first match, or an empty string
// when none has the program.
std::string ProgramPath(const char* name) {
    const std::string own = OwnFolder();
    for (const char* beside : kBesideFolders) {
        std::string candidate = own + beside + "/" + name;
        if (IsExecutable(candidate)) return candidate;
    }
    return "";
}

bool ProgramOnPath(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return IsExecutable(name);
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;  // the shell's own default, which only it knows
    std::string_view folders(path);
    for (;;) {
        const std::size_t colon = folders.find(':');
        // Without a colon left, substr takes the whole rest. "/bin::x:/usr/bin" looks in /bin and
        // /usr/bin; the empty and the relative entry are skipped.
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder[0] == '/' && IsExecutable(std::string(folder) + "/" + name)) {
            return true;
        }
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options) {
    std::vector<std::string> argumentCopy = arguments;
    // The first argument is argv[0], so a caller that gives arguments must include the program's
    // name; with none, the path stands in.
    if (argumentCopy.empty()) argumentCopy.push_back(program);
    std::vector<char*> argv = Pointers(argumentCopy);
    std::vector<std::string> environmentCopy = options.environment;
    std::vector<char*> envp = Pointers(environmentCopy);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    // Blocked and ignored signals survive an exec, so without this the child would inherit them
    // from this program.
    if (options.defaultSignals) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    if (options.ownGroup) {
        // Group 0 means a new group numbered like the child's pid, which is why FollowJob can
        // address the job as -leader.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    if (options.discardOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    char** childEnvironment = options.replaceEnvironment ? envp.data() : environ;
    pid_t child = -1;
    const int error = options.searchPath ? posix_spawnp(&child, program.c_str(), &actions,
                                                        &attributes, argv.data(), childEnvironment)
                                         : posix_spawn(&child, program.c_str(), &actions,
                                                       &attributes, argv.data(), childEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // posix_spawn returns its error instead of setting errno. It is stored after the destroy
        // calls, so they cannot overwrite it.
        errno = error;
        return -1;
    }
    return child;
}

// Returns only when execve fails, with errno telling why. PATH is not searched.
void ReplaceWithProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    std::vector<std::string> argumentCopy = arguments;
    if (argumentCopy.empty()) argumentCopy.push_back(program);
    std::vector<char*> argv = Pointers(argumentCopy);
    std::vector<std::string> environmentCopy = environment;
    std::vector<char*> envp = Pointers(environmentCopy);
    execve(program.c_str(), argv.data(), envp.data());
}

// An exit with 3 gives 3, an end by SIGTERM (15) gives 143, and a status that is neither, such as
// a stop, gives -1.
int ExitCodeOfStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// `leader` must be an unreaped child that leads its own group, because signals and the terminal go
// to the group of that number.
JobEnd FollowJob(pid_t leader) {
    PassSignalsTo(-leader);
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const pid_t own = getpgrp();
    // Lent only when this program's group holds it, so a start in the background takes the
    // terminal from nobody.
    if (ForegroundOf(terminal) == own) GiveTerminal(terminal, leader);
    // A pidfd becomes readable when the process ends. Where it cannot be opened, poll gets no
    // descriptors and serves as a plain 100 ms sleep.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
    int64_t killAt = -1;
    int status = 0;
    bool waited = false;
    for (;;) {
        const pid_t done = waitpid(leader, &status, WUNTRACED | WNOHANG);
        if (done == leader && WIFSTOPPED(status)) {
            FollowStop(terminal, leader, WSTOPSIG(status));
            continue;
        }
        if (done == leader) {
            waited = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (PendingEnd() != 0) {
            // The deadline is set once, at the first look that finds an end: noted at 5000, the
            // group is killed from 8000 on, at each round until the leader is reaped.
            if (killAt < 0) killAt = NowMs() + kJobGrace_ms;
            if (NowMs() >= killAt) kill(-leader, SIGKILL);
        }
        // Woken at the job's end, by a signal, or to look for a stop.
        pollfd ready{exited, POLLIN, 0};
        poll(&ready, exited >= 0 ? 1 : 0, kFollowLook_ms);
    }
    if (exited >= 0) close(exited);
    // The leader's end does not end its group; other members may still be running.
    if (PendingEnd() != 0) EndRestOfGroup(leader);
    // The terminal comes back unless someone else took it meanwhile (the shell, after a stop).
    const pid_t foreground = ForegroundOf(terminal);
    if (foreground == leader || (foreground > 0 && foreground != own && !GroupRuns(foreground))) {
        GiveTerminal(terminal, own);
    }
    if (terminal >= 0) close(terminal);
    PassSignalsTo(0);
    JobEnd end;
    // No status was collected, so the caller gets JobEnd's initial values.
    if (!waited) return end;
    end.exitCode = ExitCodeOfStatus(status);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

int FollowChild(pid_t child) {
    PassSignalsTo(child);
    for (;;) {
        siginfo_t seen{};
        // WNOWAIT leaves the status in place: this call only blocks until there is something to
        // see, and the waitpid below collects it.
        if (waitid(P_PID, child, &seen, WEXITED | WSTOPPED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            PassSignalsTo(0);
            return -1;
        }
        int status = 0;
        pid_t done = waitpid(child, &status, WUNTRACED | WNOHANG);
        if (done == 0) continue;  // continued since: the stop is over
        if (done < 0) {
            if (errno == EINTR) continue;
            PassSignalsTo(0);
            return -1;
        }
        if (WIFSTOPPED(status)) {
            // SIGSTOP cannot be caught or blocked, so execution halts here until someone continues
            // this program; only then is the child continued. PassOn leaves SIGCONT to this step.
            raise(SIGSTOP);
            kill(child, SIGCONT);
            continue;
        }
        PassSignalsTo(0);
        return ExitCodeOfStatus(status);
    }
}

}  // namespace platform
