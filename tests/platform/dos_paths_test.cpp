// DOS paths at the edges of drive C: files held open, directory texts at their longest, a
// directory that may be passed through but not read, and a current directory that another
// process removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// Zero stands for success, so a table row can hold one expected number for both outcomes instead
// of a flag and a code.
uint16_t CodeOf(const DosResult& result) {
    return result.failed ? result.error : 0;
}

std::string CurrentText() {
    std::string path = "unchanged";
    if (DosCurrentDirectory(0, path).failed) return "failed";
    return "\\" + path;
}

class DosPathsTest : public testing_support::MachineTest {
  protected:
    // TearDown runs before the members of the fixture are destroyed, so the machine is let go
    // while the temporary drive is still there.
    void TearDown() override { machine_.reset(); }

    void Start(const std::string& directory = "") {
        TestMachine::Options options;
        options.directory = directory;
        MachineTest::Start(options);
    }
};

}  // namespace

TEST_F(DosPathsTest, CreateRefusesToEmptyAFileTheProgramHoldsOpen) {
    drive_.MakeFile("DATA.ZIP", "precious");
    // The link points to its own directory, so SAME\DATA.ZIP is a second path to the same file. A
    // check that only compared path texts would miss it.
    ASSERT_EQ(symlink(".", drive_.PathOf("SAME").c_str()), 0);
    Start();
    // The DOS access modes: 0 reads, 1 writes, 2 does both. Even a file open only for reading must
    // not be emptied.
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        uint16_t open = 0;
        ASSERT_FALSE(DosOpenFile("DATA.ZIP", mode, open).failed);
        for (const char* name : {"DATA.ZIP", "data.zip", "SAME\\DATA.ZIP", "\\.\\DATA.ZIP"}) {
            SCOPED_TRACE(name);
            uint16_t created = 0;
            // 5 is the DOS error for access denied.
            EXPECT_EQ(CodeOf(DosCreateFile(name, 0, created)), 5);
            EXPECT_EQ(CodeOf(WriteTextLines(name, {"x"})), 5);
            // The content is checked after each attempt, because a call that emptied the file
            // first and refused afterwards would still return 5.
            EXPECT_EQ(drive_.ReadFile("DATA.ZIP"), "precious");
        }
        ASSERT_FALSE(DosCloseFile(open).failed);
    }
    // Closed, it is emptied as before.
    uint16_t created = 0;
    ASSERT_FALSE(DosCreateFile("DATA.ZIP", 0, created).failed);
    ASSERT_FALSE(DosCloseFile(created).failed);
    EXPECT_EQ(drive_.ReadFile("DATA.ZIP"), "");
}

// Six directories of eight characters: a directory text of 54 characters, so that a name of
// nine characters below it makes 64 and one of ten makes 65.
const char* const kBase = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
// The same directory as kBase in its DOS form; the two must be changed together. Six times a
// backslash and eight characters make the 54.
const char* const kBaseText = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";

TEST_F(DosPathsTest, NoDirectoryTextGrowsPastSixtyFourCharacters) {
    const std::string base = kBase;
    drive_.MakeDirectory(base + "/ABCDEFG.I");
    drive_.MakeDirectory(base + "/ABCDEFG.IJ");
    drive_.MakeDirectory(base + "/SHORT");
    // The host name has 19 characters and would pass the limit, but the text counts its alias: 54
    // + 1 + 8 = 63.
    drive_.MakeDirectory(base + "/long directory name");
    Start(base);
    const std::string text = kBaseText;
    struct Row {
        std::string path;
        uint16_t code;
        std::string current;  // after the call
    };
    // The rows run in order, each from the directory the one before left. The second starts in
    // ABCDEFG.I, goes up and asks for a text of 54 + 1 + 10 = 65 characters; it is refused and the
    // current directory stays where it was, not at the halfway point "..".
    const std::vector<Row> rows = {
        {"ABCDEFG.I", 0, text + "\\ABCDEFG.I"},
        {"..\\ABCDEFG.IJ", 3, text + "\\ABCDEFG.I"},
        {"..", 0, text},
        {"ABCDEFG.IJ", 3, text},
        {text + "\\ABCDEFG.IJ", 3, text},
        {"LONGDI~1", 0, text + "\\LONGDI~1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(CodeOf(DosChangeDirectory(row.path.c_str())), row.code);
        EXPECT_EQ(CurrentText(), row.current);
        EXPECT_LE(CurrentText().size(), 64u);
    }
    // The last row ended in LONGDI~1, and the relative names below count from the base.
    ASSERT_FALSE(DosChangeDirectory(kBaseText).failed);
    EXPECT_EQ(CodeOf(DosMakeDirectory("ABCDEFG.K")), 0);
    EXPECT_TRUE(drive_.Exists(base + "/ABCDEFG.K"));
    EXPECT_EQ(CodeOf(DosMakeDirectory("ABCDEFG.KL")), 3);
    // ABCDEFG.IJ exists on the host, yet its own text has 65 characters, so nothing can be made
    // below it either.
    EXPECT_EQ(CodeOf(DosMakeDirectory("ABCDEFG.IJ\\X")), 3);
    EXPECT_FALSE(drive_.Exists(base + "/ABCDEFG.KL"));
    // Renaming a directory is measured by its new name: SHORT makes 60 characters, ABCDEFG.MN
    // would make 65. The refusal must come before the host is touched, so SHORT is still there.
    EXPECT_EQ(CodeOf(DosRename("SHORT", "ABCDEFG.MN")), 3);
    EXPECT_TRUE(drive_.Exists(base + "/SHORT"));
    EXPECT_EQ(CodeOf(DosRename("SHORT", "ABCDEFG.M")), 0);
    EXPECT_TRUE(drive_.Exists(base + "/ABCDEFG.M"));
    // A file's name is no directory text.
    drive_.MakeFile(base + "/F.TXT");
    // The new name has 12 characters and would bring a directory to 67; for a file the call
    // succeeds.
    EXPECT_EQ(CodeOf(DosRename("F.TXT", "ABCDEFGH.TXT")), 0);
}

TEST_F(DosPathsTest, ASymbolicLinkLoopEndsAtTheLongestDirectoryText) {
    drive_.MakeDirectory("LOOP");
    // IN leads back to LOOP itself, so each step lengthens the DOS text while the host directory
    // stays the same. Only the length limit ends the descent; the bound of 100 steps keeps the
    // test finite without it.
    ASSERT_EQ(symlink(".", drive_.PathOf("LOOP/IN").c_str()), 0);
    Start("LOOP");
    int steps = 0;
    while (!DosChangeDirectory("IN").failed && steps < 100) ++steps;
    // \LOOP (5 characters) and 19 times \IN (3 each): 62; one more would make 65.
    EXPECT_EQ(steps, 19);
    const std::string deepest = CurrentText();
    EXPECT_EQ(deepest.size(), 62u);
    ASSERT_FALSE(DosChangeDirectory("\\").failed);
    // The text is entered in one call from the root, so all 19 links are followed at once rather
    // than step by step.
    EXPECT_FALSE(DosChangeDirectory(deepest.c_str()).failed) << "every text can be entered again";
    EXPECT_EQ(CurrentText(), deepest);
}

TEST_F(DosPathsTest, AStartDeeperThanSixtyFourCharactersIsRefused) {
    // 9 directories of 8 characters: 81 characters; 7 and "ABCDEFG.I": 64... below it 65.
    const std::string deep81 = std::string(kBase) + "/GGGGGGGG/HHHHHHHH/IIIIIIII";
    const std::string at64 = std::string(kBase) + "/ABCDEFG.I";
    const std::string at65 = std::string(kBase) + "/ABCDEFG.IJ";
    for (const std::string& directory : {deep81, at64, at65}) drive_.MakeDirectory(directory);
    // With a null buffer getcwd allocates the text itself, which is why it is freed at the end.
    // The working directory belongs to the whole process and has to be put back.
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    setenv("PLOVER_DRIVE", drive_.path().c_str(), 1);
    struct Row {
        std::string directory;
        bool accepted;
    };
    // The empty name stands for the root of the drive. The limit is inclusive: 64 characters pass,
    // 65 do not.
    for (const Row& row : {Row{"", true}, Row{at64, true}, Row{at65, false}, Row{deep81, false}}) {
        SCOPED_TRACE(row.directory);
        ASSERT_EQ(chdir(drive_.PathOf(row.directory).c_str()), 0);
        std::string root;
        std::string message;
        ASSERT_TRUE(DriveFromEnvironment(root, message)) << message;
        Start(drive_.PathOf(row.directory));
        EXPECT_EQ(StartDirectoryFits(message), row.accepted) << message;
        machine_.reset();
        if (!row.accepted) {
            // A refusal has to name both the limit and the length found, 65 or 81 here.
            EXPECT_NE(message.find("64"), std::string::npos) << message;
            EXPECT_NE(message.find(row.directory == deep81 ? "81" : "65"), std::string::npos)
                << message;
        }
    }
    unsetenv("PLOVER_DRIVE");
    ASSERT_EQ(chdir(saved), 0);
    std::free(saved);
}

TEST_F(DosPathsTest, ADirectoryUnderAnUnreadableParentIsNamedWithoutItsListing) {
    drive_.MakeDirectory("sub");
    drive_.MakeDirectory("Long Sub");
    drive_.MakeDirectory("Long Subway");
    drive_.MakeDirectory("UPPER/inner");
    struct Row {
        const char* host;     // the directory the program starts in
        const char* refused;  // the parent whose listing fails
        std::string text;
    };
    // An empty refused name means the root of the drive. In the last row the root can be listed
    // and only UPPER cannot, so the failure lies one level down.
    const std::vector<Row> rows = {
        {"sub", "", "\\SUB"},
        {"Long Sub", "", "\\LONGSU~1"},
        {"UPPER/inner", "UPPER", "\\UPPER\\INNER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        Start(row.host);
        const std::string parent = drive_.PathOf(row.refused);
        // Mode 0711 leaves others the right to pass through but not to list. The owner keeps the
        // read right, so the hook below is what makes the listing fail.
        ASSERT_EQ(chmod(parent.c_str(), 0711), 0);
        InjectUnreadableDirectory(*row.refused == '\0' ? drive_.path() : parent);
        EXPECT_EQ(CurrentText(), row.text);
        // Leaving and coming back by the text shows that an alias made without a listing also
        // leads to its directory.
        ASSERT_FALSE(DosChangeDirectory("\\").failed);
        ASSERT_FALSE(DosChangeDirectory(row.text.c_str()).failed);
        EXPECT_EQ(CurrentText(), row.text);
        char* host = getcwd(nullptr, 0);
        ASSERT_NE(host, nullptr);
        // The DOS text alone could be right while the process stands elsewhere, so the host
        // directory is compared too.
        EXPECT_EQ(std::string(host), drive_.PathOf(row.host));
        std::free(host);
        ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
    }
    // Two long names named one after the other get aliases of their own, and each finds its
    // directory again.
    Start("Long Subway");
    InjectUnreadableDirectory(drive_.path());
    EXPECT_EQ(CurrentText(), "\\LONGSU~1");
    // This moves the process without the drive's help. Both names shorten to LONGSU, and Long
    // Subway already holds ~1, so Long Sub gets ~2.
    ASSERT_EQ(chdir(drive_.PathOf("Long Sub").c_str()), 0);
    EXPECT_EQ(CurrentText(), "\\LONGSU~2");
    ASSERT_FALSE(DosChangeDirectory("\\LONGSU~1").failed);
    EXPECT_EQ(CurrentText(), "\\LONGSU~1");
    char* host = getcwd(nullptr, 0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(std::string(host), drive_.PathOf("Long Subway"));
    std::free(host);
}

TEST_F(DosPathsTest, ARemovedCurrentDirectoryGivesWayToTheNearestOneLeft) {
    struct Row {
        const char* removed;  // removed by another process, deepest first
        const char* call;     // the change of directory then asked for; "" for none
        bool reached;         // the directory asked for was reached
        std::string current;
    };
    // Relative changes count from the removed text \A\B. With B and A gone, ".." asks for \A,
    // which is missing, so the call fails and the root is left as the nearest directory.
    // "..\..\OTHER" goes up twice to the root and reaches OTHER.
    const std::vector<Row> rows = {
        {"A/B", "", true, "\\A"},        {"A/B A", "", true, "\\"},
        {"A/B", "..", true, "\\A"},      {"A/B A", "..", false, "\\"},
        {"A/B", "C", false, "\\A"},      {"A/B A", "\\A\\B", false, "\\"},
        {"A/B", "\\A\\B", false, "\\A"}, {"A/B A", "..\\..\\OTHER", true, "\\OTHER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.removed) + " then " + row.call);
        // Each row ends by deleting A, so the tree is built again before the machine starts in it.
        drive_.MakeDirectory("A/B/C");
        drive_.MakeDirectory("OTHER");
        Start("A/B");
        EXPECT_EQ(CurrentText(), "\\A\\B");
        // rmdir takes only empty directories, so C goes first and the names in a row run from the
        // deepest up. The shell is a separate process, so the drive is not told of the removal.
        ASSERT_EQ(
            std::system(
                ("cd '" + drive_.path() + "' && rmdir A/B/C && rmdir " + row.removed).c_str()),
            0);
        // A change that does not reach its directory fails, and still leaves the removed one.
        if (*row.call != '\0') {
            EXPECT_EQ(DosChangeDirectory(row.call).failed, !row.reached);
        }
        EXPECT_EQ(CurrentText(), row.current);
        machine_.reset();
        ASSERT_EQ(std::system(("cd '" + drive_.path() + "' && rm -rf A").c_str()), 0);
    }
    // From a directory that still exists, a missing one is refused as before.
    drive_.MakeDirectory("A");
    Start("A");
    // 3 is the DOS error for a path not found.
    EXPECT_EQ(CodeOf(DosChangeDirectory("NONE")), 3);
    EXPECT_EQ(CodeOf(DosChangeDirectory("\\NONE\\X")), 3);
    EXPECT_EQ(CurrentText(), "\\A");
}
