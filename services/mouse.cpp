// Mouse input through the mouse driver, in its units (services/mouse.h).
#include "services/mouse.h"

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/screen.h"

namespace services {

namespace {

constexpr uint8_t kEnhancedUnanswered = 0x10;  // BL stays 10h when no enhanced adapter answers

platform::MouseRegisters CallDriver(int16_t function, int16_t bx = 0, int16_t cx = 0,
                                    int16_t dx = 0) {
    platform::MouseRegisters registers;
    registers.ax = function;
    registers.bx = bx;
    registers.cx = cx;
    registers.dx = dx;
    platform::MouseInterrupt(registers);
    return registers;
}

// A text row is 8 units high, except 7 in a colour text mode of more than 43 rows on an
// enhanced adapter under DOS version 10 or later (the OS/2 compatibility box).
int16_t VerticalUnit() {
    using namespace dos::bios;
    if (platform::PeekWord(kSegment, kCrtPort) == dos::kMonochromeCrtPort) return 8;
    if (platform::VideoEnhancedAdapterInfo().bl == kEnhancedUnanswered) return 8;
    // The byte holds rows less one, so 42 means 43 rows, the last count that keeps 8. Only
    // enhanced adapters maintain it, hence the adapter check first.
    if (platform::PeekByte(kSegment, kRowsLessOne) <= 42) return 8;
    if ((platform::DosVersion() & 0xFF) < 10) return 8;
    return 7;
}

}  // namespace

void MouseRead(int16_t& x, int16_t& y, int16_t& buttons) {
    x = 0;
    y = 0;
    buttons = 0;
    if (!MousePresent()) return;
    platform::MouseRegisters registers = CallDriver(3);
    x = registers.cx;
    y = registers.dx;
    buttons = static_cast<int16_t>(registers.bx & 7);
}

void MousePressCount(int16_t button, int16_t& state, int16_t& count, int16_t& x, int16_t& y) {
    state = 0;
    count = 0;
    x = 0;
    y = 0;
    if (!MousePresent()) return;
    // The driver numbers buttons from 0, so button 1 goes in as 0; asking also clears that
    // button's press count.
    platform::MouseRegisters registers = CallDriver(5, static_cast<int16_t>(button - 1));
    state = registers.ax;
    count = registers.bx;
    x = registers.cx;
    y = registers.dx;
}

void MouseConfine(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    if (!MousePresent()) return;
    // Text modes span 640 units across, so a 40-column cell is 16 wide: column 40 gives 39 * 16 =
    // 624.
    const int16_t across = platform::VideoGetMode().columns == 80 ? 8 : 16;
    CallDriver(7, 0, static_cast<int16_t>((left - 1) * across),
               static_cast<int16_t>((right - 1) * across));
    const int16_t down = VerticalUnit();
    CallDriver(8, 0, static_cast<int16_t>((top - 1) * down),
               static_cast<int16_t>((bottom - 1) * down));
}

}  // namespace services
