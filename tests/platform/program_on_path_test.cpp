// Whether a host command's first word is a program found without asking the shell: only what
// the shell is sure to find counts; everything else is left to the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

// Checks platform::ProgramOnPath against a table of PATH values and command words, using real
// files, links and folders in a temporary directory. The fixture saves PATH and the working
// directory before each test and puts them back afterwards, because both belong to the whole
// process. Each row has its BIN placeholder filled in, sets or unsets PATH, then compares the
// answer with the expected one.
struct Row {
    std::string name;
    std::optional<std::string> path;  // PATH, with BIN standing for the absolute folder; unset
    std::string word;
    bool found;
};

// Searching resumes after the inserted text, so a `by` that contains `word` is not replaced again.
// `word` must not be empty, or the loop would not end.
std::string Replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        text.replace(at, word.size(), by);
        at += by.size();
    }
    return text;
}

}  // namespace

class ProgramOnPathTest : public testing::Test {
  protected:
    ProgramOnPathTest() {
        const char* path = std::getenv("PATH");
        if (path != nullptr) savedPath_ = path;
        // With a null buffer getcwd allocates the result itself, hence the free below.
        char* here = getcwd(nullptr, 0);
        savedDirectory_ = here != nullptr ? here : "/";
        std::free(here);
    }
    // The body runs before the members are destroyed, so the process has left folder_ by the time
    // its destructor runs.
    ~ProgramOnPathTest() override {
        if (savedPath_) {
            setenv("PATH", savedPath_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        EXPECT_EQ(chdir(savedDirectory_.c_str()), 0);
    }
    void MakeProgram(const std::string& relative, mode_t mode) {
        ASSERT_EQ(chmod(folder_.MakeFile(relative, "#!/bin/sh\n").c_str(), mode), 0);
    }

    testing_support::TempDir folder_;
    // Empty optional means PATH was unset, which is restored differently from an empty PATH.
    std::optional<std::string> savedPath_;
    std::string savedDirectory_;
};

TEST_F(ProgramOnPathTest, OnlyARunnableRegularFileInAnAbsoluteFolderOrByItsPathIsFound) {
    MakeProgram("bin/tool", 0755);
    MakeProgram("bin/plain", 0644);
    folder_.MakeDirectory("bin/folder");
    // Link targets resolve from the link's own folder, so "tool" means bin/tool.
    ASSERT_EQ(symlink("tool", folder_.PathOf("bin/linked").c_str()), 0);
    ASSERT_EQ(symlink("none", folder_.PathOf("bin/dangling").c_str()), 0);
    // From here the relative "bin" does hold the tool, so that row tests the refusal of relative
    // entries, not a missing file.
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    const std::vector<Row> rows = {
        {"a program in a folder of PATH", "/nowhere:BIN:/usr/bin", "tool", true},
        {"a link to a program", "BIN", "linked", true},
        {"a file this user may not run", "BIN", "plain", false},
        {"a directory", "BIN", "folder", false},
        {"a dangling link", "BIN", "dangling", false},
        {"a name nowhere", "BIN", "none", false},
        {"a relative folder is the shell's to search", "bin", "tool", false},
        {"so is the current folder, an empty entry", ":", "tool", false},
        {"PATH unset: the shell's own default", std::nullopt, "tool", false},
        {"a path from the current directory", "", "bin/tool", true},
        {"an absolute path", "", "BIN/tool", true},
        {"a path to a file this user may not run", "BIN", "bin/plain", false},
        {"a path to a directory", "BIN", "bin/folder", false},
        {"no name", "BIN", "", false},
    };
    const std::string bin = folder_.PathOf("bin");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.path) {
            ASSERT_EQ(setenv("PATH", Replaced(*row.path, "BIN", bin).c_str(), 1), 0);
        } else {
            unsetenv("PATH");
        }
        EXPECT_EQ(platform::ProgramOnPath(Replaced(row.word, "BIN", bin)), row.found);
    }
}
