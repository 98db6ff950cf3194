// What the writer of changed cells sends, played on the model of each kind of terminal it meets:
// the cells as display memory holds them, and the cursor as the program set it.
#include <gtest/gtest.h>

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
};

// The terminals as their descriptions say they behave at the margin.
const Kind kKinds[] = {
    {"xterm-256color", {25, 80, true, true, true}}, {"screen", {25, 80, true, true, true}},
    {"tmux-256color", {25, 80, true, true, true}},  {"linux", {25, 80, true, true, true}},
    {"vt100", {25, 80, true, true, false}},         {"ansi", {25, 80, true, false, true}},
};

}  // namespace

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
