// The meaning of the terminal's input as the PC keyboard and mouse would give it: complete
// control sequences (CSI and SS3, the kitty keyboard protocol, xterm's mouse reports) and single
// bytes turned into BIOS keys, Alt reports and mouse reports. The byte stream that finds them
// is the key decoder's (key_decoder.cpp).
#ifndef PLOVER_PLATFORM_TERMINAL_KEY_MEANINGS_H
#define PLOVER_PLATFORM_TERMINAL_KEY_MEANINGS_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "key_decoder.h"

namespace platform::key_meanings {

// Modifier bits of the kitty protocol (its parameter minus one), also those of xterm.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;

// A BIOS key.
void Key(std::vector<InputEvent>& events, uint8_t character, uint8_t scan, bool alt = false);
// A character key with modifiers. `base` is the key's character without Shift, `shifted` the
// one with Shift when the terminal told it (else 0), `text` the text the key typed when the
// terminal told it (else 0).
void CharacterKey(char32_t base, char32_t shifted, char32_t text, unsigned mods,
                  std::vector<InputEvent>& events);
// A key without a character (the cursor block, the function keys); `eventType` the kitty
// protocol's (1 press, 2 repeat, 3 release).
void SpecialKey(NamedKey which, unsigned mods, uint32_t eventType, std::vector<InputEvent>& events);
// A control byte or a printable ASCII character typed on its own.
void PlainByte(uint8_t b, std::vector<InputEvent>& events);
// A complete CSI sequence: its parameter bytes, intermediate bytes and final byte.
void CsiSequence(KeyDecoder& decoder, std::string_view parameters, std::string_view intermediates,
                 char final, std::vector<InputEvent>& events);
// A complete SS3 sequence.
void Ss3Sequence(std::string_view parameters, char final, std::vector<InputEvent>& events);

}  // namespace platform::key_meanings

#endif
