// The mouse driver (int 33h): the position and buttons the front end delivers, the press counts,
// the limits, and the pointer it draws in display memory.
#include <algorithm>

#include "machine_state.h"
#include "platform/pc.h"

namespace platform {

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

namespace {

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

}  // namespace

void ResetMouse() {
    MouseDriver& m = machine.mouse;
    ErasePointer();
    bool installed = m.installed;
    m = MouseDriver{};
    m.installed = installed;
    m.x = 320;
    m.y = 96;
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

}  // namespace platform
