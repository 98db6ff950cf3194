/*
 * Prepares the screen and the shared state, and supplies the helpers for text rows that the
 * manager's other screens draw with. StartUp chooses the colours from the display kind and the
 * command tail, stops when SHELL.RUN is absent, and otherwise records the start directory and
 * draws the frame. The text helpers go through WriteAt, which places the cursor first because the
 * text is put wherever it stands. Key help, questions and messages all share row 24.
 */
#include "manager/startup.h"

#include "manager/manager_state.h"
#include "platform/pc.h"
#include "services/dos_frame.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace manager {
namespace {

constexpr char kTitle[] = "Plover  -  the ZIP archive manager  v1.0";
static_assert(sizeof kTitle - 1 == 40, "the title line is 40 characters long");

constexpr int kEdgeRoom = 56;  // characters of the directory the bottom edge can show

// A kind not listed, an unknown one included, gets the colours for a display without colour.
bool ColourDisplay(int16_t kind) {
    switch (kind) {
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
            return true;
        default:
            return false;
    }
}

void ChooseColours(ScreenScheme& scheme, bool colour) {
    if (colour) {
        scheme.menuBarAttr = 0x30;
        scheme.menuFrameAttr = 0x31;
        scheme.menuItemAttr = 0x30;
        scheme.menuDisabledAttr = 0x34;
        scheme.menuHighlightAttr = 0x1F;
    } else {
        // Here disabled entries look like ordinary ones; only the highlight has an attribute of
        // its own.
        scheme.menuBarAttr = 0x70;
        scheme.menuFrameAttr = 0x70;
        scheme.menuItemAttr = 0x70;
        scheme.menuDisabledAttr = 0x70;
        scheme.menuHighlightAttr = 0x0F;
    }
}

void DrawMainFrame() {
    using services::MakeAttribute;
    std::string corner(1, ' ');
    // Row 24, column 1 lies on the left edge of the outer frame. If it reads back empty or blank,
    // the frame is not on the screen, and everything is drawn again.
    do {
        services::BlankArea(1, 1, 25, 80, MakeAttribute(1, 7));
        services::FrameArea(2, 1, 25, 80, 2, MakeAttribute(4, 7));
        services::FrameArea(4, 6, 23, 75, 1, MakeAttribute(1, 7));
        WriteAt(3, CentredColumn(sizeof kTitle - 1), kTitle, MakeAttribute(15, 7));
        corner.assign(1, ' ');
        services::GetScreenText(24, 1, corner);
    } while (corner.empty() || corner == " ");
}

}  // namespace

void StartUp() {
    ManagerState& m = Manager();
    ScreenScheme& scheme = m.Scheme;
    services::MouseReset(scheme.mousePresent);
    scheme.displayKind = services::DisplayKind();
    // "/B" counts anywhere in the command tail and overrides a display that can show colour.
    bool mono = platform::CommandTail().find("/B") != std::string::npos;
    ChooseColours(scheme, ColourDisplay(scheme.displayKind) && !mono);

    if (!services::FilePresent("SHELL.RUN")) {
        platform::ConsoleClearScreen();
        platform::ConsoleWriteLine("No SHELL.RUN, read PLOVER.DOC");
        platform::EndProgram(0);
    }
    // Must be recorded before the user can change directory: Unzip later reads SHELL.RUN from
    // here, whichever directory is then current.
    m.StartDirectory = services::CurrentDirectoryOf(CurrentDriveLetter());
    // The reset has left the pointer hidden, with the driver's count at one hide: menu mode's one
    // show makes it visible while the menu runs and its hide takes it away again. A hide here
    // would need two shows, and the pointer would never be seen.
    DrawMainFrame();
}

void ClearKeyLine() {
    WriteAt(24, 2, std::string(78, ' '), services::MakeAttribute(1, 7));
}

void WriteAt(int16_t row, int16_t column, const std::string& text, int16_t attribute) {
    platform::ConsoleMoveCursor(row, column);
    services::PutTextAtCursor(text, attribute);
}

int16_t CentredColumn(int length) {
    // A length of 55 leaves 25, and 12.5 stays at 12; a length of 53 leaves 27, and 13.5 goes up
    // to 14.
    int twice = 80 - length;  // the column is twice / 2, halves to the even neighbour
    int column = twice / 2;
    if (twice % 2 != 0 && column % 2 != 0) ++column;
    return static_cast<int16_t>(column);
}

void DrawDirectoryEdge(const std::string& directory) {
    std::string shown = directory;
    // A directory of 60 characters keeps its last 53 behind the three dots, 56 in all, so the fill
    // length below cannot go negative.
    if (shown.size() > kEdgeRoom) shown = "..." + shown.substr(shown.size() - (kEdgeRoom - 3));
    std::string line;
    line += static_cast<char>(180);
    line += ' ';
    line += shown;
    line += ' ';
    line += static_cast<char>(195);
    line += std::string(kEdgeRoom - shown.size(), static_cast<char>(196));
    WriteAt(23, 9, line, services::MakeAttribute(1, 7));
}

std::string CurrentDriveLetter() {
    return std::string(1, static_cast<char>(services::CurrentDriveCode()));
}

int16_t QuestionAttribute() {
    return services::MakeAttribute(4, 7);
}

char AskYesNo(int16_t answerColumn) {
    for (;;) {
        const std::string key = services::ReadKeyText();
        // An answer is exactly one character; an empty or longer text sends the loop round to read
        // again.
        if (key.size() != 1) continue;
        char answer = key[0];
        if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 'a' + 'A');
        if (answer == 'Y' || answer == 'N') {
            WriteAt(24, answerColumn, std::string(1, answer), QuestionAttribute());
            return answer;
        }
    }
}

void ShowAndWait(const std::string& message) {
    // Clearing first removes whatever a longer text left to the right of the message.
    ClearKeyLine();
    WriteAt(24, 6, message, QuestionAttribute());
    services::WaitForKey();
}

void ClearScreenAndEnd(uint8_t exitCode) {
    platform::ConsoleClearScreen();
    platform::EndProgram(exitCode);
}

}  // namespace manager
