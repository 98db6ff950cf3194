/*
 * Starts a child process on a new pseudo-terminal and lets a test work it through the master side.
 * All that the child writes is appended to one buffer that is never cut, and the waiting methods
 * search that buffer, so text that came before a call is still found. The exit code stays -2 until
 * the child has been reaped; the waits and the destructor check it so that a reaped process is not
 * waited for or killed again. The free functions work without a session and find processes through
 * /proc by a marker text.
 */
#include "support/pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// The steady clock keeps the limits right when the system time is changed during a wait.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// When openpty or fork fails, child_ is left at -1 and Started() gives false. In the child, exit
// code 126 means that the directory could not be entered and 127 that the program could not be
// executed.
PtySession::PtySession(const Options& options) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // execv wants writable strings, hence the copy. argv points into these strings, so `arguments`
    // must not change once argv is filled.
    std::vector<std::string> arguments = options.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.environment;

    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    // The modes before the child starts: once it runs it may have changed them already.
    tcgetattr(slave, &before_);
    child_ = fork();
    if (child_ == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY requires. With the slave as
        // its controlling terminal the child gets the signals of typed control characters and of
        // Resize.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, descriptor);
        close(master_);
        close(slave);
        // putenv keeps the pointer it is given, so each variable needs a copy that lives as long
        // as the child.
        for (const std::string& variable : environment) putenv(strdup(variable.c_str()));
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        // Ignored signals and the blocked mask survive execv, so both are reset; otherwise the
        // program would inherit the test runner's settings. The calls for SIGKILL and SIGSTOP fail
        // and change nothing.
        for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // _exit skips the exit handlers and stdio buffers that the child copied from the test
        // process.
        if (options.body) _exit(options.body());
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must not hold the slave open: only when its last holder has closed it does
    // reading the master fail, which shows that no more output will come.
    close(slave);
}

// Kills and reaps the child only while it has not been reaped, because afterwards its process id
// may belong to another process.
PtySession::~PtySession() {
    if (child_ > 0 && exitCode_ == -2) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

termios PtySession::Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}

bool PtySession::ModesAsBefore() const {
    return SameModes(Modes(), before_);
}

// The modes are looked at before the time, so a limit of 0 still gets one look. No output is read
// meanwhile.
bool PtySession::WaitForModes(const std::function<bool(const termios&)>& holds,
                              int limit_ms) const {
    const int64_t end = NowMs() + limit_ms;
    while (!holds(Modes())) {
        if (NowMs() > end) return false;
        usleep(1000);
    }
    return true;
}

void PtySession::Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

// A write may take only part of the bytes, so the loop goes on from `done`. An interrupted write
// is repeated; on another error the rest is dropped without a report.
void PtySession::Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(master_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

// False stands for a timeout, an error and the end of output alike; callers that must tell them
// apart ask waitpid.
bool PtySession::ReadSome(int timeout_ms) {
    pollfd waiting{master_, POLLIN, 0};
    if (poll(&waiting, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool PtySession::WaitFor(const std::string& text, int limit_ms, std::size_t from) {
    const int64_t end = NowMs() + limit_ms;
    auto found = [&] {
        return from <= output_.size() && output_.find(text, from) != std::string::npos;
    };
    while (!found()) {
        const int64_t left = end - NowMs();
        if (left <= 0) return false;
        // Slices of at most 100 ms let the loop notice the child's end long before the limit.
        if (!ReadSome(static_cast<int>(std::min<int64_t>(left, 100)))) {
            int status = 0;
            if (exitCode_ == -2 && waitpid(child_, &status, WNOHANG) == child_) {
                // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // The child may have written just before it ended, so what is left is read before
                // the last search.
                while (ReadSome(50)) {
                }
                return found();
            }
        }
    }
    return true;
}

// Matches may overlap, as the search goes on one character after the last find: "aa" stands twice
// in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Each round waits for a match beginning after the last one found: with that at offset 40, WaitFor
// searches from 41. Counting again on failure takes in text that arrived during the last wait.
bool PtySession::WaitForTimes(const std::string& text, std::size_t times, int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (CountOf(output_, text) < times) {
        const std::size_t last = output_.rfind(text);
        const int64_t left = end - NowMs();
        if (left <= 0 ||
            !WaitFor(text, static_cast<int>(left), last == std::string::npos ? 0 : last + 1)) {
            return CountOf(output_, text) >= times;
        }
    }
    return true;
}

// The quiet time starts anew with each chunk read.
void PtySession::Drain(int quiet_ms) {
    while (ReadSome(quiet_ms)) {
    }
}

// Once the child has been reaped, here or in WaitFor, the stored code is returned without another
// wait for the process.
int PtySession::WaitForExit(int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (exitCode_ == -2) {
        // Reading while waiting keeps a child with much output from blocking on a full terminal
        // buffer, which would stop it from ending.
        ReadSome(20);
        int status = 0;
        pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (NowMs() > end) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
            exitCode_ = -1;
            break;
        }
    }
    Drain(50);
    return exitCode_;
}

std::string Bin(const std::string& program) {
    const char* bin = std::getenv("PLOVER_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/" + program;
}

// Call it only while a test runs: current_test_info() is null outside one.
std::string Marker() {
    return "PLOVER_TEST_RUN=" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The line speeds are not compared.
bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

namespace {

// Name and state from /proc/<pid>/stat: "pid (name) state ...", the name in parentheses may hold
// any character.
HostProcess ReadProcess(const std::string& pid) {
    HostProcess process;
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first '(' and the last ')' bound the name, so "12 (a) b) S 1" gives the name "a) b" and
    // the state 'S', two characters after the last ')'.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
        return process;
    }
    process.pid = static_cast<pid_t>(std::atoi(pid.c_str()));
    process.name = stat.substr(open + 1, close - open - 1);
    process.state = stat[close + 2];
    if (process.state == 'Z' || process.state == 'X') process.state = 0;
    return process;
}

// A file that cannot be read counts as holding no marker. /proc shows the environment a process
// was given at exec, without variables it put there later.
bool HoldsMarker(const std::string& base, const std::string& marker) {
    for (const char* file : {"/cmdline", "/environ"}) {
        std::ifstream in(base + file, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        if (contents.str().find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<HostProcess> ProcessesWith(const std::string& marker) {
    std::vector<HostProcess> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        // Only entries beginning with a digit are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (!HoldsMarker(std::string("/proc/") + entry->d_name, marker)) continue;
        HostProcess process = ReadProcess(entry->d_name);
        // A process that ended between the two reads has state 0 and is left out, as zombies are.
        if (process.state != 0) found.push_back(process);
    }
    closedir(proc);
    return found;
}

char ProcessState(pid_t pid) {
    return ReadProcess(std::to_string(pid)).state;
}

bool ProcessesRunning(const std::string& marker) {
    return !ProcessesWith(marker).empty();
}

// Looks at least once, even with a limit of 0, then every 5 ms.
pid_t WaitForProcessNamed(const std::string& marker, const std::string& name, int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    for (;;) {
        for (const HostProcess& process : ProcessesWith(marker)) {
            if (process.name == name) return process.pid;
        }
        if (NowMs() > end) return 0;
        usleep(5000);
    }
}

bool ProcessesGone(const std::string& marker, int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (ProcessesRunning(marker)) {
        if (NowMs() > end) return false;
        usleep(10000);
    }
    return true;
}

// Makes one pass, so a process started after the listing is not reached.
void EndProcessesWith(const std::string& marker) {
    for (const HostProcess& process : ProcessesWith(marker)) kill(process.pid, SIGKILL);
}

}  // namespace testing_support
