// The keyboard BIOS (int 16h): its type-ahead buffer, filled by the front end and read by the
// program, and the Alt state of its shift flags.
#include <cstddef>

#include "machine_state.h"
#include "platform/pc.h"

namespace platform {
namespace {

constexpr std::size_t kTypeAhead = 15;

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

}  // namespace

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

}  // namespace platform
