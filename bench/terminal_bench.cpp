// What the terminal front end sends: the bytes of the manager's first screen and of four keys
// (Down and Right in the archive list, Tab that opens the menu, Down in the menu), each beside
// the bytes a perfect writer would send for the same change; the bytes of the first full main
// screen and of a change of one cell's attribute; and the time to present a full screen.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/manager.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal.h"

namespace {

// A front end that never has input: the benchmark drives the output side by itself.
class Quiet : public platform::FrontEnd {
  public:
    void Pump(bool) override {}
    void Beep() override {}
};

constexpr uint16_t kColourSegment = 0xB800;

uint16_t CellOffset(int row, int column) {
    return static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
}

void Put(int row, int column, uint8_t character, uint8_t attribute) {
    platform::PokeByte(kColourSegment, CellOffset(row, column), character);
    platform::PokeByte(kColourSegment, static_cast<uint16_t>(CellOffset(row, column) + 1),
                       attribute);
}

void Frame(int top, int left, int bottom, int right, const char* corners, uint8_t horizontal,
           uint8_t vertical, uint8_t attribute) {
    for (int column = left + 1; column < right; ++column) {
        Put(top, column, horizontal, attribute);
        Put(bottom, column, horizontal, attribute);
    }
    for (int row = top + 1; row < bottom; ++row) {
        Put(row, left, vertical, attribute);
        Put(row, right, vertical, attribute);
    }
    Put(top, left, static_cast<uint8_t>(corners[0]), attribute);
    Put(top, right, static_cast<uint8_t>(corners[1]), attribute);
    Put(bottom, left, static_cast<uint8_t>(corners[2]), attribute);
    Put(bottom, right, static_cast<uint8_t>(corners[3]), attribute);
}

// Plover's main screen: blanks in 71h, a double frame on rows 2-25 in 74h, a single frame on
// rows 4-23, columns 6-75 in 71h, a 40-character title on row 3 from column 20 in 7Fh.
void DrawMainScreen(uint8_t blankAttribute = 0x71) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) Put(row, column, ' ', blankAttribute);
    }
    Frame(2, 1, 25, 80, "\xC9\xBB\xC8\xBC", 0xCD, 0xBA, 0x74);
    Frame(4, 6, 23, 75, "\xDA\xBF\xC0\xD9", 0xC4, 0xB3, 0x71);
    const char* title = "   Plover 1.0  --  ZIP archive manager  ";
    for (int i = 0; i < 40; ++i) Put(3, 20 + i, static_cast<uint8_t>(title[i]), 0x7F);
}

long BytesIn(FILE* file) {
    std::fflush(file);
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

// Prints the bytes of the first main screen and of one attribute change after it.
void ReportBytes(const char* label, const char* type, bool colour) {
    FILE* out = std::tmpfile();
    if (out == nullptr || !platform::OpenTerminalOutput(out, type, 25, 80, colour)) {
        std::printf("%-34s cannot open the terminal type %s\n", label, type);
        if (out != nullptr) std::fclose(out);
        return;
    }
    DrawMainScreen();
    platform::PresentTerminalOutput();
    long first = BytesIn(out);
    Put(10, 40, ' ', 0x1F);
    platform::PresentTerminalOutput();
    long oneCell = BytesIn(out) - first;
    platform::CloseTerminalOutput();
    std::fclose(out);
    std::printf("%-34s first main screen %6ld bytes, one attribute changed %4ld bytes\n", label,
                first, oneCell);
}

// The terminal's output side writing to /dev/null for as long as it lives.
struct NullOutput {
    NullOutput(const char* type, bool colour) : out(std::fopen("/dev/null", "w")) {
        open = out != nullptr && platform::OpenTerminalOutput(out, type, 25, 80, colour);
    }
    ~NullOutput() {
        if (open) platform::CloseTerminalOutput();
        if (out != nullptr) std::fclose(out);
    }
    FILE* out;
    bool open = false;
};

// Presents full screens that differ in every cell from the one before.
void BM_PresentFullScreen(benchmark::State& state, const char* type, bool colour) {
    NullOutput output(type, colour);
    if (!output.open) {
        state.SkipWithError("cannot open the terminal output");
        return;
    }
    DrawMainScreen();
    platform::PresentTerminalOutput();
    bool other = false;
    for (auto _ : state) {
        other = !other;
        DrawMainScreen(other ? 0x1E : 0x71);
        // Every cell differs: the frames too.
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const uint16_t attribute = static_cast<uint16_t>(CellOffset(row, column) + 1);
                const uint8_t value = platform::PeekByte(kColourSegment, attribute);
                if (other) platform::PokeByte(kColourSegment, attribute, value ^ 0x40);
            }
        }
        platform::PresentTerminalOutput();
    }
    state.counters["screens/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Presents a change of one cell's attribute.
void BM_PresentOneCell(benchmark::State& state) {
    NullOutput output("xterm-256color", true);
    if (!output.open) {
        state.SkipWithError("cannot open the terminal output");
        return;
    }
    DrawMainScreen();
    platform::PresentTerminalOutput();
    bool other = false;
    for (auto _ : state) {
        other = !other;
        Put(10, 40, ' ', other ? 0x1F : 0x71);
        platform::PresentTerminalOutput();
    }
}

// Presentation when nothing changed: what every idle poll of the keyboard costs.
void BM_PresentUnchanged(benchmark::State& state) {
    NullOutput output("xterm-256color", true);
    if (!output.open) {
        state.SkipWithError("cannot open the terminal output");
        return;
    }
    DrawMainScreen();
    platform::PresentTerminalOutput();
    for (auto _ : state) {
        platform::PeekByte(kColourSegment,
                           0);  // looks at display memory, as a polling dialogue does
        platform::PresentTerminalOutput();
    }
}

// ---------------------------------------------------------------------------------------------
// The manager's keys beside a perfect writer

struct Shot {
    std::array<uint8_t, 4000> cells{};
    int cursor = -1;  // the cell of the cursor, -1 hidden
    bool block = false;
};

Shot TakeShot() {
    platform::ScreenView view = platform::ViewScreen();
    Shot shot;
    std::memcpy(shot.cells.data(), view.cells, shot.cells.size());
    if (!view.cursorHidden && view.cursorRow < 25 && view.cursorColumn < 80) {
        shot.cursor = view.cursorRow * 80 + view.cursorColumn;
    }
    shot.block = view.cursorBlock;
    return shot;
}

int Digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// The fewest bytes an ANSI terminal with 16 colours needs to turn
// `before` into `after` (nullptr: a cleared screen): for each run of changed cells the shortest
// of a cursor address, a move to the right and writing the cells between again; one rendition
// sequence with only what changes; a run of blanks erased where the terminal can (`erase`) and
// that is shorter; the cursor
// placed, shown or hidden, and its shape, where that changes.
// `pen` and `at` are the attribute the terminal writes with and the cursor's cell (-1 unknown),
// carried from one change to the next.
long PerfectBytes(const Shot* before, const Shot& after, bool erase, int& pen, int& at) {
    long bytes = before == nullptr ? 7 : 0;  // ESC [ H ESC [ 2 J
    if (before == nullptr) pen = 0x07, at = 0;
    auto glyph = [&](int i) {
        std::string utf8;
        platform::AppendUtf8(platform::Cp437ToUnicode(after.cells[2 * i]), utf8);
        return static_cast<long>(utf8.size());
    };
    auto changed = [&](int i) {
        return before == nullptr ? after.cells[2 * i] != ' ' || after.cells[2 * i + 1] != 0x07
                                 : std::memcmp(&before->cells[2 * i], &after.cells[2 * i], 2) != 0;
    };
    auto rendition = [&](int attribute) {
        if (attribute == pen) return 0L;
        long length = 3;  // ESC [ m
        int fields = 0;
        bool blinkOff = pen >= 0 && (pen & 0x80) && !(attribute & 0x80);
        if (pen < 0 || blinkOff) {
            if (blinkOff) ++fields, length += 1;
            if (attribute & 0x80) ++fields, length += 1;
            fields += 2, length += 4;
        } else {
            if ((attribute & 0x80) && !(pen & 0x80)) ++fields, length += 1;
            if ((attribute & 0x0F) != (pen & 0x0F)) ++fields, length += 2;
            if ((attribute & 0x70) != (pen & 0x70)) ++fields, length += 2;
        }
        pen = attribute;
        return length + fields - 1;
    };
    for (int i = 0; i < 2000; ++i) {
        if (!changed(i)) continue;
        if (at != i) {
            long address = 4 + Digits(i / 80 + 1) + Digits(i % 80 + 1);
            long move = address;
            if (at >= 0 && at < i && at / 80 == i / 80) {
                move = std::min(move, 3L + Digits(i - at));
                long again = 0;
                for (int k = at; k < i && again < move; ++k) {
                    again = after.cells[2 * k + 1] == pen ? again + glyph(k) : move;
                }
                move = std::min(move, again);
            }
            bytes += move;
        }
        int run = 1;
        while (i % 80 + run < 80 && changed(i + run) && after.cells[2 * (i + run)] == ' ' &&
               after.cells[2 * i] == ' ' &&
               after.cells[2 * (i + run) + 1] == after.cells[2 * i + 1])
            ++run;
        bytes += rendition(after.cells[2 * i + 1]);
        long eraseBytes = 3 + Digits(run) + (i % 80 + run < 80 ? 3 + Digits(run) : 0);
        if (erase && run > 1 && eraseBytes < run) {
            bytes += erase;
            i += run - 1;
            at = (i + 1) % 80 == 0 ? -1 : i + 1;
            continue;
        }
        bytes += glyph(i);
        at = (i + 1) % 80 == 0 ? -1 : i + 1;
    }
    const int cursorBefore = before == nullptr ? -2 : before->cursor;
    if (after.cursor >= 0 && at != after.cursor) {
        bytes += 4 + Digits(after.cursor / 80 + 1) + Digits(after.cursor % 80 + 1);
        at = after.cursor;
    }
    if ((after.cursor >= 0) != (cursorBefore >= 0) || cursorBefore == -2) bytes += 6;
    if (after.cursor >= 0 && (before == nullptr || before->block != after.block)) bytes += 5;
    return bytes;
}

// Presents the screen through the terminal's output side whenever the program looks for input,
// and gives it the next key once the screen has stood still since the last look: so that each
// key's bytes are those of its whole change.
class KeyFrontEnd : public platform::FrontEnd {
  public:
    KeyFrontEnd(FILE* out, std::deque<platform::BiosKey> keys)
        : out_(out), keys_(std::move(keys)) {}
    void Pump(bool wait) override {
        platform::PresentTerminalOutput();
        uint64_t generation = platform::ScreenGeneration();
        bool still = generation == generation_;
        generation_ = generation;
        if (platform::KeyboardBuffered() || (!wait && !still)) return;
        long now = BytesIn(out_);
        sent.push_back(now - last_);
        shots.push_back(TakeShot());
        last_ = now;
        if (keys_.empty()) throw platform::ProgramEnded{0};
        platform::DeliverKey(keys_.front(), false);
        keys_.pop_front();
    }
    void Beep() override {}
    std::vector<long> sent;   // bytes before each key was given, the first screen first
    std::vector<Shot> shots;  // the screen then

  private:
    FILE* out_;
    std::deque<platform::BiosKey> keys_;
    long last_ = 0;
    uint64_t generation_ = ~0ULL;
};

void ReportKeys(const char* type, bool erase) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plover-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    std::filesystem::path drive = pattern;
    std::ofstream(drive / "SHELL.RUN");
    for (int i = 0; i < 60; ++i)
        std::ofstream(drive / ("ARC" + std::to_string(100 + i) + ".ZIP")) << "PK";
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(drive);

    FILE* out = std::tmpfile();
    const platform::BiosKey down{0, 0x50}, right{0, 0x4D}, tab{0x09, 0x0F};
    KeyFrontEnd frontEnd(out, {down, right, tab, down});
    platform::MachineSettings settings;
    settings.adapter = platform::AdapterOfKind(7);
    settings.mousePresent = false;
    settings.driveRoot = drive.string();
    platform::StartMachine(&frontEnd, settings);
    if (platform::OpenTerminalOutput(out, type, 25, 80, true)) {
        try {
            manager::RunManager();
        } catch (const platform::ProgramEnded&) {
        }
        platform::CloseTerminalOutput();
    }
    platform::StopMachine();
    std::fclose(out);
    std::filesystem::current_path(back);
    std::filesystem::remove_all(drive);

    const char* names[] = {"first screen", "Down in the list", "Right to the next column",
                           "Tab, the menu drawn", "Down in the menu"};
    if (frontEnd.sent.size() < 5) {
        std::printf("%s: the manager stopped early\n", type);
        return;
    }
    std::printf("%s: bytes sent beside a perfect writer\n", type);
    int pen = -1;
    int at = -1;
    for (std::size_t k = 0; k < 5; ++k) {
        long perfect = PerfectBytes(k == 0 ? nullptr : &frontEnd.shots[k - 1], frontEnd.shots[k],
                                    erase, pen, at);
        std::printf("  %-26s %5ld bytes, perfect %5ld, ratio %.2f\n", names[k], frontEnd.sent[k],
                    perfect, static_cast<double>(frontEnd.sent[k]) / static_cast<double>(perfect));
    }
}

BENCHMARK_CAPTURE(BM_PresentFullScreen, xterm_256color, "xterm-256color", true);
BENCHMARK_CAPTURE(BM_PresentFullScreen, xterm_8_colours, "xterm", true);
BENCHMARK_CAPTURE(BM_PresentFullScreen, monochrome, "xterm-256color", false);
BENCHMARK(BM_PresentOneCell);
BENCHMARK(BM_PresentUnchanged);

}  // namespace

int main(int argc, char** argv) {
    Quiet frontEnd;
    platform::MachineSettings settings;
    settings.adapter = platform::AdapterOfKind(7);
    settings.mousePresent = false;
    settings.driveRoot.assign(1, '/');  // the root: the current directory always lies inside
    platform::StartMachine(&frontEnd, settings);

    ReportKeys("tmux-256color", false);
    ReportKeys("xterm-256color", true);
    ReportBytes("xterm-256color, 16 colours:", "xterm-256color", true);
    ReportBytes("xterm, 8 colours and bold:", "xterm", true);
    ReportBytes("xterm-256color, monochrome:", "xterm-256color", false);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::StopMachine();
    return 0;
}
