#include "manager/file_commands.h"

#include <string>

#include "manager/archive_list.h"
#include "manager/directory_chooser.h"
#include "manager/manager_state.h"
#include "manager/menu_mode.h"
#include "manager/startup.h"
#include "platform/dos_constants.h"
#include "services/dos_frame.h"
#include "services/field_editor.h"
#include "services/file_changes.h"
#include "services/held_entries.h"
#include "services/same_file.h"
#include "services/screen.h"

namespace manager {
namespace {

constexpr char kOverwriteQuestion[] = "File already exists.  Overwrite? ";
constexpr char kDeleteQuestion[] = "Are you sure? ";
constexpr int16_t kQuestionColumn = 6;
constexpr int16_t kNameField = 12;
constexpr std::size_t kCopyBufferSize = 4096;
constexpr int16_t kPickerResume = dos::kCtrlC;  // what the list picker reads as "resume"

// What was not done, said on the key-help line; the user reads it and presses a key.
constexpr char kCopyOntoItself[] =
    "Not copied: the archive is in that directory already.  Press any key";
constexpr char kMoveOntoItself[] =
    "Not moved: the archive is in that directory already.  Press any key";
constexpr char kMoveCopyFailed[] = "The copy failed: the archive was not moved.  Press any key";
constexpr char kRenameWithoutName[] = "No name given: the archive keeps its name.  Press any key";

void CommandDone() {
    Manager().MenuKey = std::string(1, static_cast<char>(dos::kTab));
}

std::string ListedName() {
    const ManagerState& m = Manager();
    return m.ZipNames[static_cast<std::size_t>(m.ZipChoice)];
}

std::string WithoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
    return directory + "\\" + name;
}

// The steps Copy and Move share: the target directory from the chooser, the question when the
// archive is there already, and the copy. Gives true when a copy was made and did not fail.
bool CopyToChosenDirectory(const char* ontoItself, bool& copyFailed) {
    copyFailed = false;
    const std::string name = ListedName();
    const std::string source = services::CurrentDirectoryOf(CurrentDriveLetter());
    ChooseDirectory();
    RedrawMenuBar();
    const std::string target = services::CurrentDirectoryOf(CurrentDriveLetter());
    services::EnterDirectory(source);

    const std::string from = InDirectory(source, name);
    const std::string to = InDirectory(target, name);
    // The listed directory itself, under its own name or another (a symbolic link to it): the
    // archive would be asked to overwrite itself and be emptied or erased.
    if (target == source || (services::FilePresent(to) && services::SameFile(from, to))) {
        ShowAndWait(ontoItself);
        return false;
    }
    if (services::FilePresent(to)) {
        // The file asked about is the one erased: another user may put another one (one of
        // this user's, renamed) under the name while the question waits.
        platform::HostIdentity asked;
        const bool known = services::EntryIdentity(to, asked);
        ClearKeyLine();
        WriteAt(24, kQuestionColumn, kOverwriteQuestion, QuestionAttribute());
        if (AskYesNo(kQuestionColumn + sizeof kOverwriteQuestion - 1) == 'Y' && known) {
            services::EraseFileIf(to, asked);
        }
    }
    if (services::FilePresent(to)) return false;
    // Whatever comes under the name after the look is not emptied by the copy.
    std::string buffer(kCopyBufferSize, ' ');
    int16_t stage = 0;
    services::DuplicateFile(from, to, buffer, stage, true);
    copyFailed = services::ServiceFailed() != 0;
    buffer = std::string();
    return !copyFailed;
}

}  // namespace

void CopyCommand() {
    bool copyFailed = false;
    CopyToChosenDirectory(kCopyOntoItself, copyFailed);
    CommandDone();
}

void MoveCommand() {
    const std::string source =
        InDirectory(services::CurrentDirectoryOf(CurrentDriveLetter()), ListedName());
    // The archive erased is the one copied: a file put under its name meanwhile stays.
    platform::HostIdentity moved;
    const bool known = services::EntryIdentity(source, moved);
    bool copyFailed = false;
    if (CopyToChosenDirectory(kMoveOntoItself, copyFailed)) {
        platform::HostIdentity now;
        if (known && services::EntryIdentity(source, now) && now == moved) {
            services::EraseFileIf(source, moved);
        }
    } else if (copyFailed) {
        ShowAndWait(kMoveCopyFailed);
    }
    EmptyListLoop(kNoZipsChooseAnother);
    CommandDone();
}

void DeleteCommand() {
    ManagerState& m = Manager();
    const std::string name = WithoutTrailingBlanks(ListedName());
    // The archive asked about is the one deleted, whatever is put under its name meanwhile.
    platform::HostIdentity asked;
    const bool known = services::EntryIdentity(name, asked);
    WriteAt(24, kQuestionColumn, kDeleteQuestion + std::string(60, ' '), QuestionAttribute());
    if (AskYesNo(kQuestionColumn + sizeof kDeleteQuestion - 1) == 'Y') {
        if (known) services::EraseFileIf(name, asked);
        EmptyListLoop(kNoZipsChooseAnother);
        CommandDone();
        return;
    }
    WriteAt(24, CentredColumn(static_cast<int>(m.KeyLineText.size())), m.KeyLineText,
            services::MakeAttribute(8, 7));
}

void RenameCommand() {
    ManagerState& m = Manager();
    const std::string name = ListedName();
    WriteAt(24, 4, std::string(70, ' '), QuestionAttribute());
    std::string field = WithoutTrailingBlanks(name);
    field.resize(kNameField, ' ');
    int16_t keptLength = 0;
    services::EditTextField(field, keptLength, m.ExitKey, 0, 1, services::MakeAttribute(7, 7),
                            QuestionAttribute(), 24, kQuestionColumn);
    // Ctrl+C ends the field with the key that asks the list to resume its last table; the table
    // is made anew below, so the list starts afresh instead.
    if (m.ExitKey == kPickerResume) m.ExitKey = 0;

    std::string newName = field.substr(0, static_cast<std::size_t>(keptLength));
    newName = newName.substr(0, newName.find('.')) + ".ZIP";
    services::RenameEntry(name, newName);
    const bool refusedWithoutName =
        services::ServiceFailed() != 0 && WithoutTrailingBlanks(newName) == ".ZIP";

    ZipListLoad();
    if (refusedWithoutName) ShowAndWait(kRenameWithoutName);
    // A new name with another directory part can take the last archive away.
    if (m.ZipCount == 0) EmptyListLoop(kNoZipsChooseAnother);
    CommandDone();
}

}  // namespace manager
