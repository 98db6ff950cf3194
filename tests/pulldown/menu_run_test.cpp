/*
 * Checks how a menu run ends for scripted keys and mouse events: the key text it reports, the menu
 * and item it ends on, and the screen it leaves behind. Most tests are tables of rows that
 * ExpectAll plays one after another on the same machine, so what one row does to the keyboard
 * state is still there for the next. Tests that look at the open menu let the script run out
 * instead, because a finished run has already put the screen back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"
#include "platform/test_machine.h"
#include "pulldown/menu.h"
#include "services/screen.h"
#include "support/screen_expect.h"

namespace {

namespace keys = platform::keys;
using platform::ScriptStep;
using platform::TestMachine;
using testing_support::MenuPasses;

// The key text tells how a run ended, not which device ended it: a choice by Enter, by Alt or by a
// mouse release gives CR, while Escape, the right button and a release off the items give ESC. Tab
// ends the run on the current item.
const std::string kCR(1, '\r');
const std::string kESC(1, '\x1B');
const std::string kTAB(1, '\t');

// Menus count from 0 and items from 1. Item 0 means that no item is current, as in a menu without
// a box.
struct KeyRun {
    const char* name;
    int16_t menuNo, itemNo;  // where the run starts
    std::vector<ScriptStep> script;
    std::string keyText;  // how it ends
    int16_t endMenu, endItem;
};

class MenuRunTest : public MenuTest {
  protected:
    // Every run ends as the table says, and afterwards the screen is exactly as before it.
    void ExpectAll(const std::vector<KeyRun>& runs) {
        // The machine is not restarted between rows, so their order matters: once a row has sent
        // AltDown, a later Alt key no longer chooses at once. New rows that need the earlier
        // behaviour belong before that one.
        for (const KeyRun& row : runs) {
            SCOPED_TRACE(row.name);
            MenuRun result = Run(row.script, row.menuNo, row.itemNo);
            // A run that used up its script has no result to compare. The assertion leaves
            // ExpectAll, so the rows after it are not played.
            ASSERT_EQ(result.code, TestMachine::kReturned);
            EXPECT_EQ(result.keyText, row.keyText);
            EXPECT_EQ(result.menuNo, row.endMenu);
            EXPECT_EQ(result.itemNo, row.endItem);
            // MenuRun starts state at -1, so 0 shows that the run itself set it.
            EXPECT_EQ(result.state, 0);
            // before_ is never retaken between rows, so a cell left wrong by one row also fails
            // the rows after it.
            EXPECT_EQ(Differences(before_, Screen()), "");
            EXPECT_TRUE(platform::ViewScreen().cursorHidden);
        }
    }
};

// The items here begin with a blank, which explains several rows: the letter C finds nothing
// although " Copy " is there, while Space and Alt with minus search for a blank and so reach the
// next item. From item 3, Alt with minus ends on item 4.
TEST_F(MenuRunTest, KeysOfTheArchiveManagersMenus) {
    using namespace keys;
    ExpectAll({
        {"Enter at once", 0, 1, {Enter()}, kCR, 0, 1},
        {"Right to Change Directory, Enter", 0, 1, {Right(), Enter()}, kCR, 1, 0},
        {"Right twice to Quit", 0, 1, {Right(), Right(), Enter()}, kCR, 2, 0},
        {"Right from Quit wraps to ZIP", 2, 0, {Right(), Enter()}, kCR, 0, 1},
        {"Left from ZIP wraps to Quit", 0, 3, {Left(), Enter()}, kCR, 2, 0},
        {"Left then Right opens ZIP on its first item",
         0,
         3,
         {Left(), Right(), Enter()},
         kCR,
         0,
         1},
        {"Down", 0, 1, {Down(), Enter()}, kCR, 0, 2},
        {"Down from the last wraps to the first", 0, 4, {Down(), Enter()}, kCR, 0, 1},
        {"Up from the first wraps to the last", 0, 1, {Up(), Enter()}, kCR, 0, 4},
        {"Up", 0, 3, {Up(), Enter()}, kCR, 0, 2},
        {"End", 0, 1, {End(), Enter()}, kCR, 0, 4},
        {"Home", 0, 4, {Home(), Enter()}, kCR, 0, 1},
        {"Space moves to the next item", 0, 1, {Space(), Enter()}, kCR, 0, 2},
        {"Space from the last goes to the first", 0, 4, {Space(), Enter()}, kCR, 0, 1},
        {"the letter C moves nothing", 0, 1, {Char('C'), Char('c'), Enter()}, kCR, 0, 1},
        {"Alt with minus chooses at once while Alt comes with the key only",
         0,
         3,
         {Alt('-')},
         kCR,
         0,
         4},
        // From here on the Alt key reports its own presses and releases.
        {"Alt with minus finds the next blank, Alt released chooses it",
         0,
         1,
         {AltDown(), Alt('-'), Idle(3), AltUp(), Idle(3)},
         kCR,
         0,
         2},
        {"Alt with an arrow is no key at all",
         0,
         1,
         {AltDown(), Down(), AltUp(), Enter()},
         kCR,
         0,
         1},
        {"Alt held and released without a letter chooses nothing",
         0,
         2,
         {AltDown(), Idle(2), AltUp(), Idle(2), Tab()},
         kTAB,
         0,
         2},
        {"Up, Down, Home, End do nothing without a box",
         1,
         0,
         {Up(), Down(), Home(), End(), Space(), Enter()},
         kCR,
         1,
         0},
        {"Tab", 0, 3, {Down(), Tab()}, kTAB, 0, 4},
        {"Escape", 0, 2, {Escape()}, kESC, 0, 2},
        {"Escape on Quit", 0, 1, {Left(), Escape()}, kESC, 2, 0},
        {"other keys do nothing", 0, 2, {F(1), PgDn(), Idle(5), Char('-'), Enter()}, kCR, 0, 2},
        {"an item passed that is not one becomes the first", 0, 9, {Enter()}, kCR, 0, 1},
    });
}

TEST_F(MenuRunTest, RunsOpenWhereTheLastOneEnded) {
    MenuRun first = Run({keys::Right(), keys::Right(), keys::Tab()}, 0, 1);
    ASSERT_EQ(first.keyText, kTAB);
    // The end of the first run, menu 2 with item 0, is passed in unchanged; Enter at once then has
    // to report the same place.
    MenuRun second = Run({keys::Enter()}, first.menuNo, first.itemNo);
    EXPECT_EQ(second.menuNo, 2);
    EXPECT_EQ(second.itemNo, 0);
    EXPECT_EQ(Differences(before_, Screen()), "");
}

TEST_F(MenuRunTest, AnAltChoiceLeftFromAnEarlierRunChoosesNothingInTheNext) {
    // Alt held, Alt with minus finds Move; Tab while Alt is still held ends that run.
    MenuRun first = Run({keys::AltDown(), keys::Alt('-'), keys::Tab()}, 0, 1);
    ASSERT_EQ(first.keyText, kTAB);
    ASSERT_EQ(first.itemNo, 2);
    // The next run sees Alt released before any key: it goes on until the user ends it.
    MenuRun second = Run({keys::AltUp(), keys::Idle(3), keys::Down(), keys::Escape()}, 0, 2);
    // If the choice found in the first run were still pending, releasing Alt would end this run
    // with CR on item 2. Instead Down moves from 2 to 3 and Escape ends it there.
    EXPECT_EQ(second.keyText, kESC);
    EXPECT_EQ(second.itemNo, 3);
}

// Here the items begin with letters and digits, so a search has distinct targets. Without a held
// Alt reported, Alt with a key both finds and chooses; with Alt held, the key only moves and the
// release chooses. A plain letter or digit moves and needs Enter to choose.
TEST_F(MenuRunTest, AltDigitsAndLettersFindItemsByTheirFirstCharacter) {
    pulldown::MenuTable table(4, 0);
    table(0, 0) = " Keys ";
    table(1, 0) = "Quebec";
    table(2, 0) = "1 one";
    table(3, 0) = "0 zero";
    table(4, 0) = "Mike";
    UseTable(table, pulldown::DisabledFlags(4, 0));
    using namespace keys;
    ExpectAll({
        {"Alt+1 is the digit 1", 0, 1, {Alt('1')}, kCR, 0, 2},
        {"Alt+0 is the digit 0", 0, 1, {Alt('0')}, kCR, 0, 3},
        {"Alt+Q is the letter Q", 0, 3, {Alt('q')}, kCR, 0, 1},
        {"Alt with a letter no item has", 0, 2, {Alt('x'), Idle(2), Escape()}, kESC, 0, 2},
        // From here on the Alt key reports its own presses and releases.
        {"Alt+M held, then released", 0, 1, {AltDown(), Alt('m'), Idle(2), AltUp()}, kCR, 0, 4},
        {"a letter without Alt moves only", 0, 1, {Char('m'), Idle(2), Tab()}, kTAB, 0, 4},
        {"a lower-case letter is searched upper-cased", 0, 4, {Char('q'), Enter()}, kCR, 0, 1},
        {"a digit", 0, 1, {Char('0'), Enter()}, kCR, 0, 3},
    });
}

// Separators and disabled items are skipped by every way of moving.
class OwnMenuRunTest : public MenuRunTest {
  protected:
    void SetUp() override {
        // Starts the machine with the manager's menus first; UseTable below then replaces them and
        // takes a new before_, which the comparisons in ExpectAll need.
        MenuTest::SetUp();
        pulldown::MenuTable table(5, 1);
        table(0, 0) = " One ";
        table(1, 0) = "Alpha";
        table(2, 0) = "-";
        table(3, 0) = "Beta";  // disabled
        table(4, 0) = "Gamma";
        table(5, 0) = "Bravo";
        table(0, 1) = " Two ";
        table(1, 1) = "-";
        table(2, 1) = "Xray";  // disabled
        // The flags have the same bounds as the table, and -1 marks an item as disabled. In the
        // second menu the separator and the one disabled item leave nothing to choose.
        pulldown::DisabledFlags flags(5, 1);
        flags(3, 0) = -1;
        flags(2, 1) = -1;
        UseTable(table, flags);
    }
};

// Only items 1, 4 and 5 of the first menu can be chosen, so Down from 1 lands on 4. Item n is
// drawn on screen row n + 2: the presses on row 4 hit the separator and those on row 5 hit Beta.
// Both leave the current item at 4, and the run goes on until Enter.
TEST_F(OwnMenuRunTest, SeparatorsAndDisabledItemsAreSkipped) {
    using namespace keys;
    ExpectAll({
        {"Down over the separator and Beta", 0, 1, {Down(), Enter()}, kCR, 0, 4},
        {"Up over Beta and the separator", 0, 4, {Up(), Enter()}, kCR, 0, 1},
        {"Up from the first wraps to the last", 0, 1, {Up(), Enter()}, kCR, 0, 5},
        {"Down from the last wraps to the first", 0, 5, {Down(), Enter()}, kCR, 0, 1},
        {"End", 0, 1, {End(), Enter()}, kCR, 0, 5},
        {"Home", 0, 5, {Home(), Enter()}, kCR, 0, 1},
        {"the letter B skips the disabled Beta", 0, 1, {Char('b'), Enter()}, kCR, 0, 5},
        {"the letter A from Gamma goes round to Alpha", 0, 4, {Char('A'), Enter()}, kCR, 0, 1},
        {"minus is never searched", 0, 1, {Char('-'), Enter()}, kCR, 0, 1},
        {"a disabled item passed in becomes the first choosable", 0, 3, {Enter()}, kCR, 0, 1},
        {"a separator passed in becomes the first choosable", 0, 2, {Enter()}, kCR, 0, 1},
        {"a menu of nothing choosable returns item 0", 1, 2, {Down(), End(), Enter()}, kCR, 1, 0},
        {"pressing the separator keeps the item", 0, 4,
         MenuPasses({MouseAt(4, 3, 1), MouseAt(4, 3, 0), Enter()}), kCR, 0, 4},
        {"pressing the disabled item keeps the item", 0, 4,
         MenuPasses({MouseAt(5, 3, 1), MouseAt(5, 4, 1), MouseAt(5, 4, 0), Enter()}), kCR, 0, 4},
        {"releasing on an item of a menu with nothing choosable does nothing", 1, 0,
         MenuPasses({MouseAt(1, 10, 1), MouseAt(4, 10, 1), MouseAt(4, 10, 0), Tab()}), kTAB, 1, 0},
    });
}

// The " ZIP " box covers columns 1 to 12 and rows 2 to 7, so a release at row 4, column 5 chooses
// item 2. Column 11 is highlighted with the item, yet a release there cancels like one on the
// frame. A left release off the items gives ESC with item 0, whereas the right button gives ESC
// and keeps the item. On the bar the titles span columns 1 to 7, 8 to 27 and 28 to 35.
TEST_F(MenuRunTest, MouseRuns) {
    using namespace keys;
    ExpectAll({
        {"press on the title, drag onto Move, release", 0, 1,
         MenuPasses({MouseAt(1, 3, 1), MouseAt(3, 5, 1), MouseAt(4, 5, 1), MouseAt(4, 5, 0)}), kCR,
         0, 2},
        {"press and release on an item", 0, 1, MenuPasses({MouseAt(6, 10, 1), MouseAt(6, 10, 0)}),
         kCR, 0, 4},
        {"release on the left frame", 0, 1,
         MenuPasses({MouseAt(4, 5, 1), MouseAt(4, 1, 1), MouseAt(4, 1, 0)}), kESC, 0, 0},
        {"release on the column inside the right edge", 0, 1,
         MenuPasses({MouseAt(4, 5, 1), MouseAt(4, 11, 1), MouseAt(4, 11, 0)}), kESC, 0, 0},
        {"release on the bottom edge", 0, 2, MenuPasses({MouseAt(7, 5, 1), MouseAt(7, 5, 0)}), kESC,
         0, 0},
        {"release anywhere else", 0, 2, MenuPasses({MouseAt(15, 40, 1), MouseAt(15, 40, 0)}), kESC,
         0, 0},
        {"the right button held a while",
         0,
         3,
         {MouseAt(15, 40, 2), Idle(20), MouseAt(15, 40, 0)},
         kESC,
         0,
         3},
        {"the right button on an item", 0, 3, MenuPasses({MouseAt(4, 5, 2), MouseAt(4, 5, 0)}),
         kESC, 0, 3},
        {"release on a title without a box chooses it", 0, 1,
         MenuPasses({MouseAt(1, 10, 1), MouseAt(1, 20, 1), MouseAt(1, 20, 0)}), kCR, 1, 0},
        {"drag along the bar to Quit", 0, 1,
         MenuPasses({MouseAt(1, 3, 1), MouseAt(1, 15, 1), MouseAt(1, 30, 1), MouseAt(1, 30, 0)}),
         kCR, 2, 0},
        {"release on the bar beyond the titles keeps the open menu", 1, 0,
         MenuPasses({MouseAt(1, 60, 1), MouseAt(1, 60, 0)}), kCR, 1, 0},
        {"release on a title with a box keeps the run going", 1, 0,
         MenuPasses({MouseAt(1, 3, 1), MouseAt(1, 4, 1), MouseAt(1, 4, 0), Down(), Enter()}), kCR,
         0, 2},
        {"a click between two passes is not seen", 0, 1, MenuPasses({MouseClick(5, 5), Enter()}),
         kCR, 0, 1},
        {"moving without a button does nothing", 0, 1,
         MenuPasses({MouseAt(4, 5), MouseAt(20, 70), MouseAt(1, 30), Enter()}), kCR, 0, 1},
    });
}

// Starts on " Quit " so that the click has to change the menu. The release does not end the run,
// which leaves the newly opened box on the screen to be looked at.
TEST_F(MenuRunTest, ReleaseOnATitleWithABoxHighlightsItsFirstItem) {
    EXPECT_EQ(RunOpen(MenuPasses({keys::MouseAt(1, 3, 1), keys::MouseAt(1, 3, 0)}), 2, 0),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 3, 2, 3, 11, 0x1F), "");
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 1, 1, 7, 0x0B), "");
    // Column 29 lies in the title of " Quit ", which must be back in the bar's colour.
    EXPECT_EQ(machine_->AttrAt(1, 29), 0x30);
}

TEST_F(MenuRunTest, DraggingShowsTheHighlightUnderThePointer) {
    // Pressed over Delete and held: the highlight is on Delete (the pointer, drawn by the driver,
    // is not shown in this run).
    EXPECT_EQ(RunOpen(MenuPasses({keys::MouseAt(5, 6, 1)}), 0, 1), TestMachine::kScriptRanOut);
    // Row 5 is item 3, and the highlight reaches one column past the item text on both sides.
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 5, 2, 5, 11, 0x1F), "");
    // Copy was highlighted at the start and must have its plain colour again. Only columns 3 to 10
    // are compared, because columns 2 and 11 go back to the frame's colour, not the item's.
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 3, 3, 3, 10, 0x30), "");
}

TEST_F(MenuRunTest, WithoutAMouseTheMouseIsNotLookedAt) {
    // Replaces the machine made by SetUp with one that has no mouse. The rows end by key on the
    // item they began with; had the mouse been read, the first would end on item 2 and the second
    // with ESC.
    Start(false);
    using namespace keys;
    ExpectAll({
        {"a release on an item", 0, 1, MenuPasses({MouseAt(4, 5, 1), MouseAt(4, 5, 0), Enter()}),
         kCR, 0, 1},
        {"the right button", 0, 2, MenuPasses({MouseAt(4, 5, 2), MouseAt(4, 5, 0), Tab()}), kTAB, 0,
         2},
    });
}

TEST_F(MenuRunTest, ThePointerIsShownDuringTheRunAndNotOverwrittenByTheBox) {
    // The pointer sits where the reset put it, row 13 column 41: its cell shows inverted
    // colours while the run goes on.
    const uint8_t plain = machine_->AttrAt(13, 41);
    // Run would hide the pointer once the menu returned, and RunOpen does not show it, so the
    // steps are written out here. With no script given, the run stops while the menu is still
    // open.
    int code = machine_->Run([&] {
        std::string keyText;
        int16_t menuNo = 0, itemNo = 1, state = 0;
        services::MouseShowPointer();
        pulldown::RunMenu(table_, flags_, menuNo, itemNo, keyText, state, scheme_);
    });
    EXPECT_EQ(code, TestMachine::kScriptRanOut);
    // The mask drops the bright and blink bits, then the colours are inverted. This cell is number
    // 1000 of the pattern, with attribute 0x6B: masked it is 0x63, inverted 0x14.
    EXPECT_EQ(machine_->AttrAt(13, 41), static_cast<uint8_t>((plain & 0x77) ^ 0x77));
}

}  // namespace
