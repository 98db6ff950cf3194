/*
 * Helpers for tests that drive the manager through scripted keys and then read the screen. A test
 * lays out archives on drive C:, may call Start to choose directory, arguments or display, and
 * passes a script to RunManager, which starts a default machine if none exists. MenuCommand and
 * Then build such scripts. FrameFaults reads the machine of the last run, so it needs one to have
 * been started.
 */
#include "manager_fixture.h"

#include "manager/manager.h"
#include "manager/manager_state.h"
#include "pulldown/menu.h"
#include "services/dos_frame.h"
#include "services/lifecycle.h"

// An empty directory means the drive root, so the name gets no leading slash; "GAMES" and
// "PACMAN.ZIP" give "GAMES/PACMAN.ZIP".
void ManagerTest::MakeZips(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        MakeFile(directory.empty() ? name : directory + "/" + name, "PK");
}

platform::TestMachine& ManagerTest::Start(const std::string& directory,
                                          std::vector<std::string> arguments, int displayKind) {
    platform::TestMachine::Options options;
    options.directory = Host(directory).string();
    options.arguments = std::move(arguments);
    options.displayKind = displayKind;
    // Qualified because this class's own Start hides the base one.
    return MachineTest::Start(options);
}

// Each run of the program starts with fresh state, as a new process would.
void ManagerTest::ResetLayers() {
    services::ResetServices();
    pulldown::ResetMenuComponent();
    manager::Manager() = manager::ManagerState{};
}

int ManagerTest::RunManager(const std::vector<platform::ScriptStep>& script) {
    // A machine that is already there is kept, with the options its Start was given.
    if (!machine_) Start();
    machine_->Script(script);
    return machine_->Run(manager::RunManager);
}

std::string ManagerTest::CurrentDirectory() const {
    return services::CurrentDirectoryOf("C");
}

std::string ManagerTest::FrameFaults() const {
    const platform::TestMachine& m = *machine_;
    std::string faults;
    auto expect = [&](int row, int column, uint8_t character, uint8_t attribute) {
        // Either a wrong character or a wrong colour reports the cell, once, with a trailing
        // space.
        if (m.CharAt(row, column) != character || m.AttrAt(row, column) != attribute)
            faults += std::to_string(row) + ":" + std::to_string(column) + " ";
    };
    // The double frame, red on light grey.
    expect(2, 1, 0xC9, 0x74);
    expect(2, 80, 0xBB, 0x74);
    expect(25, 1, 0xC8, 0x74);
    expect(25, 80, 0xBC, 0x74);
    // The corners are checked above, so the edges run from 2 to 79.
    for (int column = 2; column <= 79; ++column) {
        expect(2, column, 0xCD, 0x74);
        expect(25, column, 0xCD, 0x74);
    }
    for (int row = 3; row <= 24; ++row) {
        expect(row, 1, 0xBA, 0x74);
        expect(row, 80, 0xBA, 0x74);
    }
    // The list's box, blue on light grey; row 23 between columns 9 and 68 is the indicator.
    expect(4, 6, 0xDA, 0x71);
    expect(4, 75, 0xBF, 0x71);
    expect(23, 6, 0xC0, 0x71);
    expect(23, 75, 0xD9, 0x71);
    for (int column = 7; column <= 74; ++column) {
        expect(4, column, 0xC4, 0x71);
        if (column < 9 || column > 68) expect(23, column, 0xC4, 0x71);
    }
    for (int row = 5; row <= 22; ++row) {
        expect(row, 6, 0xB3, 0x71);
        expect(row, 75, 0xB3, 0x71);
    }
    // The title line from column 20, 40 characters in bright white.
    for (int column = 20; column <= 59; ++column)
        if (m.AttrAt(3, column) != 0x7F) faults += "3:" + std::to_string(column) + " ";
    return faults;
}

std::string ManagerTest::MenuBar() {
    // Offsets count from 0 but screen columns from 1: " Quit " at offset 28 fills columns 29 to
    // 34. Each replacement keeps its length, so the bar stays 80 wide.
    std::string bar(80, ' ');
    bar.replace(1, 5, " ZIP ");
    bar.replace(8, 18, " Change Directory ");
    bar.replace(28, 6, " Quit ");
    return bar;
}

std::vector<platform::ScriptStep> MenuCommand(int item) {
    using namespace platform::keys;
    // Home makes the count independent of where the menu last stood: item 3 is Home, Down, Down,
    // Enter.
    std::vector<platform::ScriptStep> keys = {Home()};
    for (int i = 1; i < item; ++i) keys.push_back(Down());
    keys.push_back(Enter());
    std::vector<platform::ScriptStep> steps = {Tab()};
    for (const platform::ScriptStep& step : testing_support::MenuPasses(keys)) {
        steps.push_back(step);
    }
    return steps;
}

std::vector<platform::ScriptStep> Then(std::vector<platform::ScriptStep> steps,
                                       const std::vector<platform::ScriptStep>& more) {
    // The steps were taken by value, so the caller's script stays unchanged.
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}
