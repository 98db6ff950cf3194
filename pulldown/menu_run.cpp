// The run of the menu: passes that each look at the keyboard once and the mouse once without
// waiting, until Enter, Escape or Tab (or the mouse or the Alt key standing for them) ends it.
#include <string>

#include "menu_state.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "pulldown/menu.h"
#include "services/dos_frame.h"
#include "services/keyboard.h"
#include "services/mouse.h"
#include "services/screen.h"

namespace pulldown {

const char AltKeyLetters[] = "1234567890     QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
static_assert(sizeof AltKeyLetters - 1 == 50, "one character for each of scan codes 1 to 50");

namespace {

constexpr int16_t kFirstAltDigitScan = dos::scan::kAlt1;  // Alt+1 .. Alt+0 count from 1
constexpr int16_t kHiddenCursor = 0x20;                   // start-line bit 5: cursor off
constexpr int16_t kTallScreenRows = 43;
constexpr int16_t kOs2Version = 1000;  // DOS version 10.00
constexpr int16_t kNoButtons = 0;

// The variables of one run that the passes share.
struct Pass {
    const RunTables& run;
    int16_t& menuNo;
    int16_t& itemNo;
    std::string& keyText;
};

bool HasBoxWithChoices() {
    const MenuComponent& m = Menu();
    return m.boxWidth != 0 && m.hasChoices != 0;
}

// The pointer is on an item row of the open box, between its edges.
bool OnItemRow(int16_t row, int16_t col) {
    const MenuComponent& m = Menu();
    return row - 2 >= 1 && row - 2 <= m.itemCount && m.boxLeft < col && col < m.boxRight;
}

int16_t FirstChoosable(const Pass& p) {
    for (int16_t i = 1; i <= Menu().itemCount; ++i)
        if (Choosable(p.run, p.menuNo, i)) return i;
    return 0;
}

int16_t LastChoosable(const Pass& p) {
    for (int16_t i = Menu().itemCount; i >= 1; --i)
        if (Choosable(p.run, p.menuNo, i)) return i;
    return 0;
}

// One step up or down through the items, round from one end to the other, over every item
// that cannot be current. Called only when the open menu has a choosable item.
void StepItem(const Pass& p, int16_t step) {
    const int16_t count = Menu().itemCount;
    int16_t item = p.itemNo;
    do {
        item = static_cast<int16_t>(item + step);
        if (item < 1) item = count;
        if (item > count) item = 1;
    } while (!Choosable(p.run, p.menuNo, item));
    p.itemNo = item;
}

void StepMenu(const Pass& p, int16_t step) {
    const int16_t last = Menu().lastMenu;
    int16_t menu = static_cast<int16_t>(p.menuNo + step);
    if (menu < 0) menu = last;
    if (menu > last) menu = 0;
    p.menuNo = menu;
    p.itemNo = 0;
    Menu().prevItem = 0;
    OpenMenu(p.run, p.menuNo, p.itemNo);
}

// The first choosable item after the current one, round to the top, whose first character is
// the key, upper-cased; the current item stays when none is.
void LetterSearch(const Pass& p, char key, bool altHeld) {
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    const int16_t count = Menu().itemCount;
    auto matches = [&](int16_t i) {
        const std::string& item = p.run.menuTable(i, p.menuNo);
        return Choosable(p.run, p.menuNo, i) &&
               services::FirstCharCode(item) == static_cast<uint8_t>(key);
    };
    int16_t found = 0;
    for (int16_t i = static_cast<int16_t>(p.itemNo + 1); i <= count && found == 0; ++i)
        if (matches(i)) found = i;
    for (int16_t i = 1; i <= count && found == 0; ++i)
        if (matches(i)) found = i;
    if (found != 0) {
        p.itemNo = found;
        if (altHeld) Menu().altChoice = -1;
    }
    MarkItem(p.run, p.itemNo);
}

// The first menu whose title span holds the column; the open one when none does.
void HitBar(const Pass& p, int16_t col) {
    for (int16_t m = 0; m <= Menu().lastMenu; ++m) {
        if (TitleSpanStart(p.run.menuTable, m) <= col && col <= TitleSpanEnd(p.run.menuTable, m)) {
            p.menuNo = m;
            return;
        }
    }
}

void PressOrDrag(const Pass& p, int16_t row, int16_t col) {
    MenuComponent& m = Menu();
    if (OnItemRow(row, col)) {
        p.itemNo = static_cast<int16_t>(row - 2);
        if (!Choosable(p.run, p.menuNo, p.itemNo)) {
            p.itemNo = m.prevItem;
        } else {
            m.pointerPending = -1;
        }
    } else if (row == 1) {
        HitBar(p, col);
        p.itemNo = 0;
        if (p.menuNo != m.prevMenu) {
            OpenMenu(p.run, p.menuNo, p.itemNo);
            p.itemNo = 0;
            m.prevItem = 0;
        }
        m.pointerPending = -1;
    } else {
        p.itemNo = 0;
        m.pointerPending = -1;
    }
    MarkItem(p.run, p.itemNo);
}

void Release(const Pass& p, int16_t row, int16_t col) {
    MenuComponent& m = Menu();
    m.pointerPending = 0;
    if (OnItemRow(row, col)) {
        if (p.itemNo != 0) p.keyText = std::string(1, dos::kEnter);
    } else if (row == 1) {
        if (!HasBoxWithChoices()) {
            p.keyText = std::string(1, dos::kEnter);
        } else {
            p.itemNo = FirstChoosable(p);
            MarkItem(p.run, p.itemNo);
        }
    } else {
        p.keyText = std::string(1, dos::kEscape);
    }
}

// The right button ends the run with Escape once it is let go.
void WaitForRightRelease() {
    int16_t x = 0, y = 0, buttons = 0;
    do {
        services::MouseRead(x, y, buttons);
    } while ((buttons & dos::kRightButton) != 0);
}

void LookAtMouse(const Pass& p) {
    MenuComponent& m = Menu();
    int16_t state = 0, count = 0, x = 0, y = 0;
    services::MousePressCount(1, state, count, x, y);
    if (count == 0) services::MouseRead(x, y, state);
    const int16_t row = static_cast<int16_t>(y / m.rowDivisor + 1);
    const int16_t col = static_cast<int16_t>(x / 8 + 1);

    const bool moved = row != m.lastMouseRow || col != m.lastMouseCol;
    if (state == dos::kLeftButton && (moved || count != 0)) {
        PressOrDrag(p, row, col);
    } else if ((state & dos::kRightButton) != 0) {
        p.keyText = std::string(1, dos::kEscape);
        WaitForRightRelease();
    } else if (state == kNoButtons && m.pointerPending != 0) {
        Release(p, row, col);
    }
    m.lastMouseRow = row;
    m.lastMouseCol = col;
}

// An extended key typed with Alt held stands for the character of its key.
void TranslateAltKey(std::string& keyText) {
    int16_t c = static_cast<uint8_t>(keyText[1]);
    if (c >= kFirstAltDigitScan) c = static_cast<int16_t>(c - (kFirstAltDigitScan - 1));
    if (c == 0 || c > services::TextLength(AltKeyLetters)) {
        keyText.clear();
    } else {
        keyText = std::string(1, AltKeyLetters[c - 1]);
    }
}

void ExtendedKey(const Pass& p, uint8_t scan) {
    const bool choices = HasBoxWithChoices();
    switch (scan) {
        case dos::scan::kUp:
            if (choices) StepItem(p, -1);
            break;
        case dos::scan::kDown:
            if (choices) StepItem(p, 1);
            break;
        case dos::scan::kHome:
            if (choices) p.itemNo = FirstChoosable(p);
            break;
        case dos::scan::kEnd:
            if (choices) p.itemNo = LastChoosable(p);
            break;
        case dos::scan::kLeft:
            StepMenu(p, -1);
            break;
        case dos::scan::kRight:
            StepMenu(p, 1);
            break;
        default:
            break;
    }
    MarkItem(p.run, p.itemNo);
}

bool EndsRun(const std::string& keyText) {
    if (services::TextLength(keyText) != 1) return false;
    const int16_t c = services::FirstCharCode(keyText);
    return c == dos::kEnter || c == dos::kEscape || c == dos::kTab;
}

// One pass. Gives true when the key of this pass ends the run.
bool RunPass(const Pass& p, const ScreenScheme& scheme) {
    MenuComponent& m = Menu();
    const bool altHeld = services::AltIsDown() != 0;
    if (altHeld) m.altSeen = -1;
    p.keyText = services::ReadKeyText();
    if (!altHeld && m.altSeen != 0 && m.altChoice != 0) {
        p.keyText = std::string(1, dos::kEnter);  // a key read in this pass is dropped
        m.altSeen = 0;
        m.altChoice = 0;
    }
    if (scheme.mousePresent != 0) LookAtMouse(p);

    if (services::TextLength(p.keyText) == 2 && altHeld) TranslateAltKey(p.keyText);

    bool ends = false;
    if (services::TextLength(p.keyText) == 1) {
        if (EndsRun(p.keyText)) {
            ends = true;
        } else if (p.keyText != "-" && HasBoxWithChoices()) {
            LetterSearch(p, p.keyText[0], altHeld);
        }
    } else if (services::TextLength(p.keyText) == 2) {
        ExtendedKey(p, static_cast<uint8_t>(p.keyText[1]));
    }
    m.prevItem = p.itemNo;
    m.prevMenu = p.menuNo;
    return ends;
}

void StartRun(const Pass& p, const ScreenScheme& scheme) {
    MenuComponent& m = Menu();
    platform::VideoSetCursorShape(kHiddenCursor, 0);
    m.lastMenu = p.run.menuTable.lastMenu;
    m.itemCount = 0;
    m.BoxSave.assign(static_cast<std::size_t>((p.run.menuTable.lastRow + 3) * 80 + 1), 0);
    m.BarSave.assign(81, 0);
    services::SaveArea(1, 1, 1, 80, m.BarSave.data());
    int16_t mode = 0, page = 0, pageSize = 0, rows = 0, columns = 0;
    services::VideoInfo(mode, page, pageSize, rows, columns);
    services::MouseConfine(1, 1, rows, 80);
    m.rowDivisor = rows > kTallScreenRows && services::DosVersionNumber() == kOs2Version ? 7 : 8;
    m.boxWidth = 0;
    // An Alt choice left over from an earlier run (one ended by a key while Alt was still held)
    // must not choose an entry in this one before the user does anything.
    m.altSeen = 0;
    m.altChoice = 0;

    m.titleAttr = static_cast<int16_t>(scheme.menuBarAttr / 16 + 8);
    if (p.menuNo < 0 || p.menuNo > m.lastMenu) p.menuNo = 0;
    OpenMenu(p.run, p.menuNo, p.itemNo);
    m.prevItem = p.itemNo;
    m.prevMenu = p.menuNo;
    MarkItem(p.run, p.itemNo);
}

void EndRun() {
    MenuComponent& m = Menu();
    services::RestoreArea(1, 1, 1, 80, m.BarSave.data());
    if (m.boxWidth != 0) {
        int16_t top, left, bottom, right;
        BoxSaveRectangle(top, left, bottom, right);
        services::RestoreArea(top, left, bottom, right, m.BoxSave.data());
    }
    m.BarSave.clear();
    m.BarSave.shrink_to_fit();
    m.BoxSave.clear();
    m.BoxSave.shrink_to_fit();
}

}  // namespace

void RunMenu(const MenuTable& menuTable, const DisabledFlags& disabledFlags, int16_t& menuNo,
             int16_t& itemNo, std::string& keyText, int16_t& state, const ScreenScheme& scheme) {
    const RunTables run{menuTable, disabledFlags, scheme};
    const Pass pass{run, menuNo, itemNo, keyText};
    StartRun(pass, scheme);
    while (!RunPass(pass, scheme)) {
    }
    EndRun();
    state = 0;
}

}  // namespace pulldown
