// The full-screen front end's one state record and the routines its rooms share: the session
// (terminal_session.cpp), the terminal's capabilities (terminal_capabilities.cpp), input
// (terminal_input.cpp) and the presentation (terminal.cpp).
#ifndef PLOVER_PLATFORM_TERMINAL_TERMINAL_STATE_H
#define PLOVER_PLATFORM_TERMINAL_TERMINAL_STATE_H

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "cell_writer.h"
#include "key_decoder.h"
#include "platform/machine.h"

namespace platform::fullscreen {

class TerminalFrontEnd : public FrontEnd {
  public:
    void Pump(bool wait) override;
    void TakeInput() override;
    void Idle() override;
    void Beep() override;
    void Suspend() override;
    void Resume() override;
    void Show() override;
};

struct TerminalState {
    TerminalFrontEnd frontEnd;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    bool ownsStreams = false;  // `out` and `in` are the /dev/tty opened here
    int inFd = -1;
    int outFd = -1;

    // What the terminal can do beyond the cells.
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
    TerminalCapabilities capabilities;
    CellWriter writer;
    std::string frame;  // the bytes of one presentation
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
    // Back from the other program: the terminal has the program's modes again, but not yet its
    // screen, which is taken at the next presentation (the program may end before one).
    volatile sig_atomic_t modesOnly = 0;
    volatile sig_atomic_t away = 0;  // given back for a stop, not yet taken again
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t leftScreen = 0;  // a stop's handler left the program's screen
};

extern TerminalState terminal;  // terminal.cpp

void WriteString(const std::string& text);

// terminal_capabilities.cpp: terminfo, as the screen that is open describes the terminal.
bool HasCapability(const char* name);
std::string Capability(const char* name);
std::string Expanded(const char* value);  // padding turned into what the terminal needs
std::string Sequence(const char* name);   // a capability without numbers, expanded
// The table of the cell writer, in colour or not.
void ChooseCapabilities(bool colour);

// terminal_session.cpp: the terminal taken and given back.
bool OpenTerminal(const char* name);
void ShowTerminal();
void CloseTerminal(bool handedOn);
bool OpenScreen(FILE* out, FILE* in, const char* type);
void CloseScreen();
void BuildModes();
void TakeScreenBack();
void EnterModes(bool machineRunning);
bool TermStartsWith(std::initializer_list<const char*> prefixes);

// terminal.cpp: the presentation.
void Present();
void ForgetShown();
void ResetPen();
void ApplySize();
void Redraw(bool machineRunning);

// terminal_input.cpp.
KeyDecoder NewDecoder();
void TakeNotices();

}  // namespace platform::fullscreen

#endif
