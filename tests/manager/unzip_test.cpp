// Enter on an archive: the subdirectory, the extractor run through the command interpreter that
// COMSPEC names, SHELL.BAT byte for byte, the hand-off, and every way the unzip can fail. The
// command interpreter here is a stand-in script on the drive that extracts two files.
#include "manager/unzip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/manager_state.h"
#include "manager_fixture.h"
#include "platform/chain.h"
#include "platform/machine.h"
#include "platform/test_hooks.h"
#include "support/faults.h"
#include "support/temp_dir.h"

using namespace platform::keys;
using testing_support::DosError;
using testing_support::ShortWrite;

namespace {

// Each argument is written with a bar after it, then the working directory on the same line. Run
// with "/C" and "PKUNZIP ..\ARC", it leaves "/C|PKUNZIP ..\ARC|" and the host path in RAN.TXT. The
// two extracted names are relative, so where they appear shows which directory the script was
// started in.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "# A stand-in command interpreter: notes how it was run, and extracts two files here.\n"
    "printf '%s|' \"$@\" > \"$PLOVER_DRIVE/RAN.TXT\"\n"
    "pwd >> \"$PLOVER_DRIVE/RAN.TXT\"\n"
    "echo new > EXTRACTED.TXT\n"
    "echo new > 'Long extracted name.txt'\n";

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the terminating NUL, so N - 1 drops it. Passing the length keeps a NUL inside the
    // text, where the constructor from a plain pointer would stop.
    return std::string(text, N - 1);
}

// Widens a name to the 12 columns of a list entry: "A.ZIP" gets 7 blanks. The name must not exceed
// 12 characters, because the unsigned subtraction would wrap and the string constructor would
// throw.
std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

// SHELL.BAT as it must be written, CR LF after each of its eleven lines.
std::string ShellBat(const std::string& listDirectory, const std::string& subdirectory,
                     const std::string& commands) {
    // No space follows the second CD, since listDirectory brings its own leading backslash:
    // "\GAMES" gives "CD\GAMES". The commands go in unchanged, so separators inside them are the
    // caller's to spell out, and an empty string still leaves its CR LF as an empty line.
    return "@ECHO OFF\r\n"
           "CD " +
           subdirectory + "\r\n" + commands +
           "\r\n"
           "C:\r\n"
           "CD" +
           listDirectory +
           "\r\n"
           "CLS\r\n"
           "ECHO The subdirecory and files in " +
           listDirectory + "\\" + subdirectory +
           "\r\n"
           "ECHO are about to be deleted\r\n"
           "DEL " +
           subdirectory +
           "\r\n"
           "RD " +
           subdirectory +
           ">NUL\r\n"
           "PLOVER\r\n";
}

}  // namespace

// The environment belongs to the whole test process, so the constructor sets what each test starts
// from and the destructor takes it away again. A test that sets PLOVER_HANDOFF itself needs no
// cleanup of its own.
class UnzipTest : public ManagerTest {
  protected:
    UnzipTest() {
        MakeFile("TOOLS/CMD.SH", kStandIn);
        chmod(Host("TOOLS/CMD.SH").c_str(), 0755);
        setenv("COMSPEC", "C:\\TOOLS\\CMD.SH", 1);
        unsetenv("PLOVER_HANDOFF");
    }
    ~UnzipTest() override {
        unsetenv("COMSPEC");
        unsetenv("PLOVER_HANDOFF");
    }
    // Whether the stand-in ran, and where.
    std::string Ran() const { return drive_.ReadFile("RAN.TXT"); }
    // Requires all 25 rows of 80 columns to be blank. The colour is sampled only in the top left
    // corner, where 0x07 is light grey on black. Rows of text count from 1 here, while the
    // cursor's row is compared with 0.
    bool ScreenIsCleared() {
        for (int row = 1; row <= 25; ++row) {
            if (machine().RowText(row) != std::string(80, ' ')) return false;
        }
        return machine().AttrAt(1, 1) == 0x07 && machine().View().cursorRow == 0;
    }
};

// The whole successful path, started below the root so that the list directory and the drive's
// root cannot be mistaken for each other in the batch, the extractor's directory or the hand-off.
TEST_F(UnzipTest, ExtractsIntoTheSubdirectoryAndWritesTheBatchOfASubdirectory) {
    MakeFile("GAMES/SHELL.RUN", "ls -l\r\nless READ.ME\r\nsh\r\n");
    MakeZips("GAMES", {"ARC.ZIP"});
    MakeFile("handoff");
    setenv("PLOVER_HANDOFF", Host("handoff").c_str(), 1);
    Start("GAMES");
    EXPECT_EQ(RunManager({Enter()}), 1);
    // SHELL.RUN separates its lines with CR LF, but the batch holds them with a bare CR between
    // them and nothing after the last. Only the end of the whole block gets the CR LF that
    // ShellBat adds.
    EXPECT_EQ(drive_.ReadFile("GAMES/SHELL.BAT"),
              ShellBat("\\GAMES", "ARC", "ls -l\rless READ.ME\rsh"));
    // The extractor runs inside the new subdirectory, so it reaches the archive through the
    // parent, and the name is passed without its extension.
    EXPECT_EQ(Ran(), "/C|PKUNZIP ..\\ARC|" + Host("GAMES/ARC").string() + "\n");
    EXPECT_TRUE(drive_.Exists("GAMES/ARC/EXTRACTED.TXT"));
    // The hand-off holds the batch as written, and the subdirectory extracted into.
    platform::BatchHandOff batch;
    ASSERT_TRUE(platform::ReadBatchHandOff(Host("handoff").string(), batch));
    EXPECT_EQ(batch.batch, Host("GAMES/SHELL.BAT").string());
    EXPECT_EQ(batch.text, drive_.ReadFile("GAMES/SHELL.BAT"));
    EXPECT_EQ(batch.subdirectory, "ARC");
    // Device and inode identify the directory itself and not just its name, so the hand-off is
    // compared with what the host reports for the directory that now exists.
    struct stat made {};
    ASSERT_EQ(stat(Host("GAMES/ARC").c_str(), &made), 0);
    EXPECT_EQ(batch.device, made.st_dev);
    EXPECT_EQ(batch.inode, made.st_ino);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES") << "the batch lies where the program ends";
    EXPECT_TRUE(ScreenIsCleared());
}

// At the root the list directory is a lone backslash. "CD" plus that gives "CD\", and joining it
// to the subdirectory with another backslash gives "\\ARC". The two searches spell these lines
// out, so they do not depend on ShellBat building them the same way.
TEST_F(UnzipTest, TheRootDirectoryGivesTwoBackslashesAndAnEmptyShellRunAnEmptyLine) {
    MakeFile("SHELL.RUN", "");
    MakeZips("", {"ARC.ZIP"});
    EXPECT_EQ(RunManager({Enter()}), 1);
    EXPECT_EQ(drive_.ReadFile("SHELL.BAT"), ShellBat("\\", "ARC", ""));
    EXPECT_NE(drive_.ReadFile("SHELL.BAT").find("\r\nCD\\\r\n"), std::string::npos);
    EXPECT_NE(drive_.ReadFile("SHELL.BAT").find(" in \\\\ARC\r\n"), std::string::npos);
    EXPECT_EQ(Ran(), "/C|PKUNZIP ..\\ARC|" + Host("ARC").string() + "\n");
}

// Three lines remain: "one", "two" once its NUL is dropped, and "three" and "still" joined by the
// lone LF. "gone" lies behind the Ctrl+Z and must not reach the batch.
TEST_F(UnzipTest, ShellRunIsReadFromTheStartDirectoryByItsOwnRules) {
    // Lines end at CR; a LF of its own stays; NUL goes; the first Ctrl+Z ends the file.
    MakeFile("SHELL.RUN", Bytes("one\r\ntw\0o\rthree\nstill\r\n\x1A"
                                "gone\r\n"));
    MakeZips("", {"ARC.ZIP"});
    EXPECT_EQ(RunManager({Enter()}), 1);
    EXPECT_EQ(drive_.ReadFile("SHELL.BAT"), ShellBat("\\", "ARC", "one\rtwo\rthree\nstill"));
}

// The script holds nothing after Enter, so the run stops at the question and leaves the screen as
// the user would see it there.
TEST_F(UnzipTest, TheWaitMessageBlinksWhileTheSubdirectoryIsMade) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ARC.ZIP"});
    MakeFile("ARC/OLD.TXT");
    EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
    // The question stands over "Wait...", whose blinking blanks follow it.
    EXPECT_EQ(machine().TextAt(24, 6, 37), "Subdirectory already exists.  Delete?");
    // 0x74 is red on light grey. In 0xF3 the top bit is the blink bit of PC text mode, so column
    // 60 still carries the wait message's attribute. The question takes columns 6 to 42, and the
    // 24 columns from 43 on must be blank.
    EXPECT_EQ(machine().AttrAt(24, 6), 0x74);
    EXPECT_EQ(machine().AttrAt(24, 60), 0xF3);
    EXPECT_EQ(machine().TextAt(24, 43, 24), std::string(24, ' '));
}

// None of the four keys may count as an answer, Enter included, so that a key pressed once too
// often cannot delete files. Column 45, past the end of the question, stays blank.
TEST_F(UnzipTest, EscapeAndOtherKeysAreIgnoredAtTheQuestion) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ARC.ZIP"});
    MakeFile("ARC/OLD.TXT", "old");
    EXPECT_EQ(RunManager({Enter(), Escape(), Enter(), Char('x'), Down()}),
              platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().TextAt(24, 6, 37), "Subdirectory already exists.  Delete?");
    EXPECT_EQ(machine().CharAt(24, 45), ' ');
    EXPECT_EQ(drive_.ReadFile("ARC/OLD.TXT"), "old");
    EXPECT_EQ(Ran(), "");
}

// Two archives are needed here: Down moves the highlight to ARC.ZIP on row 7, so finding it on row
// 6 afterwards shows that the list was started over and not merely redrawn.
TEST_F(UnzipTest, AnExistingSubdirectoryKeptWithNLeavesEverythingAndShowsTheList) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP", "ARC.ZIP"});
    MakeFile("ARC/OLD.TXT", "old");
    EXPECT_EQ(RunManager({Down(), Enter(), Char('n')}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(drive_.ReadFile("ARC/OLD.TXT"), "old");
    EXPECT_EQ(Ran(), "") << "nothing extracted";
    EXPECT_FALSE(drive_.Exists("SHELL.BAT"));
    EXPECT_EQ(machine().TextAt(6, 9, 12), Padded("A.ZIP"));
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F) << "the highlight is on the first name again";
    EXPECT_EQ(machine().AttrAt(7, 9), 0x71);
    EXPECT_EQ(machine().TextAt(24, 20, 40), "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>");
    EXPECT_EQ(machine().Beeps(), 0);
}

// The old files include a name with spaces and one with a leading dot, which a deletion by plain
// short names or by a shell-like wildcard could miss. The answer is given as a capital letter,
// while the refusal above uses a small one.
TEST_F(UnzipTest, AnExistingSubdirectoryEmptiedWithYIsMadeAnewAndExtracted) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ARC.ZIP"});
    MakeFile("ARC/OLD.TXT", "old");
    MakeFile("ARC/Long old name.txt", "old");
    MakeFile("ARC/.hidden", "old");
    EXPECT_EQ(RunManager({Enter(), Char('Y')}), 1);
    EXPECT_FALSE(drive_.Exists("ARC/OLD.TXT"));
    EXPECT_FALSE(drive_.Exists("ARC/Long old name.txt"));
    EXPECT_FALSE(drive_.Exists("ARC/.hidden"));
    EXPECT_TRUE(drive_.Exists("ARC/EXTRACTED.TXT"));
    EXPECT_TRUE(drive_.Exists("ARC/Long extracted name.txt"));
    EXPECT_EQ(Ran(), "/C|PKUNZIP ..\\ARC|" + Host("ARC").string() + "\n");
    EXPECT_EQ(drive_.ReadFile("SHELL.BAT"), ShellBat("\\", "ARC", ""));
}

TEST_F(UnzipTest, EmptyDirectoryDeletesTheFilesAndLeavesSubdirectories) {
    MakeFile("SHELL.RUN");
    MakeFile("ARC/ONE.TXT");
    MakeFile("ARC/A long name");
    MakeFile("ARC/INNER/KEPT.TXT");
    Start();
    // EmptyDirectory is called without the manager around it, but still inside the machine's Run.
    // kReturned tells that the function came back by itself, unlike a run that stops for want of
    // keys.
    EXPECT_EQ(machine().Run([] { manager::EmptyDirectory("ARC"); }),
              platform::TestMachine::kReturned);
    EXPECT_FALSE(drive_.Exists("ARC/ONE.TXT"));
    EXPECT_FALSE(drive_.Exists("ARC/A long name"));
    EXPECT_TRUE(drive_.Exists("ARC/INNER/KEPT.TXT"));
}

TEST_F(UnzipTest, APlainFileNamedLikeTheArchiveIsLeftAloneAndNothingIsExtracted) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ARC.ZIP"});
    MakeFile("ARC", "the user's own file");
    EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().TextAt(24, 6, 49), "Cannot make the subdirectory ARC.  Press any key.");
    EXPECT_EQ(machine().AttrAt(24, 6), 0x74);

    // The first run was left waiting at the message. A second one starts from the beginning and
    // presses a key there, and running out of script now means waiting at the list, as the bottom
    // line shows.
    Start();
    EXPECT_EQ(RunManager({Enter(), Char('k')}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(drive_.ReadFile("ARC"), "the user's own file");
    EXPECT_EQ(Ran(), "");
    EXPECT_FALSE(drive_.Exists("SHELL.BAT"));
    EXPECT_EQ(machine().TextAt(24, 20, 40), "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>");
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
}

// Tests may run as root, who may write anywhere: the directory that cannot be written, or
// entered, is a fault at the platform.
TEST_F(UnzipTest, ASubdirectoryThatCannotBeMadeOrEnteredStopsBeforeTheExtractor) {
    struct Row {
        std::string name;
        platform::DosOp op;
        std::string message;
    };
    const Row rows[] = {
        {"cannot be made", platform::DosOp::MakeDirectory,
         "Cannot make the subdirectory ARC.  Press any key."},
        {"cannot be entered", platform::DosOp::ChangeDirectory,
         "Cannot enter the subdirectory ARC.  Press any key."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeFile("SHELL.RUN");
        MakeZips("", {"ARC.ZIP"});
        // This file lies in the listed directory. If the program went on after failing to enter
        // ARC, it would be working right here, so both this file and a stray EXTRACTED.TXT are
        // checked.
        MakeFile("NOTES.TXT", "mine");
        Start();
        platform::InjectFault(row.op, 1, DosError(5));
        EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
        EXPECT_EQ(machine().TextAt(24, 6, static_cast<int>(row.message.size())), row.message);
        EXPECT_EQ(Ran(), "");
        // In the second row the directory has been made before entering it fails, so its absence
        // means that the program removed it again.
        EXPECT_FALSE(drive_.Exists("ARC")) << "no directory of this run is left behind";
        EXPECT_FALSE(drive_.Exists("SHELL.BAT"));
        EXPECT_FALSE(drive_.Exists("EXTRACTED.TXT"));
        EXPECT_EQ(drive_.ReadFile("NOTES.TXT"), "mine");
    }
}

TEST_F(UnzipTest, AFailureOfTheHandOffIsReportedAndEndsWith255) {
    struct Row {
        std::string name;
        platform::DosOp op;
        platform::Fault fault;
        std::string report;
        bool batchWritten;
    };
    // The short write lets only part of SHELL.BAT through and is reported as error 39. No row may
    // leave a SHELL.BAT behind, not even a partial one.
    const std::vector<Row> rows = {
        {"interpreter", platform::DosOp::RunCommandLine, DosError(2),
         "The command interpreter cannot be started (DOS error 2).  Press any key.", false},
        {"SHELL.RUN", platform::DosOp::ReadTextLines, DosError(5),
         "SHELL.RUN cannot be read (DOS error 5).  Press any key.", false},
        {"SHELL.BAT", platform::DosOp::WriteTextLines, ShortWrite(10),
         "SHELL.BAT cannot be written (DOS error 39).  Press any key.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeFile("SHELL.RUN", "ls\r\n");
        MakeZips("", {"ARC.ZIP"});
        // The report waits for a key; after it the program ends.
        for (bool keyPressed : {false, true}) {
            // An earlier pass may have left ARC behind. With it in place the program would ask
            // whether to delete it and ignore the "k", and the report under test would not be
            // reached.
            std::filesystem::remove_all(Host("ARC"));
            Start();
            platform::InjectFault(row.op, 1, row.fault);
            if (!keyPressed) {
                EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
                EXPECT_EQ(machine().TextAt(24, 6, static_cast<int>(row.report.size())), row.report);
                EXPECT_EQ(machine().AttrAt(24, 6), 0x74);
            } else {
                EXPECT_EQ(RunManager({Enter(), Char('k')}), 255);
                EXPECT_TRUE(ScreenIsCleared());
            }
            EXPECT_EQ(drive_.Exists("SHELL.BAT"), row.batchWritten);
        }
    }
}

TEST_F(UnzipTest, ALauncherThatCannotBeToldEndsWith255) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ARC.ZIP"});
    // The folder in this path does not exist, so the hand-off file cannot be created there. The
    // script ends with Enter, which leaves the report on the screen.
    setenv("PLOVER_HANDOFF", Host("no such folder/handoff").c_str(), 1);
    EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
    const std::string report =
        "SHELL.BAT cannot be handed to the launcher (DOS error 5).  Press any key.";
    EXPECT_EQ(machine().TextAt(24, 6, static_cast<int>(report.size())), report);
}

// A directory of archives that someone else made cannot aim the program at the user's files: a
// SHELL.BAT or a subdirectory name held by a symbolic link, to a place on the drive or beyond it.
TEST_F(UnzipTest, ALinkPlantedInTheListedDirectoryIsNeitherWrittenNorEmptiedThrough) {
    testing_support::TempDir outside;
    outside.MakeFile("FILE", "the user's own file");
    outside.MakeFile("PHOTOS/ME.JPG", "a photo");
    MakeFile("HOME/FILE", "the user's own file");
    MakeFile("HOME/PHOTOS/ME.JPG", "a photo");
    struct Row {
        const char* link;
        std::string target;
        std::string report;
    };
    // The targets cover absolute and relative links, on the drive and outside it. A relative
    // target is resolved from the drive's root, where the link lies. The one with ".." reaches the
    // outside directory by its last name, so both temporary directories must have the same parent.
    const Row rows[] = {
        {"SHELL.BAT", Host("HOME/FILE"), "SHELL.BAT cannot be written (DOS error 5)."},
        {"SHELL.BAT", outside.PathOf("FILE"), "SHELL.BAT cannot be written (DOS error 5)."},
        {"ARC", Host("HOME/PHOTOS"), "Cannot make the subdirectory ARC."},
        {"ARC", outside.PathOf("PHOTOS"), "Cannot make the subdirectory ARC."},
        {"ARC", "HOME/PHOTOS", "Cannot make the subdirectory ARC."},
        {"ARC", "../" + std::filesystem::path(outside.path()).filename().string() + "/PHOTOS",
         "Cannot make the subdirectory ARC."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.link) + " -> " + row.target);
        MakeFile("SHELL.RUN", "ls\r\n");
        MakeZips("", {"ARC.ZIP"});
        // Clears what the previous row left, as symlink fails when the name is taken. Removing a
        // link this way deletes the link itself and leaves its target alone.
        std::filesystem::remove_all(Host("ARC"));
        std::filesystem::remove(Host("SHELL.BAT"));
        ASSERT_EQ(symlink(row.target.c_str(), Host(row.link).c_str()), 0);
        const std::string report = row.report + "  Press any key.";
        Start();
        EXPECT_EQ(RunManager({Enter()}), platform::TestMachine::kScriptRanOut);
        EXPECT_EQ(machine().TextAt(24, 6, static_cast<int>(report.size())), report);
        // A "y" for the question that is not asked, or for the report.
        const bool batch = std::string(row.link) == "SHELL.BAT";
        // With SHELL.BAT as the link, the first run can get as far as making ARC. Left there, it
        // would raise the question and the "y" would answer that instead of the report. In the
        // other rows ARC is the planted link and has to stay.
        if (batch) std::filesystem::remove_all(Host("ARC"));
        Start();
        EXPECT_EQ(RunManager({Enter(), Char('y')}),
                  batch ? 255 : platform::TestMachine::kScriptRanOut);
        // Only the ARC rows stop before the extractor. In the SHELL.BAT rows it may have run
        // before the batch is refused, so nothing is required of it there.
        if (!batch) {
            EXPECT_EQ(Ran(), "") << "nothing is extracted";
        }
        EXPECT_EQ(drive_.ReadFile("HOME/FILE"), "the user's own file");
        EXPECT_EQ(drive_.ReadFile("HOME/PHOTOS/ME.JPG"), "a photo");
        EXPECT_EQ(outside.ReadFile("FILE"), "the user's own file");
        EXPECT_EQ(outside.ReadFile("PHOTOS/ME.JPG"), "a photo");
        std::filesystem::remove(Host(row.link));
        // Removes the note of a SHELL.BAT row, which would otherwise make a later ARC row look as
        // if something had been extracted.
        std::filesystem::remove(Host("RAN.TXT"));
    }
}
