/*
 * Plays scripted keys into the manager to run Copy, Move, Delete and Rename from its menu, then
 * checks both the files on a temporary drive and the cells of the screen. Copy and Move take their
 * target from the directory chooser, so their scripts go on with chooser keys and, where needed,
 * an answer or a key for a message. A run that ends with kScriptRanOut leaves the manager waiting
 * for a key, and the screen is checked as it stands at that moment. A further run in the same test
 * begins with Start and finds the files the run before it left.
 */
#include "manager/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "manager/manager_state.h"
#include "manager_fixture.h"
#include "support/faults.h"
#include "support/screen_expect.h"

using namespace platform::keys;
using platform::ScriptStep;
using platform::TestMachine;

namespace {

// Places in the menu counted from 1, as MenuCommand takes them. An item stands on screen row 2
// plus its number: the tests below look for Copy (1) on row 3 and for Delete (3) on row 5.
constexpr int kCopy = 1, kMove = 2, kDelete = 3, kRename = 4;
// 21 blanks, 30 characters of text and 21 blanks make 72 cells, columns 4 to 75 of row 24.
// Comparing the blanks as well catches remains of a longer line at either side.
const std::string kMenuKeyHelp =
    std::string(21, ' ') + "<Tab=File List>  <Escape=Quit>" + std::string(21, ' ');

// Fills a name up to the 12 cells of a list slot. The name may have 12 characters at most, as
// ABCDEFGH.ZIP has; with a longer one the unsigned subtraction would wrap around.
std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

}  // namespace

// The archives hold different texts, so a file's contents tell which archive a command really
// worked on, whatever the file is called afterwards.
class FileCommandTest : public ManagerTest {
  protected:
    // SHELL.RUN has to be there because without it the manager stops with a message instead of
    // showing a list. GAMES is the one directory at the root, so in the chooser a single Space
    // enters it.
    void SetUp() override {
        MakeFile("SHELL.RUN");
        MakeFile("ALPHA.ZIP", "alpha");
        MakeFile("BETA.ZIP", "beta");
        MakeDirectory("GAMES");
    }

    std::string Contents(const std::string& relative) const { return drive_.ReadFile(relative); }
    bool Exists(const std::string& relative) const { return drive_.Exists(relative); }

    // The list is back: frames, the menu bar, the list's key help, these names from the top
    // with the highlight on the first.
    void ExpectList(const std::vector<std::string>& names) {
        const TestMachine& m = machine();
        EXPECT_EQ(FrameFaults(), "");
        EXPECT_EQ(m.RowText(1), MenuBar());
        EXPECT_EQ(m.TextAt(24, 20, 40), "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>");
        // The names must be given in the order of the list, since name i is expected on row 6 + i.
        // Index 0 also has to carry the highlight, which means that a reload moved it back to the
        // top.
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int row = 6 + static_cast<int>(i);
            EXPECT_EQ(m.TextAt(row, 9, 12), Padded(names[i])) << row;
            EXPECT_EQ(m.AttrAt(row, 9), i == 0 ? 0x1F : 0x71) << row;
        }
        // The slot after the last name must be blank: with two names that is row 8. An archive
        // that was moved or erased but is still drawn would be found here.
        EXPECT_EQ(m.TextAt(6 + static_cast<int>(names.size()), 9, 12), std::string(12, ' '));
        EXPECT_EQ(manager::Manager().ZipCount, static_cast<int16_t>(names.size()));
    }
    // Compares just the beginning of the message, so "Not copied" also matches a longer line that
    // starts that way. The attribute is checked at the first cell.
    void ExpectKeyLineSays(const std::string& start) {
        EXPECT_EQ(machine().TextAt(24, 6, static_cast<int>(start.size())), start);
        EXPECT_EQ(machine().AttrAt(24, 6), 0x74);
    }
};

// ---------------------------------------------------------------------------------------------
// Copy

TEST_F(FileCommandTest, CopyPutsTheArchiveIntoTheChosenDirectory) {
    // The chooser at the root shows GAMES first: Space enters it, Enter keeps it.
    EXPECT_EQ(RunManager(Then(MenuCommand(kCopy), {Space(), Enter()})), TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "alpha");
    EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
    // The chooser made \GAMES the current directory in order to pick it. The command has to go
    // back to the source directory before it reloads, or the list would show the archives of
    // GAMES.
    EXPECT_EQ(CurrentDirectory(), "\\");
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
}

TEST_F(FileCommandTest, CopyOfTheSecondArchiveCopiesThatOne) {
    // Down comes before the menu is opened and puts the highlight on BETA.ZIP. A command that took
    // the first entry instead of the highlighted one would leave ALPHA.ZIP in GAMES.
    EXPECT_EQ(RunManager(Then({Down()}, Then(MenuCommand(kCopy), {Space(), Enter()}))),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/BETA.ZIP"), "beta");
    EXPECT_FALSE(Exists("GAMES/ALPHA.ZIP"));
}

TEST_F(FileCommandTest, AfterACopyTheMenuOpensOnCopyAgain) {
    EXPECT_EQ(RunManager(Then(MenuCommand(kCopy), {Space(), Enter(), Tab()})),
              TestMachine::kScriptRanOut);
    // CellsNotIn gives an empty text when the cells in the rectangle all have the attribute, here
    // columns 2 to 11 of row 3, the whole width of the highlighted menu item.
    EXPECT_EQ(testing_support::CellsNotIn(machine(), 3, 2, 3, 11, 0x1F), "");
    EXPECT_EQ(machine().TextAt(3, 3, 6), " Copy ");
}

TEST_F(FileCommandTest, CopyOntoAnExistingArchiveAsksFirst) {
    MakeFile("GAMES/ALPHA.ZIP", "older");
    EXPECT_EQ(RunManager(Then(MenuCommand(kCopy), {Space(), Enter()})), TestMachine::kScriptRanOut);
    ExpectKeyLineSays("File already exists.  Overwrite? ");
    // The question has 33 characters from column 6 on, so it ends at column 38. The chooser's key
    // help reached to column 66, and what the question does not cover of it must have been
    // blanked.
    EXPECT_EQ(machine().TextAt(24, 39, 40), std::string(40, ' '));
    EXPECT_EQ(machine().RowText(1), MenuBar());  // drawn again after the chooser
}

TEST_F(FileCommandTest, CopyAnsweredNoLeavesTheTargetAndYesReplacesIt) {
    struct Row {
        const char* name;
        std::vector<ScriptStep> answer;
        std::string target;
    };
    // Keys other than y and n, in either case, are neither an answer nor a way out: Escape and
    // Enter leave the question standing until a real answer comes.
    const Row rows[] = {
        {"n", {Char('n')}, "older"},
        {"N after ignored keys", {Escape(), Enter(), Down(), Char('x'), Char('N')}, "older"},
        {"y", {Char('y')}, "alpha"},
        {"Y after ignored keys", {Char('q'), Escape(), Char('Y')}, "alpha"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row answered with yes leaves "alpha" in the target. Without "older" put back, the next
        // yes would pass even if nothing had been copied.
        MakeFile("GAMES/ALPHA.ZIP", "older");
        Start();
        EXPECT_EQ(RunManager(Then(Then(MenuCommand(kCopy), {Space(), Enter()}), row.answer)),
                  TestMachine::kScriptRanOut);
        EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), row.target);
        EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
        ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
    }
}

// A yes agrees to the overwriting but does not lift the file's mode: a target with mode 0444 keeps
// its old contents, and the manager goes back to the list without waiting for a key.
TEST_F(FileCommandTest, CopyOntoAReadOnlyTargetCopiesNothing) {
    MakeFile("GAMES/ALPHA.ZIP", "older");
    ASSERT_EQ(chmod(Host("GAMES/ALPHA.ZIP").c_str(), 0444), 0);
    EXPECT_EQ(RunManager(Then(MenuCommand(kCopy), {Space(), Enter(), Char('y')})),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "older");
    EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});  // the failure is not reported
}

TEST_F(FileCommandTest, CopyOrMoveIntoTheSourceDirectoryLeavesTheArchiveAsItIs) {
    struct Row {
        const char* name;
        int item;
        std::vector<ScriptStep> chooser;
        std::string message;
    };
    // The target is whatever directory is current when the chooser returns. Escape restores the
    // directory the chooser began in, so it ends in the same case as Enter without a move: source
    // and target are one directory, and the command declines.
    const Row rows[] = {
        {"Copy, Enter in the chooser", kCopy, {Enter()}, "Not copied"},
        {"Copy, Escape in the chooser", kCopy, {Space(), Escape()}, "Not copied"},
        {"Move, Enter in the chooser", kMove, {Enter()}, "Not moved"},
        {"Move, Escape in the chooser", kMove, {Escape()}, "Not moved"},
        {"Copy there and back", kCopy, {Space(), Space(), Enter()}, "Not copied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        // The message waits for a key.
        EXPECT_EQ(RunManager(Then(MenuCommand(row.item), row.chooser)), TestMachine::kScriptRanOut);
        ExpectKeyLineSays(row.message);
        EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
        EXPECT_FALSE(Exists("GAMES/ALPHA.ZIP"));

        // The second run repeats the keys and adds one for the message, to show that the list
        // comes back after it. The first run stopped earlier, while the message was still on the
        // screen.
        Start();
        EXPECT_EQ(RunManager(Then(Then(MenuCommand(row.item), row.chooser), {Char('k')})),
                  TestMachine::kScriptRanOut);
        EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
        ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
    }
}

// \LINK\ALPHA.ZIP and \ARC\ALPHA.ZIP differ as text but are one file, so comparing the paths is
// not enough. Taken for two files, the archive would be copied onto itself, and a Move would then
// erase the only copy.
TEST_F(FileCommandTest, CopyOrMoveIntoALinkToTheSourceDirectoryAsksNothingAndCopiesNothing) {
    // The archives live in \ARC; \LINK is a symbolic link to it.
    MakeFile("ARC/SHELL.RUN");
    MakeFile("ARC/ALPHA.ZIP", "alpha");
    MakeFile("ARC/BETA.ZIP", "beta");
    ASSERT_EQ(symlink("ARC", Host("LINK").c_str()), 0);
    for (int item : {kCopy, kMove}) {
        SCOPED_TRACE(item == kCopy ? "Copy" : "Move");
        Start("ARC");
        // In \ARC the chooser shows "..": Space to the root, where ARC, GAMES, LINK stand.
        const std::vector<ScriptStep> toLink = {Space(), Down(), Down(), Space(), Enter()};
        EXPECT_EQ(RunManager(Then(MenuCommand(item), toLink)), TestMachine::kScriptRanOut);
        ExpectKeyLineSays(item == kCopy ? "Not copied" : "Not moved");
        EXPECT_EQ(Contents("ARC/ALPHA.ZIP"), "alpha");

        // A "y" after the message is a key for the message, not an answer to any question.
        Start("ARC");
        EXPECT_EQ(RunManager(Then(Then(MenuCommand(item), toLink), {Char('y')})),
                  TestMachine::kScriptRanOut);
        EXPECT_EQ(Contents("ARC/ALPHA.ZIP"), "alpha");
        // The chooser left \LINK current. The list must come back under the path the run started
        // from, not under the link's name for the same directory.
        EXPECT_EQ(CurrentDirectory(), "\\ARC");
        ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
    }
}

TEST_F(FileCommandTest, CopyOrMoveFromTheDeepestDirectoryIntoALinkToItKeepsTheArchive) {
    // A directory text of 64 characters: its archives' names run to 74.
    const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/ABCDEF.IJ";
    MakeFile(deep + "/SHELL.RUN");
    MakeFile(deep + "/ALPHA.ZIP", "alpha");
    ASSERT_EQ(symlink(Host(deep).c_str(), Host("L").c_str()), 0);
    for (int item : {kCopy, kMove}) {
        SCOPED_TRACE(item == kCopy ? "Copy" : "Move");
        Start(deep);
        // Up seven times to the root, where AAAAAAAA, GAMES and L stand; into L and chosen.
        std::vector<ScriptStep> toLink(7, Space());
        // Home sets the highlight on AAAAAAAA, so that the two Downs are counted from a known
        // entry and end on L.
        for (const ScriptStep& step : {Home(), Down(), Down(), Space(), Enter()}) {
            toLink.push_back(step);
        }
        // The y closes the message if the two paths are recognised as one file. If the overwrite
        // question came up instead, the same key would agree to it, and the check of the contents
        // would show the damage.
        EXPECT_EQ(RunManager(Then(Then(MenuCommand(item), toLink), {Char('y')})),
                  TestMachine::kScriptRanOut);
        EXPECT_EQ(Contents(deep + "/ALPHA.ZIP"), "alpha");
        ExpectList({"ALPHA.ZIP"});
    }
}

// ---------------------------------------------------------------------------------------------
// Move

TEST_F(FileCommandTest, MoveCopiesThenErasesTheSourceAndReloads) {
    // Nothing of that name is in GAMES yet, so no question is asked and Enter in the chooser is
    // the last key the move needs.
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter()})), TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "alpha");
    EXPECT_FALSE(Exists("ALPHA.ZIP"));
    EXPECT_EQ(CurrentDirectory(), "\\");
    ExpectList({"BETA.ZIP"});
}

TEST_F(FileCommandTest, MoveAnsweredNoKeepsTheSourceAndYesReplacesTheTarget) {
    MakeFile("GAMES/ALPHA.ZIP", "older");
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter(), Char('n')})),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "older");
    EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});

    // The no changed neither file, so this run meets the same source and the same "older" target,
    // and only the answer differs.
    Start();
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter(), Char('y')})),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "alpha");
    EXPECT_FALSE(Exists("ALPHA.ZIP"));
    ExpectList({"BETA.ZIP"});
}

TEST_F(FileCommandTest, MoveOntoAFullDiskKeepsTheSource) {
    MakeFile("ALPHA.ZIP", std::string(10000, 'a'));
    Start();
    // The first write of the copy stores 100 bytes of 10000. The move must notice the short count,
    // since erasing the source after it would lose the archive.
    platform::InjectFault(platform::DosOp::WriteFile, 1, testing_support::ShortWrite(100));
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter()})), TestMachine::kScriptRanOut);
    ExpectKeyLineSays("The copy failed");
    EXPECT_EQ(Contents("ALPHA.ZIP"), std::string(10000, 'a'));
    EXPECT_FALSE(Exists("GAMES/ALPHA.ZIP"));  // no half copy passes for the whole

    MakeFile("ALPHA.ZIP", std::string(10000, 'a'));
    Start();
    // Here the first write succeeds and the second is cut short, so the failure comes in the
    // middle of the copy. The file has to be big enough for two writes: with a single one the
    // fault would not strike and the move would erase the source.
    platform::InjectFault(platform::DosOp::WriteFile, 2, testing_support::ShortWrite(7));
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter(), Char('k')})),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("ALPHA.ZIP"), std::string(10000, 'a'));
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
}

TEST_F(FileCommandTest, MoveOfTheOnlyArchiveSendsTheUserToTheChooser) {
    drive_.MakeFile("BETA.ZIP");
    ASSERT_EQ(unlink(Host("BETA.ZIP").c_str()), 0);
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter()})), TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().TextAt(1, 6, 73),
              "No ZIPs in current directory.  Press any key to choose another directory.");
    EXPECT_EQ(machine().AttrAt(1, 6), 0x74);
    EXPECT_EQ(Contents("GAMES/ALPHA.ZIP"), "alpha");

    // A key, the chooser; into GAMES, where the archive now is.
    Start();
    // The run above left the archive in GAMES. It goes back to the root and its copy is removed,
    // because an existing target would bring up the overwrite question, which ignores the keys
    // that follow here.
    MakeFile("ALPHA.ZIP", "alpha");
    ASSERT_EQ(unlink(Host("GAMES/ALPHA.ZIP").c_str()), 0);
    // The first Space and Enter choose GAMES for the move, "k" closes the message about the empty
    // directory, and the second Space and Enter choose GAMES as the directory to list.
    EXPECT_EQ(RunManager(Then(MenuCommand(kMove), {Space(), Enter(), Char('k'), Space(), Enter()})),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES");
    EXPECT_EQ(FrameFaults(), "");
    EXPECT_EQ(machine().TextAt(6, 9, 12), Padded("ALPHA.ZIP"));
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST_F(FileCommandTest, DeleteAsksAndYesErasesTheArchive) {
    EXPECT_EQ(RunManager(MenuCommand(kDelete)), TestMachine::kScriptRanOut);
    // The question and its 60 blanks fill 74 cells, columns 6 to 79, so nothing of the earlier key
    // help may remain on the row.
    EXPECT_EQ(machine().TextAt(24, 6, 74), "Are you sure? " + std::string(60, ' '));
    EXPECT_EQ(testing_support::CellsNotIn(machine(), 24, 6, 24, 79, 0x74), "");

    Start();
    // Escape does not count as a no: the question still stands after it, and the y that follows
    // erases the archive.
    EXPECT_EQ(RunManager(Then(MenuCommand(kDelete), {Escape(), Char('y')})),
              TestMachine::kScriptRanOut);
    EXPECT_FALSE(Exists("ALPHA.ZIP"));
    ExpectList({"BETA.ZIP"});
}

// A no leads somewhere else here than after Copy or Move: those return to the list, while Delete
// returns to the open menu, and it takes a Tab to reach the list.
TEST_F(FileCommandTest, DeleteAnsweredNoOpensTheMenuAgain) {
    EXPECT_EQ(RunManager(Then(MenuCommand(kDelete), {Char('n')})), TestMachine::kScriptRanOut);
    EXPECT_TRUE(Exists("ALPHA.ZIP"));
    EXPECT_EQ(machine().TextAt(24, 4, 72), kMenuKeyHelp);
    EXPECT_EQ(testing_support::CellsNotIn(machine(), 24, 4, 24, 75, 0x78), "");
    // The menu is open again on Delete; Tab goes back to the list.
    EXPECT_EQ(testing_support::CellsNotIn(machine(), 5, 2, 5, 11, 0x1F), "");
    Start();
    EXPECT_EQ(RunManager(Then(MenuCommand(kDelete), {Char('n'), Tab()})),
              TestMachine::kScriptRanOut);
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
}

TEST_F(FileCommandTest, DeleteOfTheOnlyArchiveSendsTheUserToTheChooser) {
    ASSERT_EQ(unlink(Host("BETA.ZIP").c_str()), 0);
    EXPECT_EQ(RunManager(Then(MenuCommand(kDelete), {Char('Y')})), TestMachine::kScriptRanOut);
    EXPECT_FALSE(Exists("ALPHA.ZIP"));
    EXPECT_EQ(machine().TextAt(1, 6, 73),
              "No ZIPs in current directory.  Press any key to choose another directory.");
}

// ---------------------------------------------------------------------------------------------
// Rename

TEST_F(FileCommandTest, RenameEditsTheNameOnRowTwentyFourFromColumnSix) {
    EXPECT_EQ(RunManager(MenuCommand(kRename)), TestMachine::kScriptRanOut);
    const TestMachine& m = machine();
    EXPECT_EQ(m.TextAt(24, 4, 70), "  ALPHA.ZIP" + std::string(59, ' '));
    EXPECT_EQ(testing_support::CellsNotIn(m, 24, 4, 24, 73, 0x74), "");
    // The view counts the cursor from 0 and TextAt counts from 1, so row 23 and column 5 are the
    // first letter of the name at row 24, column 6.
    EXPECT_EQ(m.View().cursorRow, 23);
    EXPECT_EQ(m.View().cursorColumn, 5);
    EXPECT_FALSE(m.View().cursorHidden);
    EXPECT_FALSE(m.View().cursorBlock);  // overwrite mode

    // Letters are upper-cased while they are typed.
    Start();
    EXPECT_EQ(RunManager(Then(MenuCommand(kRename), Text("new"))), TestMachine::kScriptRanOut);
    // Three letters typed in overwrite mode replace "ALP" and leave "HA.ZIP" standing. The cursor
    // moves from column 5 to 8.
    EXPECT_EQ(machine().TextAt(24, 6, 12), "NEWHA.ZIP   ");
    EXPECT_EQ(machine().View().cursorColumn, 8);
}

TEST_F(FileCommandTest, RenameGivesTheNewNameTheExtensionZip) {
    struct Row {
        const char* name;
        std::vector<ScriptStep> keys;
        std::string renamed;  // "" when the archive keeps its name
    };
    // Alt+C empties the field first; without it the typed letters overwrite the start of the old
    // name, as "zz" turns ALPHA into ZZPHA. Whatever extension is left or typed, ZIP takes its
    // place. "abcdefgh.xyz" fills all 12 cells, and that ends the field without Enter. A name
    // already in use is refused without a message.
    const Row rows[] = {
        {"Enter on the typed name", Then({Alt('c')}, Then(Text("gamma"), {Enter()})), "GAMMA.ZIP"},
        {"another extension", Then({Alt('c')}, Then(Text("new.txt"), {Enter()})), "NEW.ZIP"},
        {"no dot", Then({Alt('c')}, Then(Text("newname"), {Enter()})), "NEWNAME.ZIP"},
        {"Escape carries the rename out", Then(Text("zz"), {Escape()}), "ZZPHA.ZIP"},
        {"Tab ends the field too", Then({End(), Backspace(), Backspace()}, {Tab()}), "ALPHA.ZIP"},
        {"the last cell ends the field", Then({Alt('c')}, Text("abcdefgh.xyz")), "ABCDEFGH.ZIP"},
        {"onto an existing name", Then({Alt('c')}, Then(Text("beta"), {Enter()})), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row must begin with just ALPHA.ZIP and BETA.ZIP. The archive is made anew and the
        // names earlier rows produced are removed, or they would show up in the list and block a
        // rename to the same name.
        MakeFile("ALPHA.ZIP", "alpha");
        for (const char* earlier :
             {"GAMMA.ZIP", "NEW.ZIP", "NEWNAME.ZIP", "ZZPHA.ZIP", "ABCDEFGH.ZIP"})
            unlink(Host(earlier).c_str());
        Start();
        EXPECT_EQ(RunManager(Then(MenuCommand(kRename), row.keys)), TestMachine::kScriptRanOut);
        EXPECT_EQ(Contents("BETA.ZIP"), "beta");
        if (row.renamed.empty()) {
            EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
            ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
            continue;
        }
        EXPECT_EQ(Contents(row.renamed), "alpha");
        if (row.renamed != "ALPHA.ZIP") {
            EXPECT_FALSE(Exists("ALPHA.ZIP"));
        }
        std::vector<std::string> names = {"BETA.ZIP", row.renamed};
        // The list is sorted, so the expected names have to be as well: GAMMA.ZIP comes after
        // BETA.ZIP, but ALPHA.ZIP comes before it.
        if (names[1] < names[0]) std::swap(names[0], names[1]);
        ExpectList(names);
    }
}

TEST_F(FileCommandTest, RenameClearedToBlanksKeepsTheNameAndSaysSo) {
    EXPECT_EQ(RunManager(Then(MenuCommand(kRename), {Alt('c'), Enter()})),
              TestMachine::kScriptRanOut);
    ExpectKeyLineSays("No name given");
    EXPECT_EQ(Contents("ALPHA.ZIP"), "alpha");
    // Adding the extension to an empty name would give ".ZIP", so the blank field has to be caught
    // before the rename is carried out.
    EXPECT_FALSE(Exists(".ZIP"));

    Start();
    EXPECT_EQ(RunManager(Then(MenuCommand(kRename), {Alt('c'), Enter(), Char('k')})),
              TestMachine::kScriptRanOut);
    ExpectList({"ALPHA.ZIP", "BETA.ZIP"});
}

TEST_F(FileCommandTest, CtrlCInTheFieldDoesNotResumeTheOldList) {
    // BETA.ZIP highlighted, renamed to AAA.ZIP with Ctrl+C ending the field: the list shows the
    // new names with the highlight on the first.
    MakeFile("CHARLIE.ZIP", "charlie");
    EXPECT_EQ(RunManager(Then({Down()}, Then(MenuCommand(kRename), {Alt('c'), Char('a'), Char('a'),
                                                                    Char('a'), CtrlC()}))),
              TestMachine::kScriptRanOut);
    // The text "beta" shows that Ctrl+C still carried the rename out, and on the highlighted
    // archive. AAA.ZIP now sorts to the top, so the old list would be wrong in its order as well
    // as in the name.
    EXPECT_EQ(Contents("AAA.ZIP"), "beta");
    ExpectList({"AAA.ZIP", "ALPHA.ZIP", "CHARLIE.ZIP"});
}

TEST_F(FileCommandTest, RenameThatTakesTheLastArchiveAwayGoesToTheChooser) {
    ASSERT_EQ(unlink(Host("BETA.ZIP").c_str()), 0);
    // The field accepts a path: "games\a" becomes GAMES\A.ZIP, and the rename takes the archive
    // into that directory. The root then has no archive left, so the manager must look at the
    // directory again instead of showing an empty list.
    EXPECT_EQ(
        RunManager(Then(MenuCommand(kRename), Then({Alt('c')}, Then(Text("games\\a"), {Enter()})))),
        TestMachine::kScriptRanOut);
    EXPECT_EQ(Contents("GAMES/A.ZIP"), "alpha");
    EXPECT_EQ(machine().TextAt(1, 6, 73),
              "No ZIPs in current directory.  Press any key to choose another directory.");
}
