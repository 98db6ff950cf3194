// The one-line text field editor. While an edit runs, the field's content lives in the display
// memory cells themselves: the text is read when the field is set up (and again for Alt+R) and
// written back once, when the edit ends.
#include "services/field_editor.h"

#include "platform/pc.h"
#include "services/internal_state.h"
#include "services/screen.h"

namespace services {
namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanDel = 0x53;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanAltC = 0x2E;
constexpr uint8_t kScanAltR = 0x13;
constexpr uint8_t kScanIns = 0x52;

// The field of the last edit, kept so that a caller can resume it.
struct EditorState {
    uint16_t pageSegment = 0;  // display memory of the active page when the field was set up
    uint8_t page = 0;
    uint8_t rowBytes = 0;     // 2 x screen columns
    uint16_t fieldStart = 0;  // byte offset in the page of cell `first`
    uint16_t fieldEnd = 0;    // byte offset in the page of cell `last`
    int16_t width = 0;        // W; 0 = no field set up yet
    uint8_t row = 0;          // 0-based screen row of the field
    uint8_t first = 0;        // 0-based screen columns of the first and last cell
    uint8_t last = 0;
    uint8_t editRow = 0;  // where the cursor was when the last edit ended
    uint8_t editColumn = 0;
    uint8_t insertMode = 0;
    uint8_t upperCase = 0;
    uint8_t editAttr = 0;
    uint8_t savedStartLine = 0;  // the cursor shape found at set-up
    uint8_t savedEndLine = 0;
};

EditorState state;

CellPosition CellAt(int column) {
    return CellPosition{state.pageSegment,
                        static_cast<uint16_t>(state.fieldStart + 2 * (column - state.first)),
                        nullptr};
}

uint8_t CharAt(int column) {
    CellPosition at = CellAt(column);
    return PeekChar(at);
}

void StoreCharAt(int column, uint8_t character) {
    CellPosition at = CellAt(column);
    PutCharOnly(at, character);
}

uint8_t Shown(uint8_t character) {
    if (state.upperCase == 1 && character >= 'a' && character <= 'z') {
        return static_cast<uint8_t>(character - 'a' + 'A');
    }
    return character;
}

// The text's characters into the field's cells, upper-cased as at set-up, in the edit attribute.
void StoreText(const std::string& text) {
    CellPosition at = CellAt(state.first);
    for (int i = 0; i < state.width; ++i) {
        PutCell(at, Shown(static_cast<uint8_t>(text[i])), state.editAttr);
    }
}

// A new attribute for every cell of the field; the characters stay.
void TintField(uint8_t attribute) {
    CellPosition at = CellAt(state.first);
    for (int i = 0; i < state.width; ++i) {
        ++at.offset;  // the attribute byte of the cell
        PutCharOnly(at, attribute);
    }
}

void SetCursorShapeForMode() {
    const int16_t kind = CurrentScreenState().displayKind;
    const bool monochrome = kind == 1 || kind == 2;
    if (state.insertMode == 1) {
        platform::VideoSetCursorShape(monochrome ? 6 : 3, monochrome ? 13 : 7);
    } else {
        platform::VideoSetCursorShape(monochrome ? 12 : 6, monochrome ? 13 : 7);
    }
}

// Cells c + 1 .. last one cell to the left, a blank character entering the last cell.
void DeleteAt(int c) {
    if (c < state.last) CopyCells(CellAt(c + 1), CellAt(c), static_cast<int16_t>(state.last - c));
    StoreCharAt(state.last, kBlank);
}

// Cells c .. last - 1 one cell to the right, from the far end; the last cell's content is lost.
void OpenAt(int c) {
    for (int from = state.last - 1; from >= c; --from) CopyCells(CellAt(from), CellAt(from + 1), 1);
}

// The cell after the last non-blank one, or the last cell, or the first when all are blank.
int EndColumn() {
    for (int column = state.last; column >= state.first; --column) {
        if (CharAt(column) != kBlank) return column == state.last ? column : column + 1;
    }
    return state.first;
}

bool NumericCharacter(uint8_t character) {
    return (character >= '0' && character <= '9') || character == '-' || character == '+' ||
           character == '.' || character == 'E' || character == 'e';
}

// Returns false on a new field with an empty text, where nothing is to be edited.
bool SetUpField(const std::string& text, int16_t upperCase, int16_t editAttr, int16_t row,
                int16_t column) {
    if (CurrentScreenState().segment == 0) DisplayKind();
    const platform::VideoMode mode = platform::VideoGetMode();
    const uint16_t pageBytes = platform::PeekWord(0x40, 0x4C);
    state.pageSegment =
        static_cast<uint16_t>(CurrentScreenState().segment + mode.page * (pageBytes / 16));
    state.page = mode.page;
    state.rowBytes = static_cast<uint8_t>(2 * mode.columns);
    const platform::CursorInfo cursor = platform::VideoGetCursor(mode.page);
    state.savedStartLine = cursor.startLine;
    state.savedEndLine = cursor.endLine;
    state.insertMode =
        static_cast<int8_t>(cursor.endLine) - static_cast<int8_t>(cursor.startLine) >= 4 ? 1 : 0;
    state.row = static_cast<uint8_t>(row - 1);
    state.first = state.last = static_cast<uint8_t>(column - 1);
    state.fieldStart = static_cast<uint16_t>(state.row * state.rowBytes + state.first * 2);
    state.upperCase = static_cast<uint8_t>(upperCase);
    state.editAttr = static_cast<uint8_t>(editAttr);
    state.width = static_cast<int16_t>(text.size());
    if (state.width == 0) {
        platform::VideoSetCursorShape(state.savedStartLine, state.savedEndLine);
        return false;
    }
    state.last = static_cast<uint8_t>(state.first + state.width - 1);
    state.fieldEnd = static_cast<uint16_t>(state.fieldStart + 2 * (state.width - 1));
    StoreText(text);
    return true;
}

// The end of the edit: the field written into `text`, recoloured, the cursor shape put back.
void EndEdit(std::string& text, int16_t& keptLength, int c, int16_t doneAttr) {
    state.editRow = state.row;
    state.editColumn = static_cast<uint8_t>(c);
    keptLength = 0;
    for (int column = state.last; column >= state.first; --column) {
        if (CharAt(column) != kBlank) {
            keptLength = static_cast<int16_t>(column - state.first + 1);
            break;
        }
    }
    CellPosition at = CellAt(state.first);
    for (int i = 0; i < state.width; ++i) text[i] = static_cast<char>(PeekCell(at) & 0xFF);
    TintField(static_cast<uint8_t>(doneAttr));
    platform::VideoSetCursorShape(state.savedStartLine, state.savedEndLine);
}

}  // namespace

int16_t EditTextField(std::string& text, int16_t& keptLength, int16_t& keyCode, int16_t numericOnly,
                      int16_t upperCase, int16_t doneAttr, int16_t editAttr, int16_t row,
                      int16_t column) {
    const uint8_t request = static_cast<uint8_t>(keyCode);
    // A resume needs the field of an earlier call and the same text; anything else is a new
    // field, so that the end steps never write past the text's end.
    const bool resume = (request == 1 || request == 2) && state.width > 0 &&
                        text.size() == static_cast<std::size_t>(state.width);
    int c = 0;
    if (resume) {
        if (request == 1) {
            c = state.editColumn;
        } else {
            c = column - 1;
            if (c < state.first) c = state.first;
            if (c > state.last) c = state.last;
        }
        TintField(static_cast<uint8_t>(editAttr));
    } else {
        if (!SetUpField(text, upperCase, editAttr, row, column)) return keyCode;
        c = state.first;
    }
    SetCursorShapeForMode();

    const bool numeric = static_cast<uint8_t>(numericOnly) == 1;
    int16_t result = 0;
    for (;;) {
        platform::VideoSetCursorPosition(state.page, state.row, static_cast<uint8_t>(c));
        const platform::BiosKey key = platform::KeyboardWait();
        const uint8_t character = key.character;
        if (character == kBackspace) {
            if (c == state.first) {
                result = kBackspace;
                break;
            }
            --c;
            DeleteAt(c);
        } else if (character >= 1 && character <= 31) {
            result = character;
            break;
        } else if (character >= 32) {
            if (numeric && !NumericCharacter(character)) continue;
            if (state.insertMode == 1) OpenAt(c);
            const uint8_t stored = Shown(character);
            StoreCharAt(c, stored);
            if (c == state.last) {
                result = stored;
                break;
            }
            ++c;
        } else if (key.scan == kScanLeft) {
            if (c == state.first) {
                result = -kScanLeft;
                break;
            }
            --c;
        } else if (key.scan == kScanRight) {
            if (c == state.last) {
                result = -kScanRight;
                break;
            }
            ++c;
        } else if (key.scan == kScanDel) {
            DeleteAt(c);
        } else if (key.scan == kScanHome) {
            c = state.first;
        } else if (key.scan == kScanEnd) {
            c = EndColumn();
        } else if (key.scan == kScanAltC) {
            CellPosition at = CellAt(state.first);
            FillCells(at, static_cast<uint16_t>(kBlank | (state.editAttr << 8)), state.width);
            c = state.first;
        } else if (key.scan == kScanAltR) {
            StoreText(text);
        } else if (key.scan == kScanIns) {
            state.insertMode = state.insertMode == 1 ? 0 : 1;
            SetCursorShapeForMode();
        } else {
            result = static_cast<int16_t>(-key.scan);
            break;
        }
    }
    keyCode = result;
    EndEdit(text, keptLength, c, doneAttr);
    return result;
}

void ResetEditorState() {
    state = EditorState{};
}

}  // namespace services
