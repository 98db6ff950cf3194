// The archive manager's variables, one record for the whole run.
#ifndef PLOVER_MANAGER_MANAGER_STATE_H
#define PLOVER_MANAGER_MANAGER_STATE_H

#include <cstdint>
#include <string>
#include <vector>

namespace manager {

// The colours of the pull-down menu and the mouse flag, chosen at start-up.
struct ScreenScheme {
    int16_t displayKind = 0;
    int16_t menuBarAttr = 0;
    int16_t menuFrameAttr = 0;
    int16_t menuItemAttr = 0;
    int16_t menuDisabledAttr = 0;
    int16_t menuHighlightAttr = 0;
    int16_t mousePresent = 0;
};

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
};

ManagerState& Manager();

}  // namespace manager

#endif
