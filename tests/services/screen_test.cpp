/*
 * Draws on simulated display adapters through the screen services and reads the cells back, to
 * check adapter detection, area drawing, text, saved areas, single-cell access and the mouse
 * pointer. A Screen object resets the services' saved state and starts a machine, so the first use
 * of the display has to find the adapter. Area tests lay a known pattern first and compare with a
 * value worked out per cell, while the retrace tests count accesses through the platform's
 * counters. Rows and columns count from 1 in the services and from 0 in the platform's cursor
 * calls.
 */
#include "services/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "services/internal_state.h"
#include "support/temp_dir.h"

namespace {

using platform::TestMachine;

// A test machine of one display kind on a drive of its own; the screen state starts anew.
class Screen {
  public:
    // The services' state is reset before the machine starts, so the adapter found for an earlier
    // Screen is not carried over to one of another kind.
    explicit Screen(int kind = 7, bool mouse = true) {
        services::ResetScreenState();
        TestMachine::Options options;
        options.displayKind = kind;
        options.mouse = mouse;
        options.drive = drive_.path();
        machine_ = std::make_unique<TestMachine>(options);
    }
    TestMachine& operator*() { return *machine_; }
    const std::string& drive() const { return drive_.path(); }
    TestMachine* operator->() { return machine_.get(); }

  private:
    testing_support::TempDir drive_;  // outlives the machine
    std::unique_ptr<TestMachine> machine_;
};

// Fills page 0 with a pattern of characters and attributes that differ from cell to cell.
void DrawPattern() {
    for (int16_t row = 1; row <= 25; ++row) {
        // PutCell moves at on by one cell, so the position is set once a row.
        services::CellPosition at = services::CellOnPageZero(row, 1);
        for (int column = 1; column <= 80; ++column) {
            services::PutCell(at, static_cast<uint8_t>('A' + (row + column) % 26),
                              static_cast<uint8_t>((row * 7 + column) % 255));
        }
    }
}

// Has to stay the same formula as in DrawPattern: cell (5, 10) holds 'A' + 15 % 26 = 'P'.
uint8_t PatternChar(int row, int column) {
    return static_cast<uint8_t>('A' + (row + column) % 26);
}
// The sum reaches 255 at (25, 80) alone, and the remainder turns that into 0, so attribute 255
// does not occur in the pattern. Cell (5, 10) gets 5 * 7 + 10 = 45.
uint8_t PatternAttr(int row, int column) {
    return static_cast<uint8_t>((row * 7 + column) % 255);
}

bool InRectangle(int row, int column, int top, int left, int bottom, int right) {
    return row >= top && row <= bottom && column >= left && column <= right;
}

TEST(DisplayKind, EveryAdapterGivesItsKindWithAConsistentScreenState) {
    for (int kind = 1; kind <= 11; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        Screen screen(kind);
        EXPECT_EQ(services::DisplayKind(), kind);
        EXPECT_EQ(services::DisplayKind(), kind);
        const services::ScreenState& state = services::CurrentScreenState();
        EXPECT_EQ(state.displayKind, kind);
        // Kinds 1, 2, 4 and 6 have their text at B000, the rest at B800. A retrace port is kept
        // for kind 3 alone, and 0 means that there is no waiting.
        const bool monochrome = kind == 1 || kind == 2 || kind == 4 || kind == 6;
        EXPECT_EQ(state.segment, monochrome ? 0xB000 : 0xB800);
        EXPECT_EQ(state.retracePort, kind == 3 ? 0x3DA : 0);
        // The segment found is the one the adapter shows.
        services::CellPosition at = services::CellOnPageZero(1, 1);
        services::PutCell(at, 'K', 0x1E);
        EXPECT_EQ(screen->CharAt(1, 1), 'K');
        EXPECT_EQ(screen->AttrAt(1, 1), 0x1E);
    }
}

TEST(DisplayKind, DetectionTakesItsStepsInOrder) {
    using platform::Adapter;
    struct Row {
        const char* name;
        Adapter adapter;
        int16_t kind;
    };
    // Adapter: CRT port, Hercules toggle, combination answers and code, enhanced answers, mono
    // flag and switches, retrace bit.
    const Row rows[] = {
        {"Hercules before the combination code", {0x3B4, true, true, 8, true, 1, 0, true}, 2},
        {"code 8 on a monochrome port", {0x3B4, false, true, 8, true, 1, 0, true}, 6},
        {"code 7 on a colour port", {0x3D4, false, true, 7, true, 0, 6, true}, 11},
        {"enhanced adapter before a later code", {0x3D4, false, true, 0x0B, true, 0, 9, true}, 5},
        {"enhanced monochrome switches 6, monochrome port",
         {0x3B4, false, false, 0, true, 1, 0x0E, true},
         1},
        {"enhanced monochrome switches 6, colour port",
         {0x3D4, false, false, 0, true, 1, 6, true},
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Screen screen;
        // The adapter's answers are set one by one here, so Screen's machine is stopped and
        // started again with them. No service has looked at the display since the state was reset,
        // so DisplayKind detects the new adapter.
        platform::MachineSettings settings;
        settings.adapter = row.adapter;
        settings.driveRoot = screen.drive();
        platform::StopMachine();
        platform::StartMachine(&*screen, settings);
        // The Hercules row answers the other probes too and still has to give 2; in the row with
        // code 0Bh the enhanced adapter wins with 5. A detection that took its steps in another
        // order would fail on such rows.
        EXPECT_EQ(services::DisplayKind(), row.kind);
        const services::ScreenState& state = services::CurrentScreenState();
        EXPECT_EQ(state.segment, row.adapter.crtPort == 0x3B4 ? 0xB000 : 0xB800);
        EXPECT_EQ(state.retracePort, row.kind == 3 ? 0x3DA : 0);
    }
}

TEST(DisplayKind, FirstDrawingDetectsTheAdapter) {
    Screen screen(1);
    // No call to DisplayKind comes first: BlankArea itself has to find segment B000, or the cell
    // would go to the wrong memory.
    services::BlankArea(1, 1, 1, 1, 0x70);
    EXPECT_EQ(screen->AttrAt(1, 1), 0x70);
    const services::ScreenState& state = services::CurrentScreenState();
    EXPECT_EQ(state.displayKind, 1);
    EXPECT_EQ(state.segment, 0xB000);
}

TEST(VideoInfo, GivesModePageSizeRowsAndColumns) {
    struct Row {
        int kind;
        int mode;
    };
    for (Row row : {Row{7, 3}, Row{1, 7}, Row{3, 3}}) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        Screen screen(row.kind);
        int16_t mode = -1, page = -1, pageSize = -1, rows = -1, columns = -1;
        services::VideoInfo(mode, page, pageSize, rows, columns);
        EXPECT_EQ(mode, row.mode);
        EXPECT_EQ(page, 0);
        // A page takes 4096 bytes though 25 * 80 * 2 is 4000; the offsets of later pages build on
        // the larger number.
        EXPECT_EQ(pageSize, 4096);
        EXPECT_EQ(rows, 25);
        EXPECT_EQ(columns, 80);
    }
}

TEST(VideoInfo, RowsComeFromTheBiosOnAnEnhancedColourAdapter) {
    Screen screen(7);
    // Byte 40:84 holds the number of the last row counted from 0, so 49 means 50 rows.
    platform::PokeByte(0x40, 0x84, 49);
    int16_t mode, page, pageSize, rows, columns;
    services::VideoInfo(mode, page, pageSize, rows, columns);
    EXPECT_EQ(rows, 50);
}

TEST(MakeAttribute, CombinesForegroundBackgroundAndBlink) {
    struct Row {
        int16_t foreground, background, attribute;
    };
    // The foreground's low four bits stay in place, its bit of value 16 becomes the blink bit 80h,
    // and the background keeps three bits: 7 on 9 gives (9 & 7) << 4 | 7 = 0x17. 31 on 7 fills the
    // whole byte, 255.
    const Row rows[] = {{15, 1, 0x1F}, {16, 0, 0x80}, {7, 9, 0x17},
                        {31, 7, 255},  {1, 7, 0x71},  {0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.foreground) + "," + std::to_string(row.background));
        EXPECT_EQ(services::MakeAttribute(row.foreground, row.background), row.attribute);
    }
}

struct Cell {
    uint8_t character;
    uint8_t attribute;
};

Cell Pattern(int row, int column) {
    return {PatternChar(row, column), PatternAttr(row, column)};
}

// The six characters of a frame style: horizontal, vertical, then the corners top left, top
// right, bottom left, bottom right.
using FrameChars = std::array<uint8_t, 6>;

struct Rectangle {
    int top, left, bottom, right;
    bool Holds(int row, int column) const {
        return InRectangle(row, column, top, left, bottom, right);
    }
};

// A cell of the pattern after a frame of `chars` was drawn round `r` with `attribute`.
Cell Framed(int row, int column, const Rectangle& r, const FrameChars& chars, int16_t attribute) {
    Cell cell = Pattern(row, column);
    const bool topOrBottom = (row == r.top || row == r.bottom) && r.Holds(row, column);
    const bool side = (column == r.left || column == r.right) && r.Holds(row, column);
    if (!topOrBottom && !side) return cell;
    cell.character = topOrBottom ? chars[0] : chars[1];
    // The corners come after the lines, since a corner cell is on a horizontal line too and would
    // otherwise keep chars[0].
    if (row == r.top && column == r.left) cell.character = chars[2];
    if (row == r.top && column == r.right) cell.character = chars[3];
    if (row == r.bottom && column == r.left) cell.character = chars[4];
    if (row == r.bottom && column == r.right) cell.character = chars[5];
    if (attribute != services::KeepAttribute) cell.attribute = static_cast<uint8_t>(attribute);
    return cell;
}

// An operation over an area, drawn over the pattern, and every cell as it must be afterwards.
struct AreaDrawing {
    std::string name;
    // Run after DrawPattern; expected is then asked for the cells of the whole screen, so it has
    // to answer for untouched ones too.
    std::function<void()> draw;
    std::function<Cell(int row, int column)> expected;
};

// The lambdas that use locals capture them by value, because they are called after this function
// has returned. That holds for the styles array too.
std::vector<AreaDrawing> AreaDrawings() {
    std::vector<AreaDrawing> drawings;
    const Rectangle blank{3, 5, 6, 20};
    drawings.push_back(
        {"BlankArea", [=] { services::BlankArea(3, 5, 6, 20, 0x4E); },
         [=](int row, int column) {
             return blank.Holds(row, column) ? Cell{' ', 0x4E} : Pattern(row, column);
         }});
    drawings.push_back({"BlankArea keeping the attributes",
                        [] { services::BlankArea(1, 1, 25, 80, services::KeepAttribute); },
                        [](int row, int column) {
                            return Cell{' ', PatternAttr(row, column)};
                        }});

    struct Style {
        int16_t style;
        FrameChars chars;
    };
    // Styles 1 to 4 choose a set of line characters; the other values here are used as the
    // character itself. 0x1DB & 0xFF is 0xDB, so it draws the same frame as 219.
    const Style styles[] = {
        {1, {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}},     {2, {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC}},
        {3, {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE}},     {4, {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD}},
        {219, {219, 219, 219, 219, 219, 219}},         {32, {32, 32, 32, 32, 32, 32}},
        {0x1DB, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB}},  // only the low byte counts
    };
    const Rectangle frame{4, 10, 9, 30};
    for (const Style& s : styles) {
        drawings.push_back(
            {"FrameArea style " + std::to_string(s.style),
             [=] { services::FrameArea(4, 10, 9, 30, s.style, 0x3F); },
             [=](int row, int column) { return Framed(row, column, frame, s.chars, 0x3F); }});
    }
    // Touches the left, right and bottom edges of the screen, so a frame one cell too wide would
    // show up in a neighbouring row.
    const Rectangle main{2, 1, 25, 80};
    drawings.push_back(
        {"FrameArea round the main screen", [] { services::FrameArea(2, 1, 25, 80, 2, 0x1F); },
         [=](int row, int column) { return Framed(row, column, main, styles[1].chars, 0x1F); }});
    const Rectangle small{5, 5, 7, 8};
    drawings.push_back({"FrameArea keeping the attributes",
                        [] { services::FrameArea(5, 5, 7, 8, 1, services::KeepAttribute); },
                        [=](int row, int column) {
                            return Framed(row, column, small, styles[0].chars,
                                          services::KeepAttribute);
                        }});

    const Rectangle tint{10, 20, 12, 60};
    for (int16_t attribute : {int16_t{0x2F}, int16_t{255}}) {  // 255 is written as it is
        drawings.push_back({"TintArea " + std::to_string(attribute),
                            [=] { services::TintArea(10, 20, 12, 60, attribute); },
                            [=](int row, int column) {
                                Cell cell = Pattern(row, column);
                                if (tint.Holds(row, column))
                                    cell.attribute = static_cast<uint8_t>(attribute);
                                return cell;
                            }});
    }
    return drawings;
}

TEST(AreaOperations, ChangeTheCellsTheyDrawAndLeaveTheRestAlone) {
    for (const AreaDrawing& drawing : AreaDrawings()) {
        SCOPED_TRACE(drawing.name);
        Screen screen;
        DrawPattern();
        drawing.draw();
        // Collects the wrong cells into one text, so a failure shows the shape of the damage
        // instead of up to 2000 separate messages.
        std::string wrong;
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const Cell expected = drawing.expected(row, column);
                if (screen->CharAt(row, column) != expected.character ||
                    screen->AttrAt(row, column) != expected.attribute) {
                    wrong += std::to_string(row) + ":" + std::to_string(column) + " ";
                }
            }
        }
        EXPECT_EQ(wrong, "");
    }
}

TEST(PutTextAtCursor, RunsOnIntoTheNextRowAndLeavesTheCursor) {
    Screen screen;
    // The platform counts from 0: row 23, column 79 is row 24, column 80 for the services, the
    // last cell of its row. B therefore lands at (25, 1).
    platform::VideoSetCursorPosition(0, 23, 79);
    services::PutTextAtCursor("AB", 0x1E);
    EXPECT_EQ(screen->CharAt(24, 80), 'A');
    EXPECT_EQ(screen->AttrAt(24, 80), 0x1E);
    EXPECT_EQ(screen->CharAt(25, 1), 'B');
    EXPECT_EQ(screen->AttrAt(25, 1), 0x1E);
    // The cursor is a start position that the service reads and leaves alone, so a second text
    // would overwrite the first unless the caller moves it.
    platform::CursorInfo cursor = platform::VideoGetCursor(0);
    EXPECT_EQ(cursor.row, 23);
    EXPECT_EQ(cursor.column, 79);
}

TEST(PutTextAtCursor, KeepAttributeAndEmptyText) {
    Screen screen;
    DrawPattern();
    platform::VideoSetCursorPosition(0, 4, 9);
    services::PutTextAtCursor("", 0x1E);
    EXPECT_EQ(screen->CharAt(5, 10), PatternChar(5, 10));
    services::PutTextAtCursor("xyz", services::KeepAttribute);
    EXPECT_EQ(screen->TextAt(5, 10, 3), "xyz");
    EXPECT_EQ(screen->TextAt(5, 13, 1), std::string(1, static_cast<char>(PatternChar(5, 13))));
    for (int column = 10; column <= 12; ++column) {
        EXPECT_EQ(screen->AttrAt(5, column), PatternAttr(5, column));
    }
}

TEST(PutTextAtCursor, WritesPageZeroWhileTheOnPageFormWritesTheActivePage) {
    Screen screen;
    platform::PokeByte(0x40, 0x62, 1);  // page 1 active
    // The cursor is set on page 1; on page 0 the same position, row 3 and column 5, is used for
    // the first text.
    platform::VideoSetCursorPosition(1, 2, 4);
    services::PutTextAtCursor("zero", 0x17);
    services::PutTextAtCursorOnPage("one", 0x71);
    // Page 0 starts at B800:0000, page 1 one page size (4096 bytes) further on; the cursor of
    // the active page places both.
    const uint16_t cell = (2 * 80 + 4) * 2;
    EXPECT_EQ(platform::PeekByte(0xB800, cell), 'z');
    EXPECT_EQ(platform::PeekByte(0xB800, cell + 1), 0x17);
    // The blank after the three letters shows that the longer text went to page 0 and did not
    // leave its last letter here.
    EXPECT_EQ(screen->TextAt(3, 5, 4), "one ");
    EXPECT_EQ(screen->AttrAt(3, 5), 0x71);
    EXPECT_EQ(platform::PeekByte(0xB800, 0x1000 + cell), 'o');
}

TEST(SaveArea, RestoreBringsBackEveryCellAfterDrawingOver) {
    Screen screen;
    DrawPattern();
    const int top = 5, left = 10, bottom = 8, right = 30;
    // One word per cell, both bounds included: 4 rows of 21 columns make 84.
    std::vector<uint16_t> buffer((bottom - top + 1) * (right - left + 1), 0);
    services::SaveArea(top, left, bottom, right, buffer.data());
    // Row after row, character in the low byte, attribute in the high byte.
    EXPECT_EQ(buffer[0], PatternChar(5, 10) | PatternAttr(5, 10) << 8);
    EXPECT_EQ(buffer[21], PatternChar(6, 10) | PatternAttr(6, 10) << 8);
    EXPECT_EQ(buffer.back(), PatternChar(8, 30) | PatternAttr(8, 30) << 8);

    // Wipes the saved cells, so a restore that did nothing could not pass. The blanks next to the
    // area must then stay.
    services::BlankArea(1, 1, 25, 80, 0x07);
    services::FrameArea(top, left, bottom, right, 2, 0x4F);
    services::RestoreArea(top, left, bottom, right, buffer.data());
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            SCOPED_TRACE(std::to_string(row) + ":" + std::to_string(column));
            ASSERT_EQ(screen->CharAt(row, column), PatternChar(row, column));
            ASSERT_EQ(screen->AttrAt(row, column), PatternAttr(row, column));
        }
    }
    EXPECT_EQ(screen->CharAt(top - 1, left), ' ');
    EXPECT_EQ(screen->CharAt(top, right + 1), ' ');
}

TEST(GetScreenText, ReadsAsManyCharactersAsTheTextHolds) {
    Screen screen;
    services::CellPosition at = services::CellOnPageZero(7, 78);
    services::PutTextCells(at, "HELLO", 5, 0x1E);
    // The length of text sets how many cells are read, so it has to be sized beforehand; an empty
    // text reads none.
    std::string text(5, ' ');
    services::GetScreenText(7, 78, text);
    EXPECT_EQ(text, "HELLO");  // runs on into row 8
    std::string one = " ";
    services::GetScreenText(8, 1, one);
    EXPECT_EQ(one, "L");
    std::string empty;
    services::GetScreenText(7, 78, empty);
    EXPECT_EQ(empty, "");
}

TEST(CellPrimitives, StoreAndReadCellsAndMovePositions) {
    Screen screen;
    services::CellPosition at = services::CellOnPageZero(2, 3);
    // The primitives move at as they go: PutCell by the two bytes of a cell, PutCharOnly by one,
    // which leaves at on the attribute byte. The added 1 brings it to column 5, where three c and
    // then de follow; lengths of 0 store nothing and leave at in place.
    services::PutCell(at, 'a', 0x12);
    services::PutCharOnly(at, 'b');
    at.offset += 1;
    services::FillCells(at, static_cast<uint16_t>('c' | 0x34 << 8), 3);
    services::FillCells(at, static_cast<uint16_t>('X' | 0x56 << 8), 0);
    services::PutTextCells(at, "de", 2, 0x56);
    services::PutTextCells(at, "ZZ", 0, 0x56);
    EXPECT_EQ(screen->TextAt(2, 3, 8), "abcccde ");
    EXPECT_EQ(screen->AttrAt(2, 3), 0x12);
    EXPECT_EQ(screen->AttrAt(2, 4), 0x07);  // the character alone was stored
    EXPECT_EQ(screen->AttrAt(2, 7), 0x34);
    EXPECT_EQ(screen->AttrAt(2, 9), 0x56);

    services::CellPosition read = services::CellOnPageZero(2, 3);
    // PeekCell steps over the whole of column 3; the two PeekChar calls then read column 4 byte by
    // byte, first the character and then its attribute 0x07.
    EXPECT_EQ(services::PeekCell(read), 'a' | 0x12 << 8);
    EXPECT_EQ(services::PeekChar(read), 'b');
    EXPECT_EQ(services::PeekChar(read), 0x07);

    // Display to ordinary memory and back, to another place.
    uint16_t cells[4] = {0, 0, 0, 0};
    services::CellPosition memory;
    memory.memory = cells;
    services::CopyCells(services::CellOnPageZero(2, 5), memory, 4);
    EXPECT_EQ(cells[0], 'c' | 0x34 << 8);
    EXPECT_EQ(cells[3], 'd' | 0x56 << 8);
    // memory still points at cells[0], because CopyCells does not move the caller's position.
    services::CopyCells(memory, services::CellOnPageZero(10, 1), 4);
    EXPECT_EQ(screen->TextAt(10, 1, 4), "cccd");
    services::CopyCells(services::CellOnPageZero(2, 3), services::CellOnPageZero(11, 1), 2);
    EXPECT_EQ(screen->TextAt(11, 1, 2), "ab");
    services::CopyCells(services::CellOnPageZero(2, 3), services::CellOnPageZero(12, 1), 0);
    EXPECT_EQ(screen->CharAt(12, 1), ' ');

    // Ordinary memory takes single characters as display memory does.
    services::CellPosition inMemory;
    inMemory.memory = cells;
    // Stores into the low byte of cells[0]; the next read takes the high byte, the attribute 0x34
    // left from the copy.
    services::PutCharOnly(inMemory, 'q');
    EXPECT_EQ(services::PeekChar(inMemory), 0x34);
    EXPECT_EQ(cells[0], 'q' | 0x34 << 8);
}

TEST(CellPrimitives, ActivePagePositionsFollowThePageSize) {
    Screen screen;
    platform::PokeByte(0x40, 0x62, 2);
    services::CellPosition active = services::CellOnActivePage(3, 4);
    services::CellPosition zero = services::CellOnPageZero(3, 4);
    EXPECT_EQ(zero.segment, 0xB800);
    EXPECT_EQ(zero.offset, (2 * 80 + 3) * 2);
    EXPECT_EQ(active.offset, 2 * 4096 + (2 * 80 + 3) * 2);
    services::PutCell(active, 'P', 0x2A);
    EXPECT_EQ(screen->CharAt(3, 4), 'P');
}

// Every operation that touches display memory, with the number of single accesses it makes.
struct Accesses {
    const char* name;
    void (*operation)();
    int count;
};

// A cell read or written counts as one access. A frame of 3 rows by 4 columns has 2 * 4 + 2 = 10
// cells, so a corner counts once; saving and restoring 6 cells makes 12; a display to display copy
// of 3 cells reads 3 and writes 3. Attribute 255 gives the same numbers.
const Accesses kAccesses[] = {
    {"BlankArea", [] { services::BlankArea(1, 1, 2, 10, 0x1F); }, 20},
    {"BlankArea 255", [] { services::BlankArea(1, 1, 2, 10, 255); }, 20},
    {"FrameArea", [] { services::FrameArea(3, 3, 5, 6, 1, 0x1F); }, 10},
    {"FrameArea 255", [] { services::FrameArea(3, 3, 5, 6, 1, 255); }, 10},
    {"TintArea", [] { services::TintArea(1, 1, 1, 5, 0x1F); }, 5},
    {"PutTextAtCursor", [] { services::PutTextAtCursor("abc", 0x1F); }, 3},
    {"PutTextAtCursor 255", [] { services::PutTextAtCursor("abc", 255); }, 3},
    {"PutTextAtCursorOnPage", [] { services::PutTextAtCursorOnPage("abcd", 0x1F); }, 4},
    {"SaveArea and RestoreArea",
     [] {
         uint16_t buffer[6];
         services::SaveArea(1, 1, 2, 3, buffer);
         services::RestoreArea(1, 1, 2, 3, buffer);
     },
     12},
    {"GetScreenText",
     [] {
         std::string text(4, ' ');
         services::GetScreenText(1, 1, text);
     },
     4},
    {"CopyCells display to display",
     [] { services::CopyCells(services::CellOnPageZero(1, 1), services::CellOnPageZero(2, 1), 3); },
     6},
};

TEST(RetraceWait, OnTheColourGraphicsAdapterEveryAccessWaitsForARetrace) {
    for (const Accesses& row : kAccesses) {
        SCOPED_TRACE(row.name);
        Screen screen(3);
        int16_t present;
        services::MouseReset(present);
        services::MouseShowPointer();
        // The first use of the display also detects the adapter. Doing it before the counters are
        // read keeps that out of the differences.
        services::CellPosition warmUp = services::CellOnPageZero(25, 80);
        services::PeekCell(warmUp);
        const int starts = platform::RetraceStartCount();
        const int disables = platform::InterruptDisableCount();
        row.operation();
        EXPECT_EQ(platform::RetraceStartCount() - starts, row.count);
        EXPECT_EQ(platform::InterruptDisableCount() - disables, row.count);
    }
}

TEST(RetraceWait, NoOtherKindWaits) {
    // Kind 3 is left out. The counters are compared with 0 directly, so they must start anew with
    // a new Screen, and detection on these kinds must not wait either.
    for (int kind : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) {
        for (const Accesses& row : kAccesses) {
            SCOPED_TRACE(std::string(row.name) + " on kind " + std::to_string(kind));
            Screen screen(kind);
            row.operation();
            EXPECT_EQ(platform::RetraceStartCount(), 0);
            EXPECT_EQ(platform::InterruptDisableCount(), 0);
        }
    }
}

// The driver's pointer starts in the middle of the screen: x 320, y 96 is row 13, column 41.
constexpr int kPointerRow = 13;
// A cell is 8 by 8 in the driver's units: 320 / 8 + 1 = 41 and 96 / 8 + 1 = 13.
constexpr int kPointerColumn = 41;

TEST(MouseReset, WithoutADriverNothingIsCalled) {
    Screen screen(7, false);
    // The mouse driver answers interrupt 33h, whose vector lies at 33h * 4 = CCh; the word at CEh
    // is its segment, and 0 there means that no driver is installed.
    EXPECT_EQ(platform::PeekWord(0, 0xCE), 0);
    int16_t present = 99;
    services::MouseReset(present);
    EXPECT_EQ(present, 0);
    EXPECT_FALSE(services::MousePresent());
    services::MouseShowPointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x07);
}

TEST(MouseReset, AVectorSegmentOfZeroMeansNoDriverEvenWhenOneWouldAnswer) {
    Screen screen(7, true);
    // The segment alone decides: with it cleared, MouseReset must report no mouse although the
    // driver is there.
    platform::PokeWord(0, 0xCE, 0);
    int16_t present = 99;
    services::MouseReset(present);
    EXPECT_EQ(present, 0);
    EXPECT_FALSE(services::MousePresent());
    // The driver is in memory but was never reset or asked to show its pointer.
    services::MouseShowPointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x07);
}

TEST(MouseReset, AVectorWithoutADriverBehindIt) {
    Screen screen(7, false);
    // Here the segment suggests a driver, so the answer to the reset has to decide, and without
    // one present becomes 0.
    platform::PokeWord(0, 0xCE, 0xC800);
    int16_t present = 99;
    services::MouseReset(present);
    EXPECT_EQ(present, 0);
    EXPECT_FALSE(services::MousePresent());
}

TEST(MousePointer, ShowAndHideFollowTheDriversCount) {
    Screen screen;
    services::BlankArea(1, 1, 25, 80, 0x1E);
    int16_t present = 0;
    services::MouseReset(present);
    EXPECT_EQ(present, -1);
    EXPECT_TRUE(services::MousePresent());
    // (0x1E & 0x77) ^ 0x77 = 0x61, so the bright bit of the foreground is dropped as well.
    const uint8_t inverted = 0x61;  // 1Eh with foreground and background colours inverted
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x1E);
    // The driver keeps a count: -1 after the reset, 0 after this call, which shows the pointer.
    // Two hides take it to -2, so the first show afterwards gives -1 and the pointer stays hidden
    // until the second.
    services::MouseShowPointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), inverted);
    services::MouseHidePointer();
    services::MouseHidePointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x1E);
    services::MouseShowPointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x1E);
    services::MouseShowPointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), inverted);
}

TEST(MousePointer, SaveAndRestoreLeaveThePointerOutOfTheCells) {
    Screen screen;
    services::BlankArea(1, 1, 25, 80, 0x1E);
    int16_t present;
    services::MouseReset(present);
    services::MouseShowPointer();
    ASSERT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x61);

    const int top = 12, left = 40, bottom = 14, right = 42;
    uint16_t buffer[9];
    // The pointer is drawn into display memory, so it has to be out of the way while SaveArea
    // reads; otherwise the middle cell would be saved as 0x61.
    services::SaveArea(top, left, bottom, right, buffer);
    for (uint16_t cell : buffer) EXPECT_EQ(cell, ' ' | 0x1E << 8);
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x61);  // shown again

    // Tinting under a visible pointer has to change the cell beneath it, not the inverted one on
    // show; the pointer then appears as (0x40 & 0x77) ^ 0x77 = 0x37.
    services::TintArea(top, left, bottom, right, 0x40);
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x37);  // 40h inverted
    EXPECT_EQ(screen->AttrAt(top, left), 0x40);
    services::RestoreArea(top, left, bottom, right, buffer);
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x61);
    // Hiding uncovers the real cell: 0x1E shows that the restore wrote the saved attribute and not
    // the pointer's.
    services::MouseHidePointer();
    EXPECT_EQ(screen->AttrAt(kPointerRow, kPointerColumn), 0x1E);
    EXPECT_EQ(screen->AttrAt(top, left), 0x1E);
}

}  // namespace
