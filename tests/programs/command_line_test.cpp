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
// input empty and its two outputs in files.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& words) {
    TempDir folder;
    std::vector<std::string> texts = {Bin(program)};
    texts.insert(texts.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = folder.PathOf("out");
    const std::string err = folder.PathOf("err");
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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

// Words beginning with "/" are the manager's own arguments, and "--" hands on what follows it:
// on a terminal, in a directory with a SHELL.RUN, the manager gets each word in its order
// behind a "--" of its own and shows its list; without a terminal, the manager's refusal names
// plover, as the user typed it, not the manager it runs.
TEST(CommandLine, PloverHandsSlashWordsAndWordsAfterTheEndOfOptionsToTheManager) {
    struct Row {
        std::vector<std::string> words;
        std::vector<std::string> managerGets;
    };
    const std::vector<Row> rows = {
        {{}, {}},
        {{"/B"}, {"/B"}},
        {{"/b"}, {"/b"}},
        {{"/X"}, {"/X"}},
        {{"--", "--help"}, {"--help"}},
        {{"/B", "--", "-x"}, {"/B", "-x"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::PrintToString(row.words));
        {
            const Outcome outcome = RunProgram("plover", row.words);
            EXPECT_EQ(outcome.exitCode, 255);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "plover: needs a terminal\n");
        }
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

}  // namespace
