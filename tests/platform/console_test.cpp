// The line-mode front end, run in a child process on pipes and on a pseudo-terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/temp_dir.h"

namespace {

// Writes a few characters of every kind, waits for a key and writes it back.
void EchoOneKey() {
    for (uint8_t c : {uint8_t{'A'}, uint8_t{0xB3}, uint8_t{0x1B}, uint8_t{0x01}, uint8_t{13},
                      uint8_t{10}, uint8_t{12}})
        platform::ConsoleWriteChar(c);
    platform::BiosKey key = platform::KeyboardWait();
    platform::ConsoleWriteChar(key.character);
    platform::ConsoleWriteLine("");
    platform::EndProgram(7);
}

void WritesTheDirectory() {
    std::string path;
    platform::DosCurrentDirectory(0, path);
    platform::ConsoleWriteLine("\\" + path);
    platform::EndProgram(0);
}

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// Runs `program` on the console in a child whose standard input holds `input` and then ends,
// and whose standard output is collected.
ChildRun RunOnPipes(void (*program)(), const std::string& input, bool needsDrive = true) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        char name[] = "console_test";
        char* argv[] = {name, nullptr};
        _exit(platform::RunOnConsole(1, argv, program, needsDrive));
    }
    close(in[0]);
    close(out[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(LineConsoleTest, OutputIsUtf8AndKeysComeFromStandardInput) {
    ChildRun run = RunOnPipes(EchoOneKey, "x");
    EXPECT_EQ(run.exitCode, 7);
    // Control codes show as their graphic forms; the form feed stays one on a pipe.
    EXPECT_EQ(run.output, "A\u2502\u2190\u263A\r\n\fx\r\n");
}

TEST(LineConsoleTest, InputThatEndsWhileTheProgramWaitsEndsIt) {
    ChildRun run = RunOnPipes(EchoOneKey, "");
    EXPECT_EQ(run.exitCode, 129);
    EXPECT_EQ(run.output, "A\u2502\u2190\u263A\r\n\f");
}

TEST(LineConsoleTest, ADriveThatRefusesTheStartIsTheRootWhenTheProgramNeedsNone) {
    testing_support::TempDir drive;
    testing_support::TempDir elsewhere;
    ASSERT_EQ(setenv("PLOVER_DRIVE", drive.path().c_str(), 1), 0);
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    ChildRun refused = RunOnPipes(WritesTheDirectory, "", true);
    ChildRun rooted = RunOnPipes(WritesTheDirectory, "", false);
    EXPECT_EQ(chdir(saved), 0);
    std::free(saved);
    unsetenv("PLOVER_DRIVE");
    EXPECT_EQ(refused.exitCode, platform::kRefusedExitCode);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(rooted.exitCode, 0);
    // Drive C: is the host's root: the directory is the host path, in short names.
    EXPECT_EQ(rooted.output.rfind("\\TMP\\PLOV", 0), 0u) << rooted.output;
}

TEST(LineConsoleTest, ATerminalIsRawOnlyWhileTheProgramWaitsForAKey) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(master);
        close(slave);
        char name[] = "console_test";
        char* argv[] = {name, nullptr};
        _exit(platform::RunOnConsole(1, argv, EchoOneKey, true));
    }
    // The child waits for its key in raw mode: no line editing, no echo, Ctrl+C a byte.
    bool raw = false;
    for (int tries = 0; tries < 2000 && !raw; ++tries) {
        termios now{};
        ASSERT_EQ(tcgetattr(slave, &now), 0);
        raw = !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
        if (raw) {
            EXPECT_EQ(now.c_cc[VINTR], _POSIX_VDISABLE);
            EXPECT_NE(now.c_cc[VQUIT], _POSIX_VDISABLE) << "Ctrl+\\ stays a way out";
            EXPECT_TRUE(now.c_lflag & ISIG);
        } else {
            usleep(5000);
        }
    }
    ASSERT_TRUE(raw) << "the child never waited for a key";
    ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl+C: a key, not a signal
    std::string output;
    char buffer[256];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, n);
        if (output.find("\u2665") != std::string::npos) break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The key came back as character 3, shown as its graphic form.
    EXPECT_NE(output.find("\u2665"), std::string::npos) << output;
    // The form feed cleared the terminal.
    EXPECT_NE(output.find("\x1b[H\x1b[2J"), std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
    close(master);
    close(slave);
}
