// The terminal's input bytes as the PC keyboard and mouse would give them: BIOS keys
// (character code and scan code), Alt press and release reports, and mouse reports in the
// mouse driver's units. A pure decoder: the caller hands it the bytes read and the time they
// arrived; it keeps the start of an incomplete sequence until the rest arrives or the caller's
// Escape timeout has passed.
//
// What it understands:
// - plain bytes: printable ASCII with the scan code of its key on a US keyboard, UTF-8 letters
//   of code page 437 (scan code 0), Enter 1C0Dh, Tab 0F09h, Backspace (7Fh and 08h) 0E08h,
//   Ctrl+letters 1-26 with the letter's scan code (Ctrl+C 2E03h), a lone ESC 011Bh once the
//   timeout has passed;
// - ESC followed by a key: that key with Alt (Alt+letter 0 and the letter's scan code, Alt+1 to
//   Alt+0 scan codes 120-129, Alt+minus 130, Alt+equals 131; others have no BIOS key);
// - CSI and SS3 sequences of the cursor keys, Home, End, PgUp, PgDn, Ins, Del, Shift+Tab and
//   F1-F12, with or without modifier parameters; the cursor keys come as their keypad twins;
// - the kitty keyboard protocol (CSI code:alternates;modifiers:event u, flags 1|2|4|8): presses and
// repeats
//   are keys, releases are dropped, except those of the Alt keys, which become Alt reports;
//   Ctrl+Pause is Ctrl+Break, 0000h; xterm's CSI 27;modifiers;code ~ is read the same way;
// - xterm SGR mouse reports (CSI < b;x;y M/m): position and buttons; the wheel is ignored;
// - focus reports (CSI I, CSI O): losing the focus releases an Alt held by the reports;
// - the key strings the terminal's own description names (the caller hands them in), tried
//   before all of the above: the Linux console's ESC Tab for Shift+Tab, for example.
// Letters beyond ASCII come in the encoding of the current locale (LC_CTYPE), read with
// mbrtowc; those of code page 437 are keys.
// Every other sequence is consumed and ignored; it never shows as keys.
#ifndef PLOVER_PLATFORM_KEY_DECODER_H
#define PLOVER_PLATFORM_KEY_DECODER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_constants.h"
#include "platform/pc.h"

namespace platform {

struct InputEvent {
    enum class Kind { Key, AltPress, AltRelease, Mouse };
    Kind kind = Kind::Key;
    BiosKey key;                  // Key
    bool altCombination = false;  // Key: typed with Alt held
    int16_t x = 0;                // Mouse: 0-based, 8 units per cell, clamped to 80 x 25 cells
    int16_t y = 0;
    uint16_t buttons = 0;  // Mouse: bit 0 left, bit 1 right, bit 2 middle, held after the report
};

// The keys a terminal's description can name.
enum class NamedKey {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    F1,
    F10 = F1 + 9,
    F11,
    BackTab
};

// A key string of the terminal: the bytes it sends for `key`. Only strings that begin with ESC
// and go on are used; the others would take the place of ordinary typing.
struct KeyString {
    std::string bytes;
    NamedKey key = NamedKey::Up;
};

struct KeyDecoder {
    int64_t escapeTimeout_ms = 50;  // after this an unfinished ESC sequence is taken as it is
    std::string pending;            // the start of a sequence whose end has not yet arrived
    int64_t pendingSince_ms = 0;    // when the first byte of `pending` arrived
    bool skipping = false;          // inside an over-long sequence, dropped up to its end
    uint16_t mouseButtons = 0;      // held, as the reports so far tell
    bool leftAltHeld = false;       // from the kitty protocol's Alt reports
    bool rightAltHeld = false;
    std::vector<KeyString> keyStrings;  // the terminal's own, tried first
};

// Decodes `bytes`, which arrived at `now_ms`, appending what they complete to `events`.
// Pending bytes older than the timeout are settled first.
void DecodeBytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms,
                 std::vector<InputEvent>& events);

// Settles pending bytes once the timeout has passed: a lone ESC becomes the Escape key, ESC
// and one character an Alt combination, the rest of an unfinished sequence is dropped.
void DecodeTimeout(KeyDecoder& decoder, int64_t now_ms, std::vector<InputEvent>& events);

// The key strings of the terminal's description, read from terminfo by the terminal front end
// (which alone uses ncurses, and defines this), for `keyStrings`.
std::vector<KeyString> TerminalKeyStrings();

// Milliseconds until DecodeTimeout has something to settle; -1 while nothing is pending.
int64_t DecodeWaitLimit(const KeyDecoder& decoder, int64_t now_ms);

}  // namespace platform

#endif
