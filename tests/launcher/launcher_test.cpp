// The launcher as the user's shell runs it: on a terminal of its own, with signals from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Bin;
using testing_support::Marker;

using testing_support::PtySession;
using testing_support::TempDir;

PtySession::Options PloverIn(const TempDir& drive, const std::string& marker) {
    PtySession::Options options;
    options.arguments = {Bin("plover")};
    options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color", marker};
    options.directory = drive.path();
    return options;
}

TEST(Launcher, EndsWithTheManagerAndLeavesNothingRunning) {
    TempDir drive;
    const std::string marker = Marker();
    PtySession session(PloverIn(drive, marker));
    ASSERT_TRUE(session.Started());
    EXPECT_TRUE(session.WaitFor("No SHELL.RUN, read PLOVER.DOC")) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
    EXPECT_FALSE(testing_support::ProcessesRunning(marker));
}

// SIGTERM and SIGHUP sent to the launcher alone reach the manager, which gives the terminal
// back; the launcher ends with the manager's status and no process of the run is left.
TEST(Launcher, PassesTerminatingSignalsOnToTheManager) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir drive;
        drive.MakeFile("SHELL.RUN", "sh\r\n");
        drive.MakeFile("ONE.ZIP", "");
        const std::string marker = Marker() + std::to_string(signal);
        PtySession session(PloverIn(drive, marker));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor("ONE.ZIP")) << session.Output();
        kill(session.Pid(), signal);
        EXPECT_EQ(session.WaitForExit(), 128 + signal);
        EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
        EXPECT_FALSE(testing_support::ProcessesRunning(marker));
    }
}

// A start in a directory whose DOS text is longer than DOS can hold is refused as a start outside
// the drive is: a message, exit code 255, the terminal as it was.
TEST(Launcher, AStartTooDeepForDosIsRefused) {
    TempDir drive;
    std::string deep;
    while (deep.size() < 81) {
        if (!deep.empty()) deep += '/';
        deep += "ABCDEFGH";
    }
    drive.MakeFile(deep + "/SHELL.RUN", "sh\r\n");
    drive.MakeFile(deep + "/ONE.ZIP", "");
    const std::string marker = Marker();
    PtySession::Options options = PloverIn(drive, marker);
    options.directory = drive.PathOf(deep);
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    EXPECT_EQ(session.WaitForExit(), 255);
    EXPECT_NE(session.Output().find("64"), std::string::npos) << session.Output();
    EXPECT_EQ(session.Output().find("ONE.ZIP"), std::string::npos) << session.Output();
    EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
    EXPECT_FALSE(testing_support::ProcessesRunning(marker));
}

}  // namespace
