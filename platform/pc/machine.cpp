// The emulated PC as a whole: its start and stop, the program's command line and end, and what
// passes between it and the front end (input taken in as it comes, the screen, the counts). Its
// devices lie beside it, a file each (machine_state.h); DOS in dos.cpp and the files beside it.
#include "platform/machine.h"

#include <cstdlib>
#include <new>
#include <string>

#include "internal.h"
#include "machine_state.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"

namespace platform {
namespace {

// After this many looks in a row at the shift flags or the mouse driver that take in nothing,
// with no look at the keyboard between, the program counts as waiting on them (for a held
// button's release, say), and each further such look lets the front end idle a moment.
constexpr int kIdleLooks = 16;

}  // namespace

MachineState machine;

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
