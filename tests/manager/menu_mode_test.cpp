#include "manager/menu_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/manager_state.h"
#include "manager_fixture.h"
#include "support/screen_expect.h"

using namespace platform::keys;
using platform::TestMachine;

namespace {

constexpr char kListKeyHelp[] = "<Tab=File List>  <Escape=Quit>";
constexpr int kPointerRow = 13, kPointerColumn = 41;  // where the driver's reset puts it
// The list's blank slot under it, and the same cell with the pointer on it: colours inverted.
constexpr uint8_t kListSlot = 0x71;
constexpr uint8_t kUnderPointer = (kListSlot & 0x77) ^ 0x77;

std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

using testing_support::MenuPasses;

// Tab from the list, then `steps` in the menu.
std::vector<platform::ScriptStep> AfterTab(const std::vector<platform::ScriptStep>& steps) {
    std::vector<platform::ScriptStep> script = {Tab()};
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

}  // namespace

class MenuModeTest : public ManagerTest {
  protected:
    void SetUp() override {
        MakeFile("SHELL.RUN");
        MakeZips("", {"ALPHA.ZIP", "BETA.ZIP"});
    }

    // The list screen as each pass of the main loop draws it: frames, menu bar on row 1, key
    // help, the names with the highlight on the first, the pointer hidden.
    void ExpectListScreen(const std::string& firstName) {
        const TestMachine& m = machine();
        EXPECT_EQ(FrameFaults(), "");
        EXPECT_EQ(m.TextAt(24, 20, 40), "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>");
        EXPECT_EQ(m.TextAt(6, 9, 12), Padded(firstName));
        EXPECT_EQ(m.AttrAt(6, 9), 0x1F);
        EXPECT_EQ(m.AttrAt(kPointerRow, kPointerColumn), kListSlot);
    }
    void ExpectMenuBar() {
        EXPECT_EQ(machine().RowText(1), MenuBar());
        EXPECT_EQ(testing_support::CellsNotIn(machine(), 1, 1, 1, 80, 0x30), "");
    }
};

TEST_F(MenuModeTest, StartUpDrawsTheMenuBarAndSetsTheMenuUp) {
    EXPECT_EQ(RunManager({}), TestMachine::kScriptRanOut);
    ExpectMenuBar();
    ExpectListScreen("ALPHA.ZIP");
    const manager::ManagerState& s = manager::Manager();
    EXPECT_EQ(s.MenuItems(0, 0), " ZIP ");
    EXPECT_EQ(s.MenuItems(4, 0), " Rename ");
    EXPECT_EQ(s.MenuItems(1, 1), "");
    EXPECT_EQ(s.MenuItems(0, 2), " Quit ");
    EXPECT_EQ(s.MenuDisabled.cells, std::vector<int16_t>(15, 0));
    EXPECT_EQ(s.MenuState, 0);
    EXPECT_EQ(s.MenuPosition, 0);
    EXPECT_EQ(s.ItemPosition, 1);
}

TEST_F(MenuModeTest, TabOpensTheZipMenuWithItsKeyHelpAndThePointer) {
    EXPECT_EQ(RunManager({Tab()}), TestMachine::kScriptRanOut);
    const TestMachine& m = machine();
    EXPECT_EQ(m.TextAt(24, 4, 72), std::string(21, ' ') + kListKeyHelp + std::string(21, ' '));
    EXPECT_EQ(testing_support::CellsNotIn(m, 24, 4, 24, 75, 0x78), "");
    EXPECT_EQ(m.TextAt(3, 3, 6), " Copy ");
    EXPECT_EQ(testing_support::CellsNotIn(m, 3, 2, 3, 11, 0x1F), "");
    EXPECT_EQ(testing_support::CellsNotIn(m, 1, 1, 1, 7, 0x0B), "");
    // The pointer shows while the menu runs: its cell in inverted colours.
    EXPECT_EQ(m.AttrAt(kPointerRow, kPointerColumn), kUnderPointer);
}

TEST_F(MenuModeTest, TabInTheMenuGoesBackToTheListWithThePointerHidden) {
    EXPECT_EQ(RunManager({Down(), Tab(), Down(), Tab()}), TestMachine::kScriptRanOut);
    ExpectMenuBar();
    ExpectListScreen("ALPHA.ZIP");
    EXPECT_EQ(machine().AttrAt(7, 9), 0x71);
    EXPECT_EQ(manager::Manager().ZipChoice, 2);
    EXPECT_EQ(manager::Manager().ItemPosition, 2);
}

TEST_F(MenuModeTest, TheNextMenuRunOpensWhereTheLastOneEnded) {
    EXPECT_EQ(RunManager({Tab(), End(), Tab(), Tab()}), TestMachine::kScriptRanOut);
    EXPECT_EQ(testing_support::CellsNotIn(machine(), 6, 2, 6, 11, 0x1F), "");
    EXPECT_EQ(machine().AttrAt(3, 3), 0x30);
}

TEST_F(MenuModeTest, EscapeInTheMenuClearsTheScreenAndEndsWithZero) {
    EXPECT_EQ(RunManager({Tab(), Down(), Escape()}), 0);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(machine().RowText(row), std::string(80, ' '));
        EXPECT_EQ(testing_support::CellsNotIn(machine(), row, 1, row, 80, 0x07), "");
    }
}

TEST_F(MenuModeTest, QuitEndsWithZeroByKeyAndByMouse) {
    EXPECT_EQ(RunManager({Tab(), Left(), Enter()}), 0);
    EXPECT_EQ(machine().RowText(1), std::string(80, ' '));
    Start();
    EXPECT_EQ(RunManager(AfterTab(MenuPasses({MouseAt(1, 30, 1), MouseAt(1, 30, 0)}))), 0);
    EXPECT_EQ(machine().RowText(12), std::string(80, ' '));
    Start();
    EXPECT_EQ(RunManager(AfterTab(MenuPasses({MouseAt(20, 30, 2), MouseAt(20, 30, 0)}))), 0);
}

TEST_F(MenuModeTest, EachZipItemRunsItsCommand) {
    struct Row {
        int item;
        int row, column;    // where the command shows itself
        std::string shown;  // what it shows there
    };
    const Row rows[] = {
        {1, 24, 12, "<Space=Change Directory>"},  // Copy: the directory chooser
        {2, 24, 12, "<Space=Change Directory>"},  // Move: the same
        {3, 24, 6, "Are you sure? "},
        {4, 24, 6, "ALPHA.ZIP   "},  // Rename: the field
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        Start();
        std::vector<platform::ScriptStep> script = {Tab()};
        for (int i = 1; i < row.item; ++i) script.push_back(Down());
        script.push_back(Enter());
        EXPECT_EQ(RunManager(script), TestMachine::kScriptRanOut);
        EXPECT_EQ(machine().TextAt(row.row, row.column, static_cast<int>(row.shown.size())),
                  row.shown);
        EXPECT_EQ(FrameFaults(), "");
    }
}

TEST_F(MenuModeTest, ChangeDirectoryIntoOneWithZips) {
    MakeZips("GAMES", {"PACMAN.ZIP"});
    // Tab, Right to Change Directory, Enter: the chooser; Space enters GAMES, Enter keeps it.
    EXPECT_EQ(RunManager({Tab(), Right(), Enter(), Space(), Enter()}), TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES");
    ExpectMenuBar();
    ExpectListScreen("PACMAN.ZIP");
    EXPECT_EQ(machine().TextAt(23, 9, 10), "\xB4 \\GAMES \xC3");
    EXPECT_EQ(manager::Manager().ZipCount, 1);
    EXPECT_EQ(manager::Manager().MenuPosition, 1);
    EXPECT_EQ(manager::Manager().ItemPosition, 0);
}

TEST_F(MenuModeTest, ChangeDirectoryByMouseOnItsTitle) {
    MakeZips("GAMES", {"PACMAN.ZIP"});
    std::vector<platform::ScriptStep> script =
        AfterTab(MenuPasses({MouseAt(1, 12, 1), MouseAt(1, 12, 0)}));
    script.push_back(Space());
    script.push_back(Enter());
    EXPECT_EQ(RunManager(script), TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES");
    ExpectListScreen("PACMAN.ZIP");
}

TEST_F(MenuModeTest, ChangeDirectoryIntoOneWithoutZipsLoopsUntilOneHasThem) {
    MakeDirectory("EMPTY");
    MakeZips("GAMES", {"PACMAN.ZIP"});
    // The chooser lists EMPTY then GAMES. EMPTY has no ZIP: the message, a key, the chooser again
    // (in EMPTY, with ".." first): up to the root, into GAMES, Enter.
    EXPECT_EQ(RunManager({Tab(), Right(), Enter(), Space(), Enter()}), TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\EMPTY");
    EXPECT_EQ(machine().TextAt(1, 6, 68),
              "No ZIPs in current directory.  Press any key to choose new directory");
    EXPECT_EQ(machine().AttrAt(1, 6), 0x74);

    Start();
    EXPECT_EQ(RunManager({Tab(), Right(), Enter(), Space(), Enter(), Char('k'), Space(), Down(),
                          Space(), Enter()}),
              TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES");
    ExpectListScreen("PACMAN.ZIP");
    // Row 1 keeps what the chooser left there until the bar is drawn again.
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  1   ");

    // The next Tab opens the menu over it and puts it back afterwards.
    const std::string row1 = machine().RowText(1);
    machine().Script({Tab(), Tab()});
    // Runs on from where the last run stopped: the list waits for a key.
    EXPECT_EQ(machine().Run([] { manager::RunMenuMode(); }), TestMachine::kReturned);
    EXPECT_EQ(machine().RowText(1), row1);
}
