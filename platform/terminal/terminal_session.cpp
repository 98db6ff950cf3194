// The terminal taken and given back: opened (raw mode with only the quit key a signal, the
// modes asked of it), closed, handed to another program and taken again, and the give-back of
// the one signal policy (platform/signals.h) for ends, stops and continues. The handlers only
// write prepared bytes and call tcsetattr, both safe in a handler, with SIGTTOU held off, so
// that a handler that finds the program in the background still gives the terminal back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_io.h"
#include "platform/signals.h"
#include "terminal_state.h"

namespace platform::fullscreen {
namespace {

constexpr cc_t kDefaultQuitCharacter = 0x1C;  // Ctrl+backslash

// Mode sequences asked of the terminal and their opposites, in reverse order: the kitty keyboard
// protocol (flags 1|2|4|8, as sent: keys disambiguated, event types, which give the Alt press
// and release reports, alternate keys, and every key as a sequence), focus reports, and xterm's
// SGR mouse reports with button and motion tracking. Terminals that do not know a mode ignore
// it.
constexpr const char* kKittyOn = "\x1b[>15u";
constexpr const char* kKittyOff = "\x1b[<u";
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr const char* kFocusOn = "\x1b[?1004h";
constexpr const char* kFocusOff = "\x1b[?1004l";
constexpr const char* kShapeReset = "\x1b[0 q";

// Whether the program runs inside GNU screen: it names its session in STY for the programs in
// its windows, and its own terminal types begin with "screen" (where tmux, which also answers to
// them, sets TMUX). While a window asks for mouse reports, GNU screen holds back a lone Escape
// until the next byte comes, so that Escape would act only with the key after it: there the
// mouse is given up for Escape.
bool InsideGnuScreen() {
    const char* session = std::getenv("STY");
    const char* tmux = std::getenv("TMUX");
    return (session != nullptr && session[0] != '\0') ||
           (TermStartsWith({"screen"}) && (tmux == nullptr || tmux[0] == '\0'));
}

void WakeUp() {
    if (terminal.wakePipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(terminal.wakePipe[1], &byte, 1);
        (void)ignored;
    }
}

// Gives the terminal back from inside a signal handler (SIGTTOU is held off there).
void RestoreFromHandler() {
    if (terminal.modesOnly && terminal.savedValid)
        tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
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

// After a continue: takes the terminal again only when this program's process group is the
// terminal's foreground group. Continued in the background (the shell's `bg`), the program stops
// again with SIGTTOU, as the terminal itself stops a background job that uses it, and waits for
// the next SIGCONT; where that stop does not happen (SIGTTOU ignored, or no shell left that
// could continue the job), it waits for a SIGCONT without the terminal, showing and reading
// nothing. The screen is redrawn in the next Pump. A continue without a stop before it (SIGSTOP
// cannot be caught) takes the modes again too; in the background it finds the terminal the shell's
// already, and leaves it so.
void TakeBackFromHandler() {
    if (terminal.modesOnly) {
        // Back from another program, the screen not yet taken: the modes only, in the foreground.
        if (terminal.rawValid && TerminalGround() == Ground::Fore) {
            tcsetattr(terminal.inFd, TCSANOW, &terminal.raw);
        }
        return;
    }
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
    } else if (terminal.modesOnly) {
        RestoreFromHandler();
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

void ClosePipe() {
    for (int& fd : terminal.wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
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

}  // namespace

bool TermStartsWith(std::initializer_list<const char*> prefixes) {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return false;
    for (const char* prefix : prefixes) {
        if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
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
    ChooseCapabilities(noColor == nullptr || noColor[0] == '\0');
    // The mouse driver is present when the terminal speaks SGR mouse reports: its terminfo entry
    // announces them (kmous is ESC [ <), or TERM names a terminal known to. The Linux console
    // has none, and inside GNU screen there is none, so that Escape works there.
    terminal.mouse = (Capability("kmous") == "\x1b[<" ||
                      TermStartsWith({"xterm", "tmux", "screen", "rxvt", "kitty", "foot",
                                      "alacritty", "wezterm", "contour", "st-"})) &&
                     !InsideGnuScreen();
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

// A line-mode program writes on the terminal's own screen where the PC's program would have
// written on its screen: one started when the program has just cleared its screen (Suspend),
// and the batch that an end hands the terminal on to (`handedOn`, BatchHandedOff), begin on a
// cleared terminal; every other end gives the user's own screen back.
void CloseTerminal(bool handedOn) {
    const bool ours = !terminal.away;
    const bool shown =
        ours && terminal.screen != nullptr && terminal.screenShown && !terminal.handedOver;
    // Back from another program without having shown the screen again: its lines are on the
    // terminal, and go for a batch as the screen would.
    const bool linesShown = ours && terminal.modesOnly;
    CloseScreen();
    terminal.modesOnly = 0;
    if (terminal.savedValid && ours) tcsetattr(terminal.inFd, TCSADRAIN, &terminal.saved);
    if (shown) WriteString(handedOn ? terminal.clear : terminal.clearScreen);
    if (linesShown && handedOn) WriteString(terminal.clear);
    RemoveSignals();
    ClosePipe();
    if (terminal.ownsStreams) std::fclose(terminal.out);
    terminal.ownsStreams = false;
    terminal.screenShown = false;
}

// Takes the screen (again) and then asks for the modes: the kitty protocol keeps its flags per
// screen, so they are pushed on the program's alternate screen itself.
void EnterModes(bool machineRunning) {
    Redraw(machineRunning);
    WriteString(terminal.modesOn);
}

// Takes the screen again after another program had the terminal (Resume).
void TakeScreenBack() {
    if (!terminal.modesOnly) return;
    terminal.modesOnly = 0;
    terminal.handedOver = 0;
    terminal.active = 1;
    // What was typed while nobody read is not meant for the program either.
    tcflush(terminal.inFd, TCIFLUSH);
    terminal.decoder = NewDecoder();
    ApplySize();
    EnterModes(true);
}

// The program that gets the terminal writes on the PC's screen, where the program has left it.
// A screen the program cleared for it is a cleared terminal, not the user's earlier lines.
void TerminalFrontEnd::Suspend() {
    if (terminal.screen != nullptr && terminal.modesOnly) {
        // Back from one program and on to the next without the screen in between.
        if (terminal.savedValid) tcsetattr(terminal.inFd, TCSADRAIN, &terminal.saved);
        terminal.modesOnly = 0;
        return;
    }
    if (terminal.screen == nullptr || terminal.handedOver) return;
    const bool cleared = ScreenShowsNothing();
    terminal.handedOver = 1;  // from here on a continue leaves the terminal alone
    ResetPen();
    WriteString(terminal.modesOff);
    endwin();
    terminal.active = 0;
    if (cleared) WriteString(terminal.clear);
}

// The program's modes at once, so that keys are keys again (Ctrl+C one too); its screen at the
// next presentation, so that a program that ends (or hands on) right after the other one never
// flashes its screen in between.
void TerminalFrontEnd::Resume() {
    if (terminal.screen == nullptr || !terminal.handedOver || terminal.modesOnly) return;
    if (terminal.rawValid) tcsetattr(terminal.inFd, TCSANOW, &terminal.raw);
    terminal.modesOnly = 1;
    // Input typed for the other program is not meant for this one.
    tcflush(terminal.inFd, TCIFLUSH);
    terminal.decoder = NewDecoder();
}

}  // namespace platform::fullscreen
