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

// A front end that counts the machine's calls and, idling after a look that found no key,
// delivers Alt+Q.
class CountingFrontEnd : public FrontEnd {
  public:
    void Pump(bool) override {}
    void TakeInput() override { ++takes; }
    void Idle() override {
        ++idles;
        if (altKeyOnIdle) DeliverKey(BiosKey{0, 0x10}, true);
        altKeyOnIdle = false;
    }
    void Beep() override {}
    int idles = 0;
    int takes = 0;
    bool altKeyOnIdle = false;
};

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

// As a PC's BIOS and mouse driver take input in whenever it comes, every look at the shift
// flags or the mouse driver takes in what has come.
TEST_F(KeyboardTest, LooksAtTheShiftFlagsAndTheMouseDriverTakeInWhatHasCome) {
    TestMachine& machine = Start(Here());
    machine.Script({Alt('q'), MouseAt(3, 5, 1), MouseAt(4, 6, 0)});
    EXPECT_TRUE(AltHeld());  // the key came with Alt and waits in the buffer
    MouseRegisters r{3};
    MouseInterrupt(r);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 4 * 8);
    EXPECT_EQ(r.dx, 2 * 8);
    r = MouseRegisters{5, 0};
    MouseInterrupt(r);
    EXPECT_EQ(r.ax, 0);  // let go meanwhile
    EXPECT_EQ(r.bx, 1);
    BiosKey key;
    EXPECT_TRUE(KeyboardRead(key));
    EXPECT_EQ(key.scan, 0x10);
    EXPECT_EQ(machine.StepsLeft(), 0u);
}

TEST_F(KeyboardTest, AKeyThatComesWhileTheFrontEndIdlesIsForTheNextLook) {
    CountingFrontEnd frontEnd;
    MachineSettings settings;
    settings.driveRoot = "/";  // the current directory always lies inside
    StartMachine(&frontEnd, settings);
    frontEnd.altKeyOnIdle = true;
    BiosKey key;
    EXPECT_FALSE(KeyboardRead(key));  // nothing had come when it looked
    EXPECT_EQ(frontEnd.takes, 1);
    EXPECT_EQ(frontEnd.idles, 1);
    EXPECT_TRUE(AltHeld());  // so the next pass of a dialogue sees Alt with the key
    EXPECT_TRUE(KeyboardRead(key));
    EXPECT_EQ(key.scan, 0x10);

    // A few looks at the mouse, as one pass of a dialogue makes, take in without idling; a
    // program that keeps asking while nothing comes lets the front end idle.
    const int idles = frontEnd.idles;
    for (int i = 0; i < 3; ++i) {
        MouseRegisters r{3};
        MouseInterrupt(r);
    }
    EXPECT_EQ(frontEnd.idles, idles);
    for (int i = 0; i < 100; ++i) {
        MouseRegisters r{3};
        MouseInterrupt(r);
    }
    EXPECT_GT(frontEnd.idles, idles);
    StopMachine();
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

// The adapters of the display kinds, as the hardware of each kind answers: the CRT port, whether
// bit 7 of port 3BAh toggles, the display combination code (-1: the call is not supported), and
// the enhanced adapter's monochrome flag and switches (-1: the call does not answer).
TEST_F(AdaptersTest, EachKindIsTheHardwareItNames) {
    struct Row {
        int kind;
        const char* adapter;
        uint16_t crtPort;
        bool herculesToggle;
        int combinationCode;
        int enhancedMono, enhancedSwitches;
    };
    const Row rows[] = {
        {1, "monochrome display adapter", 0x3B4, false, -1, -1, -1},
        {2, "Hercules", 0x3B4, true, -1, -1, -1},
        {3, "colour graphics adapter", 0x3D4, false, -1, -1, -1},
        {4, "EGA, monochrome display", 0x3B4, false, -1, 1, 0x0B},
        {5, "EGA, colour, switches 9", 0x3D4, false, -1, 0, 0x09},
        {6, "VGA, monochrome mode", 0x3B4, false, 7, 1, 0x0B},
        {7, "VGA, colour display and mode", 0x3D4, false, 8, 0, 0x09},
        {8, "MCGA, monochrome display", 0x3D4, false, 0x0B, -1, -1},
        {9, "MCGA, colour display", 0x3D4, false, 0x0C, -1, -1},
        {10, "EGA, colour, switches 6", 0x3D4, false, -1, 0, 0x06},
        {11, "VGA, monochrome display in a colour mode", 0x3D4, false, 7, 0, 0x09},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.adapter);
        TestMachine& machine = Start(Here(row.kind));
        const bool mono = row.crtPort == 0x3B4;
        EXPECT_EQ(PeekWord(0x40, 0x63), row.crtPort);
        EXPECT_EQ(VideoGetMode().mode, mono ? 7 : 3);
        EXPECT_EQ(VideoGetMode().columns, 80);
        EXPECT_EQ(PeekWord(0x40, 0x4C), 4096);
        EXPECT_EQ(machine.View().monochrome, mono);

        const uint8_t first = PortIn(0x3BA) & 0x80;
        bool toggled = false;
        for (int i = 0; i < 32768 && !toggled; ++i) toggled = (PortIn(0x3BA) & 0x80) != first;
        EXPECT_EQ(toggled, row.herculesToggle);

        const DisplayCombination combination = VideoDisplayCombination();
        EXPECT_EQ(combination.al, row.combinationCode < 0 ? 0 : 0x1A);
        if (row.combinationCode >= 0) {
            EXPECT_EQ(combination.activeCode, row.combinationCode);
        }

        const EnhancedAdapterInfo enhanced = VideoEnhancedAdapterInfo();
        EXPECT_EQ(enhanced.bl != 0x10, row.enhancedMono >= 0);
        if (row.enhancedMono >= 0) {
            EXPECT_EQ(enhanced.bh, row.enhancedMono);
            EXPECT_EQ(enhanced.cl, row.enhancedSwitches);
        }
    }
}
