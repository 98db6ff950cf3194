/*
 * Runs PickFromList on a simulated PC with a scripted keyboard, then reads the screen back cell by
 * cell. A test builds a table with Names and calls Pick, which queues the keys, runs the call and
 * gathers its outputs in a Picked; ExpectPage then compares the screen with the expected first
 * position, highlight and length. The screen is filled with a marker before the call, so
 * ExpectOnlySlotsWritten can find stray writes afterwards. PickFromList also carries state from
 * one call to the next, which a test reaches by passing key code 3 back in.
 */
#include "services/picker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/test_machine.h"
#include "service_fixture.h"
#include "services/lifecycle.h"
#include "support/screen_expect.h"

namespace {

namespace keys = platform::keys;
using platform::ScriptStep;
using platform::TestMachine;

// The geometry and colours both callers use.
constexpr int16_t kNormal = 0x71;
constexpr int16_t kHighlight = 0x1F;
constexpr int kRows = 16;
constexpr int kColumns = 5;
constexpr int kTopRow = 6;
constexpr int kLeftColumn = 9;
constexpr int kWidth = 12;
// The marker differs from a blank, from the names and from both list attributes, so a cell the
// list has written cannot pass for an untouched one.
constexpr uint8_t kMarker = '#';
constexpr uint8_t kMarkerAttr = 0x4E;

// Slots count from 0 down a column and then on to the next one: slot 17 is row 6 + 17 % 16 = 7,
// and SlotColumn puts it at 9 + 17 / 16 * 13 = 22.
int SlotRow(int slot) {
    return kTopRow + slot % kRows;
}
int SlotColumn(int slot) {
    return kLeftColumn + slot / kRows * (kWidth + 1);
}

// A name table as the callers build it: element 0 the pattern, elements 1..n names of 12
// characters; the name of position p is "Ep.ZIP" with p in four digits.
std::vector<std::string> Names(int count) {
    std::vector<std::string> names{"*.*"};
    for (int p = 1; p <= count; ++p) {
        // Zeros fill p up to four digits, so 17 gives E0017.ZIP. With more digits the unsigned
        // subtraction would wrap, which limits count to 9999.
        std::string name = std::string("E")
                               .append(4 - std::to_string(p).size(), '0')
                               .append(std::to_string(p))
                               .append(".ZIP");
        names.push_back(name + std::string(kWidth - name.size(), ' '));
    }
    return names;
}

struct Picked {
    int16_t result = 0;
    // Holds the list length going in and the chosen position coming out.
    int16_t countChoice = 0;
    // Going in, 3 asks to resume the last list, if there was one; coming out, it equals result.
    int16_t keyCode = 0;
};

class PickerTest : public ServiceTest {
  protected:
    void StartOn(int displayKind) {
        TestMachine::Options options;
        options.displayKind = displayKind;
        Start(options);
    }

    // One call with the callers' geometry, on a screen filled with markers first when `fill`.
    Picked Pick(const std::string* items, int16_t count, int16_t startIndex, int16_t keyCode,
                const std::vector<ScriptStep>& script, bool fill = true) {
        machine_->Script(script);
        Picked picked;
        picked.countChoice = count;
        picked.keyCode = keyCode;
        int16_t rows = kRows, columns = kColumns, gap = 1, top = kTopRow, left = kLeftColumn;
        EXPECT_EQ(machine_->Run([&] {
            if (fill) testing_support::FillScreen(kMarker, kMarkerAttr);
            picked.result =
                services::PickFromList(items, startIndex, picked.countChoice, picked.keyCode,
                                       kNormal, kHighlight, rows, columns, gap, top, left);
        }),
                  TestMachine::kReturned);
        // A key left over means the call ended too early, which the result alone might not show.
        EXPECT_EQ(machine_->StepsLeft(), 0u);
        return picked;
    }
    Picked Pick(const std::vector<std::string>& names, int16_t startIndex,
                const std::vector<ScriptStep>& script, int16_t keyCode = 0) {
        // Skips the pattern, so items points at position 1 and count leaves the pattern out. A
        // list without entries has no names[1] and has to use the other overload.
        return Pick(&names[1], static_cast<int16_t>(names.size() - 1), startIndex, keyCode, script);
    }

    // The position whose name a slot shows; 0 for a blank slot.
    int PositionInSlot(int slot) const {
        // Relies on the text Names builds: E0017.ZIP gives 0017 and so 17. Text without digits
        // there makes std::stoi throw.
        std::string text = machine_->TextAt(SlotRow(slot), SlotColumn(slot), kWidth);
        if (text == std::string(kWidth, ' ')) return 0;
        return std::stoi(text.substr(1, 4));
    }
    uint8_t SlotAttr(int slot) const { return machine_->AttrAt(SlotRow(slot), SlotColumn(slot)); }

    // Every cell outside the slots still holds the marker.
    void ExpectOnlySlotsWritten() const {
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                // The remainder finds the gaps: column 21 gives (21 - 9) % 13 = 12, which is not
                // below 12, so it must still hold the marker. The last condition drops what lies
                // right of the fifth column, where the remainder starts over.
                bool inSlot = row >= kTopRow && row < kTopRow + kRows && column >= kLeftColumn &&
                              (column - kLeftColumn) % (kWidth + 1) < kWidth &&
                              column < kLeftColumn + kColumns * (kWidth + 1);
                if (inSlot) continue;
                ASSERT_EQ(machine_->CharAt(row, column), kMarker) << row << ":" << column;
                ASSERT_EQ(machine_->AttrAt(row, column), kMarkerAttr) << row << ":" << column;
            }
        }
    }

    // The page shows first, first + 1, ... (blanks past `count`), the highlight on `current`
    // only, every cell of a slot in the slot's attribute.
    void ExpectPage(int first, int current, int count) const {
        // Slot 0 shows position first. With first 17 and count 100, slot 79 shows 17 + 79 = 96.
        for (int slot = 0; slot < kRows * kColumns; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            int position = first + slot;
            ASSERT_EQ(PositionInSlot(slot), position <= count ? position : 0);
            // A current of 0 matches no position, so it stands for a page without a highlight.
            uint8_t attr = position == current ? kHighlight : kNormal;
            for (int i = 0; i < kWidth; ++i) {
                ASSERT_EQ(machine_->AttrAt(SlotRow(slot), SlotColumn(slot) + i), attr);
            }
        }
    }
};

TEST_F(PickerTest, SlotsLieColumnByColumnAndNothingElseIsWritten) {
    // Kinds 7 and 3 keep their text at segment B800 and kind 1 at B000, and kind 3 also waits for
    // the retrace, so different ways of storing a cell are covered.
    for (int kind : {7, 1, 3}) {
        SCOPED_TRACE("display kind " + std::to_string(kind));
        StartOn(kind);
        std::vector<std::string> names = Names(100);
        Picked picked = Pick(names, 1, {keys::Enter()});
        EXPECT_EQ(picked.result, 13);
        EXPECT_EQ(picked.keyCode, 13);
        EXPECT_EQ(picked.countChoice, 1);
        EXPECT_EQ(machine_->TextAt(6, 9, 12), names[1]);
        EXPECT_EQ(machine_->TextAt(21, 9, 12), names[16]);
        EXPECT_EQ(machine_->TextAt(6, 22, 12), names[17]);
        EXPECT_EQ(machine_->TextAt(6, 35, 12), names[33]);
        EXPECT_EQ(machine_->TextAt(6, 48, 12), names[49]);
        EXPECT_EQ(machine_->TextAt(21, 61, 12), names[80]);
        ExpectPage(1, 1, 100);
        ExpectOnlySlotsWritten();
    }
}

TEST_F(PickerTest, ShortListLeavesTheOtherSlotsBlankInTheNormalAttribute) {
    Picked picked = Pick(Names(7), 3, {keys::Escape()});
    EXPECT_EQ(picked.countChoice, 3);
    ExpectPage(1, 3, 7);
    ExpectOnlySlotsWritten();
}

TEST_F(PickerTest, ArrowKeysMoveTheHighlightAndScrollByColumns) {
    struct Case {
        const char* name;
        int count;
        int16_t start;
        std::vector<ScriptStep> moves;
        int current;
        int first;
    };
    // Left and Right move by 16, a column's length, and Up and Down by 1. When the target leaves
    // the page, first moves by 16 too: 80 and Down gives 81, and the page 1 to 80 becomes 17 to
    // 96. A target outside the list stops at 1 or at count, as 95 + 16 = 111 stops at 100. A start
    // picks a whole page of 80, so 100 opens on 81.
    const std::vector<Case> cases = {
        {"Right in a short list stops on the last", 7, 2, {keys::Right()}, 7, 1},
        {"Left in the first column goes to 1", 7, 5, {keys::Left()}, 1, 1},
        {"Down from the last slot scrolls a column", 100, 80, {keys::Down()}, 81, 17},
        {"Up above the first slot scrolls back",
         100,
         80,
         {keys::Down(), keys::Left(), keys::Left(), keys::Left(), keys::Left(), keys::Up()},
         16,
         1},
        {"Right past the page scrolls a column", 100, 70, {keys::Right()}, 86, 17},
        {"Right near the end stops on the last", 100, 95, {keys::Right()}, 100, 81},
        {"Left before the page scrolls a column", 100, 81, {keys::Left()}, 65, 65},
        {"Down on the last does nothing", 100, 100, {keys::Down()}, 100, 81},
        {"Up on the first does nothing", 100, 1, {keys::Up()}, 1, 1},
        {"a start far down shows its page", 200, 100, {}, 100, 81},
        {"a start past the end is taken as the last", 7, 9, {}, 7, 1},
        {"a start of 0 is taken as the first", 7, 0, {}, 1, 1},
        {"Down and Up inside the page", 100, 5, {keys::Down(), keys::Down(), keys::Up()}, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names = Names(c.count);
        std::vector<ScriptStep> script = c.moves;
        script.push_back(keys::Enter());
        Picked picked = Pick(names, c.start, script);
        EXPECT_EQ(picked.result, 13);
        EXPECT_EQ(picked.countChoice, c.current);
        ExpectPage(c.first, c.current, c.count);
    }
}

TEST_F(PickerTest, EveryOtherKeyEndsTheCallWithoutMoving) {
    struct Case {
        ScriptStep key;
        int16_t result;
    };
    // A key with a character returns that character; one without returns its scan code negated, as
    // Home with scan code 71 gives -71. Ctrl-Break gives 0, so 0 is a real result too.
    const std::vector<Case> cases = {
        {keys::Enter(), 13},    {keys::Escape(), 27},  {keys::Tab(), 9},    {keys::Space(), 32},
        {keys::Backspace(), 8}, {keys::Char('a'), 97}, {keys::CtrlC(), 3},  {keys::Home(), -71},
        {keys::End(), -79},     {keys::PgUp(), -73},   {keys::PgDn(), -81}, {keys::Ins(), -82},
        {keys::Del(), -83},     {keys::F(1), -59},     {keys::F(10), -68},  {keys::Alt('x'), -45},
        {keys::CtrlBreak(), 0},
    };
    std::vector<std::string> names = Names(100);
    for (const Case& c : cases) {
        SCOPED_TRACE("result " + std::to_string(c.result));
        // The highlight moved first, so countChoice reports the position, not the start.
        Picked picked = Pick(names, 5, {keys::Down(), c.key});
        EXPECT_EQ(picked.result, c.result);
        EXPECT_EQ(picked.keyCode, c.result);
        EXPECT_EQ(picked.countChoice, 6);
        ExpectPage(1, 6, 100);
    }
}

TEST_F(PickerTest, RedrawsThePageAfterEveryMoveAndOnlyThen) {
    // On the colour graphics adapter every single cell store disables interrupts once.
    StartOn(3);
    std::vector<std::string> names = Names(100);
    Pick(names, 1, {keys::Enter()});
    // Read without a baseline: the count is taken to start at 0 with the machine, and the 80 * 12
    // = 960 expected next shows that FillScreen adds nothing to it.
    const int drawing = platform::InterruptDisableCount();
    EXPECT_EQ(drawing, kRows * kColumns * kWidth);
    struct Case {
        const char* name;
        int16_t start;
        std::vector<ScriptStep> keys;
        // Full pages drawn: one at the start and one after a move that changes the position.
        int drawings;
    };
    const std::vector<Case> cases = {
        {"Up on the first", 1, {keys::Up(), keys::Enter()}, 1},
        {"Down on the last", 100, {keys::Down(), keys::Enter()}, 1},
        {"two moves", 50, {keys::Down(), keys::Left(), keys::Enter()}, 3},
        {"an ending key", 50, {keys::Home()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = platform::InterruptDisableCount();
        Pick(names, c.start, c.keys);
        EXPECT_EQ(platform::InterruptDisableCount() - before, c.drawings * drawing);
    }
}

TEST_F(PickerTest, CtrlCThenAResumeRequestShowsTheSamePageAndHighlight) {
    std::vector<std::string> names = Names(100);
    // 70 + 16 = 86 leaves the page 1 to 80, so the page that has to come back starts at 17, which
    // a fresh start could not give.
    Picked picked = Pick(names, 70, {keys::Right(), keys::CtrlC()});
    EXPECT_EQ(picked.result, 3);
    EXPECT_EQ(picked.keyCode, 3);
    EXPECT_EQ(picked.countChoice, 86);

    // The resumed call reads neither the table, the start nor the count it is given.
    picked = Pick(nullptr, 5, 1, picked.keyCode, {keys::Down(), keys::Enter()});
    // Starting over would have used the null table and a count of 5; 87 shows that Down went on
    // from the saved 86.
    EXPECT_EQ(picked.result, 13);
    EXPECT_EQ(picked.countChoice, 87);
    ExpectPage(17, 87, 100);
    ExpectOnlySlotsWritten();

    // Any other key in keyCode starts over from startIndex.
    picked = Pick(&names[1], 100, 1, picked.keyCode, {keys::Enter()});
    EXPECT_EQ(picked.countChoice, 1);
    ExpectPage(1, 1, 100);
}

TEST_F(PickerTest, AResumeRequestBeforeAnyListStartsANewOne) {
    Picked picked = Pick(Names(7), 2, {keys::Enter()}, 3);
    EXPECT_EQ(picked.countChoice, 2);
    ExpectPage(1, 2, 7);
}

TEST_F(PickerTest, AShortEntryIsShownPaddedWithBlanks) {
    std::vector<std::string> names = {"*.*", "LONGNAME.ZIP", "A"};
    Pick(names, 2, {keys::Enter()});
    EXPECT_EQ(machine_->TextAt(7, 9, 12), "A           ");
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 7, 9, 7, 20, kHighlight), "");
    EXPECT_EQ(machine_->CharAt(7, 21), kMarker);
}

TEST_F(PickerTest, TheActivePageIsTheOneDrawn) {
    std::vector<std::string> names = Names(7);
    // Byte 40:62 of the BIOS data area is the active page number. It is set before the call, and
    // TextAt and AttrAt then read page 1 as well.
    platform::PokeByte(0x40, 0x62, 1);
    Pick(names, 1, {keys::Enter()});
    ExpectPage(1, 1, 7);
    // Byte offset of slot 0 on page 0: ((6 - 1) * 80 + 9 - 1) * 2 = 816, two bytes to a cell.
    const uint16_t slot0 = static_cast<uint16_t>(((kTopRow - 1) * 80 + kLeftColumn - 1) * 2);
    EXPECT_EQ(platform::PeekByte(0xB800, slot0), ' ');  // page 0 keeps its blank screen
    EXPECT_EQ(platform::PeekByte(0xB800, slot0 + 1), 0x07);
}

TEST_F(PickerTest, EmptyListShowsBlankSlotsReadsNoEntryAndStillEnds) {
    // Only the pattern element: the table holds no entry at position 1 at all.
    std::vector<std::string> names = Names(0);
    // Asks the vector to drop spare room, so that position 1 lies past its memory and a memory
    // checker can notice a read there.
    names.shrink_to_fit();
    for (const ScriptStep& key : {keys::Enter(), keys::Space(), keys::Escape(), keys::Home()}) {
        SCOPED_TRACE("key " + std::to_string(key.key.character) + "/" +
                     std::to_string(key.key.scan));
        // data() + 1 is a legal one-past-the-end pointer, while names[1] in the other overload
        // would index outside the vector.
        Picked picked =
            Pick(names.data() + 1, 0, 1, 0,
                 {keys::Down(), keys::Up(), keys::Left(), keys::Right(), keys::Down(), key});
        EXPECT_EQ(picked.countChoice, 0);
        EXPECT_EQ(picked.result, key.key.character != 0 ? key.key.character : -key.key.scan);
        ExpectPage(1, 0, 0);
        ExpectOnlySlotsWritten();
        // Resumed, the empty list stays empty.
        picked = Pick(nullptr, 3, 1, 3, {keys::Down(), keys::Enter()});
        // The call before ended with another key, so passing 3 is enough to resume; the count of 3
        // and the null table are ignored.
        EXPECT_EQ(picked.countChoice, 0);
        ExpectPage(1, 0, 0);
    }
}

}  // namespace
