/*
 * Checks attributes through the test machine and fills the active page directly in video memory.
 */
#include "support/screen_expect.h"

#include "platform/pc.h"

namespace testing_support {

std::string CellsNotIn(const platform::TestMachine& machine, int top, int left, int bottom,
                       int right, uint8_t attribute) {
    std::string cells;
    // Both bounds are included; mismatches at columns 5 and 6 of row 3 give "3:5 3:6 ".
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            if (machine.AttrAt(row, column) != attribute)
                cells += std::to_string(row) + ":" + std::to_string(column) + " ";
    return cells;
}

void FillScreen(uint8_t character, uint8_t attribute) {
    // The BIOS data area holds the display controller's port: 0x3B4 means monochrome, with text at
    // 0xB000.
    uint16_t segment = platform::PeekWord(0x40, 0x63) == 0x3B4 ? 0xB000 : 0xB800;
    // Active page times page size in bytes: page 1 of 4096 bytes starts at 4096.
    uint16_t start =
        static_cast<uint16_t>(platform::PeekByte(0x40, 0x62) * platform::PeekWord(0x40, 0x4C));
    for (int cell = 0; cell < 80 * 25; ++cell) {
        platform::PokeByte(segment, static_cast<uint16_t>(start + cell * 2), character);
        platform::PokeByte(segment, static_cast<uint16_t>(start + cell * 2 + 1), attribute);
    }
}

}  // namespace testing_support
