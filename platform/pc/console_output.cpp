// The console of DOS: teletype output into display memory as the BIOS does it, and the cursor in
// 1-based rows and columns.
#include <cstring>
#include <string>

#include "machine_state.h"
#include "platform/pc.h"

namespace platform {
namespace {

void Scroll() {
    uint32_t page = ActivePageAddress();
    std::memmove(&machine.memory[page], &machine.memory[page + kColumns * 2],
                 (kRows - 1) * kColumns * 2);
    for (int column = 0; column < kColumns; ++column)
        WriteWordAt(page + static_cast<uint32_t>(((kRows - 1) * kColumns + column) * 2), 0x0720);
    ++machine.generation;
}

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

}  // namespace platform
