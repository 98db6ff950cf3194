/*
 * Drives EditTextField with scripted keys and checks the ending key, the text written back, the
 * kept length, the cursor and the cell colours. The tests go through Edit, which loads the script,
 * runs one call inside the machine and hands back what the call set. A run either returns or stops
 * with kScriptRanOut when the editor wants a key and the script is empty, which lets a test look
 * at the screen in the middle of an edit. The resume tests make two calls on one machine: the key
 * code 1 or 2 that ended the first is passed into the second, which picks up the field still on
 * the screen.
 */
#include "services/field_editor.h"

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

// The field of the Rename command: row 24 from column 6, 12 cells.
constexpr int kRow = 24;
// Rows and columns handed to the editor count from 1, while the machine's cursor position counts
// from 0; CursorIndex converts between them.
constexpr int kColumn = 6;
// The field has this colour after the edit ends and kEditAttr while it runs. The two must differ,
// or the colour checks could not tell the states apart.
constexpr int16_t kDoneAttr = 0x77;
constexpr int16_t kEditAttr = 0x74;
// Covers the screen before a call, so that a cell written outside the field shows up.
constexpr uint8_t kMarker = '#';
constexpr uint8_t kMarkerAttr = 0x4E;

// The inputs of one call. The defaults describe a new edit: keyCode 0 asks for no resume, while 1
// and 2 are resume requests.
struct Call {
    int16_t keyCode = 0;
    int16_t numericOnly = 0;
    int16_t upperCase = 1;
    int16_t editAttr = kEditAttr;
    int16_t column = kColumn;
    bool insert = false;  // the cursor found on entry is a block rather than an underline
    bool fill = true;     // markers over the screen before the call
};

// What one run left behind. The -1 in keptLength stays visible when the editor returns without
// setting a length, as it does for an empty text.
struct Edited {
    int run = 0;
    int16_t result = 0;
    int16_t keyCode = 0;
    int16_t keptLength = -1;
};

// Takes the list by value, so the caller's steps stay as they were and the extended copy is
// returned.
std::vector<ScriptStep> Then(std::vector<ScriptStep> steps, const ScriptStep& last) {
    steps.push_back(last);
    return steps;
}

class FieldEditorTest : public ServiceTest {
  protected:
    void StartOn(int displayKind) {
        TestMachine::Options options;
        options.displayKind = displayKind;
        Start(options);
    }

    // One call; the cursor shape on entry is 0-7 for `insert`, else as the machine starts.
    Edited Edit(std::string& text, const std::vector<ScriptStep>& script, const Call& call = {}) {
        machine_->Script(script);
        Edited edited;
        // The key code travels both ways: a resume request goes in and the key that ended the edit
        // comes out.
        edited.keyCode = call.keyCode;
        int16_t numeric = call.numericOnly, upper = call.upperCase, done = kDoneAttr,
                edit = call.editAttr, row = kRow, column = call.column;
        edited.run = machine_->Run([&] {
            // Must be off for a resume, which reads the field's characters from the screen and
            // would find markers instead.
            if (call.fill) testing_support::FillScreen(kMarker, kMarkerAttr);
            if (call.insert) platform::VideoSetCursorShape(0, 7);
            edited.result = services::EditTextField(text, edited.keptLength, edited.keyCode,
                                                    numeric, upper, done, edit, row, column);
        });
        return edited;
    }

    // The 0-based index in the field of the cell under the cursor.
    int CursorIndex() const {
        // Also checks the row, so a cursor that left the line fails in the test that asks. Screen
        // column 6 is machine column 5, hence machine column 8 gives 8 - 5 = 3.
        EXPECT_EQ(machine_->View().cursorRow, kRow - 1);
        return machine_->View().cursorColumn - (kColumn - 1);
    }
    std::pair<int, int> CursorShape() const {
        platform::CursorInfo cursor = platform::VideoGetCursor(0);
        return {cursor.startLine, cursor.endLine};
    }
    std::string Field() const { return machine_->TextAt(kRow, kColumn, 12); }
};

TEST_F(FieldEditorTest, KeysEditTheFieldAndTheEndWritesItBack) {
    struct Case {
        const char* name;
        std::string text;
        // True starts on a block cursor and so in insert mode; false starts on the underline and
        // in overwrite mode. Inserting Z before a full ABCDEFGHIJKL pushes the L out and the
        // length stays 12.
        bool insert;
        // Lets digits, E, e, the signs and the point through and drops other characters without
        // moving the cursor. Typing a5EexZ-+.q9 keeps 5Ee-+.9, seven characters, so both the
        // length and the cursor are 7.
        int16_t numericOnly;
        int16_t upperCase;
        // Some keys act inside the field but end the edit at its border. Left on the first cell,
        // Right on the last and Backspace on the first all end it and leave the text unchanged.
        std::vector<ScriptStep> keys;
        // A key with a character gives its code, such as 13 for Enter. A key without one gives its
        // scan code negated: Up is -72 and F1 is -59. Ctrl+Break gives 0. A character typed into
        // the last cell ends the edit too and is reported as stored, so x with the upper-case flag
        // gives 88, the code of X.
        int16_t result;
        // The whole field as written back, blanks included; its size never changes. The text is
        // written back whichever key ends the edit, Escape included.
        std::string after;
        // Counts up to the last character that is not a blank, so blanks before or between text
        // are included: AB, two blanks and C give 5, and an all-blank field gives 0. A NUL counts
        // as text.
        int16_t keptLength;
        // Index from 0 when the edit ended. Alt+C moves the cursor to the first cell but Alt+R
        // leaves it where it is: after Alt+C, Q and Alt+R the old text is back and the cursor is
        // on 1. End goes just behind the last text, or onto the last cell of a full field.
        int cursor;
    };
    // The default cursor shape on entry is the underline: overwrite mode.
    const std::vector<Case> cases = {
        {"Enter at once", "TEST.ZIP    ", false, 0, 1, {keys::Enter()}, 13, "TEST.ZIP    ", 8, 0},
        {"lower case shown upper",
         "abc         ",
         false,
         0,
         1,
         {keys::Enter()},
         13,
         "ABC         ",
         3,
         0},
        {"lower case kept without the flag",
         "abc         ",
         false,
         0,
         0,
         {keys::Enter()},
         13,
         "abc         ",
         3,
         0},
        {"insert on the first cell",
         "ABCDEFGHIJKL",
         true,
         0,
         1,
         {keys::Char('Z'), keys::Enter()},
         13,
         "ZABCDEFGHIJK",
         12,
         1},
        {"insert in the middle",
         "AB          ",
         true,
         0,
         1,
         {keys::Right(), keys::Char('x'), keys::Enter()},
         13,
         "AXB         ",
         3,
         2},
        {"overwrite",
         "ABC         ",
         false,
         0,
         1,
         {keys::Right(), keys::Char('q'), keys::Enter()},
         13,
         "AQC         ",
         3,
         2},
        {"typing into the last cell ends",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::End(), keys::Char('x')},
         88,
         "ABCDEFGHIJKX",
         12,
         11},
        {"inserting into the last cell ends",
         "ABCDEFGHIJKL",
         true,
         0,
         1,
         {keys::End(), keys::Char('q')},
         81,
         "ABCDEFGHIJKQ",
         12,
         11},
        {"Backspace on the first cell",
         "ABC         ",
         false,
         0,
         1,
         {keys::Backspace()},
         8,
         "ABC         ",
         3,
         0},
        {"Backspace on the third cell",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::Right(), keys::Right(), keys::Backspace(), keys::Enter()},
         13,
         "ACDEFGHIJKL ",
         11,
         1},
        {"Del in the middle",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::Right(), keys::Del(), keys::Enter()},
         13,
         "ACDEFGHIJKL ",
         11,
         1},
        {"Del on the last cell",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::End(), keys::Del(), keys::Enter()},
         13,
         "ABCDEFGHIJK ",
         11,
         11},
        {"End after the last text",
         "AB  C       ",
         false,
         0,
         1,
         {keys::End(), keys::Enter()},
         13,
         "AB  C       ",
         5,
         5},
        {"End on an empty field",
         "            ",
         false,
         0,
         1,
         {keys::Right(), keys::End(), keys::Enter()},
         13,
         "            ",
         0,
         0},
        {"leading blanks count",
         "  X         ",
         false,
         0,
         1,
         {keys::Enter()},
         13,
         "  X         ",
         3,
         0},
        {"Home",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::Right(), keys::Right(), keys::Home(), keys::Char('z'), keys::Enter()},
         13,
         "ZBCDEFGHIJKL",
         12,
         1},
        {"Alt+C clears",
         "TEST.ZIP    ",
         false,
         0,
         1,
         {keys::Right(), keys::Alt('c'), keys::Enter()},
         13,
         "            ",
         0,
         0},
        {"Alt+R restores",
         "ABC         ",
         false,
         0,
         1,
         {keys::Alt('c'), keys::Char('Q'), keys::Alt('r'), keys::Enter()},
         13,
         "ABC         ",
         3,
         1},
        {"Ins switches to insert",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::Ins(), keys::Char('Z'), keys::Enter()},
         13,
         "ZABCDEFGHIJK",
         12,
         1},
        {"Ins switches to overwrite",
         "ABCDEFGHIJKL",
         true,
         0,
         1,
         {keys::Ins(), keys::Char('Z'), keys::Enter()},
         13,
         "ZBCDEFGHIJKL",
         12,
         1},
        {"numeric only", "            ", false, 1, 0,
         Then(keys::Text("a5EexZ-+.q9"), keys::Enter()), 13, "5Ee-+.9     ", 7, 7},
        {"Escape still writes the field",
         "ABC         ",
         false,
         0,
         1,
         {keys::Right(), keys::Char('x'), keys::Escape()},
         27,
         "AXC         ",
         3,
         2},
        {"Tab", "ABC         ", false, 0, 1, {keys::Tab()}, 9, "ABC         ", 3, 0},
        {"Ctrl+letter",
         "ABC         ",
         false,
         0,
         1,
         {keys::Key(0x11, 0x10)},
         17,
         "ABC         ",
         3,
         0},
        {"Up", "ABC         ", false, 0, 1, {keys::Right(), keys::Up()}, -72, "ABC         ", 3, 1},
        {"Down", "ABC         ", false, 0, 1, {keys::Down()}, -80, "ABC         ", 3, 0},
        {"PgUp", "ABC         ", false, 0, 1, {keys::PgUp()}, -73, "ABC         ", 3, 0},
        {"F1", "ABC         ", false, 0, 1, {keys::F(1)}, -59, "ABC         ", 3, 0},
        {"another Alt key",
         "ABC         ",
         false,
         0,
         1,
         {keys::Alt('x')},
         -45,
         "ABC         ",
         3,
         0},
        {"Ctrl+Break", "ABC         ", false, 0, 1, {keys::CtrlBreak()}, 0, "ABC         ", 3, 0},
        {"Left on the first cell",
         "ABC         ",
         false,
         0,
         1,
         {keys::Left()},
         -75,
         "ABC         ",
         3,
         0},
        {"Left then Right inside",
         "ABC         ",
         false,
         0,
         1,
         {keys::Right(), keys::Right(), keys::Left(), keys::Enter()},
         13,
         "ABC         ",
         3,
         1},
        {"Right on the last cell",
         "ABCDEFGHIJKL",
         false,
         0,
         1,
         {keys::End(), keys::Right()},
         -77,
         "ABCDEFGHIJKL",
         12,
         11},
        {"a NUL character is text",
         std::string("A\0          ", 12),
         false,
         0,
         1,
         {keys::End(), keys::Enter()},
         13,
         std::string("A\0          ", 12),
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOn(7);
        std::string text = c.text;
        Call call;
        call.insert = c.insert;
        call.numericOnly = c.numericOnly;
        call.upperCase = c.upperCase;
        // The shape the machine starts with on this display is 6-7; the block set by Edit is 0-7.
        const std::pair<int, int> shapeOnEntry = c.insert ? std::pair{0, 7} : std::pair{6, 7};
        Edited edited = Edit(text, c.keys, call);
        ASSERT_EQ(edited.run, TestMachine::kReturned);
        // No key may be left over, or the edit ended on an earlier key than the row means.
        EXPECT_EQ(machine_->StepsLeft(), 0u);
        EXPECT_EQ(edited.result, c.result);
        EXPECT_EQ(edited.keyCode, c.result);
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(edited.keptLength, c.keptLength);
        EXPECT_EQ(CursorIndex(), c.cursor);
        EXPECT_EQ(Field(), c.after);
        // The colour must cover all 12 cells, columns 6 to 17, including those that hold blanks.
        // An empty result means that no cell differs.
        EXPECT_EQ(
            testing_support::CellsNotIn(*machine_, kRow, kColumn, kRow, kColumn + 11, kDoneAttr),
            "");
        // The cells on both sides, columns 5 and 18, must still hold the marker.
        EXPECT_EQ(machine_->CharAt(kRow, kColumn - 1), kMarker);
        EXPECT_EQ(machine_->CharAt(kRow, kColumn + 12), kMarker);
        // The shape on entry comes back even when Ins changed the mode on the way.
        EXPECT_EQ(CursorShape(), shapeOnEntry);
    }
}

TEST_F(FieldEditorTest, CursorShapeShowsTheModeAndComesBackAtTheEnd) {
    struct Case {
        int kind;
        std::pair<int, int> onEntry;
        std::vector<ScriptStep> keys;
        std::pair<int, int> whileEditing;
    };
    // The lines drawn depend on the display kind as well as on the mode. Kind 1 entered with 11-12
    // is in overwrite mode and shows 12-13, and after Ins it shows 6-13. Kind 7 uses 6-7 and 3-7
    // for the same two modes. A shape of 2-7 on kind 3 already counts as a block.
    const std::vector<Case> cases = {
        {7, {6, 7}, {}, {6, 7}},     {7, {6, 7}, {keys::Ins()}, {3, 7}},
        {7, {0, 7}, {}, {3, 7}},     {7, {0, 7}, {keys::Ins()}, {6, 7}},
        {9, {6, 7}, {}, {6, 7}},     {3, {2, 7}, {}, {3, 7}},
        {1, {11, 12}, {}, {12, 13}}, {1, {11, 12}, {keys::Ins()}, {6, 13}},
        {2, {6, 13}, {}, {6, 13}},   {2, {6, 13}, {keys::Ins(), keys::Ins()}, {6, 13}},
        {7, {7, 6}, {}, {6, 7}},  // an end line above the start line is no block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " shape " +
                     std::to_string(c.onEntry.first) + "-" + std::to_string(c.onEntry.second) +
                     " keys " + std::to_string(c.keys.size()));
        // Each case runs twice from a new start: once without Enter, to catch the shape during the
        // edit, and once with it, to see the shape put back.
        for (bool ended : {false, true}) {
            StartOn(c.kind);
            platform::VideoSetCursorShape(static_cast<uint8_t>(c.onEntry.first),
                                          static_cast<uint8_t>(c.onEntry.second));
            std::string text = "abc         ";
            Call call;
            call.fill = false;
            std::vector<ScriptStep> script = c.keys;
            // Moves the cursor to index 1 in both runs, which proves that the editor was reading
            // keys.
            script.push_back(keys::Right());
            if (ended) script.push_back(keys::Enter());
            Edited edited = Edit(text, script, call);
            EXPECT_EQ(CursorIndex(), 1);
            if (ended) {
                EXPECT_EQ(edited.run, TestMachine::kReturned);
                EXPECT_EQ(CursorShape(), c.onEntry);
            } else {
                // Caught waiting for a key: the field as it is while the edit runs.
                EXPECT_EQ(edited.run, TestMachine::kScriptRanOut);
                EXPECT_EQ(CursorShape(), c.whileEditing);
                EXPECT_EQ(Field(), "ABC         ");
                EXPECT_EQ(testing_support::CellsNotIn(*machine_, kRow, kColumn, kRow, kColumn + 11,
                                                      kEditAttr),
                          "");
                EXPECT_EQ(text, "abc         ");  // written only at the end
            }
        }
    }
}

TEST_F(FieldEditorTest, ResumeRequestOneContinuesWhereTheEditEnded) {
    std::string text = "ABCDEFGHIJKL";
    // Three steps right and a key with code 1, which ends the edit with the cursor on index 3 and
    // leaves the field on the screen.
    Edited edited = Edit(text, {keys::Right(), keys::Right(), keys::Right(), keys::Key(1, 0x1E)});
    ASSERT_EQ(edited.keyCode, 1);
    EXPECT_EQ(CursorIndex(), 3);

    // The characters come from the screen, not from the text.
    text = "ZZZZZZZZZZZZ";
    // Only part of this call takes effect. The new edit colour is used, but the field stays at
    // column 6 despite column 40, and q is still shown as Q despite the cleared flag. Q replaces
    // the D at index 3 and the cursor moves to 4.
    Call resume;
    resume.keyCode = edited.keyCode;
    resume.fill = false;
    resume.upperCase = 0;  // the flag of the set-up stays in force
    resume.editAttr = 0x1E;
    resume.column = 40;
    edited = Edit(text, {keys::Char('q')}, resume);
    // Without an ending key the run stops while waiting, before the field would take its final
    // colour.
    ASSERT_EQ(edited.run, TestMachine::kScriptRanOut);
    EXPECT_EQ(Field(), "ABCQEFGHIJKL");
    EXPECT_EQ(CursorIndex(), 4);
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, kRow, kColumn, kRow, kColumn + 11, 0x1E), "");

    // Begins again, because the run above was left waiting for a key.
    StartOn(7);
    text = "ABCDEFGHIJKL";
    edited = Edit(text, {keys::Right(), keys::Key(1, 0x1E)});
    text = "ZZZZZZZZZZZZ";
    resume.editAttr = kEditAttr;
    edited = Edit(text, {keys::Char('q'), keys::Alt('r'), keys::Enter()}, resume);
    EXPECT_EQ(edited.keyCode, 13);
    // Alt+R brings back the text it is given now, upper-cased as at set-up.
    EXPECT_EQ(text, "ZZZZZZZZZZZZ");
    // One step from the first call and one from the typed q; Alt+R replaces the characters but
    // does not move the cursor.
    EXPECT_EQ(CursorIndex(), 2);
}

TEST_F(FieldEditorTest, ResumeRequestTwoPutsTheCursorAtTheColumn) {
    struct Case {
        int16_t column;
        int cursor;
    };
    // The column is a screen column and is held inside the field. Column 9 gives index 9 - 6 = 3,
    // column 1 is pulled to index 0, and column 60 is pulled to index 11.
    for (const Case& c : {Case{9, 3}, Case{1, 0}, Case{6, 0}, Case{17, 11}, Case{60, 11}}) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        StartOn(7);
        std::string text = "ABCDEFGHIJKL";
        // End on a full field leaves the cursor on index 11, so a resume that ignored the column
        // would miss the first three cases.
        Edited edited = Edit(text, {keys::End(), keys::Key(2, 0x30)});
        ASSERT_EQ(edited.keyCode, 2);
        Call resume;
        resume.keyCode = 2;
        resume.fill = false;
        resume.column = c.column;
        edited = Edit(text, {keys::Char('q')}, resume);
        // After a character the cursor moves on by one, except on the last cell, where typing ends
        // the edit and the cursor stays.
        EXPECT_EQ(CursorIndex(), c.cursor == 11 ? 11 : c.cursor + 1);
        std::string expected = "ABCDEFGHIJKL";
        expected[c.cursor] = 'Q';
        EXPECT_EQ(Field(), expected);
    }
}

TEST_F(FieldEditorTest, ResumeRequestWithoutAMatchingFieldSetsUpANewOne) {
    struct Case {
        const char* name;
        bool earlierField;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no field yet", false, "abc         "},
        {"a text of another length", true, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOn(7);
        if (c.earlierField) {
            std::string earlier = "XXXXXXXXXXXX";
            // Leaves a field of 12 cells behind, which cannot be continued with a text of three
            // characters.
            ASSERT_EQ(Edit(earlier, {keys::Right(), keys::Key(1, 0x1E)}).keyCode, 1);
        }
        std::string text = c.text;
        Call call;
        call.keyCode = 1;
        Edited edited = Edit(text, {keys::Enter()}, call);
        EXPECT_EQ(edited.keyCode, 13);
        // The characters come from the argument and are upper-cased, as in any new set-up; a true
        // resume would have read the markers off the screen.
        EXPECT_EQ(text, c.text.size() == 3 ? "ABC" : "ABC         ");
        EXPECT_EQ(edited.keptLength, 3);
        // Column 9 is the fourth cell. It lies outside a field of three and keeps its marker, but
        // belongs to a field of twelve and was painted with a blank.
        EXPECT_EQ(machine_->CharAt(kRow, kColumn + 3), c.text.size() == 3 ? kMarker : ' ');
    }
}

TEST_F(FieldEditorTest, EmptyTextReturnsAtOnce) {
    std::string text;
    Call call;
    // An arbitrary value that must come back unchanged, both as the result and as the key code.
    call.keyCode = 55;
    Edited edited = Edit(text, {keys::Enter()}, call);
    EXPECT_EQ(edited.run, TestMachine::kReturned);
    EXPECT_EQ(edited.result, 55);
    EXPECT_EQ(edited.keyCode, 55);
    EXPECT_EQ(edited.keptLength, -1);
    EXPECT_EQ(text, "");
    // Enter is still in the script: the editor did not read a key.
    EXPECT_EQ(machine_->StepsLeft(), 1u);
    // Looks at the whole screen of 25 rows and 80 columns, since nothing may be drawn for a field
    // without cells.
    EXPECT_EQ(testing_support::CellsNotIn(*machine_, 1, 1, 25, 80, kMarkerAttr), "");
    EXPECT_EQ(CursorShape(), (std::pair{6, 7}));
}

}  // namespace
