// The terminal front end of the emulated PC, over ncursesw.
//
// Output: the 80 x 25 cells of the active page at the top left of the terminal, sent only when
// the program looks for input, and only the cells that changed since the last presentation.
// A colour terminal shows the 16 text colours (bright ones bold where it has only 8) and gives
// the colour adapter; a terminal without colours, or NO_COLOR set, gives the monochrome one and
// shows attributes as bold, underline and inverse.
//
// Input: the terminal in raw mode, its bytes read here and decoded by the key decoder, never by
// ncurses. Ctrl+C and Ctrl+Z are keys, not signals; the terminal's quit key (Ctrl+\) alone
// stays a signal, so that no screen can trap the user: it ends the program at once by SIGQUIT
// (exit code 131, without a core dump), the terminal given back. A terminal that
// reports it as a key (the kitty protocol) has it end the program the same way. At most one key is
// delivered per look for input, so a burst of input (a paste) never overflows the BIOS buffer.
// Modes asked of the terminal: the kitty keyboard protocol (flags 1|2|8: Alt press and release
// reports; Ctrl+Break is Ctrl+Pause there, or Ctrl+Scroll Lock; other terminals have no
// Ctrl+Break), focus reports, xterm's SGR mouse reports with button and motion tracking, and the
// cursor shape (DECSCUSR). Terminals that do not know a mode ignore it.
//
// The mouse driver is present when the terminal speaks SGR mouse reports: its terminfo entry
// announces them (kmous is ESC [ <), or TERM names a terminal known to (xterm*, tmux*, screen*,
// rxvt*, kitty*, foot*, alacritty*, wezterm*, contour*, st-*). The Linux console has none.
//
// A terminal smaller than 80 x 25 shows a one-line notice instead of the screen; its input is
// held back (left unread) until the terminal is large enough again, so that no key acts on a
// screen the user cannot see. Input typed while another program had the terminal was meant
// for that program and is dropped. A terminal that goes away ends the program with exit code
// 129, as SIGHUP would.
//
// The terminal is given back as it was found: at the end of the program, around programs
// started from DOS (Suspend and Resume), and on the signals of the one signal policy
// (platform/signals.h): the ends SIGTERM, SIGHUP, SIGINT and SIGQUIT (restored, then the signal
// takes its course), SIGTSTP (restored, then the program stops), and the fatal signals SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT. The handlers here only write prepared bytes and call
// tcsetattr, both safe in a handler, with SIGTTOU held off, so that a handler that finds the
// program already in the background still gives the terminal back instead of being stopped
// half-way. A program started from DOS runs as a job of its own and has the terminal's keys.
//
// A line-mode program writes on the terminal's own screen where the PC's program would have
// written on its screen: one started when the program has just cleared its screen, and the batch
// that an end hands the terminal on to (BatchHandedOff), begin on a cleared terminal; every other
// end gives the user's own screen back.
//
// Stop and continue: on SIGCONT the terminal is taken again (its modes, then the whole screen
// redrawn) only when the program's process group is the terminal's foreground group. Continued
// in the background (the shell's `bg`), the program stops again with SIGTTOU, as the terminal
// itself stops a background job that uses it, and so waits for the next SIGCONT: the shell
// sees the job stopped and continues it with `fg`. Where that stop does not happen (SIGTTOU
// ignored, or no shell left that could continue the job), the program waits for a SIGCONT
// without the terminal, showing and reading nothing.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termcap.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "host_io.h"
#include "key_decoder.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;
// A look for a key without waiting that finds none waits this long for input. Input and the
// signals' notices end the wait at once, and what the program draws is shown before it, so the
// length costs no lag; it only bounds how often a program that polls wakes while nothing comes.
constexpr int kIdleSleep_ms = 250;
constexpr int64_t kEscapeTimeout_ms = 50;
constexpr int kHangUpExitCode = 128 + SIGHUP;
constexpr cc_t kDefaultQuitCharacter = 0x1C;  // Ctrl+backslash
constexpr const char* kTooSmallNotice = "Plover needs a terminal of at least 80 x 25 characters.";

// Mode sequences asked of the terminal and their opposites, in reverse order.
constexpr const char* kKittyOn = "\x1b[>15u";
constexpr const char* kKittyOff = "\x1b[<u";
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr const char* kFocusOn = "\x1b[?1004h";
constexpr const char* kFocusOff = "\x1b[?1004l";
constexpr const char* kShapeReset = "\x1b[0 q";
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;

class TerminalFrontEnd : public FrontEnd {
  public:
    void Pump(bool wait) override;
    void TakeInput() override;
    void Idle() override;
    void Beep() override;
    void Suspend() override;
    void Resume() override;
};

// How one attribute byte is shown: the terminal's attributes and colours, and whether the
// character is shown at all (monochrome attributes with the foreground of the background).
struct CellStyle {
    bool known = false;
    uint8_t flags = 0;       // kBold, kBlink, kReverse, kUnderline
    int8_t foreground = -1;  // a terminal colour; -1 the terminal's own
    int8_t background = -1;
    bool blank = false;
};

constexpr uint8_t kBold = 1;
constexpr uint8_t kBlink = 2;
constexpr uint8_t kReverse = 4;
constexpr uint8_t kUnderline = 8;
constexpr int kFlagCount = 4;

struct TerminalState {
    TerminalFrontEnd frontEnd;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    bool ownsStreams = false;  // `out` and `in` are the /dev/tty opened here
    int inFd = -1;
    int outFd = -1;

    // What the terminal can do.
    bool colour = false;
    bool sixteenColours = false;  // else bright foregrounds are shown bold
    bool mouse = false;
    bool keyModes = false;  // the kitty protocol and focus reports are asked for
    bool cursorShapes = false;
    std::string modesOn;
    std::string modesOff;
    bool screenShown = false;      // the program's screen is shown (ShowTerminal)
    bool alternateScreen = false;  // the program's screen goes away by itself at the end
    std::string clearScreen;       // sent at the end where it does not
    std::string clear;             // clears the terminal's own screen (`clear`)
    std::string enterScreen;       // the program's own screen (smcup), where there is one
    std::string collected;         // the bytes of a capability being expanded

    // Presentation: the changed cells written with the terminal's own strings.
    std::array<CellStyle, 256> styles{};
    std::array<std::string, 256> glyphs;         // the bytes that show each character code
    std::array<std::string, 16> foregrounds;     // setaf of each terminal colour
    std::array<std::string, 8> backgrounds;      // setab
    std::array<std::string, kFlagCount> flagOn;  // bold, blink, rev, smul
    std::string resetPen;                        // sgr0
    std::string resetPenShort;                   // within a frame: sgr0's ESC [ m alone
    std::string insertCharacter;                 // ich1, for the bottom right cell
    // The parametrized strings of the moves and the erase, looked up once; cuf and ech null
    // when the terminal lacks them.
    const char* cursorAddress = nullptr;    // cup
    const char* cursorRight = nullptr;      // cuf
    const char* eraseCharacters = nullptr;  // ech
    bool eraseBlanks = false;               // ech erases cells in the pen's background (bce)
    bool lastCellScrolls = false;           // writing the bottom right cell scrolls
    CellStyle pen;                          // what the terminal writes with now
    bool penKnown = false;
    int writeAt = -1;      // the cell the terminal's cursor is on, -1 unknown or off the screen
    bool cleared = false;  // the terminal shows a cleared screen, nothing of ours
    std::string frame;     // the bytes of one presentation
    std::array<uint8_t, kCells * 2> shown{};  // the cells as last handed to ncurses
    bool shownValid = false;
    uint64_t shownGeneration = 0;
    int cursorVisible = -1;  // -1 unknown
    int cursorAt = -1;       // the cell of the cursor as last sent, -1 hidden
    int cursorShape = -1;
    bool tooSmall = false;

    // Input.
    KeyDecoder decoder;
    std::deque<InputEvent> queue;  // decoded, not yet delivered

    // Signals. The handlers read these; they are set before the handlers can run.
    termios saved{};
    bool savedValid = false;
    termios raw{};
    bool rawValid = false;
    cc_t quitCharacter = _POSIX_VDISABLE;   // the terminal's quit key, as a character
    std::array<char, 512> signalRestore{};  // bytes that give the terminal back from a handler
    std::size_t signalRestoreLength = 0;
    int wakePipe[2] = {-1, -1};
    volatile sig_atomic_t active = 0;      // the terminal is ours and in program mode
    volatile sig_atomic_t handedOver = 0;  // another program has the terminal (Suspend)
    volatile sig_atomic_t away = 0;        // given back for a stop, not yet taken again
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t leftScreen = 0;  // a stop's handler left the program's screen
};

TerminalState terminal;

void WriteString(const std::string& text) {
    if (terminal.outFd >= 0) WriteAll(terminal.outFd, text.data(), text.size());
}

bool HasCapability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1) && value[0] != '\0';
}

std::string Capability(const char* name) {
    return HasCapability(name) ? tigetstr(name) : "";
}

int CollectByte(int byte) {
    terminal.collected += static_cast<char>(byte);
    return byte;
}

// A capability's string as the terminal takes it, its padding ("$<5>") turned into what the
// terminal needs for the delay (nothing on a terminal with flow control), for sending it as
// it is.
std::string Expanded(const char* value) {
    terminal.collected.clear();
    if (value != nullptr) tputs(value, 1, CollectByte);
    return terminal.collected;
}

std::string Sequence(const char* name) {
    return HasCapability(name) ? Expanded(tigetstr(name)) : "";
}

// A fresh decoder with the terminal's own key strings.
KeyDecoder NewDecoder() {
    KeyDecoder decoder;
    decoder.escapeTimeout_ms = kEscapeTimeout_ms;
    decoder.keyStrings = TerminalKeyStrings();
    return decoder;
}

bool TermStartsWith(std::initializer_list<const char*> prefixes) {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return false;
    for (const char* prefix : prefixes) {
        if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Signals

void WakeUp() {
    if (terminal.wakePipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(terminal.wakePipe[1], &byte, 1);
        (void)ignored;
    }
}

// Gives the terminal back from inside a signal handler (SIGTTOU is held off there).
void RestoreFromHandler() {
    if (!terminal.active) return;
    WriteAll(terminal.outFd, terminal.signalRestore.data(), terminal.signalRestoreLength);
    if (terminal.savedValid) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
}

enum class Ground { Fore, Back, Unknown };

// Whether this program's process group is the terminal's foreground group; Unknown when the
// terminal cannot tell (it has gone).
Ground TerminalGround() {
    pid_t foreground = tcgetpgrp(terminal.inFd);
    if (foreground <= 0) return Ground::Unknown;
    return foreground == getpgrp() ? Ground::Fore : Ground::Back;
}

// After a continue: takes the terminal again when this program is in the foreground; else
// stops until the next continue, once (see the top of the file). The screen is redrawn in the
// next Pump. A continue without a stop before it (SIGSTOP cannot be caught) takes the modes
// again too; in the background it finds the terminal the shell's already, and leaves it so.
void TakeBackFromHandler() {
    if (terminal.handedOver || (!terminal.away && !terminal.active)) return;
    Ground ground = TerminalGround();
    if (ground == Ground::Back) {
        terminal.active = 0;
        terminal.away = 1;
        StopHere(SIGTTOU);
        ground = TerminalGround();
    }
    if (ground != Ground::Fore) return;
    if (terminal.rawValid) tcsetattr(terminal.inFd, TCSANOW, &terminal.raw);
    terminal.away = 0;
    terminal.active = 1;
    terminal.continued = 1;
    WakeUp();
}

// Gives the terminal back for an end, or for a stop (until SIGCONT).
void GiveBackFromHandler(bool stopping) {
    if (!stopping) {
        RestoreFromHandler();
        terminal.active = 0;
    } else if (terminal.active) {
        RestoreFromHandler();
        terminal.active = 0;
        terminal.away = 1;
        terminal.leftScreen = 1;
    }
}

void ResizedFromHandler() {
    terminal.resized = 1;
    WakeUp();
}

void InstallSignals() {
    SignalPolicy policy;
    policy.giveBack = GiveBackFromHandler;
    policy.takeAgain = TakeBackFromHandler;
    policy.resized = ResizedFromHandler;
    TakeSignals(policy);
}

void RemoveSignals() {
    ReleaseSignals();
}

// ---------------------------------------------------------------------------------------------
// Cell styles

// DOS colour n as the terminal's colour of the same name.
constexpr int8_t kAnsiOfDos[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Brightness of a text colour, for showing colours on a monochrome terminal.
int Luma(int colour) {
    int level = (colour & 8) ? 1 : 0;
    int red = ((colour & 4) ? 2 : 0) + level;
    int green = ((colour & 2) ? (colour == 6 ? 1 : 2) : 0) + level;
    int blue = ((colour & 1) ? 2 : 0) + level;
    return 299 * red + 587 * green + 114 * blue;
}

CellStyle StyleOf(uint8_t attribute) {
    CellStyle& style = terminal.styles[attribute];
    if (style.known) return style;
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    style.flags = (attribute & 0x80) ? kBlink : 0;
    if (terminal.colour) {
        style.foreground = kAnsiOfDos[foreground & 7];
        if (foreground & 8) {
            if (terminal.sixteenColours) {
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
        if (terminal.flagOn[flag].empty()) style.flags &= static_cast<uint8_t>(~(1 << flag));
    }
    style.known = true;
    return style;
}

// ---------------------------------------------------------------------------------------------
// Output

void SetCursorShape(int shape) {
    if (!terminal.cursorShapes || shape == terminal.cursorShape) return;
    terminal.cursorShape = shape;
    WriteString("\x1b[" + std::to_string(shape) + " q");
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
void SetPen(std::string& out, const CellStyle& to) {
    const CellStyle& from = terminal.pen;
    if (terminal.penKnown && SamePen(from, to)) return;
    bool reset = !terminal.penKnown || (from.flags & ~to.flags) != 0 ||
                 (to.foreground < 0 && from.foreground >= 0) ||
                 (to.background < 0 && from.background >= 0);
    RenditionWriter writer{out};
    if (reset) writer.Add(terminal.penKnown ? terminal.resetPenShort : terminal.resetPen);
    uint8_t flags = reset ? 0 : from.flags;
    int foreground = reset ? -1 : from.foreground;
    int background = reset ? -1 : from.background;
    for (int flag = 0; flag < kFlagCount; ++flag) {
        uint8_t bit = static_cast<uint8_t>(1 << flag);
        if ((to.flags & bit) && !(flags & bit)) writer.Add(terminal.flagOn[flag]);
    }
    if (to.foreground >= 0 && to.foreground != foreground) {
        writer.Add(terminal.foregrounds[to.foreground]);
    }
    if (to.background >= 0 && to.background != background) {
        writer.Add(terminal.backgrounds[to.background]);
    }
    terminal.pen = to;
    terminal.penKnown = true;
}

// The pen back to the terminal's normal one, before ncurses writes or the terminal is given back.
void ResetPen() {
    if (!terminal.penKnown || SamePen(terminal.pen, CellStyle{})) return;
    WriteString(terminal.resetPen);
    terminal.pen = CellStyle{};
}

std::string CursorTo(int index) {
    return Expanded(tiparm(terminal.cursorAddress, index / kColumns, index % kColumns));
}

const std::string& GlyphOf(uint8_t character, uint8_t attribute) {
    return terminal.glyphs[StyleOf(attribute).blank ? ' ' : character];
}

// Brings the terminal's cursor to cell `index`: by address, by a move to the right, or by
// writing again the cells before it when they are in the pen already and that is shorter.
void MoveTo(std::string& out, const uint8_t* cells, int index) {
    if (terminal.writeAt == index) return;
    std::string move = CursorTo(index);
    const int at = terminal.writeAt;
    if (at >= 0 && at < index && at / kColumns == index / kColumns) {
        if (terminal.cursorRight != nullptr) {
            std::string right = Expanded(tiparm(terminal.cursorRight, index - at));
            if (right.size() < move.size()) move = right;
        }
        std::string again;
        for (int i = at; i < index && again.size() < move.size(); ++i) {
            if (!terminal.penKnown || !SamePen(StyleOf(cells[2 * i + 1]), terminal.pen)) {
                again = move;
                break;
            }
            again += GlyphOf(cells[2 * i], cells[2 * i + 1]);
        }
        if (again.size() < move.size()) move = again;
    }
    out += move;
    terminal.writeAt = index;
}

void WriteCell(std::string& out, const uint8_t* cells, int index) {
    SetPen(out, StyleOf(cells[2 * index + 1]));
    out += GlyphOf(cells[2 * index], cells[2 * index + 1]);
    // After the last column the cursor waits at the margin, or has wrapped: unknown.
    terminal.writeAt = index % kColumns == kColumns - 1 ? -1 : index + 1;
}

// Erases the run of blanks that starts at cell `index` (the cursor's) where that is shorter
// than writing them: all changed, of one colour without attributes. Gives the cells erased.
int EraseRun(const uint8_t* cells, int index) {
    if (!terminal.eraseBlanks) return 0;
    const uint8_t attribute = cells[2 * index + 1];
    const CellStyle style = StyleOf(attribute);
    if (style.flags != 0 || GlyphOf(cells[2 * index], attribute) != " ") return 0;
    const uint8_t* shown = terminal.shown.data();
    int end = index + 1;
    const int rowEnd = (index / kColumns + 1) * kColumns;
    while (end < rowEnd && cells[2 * end + 1] == attribute &&
           GlyphOf(cells[2 * end], attribute) == " " &&
           (!terminal.shownValid || std::memcmp(cells + 2 * end, shown + 2 * end, 2) != 0)) {
        ++end;
    }
    const int run = end - index;
    if (run < 8) return 0;
    std::string erase = Expanded(tiparm(terminal.eraseCharacters, run));
    std::size_t after = end < rowEnd ? Expanded(tiparm(terminal.cursorRight, run)).size() : 0;
    if (erase.size() + after >= static_cast<std::size_t>(run)) return 0;
    std::string& out = terminal.frame;
    SetPen(out, style);
    out += erase;
    return run;
}

// The bottom right cell on a terminal that scrolls when it is written: the cell is written one
// to the left and pushed into place by the one before it, inserted.
void WriteLastCell(std::string& out, const uint8_t* cells) {
    constexpr int kLast = kCells - 1;
    if (terminal.insertCharacter.empty()) return;  // left as it is
    MoveTo(out, cells, kLast - 1);
    WriteCell(out, cells, kLast);
    out += CursorTo(kLast - 1);
    out += terminal.insertCharacter;
    terminal.writeAt = kLast - 1;
    WriteCell(out, cells, kLast - 1);
    terminal.writeAt = -1;
}

// The terminal's screen cleared by ncurses, which also takes the terminal (again) after an
// endwin and sends what it holds back.
void ClearWithCurses() {
    ResetPen();
    werase(stdscr);
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    terminal.penKnown = false;
    terminal.writeAt = -1;
    terminal.cleared = true;
}

// Sends the changed cells and the cursor.
void Present() {
    if (terminal.screen == nullptr || terminal.handedOver || terminal.away || terminal.tooSmall) {
        return;
    }
    uint64_t generation = ScreenGeneration();
    if (terminal.shownValid && generation == terminal.shownGeneration) return;
    if (!terminal.shownValid && !terminal.cleared) ClearWithCurses();
    ScreenView view = ViewScreen();
    const uint8_t* cells = view.cells;
    uint8_t* shown = terminal.shown.data();
    std::string& out = terminal.frame;
    out.clear();
    bool changed = false;
    for (int i = 0; i < kCells; ++i) {
        const uint8_t* cell = cells + 2 * i;
        uint8_t* before = shown + 2 * i;
        if (terminal.shownValid) {
            if (cell[0] == before[0] && cell[1] == before[1]) continue;
        } else if (GlyphOf(cell[0], cell[1]) == " " && SamePen(StyleOf(cell[1]), CellStyle{})) {
            // A blank in the terminal's own colours on the cleared screen.
            before[0] = cell[0];
            before[1] = cell[1];
            continue;
        }
        changed = true;
        before[0] = cell[0];
        before[1] = cell[1];
        if (i == kCells - 1 && terminal.lastCellScrolls && LINES == kRows && COLS == kColumns) {
            WriteLastCell(out, cells);
            continue;
        }
        MoveTo(out, cells, i);
        if (int run = EraseRun(cells, i); run > 0) {
            for (int k = i; k < i + run; ++k) std::memcpy(shown + 2 * k, cells + 2 * k, 2);
            i += run - 1;
            continue;
        }
        WriteCell(out, cells, i);
    }
    terminal.shownValid = true;
    terminal.cleared = false;
    terminal.shownGeneration = generation;
    bool visible = !view.cursorHidden && view.cursorRow < kRows && view.cursorColumn < kColumns;
    int cursorAt = visible ? view.cursorRow * kColumns + view.cursorColumn : -1;
    if (!changed && cursorAt == terminal.cursorAt && visible == (terminal.cursorVisible == 1)) {
        return;  // the program only looked at display memory
    }
    if (visible && terminal.writeAt != cursorAt) {
        out += CursorTo(cursorAt);
        terminal.writeAt = cursorAt;
    }
    WriteString(out);
    if (static_cast<int>(visible) != terminal.cursorVisible) {
        curs_set(visible ? 1 : 0);
        terminal.cursorVisible = visible;
    }
    terminal.cursorAt = cursorAt;
    if (visible) SetCursorShape(view.cursorBlock ? kBlinkingBlock : kBlinkingUnderline);
}

// The whole screen is sent again at the next presentation.
void ForgetShown() {
    terminal.shownValid = false;
    terminal.cleared = false;
    terminal.cursorVisible = -1;
    terminal.cursorAt = -1;
    terminal.cursorShape = -1;
    terminal.writeAt = -1;
    terminal.penKnown = false;
}

void ShowTooSmallNotice() {
    ResetPen();
    terminal.penKnown = false;
    clearok(curscr, TRUE);
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwaddnstr(stdscr, 0, 0, kTooSmallNotice, std::max(COLS, 1));
    curs_set(0);
    terminal.cursorVisible = 0;
    wnoutrefresh(stdscr);
    doupdate();
}

// The size of the terminal as it is now.
void ApplySize() {
    winsize size{};
    if (ioctl(terminal.outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    terminal.tooSmall = LINES < kRows || COLS < kColumns;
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

// Takes the screen (again) and then asks for the modes: the kitty protocol keeps its flags per
// screen, so they are pushed on the program's alternate screen itself.
void EnterModes(bool machineRunning) {
    Redraw(machineRunning);
    WriteString(terminal.modesOn);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

// The bytes that show each character code in the locale's encoding; a character it cannot
// encode, or one that does not take exactly one cell, shows as '?'.
void ChooseGlyphs() {
    for (int code = 0; code < 256; ++code) {
        wchar_t wide = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(code)));
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t n = std::wcrtomb(bytes, wide, &state);
        bool shown = n != static_cast<std::size_t>(-1) && wcwidth(wide) == 1;
        terminal.glyphs[code] = shown ? std::string(bytes, n) : "?";
    }
}

// A terminal colour in the order of setaf (red 1, blue 4), as the terminal sets it: with setaf,
// or with setf, whose order is the PC's (blue 1, red 4).
std::string ColourSequence(const char* ansi, const char* pc, int colour) {
    if (HasCapability(ansi)) return Expanded(tiparm(tigetstr(ansi), colour));
    if (!HasCapability(pc)) return "";
    int swapped = (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2);
    return Expanded(tiparm(tigetstr(pc), swapped));
}

// The strings the cells are written with, and how the terminal is to be shown in colour.
void ChooseColours(bool colour) {
    const int colours = tigetnum("colors");
    terminal.colour = colour && has_colors() && colours >= 8;
    terminal.sixteenColours = terminal.colour && colours >= 16;
    terminal.styles = {};
    terminal.foregrounds = {};
    terminal.backgrounds = {};
    if (terminal.colour) {
        for (int c = 0; c < (terminal.sixteenColours ? 16 : 8); ++c) {
            terminal.foregrounds[c] = ColourSequence("setaf", "setf", c);
        }
        for (int c = 0; c < 8; ++c) terminal.backgrounds[c] = ColourSequence("setab", "setb", c);
    }
    terminal.resetPen = Sequence("sgr0");
    terminal.resetPenShort = terminal.resetPen;
    // sgr0's other parts (the character set back to ASCII) are needed once, not in every frame.
    if (terminal.resetPen.find("\x1b[m") != std::string::npos ||
        terminal.resetPen.find("\x1b[0m") != std::string::npos) {
        terminal.resetPenShort = "\x1b[m";
    }
    // Without a way back to the normal pen no attribute can be used.
    const char* flagNames[kFlagCount] = {"bold", "blink", "rev", "smul"};
    for (int flag = 0; flag < kFlagCount; ++flag) {
        terminal.flagOn[flag] = terminal.resetPen.empty() ? "" : Sequence(flagNames[flag]);
    }
    terminal.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    terminal.insertCharacter = Sequence("ich1");
    terminal.cursorAddress = tigetstr("cup");
    terminal.cursorRight = HasCapability("cuf") ? tigetstr("cuf") : nullptr;
    terminal.eraseCharacters = HasCapability("ech") ? tigetstr("ech") : nullptr;
    terminal.eraseBlanks = tigetflag("bce") > 0 && terminal.eraseCharacters != nullptr &&
                           terminal.cursorRight != nullptr;
    terminal.penKnown = false;
    ChooseGlyphs();
}

void BuildModes() {
    terminal.modesOn.clear();
    terminal.modesOff.clear();
    if (terminal.keyModes) {
        terminal.modesOn += kKittyOn;
        terminal.modesOn += kFocusOn;
        terminal.modesOff += kFocusOff;
        terminal.modesOff += kKittyOff;
    }
    if (terminal.mouse) {
        terminal.modesOn += kMouseOn;
        terminal.modesOff += kMouseOff;
    }
    if (terminal.cursorShapes) terminal.modesOff += kShapeReset;
    // A terminal without an alternate screen keeps the last frame when the program leaves:
    // every end clears the screen there, so that the cleared screen is what stays.
    terminal.alternateScreen = HasCapability("smcup") && HasCapability("rmcup");
    terminal.clear = Sequence("clear");
    terminal.clearScreen = terminal.alternateScreen ? "" : terminal.clear;
    terminal.enterScreen = terminal.alternateScreen ? Sequence("smcup") : "";
    std::string restore = terminal.modesOff + Sequence("sgr0") + Sequence("cnorm") +
                          Sequence("rmkx") + Sequence("rmcup") + terminal.clearScreen;
    terminal.signalRestoreLength = std::min(restore.size(), terminal.signalRestore.size());
    std::memcpy(terminal.signalRestore.data(), restore.data(), terminal.signalRestoreLength);
}

// Raw mode with one signal key left: the terminal's quit key (the one it had, Ctrl+\ when
// nothing is known), the keys of SIGINT and SIGTSTP switched off. ncurses keeps these modes as
// the program's, to take them again after every endwin.
void KeepQuitKey() {
    termios modes{};
    if (tcgetattr(terminal.inFd, &modes) != 0) return;
    terminal.quitCharacter =
        terminal.savedValid ? terminal.saved.c_cc[VQUIT] : kDefaultQuitCharacter;
    modes.c_lflag |= ISIG;
    modes.c_cc[VINTR] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    modes.c_cc[VQUIT] = terminal.quitCharacter;
    if (tcsetattr(terminal.inFd, TCSANOW, &modes) == 0) def_prog_mode();
}

bool OpenScreen(FILE* out, FILE* in, const char* type) {
    terminal.screen = newterm(type, out, in);
    if (terminal.screen == nullptr) return false;
    set_term(terminal.screen);
    terminal.out = out;
    terminal.in = in;
    terminal.outFd = fileno(out);
    terminal.inFd = fileno(in);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    typeahead(-1);  // every update is sent whole, whatever input waits
    KeepQuitKey();
    return true;
}

// Gives the terminal back unless it is not ours: handed to another program, or given back for
// a stop and not taken again (the program ended while it ran in the background).
void CloseScreen() {
    if (terminal.screen == nullptr) return;
    if (!terminal.handedOver && !terminal.away) {
        ResetPen();
        WriteString(terminal.modesOff);
        endwin();
    }
    terminal.active = 0;
    delscreen(terminal.screen);
    terminal.screen = nullptr;
    terminal.handedOver = 0;
}

void ClosePipe() {
    for (int& fd : terminal.wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool OpenTerminal(const char* name) {
    FILE* in = stdin;
    FILE* out = stdout;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        FILE* tty = std::fopen("/dev/tty", "r+e");
        if (tty == nullptr) {
            std::fprintf(stderr, "%s: needs a terminal\n", name);
            return false;
        }
        in = out = tty;
        terminal.ownsStreams = true;
    }
    ChooseLocale();
    terminal.savedValid = tcgetattr(fileno(in), &terminal.saved) == 0;
    if (pipe2(terminal.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminal.wakePipe[0] = terminal.wakePipe[1] = -1;
    }
    // Before ncurses starts, so that it leaves these signals to this front end.
    InstallSignals();
    const char* term = std::getenv("TERM");
    const char* refusal = nullptr;
    if (!OpenScreen(out, in, nullptr)) {
        refusal = "";
    } else if (!HasCapability("cup")) {
        // A terminal that cannot place the cursor (dumb) cannot show the screen.
        refusal = ": it cannot place the cursor";
        endwin();
        delscreen(terminal.screen);
        terminal.screen = nullptr;
        if (terminal.savedValid) tcsetattr(fileno(in), TCSANOW, &terminal.saved);
    }
    if (refusal != nullptr) {
        RemoveSignals();
        std::fprintf(stderr, "%s: cannot use the terminal type \"%s\"%s\n", name,
                     term != nullptr ? term : "", refusal);
        if (terminal.ownsStreams) std::fclose(out);
        terminal.ownsStreams = false;
        ClosePipe();
        return false;
    }
    const char* noColor = std::getenv("NO_COLOR");
    ChooseColours(noColor == nullptr || noColor[0] == '\0');
    // The mouse: terminals that speak xterm's SGR mouse reports.
    terminal.mouse = Capability("kmous") == "\x1b[<" ||
                     TermStartsWith({"xterm", "tmux", "screen", "rxvt", "kitty", "foot",
                                     "alacritty", "wezterm", "contour", "st-"});
    terminal.keyModes = !TermStartsWith({"linux", "dumb", "vt", "cons", "ansi"});
    terminal.cursorShapes =
        HasCapability("Ss") ||
        TermStartsWith({"xterm", "tmux", "screen", "kitty", "foot", "alacritty", "wezterm"});
    terminal.decoder = NewDecoder();
    terminal.rawValid = tcgetattr(terminal.inFd, &terminal.raw) == 0;
    BuildModes();
    terminal.active = 1;
    return true;
}

// Shows the opened terminal: the program's screen, empty until the machine draws on it.
void ShowTerminal() {
    terminal.screenShown = true;
    ApplySize();
    EnterModes(false);
}

// `handedOn`: a line-mode program (the batch the program named) goes on on this terminal, and
// starts on a cleared one.
void CloseTerminal(bool handedOn) {
    const bool ours = !terminal.away;
    const bool shown =
        ours && terminal.screen != nullptr && terminal.screenShown && !terminal.handedOver;
    CloseScreen();
    if (terminal.savedValid && ours) tcsetattr(terminal.inFd, TCSADRAIN, &terminal.saved);
    if (shown) WriteString(handedOn ? terminal.clear : terminal.clearScreen);
    RemoveSignals();
    ClosePipe();
    if (terminal.ownsStreams) std::fclose(terminal.out);
    terminal.ownsStreams = false;
    terminal.screenShown = false;
}

// ---------------------------------------------------------------------------------------------
// Input

// The terminal went away: the program ends as it would on SIGHUP.
[[noreturn]] void TerminalLost() {
    throw ProgramEnded{kHangUpExitCode};
}

// Reads what the terminal has sent, without waiting, into the queue.
void ReadInput() {
    std::vector<InputEvent> events;
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal.inFd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) break;
        if (!(ready.revents & POLLIN)) {
            if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalLost();
            break;
        }
        ssize_t n = read(terminal.inFd, buffer, sizeof buffer);
        if (n > 0) {
            DecodeBytes(terminal.decoder, std::string_view(buffer, static_cast<std::size_t>(n)),
                        NowMs(), events);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        TerminalLost();
    }
    DecodeTimeout(terminal.decoder, NowMs(), events);
    terminal.queue.insert(terminal.queue.end(), events.begin(), events.end());
}

// Delivers the queued input in order up to and with the first key. Without `wait`, an Alt
// report also ends the delivery, so that the program sees the Alt state change before what
// follows. Gives whether a key was delivered; `delivered` tells whether anything was.
bool DeliverQueued(bool wait, bool& delivered) {
    delivered = false;
    while (!terminal.queue.empty()) {
        InputEvent event = terminal.queue.front();
        terminal.queue.pop_front();
        delivered = true;
        switch (event.kind) {
            case InputEvent::Kind::Key:
                // The quit key reported as a key (the kitty protocol) instead of as a signal.
                if (terminal.quitCharacter != _POSIX_VDISABLE && !event.altCombination &&
                    event.key.character == terminal.quitCharacter) {
                    raise(SIGQUIT);
                }
                DeliverKey(event.key, event.altCombination);
                return true;
            case InputEvent::Kind::AltPress:
            case InputEvent::Kind::AltRelease:
                DeliverAltState(event.kind == InputEvent::Kind::AltPress);
                if (!wait) return false;
                break;
            case InputEvent::Kind::Mouse:
                if (terminal.mouse) DeliverMouse(event.x, event.y, event.buttons);
                break;
        }
    }
    return false;
}

void DrainWakePipe() {
    char bytes[64];
    while (terminal.wakePipe[0] >= 0 && read(terminal.wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Acts on what the signal handlers noted.
void TakeNotices() {
    DrainWakePipe();
    if (terminal.handedOver || terminal.away) return;
    if (terminal.continued) {
        terminal.continued = 0;
        terminal.resized = 0;
        // ncurses takes the screen anew at its next update after an endwin. Where the stop's
        // handler left the program's screen already, that screen is entered first, so that
        // leaving it again puts the cursor where the shell has left it, not where it was when
        // the program started (the screen's saved cursor, which the end would bring back).
        if (terminal.leftScreen) WriteString(terminal.enterScreen);
        terminal.leftScreen = 0;
        endwin();
        ApplySize();
        EnterModes(true);
    }
    if (terminal.resized) {
        terminal.resized = 0;
        ApplySize();
        Redraw(true);
    }
}

// Waits up to `timeout_ms` (-1: without end) for input or a signal's notice. Without the
// terminal (stopped away from it, continued in the background) only for the notice. Gives
// whether the terminal has input.
bool WaitForInput(int timeout_ms) {
    pollfd fds[2] = {{terminal.wakePipe[0], POLLIN, 0}, {terminal.inFd, POLLIN, 0}};
    nfds_t count = terminal.tooSmall || terminal.away ? 1 : 2;
    return poll(fds, count, timeout_ms) > 0 && count == 2 && fds[1].revents != 0;
}

// Waits for input or a signal's notice, at most `timeout_ms` (-1: without end) and no longer
// than the key decoder's timeout; gives whether the terminal has input.
bool WaitWithin(int timeout_ms) {
    int64_t limit_ms = DecodeWaitLimit(terminal.decoder, NowMs());
    if (limit_ms >= 0 && (timeout_ms < 0 || limit_ms < timeout_ms)) {
        timeout_ms = static_cast<int>(limit_ms);
    }
    bool input = WaitForInput(timeout_ms);
    TakeNotices();
    return input;
}

void TerminalFrontEnd::Pump(bool wait) {
    TakeNotices();
    Present();
    for (;;) {
        bool key = false;
        bool delivered = false;
        if (!terminal.tooSmall && !terminal.away) {
            ReadInput();
            key = DeliverQueued(wait, delivered);
            Present();
        }
        if (!wait || key) return;
        WaitWithin(-1);
    }
}

void TerminalFrontEnd::TakeInput() {
    TakeNotices();
    if (terminal.tooSmall || terminal.away) return;
    ReadInput();
    bool delivered = false;
    DeliverQueued(false, delivered);
}

void TerminalFrontEnd::Idle() {
    if (!terminal.queue.empty()) return;  // the rest of what was decoded comes first
    bool input = WaitWithin(kIdleSleep_ms);
    if (terminal.tooSmall || terminal.away) return;
    if (!input && terminal.decoder.pending.empty()) return;  // nothing came
    bool delivered = false;
    ReadInput();
    DeliverQueued(false, delivered);
    Present();
}

void TerminalFrontEnd::Beep() {
    if (terminal.away) return;
    if (terminal.screen != nullptr && !terminal.handedOver) {
        beep();
    } else if (terminal.outFd >= 0) {
        WriteAll(terminal.outFd, "\a", 1);
    }
}

// Whether the active page shows no character at all: the program has cleared the screen.
bool ScreenShowsNothing() {
    ScreenView view = ViewScreen();
    for (int i = 0; i < view.columns * view.rows; ++i) {
        const uint8_t character = view.cells[2 * i];
        if (character != ' ' && character != 0x00 && character != 0xFF) return false;
    }
    return true;
}

// The program that gets the terminal writes on the PC's screen, where the program has left it.
// A screen the program cleared for it is a cleared terminal, not the user's earlier lines.
void TerminalFrontEnd::Suspend() {
    if (terminal.screen == nullptr || terminal.handedOver) return;
    const bool cleared = ScreenShowsNothing();
    terminal.handedOver = 1;  // from here on a continue leaves the terminal alone
    ResetPen();
    WriteString(terminal.modesOff);
    endwin();
    terminal.active = 0;
    if (cleared) WriteString(terminal.clear);
}

void TerminalFrontEnd::Resume() {
    if (terminal.screen == nullptr || !terminal.handedOver) return;
    terminal.handedOver = 0;
    terminal.active = 1;
    // Input typed for the other program is not meant for this one.
    tcflush(terminal.inFd, TCIFLUSH);
    terminal.decoder = NewDecoder();
    ApplySize();
    EnterModes(true);
}

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "plover";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

}  // namespace

std::vector<KeyString> TerminalKeyStrings() {
    struct Named {
        const char* capability;
        NamedKey key;
    };
    static constexpr Named kKeys[] = {
        {"kcuu1", NamedKey::Up},    {"kcud1", NamedKey::Down},   {"kcub1", NamedKey::Left},
        {"kcuf1", NamedKey::Right}, {"khome", NamedKey::Home},   {"kend", NamedKey::End},
        {"kpp", NamedKey::PgUp},    {"knp", NamedKey::PgDn},     {"kich1", NamedKey::Ins},
        {"kdch1", NamedKey::Del},   {"kcbt", NamedKey::BackTab},
    };
    std::vector<KeyString> strings;
    if (terminal.screen == nullptr) return strings;
    for (const Named& named : kKeys) {
        if (HasCapability(named.capability)) {
            strings.push_back({tigetstr(named.capability), named.key});
        }
    }
    for (int n = 1; n <= 10; ++n) {
        std::string name = "kf" + std::to_string(n);
        if (HasCapability(name.c_str())) {
            strings.push_back({tigetstr(name.c_str()),
                               static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1)});
        }
    }
    return strings;
}

// The text the program left on the screen above the cursor, one line a row, blanks at the ends
// of the rows dropped. On the PC the command interpreter goes on below it on the same screen;
// here the terminal is given back as it was, so these lines are written there, and a last
// message such as a refusal to start stays readable. A cleared screen leaves nothing.
static std::string TextAboveCursor() {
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
    settings.adapter = AdapterOfKind(terminal.colour ? 7 : 1);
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
    ChooseColours(colour);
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
