// The menu's one state record: what the drawing steps keep between calls and what the run keeps
// from one pass, and one run, to the next. All 0 when the program starts.
#ifndef PLOVER_PULLDOWN_MENU_STATE_H
#define PLOVER_PULLDOWN_MENU_STATE_H

#include <cstdint>
#include <vector>

#include "pulldown/menu.h"

namespace pulldown {

struct MenuComponent {
    // Drawing state.
    int16_t itemCount = 0;   // items of the open menu, up to the first empty one
    int16_t boxWidth = 0;    // length of its longest item; 0 = no box shown
    int16_t boxLeft = 0;     // column of the box's left edge, first column of the title
    int16_t boxRight = 0;    // boxLeft + boxWidth + 2: the blank before the right edge
    int16_t titleEnd = 0;    // last column of the highlighted title
    int16_t hasChoices = 0;  // -1 when the open menu has a choosable item
    int16_t titleAttr = 0;   // the bar's background as a bright foreground on black
    int16_t prevItem = 0;    // item and menu as last drawn
    int16_t prevMenu = 0;
    std::vector<uint16_t> BarSave;  // row 1 as it was when the run started
    std::vector<uint16_t> BoxSave;  // the screen under the box and its shadow

    // Run state.
    int16_t lastMenu = 0;
    int16_t rowDivisor = 0;  // mouse units per text row
    int16_t lastMouseRow = 0;
    int16_t lastMouseCol = 0;
    int16_t pointerPending = 0;  // -1 from a handled press or drag until its release
    int16_t altSeen = 0;         // -1 once the Alt key has been seen held
    int16_t altChoice = 0;       // -1 when a letter search made with Alt held found an item
};

MenuComponent& Menu();

// The tables and the colours of the run in progress, as the drawing steps read them.
struct RunTables {
    const MenuTable& menuTable;
    const DisabledFlags& disabledFlags;
    const ScreenScheme& scheme;
};

// Whether item `item` of menu `menu` can become current: one of the menu's items (before the
// first empty one), not a separator and not disabled.
bool Choosable(const RunTables& run, int16_t menu, int16_t item);
// The number of items of menu `menu`, rows 1 up to the first empty one.
int16_t ItemsOf(const MenuTable& menuTable, int16_t menu);
// The first column of the span of title `menu`: one column of margin before the title.
int16_t TitleSpanStart(const MenuTable& menuTable, int16_t menu);
// The column of the last cell of the span of title `menu`.
int16_t TitleSpanEnd(const MenuTable& menuTable, int16_t menu);

// Highlights the title of menu `menuNo` and shows its box; `itemNo` becomes its first choosable
// item unless it is one already.
void OpenMenu(const RunTables& run, int16_t menuNo, int16_t& itemNo);
// Moves the highlight in the box from prevItem to `itemNo`.
void MarkItem(const RunTables& run, int16_t itemNo);
// The save rectangle of the box shown: rows 2 to itemCount + 4, columns boxLeft to
// boxRight + 3, cut at column 80.
void BoxSaveRectangle(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right);

}  // namespace pulldown

#endif
