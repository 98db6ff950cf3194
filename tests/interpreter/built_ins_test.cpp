// The command interpreter's built-in commands and host commands, over batch files on a real
// temporary drive, with the keys scripted and the console output compared whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter_fixture.h"
#include "platform/chain.h"

using namespace platform::keys;

namespace {

// One batch run and what must hold after it. The loop below builds the drive, runs `lines`,
// compares `console` whole and checks the paths, then empties the drive, so a row may destroy
// anything and none relies on another. An empty `console` asserts that nothing was written.
struct Row {
    // Also read by the test: a name that starts with "host" makes the loop expect WHERE.TXT to be
    // filled, so renaming a row can change what is checked.
    std::string name;
    std::vector<std::string> lines;  // the batch, after "@ECHO OFF"
    // Taken in order, and all must be used up. Idle() parts the keys typed ahead from the answer:
    // in the row on dropped keys the two Ys before it do not count, and the n after it does.
    std::vector<platform::ScriptStep> keys;
    std::string console;  // everything written, CR LF line ends
    // What the drive holds afterwards: paths that must exist, and paths that must not.
    std::vector<std::string> present;
    // Host names relative to the drive's root, with slashes and exact case, never DOS aliases: the
    // batch enters LONGDI~1, but the path to check is "Long Directory/...".
    std::vector<std::string> absent;
};

}  // namespace

// Adds the table's drive to the plain fixture. The loop calls MakeDrive for each row itself,
// because one test empties and refills the drive many times; the tests on InterpreterTest make
// only the files they need.
class BuiltInsTest : public InterpreterTest {
  protected:
    // The same drive for every row: files, a full and an empty directory, long host names, a
    // symbolic link to the full directory.
    void MakeDrive() {
        drive_.MakeFile("A.TXT", "a");
        drive_.MakeFile("B.TXT", "b");
        drive_.MakeFile("C.DAT", "c");
        drive_.MakeFile("SUB/ONE.TXT", "1");
        // DEL SUB must also take a name that does not fit 8.3, and the dot file below.
        drive_.MakeFile("SUB/Long file name.txt", "long");
        drive_.MakeFile("SUB/.hidden", "h");
        // DEL removes files but leaves subdirectories, so this one survives DEL SUB.
        drive_.MakeFile("SUB/INNER/DEEP.TXT", "deep");
        drive_.MakeDirectory("EMPTY");
        // Reached in the batches as LONGDI~1: the blank dropped, the first six letters in
        // capitals, then ~1.
        drive_.MakeFile("Long Directory/X.TXT", "x");
        // The relative target is resolved from the link's own directory, so it means the drive's
        // SUB. symlink() fails if LINK exists, hence the drive must be empty before each call.
        ASSERT_EQ(symlink("SUB", drive_.PathOf("LINK").c_str()), 0);
    }
};

TEST_F(BuiltInsTest, EveryLineOfTheTableDoesWhatDosDoes) {
    // A doubled backslash here is a single one in the batch. Two rows traced: in "drive lines" D:
    // fails and leaves the drive alone, CD SUB moves, C: keeps that directory, so CD prints
    // C:\SUB. In "ECHO", `echo on` is not shown as echo is still off, the next ECHO appears behind
    // its prompt and reports on, and the @ hides the last line.
    const std::vector<Row> rows = {
        {"CD forms",
         {"CD SUB", "CD", "CD..", "CD", "CD\\SUB\\INNER", "CD", "CHDIR \\", "CD", "CD NONE", "CD",
          "cd sub", "cd.", "CD", "CD\\", "CD LONGDI~1", "CD", "CD \\\\SUB", "CD"},
         {},
         "C:\\SUB\r\nC:\\\r\nC:\\SUB\\INNER\r\nC:\\\r\nInvalid directory\r\nC:\\\r\nC:\\SUB\r\n"
         "C:\\LONGDI~1\r\nC:\\SUB\r\n",
         {},
         {}},
        {"drive lines",
         {"C:", "c:", "D:", "CD SUB", "C:", "CD"},
         {},
         "Invalid drive specification\r\nC:\\SUB\r\n",
         {},
         {}},
        {"DEL of a file",
         {"DEL A.TXT", "DEL a.txt", "ERASE B.TXT"},
         {},
         "File not found\r\n",
         {"C.DAT"},
         {"A.TXT", "B.TXT"}},
        {"DEL of a wildcard", {"DEL *.TXT"}, {}, "", {"C.DAT", "SUB/ONE.TXT"}, {"A.TXT", "B.TXT"}},
        {"DEL of a directory answered y",
         {"DEL SUB"},
         {Idle(), Char('x'), Escape(), Enter(), Char('y')},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?Y\r\n",
         {"SUB", "SUB/INNER/DEEP.TXT", "A.TXT"},
         {"SUB/ONE.TXT", "SUB/Long file name.txt", "SUB/.hidden"}},
        {"DEL of a directory answered n",
         {"DEL SUB"},
         {Idle(), Char('N')},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?N\r\n",
         {"SUB/ONE.TXT", "SUB/Long file name.txt", "SUB/.hidden"},
         {}},
        {"DEL's question drops the keys typed before it",
         {"DEL SUB"},
         {Char('y'), Enter(), Char('Y'), Idle(), Char('n')},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?N\r\n",
         {"SUB/ONE.TXT"},
         {}},
        {"Ctrl+C and Ctrl+Break at DEL's question end DEL, and the batch goes on",
         {"DEL SUB", "ECHO next", "DEL *.*", "ECHO last"},
         {Idle(), CtrlC(), Idle(), CtrlBreak()},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?^C\r\nnext\r\n"
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?^C\r\nlast\r\n",
         {"SUB/ONE.TXT", "A.TXT"},
         {}},
        {"PAUSE waits for a key typed after its words; Ctrl+C ends it; >NUL leaves the words out",
         {"PAUSE", "ECHO next", "PAUSE", "ECHO last", "PAUSE >NUL", "ECHO quiet"},
         {Char('y'), Idle(), Char('x'), Idle(), CtrlC(), Idle(), Enter()},
         "Press any key to continue . . .\r\nnext\r\nPress any key to continue . . .^C\r\n"
         "last\r\nquiet\r\n",
         {},
         {}},
        {"DEL of all files",
         {"CD SUB", "DEL *.*"},
         {Idle(), Char('Y')},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?Y\r\n",
         {"SUB/INNER/DEEP.TXT", "A.TXT"},
         {"SUB/ONE.TXT"}},
        {"RD of a full and an empty directory",
         {"RD SUB", "RD EMPTY", "RMDIR EMPTY", "RD A.TXT"},
         {},
         "Invalid path, not directory,\r\nor directory not empty\r\n"
         "Invalid path, not directory,\r\nor directory not empty\r\n"
         "Invalid path, not directory,\r\nor directory not empty\r\n",
         {"SUB/ONE.TXT", "A.TXT"},
         {"EMPTY"}},
        // A directory left behind is told of under ">NUL" too; what is not there is not.
        {"RD>NUL",
         {"RD SUB>NUL", "RD EMPTY>NUL", "RD EMPTY>NUL", "RD A.TXT>NUL", "CD SUB", "RD INNER >NUL"},
         {},
         "Invalid path, not directory,\r\nor directory not empty\r\n"
         "Invalid path, not directory,\r\nor directory not empty\r\n",
         {"SUB/ONE.TXT", "SUB/INNER/DEEP.TXT", "A.TXT"},
         {"EMPTY"}},
        {"a directory a host command made, left by the hand-off batch's deleting",
         {"MD X", "CD X", "touch F.TXT", "sh -c 'mkdir made-here && touch made-here/F'", "CD\\",
          "DEL X", "RD X>NUL"},
         {Idle(), Char('y')},
         "All files in directory will be deleted!\r\nAre you sure (Y/N)?Y\r\n"
         "Invalid path, not directory,\r\nor directory not empty\r\n",
         {"X/made-here/F"},
         {"X/F.TXT"}},
        {"DEL and RD of a link to a directory: neither goes through it",
         {"DEL LINK", "RD LINK", "DEL LINK\\"},
         {},
         "Access denied\r\nInvalid path, not directory,\r\nor directory not empty\r\n"
         "Access denied\r\n",
         {"LINK", "SUB/ONE.TXT", "SUB/.hidden"},
         {}},
        {"MD",
         {"MD NEW", "MKDIR NEW\\DEEPER", "MD NEW"},
         {},
         "Unable to create directory\r\n",
         {"NEW/DEEPER"},
         {}},
        {"ECHO",
         {"ECHO hello  world", "ECHO.", "ECHO", "ECHO OFF", "ECHO", "echo on", "ECHO", "@ECHO OFF"},
         {},
         "hello  world\r\n\r\nECHO is off\r\nECHO is off\r\nC:\\>ECHO\r\nECHO is on\r\n",
         {},
         {}},
        {">NUL",
         {"ECHO hidden>NUL", "ECHO hidden >nul", "CD NONE > NUL", "ECHO shown>NULL.TXT"},
         {},
         "shown>NULL.TXT\r\n",
         {},
         {"NUL", "NULL.TXT"}},
        {"REM and labels", {"REM DEL A.TXT", ":LABEL", "", "   "}, {}, "", {"A.TXT"}, {}},
        {"an unknown command, and the batch goes on",
         {"no-such-command-anywhere A.TXT", "ECHO next"},
         {},
         "Bad command or file name\r\nnext\r\n",
         {"A.TXT"},
         {}},
        {"commands by a path, from PATH, and the shell's own; a missing one",
         {"printf 'touch TOOL.MRK' > TOOL.SH", "chmod +x TOOL.SH", "./TOOL.SH", "./NONE.SH",
          "/bin/sh -c 'touch ABSOLUTE.MRK'", "read LINE < A.TXT; touch \"READ-$LINE.MRK\"",
          "ECHO next"},
         {},
         "Bad command or file name\r\nnext\r\n",
         {"TOOL.MRK", "ABSOLUTE.MRK", "READ-a.MRK"},
         {}},
        {"host commands in the current directory",
         {"touch ROOT.MRK", "CD SUB", "touch SUB.MRK", "CD\\", "CD LONGDI~1", "pwd > WHERE.TXT"},
         {},
         "",
         {"ROOT.MRK", "SUB/SUB.MRK", "Long Directory/WHERE.TXT"},
         {"SUB.MRK"}},
        {"names of built-ins never reach the shell",
         {"CD SUB;touch CD.MRK", "DEL X;touch DEL.MRK", "ECHO $(touch ECHO.MRK)"},
         {},
         "Invalid directory\r\nFile not found\r\n$(touch ECHO.MRK)\r\n",
         {},
         {"CD.MRK", "DEL.MRK", "ECHO.MRK", "SUB/CD.MRK"}},
        {"a PLOVER line before the last",
         {"PLOVER", "ECHO after"},
         {},
         "PLOVER skipped: only the last line of a batch file starts Plover again\r\nafter\r\n",
         {},
         {}},
        {"a missing extractor", {"PKUNZIP ..\\A"}, {}, "Bad command or file name\r\n", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Echo is on when a batch starts; without this line every command would appear behind its
        // prompt in the console text.
        std::vector<std::string> lines = {"@ECHO OFF"};
        lines.insert(lines.end(), row.lines.begin(), row.lines.end());
        MakeDrive();
        RunBatchLines(lines, row.keys);
        EXPECT_EQ(Console(), row.console);
        // A scripted key left over means a question did not come or took fewer keys than the row
        // says, which the console text alone might not show.
        EXPECT_EQ(machine_->StepsLeft(), 0u);
        for (const std::string& path : row.present) EXPECT_TRUE(drive_.Exists(path)) << path;
        for (const std::string& path : row.absent) EXPECT_FALSE(drive_.Exists(path)) << path;
        // The one row whose name starts with "host" runs pwd there and must get the real host
        // path, not the alias, with pwd's line feed. In the other rows nothing writes the file,
        // and the text read must be empty.
        EXPECT_EQ(drive_.ReadFile("Long Directory/WHERE.TXT"),
                  row.name.rfind("host", 0) == 0 ? drive_.PathOf("Long Directory") + "\n" : "");
        // Only after the checks, since StepsLeft() asks this machine.
        machine_.reset();
        // The star stands outside the quotes so that the shell expands it, while the quotes
        // protect the path. It skips dot names in the root, so MakeDrive keeps its dot file inside
        // SUB, where it goes with the directory.
        ASSERT_EQ(system(("rm -rf '" + drive_.path() + "'/*").c_str()), 0);
    }
}

TEST_F(InterpreterTest, EchoOnShowsEachLineBehindThePrompt) {
    drive_.MakeDirectory("SUB");
    // The prompt is written before its line runs: CD SUB still shows C:\>, and ECHO OFF shows
    // itself behind C:\SUB> before it takes effect. The @ hides only its own line, not the output.
    EXPECT_EQ(RunBatchLines({"ECHO one", "CD SUB", "@ECHO two", "ECHO OFF", "ECHO three"}), 0);
    EXPECT_EQ(Console(),
              "C:\\>ECHO one\r\none\r\nC:\\>CD SUB\r\ntwo\r\nC:\\SUB>ECHO OFF\r\nthree\r\n");
}

TEST_F(InterpreterTest, OneLineRunsAfterSlashC) {
    // Words after /C are joined with one blank into a single command line. Each Console() below
    // expects the text of the latest run alone.
    EXPECT_EQ(Run({"/C", "ECHO", "one", "line"}), 0);
    EXPECT_EQ(Console(), "one line\r\n");
    // The switch works in either case and with the command attached to it.
    EXPECT_EQ(Run({"/cECHO", "glued"}), 0);
    EXPECT_EQ(Console(), "glued\r\n");
    EXPECT_EQ(Run({"/C", "exit 3"}), 3) << "a host command's exit code";
    // 127 is the shell's usual code for a command not found; a built-in that fails, like CD NONE
    // below, gives 1.
    EXPECT_EQ(Run({"/C", "no-such-command-anywhere"}), 127);
    EXPECT_EQ(Console(), "Bad command or file name\r\n");
    EXPECT_EQ(Run({"/C", "CD NONE"}), 1);
    EXPECT_EQ(Run({"NONE.BAT"}), 1);
    EXPECT_EQ(Console(), "Batch file missing\r\n");
}

TEST_F(InterpreterTest, ABatchNamedWithoutItsExtensionIsFound) {
    drive_.MakeFile("SHELL.BAT", "@ECHO OFF\r\nECHO found\r\n");
    // Both the missing extension and the lower case have to be matched to SHELL.BAT.
    EXPECT_EQ(Run({"shell"}), 0);
    EXPECT_EQ(Console(), "found\r\n");
}

TEST_F(InterpreterTest, BatchLinesEndAtCrAtLfAndAtCrLf) {
    // One line ends with CR, one with LF, one with CR LF, and the last with 0x1A, DOS's
    // end-of-file character, after which nothing runs. The literal is split there because a hex
    // escape takes every hex digit that follows, and the E and C of ECHO are such digits.
    drive_.MakeFile("MIXED.BAT",
                    "@ECHO OFF\rECHO one\nECHO two\r\nECHO three\x1A"
                    "ECHO not\r\n");
    EXPECT_EQ(Run({"MIXED.BAT"}), 0);
    EXPECT_EQ(Console(), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(InterpreterTest, ClsClearsTheScreenWithAFormFeed) {
    EXPECT_EQ(RunBatchLines({"@ECHO OFF", "ECHO before", "CLS"}), 0);
    // The console text is a stream, so "before" stays in it ahead of the form feed; that the
    // screen was cleared shows only in the row and cursor checks.
    EXPECT_EQ(Console(), "before\r\n\f");
    EXPECT_EQ(machine_->RowText(1), std::string(80, ' '));
    EXPECT_EQ(machine_->View().cursorRow, 0);
    EXPECT_EQ(machine_->View().cursorColumn, 0);
}

TEST_F(InterpreterTest, PkunzipRunsTheExtractorWithTheRestAsOneArgument) {
    // printf repeats its format for each argument, so ARGS.TXT holds the count and then the
    // arguments: one gives "1|..\ARCHIVE two words|", three split words would give
    // "3|..\ARCHIVE|two|words|". The relative file name also shows in which directory the
    // extractor ran.
    drive_.MakeFile("TOOLS/unzip.sh",
                    "#!/bin/sh\n"
                    "printf '%s|' \"$#\" \"$@\" > ARGS.TXT\n"
                    "echo extracted\n"
                    "exit 4\n");
    ASSERT_EQ(chmod(drive_.PathOf("TOOLS/unzip.sh").c_str(), 0755), 0);
    extractor_ = drive_.PathOf("TOOLS/unzip.sh");
    drive_.MakeDirectory("ARCHIVE");
    // The blanks before and after the argument are dropped and those inside it kept. The batch
    // returns the exit code of its last command, the script's 4.
    EXPECT_EQ(RunBatchLines({"@ECHO OFF", "CD ARCHIVE", "PKUNZIP  ..\\ARCHIVE two words "}), 4);
    EXPECT_EQ(drive_.ReadFile("ARCHIVE/ARGS.TXT"), "1|..\\ARCHIVE two words|");
    // A new run starts in the root again, so ARGS.TXT lands there. The redirection is taken off
    // before the argument is passed on.
    EXPECT_EQ(Run({"/C", "pkunzip ..\\A>NUL"}), 4);
    EXPECT_EQ(drive_.ReadFile("ARGS.TXT"), "1|..\\A|");
}

TEST_F(InterpreterTest, TheLastPloverLineHandsOffToTheLauncher) {
    drive_.MakeDirectory("Long Directory");
    const std::string handOff = drive_.PathOf("handoff");
    drive_.MakeFile("handoff", "");
    ASSERT_EQ(setenv("PLOVER_HANDOFF", handOff.c_str(), 1), 0);
    // Blank lines do not count as lines here: the second PLOVER is the last although two follow
    // it, while the first has an ECHO after it and is skipped with a message.
    int code = RunBatchLines(
        {"@ECHO OFF", "CD LONGDI~1", "PLOVER", "ECHO cleaned up", "PLOVER", "", "  "});
    // The environment belongs to the whole test process; left set, it would show a launcher to
    // later tests that expect none.
    unsetenv("PLOVER_HANDOFF");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Console(),
              "PLOVER skipped: only the last line of a batch file starts Plover again\r\n"
              "cleaned up\r\n");
    // The second line is the directory the batch ended in, as a host path rather than LONGDI~1.
    EXPECT_EQ(drive_.ReadFile("handoff"), "PLOVER\n" + drive_.PathOf("Long Directory") + "\n");
}

TEST_F(InterpreterTest, APloverLineWithoutALauncherStartsOne) {
    // Here no launcher lies where the interpreter looks: the line is a bad command.
    EXPECT_EQ(RunBatchLines({"@ECHO OFF", "PLOVER"}), 127);
    EXPECT_EQ(Console(), "Bad command or file name\r\n");
}

// The batch that runs is the one handed off; a SHELL.BAT that no longer holds it is not run, and
// a line says so. One that holds it runs without a word.
TEST_F(InterpreterTest, TheBatchHandedOffRunsAndAReplacedFileIsToldOf) {
    drive_.MakeDirectory("T");
    const std::string handOff = drive_.PathOf("handoff");
    ASSERT_EQ(setenv("PLOVER_HANDOFF", handOff.c_str(), 1), 0);
    struct stat made {};
    ASSERT_EQ(stat(drive_.PathOf("T").c_str(), &made), 0);
    platform::BatchHandOff batch;
    batch.batch = drive_.PathOf("SHELL.BAT");
    batch.subdirectory = "T";
    // The directory is given by device and inode besides its name, so T has to exist before stat()
    // can supply them.
    batch.device = made.st_dev;
    batch.inode = made.st_ino;
    batch.text = "@ECHO OFF\r\nECHO written\r\n";
    // First SHELL.BAT equals the text handed off and runs silently; then it differs, and the
    // notice comes before "written", never "other".
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced);
        drive_.MakeFile("SHELL.BAT", replaced ? "@ECHO OFF\r\nECHO other\r\n" : batch.text);
        // Written again in each round, so the second does not depend on what the first run left in
        // the file.
        ASSERT_TRUE(platform::WriteBatchHandOff(handOff, batch));
        EXPECT_EQ(Run({"SHELL.BAT"}), 0);
        EXPECT_EQ(Console(),
                  std::string(replaced ? "SHELL.BAT was replaced; the batch Plover wrote runs "
                                         "instead.\r\n"
                                       : "") +
                      "written\r\n");
    }
    unsetenv("PLOVER_HANDOFF");
}
