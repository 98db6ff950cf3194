/*
 * Checks on a real directory tree when SameFile takes two DOS names for one file: -1 for the same
 * file, 0 for different ones. SetUp makes ALPHA.ZIP reachable through a directory link and a
 * second file link too, so comparing the texts of two names cannot give the right answer.
 * ServiceFailed then tells whether the names could be followed to a file.
 */
#include "services/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/dos_constants.h"
#include "service_fixture.h"
#include "services/dos_frame.h"

namespace {

class SameFileTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Write("ARC/ALPHA.ZIP", "alpha");
        Write("ARC/BETA.ZIP", "beta");
        MakeDirectory("OTHER");
        // The link's target is relative, so it is resolved from the drive's root, where LINK
        // itself lies.
        ASSERT_EQ(symlink("ARC", drive_.PathOf("LINK").c_str()), 0);
        ASSERT_EQ(
            link(drive_.PathOf("ARC/ALPHA.ZIP").c_str(), drive_.PathOf("OTHER/SECOND.ZIP").c_str()),
            0);
    }
};

TEST_F(SameFileTest, OneFileUnderEveryNameThatReachesIt) {
    struct Row {
        const char* first;
        const char* second;
        int16_t same;
    };
    const Row rows[] = {
        {"\\ARC\\ALPHA.ZIP", "\\ARC\\ALPHA.ZIP", -1},
        {"\\ARC\\ALPHA.ZIP   ", "ARC\\alpha.zip", -1},      // padding and letter case
        {"\\ARC\\ALPHA.ZIP", "\\LINK\\ALPHA.ZIP", -1},      // a link to the directory
        {"\\\\ARC\\ALPHA.ZIP", "\\OTHER\\SECOND.ZIP", -1},  // a second link to the file
        {"\\ARC\\ALPHA.ZIP", "\\ARC\\BETA.ZIP", 0},
        {"\\LINK\\BETA.ZIP", "\\OTHER\\SECOND.ZIP", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " and " + row.second);
        EXPECT_EQ(services::SameFile(row.first, row.second), row.same);
        EXPECT_EQ(services::ServiceFailed(), 0);
    }
}

TEST_F(SameFileTest, OnlyANameThatReachesNoFileTellsThemApart) {
    struct Row {
        const char* what;
        std::string first;
        int16_t same;
    };
    const Row rows[] = {
        {"no such file", "\\ARC\\GONE.ZIP", 0},
        // The check cannot tell: the names count as the same file, so nothing is overwritten.
        {"no such directory", "\\NOWHERE\\ALPHA.ZIP", -1},
        {"an empty name", "", -1},
        {"a name over 79 characters", std::string(dos::kLongestName + 1, 'A'), -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The result and the failure flag are separate: a missing file gives 0 and the other rows
        // -1, yet ServiceFailed is -1 for the whole table.
        EXPECT_EQ(services::SameFile(row.first, "\\ARC\\ALPHA.ZIP"), row.same);
        EXPECT_EQ(services::ServiceFailed(), -1);
    }
}

TEST_F(SameFileTest, TheLongestDosNamesAreCompared) {
    // A directory text of 64 characters, a backslash and a name of 12: 77 characters.
    const std::string directory = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/ABCDEF.IJ";
    Write(directory + "/ALPHA123.ZIP", "deep");
    // The link L gives the deep file a second, short name that shares no directory text with the
    // long one.
    ASSERT_EQ(symlink(drive_.PathOf(directory).c_str(), drive_.PathOf("L").c_str()), 0);
    std::string dosName = "\\" + directory + "\\ALPHA123.ZIP";
    std::replace(dosName.begin(), dosName.end(), '/', '\\');
    ASSERT_EQ(dosName.size(), 77u);
    EXPECT_EQ(services::SameFile(dosName, "\\L\\ALPHA123.ZIP"), -1);
    // A name that could not be followed might also give -1, so the long name has to differ from
    // another file as well.
    EXPECT_EQ(services::SameFile(dosName, "\\ARC\\ALPHA.ZIP"), 0);
    EXPECT_EQ(services::ServiceFailed(), 0);
}

}  // namespace
