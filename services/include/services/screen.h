// Screen output and pointer primitives: text, blank areas, frames and colour bars written
// straight into display memory, characters read back, rectangles saved and restored, the
// display adapter found once, and the mouse pointer reset, shown and hidden.
//
// Rows and columns are 1-based. An attribute holds the foreground in bits 0-3, the background
// in bits 4-6 and blink in bit 7; KeepAttribute passed to a writing operation (not TintArea)
// means: characters only.
#ifndef PLOVER_SERVICES_SCREEN_H
#define PLOVER_SERVICES_SCREEN_H

#include <cstdint>
#include <string>

namespace services {

constexpr int16_t KeepAttribute = 255;

struct ScreenState {
    uint16_t segment = 0;      // B000h or B800h once known; 0 = not yet detected
    uint16_t retracePort = 0;  // 3DAh when every access waits for the retrace (kind 3)
    int16_t displayKind = 0;   // 1-11 once detected
};
// The screen state, detected on first use.
const ScreenState& CurrentScreenState();

int16_t DisplayKind();
void VideoInfo(int16_t& mode, int16_t& page, int16_t& pageSize, int16_t& rows, int16_t& columns);
int16_t MakeAttribute(int16_t foreground, int16_t background);

void BlankArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute);
void FrameArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
               int16_t attribute);
void TintArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute);
void PutTextAtCursor(const std::string& text, int16_t attribute);
void PutTextAtCursorOnPage(const std::string& text, int16_t attribute);
// The buffer holds (bottom - top + 1) x (right - left + 1) cells, row after row, each cell as in
// display memory (character in the low byte, attribute in the high byte).
void SaveArea(int16_t top, int16_t left, int16_t bottom, int16_t right, uint16_t* buffer);
void RestoreArea(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint16_t* buffer);
void GetScreenText(int16_t row, int16_t column, std::string& text);

void MouseReset(int16_t& present);
void MouseShowPointer();
void MouseHidePointer();
bool MousePresent();  // the flag MouseReset set

// Cell primitives. A position is a place in display memory or in ordinary memory; each
// primitive waits for the retrace before every single display access when the screen state
// asks for it, and none hides the mouse pointer.
struct CellPosition {
    uint16_t segment = 0;
    uint16_t offset = 0;         // bytes from segment:0, or from `memory` when that is set
    uint16_t* memory = nullptr;  // ordinary memory instead of display memory when set
};
// The position of (row, column), 1-based, on the active page.
CellPosition CellOnActivePage(int16_t row, int16_t column);
// The position of (row, column), 1-based, on page 0.
CellPosition CellOnPageZero(int16_t row, int16_t column);

// When the screen state asks for it (display kind 3): waits until a retrace has just begun and
// returns with interrupts disabled; the caller makes one display access and then enables
// interrupts again (platform::EnableInterrupts). Does nothing on every other kind. The
// primitives below do all this themselves.
void RetraceWait();
void PutCell(CellPosition& at, uint8_t character, uint8_t attribute);
void PutCharOnly(CellPosition& at, uint8_t character);  // moves one byte on
void FillCells(CellPosition& at, uint16_t cell, int16_t n);
void PutTextCells(CellPosition& at, const char* text, int16_t n, uint8_t attribute);
void CopyCells(CellPosition from, CellPosition to, int16_t n);
uint8_t PeekChar(CellPosition& at);  // moves one byte on
uint16_t PeekCell(CellPosition& at);

}  // namespace services

#endif
