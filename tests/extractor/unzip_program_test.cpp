// A few runs of the built plover-unzip (found through PLOVER_BIN), in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive_fixtures.h"
#include "support/temp_dir.h"

namespace {

using extractor_testing::MakeArchive;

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
        const char* bin = std::getenv("PLOVER_BIN");
        EXPECT_NE(bin, nullptr);
        const std::string inputFile = temp.MakeFile("input.txt", input);
        const std::string command = "cd '" + directory + "' && '" + std::string(bin ? bin : "") +
                                    "/plover-unzip' '" + argument + "' < '" + inputFile + "' 2>&1";
        ProgramRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const ProgramRun run = Run("..\\LONGNA~2", temp.PathOf("WORK"));
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(temp.ReadFile("WORK/b.txt"), "backup");
    EXPECT_FALSE(temp.Exists("WORK/a.txt"));
}

TEST_F(UnzipProgramTest, TakesANameWithASlashAsAHostPath) {
    temp.MakeDirectory("sub");
    MakeArchive(temp.PathOf("sub/archive.zip"), {{.name = "a.txt", .data = "a"}});
    const ProgramRun run = Run("./sub/archive", temp.path());
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(temp.ReadFile("a.txt"), "a");
    EXPECT_EQ(Run("./SUB/ARCHIVE", temp.path()).code, 2);  // a host path keeps its case
}

TEST_F(UnzipProgramTest, ExitsWithTwoForAMissingOrDamagedArchive) {
    const ProgramRun missing = Run("NOTHERE", temp.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.output, "plover-unzip: Archive not found: NOTHERE.ZIP\n");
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
    const ProgramRun right = Run("../LOCKED", temp.PathOf("right"), "pw\n");
    EXPECT_EQ(right.code, 0) << right.output;
    EXPECT_EQ(temp.ReadFile("right/a.txt"), "a");
    temp.MakeDirectory("wrong");
    const ProgramRun wrong = Run("../LOCKED", temp.PathOf("wrong"), "nope\n");
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.output,
              "The archive is encrypted.\nPassword: \n"
              "Skipped, wrong password: a.txt\n1 file not extracted.\n");
}

}  // namespace
