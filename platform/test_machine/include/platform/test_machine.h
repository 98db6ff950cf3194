// The test machine: the second front end of the emulated PC. Keys, Alt reports and mouse
// events come from a script; display memory and the cursor are read by the test; the adapter
// is any display kind; every DOS operation can be made to fail (platform/test_hooks.h). A script
// that runs dry while the program waits for input ends the run instead of hanging it.
#ifndef PLOVER_PLATFORM_TEST_MACHINE_H
#define PLOVER_PLATFORM_TEST_MACHINE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/test_hooks.h"

namespace platform {

struct ScriptStep {
    enum class Kind { Key, AltDown, AltUp, Mouse, MouseClick, Idle, Action };
    Kind kind = Kind::Key;
    BiosKey key;
    bool altCombination = false;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons = 0;
    int polls = 1;                 // Idle: how many looks at input find nothing
    std::function<void()> action;  // Action: run when the step is taken (another process's doing)
};

// Script steps. Each look at input without waiting takes one step: at the keyboard when no key
// is in the BIOS buffer, at the shift flags, at the mouse driver's position or press counts. A
// wait for a key takes steps until a key is in the BIOS buffer.
namespace keys {
ScriptStep Key(uint8_t character, uint8_t scan);
ScriptStep Char(char c);  // a printable ASCII character with its scan code
std::vector<ScriptStep> Text(const std::string& text);
ScriptStep Enter();
ScriptStep Escape();
ScriptStep Tab();
ScriptStep Space();
ScriptStep Backspace();
ScriptStep CtrlC();
ScriptStep CtrlBreak();
ScriptStep Up();
ScriptStep Down();
ScriptStep Left();
ScriptStep Right();
ScriptStep Home();
ScriptStep End();
ScriptStep PgUp();
ScriptStep PgDn();
ScriptStep Ins();
ScriptStep Del();
ScriptStep F(int n);  // F1 to F10
// Alt with a letter, a digit or '-', as the terminal delivers it without release reports: the
// Alt state is held while the key waits in the buffer.
ScriptStep Alt(char c);
ScriptStep AltDown();
ScriptStep AltUp();
ScriptStep MouseAt(int row, int column, uint16_t buttons = 0);  // 1-based cell
ScriptStep MouseClick(int row, int column);  // press and release between two looks
ScriptStep Idle(int polls = 1);
// Runs `action` when the program looks for input there, as if something outside it happened.
ScriptStep Do(std::function<void()> action);
}  // namespace keys

class TestMachine : public FrontEnd {
  public:
    struct Options {
        int displayKind = 7;
        bool mouse = true;
        std::string drive;      // host directory that is drive C:
        std::string directory;  // host start directory inside it; the drive root when empty
        std::vector<std::string> arguments;
    };
    explicit TestMachine(const Options& options);
    ~TestMachine() override;
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    void Script(const std::vector<ScriptStep>& steps);
    void Script(const ScriptStep& step);
    std::size_t StepsLeft() const { return script_.size(); }

    // Runs `program` to its end. Gives its exit code; kReturned when it returned without ending
    // the program, kScriptRanOut when it waited for input that the script did not have.
    static constexpr int kReturned = -1;
    static constexpr int kScriptRanOut = -2;
    int Run(const std::function<void()>& program);

    // The active page, 1-based rows and columns.
    uint8_t CharAt(int row, int column) const;
    uint8_t AttrAt(int row, int column) const;
    std::string TextAt(int row, int column, int length) const;  // code page 437 bytes
    std::string RowText(int row) const;                         // the 80 characters of a row
    std::string Dump() const;  // the screen as UTF-8 lines, for failure messages
    ScreenView View() const;
    int Beeps() const;
    // Everything the program wrote through DOS console output, in code page 437.
    const std::string& ConsoleText() const { return console_; }

    void Pump(bool wait) override;
    void TakeInput() override;
    void Beep() override;
    void ConsoleOutput(uint8_t character) override { console_ += static_cast<char>(character); }

  private:
    bool TakeStep();
    std::deque<ScriptStep> script_;
    int emptyPolls_ = 0;
    int beeps_ = 0;
    std::string console_;
    std::string savedDirectory_;
};

}  // namespace platform

#endif
