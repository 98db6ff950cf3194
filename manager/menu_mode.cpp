/*
 * Runs the pull-down menu over the list screen and turns the entry it ended on into a command.
 * SetUpMenuMode fills the table and the first position once; RunMenuMode then alternates between
 * the menu and Dispatch. MenuKey carries the control: a command that stores Tab in it ends the
 * loop, while Enter left in place opens the menu again.
 */
#include "manager/menu_mode.h"

#include <string>

#include "manager/archive_list.h"
#include "manager/directory_chooser.h"
#include "manager/file_commands.h"
#include "manager/manager_state.h"
#include "manager/startup.h"
#include "platform/dos_constants.h"
#include "pulldown/menu.h"
#include "services/screen.h"

namespace manager {
namespace {

// The blanks are needed: the row is not cleared before this is written, and 72 characters from
// column 4 cover the list's 40-character help.
constexpr char kMenuKeyHelp[] =
    "                     <Tab=File List>  <Escape=Quit>                     ";
static_assert(sizeof kMenuKeyHelp - 1 == 72, "the menu's key help is 72 characters long");

// Positions on the bar and in the " ZIP " menu.
constexpr int16_t kZipMenu = 0;
constexpr int16_t kChangeDirectoryMenu = 1;
constexpr int16_t kQuitMenu = 2;
constexpr int16_t kCopyItem = 1;
constexpr int16_t kMoveItem = 2;
constexpr int16_t kDeleteItem = 3;
constexpr int16_t kRenameItem = 4;

const std::string kEnterKey(1, static_cast<char>(dos::kEnter));
const std::string kEscapeKey(1, static_cast<char>(dos::kEscape));
const std::string kTabKey(1, static_cast<char>(dos::kTab));

void ChangeDirectory() {
    ChooseDirectory();
    RedrawMenuBar();
    EmptyListLoop(kNoZipsChooseNew);
    Manager().MenuKey = kTabKey;
}

// The entry the menu ended on, when it ended with Enter.
void Dispatch() {
    ManagerState& m = Manager();
    switch (m.MenuPosition) {
        case kZipMenu:
            // None of the four commands changes ItemPosition, so at most one of these tests
            // succeeds.
            if (m.ItemPosition == kCopyItem) CopyCommand();
            if (m.ItemPosition == kMoveItem) MoveCommand();
            if (m.ItemPosition == kDeleteItem) DeleteCommand();
            if (m.ItemPosition == kRenameItem) RenameCommand();
            break;
        case kChangeDirectoryMenu:
            ChangeDirectory();
            break;
        case kQuitMenu:
            ClearScreenAndEnd(0);
        default:
            break;
    }
}

}  // namespace

void SetUpMenuMode() {
    ManagerState& m = Manager();
    // The bounds are the highest indexes used, item 4 and menu 2. Item 0 of each menu is its title
    // on the bar, so commands start at 1.
    m.MenuItems = pulldown::MenuTable(4, 2);
    m.MenuDisabled = pulldown::DisabledFlags(4, 2);
    m.MenuItems(0, kZipMenu) = " ZIP ";
    m.MenuItems(0, kChangeDirectoryMenu) = " Change Directory ";
    m.MenuItems(0, kQuitMenu) = " Quit ";
    m.MenuItems(1, kZipMenu) = " Copy ";
    m.MenuItems(2, kZipMenu) = " Move ";
    m.MenuItems(3, kZipMenu) = " Delete ";
    m.MenuItems(4, kZipMenu) = " Rename ";
    RedrawMenuBar();
    m.MenuState = 0;
    m.MenuPosition = 0;
    m.ItemPosition = 1;
}

void RedrawMenuBar() {
    ManagerState& m = Manager();
    pulldown::DrawMenuBar(m.MenuItems, m.Scheme.menuBarAttr);
}

void RunMenuMode() {
    ManagerState& m = Manager();
    // Kept in the state because DeleteCommand writes its question over this row and restores the
    // help from here after the answer N.
    m.KeyLineText = kMenuKeyHelp;
    WriteAt(24, CentredColumn(static_cast<int>(m.KeyLineText.size())), m.KeyLineText,
            services::MakeAttribute(8, 7));
    for (;;) {
        // One show and one hide in each pass keep the driver's count balanced, and the pointer is
        // gone before a command draws.
        services::MouseShowPointer();
        pulldown::RunMenu(m.MenuItems, m.MenuDisabled, m.MenuPosition, m.ItemPosition, m.MenuKey,
                          m.MenuState, m.Scheme);
        services::MouseHidePointer();
        // Dispatch comes first because it can replace MenuKey: a finished copy turns Enter into
        // Tab, and the test below then returns in the same pass.
        if (m.MenuKey == kEnterKey) Dispatch();
        if (m.MenuKey == kEscapeKey) ClearScreenAndEnd(0);
        if (m.MenuKey == kTabKey) return;
    }
}

}  // namespace manager
