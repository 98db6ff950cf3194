// Directory handles and the deletions bound to what was looked at, on a real temporary
// directory as drive C:: a directory worked on through its opening whatever becomes of its
// name, and a file deleted or created only while its name is what it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc.h"
#include "support/machine_fixture.h"

using namespace platform;

namespace {

uint16_t CodeOf(const DosResult& result) {
    return result.failed ? result.error : 0;
}

class HeldEntriesTest : public testing_support::MachineTest {
  protected:
    HeldEntriesTest() {
        drive_.MakeFile("T/ONE.TXT", "1");
        drive_.MakeFile("T/.hidden", "2");
        drive_.MakeFile("VICTIM/ONE.TXT", "the user's own");
        symlink("VICTIM", drive_.PathOf("LINK").c_str());
        Start();
    }
    int DeleteAll(uint16_t handle) {
        int deleted = 0;
        DosDeleteFoundIn(handle, "*.*", 0x06, [&](const DosResult& result) {
            deleted += result.failed ? 0 : 1;
            return true;
        });
        return deleted;
    }
};

}  // namespace

// A directory opened under its own name is emptied, entered and removed through that opening
// after its name was moved elsewhere; a link at the last part of the name opens only when links
// are to be followed, and what it leads to cannot be removed through it.
TEST_F(HeldEntriesTest, AHeldDirectoryIsTheOneWorkedOnWhateverBecomesOfItsName) {
    uint16_t link = 0;
    EXPECT_EQ(CodeOf(DosOpenDirectory("LINK", false, link)), 5);
    EXPECT_EQ(CodeOf(DosOpenDirectory("NONE", false, link)), 2);
    EXPECT_EQ(CodeOf(DosOpenDirectory("VICTIM\\ONE.TXT", false, link)), 5);
    ASSERT_EQ(CodeOf(DosOpenDirectory("LINK", true, link)), 0);
    EXPECT_EQ(CodeOf(DosRemoveOpenDirectory(link)), 5);
    EXPECT_EQ(CodeOf(DosCloseDirectory(link)), 0);
    EXPECT_EQ(CodeOf(DosCloseDirectory(link)), 6);

    uint16_t held = 0;
    ASSERT_EQ(CodeOf(DosOpenDirectory("t", false, held)), 0);
    ASSERT_EQ(std::rename(drive_.PathOf("T").c_str(), drive_.PathOf("T.MOVED").c_str()), 0);
    ASSERT_EQ(symlink("VICTIM", drive_.PathOf("T").c_str()), 0);
    EXPECT_EQ(DeleteAll(held), 2);
    EXPECT_FALSE(drive_.Exists("T.MOVED/ONE.TXT"));
    EXPECT_EQ(drive_.ReadFile("VICTIM/ONE.TXT"), "the user's own");
    // Its name leads elsewhere now: it stays.
    EXPECT_EQ(CodeOf(DosRemoveOpenDirectory(held)), 5);
    EXPECT_TRUE(drive_.Exists("T.MOVED"));
    // Entered, it is current; put back under its name, it is removed.
    ASSERT_EQ(CodeOf(DosEnterOpenDirectory(held)), 0);
    drive_.MakeFile("T.MOVED/NEW.TXT", "new");
    EXPECT_EQ(drive_.ReadFile("T.MOVED/NEW.TXT"), "new");
    uint16_t file = 0;
    ASSERT_EQ(CodeOf(DosOpenFile("NEW.TXT", 0, file)), 0);
    DosCloseFile(file);
    EXPECT_EQ(CodeOf(DosRemoveOpenDirectory(held)), 16);
    ASSERT_EQ(CodeOf(DosChangeDirectory("\\")), 0);
    ASSERT_EQ(unlink(drive_.PathOf("T").c_str()), 0);
    ASSERT_EQ(std::rename(drive_.PathOf("T.MOVED").c_str(), drive_.PathOf("T").c_str()), 0);
    EXPECT_EQ(CodeOf(DosRemoveOpenDirectory(held)), 5) << "not empty";
    EXPECT_EQ(DeleteAll(held), 1);
    EXPECT_EQ(CodeOf(DosRemoveOpenDirectory(held)), 0);
    EXPECT_FALSE(drive_.Exists("T"));
    EXPECT_EQ(CodeOf(DosCloseDirectory(held)), 0);
}

// The directory a make made is held from its making; one that another directory replaced at
// once is not.
TEST_F(HeldEntriesTest, TheDirectoryMadeIsHeldAsItWasMade) {
    uint16_t made = 0;
    EXPECT_EQ(CodeOf(DosOpenMadeDirectory(made)), 2);
    ASSERT_EQ(CodeOf(DosMakeDirectory("NEW")), 0);
    ASSERT_EQ(std::rename(drive_.PathOf("NEW").c_str(), drive_.PathOf("NEW.MOVED").c_str()), 0);
    ASSERT_EQ(CodeOf(DosOpenMadeDirectory(made)), 0);
    HostIdentity identity;
    ASSERT_EQ(CodeOf(DosDirectoryIdentity(made, identity)), 0);
    struct stat status {};
    ASSERT_EQ(stat(drive_.PathOf("NEW.MOVED").c_str(), &status), 0);
    EXPECT_EQ(identity.inode, status.st_ino);
    EXPECT_EQ(CodeOf(DosCloseDirectory(made)), 0);
}

// A file is deleted only while its name leads to the entry looked at; a new file is never made
// over an existing one.
TEST_F(HeldEntriesTest, AFileIsDeletedOrCreatedOnlyAsItWasLookedAt) {
    HostIdentity asked;
    ASSERT_EQ(CodeOf(DosEntryIdentity("T\\ONE.TXT", asked)), 0);
    EXPECT_EQ(CodeOf(DosEntryIdentity("T\\NONE.TXT", asked)), 2);
    ASSERT_EQ(CodeOf(DosEntryIdentity("T\\ONE.TXT", asked)), 0);
    ASSERT_EQ(std::rename(drive_.PathOf("T/ONE.TXT").c_str(), drive_.PathOf("T/ONE.OLD").c_str()),
              0);
    drive_.MakeFile("T/ONE.TXT", "another");
    EXPECT_EQ(CodeOf(DosDeleteFileIf("T\\ONE.TXT", asked)), 5);
    EXPECT_EQ(drive_.ReadFile("T/ONE.TXT"), "another");
    ASSERT_EQ(CodeOf(DosEntryIdentity("T\\ONE.OLD", asked)), 0);
    EXPECT_EQ(CodeOf(DosDeleteFileIf("T\\ONE.OLD", asked)), 0);
    EXPECT_FALSE(drive_.Exists("T/ONE.OLD"));

    uint16_t handle = 0;
    EXPECT_EQ(CodeOf(DosCreateNewFile("T\\ONE.TXT", 0, handle)), 80);
    EXPECT_EQ(drive_.ReadFile("T/ONE.TXT"), "another");
    ASSERT_EQ(CodeOf(DosCreateNewFile("T\\TWO.TXT", 0, handle)), 0);
    // The file made is the one its handle names, whatever is put under its name.
    HostIdentity made;
    ASSERT_EQ(CodeOf(DosHandleIdentity(handle, made)), 0);
    ASSERT_EQ(std::rename(drive_.PathOf("T/ONE.TXT").c_str(), drive_.PathOf("T/TWO.TXT").c_str()),
              0);
    EXPECT_EQ(CodeOf(DosDeleteFileIf("T\\TWO.TXT", made)), 5);
    EXPECT_EQ(CodeOf(DosCloseFile(handle)), 0);
    EXPECT_EQ(CodeOf(DosHandleIdentity(handle, made)), 6);
    EXPECT_EQ(drive_.ReadFile("T/TWO.TXT"), "another");
}
