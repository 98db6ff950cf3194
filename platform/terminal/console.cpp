// The line-mode front end (platform/console.h).
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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

constexpr int64_t kEscapeTimeout_ms = 50;
constexpr int kIdleSleep_ms = 8;  // the wait after looks for input that found nothing
constexpr int kInputEndedExitCode = 128 + SIGHUP;
constexpr std::size_t kOutputFlushSize = 4096;
constexpr const char* kClearTerminal = "\x1b[H\x1b[2J";

class ConsoleFrontEnd : public FrontEnd {
  public:
    void Pump(bool wait) override;
    void Idle() override;
    void Beep() override;
    void ConsoleOutput(uint8_t character) override;
    void Suspend() override;
    void Resume() override;
    void Show() override;
    bool InputIsTyped() const override;
};

// What the terminal is to be in: the user's own modes (before the start, after the end, while
// another program has it), the program's while it works, or raw while it waits for a key.
enum Mode : sig_atomic_t { kUserModes = 0, kWorking = 1, kRaw = 2 };

struct ConsoleState {
    ConsoleFrontEnd frontEnd;
    bool inputTerminal = false;
    bool outputTerminal = false;
    bool inputEnded = false;
    std::string output;  // UTF-8 not yet written
    KeyDecoder decoder;
    std::deque<BiosKey> keys;  // decoded, not yet delivered

    // The handlers read these; they are set before the handlers can run.
    termios saved{};
    bool savedValid = false;
    termios working{};
    termios raw{};
    volatile sig_atomic_t wanted = kUserModes;  // the modes the program is to have now
    volatile sig_atomic_t applied = 0;          // the terminal has the program's modes
    volatile sig_atomic_t handedOver = 0;       // another program has the terminal
    volatile sig_atomic_t midLine = 0;          // the last text written did not end its line
};

ConsoleState console;

// The line counts as open while its bytes are written, so that an end that comes in between
// still finishes it.
void FlushOutput() {
    if (console.output.empty()) return;
    console.midLine = 1;
    WriteAll(STDOUT_FILENO, console.output.data(), console.output.size());
    console.midLine = console.output.back() != '\n';
    console.output.clear();
}

// ---------------------------------------------------------------------------------------------
// Terminal modes

bool Foreground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Sets what the program wants; safe in a handler.
void ApplyWanted() {
    if (!console.inputTerminal || !console.savedValid) return;
    if (console.wanted == kUserModes) {
        if (console.applied) tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
        console.applied = 0;
        return;
    }
    const termios& modes = console.wanted == kRaw ? console.raw : console.working;
    console.applied = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) console.applied = 0;
}

// Wants `mode`. The modes of work are taken only in the foreground, so that a program run in
// the background is not stopped for them; a wait for a key takes the terminal in any case (the
// read would stop the program in the background anyway, until it is brought to the
// foreground).
void Want(Mode mode) {
    console.wanted = mode;
    if (mode == kWorking && !Foreground()) return;
    ApplyWanted();
}

// While the program works: keys are not echoed and wait, unedited, for the program to ask for
// them; Ctrl+C, Ctrl+\ and Ctrl+Z keep their signals.
termios WorkingModeOf(const termios& saved) {
    termios working = saved;
    working.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    working.c_cc[VMIN] = 1;
    working.c_cc[VTIME] = 0;
    return working;
}

// Raw mode for one wait: the line discipline passes each byte at once and echoes nothing; the
// interrupt and suspend characters are bytes (Ctrl+C is a key), the quit character still a
// signal, so that no question can trap the user. Output processing is left as it was.
termios RawModeOf(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// ---------------------------------------------------------------------------------------------
// Signals (platform/signals.h): the terminal's modes given back and taken again.

// An end finishes a line the program left open (a question, a prompt), so that what the shell
// prints next starts a line of its own.
void GiveBackFromHandler(bool stopping) {
    if (console.applied) tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
    console.applied = 0;
    if (!stopping && console.midLine && console.outputTerminal && !console.handedOver) {
        WriteAll(STDOUT_FILENO, "\n", 1);
        console.midLine = 0;
    }
}

// Continued in the background, the terminal is the shell's: the next wait for a key takes it
// again once the program is in the foreground.
void TakeAgainFromHandler() {
    if (console.handedOver || console.wanted == kUserModes || !Foreground()) return;
    ApplyWanted();
}

// ---------------------------------------------------------------------------------------------
// Input

// Reads what standard input holds now, without waiting, into the decoder.
void ReadInput() {
    std::vector<InputEvent> events;
    char buffer[4096];
    while (!console.inputEnded) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) break;
        if (!(ready.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) break;
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            DecodeBytes(console.decoder, std::string_view(buffer, static_cast<std::size_t>(n)),
                        NowMs(), events);
            if (!(ready.revents & POLLIN)) break;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        console.inputEnded = true;  // its end, or a terminal that went away
    }
    // At the end of the input nothing more can finish a pending sequence.
    DecodeTimeout(console.decoder, console.inputEnded ? INT64_MAX / 2 : NowMs(), events);
    for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Kind::Key) console.keys.push_back(event.key);
    }
}

// Delivers one decoded key; true when there was one.
bool DeliverOne() {
    if (console.keys.empty()) return false;
    DeliverKey(console.keys.front(), false);
    console.keys.pop_front();
    return true;
}

void WaitForInput(int timeout_ms) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    poll(&ready, 1, timeout_ms);
}

// Keeps the terminal in raw mode for as long as it lives.
class RawModeScope {
  public:
    RawModeScope() { Want(kRaw); }
    ~RawModeScope() { Want(kWorking); }
    RawModeScope(const RawModeScope&) = delete;
    RawModeScope& operator=(const RawModeScope&) = delete;
};

// The wait for input, at most `timeout_ms` (-1 without end), shortened to what a pending key
// sequence may still wait for.
void WaitWithin(int timeout_ms) {
    int64_t limit_ms = DecodeWaitLimit(console.decoder, NowMs());
    if (limit_ms >= 0 && (timeout_ms < 0 || limit_ms < timeout_ms)) {
        timeout_ms = static_cast<int>(limit_ms);
    }
    WaitForInput(timeout_ms);
}

// Without `wait`, a look at what has come: it never sleeps (Idle does, when the program keeps
// looking and nothing came).
void ConsoleFrontEnd::Pump(bool wait) {
    FlushOutput();
    if (DeliverOne()) return;
    RawModeScope raw;
    for (;;) {
        if (!console.applied) Want(kRaw);  // again after a stop continued in the background
        ReadInput();
        if (DeliverOne()) return;
        if (console.inputEnded) {
            if (wait) throw ProgramEnded{kInputEndedExitCode};
            return;
        }
        if (!wait) return;
        WaitWithin(-1);
    }
}

void ConsoleFrontEnd::Idle() {
    if (!console.keys.empty() || console.inputEnded) return;
    FlushOutput();
    RawModeScope raw;
    WaitWithin(kIdleSleep_ms);
}

// ---------------------------------------------------------------------------------------------
// Output

void ConsoleFrontEnd::Beep() {
    console.output += '\a';
    FlushOutput();
}

void ConsoleFrontEnd::ConsoleOutput(uint8_t character) {
    switch (character) {
        case 7:  // the machine has called Beep already
            return;
        case 8:
        case 9:
        case 13:
            console.output += static_cast<char>(character);
            break;
        case 10:
            console.output += '\n';
            FlushOutput();
            return;
        case 12:
            console.output += console.outputTerminal ? kClearTerminal : "\f";
            break;
        default:
            AppendUtf8(Cp437ToUnicode(character), console.output);
            break;
    }
    if (console.output.size() >= kOutputFlushSize) FlushOutput();
}

void ConsoleFrontEnd::Show() {
    FlushOutput();
}

bool ConsoleFrontEnd::InputIsTyped() const {
    return console.inputTerminal;
}

void ConsoleFrontEnd::Suspend() {
    FlushOutput();
    console.handedOver = 1;
    Want(kUserModes);
}

void ConsoleFrontEnd::Resume() {
    console.handedOver = 0;
    Want(kWorking);
}

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "plover";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

void OpenConsole() {
    ChooseLocale();  // the letters of a password typed in the terminal's encoding
    console.inputTerminal = isatty(STDIN_FILENO) != 0;
    console.outputTerminal = isatty(STDOUT_FILENO) != 0;
    console.inputEnded = false;
    console.output.clear();
    console.keys.clear();
    console.decoder = KeyDecoder{};
    console.decoder.escapeTimeout_ms = kEscapeTimeout_ms;
    console.savedValid = console.inputTerminal && tcgetattr(STDIN_FILENO, &console.saved) == 0;
    if (console.savedValid) {
        console.working = WorkingModeOf(console.saved);
        console.raw = RawModeOf(console.saved);
    }
    console.applied = 0;
    console.handedOver = 0;
    console.midLine = 0;
    SignalPolicy policy;
    policy.giveBack = GiveBackFromHandler;
    policy.takeAgain = TakeAgainFromHandler;
    TakeSignals(policy);
    Want(kWorking);
}

void CloseConsole() {
    FlushOutput();
    Want(kUserModes);
    ReleaseSignals();
}

}  // namespace

int TerminalColumns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int RunOnConsole(int argc, char** argv, void (*program)(), bool needsDrive) {
    const char* name = ProgramName(argc, argv);
    MachineSettings settings;
    std::string refusal;
    const bool driveSet = DriveFromEnvironment(settings.driveRoot, refusal);
    if (!driveSet) {
        if (needsDrive) {
            std::fprintf(stderr, "%s: %s\n", name, refusal.c_str());
            return kRefusedExitCode;
        }
        settings.driveRoot.assign(1, '/');  // the host's root
    }
    for (int i = 1; i < argc; ++i) settings.arguments.emplace_back(argv[i]);
    settings.adapter = AdapterOfKind(7);
    settings.mousePresent = false;
    OpenConsole();
    int exitCode = 0;
    try {
        StartMachine(&console.frontEnd, settings);
        if (driveSet && !StartDirectoryFits(refusal)) {
            StopMachine();
            if (needsDrive) {
                CloseConsole();
                std::fprintf(stderr, "%s: %s\n", name, refusal.c_str());
                return kRefusedExitCode;
            }
            settings.driveRoot.assign(1, '/');
            StartMachine(&console.frontEnd, settings);
        }
        program();
    } catch (const ProgramEnded& ended) {
        exitCode = ended.exitCode;
    } catch (...) {
        StopMachine();
        CloseConsole();
        throw;
    }
    StopMachine();
    CloseConsole();
    return exitCode;
}

}  // namespace platform
