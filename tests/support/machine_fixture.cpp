/*
 * Spaces out scripted input, restarts the test machine on the fixture's drive and searches its
 * screen row by row.
 */
#include "support/machine_fixture.h"

namespace testing_support {

std::vector<platform::ScriptStep> MenuPasses(const std::vector<platform::ScriptStep>& steps) {
    constexpr int kLooksPerPass = 4;
    std::vector<platform::ScriptStep> spaced;
    for (const platform::ScriptStep& step : steps) {
        spaced.push_back(step);
        // One step and three idle looks fill the four looks of a pass.
        spaced.push_back(platform::keys::Idle(kLooksPerPass - 1));
    }
    return spaced;
}

platform::TestMachine& MachineTest::Start(platform::TestMachine::Options options) {
    // The old machine goes first, so the layers are reset while none exists.
    machine_.reset();
    ResetLayers();
    options.drive = drive_.path();
    if (!options.directory.empty() && options.directory[0] != '/') {
        options.directory = drive_.PathOf(options.directory);
    }
    machine_ = std::make_unique<platform::TestMachine>(options);
    return *machine_;
}

bool MachineTest::ScreenShows(const std::string& text) const {
    // Rows count from 1, and text that wraps onto a second row is not found.
    for (int row = 1; row <= 25; ++row) {
        if (machine_->RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace testing_support
