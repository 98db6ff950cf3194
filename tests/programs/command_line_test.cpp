// The programs' command lines as a shell runs them: --help, --version, an unknown option and
// "--", with the exit code and what goes to standard output and to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::Bin;
using testing_support::PtySession;
using testing_support::TempDir;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program of the build in a session of its own, without a controlling terminal, its
// input `input` on a pipe and its two outputs in files, in `directory` (a folder of its own when
// empty).
Outcome RunProgram(const std::string& program, const std::vector<std::string>& words,
                   const std::string& input = "", const std::string& directory = "") {
    TempDir folder;
    std::vector<std::string> texts = {Bin(program)};
    texts.insert(texts.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return Outcome{};
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    const std::string out = folder.PathOf("out");
    const std::string err = folder.PathOf("err");
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT,
                                     0600);
    posix_spawn_file_actions_addchdir_np(
        &actions, directory.empty() ? folder.path().c_str() : directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[0]);
    if (error == 0) (void)!write(pipeEnds[1], input.data(), input.size());
    close(pipeEnds[1]);
    Outcome outcome;
    if (error != 0) return outcome;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.out = folder.ReadFile("out");
    outcome.err = folder.ReadFile("err");
    return outcome;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// --help and --version answer on standard output with exit code 0; an unknown option, or an
// argument given to one that takes none, names the program and shows the usage line on
// standard error, with exit code 2.
void ExpectTheCommonOptions(const std::string& program) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(program + " " + help);
        const Outcome outcome = RunProgram(program, {help});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(StartsWith(outcome.out, "Usage: " + program + " ")) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        // Every line fits a terminal of 80 columns without reaching its margin.
        std::size_t start = 0;
        for (std::size_t end; (end = outcome.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            EXPECT_LT(end - start, 80u) << outcome.out.substr(start, end - start);
        }
    }
    {
        SCOPED_TRACE(program + " --version");
        const Outcome outcome = RunProgram(program, {"--version"});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, program + " (Plover) " PLOVER_VERSION "\n");
        EXPECT_EQ(outcome.err, "");
    }
    for (const char* unknown : {"-x", "--no-such-option", "--version=2"}) {
        SCOPED_TRACE(program + " " + unknown);
        const Outcome outcome = RunProgram(program, {unknown});
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(StartsWith(outcome.err, program + ": ")) << outcome.err;
        EXPECT_NE(outcome.err.find("Usage: " + program + " "), std::string::npos) << outcome.err;
    }
}

TEST(CommandLine, EveryProgramAnswersHelpVersionAndUnknownOptions) {
    for (const char* program : {"plover", "plover-manager", "plover-command", "plover-unzip"}) {
        ExpectTheCommonOptions(program);
    }
}

// The arguments of a running process, as /proc shows them.
std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    return words;
}

// Words beginning with "/" that are no host path are the manager's own switches, and one
// directory may be named, after "--" too. Without a terminal each line reaches the manager,
// whose refusal names plover, as the user typed it, not the manager it runs. On a terminal, in a
// directory with a SHELL.RUN, the manager gets the switches in their order behind a "--" of its
// own, without the directory, and shows its list.
TEST(CommandLine, PloverHandsSwitchesToTheManagerAndTakesOneDirectory) {
    const std::vector<std::vector<std::string>> lines = {
        {}, {"/B"}, {"/b"}, {"/X"}, {"/NOSOUND"}, {"."}, {"/B", "--", "-dir"}, {"/tmp", "/B"},
    };
    TempDir place;
    place.MakeDirectory("-dir");
    for (const std::vector<std::string>& words : lines) {
        SCOPED_TRACE(testing::PrintToString(words));
        const Outcome outcome = RunProgram("plover", words, "", place.path());
        EXPECT_EQ(outcome.exitCode, 255);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "plover: needs a terminal\n");
    }

    struct Row {
        std::vector<std::string> words;
        std::vector<std::string> managerGets;
    };
    const std::vector<Row> rows = {
        {{}, {}}, {{"/B"}, {"/B"}}, {{"/b"}, {"/b"}}, {{"/X"}, {"/X"}}, {{"/B", "--", "."}, {"/B"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::PrintToString(row.words));
        TempDir drive;
        drive.MakeFile("SHELL.RUN", "sh\r\n");
        drive.MakeFile("ONE.ZIP", "");
        const std::string marker = testing_support::Marker() + "-" + std::to_string(i);
        {
            PtySession::Options options;
            options.arguments = {Bin("plover")};
            options.arguments.insert(options.arguments.end(), row.words.begin(), row.words.end());
            options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color", marker};
            options.directory = drive.path();
            PtySession session(options);
            ASSERT_TRUE(session.Started());
            EXPECT_TRUE(session.WaitFor("ONE.ZIP")) << session.Output();
            const pid_t manager = testing_support::WaitForProcessNamed(marker, "plover-manager");
            EXPECT_GT(manager, 0);
            std::vector<std::string> expected = {Bin("plover"), "--"};
            expected.insert(expected.end(), row.managerGets.begin(), row.managerGets.end());
            EXPECT_EQ(ArgumentsOf(manager), expected);
            session.Type("\x1b");
            EXPECT_EQ(session.WaitForExit(), 0);
        }
        testing_support::EndProcessesWith(marker);
    }
}

// Any other operand is a usage error, with its reason: a file, a name of nothing (a host path
// too), a second directory, a word after "--" that is no directory.
TEST(CommandLine, PloverRefusesOperandsThatAreNoDirectoryWithTheReason) {
    struct Row {
        std::vector<std::string> words;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {{"GAMES.ZIP"}, "plover: GAMES.ZIP: not a directory\n"},
        {{"MISSING"}, "plover: MISSING: no such directory\n"},
        {{"/proc/no-such-directory"}, "plover: /proc/no-such-directory: no such directory\n"},
        {{"A", "B"}, "plover: more than one directory named (A and B)\n"},
        {{"/B", "A", "/tmp"}, "plover: more than one directory named (A and /tmp)\n"},
        {{"--", "--help"}, "plover: --help: no such directory\n"},
    };
    TempDir place;
    place.MakeFile("GAMES.ZIP", "");
    place.MakeDirectory("A");
    place.MakeDirectory("B");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.words));
        const Outcome outcome = RunProgram("plover", row.words, "", place.path());
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.reason +
                                   "Usage: plover [/B] [OPTION]... [DIR]\n"
                                   "Try 'plover --help' for more.\n");
    }
}

// `plover DIR` starts in DIR as `cd DIR && plover` would: its archives are listed.
TEST(CommandLine, PloverStartsInTheDirectoryNamed) {
    TempDir drive;
    drive.MakeFile("ZIPS/SHELL.RUN", "sh\r\n");
    drive.MakeFile("ZIPS/INSIDE.ZIP", "");
    for (const std::string& named : {std::string("ZIPS"), drive.PathOf("ZIPS")}) {
        SCOPED_TRACE(named);
        testing_support::PtySession::Options options;
        options.arguments = {Bin("plover"), named};
        options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color"};
        options.directory = drive.path();
        testing_support::PtySession session(options);
        ASSERT_TRUE(session.Started());
        EXPECT_TRUE(session.WaitFor("INSIDE.ZIP")) << session.Output();
        session.Type("\x1b");
        EXPECT_EQ(session.WaitForExit(), 0);
    }
}

// Everything after /C is the command line to run, options too, as after "--".
TEST(CommandLine, TheInterpreterTakesWhatFollowsSlashCAsTheLine) {
    struct Row {
        std::vector<std::string> words;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {{"/C", "ECHO", "--help"}, "--help\r\n"},
        {{"/c", "ECHO -x", "--version"}, "-x --version\r\n"},
        {{"/CECHO", "-h"}, "-h\r\n"},
        {{"--", "/C", "ECHO", "--"}, "--\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.words));
        const Outcome outcome = RunProgram("plover-command", row.words);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, row.shown);
        EXPECT_EQ(outcome.err, "");
    }
}

// Answers on a pipe are answers, not keys typed ahead of the question: DEL of a directory takes
// its Y or N from the pipe, in either case and with the line end after it.
TEST(CommandLine, TheInterpretersQuestionTakesItsAnswerFromAPipe) {
    struct Row {
        const char* input;
        bool deleted;
    };
    const Row rows[] = {{"Y\r\n", true}, {"y\n", true}, {"N\r\n", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        TempDir drive;
        drive.MakeFile("DIR/ONE.TXT", "one");
        drive.MakeFile("DIR/TWO.TXT", "two");
        const Outcome outcome =
            RunProgram("plover-command", {"/C", "DEL", "DIR"}, row.input, drive.path());
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("Are you sure (Y/N)?"), std::string::npos) << outcome.out;
        EXPECT_EQ(drive.Exists("DIR/ONE.TXT"), !row.deleted);
        EXPECT_EQ(drive.Exists("DIR/TWO.TXT"), !row.deleted);
    }
}

}  // namespace
