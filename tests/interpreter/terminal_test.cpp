// The interpreter's executable on a pseudo-terminal: Ctrl+C ends the command that runs, not the
// batch; Ctrl+\ and the signals that end the interpreter end the command too; the terminal is
// given back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "platform/process.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::EndProcessesWith;
using testing_support::ProcessesGone;
using testing_support::PtySession;
using testing_support::WaitForProcessNamed;

// The interpreter running BATCH.BAT on a terminal of its own, without a launcher.
PtySession::Options InterpreterOn(const testing_support::TempDir& drive,
                                  const std::string& marker) {
    PtySession::Options options;
    options.arguments = {platform::ProgramPath(platform::kInterpreterProgram), "BATCH.BAT"};
    options.environment = {"PLOVER_DRIVE=" + drive.path(), "PLOVER_HANDOFF=", marker};
    options.directory = drive.path();
    return options;
}

}  // namespace

TEST(InterpreterTerminalTest, CtrlCEndsTheCommandAndTheBatchGoesOn) {
    testing_support::TempDir drive;
    drive.MakeFile("BATCH.BAT",
                   "@ECHO OFF\r\n"
                   "sleep 60\r\n"
                   "ECHO after\r\n");
    const std::string marker = testing_support::Marker();
    PtySession session(InterpreterOn(drive, marker));
    ASSERT_TRUE(session.Started());
    ASSERT_GT(WaitForProcessNamed(marker, "sleep"), 0);
    session.Type("\x03");  // the terminal's interrupt character
    EXPECT_TRUE(session.WaitFor("after")) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 0) << "the interpreter itself was not ended";
    EXPECT_TRUE(ProcessesGone(marker));
    EXPECT_TRUE(session.ModesAsBefore());
    EndProcessesWith(marker);
}

// The signals that end the interpreter, and the quit key, during a user's command: the command
// is ended with it, whatever it leaves running in its process group, the interpreter ends as
// the signal ends a program, and nothing after that line runs.
TEST(InterpreterTerminalTest, AnEndDuringACommandEndsTheCommandAndTheBatch) {
    struct Row {
        const char* name;
        int signal;  // sent to the interpreter; 0: the quit key typed
        const char* command;
    };
    const Row rows[] = {
        {"SIGTERM", SIGTERM, "sleep 60"},
        {"SIGHUP", SIGHUP, "sleep 61 & sleep 60"},
        {"SIGTERM to a command that ignores it", SIGTERM, "trap '' TERM; sleep 60; sleep 62"},
        {"the quit key", 0, "sleep 60; echo not ended"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::TempDir drive;
        drive.MakeFile("BATCH.BAT", std::string("@ECHO OFF\r\n") + row.command +
                                        "\r\ntouch AFTER.RUN\r\nECHO after\r\n");
        const std::string marker = testing_support::Marker() + std::to_string(row.signal);
        PtySession session(InterpreterOn(drive, marker));
        ASSERT_TRUE(session.Started());
        ASSERT_GT(WaitForProcessNamed(marker, "sleep"), 0);
        if (row.signal != 0) {
            kill(session.Pid(), row.signal);
        } else {
            session.Type("\x1c");
        }
        EXPECT_EQ(session.WaitForExit(), 128 + (row.signal != 0 ? row.signal : SIGQUIT));
        EXPECT_TRUE(ProcessesGone(marker));
        EXPECT_FALSE(drive.Exists("AFTER.RUN"));
        EXPECT_EQ(session.Output().find("after"), std::string::npos) << session.Output();
        EXPECT_TRUE(session.ModesAsBefore());
        EndProcessesWith(marker);
    }
}

// Ctrl+C while the interpreter itself works ends that built-in alone: DEL of many files stops,
// and the next line runs.
TEST(InterpreterTerminalTest, CtrlCEndsABuiltInAndTheBatchGoesOn) {
    testing_support::TempDir drive;
    // So many files that DEL is still at work when Ctrl+C comes.
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i) drive.MakeFile("MANY/F" + std::to_string(i) + ".TXT", "");
    drive.MakeFile("BATCH.BAT", "@ECHO OFF\r\nDEL MANY\r\nECHO after\r\n");
    const std::string marker = testing_support::Marker();
    PtySession session(InterpreterOn(drive, marker));
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
    session.Type("y");
    // The answer is taken once the terminal is out of raw mode (Ctrl+C a signal again).
    ASSERT_TRUE(session.WaitForModes(
        [](const termios& modes) { return modes.c_cc[VINTR] != _POSIX_VDISABLE; }));
    session.Type("\x03");
    EXPECT_TRUE(session.WaitFor("after")) << session.Output();
    EXPECT_NE(session.Output().find("^C"), std::string::npos) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_TRUE(drive.Exists("MANY/F" + std::to_string(kFiles - 1) + ".TXT"))
        << "DEL ended before Ctrl+C came";
    EXPECT_TRUE(session.ModesAsBefore());
    EndProcessesWith(marker);
}

// A fatal signal at the interpreter's question (the terminal raw) gives the terminal back before
// the program ends, as the full-screen front end does.
TEST(InterpreterTerminalTest, AFatalSignalAtTheQuestionGivesTheTerminalBack) {
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS}) {
        SCOPED_TRACE(signal);
        testing_support::TempDir drive;
        drive.MakeFile("SUB/ONE.TXT", "1");
        drive.MakeFile("BATCH.BAT", "@ECHO OFF\r\nDEL SUB\r\n");
        const std::string marker = testing_support::Marker() + std::to_string(signal);
        PtySession session(InterpreterOn(drive, marker));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
        ASSERT_TRUE(session.WaitForModes(
            [](const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }));
        kill(session.Pid(), signal);
        EXPECT_NE(session.WaitForExit(), 0);
        EXPECT_TRUE(session.ModesAsBefore());
        EXPECT_TRUE(drive.Exists("SUB/ONE.TXT"));
        EndProcessesWith(marker);
    }
}
