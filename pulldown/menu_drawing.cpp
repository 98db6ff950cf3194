// The menu bar, and the two drawing steps of a run: opening a menu under its title and moving
// the highlight in its box.
#include <algorithm>

#include "menu_state.h"
#include "platform/pc.h"
#include "pulldown/menu.h"
#include "services/screen.h"

namespace pulldown {
namespace {

constexpr int16_t kScreenColumns = 80;
constexpr char kSeparator[] = "-";
constexpr int16_t kShadowAttr = 8;  // dark grey on black

// Box characters, code page 437.
constexpr char kTopLeft = static_cast<char>(213);
constexpr char kTopEdge = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(184);
constexpr char kSide = static_cast<char>(179);
constexpr char kSeparatorLeft = static_cast<char>(195);
constexpr char kLine = static_cast<char>(196);
constexpr char kSeparatorRight = static_cast<char>(180);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);

// One state for the whole process, which the run of the menu reaches through Menu(). A second run
// started inside the first would overwrite its box and saved screen.
MenuComponent component;

// The cursor is not put back afterwards; MarkItem gives it its place once a menu is drawn.
void WriteAt(int16_t row, int16_t column, const std::string& text, int16_t attribute) {
    platform::ConsoleMoveCursor(row, column);
    services::PutTextAtCursor(text, attribute);
}

// width counts only the middle characters, so the line is two longer. DrawBox passes boxWidth + 2
// to include the blank on each side of an item.
std::string EdgeLine(char left, char middle, char right, int16_t width) {
    std::string line(1, left);
    line.append(static_cast<std::size_t>(width), middle);
    line += right;
    return line;
}

// The old box's screen back, and the old title in the bar's colour.
void CloseShownMenu(const RunTables& run) {
    MenuComponent& m = component;
    // A width of 0 means no box is on the screen. The rectangle comes from the fields of the menu
    // still shown, so this must run before OpenMenu changes them.
    if (m.boxWidth != 0) {
        int16_t top, left, bottom, right;
        BoxSaveRectangle(top, left, bottom, right);
        services::RestoreArea(top, left, bottom, right, m.BoxSave.data());
    }
    // boxLeft may lie left of the title when the box was moved to fit; the tint then starts
    // earlier, on cells of the bar.
    if (m.boxLeft != 0) {
        services::TintArea(1, m.boxLeft, 1, std::min(m.titleEnd, kScreenColumns),
                           run.scheme.menuBarAttr);
    }
}

void DrawBox(const RunTables& run, int16_t menuNo) {
    MenuComponent& m = component;
    const ScreenScheme& scheme = run.scheme;
    // The pointer must be off while cells change, or the mouse driver could later put back what it
    // had saved from under it.
    services::MouseHidePointer();
    WriteAt(2, m.boxLeft, EdgeLine(kTopLeft, kTopEdge, kTopRight, m.boxWidth + 2),
            scheme.menuFrameAttr);
    for (int16_t i = 1; i <= m.itemCount; ++i) {
        const int16_t row = static_cast<int16_t>(i + 2);
        const std::string& item = run.menuTable(i, menuNo);
        if (item == kSeparator) {
            WriteAt(row, m.boxLeft,
                    EdgeLine(kSeparatorLeft, kLine, kSeparatorRight, m.boxWidth + 2),
                    scheme.menuFrameAttr);
            continue;
        }
        // With boxLeft 5 and boxWidth 10, the frame is in columns 5 and 18, the blanks in 6 and
        // 17, and the text in 7 to 16.
        WriteAt(row, m.boxLeft, std::string{kSide, ' '}, scheme.menuFrameAttr);
        WriteAt(row, static_cast<int16_t>(m.boxLeft + m.boxWidth + 2), std::string{' ', kSide},
                scheme.menuFrameAttr);
        std::string text = item;
        // boxWidth is the length of the longest item, so this pads and does not cut.
        text.resize(static_cast<std::size_t>(m.boxWidth), ' ');
        const bool disabled = !Choosable(run, menuNo, i);
        WriteAt(row, static_cast<int16_t>(m.boxLeft + 2), text,
                disabled ? scheme.menuDisabledAttr : scheme.menuItemAttr);
    }
    WriteAt(static_cast<int16_t>(m.itemCount + 3), m.boxLeft,
            EdgeLine(kBottomLeft, kLine, kBottomRight, m.boxWidth + 2), scheme.menuFrameAttr);
    services::MouseShowPointer();

    // The shadow: two columns right of the box from row 3 down, one row under it, both shifted
    // two columns to the right; only the colours change.
    const int16_t shadowRow = static_cast<int16_t>(m.itemCount + 4);
    // The frame's right side is at boxRight + 1, so the shadow takes the two columns after it.
    // Unless both fit within column 80, the side shadow is left out.
    if (m.boxRight + 2 < kScreenColumns) {
        services::TintArea(3, static_cast<int16_t>(m.boxRight + 2), shadowRow,
                           static_cast<int16_t>(m.boxRight + 3), kShadowAttr);
    }
    services::TintArea(shadowRow, static_cast<int16_t>(m.boxLeft + 2), shadowRow,
                       static_cast<int16_t>(m.boxRight + 1), kShadowAttr);
}

}  // namespace

MenuComponent& Menu() {
    return component;
}

void ResetMenuComponent() {
    // Assigning in place keeps references from Menu() valid, while the saved screen contents are
    // dropped.
    component = MenuComponent{};
}

int16_t ItemsOf(const MenuTable& menuTable, int16_t menu) {
    int16_t count = 0;
    // The bound is tested first, so a menu that fills its column to the last row, with no empty
    // item to end it, is not read past the table.
    while (count < menuTable.lastRow && !menuTable(static_cast<int16_t>(count + 1), menu).empty())
        ++count;
    return count;
}

bool Choosable(const RunTables& run, int16_t menu, int16_t item) {
    if (item < 1 || item > ItemsOf(run.menuTable, menu)) return false;
    if (run.menuTable(item, menu) == kSeparator) return false;
    const DisabledFlags& flags = run.disabledFlags;
    // The flag table may be smaller than the menu table; items beyond its bounds count as enabled.
    if (item <= flags.lastRow && menu <= flags.lastMenu && flags(item, menu) != 0) return false;
    return true;
}

// A span is the title with one blank on each side, and the spans touch. For "File" and "Edit" they
// are columns 1 to 6 and 7 to 12, with the texts starting at 2 and 8 as DrawMenuBar puts them.
int16_t TitleSpanStart(const MenuTable& menuTable, int16_t menu) {
    int start = 1;
    for (int16_t m = 0; m < menu; ++m) start += static_cast<int>(menuTable(0, m).size()) + 2;
    // The sum is made in int and capped, so very long titles cannot wrap to a negative column.
    return static_cast<int16_t>(std::min(start, 0x7FFF));
}

int16_t TitleSpanEnd(const MenuTable& menuTable, int16_t menu) {
    const int end =
        TitleSpanStart(menuTable, menu) + static_cast<int>(menuTable(0, menu).size()) + 1;
    return static_cast<int16_t>(std::min(end, 0x7FFF));
}

// Covers box and shadow, for saving as well as restoring, so boxLeft, boxRight and itemCount must
// not change in between. It has itemCount + 3 rows; StartRun sizes BoxSave for lastRow + 3 rows of
// 80, the most it can need.
void BoxSaveRectangle(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right) {
    const MenuComponent& m = component;
    top = 2;
    left = m.boxLeft;
    bottom = static_cast<int16_t>(m.itemCount + 4);
    right = std::min<int16_t>(static_cast<int16_t>(m.boxRight + 3), kScreenColumns);
}

void DrawMenuBar(const MenuTable& menuTable, const int16_t& barAttr) {
    std::string line(kScreenColumns, ' ');
    int start = 2;  // column of the title's first character
    for (int16_t menu = 0; menu <= menuTable.lastMenu && start <= kScreenColumns; ++menu) {
        const std::string& title = menuTable(0, menu);
        // The loop condition keeps start within 80, so room is at least 1; a title starting in
        // column 78 keeps three characters.
        const std::size_t room = static_cast<std::size_t>(kScreenColumns - start + 1);
        line.replace(static_cast<std::size_t>(start - 1), std::min(title.size(), room),
                     title.substr(0, room));
        start += static_cast<int>(title.size()) + 2;
    }
    int row = 1, column = 1;
    platform::ConsoleCursor(row, column);
    platform::ConsoleMoveCursor(1, 1);
    services::PutTextAtCursorOnPage(line, barAttr);
    platform::ConsoleMoveCursor(row, column);
}

void OpenMenu(const RunTables& run, int16_t menuNo, int16_t& itemNo) {
    MenuComponent& m = component;
    CloseShownMenu(run);

    m.prevMenu = menuNo;
    m.boxLeft = TitleSpanStart(run.menuTable, menuNo);
    m.titleEnd = TitleSpanEnd(run.menuTable, menuNo);
    services::TintArea(1, m.boxLeft, 1, std::min(m.titleEnd, kScreenColumns), m.titleAttr);

    m.boxWidth = 0;
    m.hasChoices = 0;
    m.itemCount = ItemsOf(run.menuTable, menuNo);
    // An item that cannot be current becomes 0, and the loop below then picks the first choosable
    // one; without any, itemNo stays 0.
    if (itemNo != 0 && !Choosable(run, menuNo, itemNo)) itemNo = 0;
    for (int16_t i = 1; i <= m.itemCount; ++i) {
        // Separators and disabled items count towards the width too, as they are drawn in the same
        // box.
        m.boxWidth = std::max(m.boxWidth, static_cast<int16_t>(run.menuTable(i, menuNo).size()));
        if (Choosable(run, menuNo, i)) {
            m.hasChoices = -1;
            if (itemNo == 0) {
                itemNo = i;
                m.prevItem = i;
            }
        }
    }

    // A box that would reach past the screen's edge moves left; the title highlight stays.
    if (m.boxLeft + m.boxWidth + 3 >= kScreenColumns) {
        m.boxLeft = static_cast<int16_t>(kScreenColumns - m.boxWidth - 3);
    }
    // This is the blank inside the frame, the last column of the highlight bar.
    m.boxRight = static_cast<int16_t>(m.boxLeft + m.boxWidth + 2);
    // A menu without items shows only its title; the width of 0 tells CloseShownMenu and EndRun
    // that there is nothing to restore.
    if (m.boxWidth == 0) return;

    int16_t top, left, bottom, right;
    BoxSaveRectangle(top, left, bottom, right);
    // The screen must be saved before DrawBox writes over it.
    services::SaveArea(top, left, bottom, right, m.BoxSave.data());
    DrawBox(run, menuNo);
}

void MarkItem(const RunTables& run, int16_t itemNo) {
    MenuComponent& m = component;
    if (m.hasChoices != 0 && m.boxWidth != 0) {
        // The old row is reset before the new one is lit, so when both are the same row it ends
        // highlighted. The columns from boxLeft + 1 to boxRight leave the frame untouched.
        if (m.prevItem > 0) {
            services::TintArea(
                static_cast<int16_t>(m.prevItem + 2), static_cast<int16_t>(m.boxLeft + 1),
                static_cast<int16_t>(m.prevItem + 2), m.boxRight, run.scheme.menuItemAttr);
        }
        if (itemNo > 0) {
            services::TintArea(
                static_cast<int16_t>(itemNo + 2), static_cast<int16_t>(m.boxLeft + 1),
                static_cast<int16_t>(itemNo + 2), m.boxRight, run.scheme.menuHighlightAttr);
        }
    }
    platform::ConsoleMoveCursor(itemNo + 2, m.boxLeft + 1);
}

}  // namespace pulldown
