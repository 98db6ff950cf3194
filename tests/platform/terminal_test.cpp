// What the terminal front end decides before it touches the terminal.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace {

// Nothing sets this back to false, so a test that lets Program run would leave it true for later
// tests in the same process.
bool programRan = false;
void Program() {
    programRan = true;
}

// Runs with PLOVER_DRIVE set and the current directory at `start`; gives the exit code.
int RunFrom(const std::string& drive, const std::string& start) {
    // The variable and the current directory belong to the whole process and stay changed after
    // the return, so each test passes both.
    setenv("PLOVER_DRIVE", drive.c_str(), 1);
    EXPECT_EQ(chdir(start.c_str()), 0);
    // A writable array, because argv holds char* and a string literal is const.
    char name[] = "plover-manager";
    char* argv[] = {name, nullptr};
    return platform::RunOnTerminal(1, argv, &Program);
}

}  // namespace

TEST(TerminalStart, AStartOutsideDriveCIsRefusedBeforeTheProgramRuns) {
    testing_support::TempDir drive;
    testing_support::TempDir elsewhere;
    testing::internal::CaptureStderr();
    int code = RunFrom(drive.path(), elsewhere.path());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(programRan);
    EXPECT_NE(message.find(elsewhere.path()), std::string::npos) << message;
}

TEST(TerminalStart, ADriveThatIsNoDirectoryIsRefused) {
    testing_support::TempDir place;
    // The start directory is real, so chdir succeeds and only the drive, a plain file, is at odds
    // with what the run needs.
    std::string file = place.MakeFile("not-a-directory");
    testing::internal::CaptureStderr();
    int code = RunFrom(file, place.path());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(programRan);
    EXPECT_FALSE(message.empty());
}
