// The side of the emulated PC that the front ends see: starting and stopping the machine,
// feeding it keys and mouse movements and reading back what it shows. The program itself never
// includes this header.
#ifndef PLOVER_PLATFORM_MACHINE_H
#define PLOVER_PLATFORM_MACHINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace platform {

// The display adapter the BIOS and the ports describe. AdapterOfKind gives the adapter whose
// probing yields display kind 1 to 11.
struct Adapter {
    uint16_t crtPort = 0x3D4;        // BIOS word 0040:0063
    bool herculesToggle = false;     // bit 7 of port 3BAh changes between reads
    bool combinationAnswers = true;  // int 10h 1A00h is supported
    uint8_t combinationCode = 8;     // its active display code
    bool enhancedAnswers = true;     // int 10h 12h BL=10h answers
    uint8_t enhancedMono = 0;        // BH of that call
    uint8_t enhancedSwitches = 9;    // CL of that call
    bool retraceBit = true;          // bit 0 of port 3DAh alternates between reads
};
Adapter AdapterOfKind(int kind);

// A front end delivers input into the machine and shows its screen.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Called when the program waits for a key, or looked for one and found none. Shows the
    // active page if it changed, then delivers pending input with the Deliver* calls below. With
    // `wait` it returns only once a key is in the BIOS buffer; without, it does not wait for one.
    virtual void Pump(bool wait) = 0;
    // Called whenever the program looks at what input changes: the keyboard, the shift flags,
    // the mouse driver. Delivers the input that has come, as a PC's BIOS and mouse driver take it
    // in whenever it comes, without showing the screen, waiting or sleeping. A front end whose
    // programs never look there but for keys may leave it to Pump.
    virtual void TakeInput() {}
    // Called when the program keeps looking and nothing came: a front end that reads a real
    // terminal waits here until input arrives or a short while passes, and delivers what came,
    // for the program's next look, so that a program polling the keyboard or the mouse does not
    // keep a processor busy. The others return at once.
    virtual void Idle() {}
    virtual void Beep() = 0;
    // Every character the program writes through DOS console output, after it has gone into
    // display memory: a line-mode front end prints it, the test machine keeps it.
    virtual void ConsoleOutput(uint8_t character) { (void)character; }
    // Hands the terminal to another program and takes it back afterwards. A front end may take
    // it back only when the program next shows or reads something, so that a program that ends
    // right after the other one never flashes its screen.
    virtual void Suspend() {}
    virtual void Resume() {}
    // Called before work on the drive that may take long: shows what the program has drawn
    // (its "Wait..."), without looking for input.
    virtual void Show() {}
    // Whether input is keys typed on a terminal, so that keys typed ahead of a question may be
    // dropped; input from a pipe or a file is the answers themselves.
    virtual bool InputIsTyped() const { return true; }
};

struct MachineSettings {
    Adapter adapter;
    bool mousePresent = true;
    std::string driveRoot;               // host directory that is drive C:
    std::vector<std::string> arguments;  // the command line after the program's name
};

// Starts the machine: memory, BIOS data, adapter, mouse driver, DOS state. The process's current
// directory must lie inside driveRoot. Every start is a fresh machine.
void StartMachine(FrontEnd* frontEnd, const MachineSettings& settings);
void StopMachine();

// Drive C: from the environment: the host directory PLOVER_DRIVE names ("/" when it is unset),
// its real path in `driveRoot`. False, with a one-line message for the user in `message`, when it
// is no directory or the current directory lies outside it. Every program that runs on drive C:
// asks this before it starts the machine.
bool DriveFromEnvironment(std::string& driveRoot, std::string& message);
// Whether the current directory's DOS directory text, in the short names of the running
// machine, fits in 64 characters (so that every text the program holds can be entered again).
// False, with a one-line message for the user in `message`, when it does not. Every program that
// runs on drive C: asks this right after it has started the machine, and refuses the start when
// it does not fit.
bool StartDirectoryFits(std::string& message);

// The exit code of a start that was refused (never 1: that would make the launcher run
// SHELL.BAT).
inline constexpr int kRefusedExitCode = 255;

// Input from the front end.
bool KeyboardBuffered();                            // a key waits in the BIOS buffer
void DeliverKey(BiosKey key, bool altCombination);  // into the BIOS buffer (15 keys at most)
void DeliverAltState(bool held);  // explicit Alt reports; from the first one on they rule
void DeliverMouse(int16_t x, int16_t y, uint16_t buttons);  // driver units, button bits
// A press and release of the left button that both happened since the last delivery.
void DeliverMouseClick(int16_t x, int16_t y);

// What the front ends show.
struct ScreenView {
    const uint8_t* cells = nullptr;  // 80 x 25 cells of the active page, character then attribute
    int columns = 80;
    int rows = 25;
    uint8_t cursorRow = 0;  // 0-based
    uint8_t cursorColumn = 0;
    bool cursorHidden = false;
    bool cursorBlock = false;  // end line - start line >= 4: insert-mode block
    bool monochrome = false;   // the adapter is monochrome (CRT port 3B4h)
};
ScreenView ViewScreen();
// Counts every change of display memory, cursor or shape; a front end redraws when it moved.
uint64_t ScreenGeneration();
// Whether the program has named a batch for whatever started it to run once it has ended
// (HandOffBatch): the terminal then goes on to that batch, a line-mode program.
bool BatchHandedOff();

// The process's exit is carried by this value, thrown by EndProgram and caught by whoever
// started the program. A script that runs dry throws ScriptExhausted.
struct ProgramEnded {
    int exitCode = 0;
};
struct ScriptExhausted {};

// Host translation of drive C:, for front ends and tests.
std::string HostPathOfDos(const std::string& dosPath, bool& found);  // resolved, or "" when not
std::string DosPathOfHost(const std::string& hostPath);  // "C:\\..." or "" outside the drive

}  // namespace platform

#endif
