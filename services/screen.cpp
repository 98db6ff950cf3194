// Screen output and pointer primitives in display memory (services/screen.h).
#include "services/screen.h"

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/internal_state.h"

namespace services {

namespace {

using dos::kColourSegment;
using dos::kColourStatusPort;
using dos::kMonochromeCrtPort;
using dos::kMonochromeSegment;
using dos::kMonochromeStatusPort;
constexpr int kHerculesReads = 32768;
// A status port that never changes would hold the program forever; no real adapter takes
// anywhere near this many reads to begin a retrace.
constexpr int kRetraceReadLimit = 0x10000;

struct ScreenRecord {
    ScreenState screen;
    uint8_t mousePresent = 0;  // FFh once MouseReset found a driver that answered
};

// A zero segment or displayKind in here means that detection has not run yet. DisplayKind sets
// both together at its end, so the two tests agree.
static ScreenRecord state;

// The BIOS data area keeps the base port of the active CRT controller at 40h:63h, which tells a
// monochrome setup from a colour one.
uint16_t CrtPort() {
    return platform::PeekWord(0x40, 0x63);
}

// Fills the screen state on the first use of display memory.
void MakeSureDetected() {
    if (state.screen.segment == 0) DisplayKind();
}

// Where a page lies and how long its rows are, asked of the video BIOS at every call.
struct PageLayout {
    uint16_t pageStart = 0;  // byte offset of the page within the display segment
    uint16_t stride = 160;   // bytes from one row to the next
    uint8_t activePage = 0;
};

// Detection has to come first, because CellAt takes the segment from the shared state. With
// onActivePage false, pageStart stays 0 and the result addresses page zero, although activePage
// still names the page on show.
PageLayout LayoutOf(bool onActivePage) {
    MakeSureDetected();
    platform::VideoMode mode = platform::VideoGetMode();
    PageLayout layout;
    layout.activePage = mode.page;
    // A cell takes two bytes, so 80 columns give 160 bytes a row and 40 columns give 80.
    layout.stride = static_cast<uint16_t>(2 * mode.columns);
    if (onActivePage) {
        // The word at 40h:4Ch is the size of one page in bytes; with 4096 there, page 2 starts at
        // 8192.
        layout.pageStart = static_cast<uint16_t>(mode.page * platform::PeekWord(0x40, 0x4C));
    }
    return layout;
}

// Rows and columns count from 1. With pageStart 0 and stride 160, row 2, column 3 gives 160 + 4 =
// 164. Nothing is clipped, so a column past the end of a row lands in the next row.
CellPosition CellAt(const PageLayout& layout, int16_t row, int16_t column) {
    CellPosition at;
    at.segment = state.screen.segment;
    at.offset =
        static_cast<uint16_t>(layout.pageStart + (row - 1) * layout.stride + (column - 1) * 2);
    return at;
}

// Interrupts go back on after the one access that followed RetraceWait.
void RetraceDone() {
    if (state.screen.retracePort != 0) platform::EnableInterrupts();
}

// Ordinary memory is a block of 16-bit cells, character in the low byte; `offset` counts its
// bytes.
uint8_t MemoryByte(const CellPosition& at, uint16_t offset) {
    // Offset 5, for example, is the high byte of cell 2, that is, its attribute.
    uint16_t cell = at.memory[offset / 2];
    return static_cast<uint8_t>(offset % 2 == 0 ? cell & 0xFF : cell >> 8);
}

void SetMemoryByte(const CellPosition& at, uint16_t offset, uint8_t value) {
    uint16_t& cell = at.memory[offset / 2];
    if (offset % 2 == 0) {
        cell = static_cast<uint16_t>((cell & 0xFF00) | value);
    } else {
        cell = static_cast<uint16_t>((cell & 0x00FF) | (value << 8));
    }
}

// Writes one byte and moves on by one, which leaves a position that stood on a character standing
// on its attribute. The wait and RetraceDone must enclose the single access, since the wait may
// return with interrupts off.
void StoreByte(CellPosition& at, uint8_t value) {
    if (at.memory != nullptr) {
        SetMemoryByte(at, at.offset, value);
    } else {
        RetraceWait();
        platform::PokeByte(at.segment, at.offset, value);
        RetraceDone();
    }
    at.offset = static_cast<uint16_t>(at.offset + 1);
}

uint8_t LoadByte(CellPosition& at) {
    uint8_t value = 0;
    if (at.memory != nullptr) {
        value = MemoryByte(at, at.offset);
    } else {
        RetraceWait();
        value = platform::PeekByte(at.segment, at.offset);
        RetraceDone();
    }
    at.offset = static_cast<uint16_t>(at.offset + 1);
    return value;
}

// Moves on by a whole cell. In ordinary memory the cell goes in as two bytes, so an odd offset
// works too: at offset 3 the bytes land in cells 1 and 2.
void StoreCell(CellPosition& at, uint16_t cell) {
    if (at.memory != nullptr) {
        SetMemoryByte(at, at.offset, static_cast<uint8_t>(cell & 0xFF));
        SetMemoryByte(at, static_cast<uint16_t>(at.offset + 1), static_cast<uint8_t>(cell >> 8));
    } else {
        RetraceWait();
        platform::PokeWord(at.segment, at.offset, cell);
        RetraceDone();
    }
    at.offset = static_cast<uint16_t>(at.offset + 2);
}

uint16_t LoadCell(CellPosition& at) {
    uint16_t cell = 0;
    if (at.memory != nullptr) {
        cell = static_cast<uint16_t>(MemoryByte(at, at.offset) |
                                     (MemoryByte(at, static_cast<uint16_t>(at.offset + 1)) << 8));
    } else {
        RetraceWait();
        cell = platform::PeekWord(at.segment, at.offset);
        RetraceDone();
    }
    at.offset = static_cast<uint16_t>(at.offset + 2);
    return cell;
}

// Character 41h with attribute 1Eh gives 1E41h; the low byte comes first in memory, so the
// character precedes its attribute.
uint16_t MakeCell(uint8_t character, uint8_t attribute) {
    return static_cast<uint16_t>(character | (attribute << 8));
}

// One piece of text output: the cell, or the character alone for KeepAttribute.
void PutPiece(CellPosition& at, uint8_t character, uint8_t attribute) {
    if (attribute == KeepAttribute) {
        PutCharOnly(at, character);
        // PutCharOnly stopped on the attribute byte; stepping over it leaves the old colour in
        // place and makes both branches advance by one cell.
        at.offset = static_cast<uint16_t>(at.offset + 1);
    } else {
        PutCell(at, character, attribute);
    }
}

// The cursor is read from the active page in either case, but with onActivePage false the text
// goes to the same row and column of page zero. The cursor itself is not moved.
void PutTextFromCursor(const std::string& text, int16_t attribute, bool onActivePage) {
    if (text.empty()) return;
    PageLayout layout = LayoutOf(onActivePage);
    platform::CursorInfo cursor = platform::VideoGetCursor(layout.activePage);
    // The BIOS counts cursor rows and columns from 0, CellAt from 1.
    CellPosition at = CellAt(layout, static_cast<int16_t>(cursor.row + 1),
                             static_cast<int16_t>(cursor.column + 1));
    uint8_t attr = static_cast<uint8_t>(attribute & 0xFF);
    if (attr == KeepAttribute) {
        for (char c : text) PutPiece(at, static_cast<uint8_t>(c), attr);
    } else {
        PutTextCells(at, text.data(), static_cast<int16_t>(text.size()), attr);
    }
}

struct FramePieces {
    uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

FramePieces PiecesOfStyle(uint8_t style) {
    switch (style) {
        case 1:
            return {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
        case 2:
            return {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
        case 3:
            return {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE};
        case 4:
            return {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD};
        default:
            // A style other than 1 to 4 is itself the character for the whole frame: style 42
            // draws sides and corners with character 42.
            return {style, style, style, style, style, style};
    }
}

// Expects a width of at least 2, as both end pieces are written whatever the width. The position
// is a copy, so the caller's does not move.
void FrameEdge(CellPosition at, uint8_t left, uint8_t middle, uint8_t right, int16_t width,
               uint8_t attribute) {
    PutPiece(at, left, attribute);
    for (int16_t i = 0; i < width - 2; ++i) PutPiece(at, middle, attribute);
    PutPiece(at, right, attribute);
}

}  // namespace

const ScreenState& CurrentScreenState() {
    MakeSureDetected();
    return state.screen;
}

// Runs the tests in a fixed order and keeps the first kind that fits; later tests run only while
// kind is still 0. The answer is stored, so the ports and the BIOS are asked once until
// ResetScreenState.
int16_t DisplayKind() {
    if (state.screen.displayKind != 0) return state.screen.displayKind;

    const uint16_t crtPort = CrtPort();
    const bool monochromePort = crtPort == kMonochromeCrtPort;
    uint16_t segment = kColourSegment;
    uint16_t retracePort = 0;
    int16_t kind = 0;

    if (monochromePort) {
        segment = kMonochromeSegment;
        // Bit 7 of the status port is compared with its first reading; a single change within the
        // read limit settles the kind as 2, and a bit that stands still leaves the question to the
        // tests below.
        const uint8_t first = platform::PortIn(kMonochromeStatusPort) & 0x80;
        for (int i = 0; i < kHerculesReads && kind == 0; ++i) {
            if ((platform::PortIn(kMonochromeStatusPort) & 0x80) != first) kind = 2;
        }
    }
    if (kind == 0) {
        platform::DisplayCombination combination = platform::VideoDisplayCombination();
        // The BIOS returns 1Ah in AL when it supports the display combination call; without that,
        // activeCode means nothing.
        if (combination.al == 0x1A) {
            if (combination.activeCode == 7) {
                kind = monochromePort ? 6 : 11;
            } else if (combination.activeCode == 8) {
                kind = monochromePort ? 6 : 7;
            }
        }
    }
    if (kind == 0) {
        platform::EnhancedAdapterInfo enhanced = platform::VideoEnhancedAdapterInfo();
        // BL still holding 10h means that no enhanced adapter's BIOS answered the call.
        if (enhanced.bl != 0x10) {
            const uint8_t switches = enhanced.cl & 6;
            // When both switch bits are set and BH is not 0, no kind is chosen here and the tests
            // below decide.
            if (switches != 6) {
                kind = enhanced.bh == 0 ? 5 : 4;
            } else if (enhanced.bh == 0) {
                kind = 10;
            }
        }
    }
    if (kind == 0 && monochromePort) kind = 1;
    if (kind == 0) {
        platform::DisplayCombination combination = platform::VideoDisplayCombination();
        if (combination.al == 0) {
            kind = 3;
            // This is the sole case that sets a retrace port. On the other kinds RetraceWait and
            // RetraceDone return at once and interrupts are left alone.
            retracePort = kColourStatusPort;
        } else {
            kind = combination.activeCode == 0x0B ? 8 : 9;
        }
    }

    state.screen.segment = segment;
    state.screen.retracePort = retracePort;
    state.screen.displayKind = kind;
    return kind;
}

void VideoInfo(int16_t& mode, int16_t& page, int16_t& pageSize, int16_t& rows, int16_t& columns) {
    platform::VideoMode video = platform::VideoGetMode();
    mode = video.mode;
    page = video.page;
    columns = video.columns;
    pageSize = static_cast<int16_t>(platform::PeekWord(0x40, 0x4C));
    // 25 rows stand unless an enhanced adapter runs on a colour port; the BIOS then keeps the last
    // row's number at 40h:84h, so 42 there means 43 rows.
    rows = 25;
    if (CrtPort() != kMonochromeCrtPort && platform::VideoEnhancedAdapterInfo().bl != 0x10) {
        rows = static_cast<int16_t>(platform::PeekByte(0x40, 0x84) + 1);
    }
}

// Foreground runs from 0 to 31, where 16 and up asks for the attribute's top bit. Foreground 30 on
// background 1 gives 14 + 16 + 128 = 158. Higher bits of either argument are dropped.
int16_t MakeAttribute(int16_t foreground, int16_t background) {
    int16_t attribute = static_cast<int16_t>((foreground & 15) + 16 * (background & 7));
    if ((foreground & 16) != 0) attribute = static_cast<int16_t>(attribute + 128);
    return attribute;
}

// Both corners belong to the area, and a bottom above top or a right before left writes nothing.
// With KeepAttribute the characters are blanked and the colours stay.
void BlankArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute) {
    PageLayout layout = LayoutOf(false);
    const uint8_t attr = static_cast<uint8_t>(attribute & 0xFF);
    for (int16_t row = top; row <= bottom; ++row) {
        CellPosition at = CellAt(layout, row, left);
        for (int16_t column = left; column <= right; ++column) PutPiece(at, ' ', attr);
    }
}

// Draws on page zero and leaves the inside of the frame as it was. The corners belong to the top
// and bottom edges, so the loop for the sides covers the rows strictly between them.
void FrameArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
               int16_t attribute) {
    PageLayout layout = LayoutOf(false);
    const FramePieces p = PiecesOfStyle(static_cast<uint8_t>(style & 0xFF));
    const uint8_t attr = static_cast<uint8_t>(attribute & 0xFF);
    const int16_t width = static_cast<int16_t>(right - left + 1);

    FrameEdge(CellAt(layout, top, left), p.topLeft, p.horizontal, p.topRight, width, attr);
    for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
        CellPosition at = CellAt(layout, row, left);
        PutPiece(at, p.vertical, attr);
        at = CellAt(layout, row, right);
        PutPiece(at, p.vertical, attr);
    }
    FrameEdge(CellAt(layout, bottom, left), p.bottomLeft, p.horizontal, p.bottomRight, width, attr);
}

void TintArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute) {
    PageLayout layout = LayoutOf(true);
    const uint8_t attr = static_cast<uint8_t>(attribute & 0xFF);
    // The driver's text pointer alters the cell beneath it and later puts the old contents back,
    // which would undo a change made while it is visible.
    MouseHidePointer();
    for (int16_t row = top; row <= bottom; ++row) {
        CellPosition at = CellAt(layout, row, left);
        for (int16_t column = left; column <= right; ++column) {
            at.offset = static_cast<uint16_t>(at.offset + 1);  // step over the character
            StoreByte(at, attr);
        }
    }
    MouseShowPointer();
}

void PutTextAtCursor(const std::string& text, int16_t attribute) {
    PutTextFromCursor(text, attribute, false);
}

void PutTextAtCursorOnPage(const std::string& text, int16_t attribute) {
    MouseHidePointer();
    PutTextFromCursor(text, attribute, true);
    MouseShowPointer();
}

// The buffer takes the rows one after another without gaps, so it needs height times width cells:
// 3 rows of 10 take 30, starting at byte offsets 0, 20 and 40.
void SaveArea(int16_t top, int16_t left, int16_t bottom, int16_t right, uint16_t* buffer) {
    PageLayout layout = LayoutOf(true);
    const int16_t width = static_cast<int16_t>(right - left + 1);
    MouseHidePointer();
    CellPosition to;
    to.memory = buffer;
    for (int16_t row = top; row <= bottom; ++row) {
        CopyCells(CellAt(layout, row, left), to, width);
        // CopyCells works on copies of both positions, so the buffer's offset has to be moved on
        // here.
        to.offset = static_cast<uint16_t>(to.offset + 2 * width);
    }
    MouseShowPointer();
}

// The rectangle must have the width and height it was saved with, or the rows in the buffer no
// longer line up. It goes to the page active now, which need not be the one it was saved from.
void RestoreArea(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint16_t* buffer) {
    PageLayout layout = LayoutOf(true);
    const int16_t width = static_cast<int16_t>(right - left + 1);
    MouseHidePointer();
    CellPosition from;
    from.memory = const_cast<uint16_t*>(buffer);  // only read from
    for (int16_t row = top; row <= bottom; ++row) {
        CopyCells(from, CellAt(layout, row, left), width);
        from.offset = static_cast<uint16_t>(from.offset + 2 * width);
    }
    MouseShowPointer();
}

// The length of text on entry says how many characters to read, and they replace its contents.
// Reading runs on from the end of a row into the next one.
void GetScreenText(int16_t row, int16_t column, std::string& text) {
    if (text.empty()) return;
    CellPosition at = CellAt(LayoutOf(false), row, column);
    for (char& c : text) {
        c = static_cast<char>(PeekChar(at));
        at.offset = static_cast<uint16_t>(at.offset + 1);  // step over the attribute
    }
}

void MouseReset(int16_t& present) {
    present = 0;
    // Interrupt 33h has its vector at 0:CCh, with the segment at 0:CEh. A zero segment means no
    // driver, and calling through it would jump into the vector table.
    if (platform::PeekWord(0, 0xCE) != 0) {
        platform::MouseRegisters registers;
        registers.ax = 0;
        platform::MouseInterrupt(registers);
        // A driver that is present answers FFFFh, which reads as -1 here and leaves FFh in the
        // flag.
        present = registers.ax;
    }
    state.mousePresent = static_cast<uint8_t>(present & 0xFF);
}

void MouseShowPointer() {
    if (state.mousePresent == 0) return;
    platform::MouseRegisters registers;
    registers.ax = 1;
    platform::MouseInterrupt(registers);
}

// The driver counts hides, so each needs its own MouseShowPointer before the pointer returns.
void MouseHidePointer() {
    if (state.mousePresent == 0) return;
    platform::MouseRegisters registers;
    registers.ax = 2;
    platform::MouseInterrupt(registers);
}

bool MousePresent() {
    return state.mousePresent != 0;
}

CellPosition CellOnActivePage(int16_t row, int16_t column) {
    return CellAt(LayoutOf(true), row, column);
}

CellPosition CellOnPageZero(int16_t row, int16_t column) {
    return CellAt(LayoutOf(false), row, column);
}

// Waits out a retrace already under way, then returns as a new one begins, so that the access gets
// its full length. Interrupts go off before the second wait, since a handler running in between
// could use that time up. The caller makes one access and must then enable them again.
void RetraceWait() {
    if (state.screen.retracePort == 0) return;
    const uint16_t port = state.screen.retracePort;
    for (int i = 0; i < kRetraceReadLimit && (platform::PortIn(port) & 1) != 0; ++i) {
    }
    platform::DisableInterrupts();
    for (int i = 0; i < kRetraceReadLimit && (platform::PortIn(port) & 1) == 0; ++i) {
    }
}

void PutCell(CellPosition& at, uint8_t character, uint8_t attribute) {
    StoreCell(at, MakeCell(character, attribute));
}

void PutCharOnly(CellPosition& at, uint8_t character) {
    StoreByte(at, character);
}

void FillCells(CellPosition& at, uint16_t cell, int16_t n) {
    for (int16_t i = 0; i < n; ++i) StoreCell(at, cell);
}

void PutTextCells(CellPosition& at, const char* text, int16_t n, uint8_t attribute) {
    for (int16_t i = 0; i < n; ++i)
        StoreCell(at, MakeCell(static_cast<uint8_t>(text[i]), attribute));
}

// Copies upwards one cell at a time, so when the areas overlap the target must not start above the
// source.
void CopyCells(CellPosition from, CellPosition to, int16_t n) {
    for (int16_t i = 0; i < n; ++i) StoreCell(to, LoadCell(from));
}

// Leaves the position on the attribute byte; a caller reading characters in a row has to step over
// it.
uint8_t PeekChar(CellPosition& at) {
    return LoadByte(at);
}

uint16_t PeekCell(CellPosition& at) {
    return LoadCell(at);
}

// The next use of the screen detects the adapter again, and the pointer routines stay idle until
// another MouseReset.
void ResetScreenState() {
    state = ScreenRecord{};
}

}  // namespace services
