#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

extern char** environ;

namespace platform {
namespace {

// Where an installation puts the pieces, relative to each other.
constexpr const char* kBesideFolders[] = {"", "/../lib/plover", "/../../bin"};

bool IsExecutable(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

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
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string folder(path, static_cast<std::size_t>(length));
    std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
}

std::string ProgramPath(const char* name) {
    const std::string own = OwnFolder();
    for (const char* beside : kBesideFolders) {
        std::string candidate = own + beside + "/" + name;
        if (IsExecutable(candidate)) return candidate;
    }
    return "";
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options) {
    std::vector<std::string> argumentCopy = arguments;
    if (argumentCopy.empty()) argumentCopy.push_back(program);
    std::vector<char*> argv = Pointers(argumentCopy);
    std::vector<std::string> environmentCopy = options.environment;
    std::vector<char*> envp = Pointers(environmentCopy);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    if (options.defaultSignals) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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
        errno = error;
        return -1;
    }
    return child;
}

void ReplaceWithProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    std::vector<std::string> argumentCopy = arguments;
    if (argumentCopy.empty()) argumentCopy.push_back(program);
    std::vector<char*> argv = Pointers(argumentCopy);
    std::vector<std::string> environmentCopy = environment;
    std::vector<char*> envp = Pointers(environmentCopy);
    execve(program.c_str(), argv.data(), envp.data());
}

int ExitCodeOfStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int WaitForExit(pid_t child) {
    int status = 0;
    while (true) {
        pid_t done = waitpid(child, &status, 0);
        if (done == child) return ExitCodeOfStatus(status);
        if (done < 0 && errno != EINTR) return -1;
    }
}

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const SpawnOptions& options) {
    pid_t child = SpawnProgram(program, arguments, options);
    if (child < 0) return -1;
    return WaitForExit(child);
}

}  // namespace platform
