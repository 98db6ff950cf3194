// Code page 437 as one table of Unicode characters, and the reverse map built from it at
// compile time.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

// Translates between code page bytes and Unicode characters, and turns code page text into UTF-8.
// A byte is translated by indexing this table, so an entry's position is its code, and dropping or
// adding one shifts all those after it. The other direction is a binary search in an array derived
// from the same table at compile time, so an edit here reaches both. Text goes byte by byte
// through the table and then the UTF-8 encoder. The data is constant, so no call depends on an
// earlier one.
constexpr std::array<char32_t, 256> kCp437 = {
    // 00h-1Fh: the graphic characters the PC shows for the control codes; 00h is a blank.
    U' ',
    U'☺',
    U'☻',
    U'♥',
    U'♦',
    U'♣',
    U'♠',
    U'•',
    U'◘',
    U'○',
    U'◙',
    U'♂',
    U'♀',
    U'♪',
    U'♫',
    U'☼',
    U'►',
    U'◄',
    U'↕',
    U'‼',
    U'¶',
    U'§',
    U'▬',
    U'↨',
    U'↑',
    U'↓',
    U'→',
    U'←',
    U'∟',
    U'↔',
    U'▲',
    U'▼',
    // 20h-7Fh: ASCII, with the house for 7Fh.
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'⌂',
    // 80h-AFh: accented letters, currency signs, punctuation.
    U'Ç',
    U'ü',
    U'é',
    U'â',
    U'ä',
    U'à',
    U'å',
    U'ç',
    U'ê',
    U'ë',
    U'è',
    U'ï',
    U'î',
    U'ì',
    U'Ä',
    U'Å',
    U'É',
    U'æ',
    U'Æ',
    U'ô',
    U'ö',
    U'ò',
    U'û',
    U'ù',
    U'ÿ',
    U'Ö',
    U'Ü',
    U'¢',
    U'£',
    U'¥',
    U'₧',
    U'ƒ',
    U'á',
    U'í',
    U'ó',
    U'ú',
    U'ñ',
    U'Ñ',
    U'ª',
    U'º',
    U'¿',
    U'⌐',
    U'¬',
    U'½',
    U'¼',
    U'¡',
    U'«',
    U'»',
    // B0h-DFh: shades, line drawing and blocks.
    U'░',
    U'▒',
    U'▓',
    U'│',
    U'┤',
    U'╡',
    U'╢',
    U'╖',
    U'╕',
    U'╣',
    U'║',
    U'╗',
    U'╝',
    U'╜',
    U'╛',
    U'┐',
    U'└',
    U'┴',
    U'┬',
    U'├',
    U'─',
    U'┼',
    U'╞',
    U'╟',
    U'╚',
    U'╔',
    U'╩',
    U'╦',
    U'╠',
    U'═',
    U'╬',
    U'╧',
    U'╨',
    U'╤',
    U'╥',
    U'╙',
    U'╘',
    U'╒',
    U'╓',
    U'╫',
    U'╪',
    U'┘',
    U'┌',
    U'█',
    U'▄',
    U'▌',
    U'▐',
    U'▀',
    // E0h-FFh: Greek letters and mathematical signs; FFh is the no-break space.
    U'α',
    U'ß',
    U'Γ',
    U'π',
    U'Σ',
    U'σ',
    U'µ',
    U'τ',
    U'Φ',
    U'Θ',
    U'Ω',
    U'δ',
    U'∞',
    U'φ',
    U'ε',
    U'∩',
    U'≡',
    U'±',
    U'≥',
    U'≤',
    U'⌠',
    U'⌡',
    U'÷',
    U'≈',
    U'°',
    U'∙',
    U'·',
    U'√',
    U'ⁿ',
    U'²',
    U'■',
    U'\u00A0',
};

struct ReverseEntry {
    char32_t character = 0;
    uint8_t code = 0;
};

// Every code but 00h (the second blank), sorted by character for a binary search.
constexpr std::array<ReverseEntry, 255> BuildReverse() {
    std::array<ReverseEntry, 255> entries{};
    // Starting at 1 leaves the space with 20h as its one code; with 00h included, the distinctness
    // check below would fail.
    for (int code = 1; code < 256; ++code) {
        entries[code - 1] = ReverseEntry{kCp437[code], static_cast<uint8_t>(code)};
    }
    // The order must match the comparison in UnicodeToCp437, whose binary search relies on it.
    std::sort(entries.begin(), entries.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.character < b.character;
    });
    return entries;
}

constexpr std::array<ReverseEntry, 255> kReverse = BuildReverse();

// Comparing neighbours is enough because the array is sorted, which puts equal characters side by
// side.
constexpr bool CharactersAreDistinct() {
    for (std::size_t i = 1; i < kReverse.size(); ++i) {
        if (kReverse[i - 1].character == kReverse[i].character) return false;
    }
    return true;
}
static_assert(CharactersAreDistinct(), "each character of the code page appears once");
// A list that is too short still compiles, with zeros filling the end, so the check of FFh catches
// a missing entry.
static_assert(kCp437[0xB3] == U'│' && kCp437[0xCD] == U'═' && kCp437[0xFF] == U'\u00A0',
              "the table holds all 256 codes in order");

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    return kCp437[code];
}

// Gives false and leaves `code` unchanged for a character outside the table. U+0000 is one of
// these, while a space gives 20h.
bool UnicodeToCp437(char32_t character, uint8_t& code) {
    auto found = std::lower_bound(
        kReverse.begin(), kReverse.end(), character,
        [](const ReverseEntry& entry, char32_t wanted) { return entry.character < wanted; });
    // The search stops at the first entry not below the wanted character, which may be a larger
    // one or the end.
    if (found == kReverse.end() || found->character != character) return false;
    code = found->code;
    return true;
}

void AppendUtf8(char32_t character, std::string& out) {
    uint32_t c = character;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example é, U+00E9, becomes C3 A9: the top bits give 3, the low six give 29h.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example │, U+2502, becomes E2 94 82.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Cp437ToUtf8 does not get here, as the table's characters all lie below U+10000.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Control codes come out as their graphics, not as controls: 0Ah becomes ◙ and 00h a space, so
// line breaks must be split off beforehand.
std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    // Three bytes is the longest encoding of a table character, so the appends need no
    // reallocation.
    out.reserve(text.size() * 3);
    // Where char is signed, B3h would be a negative index without the cast.
    for (char byte : text) AppendUtf8(kCp437[static_cast<uint8_t>(byte)], out);
    return out;
}

}  // namespace platform
