/*
 * Checks the two-way mapping between code page 437 bytes and Unicode characters, and the UTF-8
 * text built from it. The round trip covers codes 1 to 255, fixed pairs pin single characters, and
 * a lookup from Unicode that fails must leave its output as it was. Code 0 stands apart: it shows
 * as a blank, so it cannot come back.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437, EveryCodeComesBackFromItsCharacter) {
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        uint8_t back = 0;
        ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code)), back));
        EXPECT_EQ(back, code);
    }
}

TEST(Cp437, NulShowsAsTheBlankOfCode20h) {
    EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
    uint8_t code = 0;
    ASSERT_TRUE(UnicodeToCp437(U' ', code));
    EXPECT_EQ(code, 0x20);
}

TEST(Cp437, KnownCharacters) {
    struct Row {
        uint8_t code;
        char32_t character;
    };
    const Row rows[] = {
        {0x01, U'☺'}, {0x02, U'☻'}, {0x1A, U'→'}, {0x41, U'A'}, {0x7F, U'⌂'},
        {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xB4, U'┤'},
        {0xBA, U'║'}, {0xBB, U'╗'}, {0xC3, U'├'}, {0xC4, U'─'}, {0xC8, U'╚'},
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xE1, U'ß'},
        {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(Cp437ToUnicode(row.code), row.character);
    }
}

TEST(Cp437, CharactersOutsideTheCodePageAreNotFound) {
    // U+0000 is refused as well, because code 0 maps to a space and not to it.
    for (char32_t character : {U'€', U'β', U'\u4E00', U'\u0000', U'\U0001F600'}) {
        SCOPED_TRACE(static_cast<uint32_t>(character));
        uint8_t code = 0x55;
        EXPECT_FALSE(UnicodeToCp437(character, code));
        EXPECT_EQ(code, 0x55);
    }
}

TEST(Cp437, TextBecomesUtf8) {
    EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB A\x01\xFE"), "╔═╗ A☺■");
    // The explicit length keeps the NUL in the view; measured from the pointer alone, the text
    // would be empty.
    EXPECT_EQ(Cp437ToUtf8(std::string_view("\0x", 2)), " x");
    std::string out;
    AppendUtf8(U'\U0001F600', out);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace platform
