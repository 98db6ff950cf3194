// The keyboard as the services read it (services/keyboard.h).
#include "services/keyboard.h"

#include "platform/dos_constants.h"
#include "platform/pc.h"

namespace services {

int16_t AltIsDown() {
    const uint8_t flags = platform::PeekByte(dos::bios::kSegment, dos::bios::kShiftFlags);
    return (flags & dos::bios::kAltHeld) != 0 ? -1 : 0;
}

int16_t FirstCharCode(const std::string& text) {
    if (text.empty()) return -1;
    return static_cast<uint8_t>(text[0]);
}

int16_t TextLength(const std::string& text) {
    return static_cast<int16_t>(text.size());
}

bool KeyWaiting() {
    platform::BiosKey key;
    return platform::KeyboardPeek(key);
}

std::string ReadKeyText() {
    platform::BiosKey key;
    if (!platform::KeyboardRead(key)) return std::string();
    // An extended key has character code 0, or E0h for the grey keys of an enhanced keyboard,
    // which thus come as their keypad twins. E0h with scan code 0 is the character itself
    // (typed on the keypad with Alt), and 0000h is Ctrl+Break.
    if ((key.character == 0 || key.character == 0xE0) && key.scan != 0) {
        return std::string{'\0', static_cast<char>(key.scan)};
    }
    return std::string(1, static_cast<char>(key.character));
}

void WaitForKey() {
    platform::KeyboardWait();
}

}  // namespace services
