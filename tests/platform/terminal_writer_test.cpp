// What the writer of changed cells sends, played on the model of each kind of terminal it meets:
// the cells as display memory holds them, and the cursor as the program set it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/terminal.h"
#include "support/terminal_model.h"

namespace {

using testing_support::TerminalKind;
using testing_support::TerminalModel;

class Quiet : public platform::FrontEnd {
  public:
    void Pump(bool) override {}
    void Beep() override {}
};

// The machine and the writer on a file, for one terminal type; Sent() gives what the writer sent
// since the last call.
class WriterTest : public testing::Test {
  protected:
    void Open(const char* type) {
        platform::MachineSettings settings;
        settings.adapter = platform::AdapterOfKind(7);
        settings.mousePresent = false;
        settings.driveRoot.assign(1, '/');
        platform::StartMachine(&quiet_, settings);
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        ASSERT_TRUE(platform::OpenTerminalOutput(out_, type, 25, 80, true)) << type;
    }
    void Close() {
        if (out_ == nullptr) return;
        platform::CloseTerminalOutput();
        std::fclose(out_);
        out_ = nullptr;
        read_ = 0;
        platform::StopMachine();
    }
    void TearDown() override { Close(); }
    std::string Sent() {
        platform::PresentTerminalOutput();
        std::fflush(out_);
        std::string text;
        std::fseek(out_, static_cast<long>(read_), SEEK_SET);
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out_)) text.append(buffer, n);
        read_ += text.size();
        std::fseek(out_, 0, SEEK_END);
        return text;
    }
    static void Put(int cell, uint8_t character, uint8_t attribute) {
        platform::PokeByte(0xB800, static_cast<uint16_t>(2 * cell), character);
        platform::PokeByte(0xB800, static_cast<uint16_t>(2 * cell + 1), attribute);
    }

    Quiet quiet_;
    std::FILE* out_ = nullptr;
    std::size_t read_ = 0;
};

struct Kind {
    const char* type;
    TerminalKind model;
    int colours;  // 0 none: the monochrome rules; 8: bright foregrounds bold
};

// The terminals as their descriptions say they behave at the margin: vt100 and ansi erase in the
// terminal's own colours, ansi wraps at once when its last column is written.
const Kind kKinds[] = {
    {"xterm-256color", {25, 80, true, true, true}, 16}, {"screen", {25, 80, true, true, true}, 8},
    {"tmux-256color", {25, 80, true, true, true}, 16},  {"linux", {25, 80, true, true, true}, 8},
    {"vt100", {25, 80, true, true, false}, 0},          {"ansi", {25, 80, true, false, false}, 8},
};

// What a cell of display memory looks like on a terminal of `colours`: its character, and in
// colour the DOS colours as the terminal's of the same name; a blank only by its background.
testing_support::ModelCell Expected(uint8_t character, uint8_t attribute, int colours,
                                    const testing_support::ModelCell& shown) {
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    testing_support::ModelCell expected = shown;
    expected.character = platform::Cp437ToUnicode(character);
    if (colours == 0) return expected;
    expected.background = kAnsi[(attribute >> 4) & 7];
    if (expected.character == U' ') return expected;
    const bool bright = (attribute & 8) != 0;
    expected.foreground = kAnsi[attribute & 7] + (bright && colours >= 16 ? 8 : 0);
    expected.bold = bright && colours < 16;
    expected.blink = (attribute & 0x80) != 0;
    return expected;
}

}  // namespace

// What the writer sends, played on the model of each kind of terminal, shows display memory cell
// for cell: the first screen and every change after it, whatever runs of colours and blanks it
// makes, and nothing scrolls.
TEST_F(WriterTest, WhatIsSentShowsDisplayMemoryOnEveryKindOfTerminal) {
    const uint8_t attributes[] = {0x07, 0x71, 0x1F, 0x74, 0x9E, 0x70, 0x07, 0x4F};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        Open(kind.type);
        TerminalModel model(kind.model);
        uint32_t random = 12345;
        auto next = [&](uint32_t limit) {
            random = random * 1103515245 + 12345;
            return (random >> 16) % limit;
        };
        for (int round = 0; round < 40; ++round) {
            // Runs of one character and attribute, blanks among them, at random places.
            for (int run = 0; run < (round == 0 ? 400 : 1 + static_cast<int>(next(40))); ++run) {
                int at = static_cast<int>(next(2000));
                int length = 1 + static_cast<int>(next(round % 2 == 0 ? 30 : 3));
                uint8_t character = next(3) == 0 ? ' ' : static_cast<uint8_t>(next(256));
                uint8_t attribute = attributes[next(8)];
                for (int k = at; k < std::min(at + length, 2000); ++k) Put(k, character, attribute);
            }
            model.Take(Sent());
            ASSERT_EQ(model.scrolled, 0) << "round " << round;
            for (int i = 0; i < 2000; ++i) {
                const auto at = static_cast<uint16_t>(2 * i);
                const testing_support::ModelCell& shown = model.At(i / 80, i % 80);
                ASSERT_EQ(shown, Expected(platform::PeekByte(0xB800, at),
                                          platform::PeekByte(0xB800, static_cast<uint16_t>(at + 1)),
                                          kind.colours, shown))
                    << "round " << round << ", cell " << i;
            }
        }
        Close();
    }
}

// Every cell is drawn, the bottom right one too, and nothing scrolls: on a terminal whose
// writing of the last column wraps at once (ansi), that cell is pushed into place by an insert.
TEST_F(WriterTest, EveryCellIsDrawnWithoutAScrollOnEveryKindOfTerminal) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        Open(kind.type);
        for (int cell = 0; cell < 2000; ++cell) {
            Put(cell, static_cast<uint8_t>('A' + cell % 26), 0x07);
        }
        TerminalModel model(kind.model);
        model.Take(Sent());
        EXPECT_EQ(model.scrolled, 0);
        for (int cell = 0; cell < 2000; ++cell) {
            ASSERT_EQ(model.At(cell / 80, cell % 80).character,
                      static_cast<char32_t>('A' + cell % 26))
                << "cell " << cell;
        }
        Close();
    }
}

// A change of the cursor's shape alone (Ins in the field editor) is sent with the presentation
// that follows it, not with the next change of a cell.
TEST_F(WriterTest, ACursorShapeChangeAloneIsSentAtOnce) {
    Open("xterm-256color");
    TerminalModel model(kKinds[0].model);
    platform::VideoSetCursorPosition(0, 5, 10);
    platform::VideoSetCursorShape(6, 7);
    model.Take(Sent());
    EXPECT_EQ(model.cursorShape, 3) << "underline";
    platform::VideoSetCursorShape(0, 7);
    model.Take(Sent());
    EXPECT_EQ(model.cursorShape, 1) << "block";
    EXPECT_EQ(model.cursorRow, 5);
    EXPECT_EQ(model.cursorColumn, 10);
}
