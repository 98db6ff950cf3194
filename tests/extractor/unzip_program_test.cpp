// A few runs of the built plover-unzip (found through PLOVER_BIN), in a scratch directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using extractor_testing::MakeArchive;

// Checks the unzip program from outside, by its exit code, its output and the files it leaves. The
// fixture's tests build an archive in their own temporary directory, start the program through a
// shell with a chosen working directory and input file, and compare the collected result.
// Extraction goes to the working directory, so tests that run the program more than once mostly
// give each run a fresh one. The signal and password tests at the end use a pseudo-terminal
// instead, because they depend on a progress line, terminal modes or typed keys.
struct ProgramRun {
    int code = -1;
    std::string output;
};

class UnzipProgramTest : public testing::Test {
  protected:
    testing_support::TempDir temp;

    // Runs plover-unzip with the argument in the directory, standard input from `input`.
    ProgramRun Run(const std::string& argument, const std::string& directory,
                   const std::string& input = "") {
        // The single quotes make the whole argument one shell word and keep its backslashes, so a
        // DOS name such as ..\GAMES arrives unchanged. Both output streams end up in the one
        // result.
        return RunWith("'" + argument + "'", directory, input, "2>&1");
    }
    // Runs plover-unzip (the built one, or `program`) with the arguments (shell words), its
    // streams redirected so.
    ProgramRun RunWith(const std::string& arguments, const std::string& directory,
                       const std::string& input = "", const std::string& redirections = "",
                       const std::string& program = "") {
        const char* bin = std::getenv("PLOVER_BIN");
        // This check does not stop the run: with the variable unset the path becomes
        // "/plover-unzip", and the test goes on to fail on its exit code too.
        EXPECT_NE(bin, nullptr);
        const std::string path =
            program.empty() ? std::string(bin ? bin : "") + "/plover-unzip" : program;
        // The input is a real file even when it is empty, so a program that asks a question meets
        // the end of the file instead of waiting on the test's own input.
        const std::string inputFile = temp.MakeFile("input.txt", input);
        // The redirections belong to the program alone, and it starts only if the cd succeeds.
        // Without a redirection of standard error, that stream bypasses the result, since popen
        // collects only standard output.
        const std::string command = "cd '" + directory + "' && '" + path + "' " + arguments +
                                    " < '" + inputFile + "' " + redirections;
        ProgramRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        // The pipe is read to its end before pclose, so a long output cannot block the program on
        // a full pipe. Appending by count keeps zero bytes in the output.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        // The shell passes on the program's exit code. If the shell itself did not exit normally,
        // the code is -1, which no expected exit code equals.
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The input file lies in the test's directory, which is often also the working directory,
        // so it is removed before the test looks at what was written.
        std::remove(inputFile.c_str());
        return run;
    }
};

TEST_F(UnzipProgramTest, ExplainsBothFormsOfTheName) {
    const ProgramRun run = Run("--help", temp.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find("a host path, when it holds a \"/\""), std::string::npos);
    EXPECT_NE(run.output.find("a DOS name on drive C:"), std::string::npos);
}

TEST_F(UnzipProgramTest, FindsADosNameWhateverItsCaseAndSuppliesTheExtension) {
    temp.MakeDirectory("work");
    MakeArchive(temp.PathOf("Games.zip"), {{.name = "dir/game.exe", .data = "MZ game"}});
    // GAMES has to match Games.zip one directory up, with neither the case nor the extension
    // given. The member's own directory is dropped: dir/game.exe is written as game.exe in the
    // working directory.
    const ProgramRun run = Run("..\\GAMES", temp.PathOf("work"));
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output, "Extracted: dir/game.exe\n");
    EXPECT_EQ(temp.ReadFile("work/game.exe"), "MZ game");
}

// The name a batch of the manager gives: the short alias of a long host name, on drive C:.
TEST_F(UnzipProgramTest, FindsAnArchiveByItsShortAlias) {
    temp.MakeDirectory("WORK");
    MakeArchive(temp.PathOf("Long name archive.zip"), {{.name = "a.txt", .data = "long"}});
    MakeArchive(temp.PathOf("Long name backup.zip"), {{.name = "b.txt", .data = "backup"}});
    // Both long names shorten to LONGNA, so only the number tells them apart. The second alias
    // must lead to the backup, and the missing a.txt shows that the other archive was not taken.
    const ProgramRun run = Run("..\\LONGNA~2", temp.PathOf("WORK"));
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(temp.ReadFile("WORK/b.txt"), "backup");
    EXPECT_FALSE(temp.Exists("WORK/a.txt"));
}

TEST_F(UnzipProgramTest, TakesANameWithASlashAsAHostPath) {
    temp.MakeDirectory("sub");
    MakeArchive(temp.PathOf("sub/archive.zip"), {{.name = "a.txt", .data = "a"}});
    // The extension is supplied for a host path as well: ./sub/archive opens sub/archive.zip.
    const ProgramRun run = Run("./sub/archive", temp.path());
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(temp.ReadFile("a.txt"), "a");
    EXPECT_EQ(Run("./SUB/ARCHIVE", temp.path()).code, 2);  // a host path keeps its case
}

TEST_F(UnzipProgramTest, ExitsWithTwoForAMissingOrDamagedArchive) {
    const ProgramRun missing = Run("NOTHERE", temp.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.output, "plover-unzip: Archive not found: NOTHERE.ZIP\n");
    // The file starts with the signature of a ZIP member but has no central directory, so it is
    // found by name and fails only when it is read as an archive.
    temp.MakeFile("BROKEN.ZIP", "PK\x03\x04 and then nothing");
    const ProgramRun damaged = Run("broken.zip", temp.path());
    EXPECT_EQ(damaged.code, 2);
    EXPECT_NE(damaged.output.find("damaged, truncated or not a ZIP archive"), std::string::npos)
        << damaged.output;
}

// The password is typed as keys on the console, not echoed; here the keys come from a file.
TEST_F(UnzipProgramTest, ReadsThePasswordFromTheStandardInput) {
    MakeArchive(temp.PathOf("LOCKED.ZIP"),
                {{.name = "a.txt", .data = "a", .encryption = ZIP_EM_AES_256, .password = "pw"}});
    temp.MakeDirectory("right");
    // The slash makes this a host path, and the missing extension is met by .ZIP in capitals here,
    // as it is by .zip for ./sub/archive.
    const ProgramRun right = Run("../LOCKED", temp.PathOf("right"), "pw\n");
    EXPECT_EQ(right.code, 0) << right.output;
    EXPECT_EQ(temp.ReadFile("right/a.txt"), "a");
    temp.MakeDirectory("wrong");
    const ProgramRun wrong = Run("../LOCKED", temp.PathOf("wrong"), "nope\n");
    EXPECT_EQ(wrong.code, 2);  // no file written
    // The whole output is compared, so the typed password must not show up in it. The line break
    // after the prompt comes from the program, as the input is not echoed.
    EXPECT_EQ(wrong.output,
              "The archive is encrypted.\nPassword: \n"
              "Skipped, wrong password: a.txt\n1 file not extracted.\n");
}

// Each stream on its own: which of them a command line answers on, and with what.
struct CommandLineCase {
    // These are shell words, put into the command unquoted: "" passes no argument at all, while
    // "''" passes one empty argument. The two get different messages.
    const char* arguments;
    int code;
    const char* out;  // begins standard output ("" for nothing)
    const char* err;  // begins standard error ("" for nothing)
};

TEST_F(UnzipProgramTest, AnswersHelpVersionAndWrongCommandLines) {
    MakeArchive(temp.PathOf("-odd.zip"), {{.name = "odd.txt", .data = "odd"}});
    // No file called ARCHIVE, ONE or TWO exists here. Those rows expect a complaint about the
    // command line rather than a missing archive, so the options and the number of names must be
    // checked before any archive is looked up.
    const std::vector<CommandLineCase> cases = {
        {"--help", 0, "Usage: plover-unzip [OPTION] NAME", ""},
        {"-h", 0, "Usage: plover-unzip [OPTION] NAME", ""},
        {"--version", 0, "plover-unzip (Plover) " PLOVER_VERSION "\n", ""},
        {"--bogus ARCHIVE", 2, "",
         "plover-unzip: unrecognized option '--bogus'\nUsage: plover-unzip"},
        {"-x ARCHIVE", 2, "", "plover-unzip: invalid option -- 'x'\nUsage: plover-unzip"},
        {"-V", 0, "plover-unzip (Plover) " PLOVER_VERSION "\n", ""},
        {"", 2, "", "plover-unzip: no archive named\nUsage: plover-unzip [OPTION] NAME"},
        {"''", 2, "", "plover-unzip: an empty archive name\nUsage: plover-unzip [OPTION] NAME"},
        {"ONE TWO", 2, "",
         "plover-unzip: two archives named (ONE and TWO)\nUsage: plover-unzip [OPTION] NAME"},
        {"-l -t ARCHIVE", 2, "",
         "plover-unzip: -l and -t together\nUsage: plover-unzip [OPTION] NAME"},
        {"-- ./-odd.zip", 0, "Extracted: odd.txt\n", ""},
        {"MISSING", 2, "", "plover-unzip: Archive not found: MISSING.ZIP\n"},
    };
    for (const CommandLineCase& row : cases) {
        const std::string err = temp.PathOf("err.txt");
        // Only standard error goes to the file, leaving standard output alone in the pipe. The
        // shell empties err.txt at the start of each run, so no row sees the errors of the one
        // before.
        const ProgramRun run = RunWith(row.arguments, temp.path(), "", "2>'" + err + "'");
        const std::string errors = temp.ReadFile("err.txt");
        EXPECT_EQ(run.code, row.code) << row.arguments;
        // A backward search limited to position 0 can match only at the very start, which makes
        // this a test for a prefix.
        EXPECT_EQ(run.output.rfind(row.out, 0), 0u) << row.arguments << ": " << run.output;
        // An empty prefix matches any text, so a stream that should stay silent needs this exact
        // comparison. The same holds for standard error below.
        if (row.out[0] == '\0') {
            EXPECT_EQ(run.output, "") << row.arguments;
        }
        EXPECT_EQ(errors.rfind(row.err, 0), 0u) << row.arguments << ": " << errors;
        if (row.err[0] == '\0') {
            EXPECT_EQ(errors, "") << row.arguments;
        }
    }
    const ProgramRun help = RunWith("--help", temp.path());
    for (const char* documented :
         {"-l, --list", "-t, --test", "Exit code: 0", " 1 when", " 2 when"})
        EXPECT_NE(help.output.find(documented), std::string::npos) << documented;
}

// The end of the input is no password: the encrypted files are skipped, the others written,
// and the exit code says whether some or none were.
TEST_F(UnzipProgramTest, SaysNoPasswordGivenWhenTheInputEndsAtTheQuestion) {
    MakeArchive(
        temp.PathOf("LOCKED.ZIP"),
        {{.name = "a.txt", .data = "a", .encryption = ZIP_EM_TRAD_PKWARE, .password = "pw"}});
    temp.MakeDirectory("locked");
    // The empty input ends at the password question, which differs from a wrong password: the
    // message says none was given.
    const ProgramRun locked = Run("../LOCKED", temp.PathOf("locked"), "");
    EXPECT_EQ(locked.code, 2);
    EXPECT_EQ(locked.output,
              "The archive is encrypted.\nPassword: \n"
              "Skipped, no password given: a.txt\n1 file not extracted.\n");
    MakeArchive(temp.PathOf("MIXED.ZIP"),
                {{.name = "a.txt", .data = "a", .encryption = ZIP_EM_TRAD_PKWARE, .password = "pw"},
                 {.name = "b.txt", .data = "b"}});
    temp.MakeDirectory("mixed");
    const ProgramRun mixed = Run("../MIXED", temp.PathOf("mixed"), "");
    // One of two members was written, which gives 1. In the archive above none of the one was,
    // which gives 2.
    EXPECT_EQ(mixed.code, 1) << mixed.output;
    EXPECT_EQ(temp.ReadFile("mixed/b.txt"), "b");
    EXPECT_FALSE(temp.Exists("mixed/a.txt"));
}

// libzip lies in a module beside the program, loaded only for the members that need it: a copy of
// the program alone writes the stored and deflated members, and says of each of the others that
// it cannot read it, without asking for a password.
TEST_F(UnzipProgramTest, WritesThePlainMembersWithoutItsLibzipModule) {
    const char* bin = std::getenv("PLOVER_BIN");
    ASSERT_NE(bin, nullptr);
    temp.MakeDirectory("alone");
    const std::string alone = temp.PathOf("alone/plover-unzip");
    // Only the program is copied, so the new directory holds no module for it to load.
    ASSERT_EQ(
        extractor_testing::RunShell("cp '" + std::string(bin) + "/plover-unzip' '" + alone + "'"),
        0);
    // The first two members can be written by the program itself. The last two need the module,
    // one for its encryption and the other for its compression method, so two of four are written
    // and the code is 1.
    MakeArchive(
        temp.PathOf("MIXED.ZIP"),
        {{.name = "deflated.txt", .data = "deflated deflated deflated"},
         {.name = "stored.txt", .data = "stored", .method = ZIP_CM_STORE},
         {.name = "locked.txt", .data = "a", .encryption = ZIP_EM_AES_256, .password = "pw"},
         {.name = "bzip2.txt", .data = "bzip2 bzip2", .method = ZIP_CM_BZIP2}});
    temp.MakeDirectory("out");
    // A correct password is waiting in the input, yet the question must not appear, since without
    // the module an answer would be of no use.
    const ProgramRun run = RunWith("../MIXED", temp.PathOf("out"), "pw\n", "2>&1", alone);
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_EQ(temp.ReadFile("out/deflated.txt"), "deflated deflated deflated");
    EXPECT_EQ(temp.ReadFile("out/stored.txt"), "stored");
    EXPECT_FALSE(temp.Exists("out/locked.txt"));
    EXPECT_FALSE(temp.Exists("out/bzip2.txt"));
    EXPECT_EQ(run.output.find("Password"), std::string::npos) << run.output;
    for (const char* name : {"locked.txt", "bzip2.txt"}) {
        const std::string line = std::string("Not extracted, cannot read: ") + name +
                                 " (libzip cannot be loaded: plover-libzip.so is missing)\n";
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    }
    // The same archive with the module beside the program: every member is written.
    temp.MakeDirectory("whole");
    const ProgramRun whole = Run("../MIXED", temp.PathOf("whole"), "pw\n");
    EXPECT_EQ(whole.code, 0) << whole.output;
    EXPECT_EQ(temp.ReadFile("whole/locked.txt"), "a");
    EXPECT_EQ(temp.ReadFile("whole/bzip2.txt"), "bzip2 bzip2");
}

TEST_F(UnzipProgramTest, ListsAndTestsA7ZipAesArchiveWithoutWriting) {
    if (!extractor_testing::HaveProgram("7z")) GTEST_SKIP() << "7-Zip is not installed";
    temp.MakeDirectory("src");
    temp.MakeFile("src/notes.txt", std::string(5000, 'n'));
    // The fixed modification time gives the listing a date that can be compared. The password is
    // "seven", and a failure to build the archive ends the test here.
    ASSERT_EQ(extractor_testing::RunShell("cd '" + temp.PathOf("src") +
                                          "' && touch -d '2021-03-04 05:06' notes.txt && 7z a -bd "
                                          "-tzip -mem=AES256 -pseven ../SEVEN.ZIP notes.txt "
                                          ">/dev/null"),
              0);
    temp.MakeDirectory("work");
    const ProgramRun list = Run("-l", temp.PathOf("work"));
    EXPECT_EQ(list.code, 2) << list.output;  // "-l" alone names no archive
    // Run would quote "-l ../SEVEN" into a single word, so option and name go through RunWith. The
    // input is empty and the code is still 0: listing needs no password.
    const ProgramRun listed = RunWith("-l ../SEVEN", temp.PathOf("work"), "", "2>&1");
    EXPECT_EQ(listed.code, 0) << listed.output;
    // The size shown is the unpacked one, 5000 bytes, and the star after the method marks an
    // encrypted member, as the listing's last line explains.
    EXPECT_NE(listed.output.find("        5000  deflate*"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("2021-03-04 05:06  notes.txt\n"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("1 entry\n* encrypted\n"), std::string::npos) << listed.output;
    const ProgramRun tested = RunWith("-t ../SEVEN", temp.PathOf("work"), "seven\n", "2>&1");
    EXPECT_EQ(tested.code, 0) << tested.output;
    EXPECT_EQ(tested.output, "The archive is encrypted.\nPassword: \nOK: notes.txt\nNo errors.\n");
    const ProgramRun wrong = RunWith("--test ../SEVEN", temp.PathOf("work"), "four\n", "2>&1");
    EXPECT_EQ(wrong.code, 2) << wrong.output;  // no file sound
    // This looks back over the listing and both test runs, which share the directory. Content in
    // the file would fail the first check, and an empty file left behind the second.
    EXPECT_EQ(temp.ReadFile("work/notes.txt"), "");
    EXPECT_FALSE(temp.Exists("work/notes.txt"));
}

}  // namespace

namespace {

// The text is compared with everything that follows the last percent sign, so anything extra
// printed after the signal fails the case.
struct SignalCase {
    int signal;
    const char* says;  // after the progress line, which is finished first
};

// The ending signals while a large file is being written, on a terminal: the partial file is
// removed, the progress line finished, and the program ends by the signal.
TEST(UnzipSignalTest, RemovesThePartialFileAndEndsByTheSignal) {
    testing_support::TempDir temp;
    const std::string archive = temp.PathOf("big.zip");
    // The member is 512 blocks of 1 MiB of zeros. They deflate to a small archive but take long
    // enough to write that a signal can arrive in the middle.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    with z.open('deep/big.bin', 'w', force_zip64=True) as f:\n"
        "        for i in range(512):\n"
        "            f.write(bytes(1 << 20))\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    // Only the interrupt adds a message; the other signals just finish the progress line. The
    // terminal turns each line feed into \r\n.
    const std::vector<SignalCase> cases = {
        {SIGINT, "\r\nExtraction interrupted\r\n"},
        {SIGTERM, "\r\n"},
        {SIGHUP, "\r\n"},
        {SIGQUIT, "\r\n"},
    };
    for (const SignalCase& row : cases) {
        // Each signal gets its own directory, named by its number, so the check for an empty tree
        // sees only this run.
        const std::string into = temp.MakeDirectory("into" + std::to_string(row.signal));
        testing_support::PtySession session(
            {.arguments = {testing_support::Bin("plover-unzip"), archive},
             .environment = {},
             .directory = into});
        ASSERT_TRUE(session.Started());
        // The progress line shows that extraction has begun. Stopping the program earlier could
        // find no file yet.
        ASSERT_TRUE(session.WaitFor("Extracting: deep/big.bin")) << session.Output();
        // SIGSTOP cannot be caught or ignored, so the program is held in mid-file and cannot
        // finish while the directory is examined.
        ASSERT_EQ(kill(session.Pid(), SIGSTOP), 0);
        // Stopped while it writes: its file is there, not yet whole.
        EXPECT_EQ(extractor_testing::TreeOf(into), std::vector<std::string>{"big.bin"});
        // Sent to a stopped process, the signal stays pending until SIGCONT. In the reverse order
        // the program could run on, and perhaps complete the file, before the signal came.
        kill(session.Pid(), row.signal);
        kill(session.Pid(), SIGCONT);
        // An end by signal is reported as 128 plus its number, so SIGINT, which is 2, gives 130.
        EXPECT_EQ(session.WaitForExit(), 128 + row.signal) << row.signal;
        EXPECT_EQ(extractor_testing::TreeOf(into), std::vector<std::string>{}) << row.signal;
        const std::string& output = session.Output();
        const std::size_t percent = output.rfind('%');
        // The test must stop here if there is no percent sign: npos + 1 wraps to 0, and the next
        // check would compare the whole output.
        ASSERT_NE(percent, std::string::npos);
        EXPECT_EQ(output.substr(percent + 1), row.says) << row.signal;
        // The terminal must be left with the modes it had before the program started.
        EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
    }
}

}  // namespace

namespace {

// Info-ZIP's zip stores a password in other letters as the typed UTF-8; typed in a UTF-8
// terminal or piped in, its letters reach the archive as they were typed.
TEST(UnzipPasswordTest, TakesAPasswordInOtherLettersTypedOrPiped) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    testing_support::TempDir temp;
    // The two letters outside ASCII are spelled as their UTF-8 bytes, C3 A4 and C3 B6, so the
    // password does not depend on how the source is encoded.
    const std::string password = "p\xC3\xA4ssw\xC3\xB6rd";  // pässwörd
    temp.MakeFile("letter.txt", "sealed");
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() + " && zip -q -P '" + password +
                                          "' pw.zip letter.txt"),
              0);
    const std::string typed = temp.MakeDirectory("typed");
    // The UTF-8 locale is set for the program explicitly, so the result does not vary with the
    // locale the tests run under.
    testing_support::PtySession session(
        {.arguments = {testing_support::Bin("plover-unzip"), temp.PathOf("pw.zip")},
         .environment = {"LC_ALL=C.UTF-8"},
         .directory = typed});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("Password: ")) << session.Output();
    // Enter on a terminal sends a carriage return, while the piped run below ends its line with a
    // line feed. Typing starts only after the prompt has appeared.
    session.Type(password + "\r");
    EXPECT_EQ(session.WaitForExit(), 0) << session.Output();
    EXPECT_EQ(temp.ReadFile("typed/letter.txt"), "sealed");

    const std::string piped = temp.MakeDirectory("piped");
    // A pipeline's exit status is that of its last command, so the 0 expected here is the unzip
    // program's own.
    EXPECT_EQ(extractor_testing::RunShell("cd " + piped + " && printf '" + password + "\\n' | '" +
                                          testing_support::Bin("plover-unzip") +
                                          "' ../pw.zip >/dev/null"),
              0);
    EXPECT_EQ(temp.ReadFile("piped/letter.txt"), "sealed");
}

}  // namespace
