// The line-mode front end, run in a child process on pipes and on a pseudo-terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PtySession;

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

// Works until something is typed (it is dropped), then waits for a key and writes it back.
void WorkThenEchoOneKey() {
    platform::ConsoleWriteLine("working");
    pollfd typed{STDIN_FILENO, POLLIN, 0};
    poll(&typed, 1, 10000);
    platform::BiosKey key;
    while (platform::KeyboardRead(key)) {
    }
    for (uint8_t c : {uint8_t{12}}) platform::ConsoleWriteChar(c);
    key = platform::KeyboardWait();
    platform::ConsoleWriteChar(key.character);
    platform::ConsoleWriteLine("");
    platform::EndProgram(7);
}

// Asks for a key and never gets one.
void AsksForAPassword() {
    for (char c : std::string("Password: ")) platform::ConsoleWriteChar(static_cast<uint8_t>(c));
    platform::KeyboardWait();
    platform::EndProgram(0);
}

void WritesTheDirectory() {
    std::string path;
    platform::DosCurrentDirectory(0, path);
    platform::ConsoleWriteLine("\\" + path);
    platform::EndProgram(0);
}

// Runs `program` as a console program named console_test; gives its exit code.
int RunAsConsoleProgram(void (*program)(), bool needsDrive) {
    char name[] = "console_test";
    char* argv[] = {name, nullptr};
    return platform::RunOnConsole(1, argv, program, needsDrive);
}

// `program` run as a console program on a pseudo-terminal of its own.
PtySession::Options OnTerminal(void (*program)(), bool needsDrive) {
    PtySession::Options options;
    options.body = [program, needsDrive] { return RunAsConsoleProgram(program, needsDrive); };
    return options;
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
        _exit(RunAsConsoleProgram(program, needsDrive));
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

// While the program works, typed keys are not echoed and Ctrl+C stays a signal; while it waits
// for a key the terminal is raw: no line editing, no echo, Ctrl+C a byte, Ctrl+\ a signal. At
// the end the terminal is as it was.
TEST(LineConsoleTest, ATerminalIsQuietWhileTheProgramWorksAndRawWhileItWaitsForAKey) {
    PtySession session(OnTerminal(WorkThenEchoOneKey, true));
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.ModesBefore().c_lflag & ICANON);
    ASSERT_TRUE(session.WaitFor("working")) << session.Output();
    termios working = session.Modes();
    EXPECT_EQ(working.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_TRUE(working.c_lflag & ISIG);
    EXPECT_EQ(working.c_cc[VINTR], session.ModesBefore().c_cc[VINTR]);
    session.Type("typed ahead");
    // The child waits for its key in raw mode once it has dropped what was typed and cleared the
    // screen.
    ASSERT_TRUE(session.WaitFor("\x1b[H\x1b[2J")) << session.Output();
    ASSERT_TRUE(session.WaitForModes([](const termios& modes) {
        return modes.c_cc[VINTR] == _POSIX_VDISABLE;
    })) << "the child never waited for a key";
    const termios raw = session.Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_cc[VQUIT], _POSIX_VDISABLE) << "Ctrl+\\ stays a way out";
    EXPECT_TRUE(raw.c_lflag & ISIG);
    session.Type("\x03");  // Ctrl+C: a key, not a signal
    EXPECT_TRUE(session.WaitFor("\u2665")) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 7);
    EXPECT_EQ(session.Output().find("typed"), std::string::npos) << "echoed: " << session.Output();
    EXPECT_TRUE(session.ModesAsBefore());
}

// A program ended while its question waits on the terminal leaves the question's line finished,
// so that what the shell prints next starts a line of its own.
TEST(LineConsoleTest, AnEndFinishesTheLineThatWaitsForAnAnswer) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        PtySession session(OnTerminal(AsksForAPassword, false));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor("Password: ")) << session.Output();
        kill(session.Pid(), signal);
        EXPECT_EQ(session.WaitForExit(), 128 + signal);
        const std::string& output = session.Output();
        EXPECT_EQ(output.substr(output.find("Password: ")), "Password: \r\n");
        EXPECT_TRUE(session.ModesAsBefore());
    }
}
