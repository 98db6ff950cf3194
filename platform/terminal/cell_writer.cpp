// The writer of changed cells (cell_writer.h): pens, moves, erases and the bottom right cell.
#include "cell_writer.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// DOS colour n as the terminal's colour of the same name (the order of setaf: black, red,
// green, yellow, blue, magenta, cyan, white).
constexpr int8_t kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Blanks fewer than this are written: an erase and the move after it are no shorter.
constexpr int kShortestErasedRun = 8;

// One presentation: the writer, its table, the cells to show and the bytes made so far.
struct Frame {
    CellWriter& writer;
    const TerminalCapabilities& table;
    const uint8_t* cells;
    std::string& out;
};

// Brightness of a text colour, for showing colours on a monochrome terminal.
int Luma(int colour) {
    int level = (colour & 8) ? 1 : 0;
    int red = ((colour & 4) ? 2 : 0) + level;
    int green = ((colour & 2) ? (colour == 6 ? 1 : 2) : 0) + level;
    int blue = ((colour & 1) ? 2 : 0) + level;
    return 299 * red + 587 * green + 114 * blue;
}

CellStyle StyleOf(CellWriter& writer, const TerminalCapabilities& table, uint8_t attribute) {
    CellStyle& style = writer.styles[attribute];
    if (style.known) return style;
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    style.flags = (attribute & 0x80) ? kBlink : 0;
    if (table.colour) {
        style.foreground = kAnsiOfDos[foreground & 7];
        if (foreground & 8) {
            if (table.sixteenColours) {
                style.foreground = static_cast<int8_t>(style.foreground + 8);
            } else {
                style.flags |= kBold;
            }
        }
        style.background = kAnsiOfDos[background];
    } else {
        // The monochrome display's rules where they apply (07h normal, 0Fh bright, 70h
        // inverse, 01h underlined, 00h and 77h blank); other colours are shown inverse when
        // the background is the brighter.
        style.blank = (foreground & 7) == background && !(foreground & 8);
        if (Luma(background) > Luma(foreground)) {
            style.flags |= kReverse;
        } else {
            if (foreground & 8) style.flags |= kBold;
            if ((foreground & 7) == 1 && background == 0) style.flags |= kUnderline;
        }
    }
    // What the terminal cannot show is left out.
    for (int flag = 0; flag < kFlagCount; ++flag) {
        if (table.flagOn[flag].empty()) style.flags &= static_cast<uint8_t>(~(1 << flag));
    }
    style.known = true;
    return style;
}

CellStyle StyleAt(Frame& frame, int index) {
    return StyleOf(frame.writer, frame.table, frame.cells[2 * index + 1]);
}

// Whether `piece` is one plain select-graphic-rendition sequence, ESC [ numbers m.
bool PlainRendition(const std::string& piece) {
    if (piece.size() < 3 || piece[0] != '\x1b' || piece[1] != '[' || piece.back() != 'm') {
        return false;
    }
    return std::all_of(piece.begin() + 2, piece.end() - 1,
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// Appends the pieces of one change of the pen, joining plain rendition sequences that follow
// each other into one: ESC [ 97 m and ESC [ 44 m become ESC [ 97;44 m.
struct RenditionWriter {
    std::string& out;
    std::size_t joinable = std::string::npos;  // where the last plain sequence in `out` starts

    void Add(const std::string& piece) {
        if (piece.empty()) return;
        if (!PlainRendition(piece)) {
            out += piece;
            joinable = std::string::npos;
            return;
        }
        if (joinable == std::string::npos) {
            joinable = out.size();
            out += piece;
            return;
        }
        out.pop_back();  // the 'm'
        if (out.size() == joinable + 2) out += '0';
        out += ';';
        std::string numbers = piece.substr(2, piece.size() - 3);
        out += numbers.empty() ? "0" : numbers;
        out += 'm';
    }
};

bool SamePen(const CellStyle& a, const CellStyle& b) {
    return a.flags == b.flags && a.foreground == b.foreground && a.background == b.background;
}

// Makes the terminal write with `to`, with the fewest pieces: attributes that go off need a
// reset, after which everything of `to` is set.
void SetPen(CellWriter& writer, const TerminalCapabilities& table, std::string& out,
            const CellStyle& to) {
    const CellStyle& from = writer.pen;
    if (writer.penKnown && SamePen(from, to)) return;
    bool reset = !writer.penKnown || (from.flags & ~to.flags) != 0 ||
                 (to.foreground < 0 && from.foreground >= 0) ||
                 (to.background < 0 && from.background >= 0);
    RenditionWriter rendition{out};
    if (reset) rendition.Add(writer.penKnown ? table.resetPenShort : table.resetPen);
    uint8_t flags = reset ? 0 : from.flags;
    int foreground = reset ? -1 : from.foreground;
    int background = reset ? -1 : from.background;
    for (int flag = 0; flag < kFlagCount; ++flag) {
        uint8_t bit = static_cast<uint8_t>(1 << flag);
        if ((to.flags & bit) && !(flags & bit)) rendition.Add(table.flagOn[flag]);
    }
    if (to.foreground >= 0 && to.foreground != foreground) {
        rendition.Add(table.foregrounds[to.foreground]);
    }
    if (to.background >= 0 && to.background != background) {
        rendition.Add(table.backgrounds[to.background]);
    }
    writer.pen = to;
    writer.penKnown = true;
}

const std::string& CursorTo(const TerminalCapabilities& table, int index) {
    return table.cursorAddress[static_cast<std::size_t>(index)];
}

const std::string& GlyphAt(Frame& frame, int index) {
    const uint8_t character = frame.cells[2 * index];
    return frame.table.glyphs[StyleAt(frame, index).blank ? ' ' : character];
}

// Brings the terminal's cursor to cell `index`: by address, by a move to the right, or by
// writing again the cells before it when they are in the pen already and that is shorter.
void MoveTo(Frame& frame, int index) {
    CellWriter& writer = frame.writer;
    if (writer.writeAt == index) return;
    std::string move = CursorTo(frame.table, index);
    const int at = writer.writeAt;
    if (at >= 0 && at < index && at / kScreenColumns == index / kScreenColumns) {
        if (!frame.table.cursorRight.empty()) {
            const std::string& right =
                frame.table.cursorRight[static_cast<std::size_t>(index - at)];
            if (right.size() < move.size()) move = right;
        }
        std::string again;
        for (int i = at; i < index && again.size() < move.size(); ++i) {
            if (!writer.penKnown || !SamePen(StyleAt(frame, i), writer.pen)) {
                again = move;
                break;
            }
            again += GlyphAt(frame, i);
        }
        if (again.size() < move.size()) move = again;
    }
    frame.out += move;
    writer.writeAt = index;
}

void WriteCell(Frame& frame, int index) {
    SetPen(frame.writer, frame.table, frame.out, StyleAt(frame, index));
    frame.out += GlyphAt(frame, index);
    // After the last column the cursor waits at the margin, or has wrapped: unknown.
    frame.writer.writeAt = index % kScreenColumns == kScreenColumns - 1 ? -1 : index + 1;
}

// Erases the run of blanks that starts at cell `index` (the cursor's) where that is shorter
// than writing them: all changed, of one colour without attributes. Gives the cells erased.
int EraseRun(Frame& frame, int index) {
    const TerminalCapabilities& table = frame.table;
    if (!table.eraseBlanks) return 0;
    const uint8_t* cells = frame.cells;
    const uint8_t attribute = cells[2 * index + 1];
    const CellStyle style = StyleAt(frame, index);
    if (style.flags != 0 || GlyphAt(frame, index) != " ") return 0;
    const uint8_t* shown = frame.writer.shown.data();
    int end = index + 1;
    const int rowEnd = (index / kScreenColumns + 1) * kScreenColumns;
    while (end < rowEnd && cells[2 * end + 1] == attribute && GlyphAt(frame, end) == " " &&
           (!frame.writer.shownValid || std::memcmp(cells + 2 * end, shown + 2 * end, 2) != 0)) {
        ++end;
    }
    const int run = end - index;
    if (run < kShortestErasedRun) return 0;
    const std::string& erase = table.eraseCharacters[static_cast<std::size_t>(run)];
    std::size_t after = end < rowEnd ? table.cursorRight[static_cast<std::size_t>(run)].size() : 0;
    if (erase.size() + after >= static_cast<std::size_t>(run)) return 0;
    SetPen(frame.writer, table, frame.out, style);
    frame.out += erase;
    return run;
}

// The bottom right cell on a terminal that scrolls when it is written: the cell is written one
// to the left and pushed into place by the one before it, inserted.
void WriteLastCell(Frame& frame) {
    constexpr int kLast = kScreenCells - 1;
    if (frame.table.insertCharacter.empty()) return;  // left as it is
    MoveTo(frame, kLast - 1);
    WriteCell(frame, kLast);
    frame.out += CursorTo(frame.table, kLast - 1);
    frame.out += frame.table.insertCharacter;
    frame.writer.writeAt = kLast - 1;
    WriteCell(frame, kLast - 1);
    frame.writer.writeAt = -1;
}

}  // namespace

void ForgetCells(CellWriter& writer) {
    writer.shownValid = false;
    writer.cleared = false;
    writer.writeAt = -1;
    writer.penKnown = false;
}

void Cleared(CellWriter& writer) {
    writer.penKnown = false;
    writer.writeAt = -1;
    writer.cleared = true;
}

void ForgetStyles(CellWriter& writer) {
    writer.styles = {};
    writer.penKnown = false;
}

// A pen not known (after a redraw was asked for) may be any: it is reset too, or a clear after
// it would paint the terminal in the last cell's colours.
void ResetPen(CellWriter& writer, const TerminalCapabilities& table, std::string& out) {
    if (writer.penKnown && SamePen(writer.pen, CellStyle{})) return;
    out += table.resetPen;
    writer.pen = CellStyle{};
    writer.penKnown = true;
}

bool WriteChangedCells(CellWriter& writer, const TerminalCapabilities& table, const uint8_t* cells,
                       bool cornerIsLast, std::string& out) {
    Frame frame{writer, table, cells, out};
    uint8_t* shown = writer.shown.data();
    bool changed = false;
    for (int i = 0; i < kScreenCells; ++i) {
        const uint8_t* cell = cells + 2 * i;
        uint8_t* before = shown + 2 * i;
        if (writer.shownValid) {
            if (cell[0] == before[0] && cell[1] == before[1]) continue;
        } else if (GlyphAt(frame, i) == " " && SamePen(StyleAt(frame, i), CellStyle{})) {
            // A blank in the terminal's own colours on the cleared screen.
            before[0] = cell[0];
            before[1] = cell[1];
            continue;
        }
        changed = true;
        before[0] = cell[0];
        before[1] = cell[1];
        if (i == kScreenCells - 1 && table.lastCellScrolls && cornerIsLast) {
            WriteLastCell(frame);
            continue;
        }
        MoveTo(frame, i);
        if (int run = EraseRun(frame, i); run > 0) {
            for (int k = i; k < i + run; ++k) std::memcpy(shown + 2 * k, cells + 2 * k, 2);
            i += run - 1;
            continue;
        }
        WriteCell(frame, i);
    }
    writer.shownValid = true;
    writer.cleared = false;
    return changed;
}

void MoveCursor(CellWriter& writer, const TerminalCapabilities& table, int index,
                std::string& out) {
    if (writer.writeAt == index) return;
    out += CursorTo(table, index);
    writer.writeAt = index;
}

}  // namespace platform
