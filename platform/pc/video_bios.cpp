// The video BIOS (int 10h), with the display adapters whose answers it gives: display kinds 1
// to 11.
#include <iterator>

#include "machine_state.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"

namespace platform {
namespace {

constexpr uint16_t kMono = dos::kMonochromeCrtPort;
constexpr uint16_t kColour = dos::kColourCrtPort;

// The adapter of each display kind, 1 to 11: CRT port, Hercules toggle, display combination
// (answers, code), enhanced-adapter information (answers, monochrome mode, switches), retrace bit.
constexpr Adapter kAdapters[] = {
    {kMono, false, false, 0, false, 0, 0, true},      // 1 monochrome display adapter
    {kMono, true, false, 0, false, 0, 0, true},       // 2 Hercules: bit 7 of 3BAh toggles
    {kColour, false, false, 0, false, 0, 0, true},    // 3 colour graphics adapter
    {kMono, false, false, 0, true, 1, 0x0B, true},    // 4 EGA with a monochrome display
    {kColour, false, false, 0, true, 0, 0x09, true},  // 5 EGA in colour, switches not 6 or 7
    {kMono, false, true, 7, true, 1, 0x0B, true},     // 6 VGA-class in a monochrome mode
    {kColour, false, true, 8, true, 0, 0x09, true},   // 7 VGA-class, colour display and mode
    {kColour, false, true, 0x0B, false, 0, 0, true},  // 8 display combination 0Bh
    {kColour, false, true, 0x0C, false, 0, 0, true},  // 9 another display combination code
    {kColour, false, false, 0, true, 0, 0x06, true},  // 10 EGA in colour, switches 6 or 7
    {kColour, false, true, 7, true, 0, 0x09, true},   // 11 VGA-class, mono display, colour mode
};

}  // namespace

Adapter AdapterOfKind(int kind) {
    if (kind < 1 || kind > static_cast<int>(std::size(kAdapters))) return Adapter{};
    return kAdapters[kind - 1];
}

VideoMode VideoGetMode() {
    VideoMode mode;
    mode.mode = BiosByte(kModeByte);
    mode.columns = static_cast<uint8_t>(BiosWord(kColumnsWord));
    mode.page = ActivePage();
    return mode;
}

CursorInfo VideoGetCursor(uint8_t page) {
    CursorInfo info;
    uint16_t position = BiosWord(static_cast<uint16_t>(kCursorPositions + 2 * (page & 7)));
    info.column = static_cast<uint8_t>(position & 0xFF);
    info.row = static_cast<uint8_t>(position >> 8);
    uint16_t shape = BiosWord(kCursorShapeWord);
    info.startLine = static_cast<uint8_t>(shape >> 8);
    info.endLine = static_cast<uint8_t>(shape & 0xFF);
    return info;
}

void VideoSetCursorShape(uint8_t startLine, uint8_t endLine) {
    SetBiosWord(kCursorShapeWord, static_cast<uint16_t>((startLine << 8) | endLine));
    ++machine.generation;
}

void VideoSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    SetBiosWord(static_cast<uint16_t>(kCursorPositions + 2 * (page & 7)),
                static_cast<uint16_t>((row << 8) | column));
    ++machine.generation;
}

DisplayCombination VideoDisplayCombination() {
    DisplayCombination combination;
    if (machine.adapter.combinationAnswers) {
        combination.al = 0x1A;
        combination.activeCode = machine.adapter.combinationCode;
    }
    return combination;
}

EnhancedAdapterInfo VideoEnhancedAdapterInfo() {
    EnhancedAdapterInfo info;
    if (machine.adapter.enhancedAnswers) {
        info.bl = 3;  // 256 KB of display memory
        info.bh = machine.adapter.enhancedMono;
        info.cl = machine.adapter.enhancedSwitches;
    }
    return info;
}

}  // namespace platform
