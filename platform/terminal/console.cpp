// The line-mode front end (platform/console.h).
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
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

#include "caught_signals.h"
#include "host_io.h"
#include "key_decoder.h"
#include "platform/cp437.h"
#include "platform/machine.h"

namespace platform {
namespace {

constexpr int64_t kEscapeTimeout_ms = 50;
constexpr int kIdleSleep_ms = 8;  // a look for input without waiting that finds nothing
constexpr int kInputEndedExitCode = 128 + SIGHUP;
constexpr std::size_t kOutputFlushSize = 4096;
constexpr const char* kClearTerminal = "\x1b[H\x1b[2J";

class ConsoleFrontEnd : public FrontEnd {
  public:
    void Pump(bool wait) override;
    void Beep() override;
    void ConsoleOutput(uint8_t character) override;
    void Suspend() override;
    void Resume() override;
};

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
    termios raw{};
    CaughtSignals caught;
    volatile sig_atomic_t rawNow = 0;      // the terminal is in raw mode
    volatile sig_atomic_t handedOver = 0;  // another program has the terminal
};

ConsoleState console;

void FlushOutput() {
    if (console.output.empty()) return;
    WriteAll(STDOUT_FILENO, console.output.data(), console.output.size());
    console.output.clear();
}

// ---------------------------------------------------------------------------------------------
// Terminal modes

void EnterRaw() {
    if (!console.inputTerminal || !console.savedValid || console.rawNow) return;
    console.rawNow = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &console.raw) != 0) console.rawNow = 0;
}

void LeaveRaw() {
    if (!console.rawNow) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
    console.rawNow = 0;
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
// Signals

void OnSignal(int signal) {
    int savedErrno = errno;
    int index = CaughtIndex(console.caught, signal);
    if ((signal == SIGINT || signal == SIGQUIT) && console.handedOver) {
        // Ctrl+C and Ctrl+\ in a program started from DOS are that program's.
    } else if (signal == SIGTSTP) {
        bool wasRaw = console.rawNow != 0;
        if (wasRaw) tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
        console.rawNow = 0;
        sigaction(SIGTSTP, &console.caught.previous[index], nullptr);
        // Raised while still blocked, so that a stop sent twice (to the job and passed on by the
        // launcher) is one stop, and one continue goes on.
        raise(SIGTSTP);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
        sigprocmask(SIG_BLOCK, &stop, nullptr);
        CatchSignalAgain(console.caught, static_cast<std::size_t>(index), OnSignal);
        // Continued in the background, the terminal is the shell's: the next wait for a key
        // takes it again once the program is in the foreground.
        const bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
        if (wasRaw && foreground && tcsetattr(STDIN_FILENO, TCSANOW, &console.raw) == 0) {
            console.rawNow = 1;
        }
    } else {
        // An end: the terminal as it was, then the signal takes its course.
        if (console.rawNow) tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
        console.rawNow = 0;
        sigaction(signal, &console.caught.previous[index], nullptr);
        raise(signal);
    }
    errno = savedErrno;
}

void InstallSignals() {
    CatchSignals(console.caught, {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP}, OnSignal);
}

void RemoveSignals() {
    ReleaseSignals(console.caught);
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
    RawModeScope() { EnterRaw(); }
    ~RawModeScope() { LeaveRaw(); }
    RawModeScope(const RawModeScope&) = delete;
    RawModeScope& operator=(const RawModeScope&) = delete;
};

void ConsoleFrontEnd::Pump(bool wait) {
    FlushOutput();
    if (DeliverOne()) return;
    RawModeScope raw;
    bool slept = false;
    for (;;) {
        EnterRaw();  // again after a stop that was continued in the background
        ReadInput();
        if (DeliverOne()) return;
        if (console.inputEnded) {
            if (wait) throw ProgramEnded{kInputEndedExitCode};
            return;
        }
        if (!wait && slept) return;
        int timeout_ms = wait ? -1 : kIdleSleep_ms;
        int64_t limit_ms = DecodeWaitLimit(console.decoder, NowMs());
        if (limit_ms >= 0 && (timeout_ms < 0 || limit_ms < timeout_ms)) {
            timeout_ms = static_cast<int>(limit_ms);
        }
        WaitForInput(timeout_ms);
        slept = true;
    }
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

void ConsoleFrontEnd::Suspend() {
    FlushOutput();
    LeaveRaw();
    console.handedOver = 1;
}

void ConsoleFrontEnd::Resume() {
    console.handedOver = 0;
}

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "plover";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

void OpenConsole() {
    console.inputTerminal = isatty(STDIN_FILENO) != 0;
    console.outputTerminal = isatty(STDOUT_FILENO) != 0;
    console.inputEnded = false;
    console.output.clear();
    console.keys.clear();
    console.decoder = KeyDecoder{};
    console.decoder.escapeTimeout_ms = kEscapeTimeout_ms;
    console.savedValid = console.inputTerminal && tcgetattr(STDIN_FILENO, &console.saved) == 0;
    if (console.savedValid) console.raw = RawModeOf(console.saved);
    console.rawNow = 0;
    console.handedOver = 0;
    InstallSignals();
}

void CloseConsole() {
    FlushOutput();
    LeaveRaw();
    RemoveSignals();
}

}  // namespace

int RunOnConsole(int argc, char** argv, void (*program)(), bool needsDrive) {
    const char* name = ProgramName(argc, argv);
    MachineSettings settings;
    std::string refusal;
    if (!DriveFromEnvironment(settings.driveRoot, refusal)) {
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
