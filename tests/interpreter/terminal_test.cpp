// The interpreter's executable on a pseudo-terminal: Ctrl+C stops the user's command, not the
// batch, and the terminal is given back as it was found.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

// Reads from the terminal until `text` has come, the child closed it, or nothing came for a
// long while; gives everything read.
std::string ReadUntil(int master, const std::string& text, std::string& seen) {
    char buffer[512];
    while (seen.find(text) == std::string::npos) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 20000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// Whether a process named `name` runs in the session `session`, looked for `tries` times.
bool WaitForProgramInSession(pid_t session, const std::string& name, int tries = 4000) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        DIR* processes = opendir("/proc");
        if (processes == nullptr) return false;
        bool found = false;
        while (dirent* entry = readdir(processes)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // pid (comm) state ppid pgrp session ...
            std::size_t open = line.find('(');
            std::size_t close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            long parent = 0, group = 0, sessionId = 0;
            rest >> state >> parent >> group >> sessionId;
            if (sessionId == session && line.substr(open + 1, close - open - 1) == name &&
                state != "Z") {
                found = true;
                break;
            }
        }
        closedir(processes);
        if (found) return true;
        if (attempt + 1 < tries) usleep(5000);
    }
    return false;
}

}  // namespace

TEST(InterpreterTerminalTest, CtrlCStopsTheCommandAndTheBatchGoesOn) {
    const std::string interpreter = platform::ProgramPath(platform::kInterpreterProgram);
    ASSERT_FALSE(interpreter.empty());
    testing_support::TempDir drive;
    drive.MakeFile("BATCH.BAT",
                   "@ECHO OFF\r\n"
                   "sleep 60\r\n"
                   "ECHO after\r\n");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        if (chdir(drive.path().c_str()) != 0) _exit(99);
        setenv("PLOVER_DRIVE", drive.path().c_str(), 1);
        unsetenv("PLOVER_HANDOFF");
        execl(interpreter.c_str(), interpreter.c_str(), "BATCH.BAT", static_cast<char*>(nullptr));
        _exit(98);
    }
    // Ctrl+C once the user's command runs.
    ASSERT_TRUE(WaitForProgramInSession(child, "sleep"));
    ASSERT_EQ(write(master, "\x03", 1), 1);  // the terminal's interrupt character
    std::string seen;
    ReadUntil(master, "after", seen);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the interpreter itself was not stopped";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(seen.find("after"), std::string::npos) << seen;
    EXPECT_FALSE(WaitForProgramInSession(child, "sleep", 1));
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(master);
    close(slave);
}
