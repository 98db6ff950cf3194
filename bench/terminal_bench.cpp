// What the terminal front end sends: the bytes of the first full main screen, of a change of one
// cell's attribute afterwards, and the time to present a full screen.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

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
