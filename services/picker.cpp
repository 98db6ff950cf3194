// The scrolling list picker. The entries are laid out column by column in a rectangle of
// rows x columns slots; the highlight moves with the arrow keys and the view scrolls by one
// column of entries at a time. Every other key ends the call.
#include "services/picker.h"

#include <algorithm>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/internal_state.h"
#include "services/screen.h"

namespace services {
namespace {

constexpr uint8_t kScanUp = dos::scan::kUp;
constexpr uint8_t kScanDown = dos::scan::kDown;
constexpr uint8_t kScanLeft = dos::scan::kLeft;
constexpr uint8_t kScanRight = dos::scan::kRight;
constexpr int16_t kResumeRequest = 3;  // also what Ctrl+C ends the call with
// An empty list has no entry to take the slot width from: it keeps the width of the previous
// list, or, before any list, this one, the width of the name lists that every caller shows.
constexpr int16_t kNameWidth = 12;

// The layout and position of the last list, kept so that a caller can resume it.
struct PickerState {
    bool listSetUp = false;              // a list has been set up by an earlier call
    const std::string* items = nullptr;  // entry at position 1
    uint16_t count = 0;                  // N
    uint16_t current = 0;                // position under the highlight; 0 only when N = 0
    uint16_t first = 1;                  // position shown in slot 0
    int16_t width = 0;                   // W: characters per slot
    int16_t rows = 0;                    // slots per column
    int16_t pageSize = 0;                // P = rows x columns
    uint16_t areaStart = 0;              // byte offset in the page of the first slot
    uint16_t rowStep = 0;                // bytes from the end of a slot to the slot below
    uint16_t columnStep = 0;             // bytes from one item column to the next
    uint8_t normalAttr = 0;
    uint8_t highlightAttr = 0;
};

PickerState state;

// The segment of the active page's display memory; asked afresh on every call.
uint16_t ActivePageSegment(uint8_t& screenColumns) {
    if (CurrentScreenState().segment == 0) DisplayKind();
    const platform::VideoMode mode = platform::VideoGetMode();
    screenColumns = mode.columns;
    const uint16_t pageBytes = platform::PeekWord(0x40, 0x4C);
    return static_cast<uint16_t>(CurrentScreenState().segment + mode.page * (pageBytes / 16));
}

void SetUp(const std::string* items, int16_t startIndex, int16_t count, int16_t normalAttr,
           int16_t highlightAttr, int16_t rows, int16_t columns, int16_t gap, int16_t topRow,
           int16_t leftColumn, uint8_t screenColumns) {
    state.listSetUp = true;
    state.items = items;
    state.count = static_cast<uint16_t>(std::max<int16_t>(count, 0));
    state.normalAttr = static_cast<uint8_t>(normalAttr);
    state.highlightAttr = static_cast<uint8_t>(highlightAttr);
    state.rows = rows;
    state.areaStart =
        static_cast<uint16_t>((topRow - 1) * 2 * screenColumns + (leftColumn - 1) * 2);
    // An empty list reads no entry, not even the one that gives the width.
    if (state.count > 0) {
        state.width = static_cast<int16_t>(items[0].size());
    } else if (state.width <= 0) {
        state.width = kNameWidth;
    }
    // A rectangle without slots shows nothing and moves nothing.
    state.pageSize = rows > 0 && columns > 0 ? static_cast<int16_t>(rows * columns) : 0;
    state.rowStep = static_cast<uint16_t>(2 * screenColumns - 2 * state.width);
    state.columnStep = static_cast<uint16_t>(2 * state.width + 2 * gap);
    if (state.count == 0) {
        state.current = 0;
        state.first = 1;
        return;
    }
    // A start outside the list would leave the highlight on no entry.
    state.current = static_cast<uint16_t>(std::clamp<int>(startIndex, 1, state.count));
    if (state.pageSize > 0) {
        state.first = static_cast<uint16_t>(state.current - (state.current - 1) % state.pageSize);
    } else {
        state.first = state.current;
    }
}

uint16_t Blank(uint8_t attr) {
    return static_cast<uint16_t>(0x20 | (attr << 8));
}

// Rewrites every slot of the page: entries in the normal or the highlight attribute, slots
// past the end of the list as blanks in the normal attribute. The gaps are not touched.
void DrawPage(uint16_t pageSegment) {
    const uint16_t slotBytes = static_cast<uint16_t>(2 * state.width);
    for (int k = 0; k < state.pageSize; ++k) {
        const uint16_t slotStart =
            static_cast<uint16_t>(state.areaStart + (k % state.rows) * (slotBytes + state.rowStep) +
                                  (k / state.rows) * state.columnStep);
        CellPosition at{pageSegment, slotStart, nullptr};
        const int position = state.first + k;
        if (position > state.count) {
            FillCells(at, Blank(state.normalAttr), state.width);
            continue;
        }
        const std::string& entry = state.items[position - 1];
        const uint8_t attr = position == state.current ? state.highlightAttr : state.normalAttr;
        // An entry shorter than the slot is shown padded with blanks, never read past its end.
        const int16_t shown = static_cast<int16_t>(
            std::min<std::size_t>(entry.size(), static_cast<std::size_t>(state.width)));
        PutTextCells(at, entry.data(), shown, attr);
        if (shown < state.width) {
            CellPosition rest{pageSegment, static_cast<uint16_t>(slotStart + 2 * shown), nullptr};
            FillCells(rest, Blank(attr), static_cast<int16_t>(state.width - shown));
        }
    }
}

// Moves the highlight for an arrow key; false when the key changes nothing.
bool MoveHighlight(uint8_t scan) {
    if (state.count == 0 || state.pageSize == 0) return false;
    const int rows = state.rows;
    int current = state.current;
    int first = state.first;
    switch (scan) {
        case kScanDown:
            if (current == state.count) return false;
            ++current;
            if (current - first >= state.pageSize) first += rows;
            break;
        case kScanUp:
            if (current == 1) return false;
            --current;
            if (current < first) first -= rows;
            break;
        case kScanLeft:
            if (current > rows) {
                current -= rows;
                if (current < first) first -= rows;
            } else {
                current = 1;
                first = 1;
            }
            break;
        case kScanRight:
            current = std::min<int>(current + rows, state.count);
            if (current - first >= state.pageSize) first += rows;
            break;
        default:
            return false;
    }
    state.current = static_cast<uint16_t>(current);
    state.first = static_cast<uint16_t>(first);
    return true;
}

bool IsArrow(uint8_t scan) {
    return scan == kScanUp || scan == kScanDown || scan == kScanLeft || scan == kScanRight;
}

}  // namespace

int16_t PickFromList(const std::string* items, int16_t startIndex, int16_t& countChoice,
                     int16_t& keyCode, int16_t normalAttr, int16_t highlightAttr, int16_t rows,
                     int16_t columns, int16_t gap, int16_t topRow, int16_t leftColumn) {
    uint8_t screenColumns = 0;
    const uint16_t pageSegment = ActivePageSegment(screenColumns);
    if (keyCode != kResumeRequest || !state.listSetUp) {
        SetUp(items, startIndex, countChoice, normalAttr, highlightAttr, rows, columns, gap, topRow,
              leftColumn, screenColumns);
    }
    DrawPage(pageSegment);
    int16_t result = 0;
    for (;;) {
        const platform::BiosKey key = platform::KeyboardWait();
        if (key.character != 0) {
            result = key.character;
            break;
        }
        if (!IsArrow(key.scan)) {
            result = static_cast<int16_t>(-key.scan);
            break;
        }
        if (MoveHighlight(key.scan)) DrawPage(pageSegment);
    }
    countChoice = static_cast<int16_t>(state.current);
    keyCode = result;
    return result;
}

void ResetPickerState() {
    state = PickerState{};
}

}  // namespace services
