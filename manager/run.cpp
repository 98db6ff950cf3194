/*
 * Fixes the start order: the list must hold a name before MainLoop shows it.
 */
#include "manager/archive_list.h"
#include "manager/manager.h"
#include "manager/menu_mode.h"
#include "manager/startup.h"

namespace manager {

void RunManager() {
    StartUp();
    EmptyListLoop(kNoZipsChooseNew);
    SetUpMenuMode();
    MainLoop();
}

}  // namespace manager
