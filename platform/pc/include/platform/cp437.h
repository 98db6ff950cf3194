// Code page 437, the character set of the PC's text screen, and its Unicode characters.
#ifndef PLOVER_PLATFORM_CP437_H
#define PLOVER_PLATFORM_CP437_H

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character that shows code `code`: the graphic forms for the control codes
// (01h as U+263A, 7Fh as U+2302), line drawing, accented letters, Greek and mathematical signs.
// 00h shows as a blank, like 20h.
char32_t Cp437ToUnicode(uint8_t code);

// The code of a Unicode character; false when code page 437 has no such character. A blank
// gives 20h.
bool UnicodeToCp437(char32_t character, uint8_t& code);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(char32_t character, std::string& out);

// A text of code page 437 bytes as UTF-8.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace platform

#endif
