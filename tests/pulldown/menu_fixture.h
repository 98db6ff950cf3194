// A test machine on a fresh drive with a patterned screen, the menu bar of a menu table, and runs
// of the menu as the program makes them: the pointer shown for the run and hidden after it.
#ifndef PLOVER_TESTS_PULLDOWN_MENU_FIXTURE_H
#define PLOVER_TESTS_PULLDOWN_MENU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "pulldown/menu.h"
#include "support/machine_fixture.h"

// The archive manager's menus: " ZIP " with four items, " Change Directory " and " Quit ".
pulldown::MenuTable ManagerMenus();
// The colour set and the monochrome set of the program.
pulldown::ScreenScheme ColourScheme();
pulldown::ScreenScheme MonochromeScheme();

struct MenuRun {
    int code = 0;  // TestMachine::kReturned when the run returned
    int16_t menuNo = 0;
    int16_t itemNo = 0;
    std::string keyText;
    int16_t state = -1;
};

class MenuTest : public testing_support::MachineTest {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { machine_.reset(); }
    void ResetLayers() override;

    // A fresh machine, menu and services; the screen patterned, the bar of `table` on row 1.
    void Start(bool mouse = true, int displayKind = 7);
    void UseTable(const pulldown::MenuTable& table, const pulldown::DisabledFlags& flags);

    // One run from (menuNo, itemNo) with the script, framed by a show and a hide of the pointer.
    MenuRun Run(const std::vector<platform::ScriptStep>& script, int16_t menuNo, int16_t itemNo);
    // One run that stays open until the script is used up: the screen then shows the menu.
    int RunOpen(const std::vector<platform::ScriptStep>& script, int16_t menuNo, int16_t itemNo);

    // The 80 x 25 cells, character and attribute, of the active page.
    static std::string Screen();
    // The cells of two screens that differ, as "row:column" pairs; empty when none do.
    static std::string Differences(const std::string& before, const std::string& after);
    // The cells outside the rectangle that differ between the screens.
    static std::string DifferencesOutside(const std::string& before, const std::string& after,
                                          int top, int left, int bottom, int right);

    pulldown::MenuTable table_;
    pulldown::DisabledFlags flags_;
    pulldown::ScreenScheme scheme_;
    std::string before_;  // the screen before the first run
};

#endif
