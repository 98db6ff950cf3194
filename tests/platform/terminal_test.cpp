// What the terminal front end decides before it touches the terminal, and what its output side
// sends.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace {

// Nothing sets this back to false, so a test that lets Program run would make the later checks
// that it did not run fail.
bool programRan = false;
void Program() {
    programRan = true;
}

// Runs with PLOVER_DRIVE set and the current directory at `start`; gives the exit code.
int RunFrom(const std::string& drive, const std::string& start) {
    // The variable and the current directory belong to the whole process and are not restored;
    // each start test therefore sets both through this function.
    setenv("PLOVER_DRIVE", drive.c_str(), 1);
    EXPECT_EQ(chdir(start.c_str()), 0);
    // A writable array, because argv holds pointers to non-const char and a string literal cannot
    // be one. The list ends with a null pointer, as the argv of main does.
    char name[] = "plover-manager";
    char* argv[] = {name, nullptr};
    return platform::RunOnTerminal(1, argv, &Program);
}

}  // namespace

TEST(TerminalStart, AStartOutsideDriveCIsRefusedBeforeTheProgramRuns) {
    testing_support::TempDir drive;
    testing_support::TempDir elsewhere;
    testing::internal::CaptureStderr();
    int code = RunFrom(drive.path(), elsewhere.path());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(programRan);
    EXPECT_NE(message.find(elsewhere.path()), std::string::npos) << message;
}

TEST(TerminalStart, ADriveThatIsNoDirectoryIsRefused) {
    testing_support::TempDir place;
    std::string file = place.MakeFile("not-a-directory");
    testing::internal::CaptureStderr();
    // The start directory exists, so chdir succeeds and only the drive, a plain file, is left as
    // the reason for the refusal.
    int code = RunFrom(file, place.path());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(programRan);
    EXPECT_FALSE(message.empty());
}

namespace {

// A small ANSI terminal of 80 x 25 cells for what the output side sends: cursor addressing and
// moves, erasing, renditions (colours and blink) and UTF-8 text; everything else is skipped.
struct ShownCell {
    // Colours are ANSI numbers, 0 to 7 and 8 to 15 for the bright ones. The defaulted comparison
    // covers all four fields, so a cell matches only if its blink does too.
    char32_t character = U' ';
    int foreground = -1;  // -1 the terminal's own
    int background = -1;
    bool blink = false;
    bool operator==(const ShownCell&) const = default;
};

// Cells lie row after row, with row and column counted from 0: row 1, column 1 is cell 81. The pen
// carries the colours and blink that the next characters take.
struct Screen {
    std::vector<ShownCell> cells = std::vector<ShownCell>(80 * 25);
    int row = 0;
    int column = 0;
    ShownCell pen;

    // Numbers act in the order they come, so 0;5;91 first resets the pen, then sets blink and
    // foreground 9. Unlisted codes leave the pen alone.
    void Rendition(const std::vector<int>& numbers) {
        for (int n : numbers) {
            if (n == 0) pen = ShownCell{};
            if (n == 5) pen.blink = true;
            if (n >= 30 && n <= 37) pen.foreground = n - 30;
            if (n >= 90 && n <= 97) pen.foreground = n - 90 + 8;
            if (n >= 40 && n <= 47) pen.background = n - 40;
        }
    }
    void Control(const std::vector<int>& numbers, char final) {
        // Parameters count from 1, and a missing or zero one means 1: a bare H goes to row 0,
        // column 0, and 5;10H to row 4, column 9.
        int first = numbers.empty() ? 0 : numbers[0];
        switch (final) {
            case 'H':
                row = std::max(first, 1) - 1;
                column = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
                break;
            case 'C':
                column += std::max(first, 1);
                break;
            case 'X':
                for (int k = 0; k < std::max(first, 1) && column + k < 80; ++k) {
                    // Erasing takes only the background from the pen and leaves the cursor where
                    // it is, so the sender must move past the erased cells itself.
                    cells[row * 80 + column + k] = ShownCell{U' ', -1, pen.background, false};
                }
                break;
            case 'J':
                if (first == 2) cells.assign(80 * 25, ShownCell{});
                break;
            case 'm':
                Rendition(numbers.empty() ? std::vector<int>{0} : numbers);
                break;
            default:
                break;
        }
    }
    // Plays the bytes from the start: sequences go to Control, text into cells with the current
    // pen. The ASSERTs leave only this function, so the caller goes on with a partly filled
    // screen.
    void Take(const std::string& bytes) {
        std::mbstate_t state{};
        for (std::size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t k = i + 2;
                bool privateMode = k < bytes.size() && (bytes[k] == '?' || bytes[k] == '>');
                std::vector<int> numbers;
                // -1 means no digit seen yet, which tells an empty parameter from a 0. An empty
                // one before a semicolon counts as 0, and a final one is not added, so a bare "m"
                // arrives with no numbers.
                int value = -1;
                for (; k < bytes.size() && !(bytes[k] >= 0x40 && bytes[k] <= 0x7E); ++k) {
                    if (bytes[k] >= '0' && bytes[k] <= '9') {
                        value = (value < 0 ? 0 : value * 10) + (bytes[k] - '0');
                    } else if (bytes[k] == ';') {
                        numbers.push_back(std::max(value, 0));
                        value = -1;
                    }
                }
                if (value >= 0) numbers.push_back(value);
                // Private sequences, such as those that switch modes, are read to their final byte
                // but have no effect on the cells.
                if (!privateMode && k < bytes.size()) Control(numbers, bytes[k]);
                i = k + 1;
            } else if (bytes[i] == '\x1b') {
                i += 3;  // ESC ( B and the like
            } else if (static_cast<unsigned char>(bytes[i]) < 0x20) {
                ++i;
            } else {
                wchar_t wide = 0;
                std::size_t n = std::mbrtowc(&wide, bytes.data() + i, bytes.size() - i, &state);
                // mbrtowc reports invalid or incomplete text as a huge size_t, so this one
                // comparison catches both; a UTF-8 character has at most four bytes.
                ASSERT_LT(n, 5u);
                i += n;
                ASSERT_LT(row * 80 + column, 80 * 25);
                ShownCell cell = pen;
                cell.character = static_cast<char32_t>(wide);
                cells[row * 80 + column] = cell;
                // The cursor stays in the last column instead of wrapping, so text for the next
                // row needs cursor addressing first.
                column = std::min(column + 1, 79);
            }
        }
    }
};

std::string Contents(std::FILE* file) {
    // The stream was being written; it must be flushed and repositioned before it can be read.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

class Quiet : public platform::FrontEnd {
  public:
    void Pump(bool) override {}
    void Beep() override {}
};

}  // namespace

// What the output side sends, played on a terminal, shows display memory cell for cell: the
// first screen and every change after it, whatever runs of colours and blanks it makes.
TEST(TerminalOutput, WhatIsSentShowsDisplayMemory) {
    // Display attributes have blue in bit 0 and red in bit 2, ANSI colours the reverse, so the
    // table swaps those bits: blue, 1, becomes 4.
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Quiet quiet;
    platform::MachineSettings settings;
    settings.adapter = platform::AdapterOfKind(7);
    settings.mousePresent = false;
    settings.driveRoot.assign(1, '/');
    platform::StartMachine(&quiet, settings);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(platform::OpenTerminalOutput(out, "xterm-256color", 25, 80, true));
    // A fixed seed gives the same rounds on every run, so a failing round and cell can be
    // reproduced.
    uint32_t random = 12345;
    auto next = [&](uint32_t limit) {
        random = random * 1103515245 + 12345;
        return (random >> 16) % limit;
    };
    const uint8_t attributes[] = {0x07, 0x71, 0x1F, 0x74, 0x9E, 0x70, 0x07, 0x4F};
    for (int round = 0; round < 40; ++round) {
        // Runs of one character and attribute, blanks among them, at random places.
        for (int run = 0; run < (round == 0 ? 400 : 1 + static_cast<int>(next(40))); ++run) {
            int at = static_cast<int>(next(2000));
            // Even rounds write runs of up to 30 cells, odd rounds up to 3, to exercise both long
            // stretches and scattered small changes.
            int length = 1 + static_cast<int>(next(round % 2 == 0 ? 30 : 3));
            uint8_t character = next(3) == 0 ? ' ' : static_cast<uint8_t>(next(256));
            uint8_t attribute = attributes[next(8)];
            for (int k = at; k < std::min(at + length, 2000); ++k) {
                platform::PokeByte(0xB800, static_cast<uint16_t>(2 * k), character);
                platform::PokeByte(0xB800, static_cast<uint16_t>(2 * k + 1), attribute);
            }
        }
        platform::PresentTerminalOutput();
        // Each round replays everything sent so far on a new screen, so the changes are judged on
        // top of the earlier output.
        Screen screen;
        screen.Take(Contents(out));
        // The next output must land after the bytes already sent, as the following replay starts
        // from the beginning of the file.
        std::fseek(out, 0, SEEK_END);
        for (int i = 0; i < 2000; ++i) {
            const auto at = static_cast<uint16_t>(2 * i);
            uint8_t attribute = platform::PeekByte(0xB800, static_cast<uint16_t>(at + 1));
            // The low three bits are the foreground, bit 3 makes it bright, the next three are the
            // background and the top bit is blink. 9Eh gives foreground 3 + 8 = 11, background 4
            // and blink.
            ShownCell expected{platform::Cp437ToUnicode(platform::PeekByte(0xB800, at)),
                               kAnsi[attribute & 7] + (attribute & 8), kAnsi[(attribute >> 4) & 7],
                               (attribute & 0x80) != 0};
            ShownCell shown = screen.cells[i];
            // A blank shows no foreground, so any is accepted. Background and blink still count: a
            // blinking blank may not be sent as an erase, which clears blink.
            if (expected.character == U' ') expected.foreground = shown.foreground;
            ASSERT_EQ(shown, expected) << "round " << round << ", cell " << i;
        }
    }
    platform::CloseTerminalOutput();
    std::fclose(out);
    platform::StopMachine();
}
