#include "support/machine_fixture.h"

namespace testing_support {

platform::TestMachine& MachineTest::Start(platform::TestMachine::Options options) {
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
    for (int row = 1; row <= 25; ++row) {
        if (machine_->RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace testing_support
