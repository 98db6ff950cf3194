// The keyboard as the services read it: the Alt key, the keys that wait, read as key texts, and
// what a key text holds (its first character code, its length).
#ifndef PLOVER_SERVICES_KEYBOARD_H
#define PLOVER_SERVICES_KEYBOARD_H

#include <cstdint>
#include <string>

namespace services {

int16_t AltIsDown();                             // -1 while an Alt key is held
int16_t FirstCharCode(const std::string& text);  // 0-255, -1 for the empty text
int16_t TextLength(const std::string& text);

// Whether a key waits in the keyboard buffer; it is left there. On the emulated PC this look is
// also what lets the input of the user in.
bool KeyWaiting();
// A key read without waiting, as a key text: empty when none is pending, one character for a
// key with a character code, code 0 and the scan code for an extended key.
std::string ReadKeyText();
// Waits until a key is pressed and takes it away.
void WaitForKey();

}  // namespace services

#endif
