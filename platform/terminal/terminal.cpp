// The full-screen front end of the emulated PC, over ncursesw: runs a program on the terminal
// and presents the 80 x 25 cells of its active page at the top left, only the cells that
// changed, when the program looks for input and before long work. A colour terminal shows the
// 16 text colours (bright ones bold where it has only 8) and gives the colour adapter; a terminal
// without colours, or NO_COLOR set, gives the monochrome one and shows attributes as bold,
// underline and inverse. A terminal smaller than 80 x 25 shows a one-line notice instead.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_io.h"
#include "platform/cp437.h"
#include "terminal_state.h"

namespace platform {
namespace fullscreen {

TerminalState terminal;

namespace {

constexpr const char* kTooSmallNotice = "Plover needs a terminal of at least 80 x 25 characters.";
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;

void SetCursorShape(int shape) {
    if (!terminal.cursorShapes || shape == terminal.cursorShape) return;
    terminal.cursorShape = shape;
    WriteString("\x1b[" + std::to_string(shape) + " q");
}

// The terminal's screen cleared by ncurses, which also takes the terminal (again) after an
// endwin and sends what it holds back.
void ClearWithCurses() {
    ResetPen();
    werase(stdscr);
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    Cleared(terminal.writer);
}

void ShowTooSmallNotice() {
    ResetPen();
    terminal.writer.penKnown = false;
    clearok(curscr, TRUE);
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwaddnstr(stdscr, 0, 0, kTooSmallNotice, std::max(COLS, 1));
    curs_set(0);
    terminal.cursorVisible = 0;
    wnoutrefresh(stdscr);
    doupdate();
}

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "plover";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

}  // namespace

void WriteString(const std::string& text) {
    if (terminal.outFd >= 0) WriteAll(terminal.outFd, text.data(), text.size());
}

// The pen back to the terminal's normal one, before every clear or erase of ncurses and before
// the terminal is given back. A pen not known (after a redraw was asked for) may be any: it is
// reset too, or the clear would paint the terminal in the last cell's colours.
void ResetPen() {
    std::string reset;
    ResetPen(terminal.writer, terminal.capabilities, reset);
    WriteString(reset);
}

// Sends the changed cells and the cursor.
void Present() {
    TakeScreenBack();
    if (terminal.screen == nullptr || terminal.handedOver || terminal.away || terminal.tooSmall) {
        return;
    }
    uint64_t generation = ScreenGeneration();
    CellWriter& writer = terminal.writer;
    if (writer.shownValid && generation == terminal.shownGeneration) return;
    if (!writer.shownValid && !writer.cleared) ClearWithCurses();
    ScreenView view = ViewScreen();
    std::string& out = terminal.frame;
    out.clear();
    const bool changed = WriteChangedCells(writer, terminal.capabilities, view.cells,
                                           LINES == kScreenRows && COLS == kScreenColumns, out);
    terminal.shownGeneration = generation;
    bool visible =
        !view.cursorHidden && view.cursorRow < kScreenRows && view.cursorColumn < kScreenColumns;
    int cursorAt = visible ? view.cursorRow * kScreenColumns + view.cursorColumn : -1;
    const int shape = view.cursorBlock ? kBlinkingBlock : kBlinkingUnderline;
    const bool shapeChanged = visible && terminal.cursorShapes && shape != terminal.cursorShape;
    if (!changed && !shapeChanged && cursorAt == terminal.cursorAt &&
        visible == (terminal.cursorVisible == 1)) {
        return;  // the program only looked at display memory
    }
    if (visible) MoveCursor(writer, terminal.capabilities, cursorAt, out);
    WriteString(out);
    if (static_cast<int>(visible) != terminal.cursorVisible) {
        curs_set(visible ? 1 : 0);
        terminal.cursorVisible = visible;
    }
    terminal.cursorAt = cursorAt;
    if (visible) SetCursorShape(shape);
}

// The whole screen is sent again at the next presentation.
void ForgetShown() {
    ForgetCells(terminal.writer);
    terminal.cursorVisible = -1;
    terminal.cursorAt = -1;
    terminal.cursorShape = -1;
}

// The size of the terminal as it is now.
void ApplySize() {
    winsize size{};
    if (ioctl(terminal.outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    terminal.tooSmall = LINES < kScreenRows || COLS < kScreenColumns;
}

// Sends the whole screen, or the notice, anew. `machineRunning`: the active page can be shown.
void Redraw(bool machineRunning) {
    ForgetShown();
    werase(stdscr);
    if (terminal.tooSmall) {
        ShowTooSmallNotice();
    } else if (machineRunning) {
        Present();
    } else {
        ClearWithCurses();
    }
}

void TerminalFrontEnd::Beep() {
    if (terminal.away) return;
    if (terminal.screen != nullptr && !terminal.handedOver) {
        beep();
    } else if (terminal.outFd >= 0) {
        WriteAll(terminal.outFd, "\a", 1);
    }
}

// What was drawn before long work, on the program's screen only: a terminal still showing the
// other program's lines keeps them.
void TerminalFrontEnd::Show() {
    if (terminal.modesOnly) return;
    Present();
}

}  // namespace fullscreen

using namespace fullscreen;

// The text the program left on the screen above the cursor, one line a row, blanks at the ends
// of the rows dropped. On the PC the command interpreter goes on below it on the same screen;
// here the terminal is given back as it was, so these lines are written there, and a last
// message such as a refusal to start stays readable. A cleared screen leaves nothing.
namespace {

std::string TextAboveCursor() {
    ScreenView view = ViewScreen();
    const int lastRow = view.cursorColumn > 0 ? view.cursorRow : view.cursorRow - 1;
    std::string text;
    for (int row = 0; row <= lastRow && row < view.rows; ++row) {
        const int end = row == view.cursorRow ? view.cursorColumn : view.columns;
        std::string line;
        for (int column = 0; column < end; ++column)
            line += static_cast<char>(view.cells[(row * view.columns + column) * 2]);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
        text += Cp437ToUtf8(line);
        text += '\n';
    }
    return text;
}

}  // namespace

int RunOnTerminal(int argc, char** argv, void (*program)()) {
    const char* name = ProgramName(argc, argv);
    MachineSettings settings;
    std::string refusal;
    if (!DriveFromEnvironment(settings.driveRoot, refusal)) {
        std::fprintf(stderr, "%s: %s\n", name, refusal.c_str());
        return kRefusedExitCode;
    }
    for (int i = 1; i < argc; ++i) settings.arguments.emplace_back(argv[i]);
    if (!OpenTerminal(name)) return kRefusedExitCode;
    settings.adapter = AdapterOfKind(terminal.capabilities.colour ? 7 : 1);
    settings.mousePresent = terminal.mouse;
    int exitCode = 0;
    try {
        StartMachine(&terminal.frontEnd, settings);
        if (!StartDirectoryFits(refusal)) {
            StopMachine();
            CloseTerminal(false);
            std::fprintf(stderr, "%s: %s\n", name, refusal.c_str());
            return kRefusedExitCode;
        }
        ShowTerminal();
        program();
    } catch (const ProgramEnded& ended) {
        exitCode = ended.exitCode;
    } catch (...) {
        StopMachine();
        CloseTerminal(false);
        throw;
    }
    const std::string lastText = TextAboveCursor();
    const bool handedOn = BatchHandedOff();
    StopMachine();
    CloseTerminal(handedOn);
    WriteAll(STDOUT_FILENO, lastText.data(), lastText.size());
    return exitCode;
}

bool OpenTerminalOutput(FILE* out, const char* type, int rows, int columns, bool colour) {
    if (terminal.screen != nullptr) return false;
    ChooseLocale();
    FILE* in = std::fopen("/dev/null", "re");
    if (in == nullptr) return false;
    if (!OpenScreen(out, in, type)) {
        std::fclose(in);
        return false;
    }
    ChooseCapabilities(colour);
    terminal.mouse = false;
    terminal.keyModes = false;
    terminal.cursorShapes = true;
    BuildModes();
    resizeterm(rows, columns);
    terminal.tooSmall = false;
    ForgetShown();
    return true;
}

void PresentTerminalOutput() {
    Present();
    std::fflush(terminal.out);
}

void CloseTerminalOutput() {
    if (terminal.screen == nullptr) return;
    FILE* in = terminal.in;
    CloseScreen();
    std::fclose(in);
    terminal.in = nullptr;
    terminal.out = nullptr;
    terminal.outFd = terminal.inFd = -1;
}

}  // namespace platform
