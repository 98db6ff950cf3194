#include "interpreter/interpreter.h"

#include <string_view>

#include "interpreter/command_line.h"
#include "platform/chain.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/text_lines.h"

namespace interpreter {
namespace {

constexpr char kBadCommand[] = "Bad command or file name";
constexpr char kInvalidDirectory[] = "Invalid directory";
constexpr char kInvalidDrive[] = "Invalid drive specification";
constexpr char kFileNotFound[] = "File not found";
constexpr char kAccessDenied[] = "Access denied";
constexpr char kParameterMissing[] = "Required parameter missing";
constexpr char kCannotMake[] = "Unable to create directory";
constexpr char kCannotRemove[] = "Invalid path, not directory,\r\nor directory not empty";
constexpr char kAllFilesGo[] = "All files in directory will be deleted!";
constexpr char kAreYouSure[] = "Are you sure (Y/N)?";
constexpr char kPressAnyKey[] = "Press any key to continue . . .";
constexpr char kBatchMissing[] = "Batch file missing";
// The lines of the manager's batch around the user's commands: "@ECHO OFF" and "CD s" before
// them, and the eight after them that end with "DEL s", "RD s>NUL" and "PLOVER".
constexpr std::size_t kLinesBefore = 2;
constexpr std::size_t kLinesAfter = 8;
constexpr char kPloverSkipped[] =
    "PLOVER skipped: only the last line of a batch file starts Plover again";
constexpr char kHandOffFailed[] = "Plover cannot be started again: the launcher cannot be told";
constexpr char kUsage[] =
    "Plover's command interpreter: /C followed by a command line, or a batch file";
constexpr char kShell[] = "/bin/sh";
// The host shell's own lookup of a command name, as it would look it up to run it.
constexpr char kLookUp[] = "command -v -- \"$1\" >/dev/null 2>&1";

constexpr char kBreak[] = "^C";

constexpr int kFailed = 1;
constexpr int kBroken = 130;  // a built-in ended by Ctrl+C, as the host's programs end
constexpr int kNotFound = 127;
constexpr uint8_t kCtrlC = 3;
constexpr uint16_t kBatchChunk = 32768;
constexpr uint8_t kFormFeed = 12;

InterpreterState state;

void Say(const std::string& text) {
    if (!state.discard) platform::ConsoleWriteLine(text);
}

std::string UpperText(std::string text) {
    for (char& c : text) c = Upper(c);
    return text;
}

std::string CurrentDirectoryText() {
    std::string path;
    platform::DosCurrentDirectory(0, path);
    return "C:\\" + path;
}

bool IsDriveOnly(const std::string& text) {
    return text.size() == 2 && Upper(text[0]) >= 'A' && Upper(text[0]) <= 'Z' && text[1] == ':';
}

// A break (Ctrl+C) ends the built-in that runs: "^C" says so.
void Broken() {
    platform::ConsoleWriteLine(kBreak);
    state.exitCode = kBroken;
}

enum class Answer { Yes, No, Break };

// Waits for Y or N in either case, or Ctrl+C (or Ctrl+Break), every other key ignored; the
// answer is echoed after the question, and the line ends.
Answer AskYesNo() {
    for (;;) {
        platform::BiosKey key = platform::KeyboardWait();
        if (key.character == kCtrlC || (key.character == 0 && key.scan == 0)) return Answer::Break;
        char answer = Upper(static_cast<char>(key.character));
        if (answer != 'Y' && answer != 'N') continue;
        platform::ConsoleWriteChar(static_cast<uint8_t>(answer));
        platform::ConsoleWriteLine("");
        return answer == 'Y' ? Answer::Yes : Answer::No;
    }
}

// ---------------------------------------------------------------------------------------------
// Built-in commands. Each sets the exit code.

void Echo(const std::string& rest) {
    std::string argument = Trimmed(rest);
    std::string upper = UpperText(argument);
    if (argument.empty()) {
        Say(state.echo ? "ECHO is on" : "ECHO is off");
    } else if (upper == "OFF") {
        state.echo = false;
    } else if (upper == "ON") {
        state.echo = true;
    } else {
        Say(rest.substr(1));  // the text after the one delimiter that ends the name
    }
    state.exitCode = 0;
}

void ChangeDirectory(const std::string& rest) {
    std::string target = Trimmed(rest);
    state.exitCode = 0;
    if (target.empty() || IsDriveOnly(target)) {
        Say(CurrentDirectoryText());
        return;
    }
    if (platform::DosChangeDirectory(target.c_str()).failed) {
        Say(kInvalidDirectory);
        state.exitCode = kFailed;
    }
}

void ChangeDrive(const std::string& name) {
    state.exitCode = 0;
    if (Upper(name[0]) != 'A' + platform::DosCurrentDrive()) {
        Say(kInvalidDrive);
        state.exitCode = kFailed;
    }
}

void MakeDirectory(const std::string& rest) {
    std::string path = Trimmed(rest);
    state.exitCode = kFailed;
    if (path.empty()) {
        Say(kParameterMissing);
    } else if (platform::DosMakeDirectory(path.c_str()).failed) {
        Say(kCannotMake);
    } else {
        state.exitCode = 0;
    }
}

bool IsDirectory(const std::string& path) {
    uint16_t attributes = 0;
    return !platform::DosGetAttributes(path.c_str(), attributes).failed &&
           (attributes & dos::kDirectory) != 0;
}

// A directory that stays (files or directories left in it) is told of even when the output
// goes nowhere: ">NUL" then hides only the failure to remove what is not there.
void RemoveDirectory(const std::string& rest) {
    std::string path = Trimmed(rest);
    state.exitCode = kFailed;
    if (path.empty()) {
        Say(kParameterMissing);
    } else if (platform::DosRemoveDirectory(path.c_str()).failed) {
        if (state.discard && IsDirectory(path)) {
            platform::ConsoleWriteLine(kCannotRemove);
        } else {
            Say(kCannotRemove);
        }
    } else {
        state.exitCode = 0;
    }
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// The part of a path up to and with its last separator or drive colon.
std::string DirectoryPart(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// DOS's question before every file of a directory goes; true for Y.
bool AllFilesGo() {
    // The question is asked even when the output goes nowhere.
    platform::KeyboardDropTyped();  // what was typed while it worked was not asked for
    platform::ConsoleWriteLine(kAllFilesGo);
    for (char c : std::string_view(kAreYouSure)) {
        platform::ConsoleWriteChar(static_cast<uint8_t>(c));
    }
    const Answer answer = AskYesNo();
    if (answer == Answer::Break) Broken();
    if (answer == Answer::No) state.exitCode = 0;
    return answer == Answer::Yes;
}

// The files of a search deleted, each told of when it stays; `directory` the directory held
// open since before the question (its files that `pattern`, a name pattern, finds), or 0: the
// search of `pattern` as a path.
void DeleteFiles(uint16_t directory, const std::string& pattern) {
    if (platform::TakeBreak()) {
        Broken();
        return;
    }
    // The search first, then the deletions, so that no search runs over a changing directory.
    bool broken = false;
    int failed = 0;
    const auto each = [&](const platform::DosResult& deleted) {
        if (deleted.failed) {
            Say(kAccessDenied);
            ++failed;
        }
        broken = platform::TakeBreak();
        return !broken;
    };
    const uint16_t attributes = dos::kHidden | dos::kSystem;
    const platform::DosResult search =
        directory != 0 ? platform::DosDeleteFoundIn(directory, pattern.c_str(), attributes, each)
                       : platform::DosDeleteFound(pattern.c_str(), attributes, each);
    if (search.failed) {
        Say(kFileNotFound);
        return;
    }
    state.exitCode = failed > 0 ? kFailed : 0;
    if (broken) Broken();
}

// Empties the directory held open as `directory` after DOS's question: the directory asked
// about is the one emptied, whatever is put under its name while the question waits.
void EmptyAfterQuestion(uint16_t directory) {
    if (AllFilesGo()) DeleteFiles(directory, "*.*");
}

// DEL: a file, a wildcard, or a directory (its files). Every file of the directory or of the
// pattern "*.*" goes only after the question; hidden and system files go with the others (on
// the host they are names that begin with a point), read-only ones stay.
void Delete(const std::string& rest) {
    std::string target = Trimmed(rest);
    state.exitCode = kFailed;
    if (target.empty()) {
        Say(kParameterMissing);
        return;
    }
    uint16_t attributes = 0;
    if (!HasWildcards(target) && !platform::DosGetAttributes(target.c_str(), attributes).failed &&
        (attributes & dos::kDirectory) != 0) {
        // A directory is emptied under its own name only, never through a symbolic link.
        uint16_t directory = 0;
        if (platform::DosOpenDirectory(target.c_str(), false, directory).failed) {
            Say(kAccessDenied);
            return;
        }
        EmptyAfterQuestion(directory);
        platform::DosCloseDirectory(directory);
        return;
    }
    const std::string directoryPart = DirectoryPart(target);
    const std::string name = target.substr(directoryPart.size());
    if (name != "*.*") {
        DeleteFiles(0, target);
        return;
    }
    // The directory of the pattern, its links followed as any path's: held from before the
    // question; one that cannot be opened is searched by name, and the search tells why.
    uint16_t directory = 0;
    const std::string where = directoryPart.empty() ? "." : directoryPart;
    if (platform::DosOpenDirectory(where.c_str(), true, directory).failed) directory = 0;
    if (AllFilesGo()) DeleteFiles(directory, directory != 0 ? name : target);
    if (directory != 0) platform::DosCloseDirectory(directory);
}

// PAUSE: DOS's words, then one key, typed after them; Ctrl+C (or Ctrl+Break) is a break.
void Pause() {
    platform::KeyboardDropTyped();
    if (!state.discard) {
        for (char c : std::string_view(kPressAnyKey)) {
            platform::ConsoleWriteChar(static_cast<uint8_t>(c));
        }
    }
    const platform::BiosKey key = platform::KeyboardWait();
    if (key.character == kCtrlC || (key.character == 0 && key.scan == 0)) {
        Broken();
        return;
    }
    if (!state.discard) platform::ConsoleWriteLine("");
    state.exitCode = 0;
}

void ClearScreen() {
    // The form feed clears a line-mode terminal; display memory is cleared as DOS does.
    if (!state.discard) platform::ConsoleWriteChar(kFormFeed);
    platform::ConsoleClearScreen();
    state.exitCode = 0;
}

std::string ProgramBeside(std::string& remembered, const char* name) {
    if (remembered.empty()) remembered = platform::ProgramPath(name);
    return remembered;
}

void Extract(const std::string& rest) {
    const std::string extractor = ProgramBeside(state.extractor, platform::kExtractorProgram);
    if (extractor.empty()) {
        Say(kBadCommand);
        state.exitCode = kNotFound;
        return;
    }
    std::vector<std::string> arguments = {extractor};
    std::string archive = Trimmed(rest);
    if (!archive.empty()) arguments.push_back(archive);
    int code = platform::RunHostProgram(extractor, arguments, state.discard);
    if (code < 0) Say(kBadCommand);
    state.exitCode = code < 0 ? kNotFound : code;
}

void Restart(bool lastLine) {
    if (!lastLine) {
        Say(kPloverSkipped);
        state.exitCode = kFailed;
        return;
    }
    if (platform::LauncherWaiting()) {
        if (platform::HandOffRestart().failed) {
            Say(kHandOffFailed);
            platform::EndProgram(255);
        }
        platform::EndProgram(0);
    }
    // Started without a launcher: this process becomes one.
    const std::string launcher = ProgramBeside(state.launcher, platform::kLauncherProgram);
    if (!launcher.empty()) platform::ReplaceWithHostProgram(launcher, {launcher});
    Say(kBadCommand);
    state.exitCode = kNotFound;
}

// ---------------------------------------------------------------------------------------------
// Host commands

// A program on PATH needs no shell to be found; the shell's own commands, functions and
// everything else are looked up by the shell itself.
bool HostFinds(const std::string& word) {
    if (platform::ProgramOnPath(word)) return true;
    return platform::RunHostProgram(kShell, {"sh", "-c", kLookUp, "sh", word}, true) == 0;
}

void RunOnHost(const std::string& text) {
    HostWord first = FirstHostWord(text);
    if (first.known && !HostFinds(first.word)) {
        Say(kBadCommand);
        state.exitCode = kNotFound;
        return;
    }
    int code = platform::RunHostProgram(kShell, {"sh", "-c", text}, false);
    if (code < 0) Say(kBadCommand);
    state.exitCode = code < 0 ? kNotFound : code;
}

// A built-in's arguments lose their ">NUL"; its output then goes nowhere.
std::string ArgumentsOf(const CommandLine& command) {
    std::string rest = command.rest;
    state.discard = TakeNulRedirection(rest);
    return rest;
}

bool RunBuiltIn(const CommandLine& command, bool lastLine) {
    const std::string& name = command.name;
    if (name == "REM") {
        return true;
    }
    if (name == "ECHO") {
        Echo(ArgumentsOf(command));
    } else if (name == "CD" || name == "CHDIR") {
        ChangeDirectory(ArgumentsOf(command));
    } else if (IsDriveOnly(name) && Trimmed(ArgumentsOf(command)).empty()) {
        ChangeDrive(name);
    } else if (name == "DEL" || name == "ERASE") {
        Delete(ArgumentsOf(command));
    } else if (name == "MD" || name == "MKDIR") {
        MakeDirectory(ArgumentsOf(command));
    } else if (name == "RD" || name == "RMDIR") {
        RemoveDirectory(ArgumentsOf(command));
    } else if (name == "PAUSE") {
        ArgumentsOf(command);
        Pause();
    } else if (name == "CLS") {
        ArgumentsOf(command);
        ClearScreen();
    } else if (name == "PKUNZIP") {
        Extract(ArgumentsOf(command));
    } else if (name == "PLOVER") {
        ArgumentsOf(command);
        Restart(lastLine);
    } else {
        return false;
    }
    return true;
}

bool ReadBatch(const std::string& dosName, std::string& bytes) {
    uint16_t handle = 0;
    if (platform::DosOpenFile(dosName.c_str(), 0, handle).failed) return false;
    std::vector<uint8_t> chunk(kBatchChunk);
    bool read = true;
    for (;;) {
        uint16_t done = 0;
        if (platform::DosReadFile(handle, chunk.data(), kBatchChunk, done).failed) {
            read = false;
            break;
        }
        if (done == 0) break;
        bytes.append(reinterpret_cast<const char*>(chunk.data()), done);
    }
    platform::DosCloseFile(handle);
    return read;
}

}  // namespace

InterpreterState& Interpreter() {
    return state;
}

void TakeArguments(int argc, char** argv) {
    state.arguments.clear();
    for (int i = 1; i < argc; ++i) state.arguments.emplace_back(argv[i]);
}

void RunLine(const std::string& line, bool lastLine) {
    platform::TakeBreak();  // a Ctrl+C before the command is not for it
    CommandLine command = SplitCommandLine(line);
    if (state.inBatch && state.echo && !command.quiet && !Trimmed(command.text).empty()) {
        platform::ConsoleWriteLine(CurrentDirectoryText() + ">" + command.text);
    }
    if (Trimmed(command.text).empty() || command.text[0] == ':') return;
    bool builtIn = RunBuiltIn(command, lastLine);
    state.discard = false;
    if (!builtIn) RunOnHost(command.text);
}

namespace {

// The subdirectory of the manager's batch as the batch's lines name it: that very directory,
// opened and compared with the one the manager made; 0 when the name leads elsewhere (a link,
// another directory, nothing).
uint16_t HandedOffSubdirectory() {
    uint16_t directory = 0;
    const std::string& name = state.handOff.subdirectory;
    if (platform::DosOpenDirectory(name.c_str(), false, directory).failed) return 0;
    platform::HostIdentity identity;
    if (platform::DosDirectoryIdentity(directory, identity).failed ||
        identity.device != state.handOff.device || identity.inode != state.handOff.inode) {
        platform::DosCloseDirectory(directory);
        return 0;
    }
    return directory;
}

// Says that the subdirectory's name leads elsewhere, and waits for a key so that the line is
// read before the manager's screen comes back; the batch then runs no line but its last.
void Replaced(const char* what) {
    platform::ConsoleWriteLine("The subdirectory " + state.handOff.subdirectory +
                               " was replaced; " + what);
    Pause();  // keys typed before the words are dropped, not taken for the answer
    state.handOff.replaced = true;
    state.exitCode = kFailed;
}

// A line of the manager's batch that names its subdirectory ("CD s", "DEL s", "RD s>NUL"):
// it acts on the directory the manager made and extracted into, never on what its name leads
// to by then. False for any other line.
bool RunHandedOffLine(const std::string& line) {
    const CommandLine command = SplitCommandLine(line);
    std::string rest = command.rest;
    TakeNulRedirection(rest);
    if (Trimmed(rest) != state.handOff.subdirectory) return false;
    if (command.name != "CD" && command.name != "DEL" && command.name != "RD") return false;
    platform::TakeBreak();  // a Ctrl+C before the command is not for it
    const uint16_t directory = HandedOffSubdirectory();
    if (directory == 0) {
        // By RD the files it held were deleted through the directory itself; only its name is
        // no longer its own.
        Replaced(command.name == "CD"    ? "nothing was run or deleted."
                 : command.name == "DEL" ? "nothing was deleted."
                                         : "its files were deleted, the directory was left.");
        return true;
    }
    state.exitCode = 0;
    if (command.name == "CD") {
        if (platform::DosEnterOpenDirectory(directory).failed) {
            Replaced("nothing was run or deleted.");
        }
    } else if (command.name == "DEL") {
        EmptyAfterQuestion(directory);
    } else if (platform::DosRemoveOpenDirectory(directory).failed) {
        // A directory that stays is told of even when the output goes nowhere.
        platform::ConsoleWriteLine(kCannotRemove);
        state.exitCode = kFailed;
    }
    platform::DosCloseDirectory(directory);
    return true;
}

// The lines of a batch, the last one that is not empty told that it may start Plover. In the
// manager's batch its frame's lines that name the subdirectory act on the one it made, and once
// that is found replaced no line but the last runs.
void RunLines(const std::vector<std::string>& lines) {
    std::size_t last = lines.size();
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (!Trimmed(lines[i - 1]).empty()) {
            last = i - 1;
            break;
        }
    }
    const bool framed = state.handOff.active && lines.size() >= kLinesBefore + kLinesAfter + 1;
    state.inBatch = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (state.handOff.replaced && i != last) continue;
        const bool frame = framed && (i < kLinesBefore || i + kLinesAfter >= lines.size());
        if (frame && RunHandedOffLine(lines[i])) continue;
        RunLine(lines[i], i == last);
    }
    state.inBatch = false;
}

}  // namespace

bool RunBatch(const std::string& dosName) {
    std::string bytes;
    platform::BatchHandOff handOff;
    const char* handOffFile = platform::HandOffFile();
    if (handOffFile != nullptr && platform::TakeBatchHandOff(handOffFile, handOff)) {
        // The batch the manager wrote, as it wrote it: not what lies under its name by now.
        state.handOff.active = true;
        state.handOff.subdirectory = handOff.subdirectory;
        state.handOff.device = handOff.device;
        state.handOff.inode = handOff.inode;
        if (!platform::FileHoldsExactly(handOff.batch, handOff.text)) {
            platform::ConsoleWriteLine(dosName +
                                       " was replaced; the batch Plover wrote runs instead.");
        }
        RunLines(platform::SplitBatchLines(handOff.text));
        state.handOff = HandedOffBatch{};
        return true;
    }
    std::string name = dosName;
    if (!ReadBatch(name, bytes)) {
        // "NAME" stands for NAME.BAT, as DOS finds a batch file.
        if (DirectoryPart(name).size() == name.size() ||
            name.find('.', DirectoryPart(name).size()) != std::string::npos ||
            !ReadBatch(name + ".BAT", bytes)) {
            return false;
        }
    }
    RunLines(platform::SplitBatchLines(bytes));
    return true;
}

void RunInterpreter() {
    // Ctrl+C ends the command that runs, a built-in or a host program, and the batch goes on.
    platform::CatchBreaks();
    const std::vector<std::string>& arguments = state.arguments;
    if (arguments.empty()) {
        platform::ConsoleWriteLine(kUsage);
        platform::EndProgram(kFailed);
    }
    const std::string& first = arguments[0];
    if (first.size() >= 2 && first[0] == '/' && Upper(first[1]) == 'C') {
        std::string line = first.substr(2);
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (!line.empty()) line += ' ';
            line += arguments[i];
        }
        RunLine(line, true);
    } else if (!RunBatch(first)) {
        platform::ConsoleWriteLine(kBatchMissing);
        state.exitCode = kFailed;
    }
    platform::EndProgram(static_cast<uint8_t>(state.exitCode & 0xFF));
}

}  // namespace interpreter
