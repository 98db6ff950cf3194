// The pull-down menu: a bar of titles on row 1 and, under the open title, a framed box of that
// menu's items with a shadow. A run of the menu reads the keyboard and the mouse without waiting,
// draws only what changes and, when it ends, puts back row 1 and the screen under the box.
#ifndef PLOVER_PULLDOWN_MENU_H
#define PLOVER_PULLDOWN_MENU_H

#include <cstdint>
#include <string>
#include <vector>

namespace pulldown {

// The colours of the menu and the mouse flag, chosen by the program at start-up. The menu reads
// every field but displayKind.
struct ScreenScheme {
    int16_t displayKind = 0;
    int16_t menuBarAttr = 0;        // row 1, and a title that is not highlighted
    int16_t menuFrameAttr = 0;      // the box frame, separators, the border cells of an item row
    int16_t menuItemAttr = 0;       // an enabled item; also takes the highlight off an item row
    int16_t menuDisabledAttr = 0;   // a disabled item
    int16_t menuHighlightAttr = 0;  // the highlight bar on the current item
    int16_t mousePresent = 0;       // -1 when a mouse driver answered, 0 otherwise
};

// A table indexed (item row, menu number), both counted from 0, that knows its upper bounds.
template <typename Cell>
struct MenuGrid {
    MenuGrid() = default;
    MenuGrid(int16_t rowBound, int16_t menuBound)
        : lastRow(rowBound),
          lastMenu(menuBound),
          cells(static_cast<std::size_t>((rowBound + 1) * (menuBound + 1))) {}

    Cell& operator()(int16_t row, int16_t menu) {
        return cells[static_cast<std::size_t>(row * (lastMenu + 1) + menu)];
    }
    const Cell& operator()(int16_t row, int16_t menu) const {
        return cells[static_cast<std::size_t>(row * (lastMenu + 1) + menu)];
    }

    int16_t lastRow = -1;   // upper bound of the first index
    int16_t lastMenu = -1;  // upper bound of the second index
    std::vector<Cell> cells;
};

// The menu table: row 0 holds the titles of the bar, rows 1 on the items of each menu from the
// top down; the first empty item ends a menu. An item that is exactly "-" is a separator.
// Titles and items are shown exactly as stored, blanks included.
using MenuTable = MenuGrid<std::string>;
// Non-zero marks an item disabled: drawn in its own colour, never current. Row 0 is not read.
using DisabledFlags = MenuGrid<int16_t>;

// The character of each scan code with Alt held, position p (from 1) for scan code p; Alt+1 to
// Alt+0 (scan codes 120 to 129) count as positions 1 to 10.
extern const char AltKeyLetters[];

// Writes the titles of row 0 on screen row 1 in `barAttr`: the first from column 2, each next
// one two columns after the end of the one before; cut at column 80. The cursor stays put.
void DrawMenuBar(const MenuTable& menuTable, const int16_t& barAttr);

// The dialogue of the menu. It opens menu `menuNo` with item `itemNo` current (0 = the title
// itself) and returns when `keyText` is one of CR (an entry was chosen), ESC or TAB, with
// `menuNo` and `itemNo` naming where the run ended. `state` is 0, a modal run, the only kind.
// On return the screen is as before the call, except that the cursor is hidden.
void RunMenu(const MenuTable& menuTable, const DisabledFlags& disabledFlags, int16_t& menuNo,
             int16_t& itemNo, std::string& keyText, int16_t& state, const ScreenScheme& scheme);

// The menu keeps its drawing and run state for the whole run of the program; tests that run the
// program several times in one process put it back to its start values between runs.
void ResetMenuComponent();

}  // namespace pulldown

#endif
