// The meaning of the terminal's input (key_meanings.h): BIOS keys, Alt reports and mouse
// reports from complete sequences and single bytes.
#include "key_meanings.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/dos_constants.h"

namespace platform::key_meanings {

namespace {

// Modifier bits of the kitty protocol beyond those of key_meanings.h.
constexpr unsigned kSuperHyperMeta = 8 | 16 | 32;
// Bit 64, so a parameter of 65 is Caps Lock alone. CharacterKey applies it to letters and the
// other handlers ignore it.
constexpr unsigned kCapsLock = 64;

// Key codes of the kitty protocol for keys without a character.
constexpr uint32_t kKittyScrollLock = 57359;
constexpr uint32_t kKittyPause = 57362;
constexpr uint32_t kKittyKeypad0 = 57399;
// Exclusive end of the keypad range: 57427 - 57399 leaves 28 keys, the 18 character keys and 10
// cursor keys that KeypadKey knows.
constexpr uint32_t kKittyKeypadBegin = 57427;
constexpr uint32_t kKittyLeftAlt = 57443;
constexpr uint32_t kKittyRightAlt = 57449;
constexpr uint32_t kKittyPrivateFirst = 57344;
constexpr uint32_t kKittyPrivateLast = 63743;

// Only this value is tested for. Press (1), repeat (2) and an absent type (0) all count as the key
// being down.
constexpr uint32_t kEventRelease = 3;

// 0 stands for "no such key on a US keyboard". The range check comes first because the table
// lookup takes a char.
uint8_t ScanOf(char32_t c) {
    return c < 128 ? dos::UsScanCode(static_cast<char>(c)) : 0;
}

// The three letter rows of the keyboard: 10 + 9 + 7 scan codes make the 26 letters.
bool IsLetterScan(uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
           (scan >= 0x2C && scan <= 0x32);
}

// Upper case of the letters of code page 437 that have both cases there.
char32_t UpperCase(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
    constexpr std::pair<char32_t, char32_t> kPairs[] = {
        {U'ç', U'Ç'}, {U'ü', U'Ü'}, {U'é', U'É'}, {U'ä', U'Ä'},
        {U'å', U'Å'}, {U'æ', U'Æ'}, {U'ö', U'Ö'}, {U'ñ', U'Ñ'},
    };
    for (const auto& [lower, upper] : kPairs) {
        if (c == lower) return upper;
    }
    return c;
}

// ASCII alone is enough for finding scan codes, since ScanOf returns 0 for everything from 128 up.
char32_t LowerCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    return c;
}

// A character counts as a letter when either case mapping changes it, so Caps Lock leaves digits
// and punctuation alone.
bool IsLetter(char32_t c) {
    return UpperCase(c) != c || LowerCase(c) != c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Events

void Key(std::vector<InputEvent>& events, uint8_t character, uint8_t scan, bool alt) {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.key = BiosKey{character, scan};
    event.altCombination = alt;
    events.push_back(event);
}

namespace {

// Two keys share one Alt state, and an event is sent only when the combined state changes. Left
// down sends AltPress, right down nothing, left up nothing, right up AltRelease. A repeat of a
// held key sends nothing either.
void AltKeyState(KeyDecoder& decoder, bool right, bool held, std::vector<InputEvent>& events) {
    bool before = decoder.leftAltHeld || decoder.rightAltHeld;
    (right ? decoder.rightAltHeld : decoder.leftAltHeld) = held;
    bool after = decoder.leftAltHeld || decoder.rightAltHeld;
    if (before == after) return;
    InputEvent event;
    event.kind = after ? InputEvent::Kind::AltPress : InputEvent::Kind::AltRelease;
    events.push_back(event);
}

}  // namespace

// A character key with modifiers. `base` is the key's character without Shift, `shifted` the
// one with Shift when the terminal told it (else 0), `text` the text the key typed when the
// terminal told it (else 0).
void CharacterKey(char32_t base, char32_t shifted, char32_t text, unsigned mods,
                  std::vector<InputEvent>& events) {
    if (mods & kSuperHyperMeta) return;
    bool ctrl = (mods & kCtrl) != 0;
    bool alt = (mods & kAlt) != 0;
    if (ctrl && alt) return;
    // Lowered first, so that A and a find the same key.
    uint8_t scan = ScanOf(LowerCase(base));
    if (ctrl) {
        char32_t c = LowerCase(base);
        // The control code is the letter's place in the alphabet: c is 'c' - 'a' + 1 = 3, sent
        // with the scan code of the C key.
        if (c >= U'a' && c <= U'z') return Key(events, static_cast<uint8_t>(c - U'a' + 1), scan);
        // The other keys that yield something with Ctrl. Shifted and unshifted characters of one
        // key are listed together, as the terminal may report either; the rest are dropped.
        switch (c) {
            case U'[':
                return Key(events, 0x1B, 0x1A);
            case U'\\':
                return Key(events, 0x1C, 0x2B);
            case U']':
                return Key(events, 0x1D, 0x1B);
            case U'2':
            case U'@':
                // Character 0 needs its scan code here: 0 with scan 0 is Ctrl+Break.
                return Key(events, 0x00, 0x03);
            case U'6':
            case U'^':
                return Key(events, 0x1E, 0x07);
            case U'-':
            case U'_':
                return Key(events, 0x1F, 0x0C);
            case U' ':
                return Key(events, 0x20, 0x39);
            default:
                return;
        }
    }
    if (alt) {
        // Alt gives the key's position, not a character: letters, the digit row, minus, equals.
        if (IsLetterScan(scan)) return Key(events, 0, scan, true);
        // The digit row maps in order onto 78h-83h: 1 has scan 02h and becomes 78h (120), equals
        // has 0Dh and becomes 83h (131).
        if (scan >= 0x02 && scan <= 0x0D) {
            return Key(events, 0, static_cast<uint8_t>(0x78 + scan - 0x02), true);
        }
        return;
    }
    // Text told by the terminal already includes Shift, Caps Lock and the keyboard layout, so none
    // of them is applied again below.
    char32_t c = text;
    if (c == 0) {
        c = base;
        if (mods & kShift) {
            if (shifted != 0) {
                c = shifted;
            } else if (base < 128 && dos::UsShifted(static_cast<char>(base)) != 0) {
                // Without a shifted character from the terminal the US layout decides; what it
                // doesn't cover, such as é, goes through UpperCase instead.
                c = static_cast<char32_t>(dos::UsShifted(static_cast<char>(base)));
            } else {
                c = UpperCase(base);
            }
        }
        // Runs after Shift and swaps the case, so the two cancel out for an ASCII letter: a with
        // Shift becomes A, and Caps Lock turns it back into a.
        if ((mods & kCapsLock) && IsLetter(c)) c = UpperCase(c) != c ? UpperCase(c) : LowerCase(c);
    }
    uint8_t code = 0;
    // A character that code page 437 lacks is dropped without an event.
    if (!UnicodeToCp437(c, code)) return;
    // The base character may have no US key while the typed one does: base é with the text 2 takes
    // the scan code of the 2 key.
    if (scan == 0) scan = ScanOf(c);
    Key(events, code, scan);
}

namespace {

// The keys without a character: the cursor block and the function keys.
using Special = NamedKey;

struct SpecialScans {
    uint8_t plain;
    uint8_t ctrl;  // 0: no key of the BIOS without enhanced functions
};

}  // namespace

void SpecialKey(Special which, unsigned mods, uint32_t eventType, std::vector<InputEvent>& events) {
    if (eventType == kEventRelease || (mods & kSuperHyperMeta)) return;
    bool ctrl = (mods & kCtrl) != 0;
    bool alt = (mods & kAlt) != 0;
    if (ctrl && alt) return;
    // Must come before the function key test: BackTab follows F11 in NamedKey, so it would be
    // counted as a function key and dropped.
    if (which == Special::BackTab) {
        if (!ctrl && !alt) Key(events, 0x00, 0x0F);
        return;
    }
    int index = static_cast<int>(which);
    if (which >= Special::F1) {
        int n = index - static_cast<int>(Special::F1);  // 0 for F1
        if (n >= 10) return;                            // F11 and F12: enhanced keys only
        // Alt wins over Shift, and so does Ctrl; each has its own block of ten scan codes. F5 (n =
        // 4) is 3Fh plain, 58h with Shift, 62h with Ctrl and 6Ch with Alt.
        uint8_t scan = static_cast<uint8_t>(alt               ? 0x68 + n
                                            : ctrl            ? 0x5E + n
                                            : (mods & kShift) ? 0x54 + n
                                                              : 0x3B + n);
        return Key(events, 0, scan, alt);
    }
    // Indexed by NamedKey from Up to Del, so the rows must keep the order of that enum. PgUp,
    // index 6, is 49h plain and 84h with Ctrl.
    constexpr SpecialScans kScans[] = {
        {0x48, 0},    {0x50, 0},    {0x4B, 0x73}, {0x4D, 0x74}, {0x47, 0x77},
        {0x4F, 0x75}, {0x49, 0x84}, {0x51, 0x76}, {0x52, 0},    {0x53, 0},
    };
    if (alt) return;
    uint8_t scan = ctrl ? kScans[index].ctrl : kScans[index].plain;
    // A missing Ctrl form must not be sent as it stands, because character 0 with scan 0 means
    // Ctrl+Break.
    if (scan != 0) Key(events, 0, scan);
}

namespace {

// The parameter is the modifier bits plus one: 5 means 4, Ctrl. An absent parameter is 0 and has
// to stay 0, or the subtraction would wrap and set every bit.
unsigned ModifierBits(uint32_t parameter) {
    return parameter > 1 ? parameter - 1 : 0;
}

// Key n of the numeric keypad in the kitty protocol's order: 0-9 the digits, then . / * - + Enter
// = , and the cursor block of the keypad without Num Lock.
void KeypadKey(uint32_t n, unsigned mods, uint32_t eventType, std::vector<InputEvent>& events) {
    // Ctrl and Alt drop the whole keypad, its cursor keys included; Shift is let through and
    // changes nothing here.
    if (eventType == kEventRelease || (mods & (kCtrl | kAlt | kSuperHyperMeta))) return;
    if (n <= 9) {
        // Indexed by digit, each with the scan code of its keypad key: 0 shares 52h with Ins, 7
        // shares 47h with Home.
        constexpr uint8_t kDigitScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                           0x4C, 0x4D, 0x47, 0x48, 0x49};
        return Key(events, static_cast<uint8_t>('0' + n), kDigitScans[n]);
    }
    switch (n) {
        case 10:
            return Key(events, '.', 0x53);
        case 11:
            return Key(events, '/', 0x35);
        case 12:
            return Key(events, '*', 0x37);
        case 13:
            return Key(events, '-', 0x4A);
        case 14:
            return Key(events, '+', 0x4E);
        case 15:
            return Key(events, 0x0D, 0x1C);
        case 16:
            return Key(events, '=', 0x0D);
        case 17:
            return Key(events, ',', 0x33);
        default:
            break;
    }
    constexpr Special kCursorBlock[] = {Special::Left, Special::Right, Special::Up,   Special::Down,
                                        Special::PgUp, Special::PgDn,  Special::Home, Special::End,
                                        Special::Ins,  Special::Del};
    // The switch has returned for everything up to 17, so n - 18 can't wrap below zero. 18 is Left
    // and 27 is Del; anything beyond the table is ignored.
    if (n - 18 < std::size(kCursorBlock)) SpecialKey(kCursorBlock[n - 18], mods, eventType, events);
}

// A key report of the kitty protocol (also xterm's CSI 27;mods;code~).
void KittyKey(KeyDecoder& decoder, uint32_t code, uint32_t shifted, uint32_t modsParameter,
              uint32_t eventType, uint32_t text, std::vector<InputEvent>& events) {
    unsigned mods = ModifierBits(modsParameter);
    // Tested before releases are filtered out, because here the release matters too. The modifier
    // bits in the report are not consulted; the key code and event type alone set the state.
    if (code == kKittyLeftAlt || code == kKittyRightAlt) {
        return AltKeyState(decoder, code == kKittyRightAlt, eventType != kEventRelease, events);
    }
    if (eventType == kEventRelease || (mods & kSuperHyperMeta)) return;
    bool ctrl = (mods & kCtrl) != 0;
    bool alt = (mods & kAlt) != 0;
    bool shift = (mods & kShift) != 0;
    // Keys that have a character but need their own Ctrl, Alt and Shift rules, settled before
    // CharacterKey could see them.
    switch (code) {
        case 13:
            if (alt) return;
            // Ctrl+Enter is character 0Ah with Enter's scan code, which tells it from Ctrl+J, 0Ah
            // with scan 24h in PlainByte.
            return Key(events, ctrl ? 0x0A : 0x0D, 0x1C);
        case 9:
            if (alt || ctrl) return;
            // Shift+Tab has no character, just the scan code of Tab, the same key that CSI Z and
            // BackTab produce.
            return Key(events, shift ? 0x00 : 0x09, 0x0F);
        case 8:
        case 127:
            if (alt) return;
            return Key(events, ctrl ? 0x7F : 0x08, 0x0E);
        case 27:
            if (alt || ctrl) return;
            return Key(events, 0x1B, 0x01);
        default:
            break;
    }
    if (code >= kKittyPrivateFirst && code <= kKittyPrivateLast) {
        if (code == kKittyPause || code == kKittyScrollLock) {
            // Ctrl+Break: the PC's Break is Ctrl with Pause (or with Scroll Lock).
            if (ctrl && !alt) Key(events, 0, 0);
            return;
        }
        if (code >= kKittyKeypad0 && code < kKittyKeypadBegin) {
            KeypadKey(code - kKittyKeypad0, mods, eventType, events);
        }
        // Other private codes stop here, so that a key without a character is never looked up as
        // one.
        return;
    }
    if (code < 32 || code == 127 || code > 0x10FFFF) return;
    CharacterKey(code, shifted, text, mods, events);
}

// ---------------------------------------------------------------------------------------------
// Parameters of a control sequence: up to four fields separated by ';', each of up to three
// numbers separated by ':'. An absent number is 0.

struct Parameters {
    char marker = 0;  // a private marker '<', '=', '>' or '?' before the fields
    std::array<std::array<uint32_t, 3>, 4> fields{};
    // Capped at 4. CsiSequence uses it to tell a bare CSI O from one with parameters.
    int count = 0;  // fields present
};

// "97:65;2:1;65" becomes fields {97, 65, 0}, {2, 1, 0} and {65, 0, 0} with count 3. Characters
// other than digits, ';' and ':' are skipped.
Parameters ParseParameters(std::string_view text) {
    Parameters p;
    std::size_t i = 0;
    if (!text.empty() && text[0] >= 0x3C && text[0] <= 0x3F) p.marker = text[i++];
    if (i < text.size()) p.count = 1;
    int field = 0;
    int sub = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // Numbers beyond the fourth field or the third subfield are read past, not stored,
            // which keeps the indexes inside the arrays.
            if (field < 4 && sub < 3) {
                uint32_t& v = p.fields[field][sub];
                // Clamped at every digit: ten times 7FFFFFFh plus 9 still fits in 32 bits, so a
                // long run of digits can't overflow.
                v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(c - '0'), 0x7FFFFFF);
            }
        } else if (c == ';') {
            ++field;
            sub = 0;
            p.count = std::min(field + 1, 4);
        } else if (c == ':') {
            ++sub;
        }
    }
    return p;
}

// The reports carry one button each, so the set of held buttons is built up in the decoder from
// report to report, and every event carries the whole set.
void MouseReport(KeyDecoder& decoder, const Parameters& p, bool release,
                 std::vector<InputEvent>& events) {
    uint32_t b = p.fields[0][0];
    if (b & (64 | 128)) return;  // the wheel and the extra buttons
    uint32_t button = b & 3;
    // Bit 32 marks movement: b = 34 is a drag with button 2, the right one, and b = 35 is movement
    // with no button.
    bool motion = (b & 32) != 0;
    uint16_t bit = button == 0   ? dos::kLeftButton
                   : button == 1 ? dos::kMiddleButton
                   : button == 2 ? dos::kRightButton
                                 : 0;
    if (release) {
        // Clears the released button alone; others still held stay in the set.
        decoder.mouseButtons = static_cast<uint16_t>(decoder.mouseButtons & ~bit);
    } else if (motion && bit == 0) {
        decoder.mouseButtons = 0;  // moved with no button held
    } else {
        // A drag sets its bit as well as a press does, so a button whose press was not seen is
        // picked up while it moves.
        decoder.mouseButtons = static_cast<uint16_t>(decoder.mouseButtons | bit);
    }
    // Cells count from 1. An absent or zero column becomes 1, and columns right of the PC's screen
    // stay at 80, so x runs from 0 to 632; rows are held to 25 the same way, for y up to 192.
    int column = std::clamp<int>(static_cast<int>(std::min<uint32_t>(p.fields[1][0], 1000)), 1, 80);
    int row = std::clamp<int>(static_cast<int>(std::min<uint32_t>(p.fields[2][0], 1000)), 1, 25);
    InputEvent event;
    event.kind = InputEvent::Kind::Mouse;
    event.x = static_cast<int16_t>((column - 1) * 8);
    event.y = static_cast<int16_t>((row - 1) * 8);
    event.buttons = decoder.mouseButtons;
    events.push_back(event);
}

// The first field numbers the key, the second holds modifiers and event type: "5;5" is PgUp with
// Ctrl.
void TildeKey(const Parameters& p, std::vector<InputEvent>& events) {
    unsigned mods = ModifierBits(p.fields[1][0]);
    uint32_t eventType = p.fields[1][1];
    uint32_t n = p.fields[0][0];
    Special which;
    switch (n) {
        case 1:
        case 7:
            which = Special::Home;
            break;
        case 2:
            which = Special::Ins;
            break;
        case 3:
            which = Special::Del;
            break;
        case 4:
        case 8:
            which = Special::End;
            break;
        case 5:
            which = Special::PgUp;
            break;
        case 6:
            which = Special::PgDn;
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            // 11 to 15 are F1 to F5 without a gap.
            which = static_cast<Special>(static_cast<int>(Special::F1) + n - 11);
            break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            // The numbering skips 16, so the offset grows by one: 17 is F6 and 21 is F10.
            which = static_cast<Special>(static_cast<int>(Special::F1) + n - 12);
            break;
        case 23:
        case 24:
            // F12 is folded into F11, as NamedKey has no entry for it and SpecialKey drops both.
            which = Special::F11;
            break;
        default:
            return;
    }
    SpecialKey(which, mods, eventType, events);
}

// A letter that ends a CSI or SS3 sequence of the cursor keys or F1-F4.
bool LetterKey(char final, Special& which) {
    switch (final) {
        case 'A':
            which = Special::Up;
            return true;
        case 'B':
            which = Special::Down;
            return true;
        case 'C':
            which = Special::Right;
            return true;
        case 'D':
            which = Special::Left;
            return true;
        case 'H':
            which = Special::Home;
            return true;
        case 'F':
            which = Special::End;
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            // The letters P to S run in step with F1 to F4: R is F1 + 2, F3.
            which = static_cast<Special>(static_cast<int>(Special::F1) + final - 'P');
            return true;
        default:
            // `which` is left unset here; callers may read it only after true.
            return false;
    }
}

}  // namespace

void CsiSequence(KeyDecoder& decoder, std::string_view parameters, std::string_view intermediates,
                 char final, std::vector<InputEvent>& events) {
    // No key or mouse report handled here has intermediate bytes, so such a sequence is dropped
    // whole.
    if (!intermediates.empty()) return;
    Parameters p = ParseParameters(parameters);
    if (p.marker == '<' && (final == 'M' || final == 'm')) {
        return MouseReport(decoder, p, final == 'm', events);
    }
    if (p.marker != 0) return;  // replies of the terminal to questions never asked
    Special which;
    switch (final) {
        case 'u':
            // The fields are code:shifted, then modifiers:event, then text. A third number in the
            // first field is parsed but not passed on.
            return KittyKey(decoder, p.fields[0][0], p.fields[0][1], p.fields[1][0], p.fields[1][1],
                            p.fields[2][0], events);
        case '~':
            if (p.fields[0][0] == 27) {
                // Here the code is in the third field: "27;5;99" is c with Ctrl, character 3. The
                // form has no event type, so it is taken as a press.
                return KittyKey(decoder, p.fields[2][0], 0, p.fields[1][0], 1, 0, events);
            }
            return TildeKey(p, events);
        case 'Z':
            return Key(events, 0x00, 0x0F);  // Shift+Tab
        case 'O':
            // The terminal lost the focus: Alt keys released elsewhere are not reported.
            if (p.count == 0) {
                // At most one AltRelease comes from the two calls: with both keys held the first
                // changes nothing outwardly and the second reports it.
                AltKeyState(decoder, false, false, events);
                AltKeyState(decoder, true, false, events);
            }
            return;
        default:
            break;
    }
    if (!LetterKey(final, which)) return;
    // "CSI row;column R" is a cursor report, not F3; F1-F4 carry 1 or nothing first.
    if (which >= Special::F1 && p.fields[0][0] > 1) return;
    SpecialKey(which, ModifierBits(p.fields[1][0]), p.fields[1][1], events);
}

void Ss3Sequence(std::string_view parameters, char final, std::vector<InputEvent>& events) {
    // Modifiers come as "ESC O 5 A" or "ESC O 1;5 A": the last number.
    uint32_t modsParameter = 0;
    for (char c : parameters) {
        // Each ';' starts the number again, so "1;5" leaves 5, which ModifierBits turns into Ctrl.
        if (c == ';') modsParameter = 0;
        if (c >= '0' && c <= '9') {
            modsParameter =
                std::min<uint32_t>(modsParameter * 10 + static_cast<uint32_t>(c - '0'), 1000);
        }
    }
    unsigned mods = ModifierBits(modsParameter);
    Special which;
    // SS3 sequences carry no event type, so each is passed on as a press.
    if (LetterKey(final, which)) return SpecialKey(which, mods, 1, events);
    // The numeric keypad in application mode.
    if (final >= 'p' && final <= 'y')
        return KeypadKey(static_cast<uint32_t>(final - 'p'), mods, 1, events);
    constexpr std::pair<char, uint32_t> kKeypad[] = {{'n', 10}, {'o', 11}, {'j', 12}, {'m', 13},
                                                     {'k', 14}, {'M', 15}, {'X', 16}, {'l', 17}};
    // Letters outside the digit run p to y, mapped to KeypadKey's numbering: M is 15, Enter. A
    // letter not found here is ignored.
    for (const auto& [letter, n] : kKeypad) {
        if (final == letter) return KeypadKey(n, mods, 1, events);
    }
}

// A control byte or a printable ASCII character typed on its own.
void PlainByte(uint8_t b, std::vector<InputEvent>& events) {
    switch (b) {
        case 0x00:
            return Key(events, 0x00, 0x03);  // Ctrl+2
        case 0x08:
        case 0x7F:
            return Key(events, 0x08, 0x0E);  // Backspace
        case 0x09:
            return Key(events, 0x09, 0x0F);
        case 0x0A:
            return Key(events, 0x0A, 0x24);  // Ctrl+J
        case 0x0D:
            return Key(events, 0x0D, 0x1C);
        case 0x1C:
            return Key(events, 0x1C, 0x2B);
        case 0x1D:
            return Key(events, 0x1D, 0x1B);
        case 0x1E:
            return Key(events, 0x1E, 0x07);
        case 0x1F:
            return Key(events, 0x1F, 0x0C);
        default:
            break;
    }
    // Undoes the mapping of Ctrl: byte 3 is the third letter, c, whose scan code goes with the
    // unchanged byte.
    if (b >= 1 && b <= 26) return Key(events, b, ScanOf(U'a' + b - 1));  // Ctrl+letter
    Key(events, b, ScanOf(b));
}

}  // namespace platform::key_meanings
