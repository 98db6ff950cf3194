// The core of the emulated PC as its rooms share it (machine.cpp, memory_and_ports.cpp,
// video_bios.cpp, keyboard_bios.cpp, mouse_driver.cpp, console.cpp): the one state record and the
// helpers more than one of them uses. Not for use outside them.
#ifndef PLOVER_PLATFORM_MACHINE_STATE_H
#define PLOVER_PLATFORM_MACHINE_STATE_H

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_constants.h"
#include "platform/machine.h"

namespace platform {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint16_t kBiosSegment = dos::bios::kSegment;
constexpr uint16_t kModeByte = dos::bios::kVideoMode;
constexpr uint16_t kColumnsWord = dos::bios::kColumns;
constexpr uint16_t kPageSizeWord = dos::bios::kPageSize;
constexpr uint16_t kCursorPositions = dos::bios::kCursorPositions;
constexpr uint16_t kCursorShapeWord = dos::bios::kCursorShape;
constexpr uint16_t kActivePageByte = dos::bios::kActivePage;
constexpr uint16_t kCrtPortWord = dos::bios::kCrtPort;
constexpr uint16_t kRowsByte = dos::bios::kRowsLessOne;
constexpr uint16_t kShiftFlagsByte = dos::bios::kShiftFlags;
constexpr uint32_t kShiftFlagsAddress = kBiosSegment * 16 + kShiftFlagsByte;
constexpr uint16_t kPageSize = 4096;
constexpr int kColumns = 80;
constexpr int kRows = 25;

struct PendingKey {
    BiosKey key;
    bool altCombination = false;
};

struct MouseDriver {
    bool installed = false;
    int visible = -1;  // the driver's counter: 0 shown, below 0 hidden
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons = 0;
    uint16_t presses[3] = {0, 0, 0};
    int16_t pressX[3] = {0, 0, 0};
    int16_t pressY[3] = {0, 0, 0};
    int16_t minX = 0;
    int16_t maxX = 639;
    int16_t minY = 0;
    int16_t maxY = 199;
    bool drawn = false;      // the pointer is in display memory now
    uint32_t drawnAt = 0;    // linear address of its cell
    uint16_t savedCell = 0;  // the cell it covers
    uint16_t drawnCell = 0;  // what it put there
};

// Memory that comes zeroed from the host (calloc), so that the pages a program never touches
// cost it nothing: a start does not clear a megabyte.
struct FreeMemory {
    void operator()(uint8_t* memory) const { std::free(memory); }
};
using ZeroedMemory = std::unique_ptr<uint8_t[], FreeMemory>;

struct MachineState {
    ZeroedMemory memory;
    Adapter adapter;
    FrontEnd* frontEnd = nullptr;
    std::deque<PendingKey> keys;
    bool altReported = false;  // explicit Alt reports arrived: they rule the Alt state
    bool altHeld = false;
    uint64_t deliveries = 0;  // every key, Alt report and mouse event the front end delivered
    int idleLooks = 0;        // looks in a row that took in nothing; a keyboard look ends the row
    MouseDriver mouse;
    uint32_t monoReads = 0;
    bool retracePhase = false;
    int interruptDisables = 0;
    int retraceStarts = 0;
    uint64_t generation = 0;
    std::vector<std::string> arguments;
    int beeps = 0;
    bool batchHandedOff = false;
};

extern MachineState machine;  // machine.cpp

// machine.cpp: the input that has come, taken in when the program looks at the shift flags or
// asks the mouse driver.
void TakeInPendingInput();

// memory_and_ports.cpp: words of memory at linear addresses, the BIOS data area, the adapter's
// kind of display and the active page.
uint16_t ReadWordAt(uint32_t address);
void WriteWordAt(uint32_t address, uint16_t value);
uint16_t BiosWord(uint16_t offset);
uint8_t BiosByte(uint16_t offset);
void SetBiosWord(uint16_t offset, uint16_t value);
void SetBiosByte(uint16_t offset, uint8_t value);
bool Monochrome();
uint8_t ActivePage();
uint32_t ActivePageAddress();

// mouse_driver.cpp: taking the pointer out of display memory; the driver's reset.
void ErasePointer();
void ResetMouse();

}  // namespace platform

#endif
