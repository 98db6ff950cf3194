// The emulated PC's core as the program sees it: keyboard buffer and Alt state, the mouse
// driver and its pointer, the console, the command tail.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "support/machine_fixture.h"

using namespace platform;
using namespace platform::keys;

namespace {

TestMachine::Options Here(int kind = 7, bool mouse = true, std::vector<std::string> args = {}) {
    TestMachine::Options options;
    options.displayKind = kind;
    options.mouse = mouse;
    options.arguments = std::move(args);
    return options;
}

bool AltHeld() {
    return (PeekByte(dos::bios::kSegment, dos::bios::kShiftFlags) & dos::bios::kAltHeld) != 0;
}

uint8_t AttrOfCell(int row, int column) {  // 0-based, page 0 of the colour adapter
    return PeekByte(0xB800, static_cast<uint16_t>((row * 80 + column) * 2 + 1));
}

class AdaptersTest : public testing_support::MachineTest {};
class ConsoleTest : public testing_support::MachineTest {};
class KeyboardTest : public testing_support::MachineTest {};
class MouseDriverTest : public testing_support::MachineTest {};

}  // namespace

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndBeepsOnTheNext) {
    Start(Here());
    for (int i = 0; i < 16; ++i) DeliverKey(BiosKey{static_cast<uint8_t>('a' + i), 0x1E}, false);
    EXPECT_EQ(BeepCount(), 1);
    BiosKey key;
    int taken = 0;
    while (KeyboardRead(key)) EXPECT_EQ(key.character, 'a' + taken++);
    EXPECT_EQ(taken, 15);
}

TEST_F(KeyboardTest, WaitTakesScriptStepsUntilAKeyAndARunDryScriptEndsTheRun) {
    TestMachine& machine = Start(Here());
    machine.Script({Idle(3), MouseAt(2, 2), Char('z')});
    EXPECT_EQ(KeyboardWait().character, 'z');
    EXPECT_EQ(machine.Run([] { KeyboardWait(); }), TestMachine::kScriptRanOut);
}

TEST_F(KeyboardTest, AltIsHeldWhileAnAltCombinationWaitsUnlessReleasesAreReported) {
    Start(Here());
    EXPECT_FALSE(AltHeld());
    DeliverKey(BiosKey{0, 0x10}, true);  // Alt+Q
    EXPECT_TRUE(AltHeld());
    BiosKey key;
    ASSERT_TRUE(KeyboardRead(key));
    EXPECT_EQ(key.scan, 0x10);
    EXPECT_FALSE(AltHeld());

    // Explicit reports rule from the first one on.
    DeliverAltState(true);
    EXPECT_TRUE(AltHeld());
    DeliverKey(BiosKey{0, 0x10}, true);
    ASSERT_TRUE(KeyboardRead(key));
    EXPECT_TRUE(AltHeld());
    DeliverAltState(false);
    DeliverKey(BiosKey{0, 0x10}, true);
    EXPECT_FALSE(AltHeld());
}

TEST_F(MouseDriverTest, AbsentDriverHasNoVectorAndIgnoresCalls) {
    Start(Here(7, false));
    EXPECT_EQ(PeekWord(0, 0xCE), 0);
    MouseRegisters r;
    MouseInterrupt(r);
    EXPECT_EQ(r.ax, 0);
}

TEST_F(MouseDriverTest, PointerIsTheCellInvertedAndCountsShowsAndHides) {
    Start(Here());
    ASSERT_NE(PeekWord(0, 0xCE), 0);
    MouseRegisters r;
    MouseInterrupt(r);  // reset: hidden
    EXPECT_EQ(r.ax, -1);
    PokeByte(0xB800, (2 * 80 + 3) * 2 + 1, 0x71);
    DeliverMouse(3 * 8, 2 * 8, 0);
    EXPECT_EQ(AttrOfCell(2, 3), 0x71);

    r = MouseRegisters{1};
    MouseInterrupt(r);  // show
    EXPECT_EQ(AttrOfCell(2, 3), 0x06);
    DeliverMouse(4 * 8, 2 * 8, 0);  // it moves, the old cell comes back
    EXPECT_EQ(AttrOfCell(2, 3), 0x71);
    EXPECT_EQ(AttrOfCell(2, 4), 0x70);

    r = MouseRegisters{2};
    MouseInterrupt(r);
    r = MouseRegisters{2};
    MouseInterrupt(r);  // hidden twice
    r = MouseRegisters{1};
    MouseInterrupt(r);  // one show is not enough
    EXPECT_EQ(AttrOfCell(2, 4), 0x07);
    r = MouseRegisters{1};
    MouseInterrupt(r);
    EXPECT_EQ(AttrOfCell(2, 4), 0x70);
}

TEST_F(MouseDriverTest, PressCountsPositionsAndLimits) {
    Start(Here());
    MouseRegisters r;
    MouseInterrupt(r);
    DeliverMouse(80, 40, 1);
    DeliverMouse(88, 40, 0);
    DeliverMouseClick(96, 48);
    r = MouseRegisters{5, 0};
    MouseInterrupt(r);
    EXPECT_EQ(r.ax, 0);  // no button down now
    EXPECT_EQ(r.bx, 2);  // two presses since the last look
    EXPECT_EQ(r.cx, 96);
    EXPECT_EQ(r.dx, 48);
    r = MouseRegisters{5, 0};
    MouseInterrupt(r);
    EXPECT_EQ(r.bx, 0);

    r = MouseRegisters{7, 0, 8, 80};
    MouseInterrupt(r);
    r = MouseRegisters{8, 0, 16, 24};
    MouseInterrupt(r);
    DeliverMouse(600, 190, 5);
    r = MouseRegisters{3};
    MouseInterrupt(r);
    EXPECT_EQ(r.bx, 5);
    EXPECT_EQ(r.cx, 80);
    EXPECT_EQ(r.dx, 24);
}

TEST_F(ConsoleTest, TeletypeWrapsScrollsAndBeeps) {
    TestMachine& machine = Start(Here());
    ConsoleClearScreen();
    ConsoleMoveCursor(25, 79);
    ConsoleWriteChar('A');
    ConsoleWriteChar('B');  // the last cell: the screen scrolls up by one row
    ConsoleWriteChar(7);
    EXPECT_EQ(machine.Beeps(), 1);
    EXPECT_EQ(machine.TextAt(24, 79, 2), "AB");
    EXPECT_EQ(machine.RowText(25), std::string(80, ' '));
    int row = 0, column = 0;
    ConsoleCursor(row, column);
    EXPECT_EQ(row, 25);
    EXPECT_EQ(column, 1);
    ConsoleWriteLine("done");
    EXPECT_EQ(machine.TextAt(24, 1, 4), "done");
    EXPECT_EQ(machine.AttrAt(24, 1), 0x07);
}

// What goes to the screen through DOS also reaches the front end, character by character, so a
// line-mode front end can print it and the test machine keeps it.
TEST_F(ConsoleTest, ConsoleOutputReachesTheFrontEnd) {
    TestMachine& machine = Start(Here());
    ConsoleWriteLine("PKUNZIP \x82");
    ConsoleWriteChar(7);
    EXPECT_EQ(machine.ConsoleText(), "PKUNZIP \x82\r\n\x07");
}

TEST_F(ConsoleTest, CommandTailDropsLeadingBlanksAndUpperCasesLetters) {
    struct Row {
        std::vector<std::string> arguments;
        std::string tail;
    };
    const Row rows[] = {{{}, ""}, {{"/b"}, "/B"}, {{"  x", "/b", "\xe4"}, "X /B \xe4"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tail);
        Start(Here(7, true, row.arguments));
        EXPECT_EQ(CommandTail(), row.tail);
    }
}

TEST_F(AdaptersTest, MonochromeKindsUseSegmentB000AndMode7) {
    for (int kind = 1; kind <= 11; ++kind) {
        SCOPED_TRACE(kind);
        TestMachine& machine = Start(Here(kind));
        bool mono = AdapterOfKind(kind).crtPort == 0x3B4;
        EXPECT_EQ(PeekWord(0x40, 0x63), mono ? 0x3B4 : 0x3D4);
        EXPECT_EQ(VideoGetMode().mode, mono ? 7 : 3);
        EXPECT_EQ(VideoGetMode().columns, 80);
        EXPECT_EQ(PeekWord(0x40, 0x4C), 4096);
        EXPECT_EQ(machine.View().monochrome, mono);
    }
}
