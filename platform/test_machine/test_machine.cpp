/*
 * Turns a scripted list of input steps into what a running program sees at its keyboard and mouse.
 * The functions in keys build steps, Script queues them in script_, and TakeStep takes from the
 * front and passes each to the machine through a Deliver call. The program's looks at input arrive
 * at TakeInput and its waits at Pump; both draw on that one queue. When it runs dry they throw
 * ScriptExhausted, which Run turns into a result code. The constructor enters the start directory
 * and starts the machine; the destructor undoes both. The screen readers go through ViewScreen, so
 * they show the display as it is at the call.
 */
#include "platform/test_machine.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos_constants.h"

namespace platform {
namespace {

// Looks at input after the script ended before the run counts as stuck.
constexpr int kStuckPolls = 20000;

}  // namespace

namespace keys {

ScriptStep Key(uint8_t character, uint8_t scan) {
    ScriptStep step;
    step.key = BiosKey{character, scan};
    return step;
}
ScriptStep Char(char c) {
    return Key(static_cast<uint8_t>(c), dos::UsScanCode(c));
}
std::vector<ScriptStep> Text(const std::string& text) {
    std::vector<ScriptStep> steps;
    for (char c : text) steps.push_back(Char(c));
    return steps;
}
ScriptStep Enter() {
    return Key(dos::kEnter, dos::scan::kEnter);
}
ScriptStep Escape() {
    return Key(dos::kEscape, dos::scan::kEscape);
}
ScriptStep Tab() {
    return Key(dos::kTab, dos::scan::kTab);
}
ScriptStep Space() {
    return Key(dos::kSpace, dos::scan::kSpace);
}
ScriptStep Backspace() {
    return Key(dos::kBackspace, dos::scan::kBackspace);
}
ScriptStep CtrlC() {
    return Key(dos::kCtrlC, dos::scan::kLetterC);
}
ScriptStep CtrlBreak() {
    return Key(0, 0);
}
ScriptStep Up() {
    return Key(0, dos::scan::kUp);
}
ScriptStep Down() {
    return Key(0, dos::scan::kDown);
}
ScriptStep Left() {
    return Key(0, dos::scan::kLeft);
}
ScriptStep Right() {
    return Key(0, dos::scan::kRight);
}
ScriptStep Home() {
    return Key(0, dos::scan::kHome);
}
ScriptStep End() {
    return Key(0, dos::scan::kEnd);
}
ScriptStep PgUp() {
    return Key(0, dos::scan::kPgUp);
}
ScriptStep PgDn() {
    return Key(0, dos::scan::kPgDn);
}
ScriptStep Ins() {
    return Key(0, dos::scan::kIns);
}
ScriptStep Del() {
    return Key(0, dos::scan::kDel);
}
ScriptStep F(int n) {
    // F1 to F10 have consecutive scan codes, so F(3) gives kF1 + 2. The range of n is not checked
    // here.
    return Key(0, static_cast<uint8_t>(dos::scan::kF1 + n - 1));
}
ScriptStep Alt(char c) {
    uint8_t scan = dos::UsScanCode(c);
    // With Alt a digit has a scan code of its own, which replaces the plain one. The codes follow
    // the key row: '3' gives kAlt1 + 2, and '0', standing after '9', gives kAlt1 + 9.
    if (c >= '1' && c <= '9') scan = static_cast<uint8_t>(dos::scan::kAlt1 + (c - '1'));
    if (c == '0') scan = dos::scan::kAlt1 + 9;
    if (c == '-') scan = dos::scan::kAltMinus;
    ScriptStep step = Key(0, scan);
    step.altCombination = true;
    return step;
}
ScriptStep AltDown() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::AltDown;
    return step;
}
ScriptStep AltUp() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::AltUp;
    return step;
}
ScriptStep MouseAt(int row, int column, uint16_t buttons) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Mouse;
    // The mouse position counts 8 units to a cell in both directions, from 0: row 3, column 10
    // becomes x 72, y 16.
    step.x = static_cast<int16_t>((column - 1) * 8);
    step.y = static_cast<int16_t>((row - 1) * 8);
    step.buttons = buttons;
    return step;
}
ScriptStep MouseClick(int row, int column) {
    ScriptStep step = MouseAt(row, column);
    step.kind = ScriptStep::Kind::MouseClick;
    return step;
}
ScriptStep Idle(int polls) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Idle;
    step.polls = polls;
    return step;
}
ScriptStep Do(std::function<void()> action) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Action;
    step.action = std::move(action);
    return step;
}

}  // namespace keys

TestMachine::TestMachine(const Options& options) {
    char cwd[PATH_MAX];
    // Must be read before the chdir below. It stays empty when getcwd fails, and the destructor
    // then leaves the directory alone.
    if (getcwd(cwd, sizeof cwd) != nullptr) savedDirectory_ = cwd;
    std::string start = options.directory.empty() ? options.drive : options.directory;
    if (chdir(start.c_str()) != 0) std::abort();  // a test that names no real directory
    MachineSettings settings;
    settings.adapter = AdapterOfKind(options.displayKind);
    settings.mousePresent = options.mouse;
    settings.driveRoot = options.drive;
    settings.arguments = options.arguments;
    StartMachine(this, settings);
}

TestMachine::~TestMachine() {
    StopMachine();
    if (!savedDirectory_.empty() && chdir(savedDirectory_.c_str()) != 0) {
        // The directory the tests started in is gone; nothing sensible is left to do.
    }
}

void TestMachine::Script(const std::vector<ScriptStep>& steps) {
    script_.insert(script_.end(), steps.begin(), steps.end());
}

void TestMachine::Script(const ScriptStep& step) {
    script_.push_back(step);
}

int TestMachine::Run(const std::function<void()>& program) {
    // Only the end of the program and a dry script become result codes; another exception, such as
    // one thrown by an Action step, goes on to the caller.
    try {
        program();
    } catch (const ProgramEnded& ended) {
        return ended.exitCode;
    } catch (const ScriptExhausted&) {
        return kScriptRanOut;
    }
    return kReturned;
}

bool TestMachine::TakeStep() {
    if (script_.empty()) return false;
    // A reference, not a copy: the Idle case counts down in the queued step itself.
    ScriptStep& step = script_.front();
    switch (step.kind) {
        case ScriptStep::Kind::Key:
            DeliverKey(step.key, step.altCombination);
            break;
        case ScriptStep::Kind::AltDown:
            DeliverAltState(true);
            break;
        case ScriptStep::Kind::AltUp:
            DeliverAltState(false);
            break;
        case ScriptStep::Kind::Mouse:
            DeliverMouse(step.x, step.y, step.buttons);
            break;
        case ScriptStep::Kind::MouseClick:
            DeliverMouseClick(step.x, step.y);
            break;
        case ScriptStep::Kind::Idle:
            // The step stays at the front until its looks are used up: with polls 3, two looks
            // return here and the third removes it. A count of 0 or less still costs one look.
            if (--step.polls > 0) return true;
            break;
        case ScriptStep::Kind::Action: {
            // Moved out and removed from the queue before it runs, so an action that adds steps or
            // causes another look at input does not meet itself at the front again.
            std::function<void()> action = std::move(step.action);
            script_.pop_front();
            if (action) action();
            return true;
        }
    }
    script_.pop_front();
    return true;
}

// A script has no time between its steps: the idle moment after a look that found nothing takes
// no step, the look itself took one.
void TestMachine::Pump(bool wait) {
    if (!wait) return;
    // Steps that put no key in the buffer (Alt, mouse, idle, action) are used up on the way, so
    // one wait can take several steps.
    while (!KeyboardBuffered()) {
        if (!TakeStep()) throw ScriptExhausted{};
    }
}

void TestMachine::TakeInput() {
    // An Idle step counts as a step taken and resets the count. Only looks at an empty script add
    // up, and the one after kStuckPolls in a row ends the run.
    if (TakeStep()) {
        emptyPolls_ = 0;
    } else if (++emptyPolls_ > kStuckPolls) {
        throw ScriptExhausted{};
    }
}

void TestMachine::Beep() {
    ++beeps_;
}
int TestMachine::Beeps() const {
    return beeps_;
}

ScreenView TestMachine::View() const {
    return ViewScreen();
}

uint8_t TestMachine::CharAt(int row, int column) const {
    // A cell is two bytes, character then attribute, in rows of 80: row 2, column 3 has its
    // character at (80 + 2) * 2 = 164 and its attribute at 165.
    return ViewScreen().cells[((row - 1) * 80 + (column - 1)) * 2];
}

uint8_t TestMachine::AttrAt(int row, int column) const {
    return ViewScreen().cells[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

std::string TestMachine::TextAt(int row, int column, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) {
        int cell = (row - 1) * 80 + (column - 1) + i;
        // Text longer than its row runs on into the next one; only the end of row 25 cuts it
        // short.
        if (cell >= 80 * 25) break;
        text += static_cast<char>(ViewScreen().cells[cell * 2]);
    }
    return text;
}

std::string TestMachine::RowText(int row) const {
    return TextAt(row, 1, 80);
}

std::string TestMachine::Dump() const {
    std::string dump;
    for (int row = 1; row <= 25; ++row) {
        dump += Cp437ToUtf8(RowText(row));
        dump += '\n';
    }
    return dump;
}

}  // namespace platform
