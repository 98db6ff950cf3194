#include "services/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

TEST_F(SameFileTest, ANameThatReachesNothingIsNoSameFileAndFails) {
    EXPECT_EQ(services::SameFile("\\ARC\\ALPHA.ZIP", "\\ARC\\GONE.ZIP"), 0);
    EXPECT_EQ(services::ServiceFailed(), -1);
    EXPECT_EQ(services::SameFile("\\NOWHERE\\ALPHA.ZIP", "\\ARC\\ALPHA.ZIP"), 0);
    EXPECT_EQ(services::ServiceFailed(), -1);
    EXPECT_EQ(services::SameFile("", "\\ARC\\ALPHA.ZIP"), 0);
    EXPECT_EQ(services::ServiceFailed(), -1);
}

}  // namespace
