#include "manager/directory_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "manager/manager_state.h"
#include "manager_fixture.h"
#include "platform/machine.h"
#include "platform/test_hooks.h"

using namespace platform::keys;

namespace {

// Names may have at most 12 characters: the subtraction is unsigned, so a longer one would wrap
// round to a huge count. "ALPHA" gets 7 blanks.
std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

}  // namespace

// Entries stand in slots of 12 cells, the first column on rows 6 to 21 from screen column 9.
class ChooserTest : public ManagerTest {
  protected:
    // Runs the chooser alone from `directory` with the script; it returns to the test.
    int Choose(const std::string& directory, const std::vector<platform::ScriptStep>& script) {
        Start(directory);
        machine().Script(script);
        return machine().Run(manager::ChooseDirectory);
    }
    // The entries shown in the first column, up to the first blank slot.
    std::vector<std::string> Column() {
        // Only names from the top down to a gap are collected, so an entry standing below a blank
        // slot would be missed. A full column gives 16 names.
        std::vector<std::string> entries;
        for (int row = 6; row <= 21; ++row) {
            std::string entry = machine().TextAt(row, 9, 12);
            if (entry == std::string(12, ' ')) break;
            entries.push_back(entry);
        }
        return entries;
    }
};

TEST_F(ChooserTest, SubdirectoryListStartsWithTheParentInByteOrder) {
    // The names mix cases, a digit and a leading dot: "Alpha" is expected as ALPHA, "2ND" before
    // the letters because digits have lower byte values, and ".hidden" not at all.
    for (const char* name : {"ZED", "2ND", "BETA", "Alpha", ".hidden"})
        MakeDirectory(std::string("A/") + name);
    // Plain files must not turn up among the entries. The two archives show only in the count on
    // row 1.
    MakeFile("A/FILE.TXT");
    MakeZips("A", {"ONE.ZIP", "TWO.ZIP"});
    EXPECT_EQ(Choose("A", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded(".."), Padded("2ND"), Padded("ALPHA"),
                                         Padded("BETA"), Padded("ZED")};
    EXPECT_EQ(Column(), expected);
    // 0x1F marks the highlighted entry and 0x71 the others, here and in the tests below.
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  2   ");
    EXPECT_EQ(machine().AttrAt(1, 1), 0x71);
    EXPECT_EQ(machine().TextAt(24, 12, 55),
              "<Space=Change Directory>  <Enter=Exit>  <Escape=Cancel>");
    EXPECT_EQ(machine().AttrAt(24, 12), 0x78);
    EXPECT_EQ(machine().TextAt(23, 11, 2), "\\A");
}

TEST_F(ChooserTest, RootHasNoParentEntry) {
    MakeDirectory("USR");
    MakeDirectory("HOME");
    EXPECT_EQ(Choose("", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded("HOME"), Padded("USR")};
    EXPECT_EQ(Column(), expected);
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  0   ");
}

TEST_F(ChooserTest, SpaceEntersANameAndTheParentAndEnterKeepsTheDirectory) {
    MakeDirectory("A/B/C");
    MakeZips("A/B", {"X.ZIP", "Y.ZIP", "Z.ZIP"});
    // In \A: "..", "B". Down to B, Space; in \A\B: "..", "C"; Space on ".." goes back to \A,
    // Down, Space into B again, Enter.
    EXPECT_EQ(Choose("A", {Down(), Space()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A\\B");
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  3   ");
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);  // the highlight is back on entry 1

    // The third key needs no movement before it, because entering a directory puts the highlight
    // on "..".
    EXPECT_EQ(Choose("A", {Down(), Space(), Space(), Down(), Space(), Enter()}),
              platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A\\B");
    // Enter wipes the key help from columns 2 to 79, whereas Escape leaves it standing.
    EXPECT_EQ(machine().TextAt(24, 2, 78), std::string(78, ' '));
}

TEST_F(ChooserTest, EscapeAfterSeveralStepsGoesBackToTheEntryDirectory) {
    MakeDirectory("A/B/C/D");
    // Three levels down, to \A\B\C\D, so a return of just one level would not pass.
    EXPECT_EQ(Choose("A", {Down(), Space(), Down(), Space(), Down(), Space(), Escape()}),
              platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A");
    // The chooser's key help stays after Escape.
    EXPECT_EQ(machine().TextAt(24, 12, 7), "<Space=");
}

TEST_F(ChooserTest, EnterWithoutSpaceKeepsTheDirectory) {
    MakeDirectory("A/B");
    // The highlight is on B when Enter comes: what counts is the directory entered, not the entry
    // highlighted.
    EXPECT_EQ(Choose("A", {Down(), Enter()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A");
}

TEST_F(ChooserTest, OtherKeysLeaveListAndDirectoryAsTheyAre) {
    MakeDirectory("A/B");
    MakeDirectory("A/C");
    // Down moves the highlight to row 7 and the closing Home takes it back to row 6; the keys
    // between them must neither enter a directory nor end the chooser.
    EXPECT_EQ(Choose("A", {Down(), Char('q'), Tab(), F(1), Home()}),
              platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A");
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
    EXPECT_EQ(machine().AttrAt(7, 9), 0x71);
}

TEST_F(ChooserTest, EveryOneOfManySubdirectoriesCanBeReached) {
    // Numbers from 10 to 99 all have two digits, so byte order is also numeric order. A Right
    // moves one column of 16 entries: 1 + 5 * 16 = 81, and ten Downs reach entry 91.
    for (int i = 0; i < 90; ++i) MakeDirectory("X/D" + std::to_string(10 + i));
    // ".." and 90 names: five Rights reach entry 81, ten Downs the last one, D99.
    std::vector<platform::ScriptStep> script(5, Right());
    script.insert(script.end(), 10, Down());
    script.push_back(Space());
    script.push_back(Enter());
    EXPECT_EQ(Choose("X", script), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\X\\D99");
}

TEST_F(ChooserTest, EmptyRootLetsEnterAndEscapeLeaveAndEntersNothing) {
    MakeZips("", {"A.ZIP"});
    // With no entry to act on, Space and Down must do nothing, before and after each other, and
    // Enter must still return.
    EXPECT_EQ(Choose("", {Space(), Down(), Space(), Enter()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\");
    // The whole width of the list, columns 9 to 72, has to be blank, not just the first column.
    for (int row = 6; row <= 21; ++row)
        EXPECT_EQ(machine().TextAt(row, 9, 64), std::string(64, ' '));
    EXPECT_EQ(Choose("", {Space(), Escape()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\");
}

TEST_F(ChooserTest, HiddenDirectoriesAreNotListed) {
    MakeDirectory("A/.config");
    MakeDirectory("A/VISIBLE");
    EXPECT_EQ(Choose("A", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded(".."), Padded("VISIBLE")};
    EXPECT_EQ(Column(), expected);
}

namespace {

// Six directories of eight characters: a directory text of 54 characters.
const std::string kBase = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
// The same path as the chooser writes it, with a leading backslash: 6 * 9 = 54 characters.
const std::string kBaseText = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";

}  // namespace

TEST_F(ChooserTest, NoDirectoryPastSixtyFourCharactersIsEntered) {
    MakeDirectory(kBase + "/ABCDEFG.I/INNER");  // 64 characters, and 70 below it
    MakeDirectory(kBase + "/ABCDEFG.IJ");       // 65 characters
    // In the base: "..", "ABCDEFG.I", "ABCDEFG.IJ".
    EXPECT_EQ(Choose(kBase, {Down(), Space()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), kBaseText + "\\ABCDEFG.I");
    // The last name takes columns 57 to 66. Drawn from column 11 like the short texts, it would
    // start at 65, so a long text has to begin further left.
    EXPECT_EQ(machine().TextAt(23, 57, 12), "\\ABCDEFG.I \xC3");
    // The second Space is on INNER, whose text would have 70 characters, so the directory stays.
    EXPECT_EQ(Choose(kBase, {Down(), Space(), Down(), Space()}),
              platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), kBaseText + "\\ABCDEFG.I");
    EXPECT_EQ(Choose(kBase, {Down(), Down(), Space()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), kBaseText);
    // From the directory of 64 characters up to the root, and back with Escape.
    std::vector<platform::ScriptStep> script(7, Space());
    script.push_back(Escape());
    EXPECT_EQ(Choose(kBase + "/ABCDEFG.I", script), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), kBaseText + "\\ABCDEFG.I");
}

TEST_F(ChooserTest, ALinkLoopEndsAtTheLongestTextAndEscapeComesBack) {
    MakeDirectory("LOOP");
    // The link points to its own directory, so IN can be entered without end as far as the file
    // system is concerned.
    ASSERT_EQ(symlink(".", Host("LOOP/IN").c_str()), 0);
    // In each directory of the loop: "..", "IN".
    std::vector<platform::ScriptStep> script;
    for (int i = 0; i < 30; ++i) {
        script.push_back(Down());
        script.push_back(Space());
    }
    EXPECT_EQ(Choose("LOOP", script), platform::TestMachine::kScriptRanOut);
    // "\LOOP" has 5 characters and each "\IN" adds 3: after 19 entries the text has 62, and a
    // twentieth would make 65, past the limit of 64. The remaining Spaces change nothing.
    EXPECT_EQ(CurrentDirectory().size(), 62u);
    script.push_back(Escape());
    EXPECT_EQ(Choose("LOOP", script), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\LOOP");
}

TEST_F(ChooserTest, ADirectoryUnderAnUnreadableParentIsShownAndFoundAgain) {
    for (const char* name : {"sub", "Long Sub"}) {
        SCOPED_TRACE(name);
        MakeDirectory(std::string(name) + "/inner");
        // A name with a blank does not fit the 8.3 form, so it appears under its short alias;
        // "sub" only changes to capitals.
        const std::string text = std::string(name) == "sub" ? "\\SUB" : "\\LONGSU~1";
        for (const bool escape : {false, true}) {
            // The machine starts while the root can still be read, so it is the chooser that meets
            // the unreadable parent.
            Start(name);
            ASSERT_EQ(chmod(drive_.path().c_str(), 0711), 0);
            platform::InjectUnreadableDirectory(drive_.path());
            // Space on ".." goes to the root; Escape comes back.
            if (escape) {
                machine().Script({Space(), Escape()});
            }
            EXPECT_EQ(
                machine().Run(manager::ChooseDirectory),
                escape ? platform::TestMachine::kReturned : platform::TestMachine::kScriptRanOut);
            if (!escape) {
                EXPECT_EQ(machine().TextAt(23, 11, text.size()), text);
            }
            EXPECT_EQ(CurrentDirectory(), text);
            // The mode goes back before the next pass makes directories in the root again.
            ASSERT_EQ(chmod(drive_.path().c_str(), 0755), 0);
        }
    }
}

// Each row removes directories under the running chooser and expects it to land in the closest
// ancestor that still exists.
TEST_F(ChooserTest, ParentAndEscapeLeadToTheNearestDirectoryLeft) {
    struct Row {
        // Names are listed deepest first, since rmdir takes only empty directories.
        const char* removed;  // by another program while the chooser shows \A\B
        std::vector<platform::ScriptStep> keys;
        std::string current;
    };
    // In \A\B: "..", "C"; at the root: "A", "OTHER".
    const std::vector<Row> rows = {
        {"A/B/C A/B", {Space(), Enter()}, "\\A"},
        {"A/B/C A/B A", {Space(), Enter()}, "\\"},
        {"A/B/C A/B A", {Down(), Space(), Enter()}, "\\"},
        {"A/B/C A/B", {Escape()}, "\\A"},
        {"A/B/C A/B A", {Escape()}, "\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.removed);
        MakeDirectory("A/B/C");
        Start("A/B");
        const std::string root = drive_.path();
        const std::string removed = row.removed;
        // The step runs once the chooser already shows \A\B, ahead of the row's keys. A failed
        // ASSERT in it leaves only the lambda, not the test.
        std::vector<platform::ScriptStep> script = {Do([root, removed] {
            ASSERT_EQ(std::system(("cd '" + root + "' && rmdir " + removed).c_str()), 0);
        })};
        script.insert(script.end(), row.keys.begin(), row.keys.end());
        machine().Script(script);
        EXPECT_EQ(machine().Run(manager::ChooseDirectory), platform::TestMachine::kReturned);
        EXPECT_EQ(CurrentDirectory(), row.current);
        // Character 13 is Enter. The directory line is compared with the blank and the byte after
        // it, so leftovers of a longer text would show.
        if (row.keys.back().key.character == 13) {
            EXPECT_EQ(machine().TextAt(23, 11, row.current.size() + 2), row.current + " \xC3");
        }
        // The machine goes before its tree does, and the next row builds both anew. With -f the
        // command also succeeds where the row has already removed A.
        machine_.reset();
        ASSERT_EQ(std::system(("rm -rf '" + root + "/A'").c_str()), 0);
    }
    // Escape after a walk elsewhere goes back as near to the entry directory as is left.
    MakeDirectory("A/B");
    MakeDirectory("OTHER");
    Start("A/B");
    const std::string root = drive_.path();
    // The walk goes up to \A, up to the root, down to OTHER and into it. Only then does \A\B
    // vanish, so Escape has to settle for \A.
    machine().Script({Space(), Space(), Down(), Space(), Do([root] {
                          ASSERT_EQ(std::system(("rmdir '" + root + "/A/B'").c_str()), 0);
                      }),
                      Escape()});
    EXPECT_EQ(machine().Run(manager::ChooseDirectory), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A");
}

TEST_F(ChooserTest, TheEmptyDirectoryLoopLeavesARemovedDirectory) {
    MakeFile("A/B/SHELL.RUN");
    MakeZips("A", {"Z.ZIP"});
    Start("A/B");
    const std::string root = drive_.path();
    // The lambda reads the screen through this pointer, so the machine must not be started again
    // before the run.
    platform::TestMachine* shown = &machine();
    // While the message waits for a key another program removes \A\B; the chooser then shows
    // \A, and Enter takes its list.
    EXPECT_EQ(RunManager({Do([root, shown] {
                              EXPECT_NE(shown->RowText(1).find("No ZIPs"), std::string::npos);
                              ASSERT_EQ(std::system(("rm -r '" + root + "/A/B'").c_str()), 0);
                          }),
                          Char('x'), Enter()}),
              platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A");
    EXPECT_EQ(manager::Manager().ZipCount, 1);
}

// Links are listed as what they lead to inside the drive, by a relative or an absolute target;
// a link out of the drive, or to nothing, is not listed.
TEST_F(ChooserTest, LinksToDirectoriesInsideTheDriveAreListedAndOthersAreNot) {
    MakeDirectory("A/REAL");
    MakeDirectory("OTHER");
    ASSERT_EQ(symlink("REAL", Host("A/NEAR").c_str()), 0);
    ASSERT_EQ(symlink(Host("OTHER").c_str(), Host("A/FAR").c_str()), 0);
    ASSERT_EQ(symlink("/tmp", Host("A/OUT").c_str()), 0);
    ASSERT_EQ(symlink("MISSING", Host("A/GONE").c_str()), 0);
    EXPECT_EQ(Choose("A", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded(".."), Padded("FAR"), Padded("NEAR"),
                                         Padded("REAL")};
    EXPECT_EQ(Column(), expected);
}

// Space on a link enters it: the chooser's path is the link's, and it lists what the target holds.
TEST_F(ChooserTest, SpaceEntersALinkToADirectoryOfTheDrive) {
    MakeDirectory("A/REAL/INSIDE");
    ASSERT_EQ(symlink("REAL", Host("A/NEAR").c_str()), 0);
    EXPECT_EQ(Choose("A", {Down(), Space()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A\\NEAR");
    std::vector<std::string> expected = {Padded(".."), Padded("INSIDE")};
    EXPECT_EQ(Column(), expected);
}
