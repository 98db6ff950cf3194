/*
 * Checks the manager's archive list by what a simulated machine has on its screen after a scripted
 * run. Each test lays out files on the fixture's drive, runs the manager with a list of keys and
 * then reads text, colours, beeps or the manager's state. A run whose keys are used up returns
 * `kScriptRanOut` with the screen as the last key left it, while Escape in the list ends the
 * manager itself with 0. Screen rows and columns count from 1.
 */
#include "manager/archive_list.h"

#include <gtest/gtest.h>

#include "manager/manager_state.h"
#include "manager/startup.h"
#include "manager_fixture.h"

using namespace platform::keys;

namespace {

// Box-drawing characters of code page 437.
constexpr uint8_t kRightTee = 180, kLeftTee = 195, kLine = 196;

// Takes at most 12 characters, the length of a full 8.3 name; with a longer one the unsigned
// subtraction wraps round and the string constructor throws.
std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

// The expected directory indicator: tees around the directory, then the line to column 68.
std::string Indicator(const std::string& directory) {
    std::string line;
    line += static_cast<char>(kRightTee);
    line += ' ' + directory + ' ';
    line += static_cast<char>(kLeftTee);
    // The result is 60 characters for any directory of up to 56: "\GAMES" has 6, so 50 line
    // characters follow the 4 of tees and spaces.
    line += std::string(56 - directory.size(), static_cast<char>(kLine));
    return line;
}

}  // namespace

TEST_F(ManagerTest, ListShowsNamesInByteOrderWithTheFirstHighlighted) {
    MakeFile("SHELL.RUN");
    // Given out of order on purpose. The dot (0x2E) sorts before digits and letters, so A.ZIP
    // comes before A1.ZIP and AB.ZIP; c.zip is listed in upper case.
    MakeZips("", {"B.ZIP", "AB.ZIP", "A.ZIP", "A1.ZIP", "10.ZIP", "c.zip"});
    MakeFile("NOTES.TXT");
    EXPECT_EQ(RunManager({}), platform::TestMachine::kScriptRanOut);
    const char* expected[] = {"10.ZIP", "A.ZIP", "A1.ZIP", "AB.ZIP", "B.ZIP", "C.ZIP"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(machine().TextAt(6 + i, 9, 12), Padded(expected[i]));
        // 0x1F is white on blue, 0x71 blue on light grey.
        EXPECT_EQ(machine().AttrAt(6 + i, 9), i == 0 ? 0x1F : 0x71);
    }
    // The row after the sixth name is blank: NOTES.TXT is not listed.
    EXPECT_EQ(machine().TextAt(12, 9, 12), std::string(12, ' '));
    EXPECT_EQ(manager::Manager().ZipCount, 6);
    // Key help centred on row 24 in dark grey.
    EXPECT_EQ(machine().TextAt(24, 20, 40), "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>");
    EXPECT_EQ(machine().AttrAt(24, 20), 0x78);
    // The rest of the list area is light grey on light grey.
    EXPECT_EQ(machine().AttrAt(5, 7), 0x77);
    EXPECT_EQ(machine().AttrAt(22, 74), 0x77);
}

TEST_F(ManagerTest, IndicatorShowsTheDirectoryOnTheFrameEdge) {
    struct Row {
        std::string host;
        std::string dos;
    };
    // "Old Stuff" has a space and nine characters, so it appears under its 8.3 alias.
    const Row rows[] = {{"", "\\"}, {"games", "\\GAMES"}, {"games/Old Stuff", "\\GAMES\\OLDSTU~1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dos);
        MakeFile(row.host.empty() ? "SHELL.RUN" : row.host + "/SHELL.RUN");
        MakeZips(row.host, {"A.ZIP"});
        Start(row.host);
        EXPECT_EQ(RunManager({}), platform::TestMachine::kScriptRanOut);
        EXPECT_EQ(machine().TextAt(23, 9, 60), Indicator(row.dos));
        EXPECT_EQ(machine().AttrAt(23, 9), 0x71);
        EXPECT_EQ(manager::Manager().ListDirectory, row.dos);
    }
}

TEST_F(ManagerTest, LongDirectoryKeepsTheIndicatorInsideTheFrame) {
    std::string host = "DIRECTO1/DIRECTO2/DIRECTO3/DIRECTO4/DIRECTO5/DIRECTO6/DIRECTO7/DIRECTO8";
    MakeFile(host + "/SHELL.RUN");
    MakeZips(host, {"A.ZIP"});
    Start(host);
    EXPECT_EQ(RunManager({}), platform::TestMachine::kScriptRanOut);
    std::string dos =
        "\\DIRECTO1\\DIRECTO2\\DIRECTO3\\DIRECTO4\\DIRECTO5\\DIRECTO6\\DIRECTO7\\DIRECTO8";
    ASSERT_GT(dos.size(), 56u);
    // The path has 72 characters. Three dots and its last 53 make exactly 56, so `Indicator` adds
    // no line characters and the text starts "...DIRECTO3\".
    std::string shown = "..." + dos.substr(dos.size() - 53);
    EXPECT_EQ(machine().TextAt(23, 9, 60), Indicator(shown));
    EXPECT_EQ(machine().CharAt(23, 69), kLine);
    EXPECT_EQ(machine().CharAt(23, 75), 0xD9);  // the frame's corner is untouched
}

TEST_F(ManagerTest, EscapeClearsTheScreenAndEndsWithZero) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"ONLY.ZIP"});
    EXPECT_EQ(RunManager({Escape()}), 0);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(machine().RowText(row), std::string(80, ' '));
        EXPECT_EQ(machine().AttrAt(row, 40), 0x07);
    }
    EXPECT_EQ(machine().View().cursorRow, 0);
    EXPECT_EQ(machine().View().cursorColumn, 0);
}

// Two Downs put the highlight on row 8; the unknown key takes it back to row 6, unlike Ctrl+C in
// the next test.
TEST_F(ManagerTest, UnknownKeyBeepsOnceAndTheHighlightGoesBackToTheFirstName) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP", "B.ZIP", "C.ZIP"});
    EXPECT_EQ(RunManager({Down(), Down(), Char('x')}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().Beeps(), 1);
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
    EXPECT_EQ(machine().AttrAt(8, 9), 0x71);
}

TEST_F(ManagerTest, CtrlCBeepsAndTheListResumesWhereItWas) {
    MakeFile("SHELL.RUN");
    MakeZips("", {"A.ZIP", "B.ZIP", "C.ZIP"});
    EXPECT_EQ(RunManager({Down(), Down(), CtrlC()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().Beeps(), 1);
    EXPECT_EQ(machine().AttrAt(6, 9), 0x71);
    EXPECT_EQ(machine().AttrAt(8, 9), 0x1F);
}

TEST_F(ManagerTest, MoreThanOnePageScrollsAndKeepsThePositionInTheWholeList) {
    MakeFile("SHELL.RUN");
    std::vector<std::string> names;
    // Numbers from 100 to 199 have equal width, so byte order is also numeric order.
    for (int i = 0; i < 100; ++i)
        names.push_back(std::string("Z").append(std::to_string(100 + i)) + ".ZIP");
    MakeZips("", names);
    EXPECT_EQ(RunManager({Right(), Right(), Right(), Right(), Right(), Escape()}), 0);
    // Five steps of 16 from choice 1 give 81.
    EXPECT_EQ(manager::Manager().ZipChoice, 81);
}

TEST_F(ManagerTest, EmptyDirectoryAsksForAnotherOneAtStartUp) {
    MakeFile("SHELL.RUN");
    MakeZips("GAMES", {"PACMAN.ZIP"});
    EXPECT_EQ(RunManager({}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().TextAt(1, 6, 68),
              "No ZIPs in current directory.  Press any key to choose new directory");
    EXPECT_EQ(machine().AttrAt(1, 6), 0x74);
    EXPECT_EQ(machine().AttrAt(1, 1), 0x71);
    EXPECT_EQ(machine().TextAt(24, 2, 78), std::string(78, ' '));

    // A key opens the chooser; Space enters GAMES, Enter keeps it and its list appears.
    Start();
    // The message uses up the 'k'; only the keys after it reach the chooser.
    EXPECT_EQ(RunManager({Char('k'), Space(), Enter()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\GAMES");
    EXPECT_EQ(machine().TextAt(6, 9, 12), Padded("PACMAN.ZIP"));
}

TEST_F(ManagerTest, EmptyDirectoryLoopComesBackAfterEscapeInTheChooser) {
    MakeFile("SHELL.RUN");
    MakeZips("GAMES", {"PACMAN.ZIP"});
    EXPECT_EQ(RunManager({Char('k'), Space(), Escape()}), platform::TestMachine::kScriptRanOut);
    // Escape also undoes the move into GAMES that Space had made.
    EXPECT_EQ(CurrentDirectory(), "\\");
    EXPECT_EQ(machine().TextAt(1, 6, 29), "No ZIPs in current directory.");
}

TEST_F(ManagerTest, EmptyDirectoryAfterMoveOrDeleteAsksForAnotherDirectory) {
    MakeFile("SHELL.RUN");
    Start();
    // Calls the loop directly after `StartUp`, so its other message is reached without moving or
    // deleting an archive first.
    int code = machine().Run([] {
        manager::StartUp();
        manager::EmptyListLoop(manager::kNoZipsChooseAnother);
    });
    EXPECT_EQ(code, platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(machine().TextAt(1, 6, 73),
              "No ZIPs in current directory.  Press any key to choose another directory.");
}
