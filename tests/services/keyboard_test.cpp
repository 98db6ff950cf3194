/*
 * Scripts keystrokes on a test machine and checks what the keyboard services make of them. The
 * service calls themselves use up the script: a look at the shift flags, a look for a key or a
 * read lets the next step happen, so the order of the expectations is part of each test. The text
 * helper checks at the end need no machine.
 */
#include "services/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/test_machine.h"
#include "service_fixture.h"

namespace {

namespace keys = platform::keys;
using platform::TestMachine;

class KeyboardTest : public ServiceTest {};

// Each look at the shift flags takes in what has come, as the BIOS does whenever a key comes.
TEST_F(KeyboardTest, AltIsDownTakesInAnAltCombinationAndLeavesItInTheBuffer) {
    EXPECT_EQ(services::AltIsDown(), 0);
    machine_->Script(keys::Alt('f'));
    EXPECT_EQ(services::AltIsDown(), -1);
    EXPECT_EQ(services::AltIsDown(), -1);
    // An extended key comes back as a zero and its scan code, 21h for Alt+F. The explicit length
    // keeps the zero from ending the text.
    EXPECT_EQ(services::ReadKeyText(), std::string("\0\x21", 2));
    EXPECT_EQ(services::AltIsDown(), 0);
}

TEST_F(KeyboardTest, AltIsDownFollowsExplicitAltReportsWithShiftAndCtrl) {
    machine_->Script({keys::AltDown(), keys::Char('x'), keys::AltUp()});
    // Bits 0 to 2 are set and the Alt bit, 8, stays clear, so the -1 below has to come from the
    // scripted press.
    platform::PokeByte(0x40, 0x17, 0x07);  // both Shift keys and Ctrl held
    EXPECT_EQ(services::AltIsDown(), -1);  // takes the press
    EXPECT_EQ(services::AltIsDown(), -1);  // takes the key
    platform::BiosKey pending;
    ASSERT_TRUE(platform::KeyboardPeek(pending));
    EXPECT_EQ(pending.character, 'x');
    EXPECT_EQ(services::ReadKeyText(), "x");
    EXPECT_EQ(services::AltIsDown(), 0);  // takes the release
}

TEST_F(KeyboardTest, ReadKeyTextGivesTheKeyTextForms) {
    struct Row {
        const char* name;
        platform::ScriptStep step;
        std::string text;
    };
    // E0h with a scan code is a grey key and gives the two-character form; E0h with scan code 0 is
    // an ordinary character.
    const Row rows[] = {
        {"letter", keys::Char('a'), "a"},
        {"Enter", keys::Enter(), "\r"},
        {"Escape", keys::Escape(), "\x1B"},
        {"Up", keys::Up(), std::string("\0\x48", 2)},
        {"PgDn", keys::PgDn(), std::string("\0\x51", 2)},
        {"F1", keys::F(1), std::string("\0\x3B", 2)},
        {"grey Up", keys::Key(0xE0, 0x48), std::string("\0\x48", 2)},
        {"grey End", keys::Key(0xE0, 0x4F), std::string("\0\x4F", 2)},
        {"character E0h", keys::Key(0xE0, 0), "\xE0"},
        {"character 255", keys::Key(0xFF, 0), "\xFF"},
        {"Ctrl+Break", keys::CtrlBreak(), std::string("\0", 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machine_->Script(row.step);
        EXPECT_EQ(services::ReadKeyText(), row.text);
    }
    // With every scripted key read, the call returns an empty text instead of waiting.
    EXPECT_EQ(services::ReadKeyText(), "");
}

TEST_F(KeyboardTest, KeyWaitingLooksWithoutTakingTheKey) {
    machine_->Script({keys::Idle(1), keys::Char('k')});
    EXPECT_FALSE(services::KeyWaiting());  // the machine was idle at that look
    EXPECT_TRUE(services::KeyWaiting());
    EXPECT_TRUE(services::KeyWaiting());
    EXPECT_EQ(services::ReadKeyText(), "k");
    EXPECT_FALSE(services::KeyWaiting());
}

TEST_F(KeyboardTest, AnAltCombinationSeenByKeyWaitingHoldsAltUntilItIsRead) {
    machine_->Script(keys::Alt('1'));
    EXPECT_TRUE(services::KeyWaiting());
    EXPECT_EQ(services::AltIsDown(), -1);
    EXPECT_EQ(services::ReadKeyText(), std::string("\0\x78", 2));
    EXPECT_EQ(services::AltIsDown(), 0);
}

TEST_F(KeyboardTest, WaitForKeyTakesOneKey) {
    // The idle steps make the call keep looking until q arrives; it uses up q and leaves r.
    machine_->Script({keys::Idle(3), keys::Char('q'), keys::Char('r')});
    services::WaitForKey();
    EXPECT_EQ(services::ReadKeyText(), "r");
}

TEST(TextHelpers, FirstCharCodeAndTextLength) {
    // The literal is split because a, b and c would otherwise be read as more hex digits.
    EXPECT_EQ(services::FirstCharCode("\xFF"
                                      "abc"),
              255);
    EXPECT_EQ(services::FirstCharCode("A"), 65);
    // A leading zero character has code 0, which stays distinct from the -1 of an empty text.
    EXPECT_EQ(services::FirstCharCode(std::string("\0x", 2)), 0);
    EXPECT_EQ(services::FirstCharCode(""), -1);
    EXPECT_EQ(services::TextLength(""), 0);
}

}  // namespace
