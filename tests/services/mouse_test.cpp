/*
 * Checks the mouse services against scripted pointer positions and button states. The fixture
 * starts a machine with or without a mouse and resets the driver; a test then scripts steps, polls
 * so that the machine takes them, and only then asks the services. Scripted positions are a row
 * and a column counted from 1, while the services answer in pointer units, x before y, with 8
 * units to a cell in 80 columns.
 */
#include "services/mouse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/test_machine.h"
#include "service_fixture.h"
#include "services/internal_state.h"
#include "services/screen.h"

namespace {

namespace keys = platform::keys;
using platform::TestMachine;

class MouseTest : public ServiceTest {
  protected:
    void SetUp() override { StartWith(true); }

    // Tests call this again after SetUp to begin anew with other options. What the reset reports
    // is not checked, since the machine without a mouse passes through here too.
    void StartWith(bool mouse) {
        TestMachine::Options options;
        options.mouse = mouse;
        Start(options);
        int16_t present = 0;
        services::MouseReset(present);
    }

    // Lets the machine take the next scripted steps, as a dialogue polling the keyboard does.
    void Poll(int polls = 1) {
        platform::BiosKey key;
        // One look takes one scripted step, so a test passes as many polls as it scripted steps.
        for (int i = 0; i < polls; ++i) platform::KeyboardPeek(key);
    }
};

TEST_F(MouseTest, ReadGivesPositionAndButtons) {
    machine_->Script(keys::MouseAt(5, 10, 5));  // left and middle held
    Poll();
    int16_t x = -1, y = -1, buttons = -1;
    services::MouseRead(x, y, buttons);
    // Column 10 gives (10 - 1) * 8 = 72 and row 5 gives (5 - 1) * 8 = 32.
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 32);
    EXPECT_EQ(buttons, 5);

    machine_->Script(keys::MouseAt(25, 80, 2));
    Poll();
    services::MouseRead(x, y, buttons);
    EXPECT_EQ(x, 632);
    EXPECT_EQ(y, 192);
    EXPECT_EQ(buttons, 2);
}

TEST_F(MouseTest, PressCountCountsThePressesOfOneButtonSinceTheLastLook) {
    // The button states run 1, 0, 1, 3: left goes down in the first and third steps and is merely
    // still held in the fourth, where right joins it. That makes two left presses and one right
    // press.
    machine_->Script({keys::MouseAt(3, 4, 1), keys::MouseAt(3, 4, 0), keys::MouseAt(6, 7, 1),
                      keys::MouseAt(8, 9, 3)});
    Poll(4);
    int16_t state = -1, count = -1, x = -1, y = -1;
    services::MousePressCount(1, state, count, x, y);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(x, 48);  // where the left button went down last
    EXPECT_EQ(y, 40);
    // The look before this one cleared the count for the left button only; the right button's
    // press is still there to be counted below.
    services::MousePressCount(1, state, count, x, y);
    EXPECT_EQ(count, 0);
    services::MousePressCount(2, state, count, x, y);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 56);
    services::MousePressCount(3, state, count, x, y);
    EXPECT_EQ(count, 0);
}

TEST_F(MouseTest, WithoutADriverEveryOutputIsZero) {
    StartWith(false);
    machine_->Script(keys::MouseAt(5, 10, 5));
    Poll();
    // Starting from -1 shows that the zeros are really written and not just left over.
    int16_t x = -1, y = -1, buttons = -1;
    services::MouseRead(x, y, buttons);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(buttons, 0);
    int16_t state = -1, count = -1;
    x = -1;
    y = -1;
    services::MousePressCount(1, state, count, x, y);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    services::MouseConfine(5, 5, 6, 6);  // nothing to confine
}

TEST_F(MouseTest, ConfineKeepsThePointerInsideTheRectangle) {
    struct Row {
        int16_t top, left, bottom, right;
        int columns;
        int16_t minX, maxX, minY, maxY;
    };
    // In the second row the limits are the origins of the corner cells: x from (10 - 1) * 8 = 72
    // to (70 - 1) * 8 = 552, y from 32 to 152. At 40 columns the right limit is (40 - 1) * 16 =
    // 624.
    const Row rows[] = {
        {1, 1, 25, 80, 80, 0, 632, 0, 192},
        {5, 10, 20, 70, 80, 72, 552, 32, 152},
        {1, 1, 25, 40, 40, 0, 624, 0, 192},  // 40 columns: 16 units across a cell
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.top) + "," + std::to_string(r.left) + "," +
                     std::to_string(r.bottom) + "," + std::to_string(r.right) + " in " +
                     std::to_string(r.columns) + " columns");
        StartWith(true);
        // The BIOS column count must be in place before MouseConfine, whose horizontal limits
        // depend on it.
        platform::PokeWord(0x40, 0x4A, static_cast<uint16_t>(r.columns));
        services::MouseConfine(r.top, r.left, r.bottom, r.right);
        int16_t x, y, buttons;
        // Beyond every edge, the driver holds the pointer at the limits.
        machine_->Script(keys::MouseAt(40, 120));
        Poll();
        services::MouseRead(x, y, buttons);
        EXPECT_EQ(x, r.maxX);
        EXPECT_EQ(y, r.maxY);
        machine_->Script(keys::MouseAt(-5, -5));
        Poll();
        services::MouseRead(x, y, buttons);
        EXPECT_EQ(x, r.minX);
        EXPECT_EQ(y, r.minY);
    }
}

TEST_F(MouseTest, TallTextModesKeepEightUnitsARowBeforeDosTen) {
    // The BIOS keeps the number of rows less one here.
    platform::PokeByte(0x40, 0x84, 49);  // 50 rows
    ASSERT_LT(platform::DosVersion() & 0xFF, 10);
    services::MouseConfine(1, 1, 50, 80);
    // Row 60 lies below the screen, so the pointer stops at row 50, y = 392.
    machine_->Script(keys::MouseAt(60, 1));
    Poll();
    int16_t x, y, buttons;
    services::MouseRead(x, y, buttons);
    EXPECT_EQ(y, 49 * 8);
}

}  // namespace
