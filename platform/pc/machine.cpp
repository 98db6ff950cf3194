// The core of the emulated PC: real-mode memory with the BIOS data area and display memory,
// the video BIOS, the status ports, the keyboard BIOS with its type-ahead buffer, the mouse
// driver and the console. DOS lives in dos.cpp and the files beside it (dos_calls.h).
#include "platform/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "internal.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"

namespace platform {
namespace {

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
constexpr std::size_t kTypeAhead = 15;
// After this many looks in a row at the shift flags or the mouse driver that take in nothing,
// with no look at the keyboard between, the program counts as waiting on them (for a held
// button's release, say), and each further such look lets the front end idle a moment.
constexpr int kIdleLooks = 16;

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

MachineState machine;

uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
}

bool IsDisplay(uint32_t address) {
    return address >= 0xB0000 && address < 0xC0000;
}

void Touch(uint32_t address) {
    if (IsDisplay(address) || (address >= 0x400 && address < 0x500)) ++machine.generation;
}

uint16_t ReadWordAt(uint32_t address) {
    return static_cast<uint16_t>(machine.memory[address] | (machine.memory[address + 1] << 8));
}

void WriteWordAt(uint32_t address, uint16_t value) {
    machine.memory[address] = static_cast<uint8_t>(value & 0xFF);
    machine.memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t BiosWord(uint16_t offset) {
    return ReadWordAt(Linear(kBiosSegment, offset));
}
uint8_t BiosByte(uint16_t offset) {
    return machine.memory[Linear(kBiosSegment, offset)];
}
void SetBiosWord(uint16_t offset, uint16_t value) {
    WriteWordAt(Linear(kBiosSegment, offset), value);
}
void SetBiosByte(uint16_t offset, uint8_t value) {
    machine.memory[Linear(kBiosSegment, offset)] = value;
}

bool Monochrome() {
    return machine.adapter.crtPort == 0x3B4;
}
uint16_t DisplaySegment() {
    return Monochrome() ? 0xB000 : 0xB800;
}
uint8_t ActivePage() {
    return BiosByte(kActivePageByte);
}

uint32_t ActivePageAddress() {
    return Linear(DisplaySegment(), 0) +
           static_cast<uint32_t>(ActivePage()) * BiosWord(kPageSizeWord);
}

// The pointer of the mouse driver: the cell under it with its colours inverted, as the
// driver's default text pointer (screen mask 77FFh, pointer mask 7700h) shows it.
void ErasePointer() {
    MouseDriver& m = machine.mouse;
    if (!m.drawn) return;
    // A program that wrote over the pointer's cell keeps what it wrote.
    if (ReadWordAt(m.drawnAt) == m.drawnCell) WriteWordAt(m.drawnAt, m.savedCell);
    m.drawn = false;
    ++machine.generation;
}

void DrawPointer() {
    MouseDriver& m = machine.mouse;
    if (m.drawn || m.visible < 0) return;
    int row = std::clamp(m.y / 8, 0, kRows - 1);
    int column = std::clamp(m.x / 8, 0, kColumns - 1);
    m.drawnAt = ActivePageAddress() + static_cast<uint32_t>((row * kColumns + column) * 2);
    m.savedCell = ReadWordAt(m.drawnAt);
    m.drawnCell = static_cast<uint16_t>((m.savedCell & 0x77FF) ^ 0x7700);
    WriteWordAt(m.drawnAt, m.drawnCell);
    m.drawn = true;
    ++machine.generation;
}

void ClampMouse() {
    MouseDriver& m = machine.mouse;
    m.x = std::clamp(m.x, m.minX, m.maxX);
    m.y = std::clamp(m.y, m.minY, m.maxY);
}

void MoveMouse(int16_t x, int16_t y) {
    MouseDriver& m = machine.mouse;
    bool shown = m.drawn;
    if (shown) ErasePointer();
    m.x = x;
    m.y = y;
    ClampMouse();
    if (shown) DrawPointer();
}

void ResetMouse() {
    MouseDriver& m = machine.mouse;
    ErasePointer();
    bool installed = m.installed;
    m = MouseDriver{};
    m.installed = installed;
    m.x = 320;
    m.y = 96;
}

// A PC's BIOS and mouse driver take input in by interrupt whenever it comes; here the front end
// delivers it whenever the program looks at the shift flags or asks the mouse driver, so that
// what the program sees there is as current as it would be on a PC.
void TakeInPendingInput() {
    if (machine.frontEnd == nullptr) return;
    const uint64_t before = machine.deliveries;
    machine.frontEnd->TakeInput();
    if (machine.deliveries != before) {
        machine.idleLooks = 0;
    } else if (++machine.idleLooks >= kIdleLooks) {
        machine.frontEnd->Pump(false);
        machine.frontEnd->Idle();
    }
}

// Whether a key waits in the BIOS buffer, after the input that has come was taken in. When none
// does, the front end may idle a moment; what arrives meanwhile is for the next look, so that
// a key typed with Alt is in the buffer when the program next reads the shift flags, as it is on
// a PC, where the Alt key went down before the key.
bool KeyArrived() {
    machine.idleLooks = 0;
    if (!machine.keys.empty()) return true;
    machine.frontEnd->TakeInput();
    if (!machine.keys.empty()) return true;
    machine.frontEnd->Pump(false);
    if (!machine.keys.empty()) return true;
    machine.frontEnd->Idle();
    return false;
}

void Scroll() {
    uint32_t page = ActivePageAddress();
    std::memmove(&machine.memory[page], &machine.memory[page + kColumns * 2],
                 (kRows - 1) * kColumns * 2);
    for (int column = 0; column < kColumns; ++column)
        WriteWordAt(page + static_cast<uint32_t>(((kRows - 1) * kColumns + column) * 2), 0x0720);
    ++machine.generation;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adapters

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

// ---------------------------------------------------------------------------------------------
// Machine

void StartMachine(FrontEnd* frontEnd, const MachineSettings& settings) {
    machine = MachineState{};
    machine.memory.reset(static_cast<uint8_t*>(std::calloc(kMemorySize, 1)));
    if (machine.memory == nullptr) throw std::bad_alloc();
    machine.frontEnd = frontEnd;
    machine.adapter = settings.adapter;
    machine.arguments = settings.arguments;
    for (uint32_t address = 0xB0000; address < 0xC0000; address += 2) WriteWordAt(address, 0x0720);

    bool mono = Monochrome();
    SetBiosByte(kModeByte, mono ? 7 : 3);
    SetBiosWord(kColumnsWord, kColumns);
    SetBiosWord(kPageSizeWord, kPageSize);
    SetBiosWord(kCursorShapeWord, mono ? 0x0B0C : 0x0607);
    SetBiosByte(kActivePageByte, 0);
    SetBiosWord(kCrtPortWord, machine.adapter.crtPort);
    SetBiosByte(kRowsByte, kRows - 1);

    machine.mouse.installed = settings.mousePresent;
    if (settings.mousePresent) {
        WriteWordAt(0xCC, 0x0010);  // the driver's entry, somewhere in its own segment
        WriteWordAt(0xCE, 0xC800);
    }
    ResetMouse();
    StartDos(settings);
}

void StopMachine() {
    StopDos();
    machine.frontEnd = nullptr;
}

void SuspendFrontEnd() {
    if (machine.frontEnd != nullptr) machine.frontEnd->Suspend();
}

void ResumeFrontEnd() {
    if (machine.frontEnd != nullptr) machine.frontEnd->Resume();
    ++machine.generation;
}

void ShowFrontEnd() {
    if (machine.frontEnd != nullptr) machine.frontEnd->Show();
}

void NoteBatchHandedOff() {
    machine.batchHandedOff = true;
}

bool BatchHandedOff() {
    return machine.batchHandedOff;
}

bool KeyboardBuffered() {
    return !machine.keys.empty();
}

void DeliverKey(BiosKey key, bool altCombination) {
    ++machine.deliveries;
    if (machine.keys.size() >= kTypeAhead) {
        // The BIOS beeps when its buffer is full and drops the key.
        ++machine.beeps;
        if (machine.frontEnd != nullptr) machine.frontEnd->Beep();
        return;
    }
    machine.keys.push_back(PendingKey{key, altCombination});
}

void DeliverAltState(bool held) {
    ++machine.deliveries;
    machine.altReported = true;
    machine.altHeld = held;
}

void DeliverMouse(int16_t x, int16_t y, uint16_t buttons) {
    ++machine.deliveries;
    MouseDriver& m = machine.mouse;
    MoveMouse(x, y);
    for (int b = 0; b < 3; ++b) {
        uint16_t bit = static_cast<uint16_t>(1 << b);
        if ((buttons & bit) && !(m.buttons & bit)) {
            ++m.presses[b];
            m.pressX[b] = m.x;
            m.pressY[b] = m.y;
        }
    }
    m.buttons = buttons & 7;
}

void DeliverMouseClick(int16_t x, int16_t y) {
    ++machine.deliveries;
    MouseDriver& m = machine.mouse;
    MoveMouse(x, y);
    ++m.presses[0];
    m.pressX[0] = m.x;
    m.pressY[0] = m.y;
    m.buttons = static_cast<uint16_t>(m.buttons & ~1u);
}

ScreenView ViewScreen() {
    ScreenView view;
    view.cells = &machine.memory[ActivePageAddress()];
    uint16_t position = BiosWord(static_cast<uint16_t>(kCursorPositions + 2 * ActivePage()));
    view.cursorColumn = static_cast<uint8_t>(position & 0xFF);
    view.cursorRow = static_cast<uint8_t>(position >> 8);
    uint16_t shape = BiosWord(kCursorShapeWord);
    int start = shape >> 8;
    int end = shape & 0xFF;
    view.cursorHidden = (start & 0x20) != 0;
    view.cursorBlock = static_cast<int8_t>(end) - static_cast<int8_t>(start & 0x1F) >= 4;
    view.monochrome = Monochrome();
    return view;
}

uint64_t ScreenGeneration() {
    return machine.generation;
}
int BeepCount() {
    return machine.beeps;
}
int InterruptDisableCount() {
    return machine.interruptDisables;
}
int RetraceStartCount() {
    return machine.retraceStarts;
}

// ---------------------------------------------------------------------------------------------
// Memory and ports

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint32_t address = Linear(segment, offset);
    if (address == kShiftFlagsAddress) {
        TakeInPendingInput();
        bool alt = machine.altReported
                       ? machine.altHeld
                       : (!machine.keys.empty() && machine.keys.front().altCombination);
        return static_cast<uint8_t>((machine.memory[address] & ~0x08) | (alt ? 0x08 : 0));
    }
    return machine.memory[address];
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(PeekByte(segment, offset) |
                                 (PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t address = Linear(segment, offset);
    machine.memory[address] = value;
    Touch(address);
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    PokeByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
    PokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t PortIn(uint16_t port) {
    if (port == 0x3BA) {
        if (!Monochrome()) return 0xFF;
        ++machine.monoReads;
        // A Hercules card's vertical retrace bit changes every few hundred reads.
        if (machine.adapter.herculesToggle) return (machine.monoReads / 256) % 2 ? 0x80 : 0x00;
        return 0x00;
    }
    if (port == 0x3DA) {
        if (Monochrome()) return 0xFF;
        if (!machine.adapter.retraceBit) return 0x00;
        machine.retracePhase = !machine.retracePhase;
        if (machine.retracePhase) ++machine.retraceStarts;
        return machine.retracePhase ? 0x09 : 0x00;
    }
    return 0xFF;
}

void DisableInterrupts() {
    ++machine.interruptDisables;
}
void EnableInterrupts() {}

// ---------------------------------------------------------------------------------------------
// Video BIOS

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

// ---------------------------------------------------------------------------------------------
// Keyboard BIOS

BiosKey KeyboardWait() {
    while (machine.keys.empty()) machine.frontEnd->Pump(true);
    BiosKey key = machine.keys.front().key;
    machine.keys.pop_front();
    return key;
}

bool KeyboardRead(BiosKey& key) {
    if (!KeyArrived()) return false;
    key = machine.keys.front().key;
    machine.keys.pop_front();
    return true;
}

bool KeyboardPeek(BiosKey& key) {
    if (!KeyArrived()) return false;
    key = machine.keys.front().key;
    return true;
}

void KeyboardDropTyped() {
    if (machine.frontEnd != nullptr && !machine.frontEnd->InputIsTyped()) return;
    if (machine.frontEnd != nullptr) {
        for (;;) {
            machine.frontEnd->TakeInput();
            machine.frontEnd->Pump(false);
            if (machine.keys.empty()) break;
            machine.keys.clear();
        }
    }
    machine.keys.clear();
}

// Only the keys already in the BIOS buffer are type-ahead; input the front end has not yet
// delivered is still to come.
void DosFlushTypeAhead() {
    machine.keys.clear();
}

// ---------------------------------------------------------------------------------------------
// Mouse driver

void MouseInterrupt(MouseRegisters& r) {
    MouseDriver& m = machine.mouse;
    if (!m.installed) return;
    if (r.ax == 3 || r.ax == 5) TakeInPendingInput();
    switch (r.ax) {
        case 0:
            ResetMouse();
            r.ax = -1;
            r.bx = 3;
            break;
        case 1:
            if (m.visible < 0) ++m.visible;
            if (m.visible == 0) DrawPointer();
            break;
        case 2:
            if (m.visible == 0) ErasePointer();
            --m.visible;
            break;
        case 3:
            r.bx = static_cast<int16_t>(m.buttons);
            r.cx = m.x;
            r.dx = m.y;
            break;
        case 5: {
            int b = std::clamp<int>(r.bx, 0, 2);
            r.ax = static_cast<int16_t>(m.buttons);
            r.bx = static_cast<int16_t>(m.presses[b]);
            r.cx = m.pressX[b];
            r.dx = m.pressY[b];
            m.presses[b] = 0;
            break;
        }
        case 7:
            m.minX = std::min(r.cx, r.dx);
            m.maxX = std::max(r.cx, r.dx);
            MoveMouse(m.x, m.y);
            break;
        case 8:
            m.minY = std::min(r.cx, r.dx);
            m.maxY = std::max(r.cx, r.dx);
            MoveMouse(m.x, m.y);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Console and process

namespace {

// Teletype output into display memory, as the BIOS does it for DOS.
void WriteConsoleToDisplay(uint8_t character) {
    uint8_t page = ActivePage();
    CursorInfo cursor = VideoGetCursor(page);
    int row = cursor.row;
    int column = cursor.column;
    switch (character) {
        case 7:
            ++machine.beeps;
            if (machine.frontEnd != nullptr) machine.frontEnd->Beep();
            return;
        case 8:
            if (column > 0) --column;
            break;
        case 10:
            ++row;
            break;
        case 13:
            column = 0;
            break;
        default: {
            // Teletype output keeps the attribute of the cell it writes.
            uint32_t address =
                ActivePageAddress() + static_cast<uint32_t>((row * kColumns + column) * 2);
            machine.memory[address] = character;
            ++machine.generation;
            if (++column >= kColumns) {
                column = 0;
                ++row;
            }
            break;
        }
    }
    if (row >= kRows) {
        Scroll();
        row = kRows - 1;
    }
    VideoSetCursorPosition(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

}  // namespace

void ConsoleWriteChar(uint8_t character) {
    WriteConsoleToDisplay(character);
    if (machine.frontEnd != nullptr) machine.frontEnd->ConsoleOutput(character);
}

void ConsoleMoveCursor(int row, int column) {
    VideoSetCursorPosition(ActivePage(), static_cast<uint8_t>(row - 1),
                           static_cast<uint8_t>(column - 1));
}

void ConsoleCursor(int& row, int& column) {
    CursorInfo cursor = VideoGetCursor(ActivePage());
    row = cursor.row + 1;
    column = cursor.column + 1;
}

void ConsoleClearScreen() {
    uint32_t page = ActivePageAddress();
    for (int cell = 0; cell < kRows * kColumns; ++cell)
        WriteWordAt(page + static_cast<uint32_t>(cell * 2), 0x0720);
    machine.mouse.drawn = false;  // the pointer went with the screen
    ++machine.generation;
    VideoSetCursorPosition(ActivePage(), 0, 0);
}

void ConsoleWriteLine(const std::string& text) {
    for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
}

std::string CommandTail() {
    std::string tail;
    for (const std::string& argument : machine.arguments) {
        if (!tail.empty()) tail += ' ';
        tail += argument;
    }
    std::size_t first = tail.find_first_not_of(' ');
    tail = first == std::string::npos ? std::string() : tail.substr(first);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return tail;
}

void EndProgram(uint8_t exitCode) {
    ErasePointer();
    throw ProgramEnded{exitCode};
}

}  // namespace platform
