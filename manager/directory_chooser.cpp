#include "manager/directory_chooser.h"

#include <string>
#include <vector>

#include "manager/startup.h"
#include "platform/dos_constants.h"
#include "services/dos_frame.h"
#include "services/file_changes.h"
#include "services/names.h"
#include "services/picker.h"
#include "services/screen.h"

namespace manager {
namespace {

constexpr char kParentEntry[] = "..          ";
constexpr char kChooserKeyHelp[] = "<Space=Change Directory>  <Enter=Exit>  <Escape=Cancel>";

// A number as the program prints it: a blank before a number that is not negative.
std::string NumberText(int16_t number) {
    std::string text = std::to_string(number);
    if (number >= 0) text.insert(text.begin(), ' ');
    return text;
}

// The entries the picker shows for the current directory: ".." first except at the root, then
// the subdirectories in byte order. Element 0 is not shown.
std::vector<std::string> DirectoryChoices(const std::string& path) {
    int16_t count = services::CountSubdirectories("*.*");
    std::vector<std::string> names(1, "*.*");
    if (count > 0) {
        names.resize(static_cast<std::size_t>(count) + 1, std::string(12, ' '));
        services::LoadSubdirectoryNames(names);
        services::SortNames(&names[1], count, 0);
    }
    names[0] = kParentEntry;
    if (path != "\\") names.insert(names.begin(), std::string());
    return names;
}

// Changes back to `directory`; when it can no longer be entered (another program removed it),
// to the nearest directory on its way that can, the root at last. An empty text (the directory
// could not be told on entry) changes nothing.
void ReturnTo(std::string directory) {
    for (;;) {
        services::EnterDirectory(directory);
        if (!services::ServiceFailed()) return;
        const std::size_t cut = directory.find_last_of('\\');
        if (cut == std::string::npos || directory == "\\") return;
        directory = cut == 0 ? std::string("\\") : directory.substr(0, cut);
    }
}

}  // namespace

void ChooseDirectory() {
    using services::MakeAttribute;
    const int16_t normal = MakeAttribute(1, 7);
    services::BlankArea(5, 7, 22, 74, normal);
    ClearKeyLine();
    WriteAt(1, 1, std::string(80, ' '), normal);
    const std::string entryDirectory = services::CurrentDirectoryOf(CurrentDriveLetter());
    WriteAt(24, CentredColumn(sizeof kChooserKeyHelp - 1), kChooserKeyHelp, MakeAttribute(8, 7));

    int16_t keyCode = 0;
    for (;;) {
        std::string path = services::CurrentDirectoryOf(CurrentDriveLetter());
        std::vector<std::string> choices = DirectoryChoices(path);
        const int16_t count = static_cast<int16_t>(choices.size() - 1);
        DrawDirectoryEdge(path);
        WriteAt(1, 1, "Number of ZIPs: " + NumberText(services::CountFiles("*.ZIP")) + "   ",
                normal);

        // With no entry at all (a root without subdirectories) the picker gets a table it
        // must not read; it shows a blank box and still ends on every key.
        static const std::string kNoEntry;
        const std::string* first = count > 0 ? &choices[1] : &kNoEntry;
        int16_t countChoice = count;
        do {
            countChoice = count;
            services::PickFromList(first, 1, countChoice, keyCode, normal, MakeAttribute(15, 1), 16,
                                   5, 1, 6, 9);
        } while (keyCode != dos::kEnter && keyCode != dos::kSpace && keyCode != dos::kEscape);

        if (keyCode == dos::kSpace) {
            if (countChoice >= 1 && countChoice <= count)
                services::EnterDirectory(choices[static_cast<std::size_t>(countChoice)]);
            continue;
        }
        if (keyCode == dos::kEscape) {
            ReturnTo(entryDirectory);
            return;
        }
        ClearKeyLine();
        return;
    }
}

}  // namespace manager
