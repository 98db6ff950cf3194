/*
 * Shows the ZIP archives of the current directory as a pick list and acts on the key that ends
 * each pick. ZipListLoad fills the name table in the shared manager state, EmptyListLoop repeats
 * that load until there is an archive to show, and MainLoop then runs pass after pass over the
 * table. It needs a filled table first, since a pass takes the address of element 1.
 */
#include "manager/archive_list.h"

#include "manager/directory_chooser.h"
#include "manager/manager_state.h"
#include "manager/menu_mode.h"
#include "manager/startup.h"
#include "manager/unzip.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/dos_frame.h"
#include "services/keyboard.h"
#include "services/names.h"
#include "services/picker.h"
#include "services/screen.h"

namespace manager {

const char kNoZipsChooseNew[] =
    "No ZIPs in current directory.  Press any key to choose new directory";
const char kNoZipsChooseAnother[] =
    "No ZIPs in current directory.  Press any key to choose another directory.";

namespace {

constexpr char kListKeyHelp[] = "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>";

void Beep() {
    platform::ConsoleWriteChar(dos::kBell);
}

// One pass: key help, directory indicator, the list, and the key that ended it.
void ShowListAndAct() {
    using services::MakeAttribute;
    ManagerState& m = Manager();
    ClearKeyLine();
    m.KeyLineText = kListKeyHelp;
    WriteAt(24, CentredColumn(static_cast<int>(m.KeyLineText.size())), m.KeyLineText,
            MakeAttribute(8, 7));
    // Read anew on each pass, because a menu command that empties the list can leave the user in
    // another directory.
    m.ListDirectory = services::CurrentDirectoryOf(CurrentDriveLetter());
    DrawDirectoryEdge(m.ListDirectory);
    services::BlankArea(5, 7, 22, 74, MakeAttribute(7, 7));
    // ZipChoice goes in as the number of names and comes back as the one picked, so the branches
    // below set it to ZipCount again before the next pass.
    services::PickFromList(&m.ZipNames[1], 1, m.ZipChoice, m.ExitKey, MakeAttribute(1, 7),
                           MakeAttribute(15, 1), 16, 5, 1, 6, 9);
    const std::string& chosen = m.ZipNames[m.ZipChoice];
    // "TOOLS.ZIP" gives "TOOLS"; a name without a dot is kept whole.
    m.ZipBase = chosen.substr(0, chosen.find('.'));

    switch (m.ExitKey) {
        case dos::kEscape:
            ClearScreenAndEnd(0);
        case dos::kEnter:
            Unzip();  // ends the program, unless the user keeps an existing subdirectory
            m.ZipChoice = m.ZipCount;
            break;
        case dos::kTab:
            RunMenuMode();
            m.ZipChoice = m.ZipCount;
            break;
        default:
            Beep();
            m.ZipChoice = m.ZipCount;
            break;
    }
}

}  // namespace

void ZipListLoad() {
    ManagerState& m = Manager();
    int16_t count = services::CountFiles("*.ZIP");
    m.ZipNames.assign(1, "*.ZIP");
    m.ZipCount = 0;
    if (count <= 0) return;
    // Element 0 keeps the search pattern, so three archives make four elements, with the names at
    // 1 to 3.
    m.ZipNames.resize(static_cast<std::size_t>(count) + 1, std::string(12, ' '));
    services::LoadFileNames(m.ZipNames);
    services::SortNames(&m.ZipNames[1], count, 0);
    m.ZipCount = count;
    m.ZipChoice = count;
}

// Also serves as the reload after a move or delete: with archives left it refreshes the table and
// returns without asking.
void EmptyListLoop(const std::string& message) {
    using services::MakeAttribute;
    ZipListLoad();
    while (Manager().ZipCount == 0) {
        ClearKeyLine();
        WriteAt(1, 1, std::string(80, ' '), MakeAttribute(1, 7));
        WriteAt(1, 6, message, MakeAttribute(4, 7));
        services::WaitForKey();
        ChooseDirectory();
        ZipListLoad();
    }
}

void MainLoop() {
    for (;;) ShowListAndAct();
}

}  // namespace manager
