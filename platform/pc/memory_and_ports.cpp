// Real-mode memory and the ports as the program reaches them: the BIOS data area, display memory,
// the display adapter's status ports, and CLI and STI.
#include "machine_state.h"
#include "platform/pc.h"

namespace platform {
namespace {

// Wraps at one megabyte, so the result always indexes machine.memory: FFFF:0010 gives 100000h,
// masked to 0.
uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
}

bool IsDisplay(uint32_t address) {
    return address >= 0xB0000 && address < 0xC0000;
}

// Only the Poke functions come through here. WriteWordAt and the SetBios functions leave the
// generation alone, so code that changes the screen with them must raise it itself, as
// ErasePointer does.
void Touch(uint32_t address) {
    if (IsDisplay(address) || (address >= 0x400 && address < 0x500)) ++machine.generation;
}

uint16_t DisplaySegment() {
    return Monochrome() ? 0xB000 : 0xB800;
}

}  // namespace

// The address is used unmasked: it and the byte after it must lie below kMemorySize.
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

// Decided by the adapter's port, not by the mode byte in memory, which the program can overwrite.
bool Monochrome() {
    return machine.adapter.crtPort == 0x3B4;
}
uint8_t ActivePage() {
    return BiosByte(kActivePageByte);
}

// With a page size of 4096, page 1 of a colour adapter starts at B8000h + 1000h = B9000h.
uint32_t ActivePageAddress() {
    return Linear(DisplaySegment(), 0) +
           static_cast<uint32_t>(ActivePage()) * BiosWord(kPageSizeWord);
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint32_t address = Linear(segment, offset);
    // Compared as a linear address, so every segment and offset pair that reaches the byte counts.
    if (address == kShiftFlagsAddress) {
        TakeInPendingInput();
        // Once explicit Alt reports have come they decide; until then Alt counts as held while the
        // key next in the queue is an Alt combination.
        bool alt = machine.altReported
                       ? machine.altHeld
                       : (!machine.keys.empty() && machine.keys.front().altCombination);
        // Bit 3 is Alt. It is replaced in the value returned only; the stored byte stays as it
        // was.
        return static_cast<uint8_t>((machine.memory[address] & ~0x08) | (alt ? 0x08 : 0));
    }
    return machine.memory[address];
}

// Goes through PeekByte so that a word covering the shift flags gets the current Alt bit too. The
// second offset wraps within the segment: after FFFFh comes 0.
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
        // Reads 1 to 255 give 00h, 256 to 511 give 80h, and 512 starts over with 00h.
        ++machine.monoReads;
        // A Hercules card's vertical retrace bit changes every few hundred reads.
        if (machine.adapter.herculesToggle) return (machine.monoReads / 256) % 2 ? 0x80 : 0x00;
        return 0x00;
    }
    if (port == 0x3DA) {
        if (Monochrome()) return 0xFF;
        if (!machine.adapter.retraceBit) return 0x00;
        // Flips at each read, so a loop waiting for either level soon ends. The first read after a
        // start gives 09h (bits 0 and 3 set) and counts as a retrace start.
        machine.retracePhase = !machine.retracePhase;
        if (machine.retracePhase) ++machine.retraceStarts;
        return machine.retracePhase ? 0x09 : 0x00;
    }
    return 0xFF;
}

// Nothing is held off: the call is only counted, for InterruptDisableCount.
void DisableInterrupts() {
    ++machine.interruptDisables;
}
void EnableInterrupts() {}

}  // namespace platform
