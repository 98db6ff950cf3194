// The archive manager's variables, one record for the whole run.
#ifndef PLOVER_MANAGER_MANAGER_STATE_H
#define PLOVER_MANAGER_MANAGER_STATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "pulldown/menu.h"

namespace manager {

// The colours of the pull-down menu and the mouse flag, chosen at start-up.
using ScreenScheme = pulldown::ScreenScheme;

struct ManagerState {
    ScreenScheme Scheme;
    std::string StartDirectory;
    std::vector<std::string> ZipNames;  // element 0 the pattern, 1..ZipCount the names
    int16_t ZipCount = 0;
    int16_t ZipChoice = 0;
    std::string ZipBase;
    std::string ListDirectory;
    int16_t ExitKey = 0;  // the key that ended the list picker; its resume request on entry
    std::string KeyLineText;

    // Menu mode: the menu table, set once before the main loop, and the menu state kept from
    // one menu run to the next.
    pulldown::MenuTable MenuItems;
    pulldown::DisabledFlags MenuDisabled;
    int16_t MenuState = 0;     // 0, a modal run
    int16_t MenuPosition = 0;  // the open menu
    int16_t ItemPosition = 0;  // its current item
    std::string MenuKey;       // the key the menu returned with; Tab once a command is done
};

ManagerState& Manager();

}  // namespace manager

#endif
