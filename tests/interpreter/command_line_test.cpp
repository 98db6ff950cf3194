// How the interpreter takes a line apart: DOS's command names, ">NUL", and the host shell's
// first word.
#include "interpreter/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using interpreter::CommandLine;
using interpreter::FirstHostWord;
using interpreter::HostWord;
using interpreter::SplitCommandLine;
using interpreter::TakeNulRedirection;

// The name comes back in upper case, and the character that ended it stays at the front of the
// rest: "cd\games" gives CD and "\games". A drive's colon belongs to the name.
TEST(CommandLineTest, TheNameEndsAtDosDelimiters) {
    struct Row {
        std::string line;
        bool quiet;
        std::string name;
        std::string rest;
    };
    // A line that starts with a delimiter, such as "./run.sh", has an empty name and is kept whole
    // in the rest. An @ counts even with blanks around it.
    const std::vector<Row> rows = {
        {"CD SUB", false, "CD", " SUB"},
        {"cd\\games", false, "CD", "\\games"},
        {"CD..", false, "CD", ".."},
        {"  @ ECHO OFF", true, "ECHO", " OFF"},
        {"@ECHO.", true, "ECHO", "."},
        {"RD ARCHIVE>NUL", false, "RD", " ARCHIVE>NUL"},
        {"C:", false, "C:", ""},
        {"ls -l", false, "LS", " -l"},
        {"./run.sh", false, "", "./run.sh"},
        {"md5sum x", false, "MD5SUM", " x"},
        {"", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        CommandLine command = SplitCommandLine(row.line);
        EXPECT_EQ(command.quiet, row.quiet);
        EXPECT_EQ(command.name, row.name);
        EXPECT_EQ(command.rest, row.rest);
    }
}

// Only the operator, the blanks after it and the device name go, so " X >> NUL: Y" keeps the blank
// on either side and becomes " X  Y". NULL is a different name and is left alone.
TEST(CommandLineTest, NulRedirectionsAreTakenOut) {
    struct Row {
        std::string rest;
        bool taken;
        std::string left;
    };
    const std::vector<Row> rows = {
        {" ARCHIVE>NUL", true, " ARCHIVE"},
        {" X >nul", true, " X "},
        {" X >> NUL: Y", true, " X  Y"},
        {" X>NUL>NUL", true, " X"},
        {" X>NULL", false, " X>NULL"},
        {" X>FILE", false, " X>FILE"},
        {" X", false, " X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rest);
        // The call edits its argument in place, so it works on a copy of the constant row.
        std::string rest = row.rest;
        EXPECT_EQ(TakeNulRedirection(rest), row.taken);
        EXPECT_EQ(rest, row.left);
    }
}

// The word is known only if it can be read without expanding anything: quotes and backslashes are
// resolved and leading assignments skipped, so "A=1 B=2 env" gives env. A quoted 'A=1' is a
// command word, not an assignment.
TEST(CommandLineTest, TheHostWordIsWhatTheShellLooksUp) {
    struct Row {
        std::string line;
        bool known;
        std::string word;
    };
    const std::vector<Row> rows = {
        {"ls -l", true, "ls"},
        {"  less READ.ME", true, "less"},
        {"'my prog' x", true, "my prog"},
        {"\"my\"prog", true, "myprog"},
        {"my\\ prog", true, "my prog"},
        {"LANG=C sort x", true, "sort"},
        {"A=1 B=2 env", true, "env"},
        {"'A=1' x", true, "A=1"},
        {"if true; then ls; fi", true, "if"},
        {"{ ls; }", true, "{"},
        {"ls|less", true, "ls"},
        {"ls;pwd", true, "ls"},
        {"$EDITOR x", false, ""},
        {"\"$HOME/bin/x\"", false, ""},
        {"`which ls`", false, ""},
        {"~/bin/tool", false, ""},
        {"./ru*", false, ""},
        {"(cd x; ls)", false, ""},
        {"> out", false, ""},
        {"2>err ls", false, ""},
        {"f() { ls; }", false, ""},
        {"A=1", false, ""},
        {"'unclosed", false, ""},
        {"", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        HostWord word = FirstHostWord(row.line);
        EXPECT_EQ(word.known, row.known);
        // The word is compared only when it is known; otherwise the test leaves its content open.
        if (row.known) {
            EXPECT_EQ(word.word, row.word);
        }
    }
}
