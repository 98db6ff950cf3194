// The fixture every test of a running machine starts from: drive C: in a fresh temporary
// directory and a test machine started on it. The fixtures of the layers above reset their own
// state records in ResetLayers before each start.
#ifndef PLOVER_TESTS_SUPPORT_MACHINE_FIXTURE_H
#define PLOVER_TESTS_SUPPORT_MACHINE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "support/temp_dir.h"

namespace testing_support {

// A pass of the menu's run looks at input at most four times (the shift flags, the keyboard, the
// mouse's press count and its position), and each look takes one step of a script. The steps a
// pass apart: each one followed by idle looks enough that the pass taking it sees it alone.
std::vector<platform::ScriptStep> MenuPasses(const std::vector<platform::ScriptStep>& steps);

class MachineTest : public ::testing::Test {
  protected:
    ~MachineTest() override { machine_.reset(); }

    // Starts the machine anew on this test's drive (options.drive is set here), in
    // options.directory when it is given relative to the drive's root.
    platform::TestMachine& Start(platform::TestMachine::Options options = {});
    platform::TestMachine& machine() { return *machine_; }

    // Whether any row of the active page shows `text`.
    bool ScreenShows(const std::string& text) const;

    // The state of every layer above the platform, as at the start of a run.
    virtual void ResetLayers() {}

    TempDir drive_;
    std::unique_ptr<platform::TestMachine> machine_;
};

}  // namespace testing_support

#endif
