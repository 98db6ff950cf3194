// What a program of the chain tells the launcher through the hand-off file, and the host
// programs it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/chain.h"
#include "platform/pc.h"
#include "platform/test_machine.h"
#include "support/machine_fixture.h"

using namespace platform;

// Each test starts with a hand-off file that already reads "old", so a refused hand-off shows as
// that text left in place. PLOVER_HANDOFF decides whether a launcher counts as waiting, and Wait()
// points it at the file. Batches go out through HandOffBatch and come back through
// ReadBatchHandOff or TakeBatchHandOff, while a restart is checked as plain text. The last test
// leaves the file aside and starts host programs.
class HandOffTest : public testing_support::MachineTest {
  protected:
    HandOffTest() {
        drive_.MakeFile("handoff", "old\n");
        Start();
    }
    // The variable belongs to the whole process, so left set it would make a launcher seem to wait
    // in later tests.
    ~HandOffTest() override {
        machine_.reset();
        unsetenv("PLOVER_HANDOFF");
    }
    void Wait() { ASSERT_EQ(setenv("PLOVER_HANDOFF", drive_.PathOf("handoff").c_str(), 1), 0); }
};

TEST_F(HandOffTest, WithoutALauncherNothingIsHandedOff) {
    // Clears a value inherited from the environment the tests run in.
    unsetenv("PLOVER_HANDOFF");
    drive_.MakeFile("SHELL.BAT", "x");
    EXPECT_FALSE(LauncherWaiting());
    // With no launcher a batch hand-off still reports success, even with handle 0, whereas a
    // restart fails.
    EXPECT_FALSE(HandOffBatch("SHELL.BAT", {"PLOVER"}, "SUB", 0).failed);
    EXPECT_TRUE(HandOffRestart().failed);
    EXPECT_EQ(drive_.ReadFile("handoff"), "old\n");
}

// The hand-off holds the batch's host path, its lines as written and the identity of the
// subdirectory it works in; the interpreter takes it once.
TEST_F(HandOffTest, TheBatchIsHandedOffWithItsLinesAndItsSubdirectory) {
    Wait();
    drive_.MakeFile("Long Directory/SHELL.BAT", "x");
    drive_.MakeDirectory("Long Directory/SUB");
    ASSERT_FALSE(DosChangeDirectory("LONGDI~1").failed);
    EXPECT_TRUE(LauncherWaiting());
    uint16_t sub = 0;
    ASSERT_FALSE(DosOpenDirectory("SUB", false, sub).failed);
    HostIdentity identity;
    ASSERT_FALSE(DosDirectoryIdentity(sub, identity).failed);
    // The lower-case name still finds the file, and the path read back below has the host's
    // spelling.
    EXPECT_FALSE(
        HandOffBatch("shell.bat", {"@ECHO OFF", "CD SUB", "a\rb", "PLOVER"}, "SUB", sub).failed);
    BatchHandOff batch;
    ASSERT_TRUE(ReadBatchHandOff(drive_.PathOf("handoff"), batch));
    EXPECT_EQ(batch.batch, drive_.PathOf("Long Directory/SHELL.BAT"));
    EXPECT_EQ(batch.subdirectory, "SUB");
    EXPECT_EQ(batch.device, identity.device);
    EXPECT_EQ(batch.inode, identity.inode);
    // Each line gains CR LF at its end, and the lone CR inside "a\rb" stays as it is.
    EXPECT_EQ(batch.text, "@ECHO OFF\r\nCD SUB\r\na\rb\r\nPLOVER\r\n");
    EXPECT_EQ(HandedOffBatch(drive_.PathOf("handoff")), batch.batch);
    BatchHandOff taken;
    ASSERT_TRUE(TakeBatchHandOff(drive_.PathOf("handoff"), taken));
    EXPECT_EQ(taken.text, batch.text);
    EXPECT_FALSE(TakeBatchHandOff(drive_.PathOf("handoff"), taken));
    DosResult missing = HandOffBatch("NONE.BAT", {}, "SUB", sub);
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.error, 2);
    // The batch exists here, so error 6 comes from handle 0 and not from the name, unlike the 2
    // above.
    EXPECT_EQ(HandOffBatch("SHELL.BAT", {}, "SUB", 0).error, 6);  // no open directory
    EXPECT_FALSE(DosCloseDirectory(sub).failed);
    EXPECT_FALSE(HandOffRestart().failed);
    // A restart is two lines: PLOVER, then the host path of the current directory, entered above
    // by its short name.
    EXPECT_EQ(drive_.ReadFile("handoff"), "PLOVER\n" + drive_.PathOf("Long Directory") + "\n");
}

// Half a batch hand-off (a file cut short) is none.
TEST_F(HandOffTest, AHandOffCutShortIsNone) {
    BatchHandOff batch;
    batch.batch = "/d/SHELL.BAT";
    batch.subdirectory = "SUB";
    batch.text = "@ECHO OFF\r\nPLOVER\r\n";
    const std::string file = drive_.PathOf("handoff");
    ASSERT_TRUE(WriteBatchHandOff(file, batch));
    const std::string whole = drive_.ReadFile("handoff");
    // The cuts lose the last byte, then the last 19 bytes (the length of the text), then all but
    // the first six.
    for (std::size_t cut : {whole.size() - 1, whole.size() - batch.text.size(), std::size_t{6}}) {
        drive_.MakeFile("handoff", whole.substr(0, cut));
        BatchHandOff read;
        EXPECT_FALSE(ReadBatchHandOff(file, read)) << cut;
    }
    // A subdirectory name with a blank in it is refused on writing.
    batch.subdirectory = "TWO WORDS";
    EXPECT_FALSE(WriteBatchHandOff(file, batch));
}

// The front end learns whether the terminal goes on to a batch: only a batch handed off counts.
TEST_F(HandOffTest, TheFrontEndLearnsOfTheBatchHandedOff) {
    Wait();
    drive_.MakeFile("SHELL.BAT", "x");
    EXPECT_FALSE(BatchHandedOff());
    uint16_t root = 0;
    ASSERT_FALSE(DosOpenDirectory("\\", false, root).failed);
    // The root handle is valid, so this failure is due to the missing batch alone.
    EXPECT_TRUE(HandOffBatch("NONE.BAT", {}, "SUB", root).failed);
    EXPECT_FALSE(BatchHandedOff());
    EXPECT_FALSE(HandOffBatch("SHELL.BAT", {}, "SUB", root).failed);
    EXPECT_TRUE(BatchHandedOff());
    // A new start forgets the batch, though the test leaves the file itself untouched.
    Start();
    EXPECT_FALSE(BatchHandedOff());
}

TEST_F(HandOffTest, APathWithALineEndIsNeverHandedOff) {
    Wait();
    drive_.MakeFile("two\nlines/SHELL.BAT", "x");
    ASSERT_FALSE(DosChangeDirectory("TWOLIN~1").failed);
    uint16_t here = 0;
    ASSERT_FALSE(DosOpenDirectory(".", false, here).failed);
    // Batch and directory handle are both good, so error 5 comes from the line end in the host
    // path. A restart puts that path on a line of its own, which the line end would split in two.
    EXPECT_EQ(HandOffBatch("SHELL.BAT", {}, "SUB", here).error, 5);
    EXPECT_TRUE(HandOffRestart().failed);
    EXPECT_EQ(drive_.ReadFile("handoff"), "old\n");
}

TEST_F(HandOffTest, HostProgramsRunInTheCurrentDirectoryWithTheirExitCode) {
    drive_.MakeDirectory("Long Directory");
    ASSERT_FALSE(DosChangeDirectory("LONGDI~1").failed);
    // Both the real working directory and PWD must name the current directory; 5 is the shell's
    // own exit code, and -1 below means nothing could be started.
    EXPECT_EQ(RunHostProgram("/bin/sh",
                             {"sh", "-c",
                              "pwd > WHERE.TXT; echo $PWD >> WHERE.TXT; "
                              "exit 5"},
                             false),
              5);
    const std::string here = drive_.PathOf("Long Directory");
    EXPECT_EQ(drive_.ReadFile("Long Directory/WHERE.TXT"), here + "\n" + here + "\n");
    EXPECT_EQ(RunHostProgram(drive_.PathOf("none"), {"none"}, false), -1);
    ReplaceWithHostProgram(drive_.PathOf("none"), {"none"});  // returns: nothing to start
}
