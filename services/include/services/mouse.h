// Mouse input: position and buttons, presses of one button, and limits for the pointer, in the
// driver's units (8 per cell). Without a driver every output is 0.
#ifndef PLOVER_SERVICES_MOUSE_H
#define PLOVER_SERVICES_MOUSE_H

#include <cstdint>

namespace services {

void MouseRead(int16_t& x, int16_t& y, int16_t& buttons);
void MousePressCount(int16_t button, int16_t& state, int16_t& count, int16_t& x, int16_t& y);
void MouseConfine(int16_t top, int16_t left, int16_t bottom, int16_t right);

}  // namespace services

#endif
