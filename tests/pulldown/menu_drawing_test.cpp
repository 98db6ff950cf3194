#include <gtest/gtest.h>

#include <string>

#include "menu_fixture.h"
#include "platform/pc.h"
#include "pulldown/menu.h"
#include "support/screen_expect.h"

namespace {

using platform::TestMachine;

constexpr uint8_t kTopLeft = 213, kTopEdge = 205, kTopRight = 184, kSide = 179,
                  kSeparatorLeft = 195, kLine = 196, kSeparatorRight = 180, kBottomLeft = 192,
                  kBottomRight = 217;
constexpr uint8_t kShadow = 0x08;

uint8_t CharOf(const std::string& screen, int row, int column) {
    return static_cast<uint8_t>(
        screen[static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2)]);
}

TEST_F(MenuTest, BarPutsTheTitlesFromColumnTwoTwoColumnsApart) {
    platform::ConsoleMoveCursor(12, 34);
    pulldown::DrawMenuBar(table_, scheme_.menuBarAttr);
    std::string bar(80, ' ');
    bar.replace(1, 5, " ZIP ");
    bar.replace(8, 18, " Change Directory ");
    bar.replace(28, 6, " Quit ");
    EXPECT_EQ(machine_->RowText(1), bar);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 1, 1, 80, 0x30), "");
    EXPECT_EQ(machine_->CharAt(1, 2), ' ');
    EXPECT_EQ(machine_->CharAt(1, 3), 'Z');
    EXPECT_EQ(machine_->CharAt(1, 10), 'C');
    EXPECT_EQ(machine_->CharAt(1, 30), 'Q');
    // Nothing but row 1 is written, and the cursor stays where it was.
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 1, 1, 80), "");
    EXPECT_EQ(machine_->View().cursorRow, 11);
    EXPECT_EQ(machine_->View().cursorColumn, 33);
}

TEST_F(MenuTest, BarCutsATitleAtColumnEightyAndLeavesOutOneBeyondIt) {
    pulldown::MenuTable table(1, 2);
    table(0, 0) = std::string(70, 'A');  // columns 2 to 71
    table(0, 1) = "BCDEFGHIJKLM";        // from column 74, cut after 7 characters
    table(0, 2) = "N";                   // would start at column 88
    UseTable(table, pulldown::DisabledFlags(1, 2));
    const std::string row = machine_->RowText(1);
    EXPECT_EQ(row, " " + std::string(70, 'A') + "  BCDEFGH");
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 1, 1, 80), "");
}

// The " ZIP " box cell by cell: frame in columns 1 to 12 on rows 2 to 7, items from column 3,
// the highlight over columns 2 to 11, the shadow right of it and under it, nothing else touched.
TEST_F(MenuTest, ZipBoxIsDrawnCellByCell) {
    EXPECT_EQ(RunOpen({}, 0, 1), TestMachine::kScriptRanOut);
    const TestMachine& m = *machine_;

    // Top edge, double line.
    EXPECT_EQ(m.CharAt(2, 1), kTopLeft);
    for (int column = 2; column <= 11; ++column) EXPECT_EQ(m.CharAt(2, column), kTopEdge) << column;
    EXPECT_EQ(m.CharAt(2, 12), kTopRight);
    EXPECT_EQ(testing_support::CellsNotIn(m, 2, 1, 2, 12, 0x31), "");
    // Items on rows 3 to 6.
    const char* items[] = {" Copy   ", " Move   ", " Delete ", " Rename "};
    for (int i = 0; i < 4; ++i) {
        const int row = 3 + i;
        SCOPED_TRACE(items[i]);
        EXPECT_EQ(m.CharAt(row, 1), kSide);
        EXPECT_EQ(m.CharAt(row, 2), ' ');
        EXPECT_EQ(m.TextAt(row, 3, 8), items[i]);
        EXPECT_EQ(m.CharAt(row, 11), ' ');
        EXPECT_EQ(m.CharAt(row, 12), kSide);
        EXPECT_EQ(m.AttrAt(row, 1), 0x31);
        EXPECT_EQ(m.AttrAt(row, 12), 0x31);
        // The first item carries the highlight from column 2 to 11.
        const uint8_t inside = i == 0 ? 0x1F : 0x30;
        if (i == 0) {
            EXPECT_EQ(testing_support::CellsNotIn(m, row, 2, row, 11, 0x1F), "");
        } else {
            EXPECT_EQ(m.AttrAt(row, 2), 0x31);
            EXPECT_EQ(testing_support::CellsNotIn(m, row, 3, row, 10, inside), "");
            EXPECT_EQ(m.AttrAt(row, 11), 0x31);
        }
    }
    // Bottom edge, single line.
    EXPECT_EQ(m.CharAt(7, 1), kBottomLeft);
    for (int column = 2; column <= 11; ++column) EXPECT_EQ(m.CharAt(7, column), kLine) << column;
    EXPECT_EQ(m.CharAt(7, 12), kBottomRight);
    EXPECT_EQ(testing_support::CellsNotIn(m, 7, 1, 7, 12, 0x31), "");

    // The shadow keeps the characters and takes attribute 8: columns 13 and 14 from row 3 to 8,
    // columns 3 to 12 on row 8.
    const std::string now = Screen();
    EXPECT_EQ(testing_support::CellsNotIn(m, 3, 13, 8, 14, kShadow), "");
    EXPECT_EQ(testing_support::CellsNotIn(m, 8, 3, 8, 12, kShadow), "");
    for (int row = 3; row <= 8; ++row)
        for (int column = 13; column <= 14; ++column)
            EXPECT_EQ(CharOf(now, row, column), CharOf(before_, row, column))
                << row << ":" << column;
    for (int column = 3; column <= 12; ++column)
        EXPECT_EQ(CharOf(now, 8, column), CharOf(before_, 8, column)) << column;
    // Outside the box and its shadow the save rectangle is untouched: row 2 columns 13 and 14,
    // row 8 columns 1, 2, 13 and 14 are still the pattern except the shadow above.
    EXPECT_EQ(DifferencesOutside(before_, now, 2, 1, 8, 12),
              "1:1 1:2 1:3 1:4 1:5 1:6 1:7 "
              "3:13 3:14 4:13 4:14 5:13 5:14 "
              "6:13 6:14 7:13 7:14 8:13 8:14 ");
    // Row 1: the title span 1 to 7 in titleAttr, the bar's background as a bright foreground.
    EXPECT_EQ(testing_support::CellsNotIn(m, 1, 1, 1, 7, 0x0B), "");
    EXPECT_EQ(m.AttrAt(1, 8), 0x30);
    EXPECT_EQ(m.TextAt(1, 2, 5), " ZIP ");
}

TEST_F(MenuTest, ChangeDirectoryIsHighlightedOverItsSpanWithNoBox) {
    EXPECT_EQ(RunOpen({}, 1, 1), TestMachine::kScriptRanOut);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 8, 1, 27, 0x0B), "");
    EXPECT_EQ(machine_->AttrAt(1, 7), 0x30);
    EXPECT_EQ(machine_->AttrAt(1, 28), 0x30);
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 8, 1, 27), "");
}

TEST_F(MenuTest, QuitSpanIsColumnsTwentyEightToThirtyFive) {
    EXPECT_EQ(RunOpen({}, 2, 0), TestMachine::kScriptRanOut);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 28, 1, 35, 0x0B), "");
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 28, 1, 35), "");
}

TEST_F(MenuTest, MonochromeBarHighlightsTheTitleInBrightWhiteOnBlack) {
    Start(true, 1);
    EXPECT_EQ(RunOpen({}, 0, 1), TestMachine::kScriptRanOut);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 1, 1, 7, 0x0F), "");
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 3, 2, 3, 11, 0x0F), "");
    EXPECT_EQ(machine_->AttrAt(4, 3), 0x70);
    EXPECT_EQ(machine_->AttrAt(2, 1), 0x70);
}

// A menu table of the tests' own: separators and disabled items.
class OwnMenuTest : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        pulldown::MenuTable table(6, 2);
        table(0, 0) = " One ";
        table(1, 0) = "Alpha";
        table(2, 0) = "-";
        table(3, 0) = "Beta";  // disabled
        table(4, 0) = "Gamma";
        table(5, 0) = "Delta";
        table(0, 1) = " Two ";
        table(1, 1) = "-";
        table(2, 1) = "Xray";  // disabled
        table(0, 2) = " Three ";
        table(1, 2) = "Quebec";
        table(2, 2) = "1 digit";
        table(3, 2) = "-";
        table(4, 2) = "Zulu";
        table(6, 2) = "after the end";  // past the first empty item: not an item
        pulldown::DisabledFlags flags(6, 2);
        flags(3, 0) = -1;
        flags(2, 1) = -1;
        UseTable(table, flags);
    }
};

TEST_F(OwnMenuTest, SeparatorIsALineAndADisabledItemHasItsOwnColour) {
    EXPECT_EQ(RunOpen({}, 0, 1), TestMachine::kScriptRanOut);
    const TestMachine& m = *machine_;
    // Box of width 5 at column 1: frame columns 1 to 9.
    EXPECT_EQ(m.CharAt(2, 1), kTopLeft);
    EXPECT_EQ(m.CharAt(2, 9), kTopRight);
    EXPECT_EQ(m.CharAt(4, 1), kSeparatorLeft);
    for (int column = 2; column <= 8; ++column) EXPECT_EQ(m.CharAt(4, column), kLine) << column;
    EXPECT_EQ(m.CharAt(4, 9), kSeparatorRight);
    EXPECT_EQ(testing_support::CellsNotIn(m, 4, 1, 4, 9, 0x31), "");
    EXPECT_EQ(m.TextAt(5, 3, 5), "Beta ");
    EXPECT_EQ(testing_support::CellsNotIn(m, 5, 3, 5, 7, 0x34), "");
    EXPECT_EQ(testing_support::CellsNotIn(m, 6, 3, 6, 7, 0x30), "");
    EXPECT_EQ(testing_support::CellsNotIn(m, 3, 2, 3, 8, 0x1F), "");
    EXPECT_EQ(m.CharAt(8, 1), kBottomLeft);
    EXPECT_EQ(m.CharAt(8, 9), kBottomRight);
}

TEST_F(OwnMenuTest, MenuWithoutAChoosableItemShowsItsBoxWithNoHighlight) {
    EXPECT_EQ(RunOpen({}, 1, 2), TestMachine::kScriptRanOut);
    const TestMachine& m = *machine_;
    // Title " Two " spans 8 to 14; box of width 4 from column 8.
    EXPECT_EQ(testing_support::CellsNotIn(m, 1, 8, 1, 14, 0x0B), "");
    EXPECT_EQ(m.CharAt(2, 8), kTopLeft);
    EXPECT_EQ(m.CharAt(3, 8), kSeparatorLeft);
    EXPECT_EQ(m.TextAt(4, 10, 4), "Xray");
    EXPECT_EQ(testing_support::CellsNotIn(m, 4, 10, 4, 13, 0x34), "");
    EXPECT_EQ(testing_support::CellsNotIn(m, 3, 8, 5, 15, 0x1F),
              "3:8 3:9 3:10 3:11 3:12 3:13 3:14 3:15 4:8 4:9 4:10 4:11 4:12 4:13 4:14 4:15 "
              "5:8 5:9 5:10 5:11 5:12 5:13 5:14 5:15 ");
}

TEST_F(OwnMenuTest, ItemsEndAtTheFirstEmptyOne) {
    EXPECT_EQ(RunOpen({}, 2, 1), TestMachine::kScriptRanOut);
    // Four items: the bottom edge on row 7, the shadow row 8; "after the end" is not shown.
    EXPECT_EQ(machine_->CharAt(7, 15), kBottomLeft);
    EXPECT_EQ(machine_->CharAt(7, 25), kBottomRight);
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 15, 8, 27), "");
}

TEST_F(MenuTest, WideBoxNearTheRightEdgeMovesLeftAndTheTitleStays) {
    pulldown::MenuTable table(1, 1);
    table(0, 0) = std::string(60, 'T');
    table(0, 1) = " End ";  // span 63 to 69
    table(1, 1) = std::string(20, 'i');
    UseTable(table, pulldown::DisabledFlags(1, 1));
    EXPECT_EQ(RunOpen({}, 1, 1), TestMachine::kScriptRanOut);
    // 63 + 20 + 3 >= 80: the box starts at 80 - 23 = 57 and its right edge is column 80; there
    // is no room for the shadow right of it.
    EXPECT_EQ(machine_->CharAt(2, 57), kTopLeft);
    EXPECT_EQ(machine_->CharAt(2, 80), kTopRight);
    EXPECT_EQ(machine_->CharAt(4, 80), kBottomRight);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 5, 59, 5, 80, kShadow), "");
    EXPECT_EQ(DifferencesOutside(before_, Screen(), 1, 57, 5, 80), "");
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 63, 1, 69, 0x0B), "");
    EXPECT_EQ(machine_->AttrAt(1, 62), 0x30);
}

}  // namespace
