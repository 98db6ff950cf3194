// The writer of changed cells: the fewest bytes that bring a terminal from the 80 x 25 cells it
// shows to new ones, in the strings of that terminal's table of capabilities. It knows nothing
// of ncurses or of the terminal's device: a table in, bytes out.
#ifndef PLOVER_PLATFORM_TERMINAL_CELL_WRITER_H
#define PLOVER_PLATFORM_TERMINAL_CELL_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// The attributes of a pen, the bits of CellStyle::flags, in the order of flagOn.
constexpr uint8_t kBold = 1;
constexpr uint8_t kBlink = 2;
constexpr uint8_t kReverse = 4;
constexpr uint8_t kUnderline = 8;
constexpr int kFlagCount = 4;

// How one attribute byte is shown: the terminal's attributes and colours, and whether the
// character is shown at all (monochrome attributes with the foreground of the background).
struct CellStyle {
    bool known = false;
    uint8_t flags = 0;       // kBold, kBlink, kReverse, kUnderline
    int8_t foreground = -1;  // a terminal colour; -1 the terminal's own
    int8_t background = -1;
    bool blank = false;
};

// What a terminal can do, as the writer uses it: its strings ready to send, those that take a
// number expanded for every number the writer needs, and how it behaves at the margin.
struct TerminalCapabilities {
    bool colour = false;
    bool sixteenColours = false;                 // else bright foregrounds are shown bold
    std::array<std::string, 256> glyphs;         // the bytes that show each character code
    std::array<std::string, 16> foregrounds;     // setaf of each terminal colour
    std::array<std::string, 8> backgrounds;      // setab
    std::array<std::string, kFlagCount> flagOn;  // bold, blink, rev, smul; empty: not shown
    std::string resetPen;                        // sgr0
    std::string resetPenShort;                   // within a frame: sgr0's ESC [ m alone
    std::string insertCharacter;                 // one character inserted; empty: none
    std::vector<std::string> cursorAddress;      // cup of each cell, in the cells' order
    std::vector<std::string> cursorRight;        // cuf by [n], n up to 80; empty without cuf
    std::vector<std::string> eraseCharacters;    // ech by [n], n up to 80; empty without ech
    bool eraseBlanks = false;      // ech erases cells in the pen's background (bce), with cuf
    bool lastCellScrolls = false;  // writing the bottom right cell scrolls (am without xenl)
};

// What the writer knows of the terminal's screen between two presentations.
struct CellWriter {
    std::array<CellStyle, 256> styles{};  // of each attribute, worked out once
    CellStyle pen;                        // what the terminal writes with now
    bool penKnown = false;
    int writeAt = -1;      // the cell the terminal's cursor is on, -1 unknown or off the screen
    bool cleared = false;  // the terminal shows a cleared screen, nothing of ours
    std::array<uint8_t, kScreenCells * 2> shown{};  // the cells as last written
    bool shownValid = false;
};

// Every cell is written anew at the next WriteChangedCells: on a cleared screen (Cleared) the
// blanks in the terminal's own colours are left out.
void ForgetCells(CellWriter& writer);
// The terminal has just been cleared, its pen and cursor left unknown.
void Cleared(CellWriter& writer);
// The styles are worked out again (a new table of capabilities).
void ForgetStyles(CellWriter& writer);

// Appends what sets the terminal's normal pen, unless it is known to be set.
void ResetPen(CellWriter& writer, const TerminalCapabilities& table, std::string& out);

// Appends the bytes that show `cells` (80 x 25, character then attribute) in place of what was
// written last; gives whether any cell changed. `cornerIsLast`: the bottom right cell is the
// terminal's own last one, where writing may scroll.
bool WriteChangedCells(CellWriter& writer, const TerminalCapabilities& table, const uint8_t* cells,
                       bool cornerIsLast, std::string& out);

// Appends the move of the terminal's cursor to cell `index`, when it is not there.
void MoveCursor(CellWriter& writer, const TerminalCapabilities& table, int index, std::string& out);

}  // namespace platform

#endif
