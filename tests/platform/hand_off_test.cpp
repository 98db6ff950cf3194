// What a program of the chain tells the launcher through the hand-off file, and the host
// programs it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/pc.h"
#include "platform/test_machine.h"
#include "support/machine_fixture.h"

using namespace platform;

// A program finds the launcher through the PLOVER_HANDOFF variable, which holds the host path of a
// file to write. The fixture fills that file with "old" beforehand, so a test can tell a file left
// alone from one written, and it releases the machine before it removes the variable.
class HandOffTest : public testing_support::MachineTest {
  protected:
    HandOffTest() {
        drive_.MakeFile("handoff", "old\n");
        Start();
    }
    ~HandOffTest() override {
        machine_.reset();
        unsetenv("PLOVER_HANDOFF");
    }
    // The tests call this after Start(), so the variable must be looked up when a hand-off is
    // asked for. The ASSERT leaves only this helper, not the test that called it.
    void Wait() { ASSERT_EQ(setenv("PLOVER_HANDOFF", drive_.PathOf("handoff").c_str(), 1), 0); }
};

TEST_F(HandOffTest, WithoutALauncherNothingIsHandedOff) {
    // The environment that runs the tests may already set the variable.
    unsetenv("PLOVER_HANDOFF");
    drive_.MakeFile("SHELL.BAT", "x");
    EXPECT_FALSE(LauncherWaiting());
    // Without a launcher a batch still reports success though nothing is written, while a restart
    // reports failure.
    EXPECT_FALSE(HandOffBatch("SHELL.BAT").failed);
    EXPECT_TRUE(HandOffRestart().failed);
    EXPECT_EQ(drive_.ReadFile("handoff"), "old\n");
}

TEST_F(HandOffTest, TheBatchIsNamedByItsHostPath) {
    Wait();
    drive_.MakeFile("Long Directory/SHELL.BAT", "x");
    ASSERT_FALSE(DosChangeDirectory("LONGDI~1").failed);
    EXPECT_TRUE(LauncherWaiting());
    EXPECT_FALSE(HandOffBatch("shell.bat").failed);
    // The batch was named in lower case from a directory entered by its short name, yet the file
    // gets the long host path with the case it has on disk.
    EXPECT_EQ(drive_.ReadFile("handoff"), drive_.PathOf("Long Directory/SHELL.BAT") + "\n");
    DosResult missing = HandOffBatch("NONE.BAT");
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.error, 2);
    EXPECT_FALSE(HandOffRestart().failed);
    // A restart replaces the batch line with two lines, the word PLOVER and the host path of the
    // current directory.
    EXPECT_EQ(drive_.ReadFile("handoff"), "PLOVER\n" + drive_.PathOf("Long Directory") + "\n");
}

// The front end learns whether the terminal goes on to a batch: only a batch handed off counts.
TEST_F(HandOffTest, TheFrontEndLearnsOfTheBatchHandedOff) {
    Wait();
    drive_.MakeFile("SHELL.BAT", "x");
    EXPECT_FALSE(BatchHandedOff());
    // A failed hand-off must leave the answer at false.
    EXPECT_TRUE(HandOffBatch("NONE.BAT").failed);
    EXPECT_FALSE(BatchHandedOff());
    EXPECT_FALSE(HandOffBatch("SHELL.BAT").failed);
    EXPECT_TRUE(BatchHandedOff());
    // Starting the machine anew forgets the batch.
    Start();
    EXPECT_FALSE(BatchHandedOff());
}

TEST_F(HandOffTest, APathWithALineEndIsNeverHandedOff) {
    Wait();
    // The hand-off file is made of lines, so this directory name would split one path into two.
    // Both calls must fail before they touch the file.
    drive_.MakeFile("two\nlines/SHELL.BAT", "x");
    ASSERT_FALSE(DosChangeDirectory("TWOLIN~1").failed);
    EXPECT_TRUE(HandOffBatch("SHELL.BAT").failed);
    EXPECT_TRUE(HandOffRestart().failed);
    EXPECT_EQ(drive_.ReadFile("handoff"), "old\n");
}

TEST_F(HandOffTest, HostProgramsRunInTheCurrentDirectoryWithTheirExitCode) {
    drive_.MakeDirectory("Long Directory");
    ASSERT_FALSE(DosChangeDirectory("LONGDI~1").failed);
    // WHERE.TXT is a relative name, so the place where it turns up shows the working directory as
    // well as its contents do.
    EXPECT_EQ(RunHostProgram("/bin/sh",
                             {"sh", "-c",
                              "pwd > WHERE.TXT; echo $PWD >> WHERE.TXT; "
                              "exit 5"},
                             false),
              5);
    const std::string here = drive_.PathOf("Long Directory");
    EXPECT_EQ(drive_.ReadFile("Long Directory/WHERE.TXT"), here + "\n" + here + "\n");
    // A program that cannot be started gives -1 instead of an exit code.
    EXPECT_EQ(RunHostProgram(drive_.PathOf("none"), {"none"}, false), -1);
    ReplaceWithHostProgram(drive_.PathOf("none"), {"none"});  // returns: nothing to start
}
