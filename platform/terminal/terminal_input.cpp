// Input: the terminal's bytes, read here in raw mode and decoded by the key decoder (never by
// ncurses), delivered to the machine at most one key per look for input, so that a burst of
// input (a paste) never overflows the BIOS buffer. Ctrl+C and Ctrl+Z are keys; the terminal's
// quit key (Ctrl+\) alone stays a signal, and a terminal that reports it as a key (the kitty
// protocol) has it end the program the same way. A terminal smaller than 80 x 25 has its input
// held back (left unread) until it is large enough again, so that no key acts on a screen the
// user cannot see. A terminal that goes away ends the program with exit code 129, as SIGHUP
// would.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "host_io.h"
#include "terminal_state.h"

namespace platform::fullscreen {
namespace {

// A look for a key without waiting that finds none waits this long for input. Input and the
// signals' notices end the wait at once, and what the program draws is shown before it, so the
// length costs no lag; it only bounds how often a program that polls wakes while nothing comes.
constexpr int kIdleSleep_ms = 250;
constexpr int64_t kEscapeTimeout_ms = 50;
constexpr int kHangUpExitCode = 128 + SIGHUP;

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

}  // namespace

// A fresh decoder with the terminal's own key strings.
KeyDecoder NewDecoder() {
    KeyDecoder decoder;
    decoder.escapeTimeout_ms = kEscapeTimeout_ms;
    decoder.keyStrings = TerminalKeyStrings();
    return decoder;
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

}  // namespace platform::fullscreen
