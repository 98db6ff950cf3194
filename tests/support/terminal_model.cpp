/*
 * Keeps the screen that a terminal would show after the bytes a program wrote to it. Take cuts the
 * byte stream into control characters, escape sequences and UTF-8 characters, and holds back an
 * unfinished end until its next call. Characters go to Print, which stores them with the current
 * pen; sequences beginning with ESC [ go to Control, which moves the cursor, erases, shifts cells
 * or passes colours to Rendition. The cells lie row after row in one vector, so scrolling and
 * erasing work on ranges of indexes, and the terminal kind decides about wrapping at the margin
 * and the colour of erased cells.
 */
#include "support/terminal_model.h"

#include <algorithm>

namespace testing_support {
namespace {

constexpr char kEscape = '\x1b';

// The length of a UTF-8 character from its first byte; 1 for a byte that starts none.
std::size_t Utf8Length(unsigned char lead) {
    // A continuation byte (0x80 to 0xBF) and a byte from 0xF8 up give 1, and Utf8Decode then makes
    // U+FFFD of them.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

char32_t Utf8Decode(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1) return byte(0) < 0x80 ? byte(0) : U'\uFFFD';
    // The mask keeps the value bits of the first byte. For E2 94 80 the length is 3 and the mask
    // 0x0F: the value goes from 0x2 to 0x94 to 0x2500.
    char32_t value = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
    return value;
}

// A first number that is missing or 0 means the default, as terminals take it.
int First(const std::vector<int>& numbers, int otherwise) {
    return numbers.empty() || numbers[0] <= 0 ? otherwise : numbers[0];
}

}  // namespace

TerminalModel::TerminalModel(const TerminalKind& kind)
    : kind_(kind),
      rows_(kind.rows),
      columns_(kind.columns),
      cells_(static_cast<std::size_t>(kind.rows * kind.columns)) {}

// Row and column count from 0 and are not checked against the size.
const ModelCell& TerminalModel::At(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

ModelCell& TerminalModel::Cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

// `count` is in cells, not bytes, and the text stops at the right edge. Each character is encoded
// as UTF-8 again, so U+2500 gives the three bytes E2 94 80.
std::string TerminalModel::TextAt(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count && c < columns_; ++c) {
        char32_t character = At(row, c).character;
        if (character < 0x80) {
            text += static_cast<char>(character);
        } else if (character < 0x800) {
            text += static_cast<char>(0xC0 | (character >> 6));
            text += static_cast<char>(0x80 | (character & 0x3F));
        } else if (character < 0x10000) {
            text += static_cast<char>(0xE0 | (character >> 12));
            text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (character & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (character >> 18));
            text += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (character & 0x3F));
        }
    }
    return text;
}

// Keeps the top left part that both sizes share; added cells are empty. The lambda reads the old
// rows_ and columns_, so these may change only after both screens are copied. The saved screen is
// resized too, so that leaving the alternate screen brings back cells of the new size.
void TerminalModel::Resize(int rows, int columns) {
    auto resized = [&](const std::vector<ModelCell>& from) {
        std::vector<ModelCell> to(static_cast<std::size_t>(rows * columns));
        if (from.empty()) return to;
        for (int r = 0; r < std::min(rows, rows_); ++r) {
            for (int c = 0; c < std::min(columns, columns_); ++c) {
                to[static_cast<std::size_t>(r * columns + c)] =
                    from[static_cast<std::size_t>(r * columns_ + c)];
            }
        }
        return to;
    };
    cells_ = resized(cells_);
    saved_ = resized(saved_);
    rows_ = rows;
    columns_ = columns;
    cursorRow = std::min(cursorRow, rows - 1);
    cursorColumn = std::min(cursorColumn, columns - 1);
    wrapPending_ = false;
}

// Only a terminal with background erase gives erased cells the pen's background; the other
// attributes are never taken over.
ModelCell TerminalModel::Blank() const {
    ModelCell blank;
    if (kind_.backgroundErase) blank.background = pen_.background;
    return blank;
}

// Erases from index `from` up to but not including `to`. Both are clamped to the screen, and a
// `to` below `from` erases nothing.
void TerminalModel::EraseCells(int from, int to) {
    from = std::clamp(from, 0, rows_ * columns_);
    to = std::clamp(to, from, rows_ * columns_);
    std::fill(cells_.begin() + from, cells_.begin() + to, Blank());
}

// Above the bottom row only the cursor moves. On the bottom row the top row is lost, a blank one
// is added below, and `scrolled` counts it. The column stays.
void TerminalModel::LineFeed() {
    if (cursorRow < rows_ - 1) {
        ++cursorRow;
        return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.insert(cells_.end(), static_cast<std::size_t>(columns_), Blank());
    ++scrolled;
}

void TerminalModel::Print(char32_t character) {
    // The wrap left open by a character in the last column happens now, before this one is stored.
    if (wrapPending_) {
        wrapPending_ = false;
        cursorColumn = 0;
        LineFeed();
    }
    if (insertMode_) {
        // Insert mode shifts the rest of the row one cell right, and the row's last cell is lost.
        auto rowStart = cells_.begin() + cursorRow * columns_;
        std::move_backward(rowStart + cursorColumn, rowStart + columns_ - 1, rowStart + columns_);
    }
    ModelCell cell = pen_;
    cell.character = character;
    Cell(cursorRow, cursorColumn) = cell;
    if (cursorColumn < columns_ - 1) {
        ++cursorColumn;
    } else if (kind_.autoMargins && kind_.lastColumnRule) {
        // With 80 columns the 80th character leaves the cursor in column 79, counted from 0; the
        // row is left only when another character is printed. A full bottom row therefore does not
        // scroll at once. Without automatic margins the cursor stays there too, and the next
        // character overwrites the cell.
        wrapPending_ = true;
    } else if (kind_.autoMargins) {
        cursorColumn = 0;
        LineFeed();
    }
}

void TerminalModel::Rendition(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        // An indexed colour takes three numbers: 38;5;196 sets foreground 196. Its last two are
        // skipped, or the 5 would be read as blink.
        if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
            (n == 38 ? pen_.foreground : pen_.background) = numbers[i + 2];
            i += 2;
        } else if (n == 0) {
            pen_ = ModelCell{};
        } else if (n == 1) {
            pen_.bold = true;
        } else if (n == 22) {
            pen_.bold = false;
        } else if (n == 4) {
            pen_.underline = true;
        } else if (n == 24) {
            pen_.underline = false;
        } else if (n == 5) {
            pen_.blink = true;
        } else if (n == 25) {
            pen_.blink = false;
        } else if (n == 7) {
            pen_.reverse = true;
        } else if (n == 27) {
            pen_.reverse = false;
        } else if (n >= 30 && n <= 37) {
            pen_.foreground = n - 30;
        } else if (n == 39) {
            pen_.foreground = -1;
        } else if (n >= 90 && n <= 97) {
            // The bright colours follow the first eight: 93 gives 93 - 90 + 8 = 11.
            pen_.foreground = n - 90 + 8;
        } else if (n >= 40 && n <= 47) {
            pen_.background = n - 40;
        } else if (n == 49) {
            pen_.background = -1;
        } else if (n >= 100 && n <= 107) {
            pen_.background = n - 100 + 8;
        }
    }
}

void TerminalModel::Control(const std::vector<int>& numbers, bool privateMode, char intermediate,
                            char final) {
    const int n = First(numbers, 1);
    const int here = cursorRow * columns_ + cursorColumn;
    const int rowStart = cursorRow * columns_;
    if (intermediate == ' ' && final == 'q') {
        cursorShape = numbers.empty() ? 0 : numbers[0];
        return;
    }
    if (intermediate != 0) return;
    // Colour changes leave an open wrap alone, since a program may change colours between the last
    // column and the next character. The other sequences that get here cancel it.
    if (final != 'm') wrapPending_ = false;
    if (privateMode) {
        if (final != 'h' && final != 'l') return;
        for (int mode : numbers) {
            if (mode == 25) cursorVisible = final == 'h';
            // Acts only on a real change. A second 'h' would otherwise save the alternate screen
            // over the main one.
            if ((mode == 1049 || mode == 1047 || mode == 47) && alternate != (final == 'h')) {
                alternate = final == 'h';
                if (alternate) {
                    savedRow_ = cursorRow;
                    savedColumn_ = cursorColumn;
                    saved_ = cells_;
                    EraseCells(0, rows_ * columns_);
                } else {
                    cells_ = saved_;
                    cursorRow = savedRow_;
                    cursorColumn = savedColumn_;
                }
            }
        }
        return;
    }
    switch (final) {
        case 'H':
        case 'f':
            // Positions in sequences count from 1, cells from 0: "5;10" goes to row 4, column 9.
            // Missing numbers mean 1, and positions beyond the screen go to its edge.
            cursorRow = std::clamp(First(numbers, 1) - 1, 0, rows_ - 1);
            cursorColumn =
                std::clamp((numbers.size() > 1 ? std::max(numbers[1], 1) : 1) - 1, 0, columns_ - 1);
            break;
        case 'A':
            cursorRow = std::max(cursorRow - n, 0);
            break;
        case 'B':
            cursorRow = std::min(cursorRow + n, rows_ - 1);
            break;
        case 'C':
            cursorColumn = std::min(cursorColumn + n, columns_ - 1);
            break;
        case 'D':
            cursorColumn = std::max(cursorColumn - n, 0);
            break;
        case 'G':
            cursorColumn = std::clamp(n - 1, 0, columns_ - 1);
            break;
        case 'd':
            cursorRow = std::clamp(n - 1, 0, rows_ - 1);
            break;
        case 'J': {
            const int which = numbers.empty() ? 0 : numbers[0];
            // The cell under the cursor is erased both towards the end and, through `here + 1`,
            // from the start.
            if (which == 0) EraseCells(here, rows_ * columns_);
            if (which == 1) EraseCells(0, here + 1);
            if (which == 2 || which == 3) EraseCells(0, rows_ * columns_);
            break;
        }
        case 'K': {
            const int which = numbers.empty() ? 0 : numbers[0];
            if (which == 0) EraseCells(here, rowStart + columns_);
            if (which == 1) EraseCells(rowStart, here + 1);
            if (which == 2) EraseCells(rowStart, rowStart + columns_);
            break;
        }
        case 'X':
            // Erases in place: nothing shifts, and the erasing stops at the row's end.
            EraseCells(here, std::min(here + n, rowStart + columns_));
            break;
        // Inserts blanks at the cursor; cells pushed past the row's end are lost. At column 70 of
        // 80 a count of 20 is cut to 10, so the shift stays within the row.
        case '@': {
            auto start = cells_.begin() + here;
            auto end = cells_.begin() + rowStart + columns_;
            const int count = std::min(n, columns_ - cursorColumn);
            std::move_backward(start, end - count, end);
            std::fill(start, start + count, Blank());
            break;
        }
        // Deletes cells at the cursor, pulls the rest of the row left and fills its end with
        // blanks.
        case 'P': {
            auto start = cells_.begin() + here;
            auto end = cells_.begin() + rowStart + columns_;
            const int count = std::min(n, columns_ - cursorColumn);
            std::move(start + count, end, start);
            std::fill(end - count, end, Blank());
            break;
        }
        case 'm':
            // A sequence without numbers means 0, which resets the pen.
            Rendition(numbers.empty() ? std::vector<int>{0} : numbers);
            break;
        case 'h':
        case 'l':
            for (int mode : numbers) {
                if (mode == 4) insertMode_ = final == 'h';
            }
            break;
        case 'r':
            cursorRow = 0;
            cursorColumn = 0;
            break;
        default:
            break;
    }
}

// Bytes may be cut anywhere between calls. A sequence or character is carried out only when it is
// complete, so each break out of the outer loop leaves `i` at its first byte, to be read again
// with the next bytes.
void TerminalModel::Take(const std::string& bytes) {
    const std::string text = pending_ + bytes;
    pending_.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == static_cast<unsigned char>(kEscape)) {
            if (i + 1 >= text.size()) break;
            const char next = text[i + 1];
            if (next == '[') {
                std::size_t k = i + 2;
                bool privateMode = false;
                char intermediate = 0;
                std::vector<int> numbers;
                // -1 means that no digit has come yet, so ";5" gives 0 and 5, while "5;" gives
                // only 5.
                int value = -1;
                for (; k < text.size(); ++k) {
                    const char c = text[k];
                    // A byte from '@' to '~' ends the sequence and names its action.
                    if (c >= 0x40 && c <= 0x7E) break;
                    if (c >= '0' && c <= '9') {
                        value = (value < 0 ? 0 : value * 10) + (c - '0');
                    } else if (c == ';' || c == ':') {
                        numbers.push_back(std::max(value, 0));
                        value = -1;
                    } else if (c == '?' || c == '>' || c == '<' || c == '=') {
                        privateMode = true;
                    } else if (c >= 0x20 && c <= 0x2F) {
                        intermediate = c;
                    }
                }
                if (k >= text.size()) break;
                if (value >= 0) numbers.push_back(value);
                Control(numbers, privateMode, intermediate, text[k]);
                i = k + 1;
            } else if (next == ']') {
                // Titles and similar strings are skipped. They end with BEL, one byte, or with ESC
                // and one more byte, so an ESC at the very end has to wait for its partner.
                std::size_t end = text.find_first_of("\a\x1b", i + 2);
                if (end == std::string::npos || (text[end] == kEscape && end + 1 >= text.size())) {
                    break;
                }
                i = end + (text[end] == '\a' ? 1 : 2);
            } else if (next == '(' || next == ')' || next == '*' || next == '+' || next == '#') {
                // These sequences have three bytes and change nothing in the model.
                if (i + 2 >= text.size()) break;
                i += 3;
            } else {
                if (next == '7') {
                    savedRow_ = cursorRow;
                    savedColumn_ = cursorColumn;
                } else if (next == '8') {
                    cursorRow = savedRow_;
                    cursorColumn = savedColumn_;
                } else if (next == 'M') {
                    cursorRow = std::max(cursorRow - 1, 0);
                } else if (next == 'D') {
                    LineFeed();
                }
                i += 2;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            switch (byte) {
                case '\r':
                    cursorColumn = 0;
                    wrapPending_ = false;
                    break;
                case '\n':
                case '\v':
                case '\f':
                    LineFeed();
                    wrapPending_ = false;
                    break;
                case '\b':
                    cursorColumn = std::max(cursorColumn - 1, 0);
                    wrapPending_ = false;
                    break;
                case '\t':
                    // Goes to the next multiple of 8, so column 10 becomes 16, but not beyond the
                    // last column.
                    cursorColumn = std::min((cursorColumn / 8 + 1) * 8, columns_ - 1);
                    break;
                default:
                    break;
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(byte);
        // The rest of this character comes with a later call.
        if (i + length > text.size()) break;
        Print(Utf8Decode(text, i, length));
        i += length;
    }
    // Empty when all was used; otherwise the unfinished sequence or character.
    pending_ = text.substr(i);
}

}  // namespace testing_support
