/*
 * Checks what the manager does up to its first key: the early end without SHELL.RUN, the main
 * screen, the choice of colours and the start directory it records. The tests on ManagerTest put
 * files on the drive, run the manager and then read the screen or ManagerState. An empty script
 * leaves the list waiting with the main screen still up, while Escape ends the program and leaves
 * its state to be read. The last test calls CentredColumn directly and needs no machine.
 */
#include "manager/startup.h"

#include <gtest/gtest.h>

#include "manager/manager_state.h"
#include "manager_fixture.h"
#include "support/screen_expect.h"

using platform::keys::Escape;

namespace {

// Box-drawing bytes of the DOS character set, code page 437.
constexpr uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB, kDoubleBottomLeft = 0xC8,
                  kDoubleBottomRight = 0xBC, kDoubleHorizontal = 0xCD, kDoubleVertical = 0xBA;
constexpr uint8_t kSingleTopLeft = 0xDA, kSingleTopRight = 0xBF, kSingleBottomLeft = 0xC0,
                  kSingleBottomRight = 0xD9, kSingleHorizontal = 0xC4, kSingleVertical = 0xB3;

}  // namespace

TEST_F(ManagerTest, WithoutShellRunSaysSoAndEnds) {
    // With an archive present, the missing SHELL.RUN is what makes the program end here.
    MakeZips("", {"A.ZIP"});
    EXPECT_EQ(RunManager({}), 0);
    EXPECT_EQ(machine().TextAt(1, 1, 30), "No SHELL.RUN, read PLOVER.DOC ");
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(machine().AttrAt(1, column), 0x07);
    EXPECT_EQ(machine().RowText(2), std::string(80, ' '));
    // The cursor position counts from 0, unlike TextAt and AttrAt: row 1 here is the second line
    // of the screen.
    EXPECT_EQ(machine().View().cursorRow, 1);  // the line end of the message
    EXPECT_EQ(machine().View().cursorColumn, 0);
}

TEST_F(ManagerTest, ShellRunAsADirectoryDoesNotCount) {
    // The name exists on the drive, but as a directory, and the outcome must be the same as with
    // no such name at all.
    MakeDirectory("SHELL.RUN");
    MakeZips("", {"A.ZIP"});
    EXPECT_EQ(RunManager({}), 0);
    EXPECT_EQ(machine().TextAt(1, 1, 29), "No SHELL.RUN, read PLOVER.DOC");
}

TEST_F(ManagerTest, MainScreenIsDrawnCellForCell) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP"});
    // The script ends while the list waits for a key: the screen is the main screen.
    EXPECT_EQ(RunManager({}), platform::TestMachine::kScriptRanOut);
    platform::TestMachine& m = machine();

    EXPECT_EQ(m.CharAt(2, 1), kDoubleTopLeft);
    EXPECT_EQ(m.CharAt(2, 80), kDoubleTopRight);
    EXPECT_EQ(m.CharAt(25, 1), kDoubleBottomLeft);
    EXPECT_EQ(m.CharAt(25, 80), kDoubleBottomRight);
    for (int column = 2; column <= 79; ++column) {
        EXPECT_EQ(m.CharAt(2, column), kDoubleHorizontal) << column;
        EXPECT_EQ(m.CharAt(25, column), kDoubleHorizontal) << column;
    }
    for (int row = 3; row <= 24; ++row) {
        EXPECT_EQ(m.CharAt(row, 1), kDoubleVertical) << row;
        EXPECT_EQ(m.CharAt(row, 80), kDoubleVertical) << row;
        EXPECT_EQ(m.AttrAt(row, 1), 0x74) << row;
    }
    EXPECT_EQ(m.AttrAt(2, 40), 0x74);

    EXPECT_EQ(m.CharAt(4, 6), kSingleTopLeft);
    EXPECT_EQ(m.CharAt(4, 75), kSingleTopRight);
    EXPECT_EQ(m.CharAt(23, 6), kSingleBottomLeft);
    EXPECT_EQ(m.CharAt(23, 75), kSingleBottomRight);
    EXPECT_EQ(m.CharAt(4, 40), kSingleHorizontal);
    EXPECT_EQ(m.CharAt(12, 6), kSingleVertical);
    EXPECT_EQ(m.CharAt(12, 75), kSingleVertical);
    EXPECT_EQ(m.AttrAt(4, 6), 0x71);

    // The title: 40 characters from column 20 in bright white on light grey.
    EXPECT_EQ(m.CharAt(3, 19), ' ');
    // Blanks at 19 and 60 with characters at 20 and 59 fix both ends of the title without spelling
    // it out. Forty characters on an 80-column row leave 20 on either side.
    EXPECT_NE(m.CharAt(3, 20), ' ');
    EXPECT_NE(m.CharAt(3, 59), ' ');
    EXPECT_EQ(m.CharAt(3, 60), ' ');
    for (int column = 20; column <= 59; ++column) EXPECT_EQ(m.AttrAt(3, column), 0x7F) << column;
    EXPECT_EQ(m.AttrAt(3, 19), 0x71);

    // Row 1 is the menu bar in the colour set's bar colour, black on cyan; the space between
    // the frames is blue on light grey blanks.
    std::string bar(80, ' ');
    bar.replace(1, 5, " ZIP ");
    bar.replace(8, 18, " Change Directory ");
    bar.replace(28, 6, " Quit ");
    EXPECT_EQ(m.RowText(1), bar);
    EXPECT_EQ(testing_support::CellsNotIn(m, 1, 1, 1, 80, 0x30), "");
    EXPECT_EQ(m.AttrAt(3, 2), 0x71);
}

TEST_F(ManagerTest, ColourSetByDisplayKindAndSwitch) {
    struct Row {
        int kind;
        std::vector<std::string> arguments;
        bool colour;
    };
    // Kinds 1, 2, 4 and 10 give the monochrome set, the others listed give colour. A "/B" in
    // either letter case overrides a colour kind, wherever it stands: inside a longer argument, as
    // in "x/by", or in a later one, as after "-a".
    const Row rows[] = {
        {1, {}, false},     {2, {}, false},       {3, {}, true},
        {4, {}, false},     {5, {}, true},        {6, {}, true},
        {7, {}, true},      {8, {}, true},        {9, {}, true},
        {10, {}, false},    {11, {}, true},       {7, {"/B"}, false},
        {7, {"/b"}, false}, {7, {"x/by"}, false}, {7, {"-a", "/B"}, false},
        {7, {"/A"}, true},  {11, {"/b"}, false},
    };
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP"});
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " with " +
                     (row.arguments.empty() ? std::string("no switch") : row.arguments.back()));
        Start("", row.arguments, row.kind);
        RunManager({Escape()});
        const manager::ScreenScheme& scheme = manager::Manager().Scheme;
        // The switch changes the attributes but leaves the display kind as it was.
        EXPECT_EQ(scheme.displayKind, row.kind);
        if (row.colour) {
            EXPECT_EQ(scheme.menuBarAttr, 0x30);
            EXPECT_EQ(scheme.menuFrameAttr, 0x31);
            EXPECT_EQ(scheme.menuItemAttr, 0x30);
            EXPECT_EQ(scheme.menuDisabledAttr, 0x34);
            EXPECT_EQ(scheme.menuHighlightAttr, 0x1F);
        } else {
            // Without colour a disabled item has the same attribute as an enabled one; just the
            // highlight differs, bright white on black against black on light grey.
            EXPECT_EQ(scheme.menuBarAttr, 0x70);
            EXPECT_EQ(scheme.menuFrameAttr, 0x70);
            EXPECT_EQ(scheme.menuItemAttr, 0x70);
            EXPECT_EQ(scheme.menuDisabledAttr, 0x70);
            EXPECT_EQ(scheme.menuHighlightAttr, 0x0F);
        }
    }
}

TEST_F(ManagerTest, StartDirectoryIsRememberedAtTheRootAndBelow) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP"});
    // GAMES needs a SHELL.RUN of its own, because the program looks for it in the directory it
    // starts in and would end at once without it.
    MakeFile("GAMES/SHELL.RUN");
    MakeZips("GAMES", {"B.ZIP"});
    Start("");
    RunManager({Escape()});
    EXPECT_EQ(manager::Manager().StartDirectory, "\\");
    Start("GAMES");
    RunManager({Escape()});
    EXPECT_EQ(manager::Manager().StartDirectory, "\\GAMES");
}

// The column is half of what the width leaves of 80, and a half goes to the even number. The two
// odd widths are both needed: cutting off would give 12 and 13, rounding up 13 and 14, and the
// rule here gives 12 and 14.
TEST(CentredColumn, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(manager::CentredColumn(40), 20);
    EXPECT_EQ(manager::CentredColumn(55), 12);  // 12.5
    EXPECT_EQ(manager::CentredColumn(53), 14);  // 13.5
    EXPECT_EQ(manager::CentredColumn(72), 4);
    EXPECT_EQ(manager::CentredColumn(80), 0);
}
