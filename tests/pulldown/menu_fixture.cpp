/*
 * Puts a test machine into a known state and runs the menu on it under a script of keys and mouse
 * events. Start builds the machine and picks the colours, then UseTable paints the screen and
 * keeps a copy in before_. Run and RunOpen work on the table, flags and scheme stored by those
 * two, so a machine must be started first. A test then compares a later Screen() with before_ to
 * see which cells a run changed.
 */
#include "menu_fixture.h"

#include "platform/pc.h"
#include "services/lifecycle.h"
#include "services/screen.h"

// Row 0 holds the titles, the rows below it the items. The last two columns have no items, so
// those menus open no box and report item 0.
pulldown::MenuTable ManagerMenus() {
    pulldown::MenuTable table(4, 2);
    table(0, 0) = " ZIP ";
    table(0, 1) = " Change Directory ";
    table(0, 2) = " Quit ";
    table(1, 0) = " Copy ";
    table(2, 0) = " Move ";
    table(3, 0) = " Delete ";
    table(4, 0) = " Rename ";
    return table;
}

pulldown::ScreenScheme ColourScheme() {
    pulldown::ScreenScheme scheme;
    scheme.displayKind = 7;
    scheme.menuBarAttr = 0x30;
    scheme.menuFrameAttr = 0x31;
    scheme.menuItemAttr = 0x30;
    scheme.menuDisabledAttr = 0x34;
    scheme.menuHighlightAttr = 0x1F;
    return scheme;
}

pulldown::ScreenScheme MonochromeScheme() {
    pulldown::ScreenScheme scheme;
    scheme.displayKind = 1;
    scheme.menuBarAttr = 0x70;
    scheme.menuFrameAttr = 0x70;
    scheme.menuItemAttr = 0x70;
    scheme.menuDisabledAttr = 0x70;
    scheme.menuHighlightAttr = 0x0F;
    return scheme;
}

namespace {

// Every cell different from its neighbours, so that a cell put back in the wrong place shows.
void PatternScreen() {
    // The word at 40:63 is the port base of the display controller: 3B4 means a monochrome
    // adapter, whose text lies at B000 instead of B800.
    const uint16_t segment = platform::PeekWord(0x40, 0x63) == 0x3B4 ? 0xB000 : 0xB800;
    for (int cell = 0; cell < 80 * 25; ++cell) {
        const uint16_t offset = static_cast<uint16_t>(cell * 2);
        // Characters repeat after 90 cells and attributes after 62, so a pair of both repeats only
        // after 2790 cells, more than the 2000 on the screen.
        platform::PokeByte(segment, offset, static_cast<uint8_t>('!' + (cell * 7) % 90));
        platform::PokeByte(segment, static_cast<uint16_t>(offset + 1),
                           static_cast<uint8_t>(0x41 + (cell * 13) % 0x3E));
    }
}

}  // namespace

void MenuTest::ResetLayers() {
    services::ResetServices();
    pulldown::ResetMenuComponent();
}

void MenuTest::Start(bool mouse, int displayKind) {
    platform::TestMachine::Options options;
    options.mouse = mouse;
    options.displayKind = displayKind;
    MachineTest::Start(options);
    scheme_ = displayKind == 1 ? MonochromeScheme() : ColourScheme();
    // Must follow the assignment above, which replaces mousePresent together with the colours.
    services::MouseReset(scheme_.mousePresent);
    UseTable(ManagerMenus(), pulldown::DisabledFlags(4, 2));
}

void MenuTest::UseTable(const pulldown::MenuTable& table, const pulldown::DisabledFlags& flags) {
    table_ = table;
    flags_ = flags;
    PatternScreen();
    pulldown::DrawMenuBar(table_, scheme_.menuBarAttr);
    // Taken after the bar is drawn, so a run that restores everything shows no difference on row 1
    // either.
    before_ = Screen();
}

MenuRun MenuTest::Run(const std::vector<platform::ScriptStep>& script, int16_t menuNo,
                      int16_t itemNo) {
    machine_->Script(script);
    MenuRun run;
    run.menuNo = menuNo;
    run.itemNo = itemNo;
    run.code = machine_->Run([&] {
        services::MouseShowPointer();
        pulldown::RunMenu(table_, flags_, run.menuNo, run.itemNo, run.keyText, run.state, scheme_);
        services::MouseHidePointer();
    });
    return run;
}

int MenuTest::RunOpen(const std::vector<platform::ScriptStep>& script, int16_t menuNo,
                      int16_t itemNo) {
    machine_->Script(script);
    // The pointer is not shown here, so it inverts no cell whose attribute a test reads.
    return machine_->Run([&] {
        std::string keyText;
        int16_t state = 0;
        pulldown::RunMenu(table_, flags_, menuNo, itemNo, keyText, state, scheme_);
    });
}

std::string MenuTest::Screen() {
    platform::ScreenView view = platform::ViewScreen();
    return std::string(reinterpret_cast<const char*>(view.cells), 80 * 25 * 2);
}

std::string MenuTest::Differences(const std::string& before, const std::string& after) {
    // A rectangle that ends before it begins holds no cell, so nothing is left out.
    return DifferencesOutside(before, after, 0, 0, -1, -1);
}

std::string MenuTest::DifferencesOutside(const std::string& before, const std::string& after,
                                         int top, int left, int bottom, int right) {
    std::string cells;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (row >= top && row <= bottom && column >= left && column <= right) continue;
            // Two bytes a cell, counted from row 1, column 1: row 2, column 1 is at offset 160.
            const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
            if (before.compare(at, 2, after, at, 2) != 0)
                cells += std::to_string(row) + ":" + std::to_string(column) + " ";
        }
    }
    return cells;
}
