// The terminal front end on a pseudo-terminal, as a user's terminal runs the manager: what it
// shows, the keys it takes, the signals that end it, and the terminal it gives back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/terminal_model.h"

namespace {

using testing_support::Bin;
using testing_support::Marker;

using testing_support::PtySession;
using testing_support::SameModes;
using testing_support::TempDir;

constexpr char kList[] = "ONE.ZIP";  // the archive list of a drive with one archive
constexpr char kEmptyMessage[] = "No ZIPs in current directory";
constexpr char kChooserHelp[] = "<Space=Change Directory>";
constexpr char kLeaveScreen[] = "\x1b[?1049l";  // xterm: back from the program's own screen
constexpr char kMouseOff[] = "\x1b[?1000l";
constexpr char kMouseOn[] = "\x1b[?1000h";
constexpr char kKittyOff[] = "\x1b[<u";

PtySession::Options ManagerIn(const TempDir& drive, const std::string& term,
                              const std::string& marker) {
    PtySession::Options options;
    options.arguments = {Bin("plover-manager")};
    options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=" + term, marker};
    options.directory = drive.path();
    return options;
}

// A drive whose start shows one archive in the list.
void OneArchive(const TempDir& drive) {
    drive.MakeFile("SHELL.RUN", "sh\r\n");
    drive.MakeFile("ONE.ZIP", "");
}

// A drive without any archive: the empty-directory message and the chooser for ever.
void NoArchive(const TempDir& drive) {
    drive.MakeFile("SHELL.RUN", "sh\r\n");
}

// Whether the output after the last sight of `shown` gives the terminal back: the program's
// screen left, the mouse reports and the kitty protocol switched off.
void ExpectGivenBackAfter(const std::string& output, const std::string& shown) {
    const std::size_t last = output.rfind(shown);
    ASSERT_NE(last, std::string::npos) << output;
    const std::string after = output.substr(last);
    EXPECT_NE(after.find(kLeaveScreen), std::string::npos) << after;
    EXPECT_NE(after.find(kMouseOff), std::string::npos) << after;
    EXPECT_NE(after.find(kKittyOff), std::string::npos) << after;
}

// The first screen on an xterm: the program's own screen with the frame and the list, the
// terminal in raw mode with only the quit key a signal; a key acts (a letter beeps in the list),
// Escape ends the program with 0 and the terminal is as it was.
TEST(TerminalSession, TheFirstScreenTakesKeysAndTheEndGivesTheTerminalBack) {
    TempDir drive;
    OneArchive(drive);
    const std::string marker = Marker();
    PtySession session(ManagerIn(drive, "xterm-256color", marker));
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
    EXPECT_NE(session.Output().find("Plover  -  the ZIP archive manager"), std::string::npos);
    EXPECT_EQ(session.Output().find("\x1b[?1049h"), 0u) << "the program's own screen first";

    const termios modes = session.Modes();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    EXPECT_EQ(modes.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(modes.c_cc[VQUIT], session.ModesBefore().c_cc[VQUIT]);

    const std::size_t from = session.Output().size();
    session.Type("x");
    EXPECT_TRUE(session.WaitFor("\a", 10000, from)) << session.Output().substr(from);
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    ExpectGivenBackAfter(session.Output(), kList);
    EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
    EXPECT_FALSE(testing_support::ProcessesRunning(marker));
}

// A signal that ends the program, sent to the manager itself: the terminal is given back and
// the program ends as the signal ends it (the quit signal without a core dump).
TEST(TerminalSession, EndingSignalsGiveTheTerminalBack) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        TempDir drive;
        OneArchive(drive);
        const std::string marker = Marker() + std::to_string(signal);
        PtySession session(ManagerIn(drive, "xterm-256color", marker));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
        kill(session.Pid(), signal);
        EXPECT_EQ(session.WaitForExit(), 128 + signal);
        ExpectGivenBackAfter(session.Output(), kList);
        EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
        EXPECT_FALSE(testing_support::ProcessesRunning(marker));
    }
}

// The terminal's quit key, as the byte of a plain terminal and as the kitty protocol's report,
// ends the manager at once from the empty-directory loop: exit code 131, the terminal back.
TEST(TerminalSession, TheQuitKeyEndsTheProgramWith131) {
    struct Row {
        const char* name;
        const char* term;
        const char* typed;
    };
    const Row rows[] = {
        {"byte", "xterm-256color", "\x1c"},
        {"byte, no kitty protocol", "linux", "\x1c"},
        {"kitty report", "xterm-256color", "\x1b[92;5u"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir drive;
        NoArchive(drive);
        const std::string marker = Marker() + row.term;
        PtySession session(ManagerIn(drive, row.term, marker));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kEmptyMessage)) << session.Output();
        session.Type(row.typed);
        EXPECT_EQ(session.WaitForExit(), 131);
        EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
        EXPECT_FALSE(testing_support::ProcessesRunning(marker));
    }
}

// Ctrl+C and Ctrl+Z stay keys: each is the "any key" of the empty-directory message, which
// opens the chooser; the program neither ends nor stops.
TEST(TerminalSession, CtrlCAndCtrlZAreKeys) {
    for (const char* key : {"\x03", "\x1a"}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        TempDir drive;
        NoArchive(drive);
        const std::string marker = Marker() + std::to_string(key[0]);
        PtySession session(ManagerIn(drive, "xterm-256color", marker));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kEmptyMessage)) << session.Output();
        session.Type(key);
        EXPECT_TRUE(session.WaitFor(kChooserHelp)) << session.Output();
        EXPECT_NE(testing_support::ProcessState(session.Pid()), 'T');
        session.Type("\x1c");
        EXPECT_EQ(session.WaitForExit(), 131);
        EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
    }
}

// A terminal without an alternate screen keeps what was last shown when the program leaves it;
// so an end clears the screen itself, whether the program ends (Escape) or is ended (SIGTERM).
// The clear is the terminfo string of the terminal type (`tput clear`), here the same for both,
// and sent as the terminal takes it: its padding is a delay, never the text "$<...>".
TEST(TerminalSession, WithoutAnAlternateScreenTheEndLeavesTheScreenCleared) {
    const std::string clear = "\x1b[H\x1b[J";
    struct Row {
        const char* term;
        bool escape;  // else SIGTERM
        int exitCode;
    };
    const Row rows[] = {
        {"vt100", true, 0},
        {"vt100", false, 128 + SIGTERM},
        {"linux", true, 0},
        {"linux", false, 128 + SIGTERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.term) + (row.escape ? " Escape" : " SIGTERM"));
        TempDir drive;
        OneArchive(drive);
        PtySession session(ManagerIn(drive, row.term, Marker()));
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
        if (row.escape) {
            session.Type("\x1b");
        } else {
            kill(session.Pid(), SIGTERM);
        }
        EXPECT_EQ(session.WaitForExit(), row.exitCode);
        const std::string& output = session.Output();
        const std::size_t cleared = output.rfind(clear);
        ASSERT_NE(cleared, std::string::npos);
        EXPECT_GT(cleared, output.rfind(kList));
        // Nothing of the frame after the clear: neither its text nor its lines (UTF-8).
        const std::string after = output.substr(cleared);
        EXPECT_EQ(after.find("Plover"), std::string::npos);
        EXPECT_EQ(after.find('\xe2'), std::string::npos);
        EXPECT_EQ(output.find("$<"), std::string::npos);
        EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
    }
}

// A resize clears the terminal with its own pen, whatever the last cell was written with: the
// cells beyond the 80 x 25 of the screen keep the terminal's colours, and so does every cell
// around the notice of a terminal too small.
TEST(TerminalSession, AResizeClearsWithTheTerminalsOwnPen) {
    TempDir drive;
    OneArchive(drive);
    PtySession session(ManagerIn(drive, "xterm-256color", Marker()));
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
    session.Type("\x1b[B\x1b[B");
    session.Drain();
    testing_support::TerminalModel model({25, 80, true, true, true});
    const struct {
        int rows;
        int columns;
        const char* shown;
    } sizes[] = {{35, 120, "Plover  -  the ZIP archive manager"},
                 {20, 70, "Plover needs a terminal"},
                 {30, 100, "Plover  -  the ZIP archive manager"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        const std::size_t seen = session.Output().size();
        model.Take(session.Output().substr(0, seen));
        session.Resize(size.rows, size.columns);
        model.Resize(size.rows, size.columns);
        ASSERT_TRUE(session.WaitFor(size.shown, 10000, seen)) << session.Output().substr(seen);
        session.Drain();
        model.Take(session.Output().substr(seen));
        int coloured = 0;
        for (int row = 0; row < size.rows; ++row) {
            for (int column = 0; column < size.columns; ++column) {
                const bool inside = size.rows >= 25 && row < 25 && column < 80;
                if (!inside && model.At(row, column).background != -1) ++coloured;
            }
        }
        EXPECT_EQ(coloured, 0);
        const std::string top = model.TextAt(size.rows >= 25 ? 2 : 0, 0, size.columns);
        EXPECT_NE(top.find(size.shown), std::string::npos) << top;
    }
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// Inside GNU screen a lone Escape acts at once: GNU screen holds it back until the next byte
// while a window asks for mouse reports, so the program asks for none there.
TEST(TerminalSession, EscapeEndsTheListAtOnceInsideGnuScreen) {
    const char* screen = "/usr/bin/screen";
    if (access(screen, X_OK) != 0) GTEST_SKIP() << "GNU screen (the package screen) is missing";
    TempDir drive;
    OneArchive(drive);
    TempDir sessions;  // GNU screen's sockets, of this test alone
    ASSERT_EQ(chmod(sessions.path().c_str(), 0700), 0);
    const std::string marker = Marker();
    PtySession::Options options;
    options.arguments = {screen, "-q", "-c", "/dev/null", "-S", "plover", Bin("plover-manager")};
    options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color",
                           "SCREENDIR=" + sessions.path(), marker};
    options.directory = drive.path();
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
    EXPECT_EQ(session.Output().find(kMouseOn), std::string::npos) << "no mouse reports asked";
    session.Type("\x1b");
    EXPECT_TRUE(testing_support::ProcessesGone(marker)) << session.Output();
    testing_support::EndProcessesWith(marker);
    EXPECT_GE(session.WaitForExit(), 0);
}

// What the program drew before long work on the drive is shown before it: "Wait..." comes
// before the subdirectory is made and the extractor runs.
TEST(TerminalSession, WaitIsShownBeforeTheWorkOnTheDrive) {
    TempDir drive;
    OneArchive(drive);
    drive.MakeFile("ZTOOLS/UNZIP.SH", "#!/bin/sh\necho 'Extracted: ONE.TXT'\n");
    chmod(drive.PathOf("ZTOOLS/UNZIP.SH").c_str(), 0755);
    PtySession::Options options = ManagerIn(drive, "xterm-256color", Marker());
    options.environment.push_back("COMSPEC=C:\\ZTOOLS\\UNZIP.SH");
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
    session.Type("\r");
    EXPECT_EQ(session.WaitForExit(), 1);
    const std::string& output = session.Output();
    const std::size_t wait = output.find("Wait...");
    ASSERT_NE(wait, std::string::npos) << output;
    EXPECT_LT(wait, output.find("Extracted: ONE.TXT"));
}

// A terminal that cannot place the cursor cannot show the screen: refused with a message, as a
// terminal type without a description is, exit code 255, the terminal as it was.
TEST(TerminalSession, ATerminalWithoutCursorAddressingIsRefused) {
    TempDir drive;
    OneArchive(drive);
    PtySession session(ManagerIn(drive, "dumb", Marker()));
    ASSERT_TRUE(session.Started());
    EXPECT_EQ(session.WaitForExit(), 255) << session.Output();
    EXPECT_NE(
        session.Output().find("cannot use the terminal type \"dumb\": it cannot place the cursor"),
        std::string::npos)
        << session.Output();
    EXPECT_EQ(session.Output().find(kList), std::string::npos) << session.Output();
    EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
}

// A terminal type without a description is refused with a message and exit code 255, the
// terminal as it was; the test build ends the same way as the release build.
TEST(TerminalSession, AnUnknownTerminalTypeIsRefused) {
    TempDir drive;
    OneArchive(drive);
    PtySession session(ManagerIn(drive, "plover-no-such-terminal", Marker()));
    ASSERT_TRUE(session.Started());
    EXPECT_EQ(session.WaitForExit(), 255) << session.Output();
    EXPECT_NE(session.Output().find("cannot use the terminal type \"plover-no-such-terminal\""),
              std::string::npos)
        << session.Output();
    EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
}

// The terminal's own screen, the one a line-mode program writes on, as an xterm keeps it from
// the bytes sent to it: text, line ends, cursor placing, erasing, and the program's alternate
// screen, whose contents do not matter here. Other sequences change nothing of it.
class OwnScreen {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    explicit OwnScreen(const std::string& bytes) : cells_(kRows, std::string(kColumns, ' ')) {
        for (std::size_t at = 0; at < bytes.size();) at = Take(bytes, at);
    }
    // The rows as they are now, blanks at their ends dropped.
    std::vector<std::string> Rows() const { return Trimmed(cells_); }
    // The rows as they were each time the program took its alternate screen.
    const std::vector<std::vector<std::string>>& WhenLeft() const { return whenLeft_; }

  private:
    static std::vector<std::string> Trimmed(std::vector<std::string> rows) {
        for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        return rows;
    }
    void LineFeed() {
        if (++row_ < kRows) return;
        row_ = kRows - 1;
        cells_.erase(cells_.begin());
        cells_.emplace_back(kColumns, ' ');
    }
    void Put(char character) {
        if (column_ >= kColumns) {
            column_ = 0;
            LineFeed();
        }
        cells_[row_][column_++] = character;
    }
    void Erase(int fromRow, int fromColumn, int toRow, int toColumn) {  // to: exclusive
        for (int cell = fromRow * kColumns + fromColumn; cell < toRow * kColumns + toColumn; ++cell)
            cells_[cell / kColumns][cell % kColumns] = ' ';
    }
    void Control(const std::string& parameters, char final) {
        const bool privateMode = !parameters.empty() && parameters[0] == '?';
        std::vector<int> numbers;
        std::string number;
        for (char c : parameters.substr(privateMode ? 1 : 0) + ";") {
            if (c >= '0' && c <= '9') {
                number += c;
            } else if (c == ';') {
                numbers.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            }
        }
        const int first = numbers[0];
        const int byOne = std::max(first, 1);
        if (privateMode) {
            if (first != 1049 || (final != 'h' && final != 'l')) return;
            if (final == 'h' && !alternate_) {
                whenLeft_.push_back(Trimmed(cells_));
                savedRow_ = row_;
                savedColumn_ = column_;
            } else if (final == 'l' && alternate_) {
                row_ = savedRow_;
                column_ = savedColumn_;
            }
            alternate_ = final == 'h';
            return;
        }
        if (alternate_) return;
        switch (final) {
            case 'H':
            case 'f':
                row_ = std::clamp(byOne - 1, 0, kRows - 1);
                column_ = std::clamp(numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0, 0,
                                     kColumns - 1);
                break;
            case 'A':
                row_ = std::max(row_ - byOne, 0);
                break;
            case 'B':
                row_ = std::min(row_ + byOne, kRows - 1);
                break;
            case 'C':
                column_ = std::min(column_ + byOne, kColumns - 1);
                break;
            case 'D':
                column_ = std::max(std::min(column_, kColumns - 1) - byOne, 0);
                break;
            case 'J':
                if (first == 0) Erase(row_, std::min(column_, kColumns), kRows, 0);
                if (first == 1) Erase(0, 0, row_, std::min(column_ + 1, kColumns));
                if (first == 2) Erase(0, 0, kRows, 0);
                break;
            case 'K':
                if (first == 0) Erase(row_, std::min(column_, kColumns), row_ + 1, 0);
                if (first == 1) Erase(row_, 0, row_, std::min(column_ + 1, kColumns));
                if (first == 2) Erase(row_, 0, row_ + 1, 0);
                break;
            default:
                break;
        }
    }
    // Takes the character or sequence at `at`; gives where the next one begins.
    std::size_t Take(const std::string& bytes, std::size_t at) {
        const char c = bytes[at];
        if (c == '\x1b' && at + 1 < bytes.size()) {
            const char kind = bytes[at + 1];
            if (kind == '[') {
                std::size_t end = at + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
                if (end < bytes.size()) Control(bytes.substr(at + 2, end - at - 2), bytes[end]);
                return end + 1;
            }
            if (kind == ']') {  // to BEL or ST
                std::size_t end = bytes.find_first_of("\a\x1b", at + 2);
                return end == std::string::npos ? bytes.size() : end + (bytes[end] == '\a' ? 1 : 2);
            }
            return at + (std::strchr("()*+#%", kind) != nullptr ? 3 : 2);
        }
        if (alternate_) return at + 1;
        if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            LineFeed();
        } else if (c == '\b') {
            column_ = std::max(std::min(column_, kColumns - 1) - 1, 0);
        } else if (static_cast<unsigned char>(c) >= 0x20 &&
                   (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            Put(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        }
        return at + 1;
    }

    std::vector<std::string> cells_;
    std::vector<std::vector<std::string>> whenLeft_;
    int row_ = 0;
    int column_ = 0;
    int savedRow_ = 0;
    int savedColumn_ = 0;
    bool alternate_ = false;
};

std::vector<std::string> RowsOf(std::vector<std::string> top) {
    top.resize(OwnScreen::kRows);
    return top;
}

// The terminal's own screen around the program's: the user's earlier lines stay below it and
// come back at Escape; the extractor started after the unzip cleared the screen writes on a
// cleared terminal, not under the user's lines; and the end that hands the terminal on to the
// batch right after it leaves it cleared, without showing the program's screen again.
TEST(TerminalSession, TheExtractorAndTheBatchStartOnAClearedTerminal) {
    struct Row {
        const char* name;
        const char* typed;
        int exitCode;
        std::vector<std::string> shownAtTheEnd;
    };
    const Row rows[] = {
        {"Escape", "\x1b", 0, RowsOf({"EARLIER SHELL LINE"})},
        {"Enter", "\r", 1, RowsOf({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir drive;
        OneArchive(drive);
        drive.MakeFile("ZTOOLS/UNZIP.SH", "#!/bin/sh\necho 'Extracted: ONE.TXT'\n");
        chmod(drive.PathOf("ZTOOLS/UNZIP.SH").c_str(), 0755);
        const std::string marker = Marker() + row.name;
        PtySession::Options options = ManagerIn(drive, "xterm-256color", marker);
        options.environment.push_back("COMSPEC=C:\\ZTOOLS\\UNZIP.SH");
        options.arguments = {"/bin/sh", "-c", "echo EARLIER SHELL LINE; exec \"$0\"",
                             Bin("plover-manager")};
        PtySession session(options);
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kList)) << session.Output();
        session.Type(row.typed);
        EXPECT_EQ(session.WaitForExit(), row.exitCode);
        const OwnScreen screen(session.Output());
        EXPECT_EQ(screen.Rows(), row.shownAtTheEnd);
        // The program's screen is taken once: after the extractor the end hands the terminal on
        // at once, with no flash of the program's screen in between.
        const auto& whenLeft = screen.WhenLeft();
        ASSERT_EQ(whenLeft.size(), 1u) << session.Output();
        EXPECT_EQ(whenLeft[0], RowsOf({"EARLIER SHELL LINE"}));
        if (row.exitCode == 1) {
            const std::string& output = session.Output();
            const OwnScreen beforeTheEnd(output.substr(0, output.rfind("\x1b[H\x1b[2J")));
            EXPECT_EQ(beforeTheEnd.Rows(), RowsOf({"Extracted: ONE.TXT"}));
        }
        EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
        EXPECT_FALSE(testing_support::ProcessesRunning(marker));
    }
}

}  // namespace
