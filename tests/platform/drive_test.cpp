// Drive C: on a real temporary directory: DOS paths resolved against host entries, short names
// that find their entries again, wildcards, new names, and listings that follow every change.
#include "drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "short_names.h"
#include "support/awkward_names.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// Gives each test a fresh temporary directory as drive C:, holding FILE.ZIP, SUB\FILE.ZIP and the
// empty SUB\DEEP, with the process standing at its root. The same file name in two places lets a
// test tell from the directory which one a path reached. The working directory belongs to the
// whole process, so it is saved and put back around each test.
class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With a null buffer getcwd allocates the result itself, so it is copied into saved_ and
        // freed here. This has to come before the chdir below, or the place to return to would be
        // lost.
        char* saved = getcwd(nullptr, 0);
        saved_ = saved != nullptr ? saved : "/";
        std::free(saved);
        temp_.MakeFile("FILE.ZIP", "zip");
        temp_.MakeFile("SUB/FILE.ZIP", "sub zip");
        temp_.MakeDirectory("SUB/DEEP");
        // A fatal failure here skips StartDrive and the test body, so no test runs its relative
        // paths against the wrong directory.
        ASSERT_EQ(chdir(temp_.path().c_str()), 0);
        StartDrive(temp_.path());
    }
    // Runs before temp_ is destroyed, so the process has already left the directory by then. A
    // failed return is reported as a failure, because later tests in the same process would start
    // from the wrong place.
    void TearDown() override {
        StopDrive();
        if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_;
    }

    // Resolves a path whose last part names an entry. A path ending in a name answers through
    // found, hostName and kind; one ending in a separator, "." or ".." answers with itself set and
    // the place in directory.
    Resolution Resolve(const std::string& path) { return ResolveDosPath(path, FinalPart::Entry); }

    testing_support::TempDir temp_;
    std::string saved_;
};

// Changes only the ASCII letters A to Z, whatever the locale, so other bytes of a short name stay
// as they are.
std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// How many inotify descriptors the process holds.
int WatchDescriptors() {
    // Counts by reading the links in /proc/self/fd, where Linux shows an inotify descriptor as
    // "anon_inode:inotify". Only descriptors 0 to 1023 are looked at.
    int count = 0;
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        // readlink writes no terminator, so the buffer starts as zeros and its last byte is held
        // back. A longer target is cut to 63 bytes and cannot equal the 18 characters compared
        // below.
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        // A number that is not open makes readlink return -1 and is passed over.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target) == "anon_inode:inotify") {
            ++count;
        }
    }
    return count;
}

// Compares the host name exactly, case included. The listing must not be null.
bool HasEntry(const ListingPtr& listing, const std::string& hostName) {
    for (const DirectoryEntry& entry : listing->entries) {
        // A removal by the drive leaves the entry in the vector and marks it gone, so a name match
        // alone does not prove that the file is there.
        if (!entry.gone && entry.hostName == hostName) return true;
    }
    return false;
}

}  // namespace

TEST_F(DriveTest, EveryFormOfTheRootNamesTheRoot) {
    // Starting from the root and from two levels down shows that these paths do not depend on the
    // current directory.
    for (const HostComponents& start : {HostComponents{}, HostComponents{"SUB", "DEEP"}}) {
        ASSERT_EQ(ChangeCurrentDirectory(start), 0);
        // "\..\.." climbs past the top and has to stop at the root instead of failing.
        for (const char* path : {"\\", "\\\\", "C:\\", "c:\\", "/", "C:/", "\\.", "\\..\\.."}) {
            SCOPED_TRACE(path);
            Resolution where = Resolve(path);
            EXPECT_EQ(where.error, 0);
            // The path names a directory itself and not an entry in one. Directory components
            // count from the root of the drive, so an empty list is the root.
            EXPECT_TRUE(where.itself);
            EXPECT_TRUE(where.directory.empty());
            EXPECT_EQ(where.EntryHost(), temp_.path());
        }
    }
}

TEST_F(DriveTest, PointsAndTwoPointsWorkAsInDos) {
    struct Case {
        HostComponents start;
        std::string path;
        HostComponents directory;
    };
    // From SUB\DEEP, "..\..\..\SUB\" goes up to SUB, up to the root, stays at the root for the
    // third step and then enters SUB. "C:" without a separator means the current directory, unlike
    // "C:\" in the test above.
    const std::vector<Case> cases = {
        {{}, "..", {}},
        {{}, "..\\..", {}},
        {{"SUB"}, "..", {}},
        {{"SUB", "DEEP"}, "..", {"SUB"}},
        {{"SUB", "DEEP"}, "..\\..\\..\\SUB\\", {"SUB"}},
        {{"SUB"}, ".", {"SUB"}},
        {{}, "SUB\\DEEP\\..\\.\\", {"SUB"}},
        {{"SUB"}, "C:", {"SUB"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(ChangeCurrentDirectory(row.start), 0);
        Resolution where = Resolve(row.path);
        EXPECT_EQ(where.error, 0);
        EXPECT_TRUE(where.itself);
        EXPECT_EQ(where.directory, row.directory);
    }
}

TEST_F(DriveTest, NamesAreFoundInAnyCaseWithTrailingBlanks) {
    ASSERT_EQ(ChangeCurrentDirectory({"SUB"}), 0);
    struct Case {
        std::string path;
        HostComponents directory;
    };
    // Blanks are dropped at the end of a middle part as well as the last one: "\sub   \File.Zip"
    // reaches SUB\FILE.ZIP. A doubled separator in front still starts at the root, so "\\FILE.ZIP"
    // gives the root's file although SUB is current.
    const std::vector<Case> cases = {
        {"FILE.ZIP", {"SUB"}},          {"file.zip    ", {"SUB"}},
        {"\\\\FILE.ZIP", {}},           {"\\sub   \\File.Zip", {"SUB"}},
        {"C:\\SUB\\FILE.ZIP", {"SUB"}}, {"c:/sub/file.zip", {"SUB"}},
        {"..\\FILE.ZIP       ", {}},    {"DEEP\\..\\FILE.ZIP", {"SUB"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        Resolution where = Resolve(row.path);
        EXPECT_EQ(where.error, 0);
        EXPECT_TRUE(where.found);
        // The answer carries the host's spelling, not the one typed. Both files have this name, so
        // only the directory check below tells them apart.
        EXPECT_EQ(where.hostName, "FILE.ZIP");
        EXPECT_EQ(where.kind, EntryKind::File);
        EXPECT_EQ(where.directory, row.directory);
    }
}

TEST_F(DriveTest, AMissingFileIsToldFromAMissingDirectory) {
    struct Case {
        std::string path;
        uint16_t error;  // 0: the directory is there, the entry is not
    };
    // Error 3 is DOS's "path not found" and 15 its "invalid drive". Only the last part may be
    // missing without an error. A file used as a directory gives 3, and so does a wildcard in a
    // middle part: "S?B" would match SUB, yet it is not expanded. A part of blanks alone and an
    // empty path give 3 too.
    const std::vector<Case> cases = {
        {"SUB\\NONE.ZIP", 0},
        {"NONE.ZIP", 0},
        {"NODIR\\X.ZIP", 3},
        {"SUB\\NODIR\\X.ZIP", 3},
        {"FILE.ZIP\\X.ZIP", 3},
        {"SUB\\*\\X.ZIP", 3},
        {"S?B\\FILE.ZIP", 3},
        {"SUB\\   \\FILE.ZIP", 3},
        {"", 3},
        {"   ", 3},
        {"D:\\FILE.ZIP", 15},
        {"a:FILE.ZIP", 15},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        Resolution where = Resolve(row.path);
        EXPECT_EQ(where.error, row.error);
        // These failures are told by the DOS code alone; no host error goes with them.
        EXPECT_EQ(where.hostError, 0);
        EXPECT_FALSE(where.found);
    }
}

TEST_F(DriveTest, EveryAwkwardEntryIsFoundByItsShortNameInEitherCase) {
    const std::vector<std::string> names = testing_support::AwkwardHostNames();
    temp_.MakeDirectory("ODD");
    for (const std::string& name : names) temp_.MakeFile("ODD/" + name, name);

    int error = 0;
    ListingPtr listing = ReadListing(temp_.PathOf("ODD"), error);
    ASSERT_NE(listing, nullptr);
    // Equal counts show that no awkward name was dropped from the listing, so the loop below
    // covers every file made.
    ASSERT_EQ(listing->entries.size(), names.size());
    for (const DirectoryEntry& entry : listing->entries) {
        const std::string shortName(entry.shortName);
        // A DOS program may type a short name in either case, and both spellings must lead back to
        // the very entry the name was made for.
        for (const std::string& spelling : {shortName, LowerCase(shortName)}) {
            SCOPED_TRACE(std::string(entry.hostName) + " as " + spelling);
            Resolution where = Resolve("\\ODD\\" + spelling);
            EXPECT_TRUE(where.found);
            EXPECT_EQ(where.hostName, entry.hostName);
        }
    }
    // A.ZIP and a.zip differ only in case on the host. The first keeps the plain short name and
    // the second gets A~1.ZIP. Typing "a.zip" therefore finds A.ZIP: a short name match wins over
    // a host name spelled exactly so.
    EXPECT_EQ(Resolve("ODD\\A.ZIP").hostName, "A.ZIP");
    EXPECT_EQ(Resolve("ODD\\a.zip").hostName, "A.ZIP");
    EXPECT_EQ(Resolve("ODD\\A~1.ZIP").hostName, "a.zip");
    EXPECT_EQ(Resolve("ODD\\README").hostName, "README");
}

TEST_F(DriveTest, LongHostNamesAreFoundAsTheyAreAndCutToEightThree) {
    temp_.MakeFile("My Archive.zip");
    temp_.MakeDirectory("LONGDIRE");
    // One entry is reached by its exact host name, by that name in another case, and by its short
    // name.
    EXPECT_EQ(Resolve("My Archive.zip").hostName, "My Archive.zip");
    EXPECT_EQ(Resolve("MY ARCHIVE.ZIP").hostName, "My Archive.zip");
    EXPECT_EQ(Resolve("MYARCH~1.ZIP").hostName, "My Archive.zip");
    // No entry has the full name, so the part is cut to its first eight characters:
    // "LongDirectory" becomes LONGDIRE, which is there. The trailing separator makes the result a
    // directory.
    Resolution cut = Resolve("LongDirectory\\");
    EXPECT_EQ(cut.directory, HostComponents{"LONGDIRE"});
    // Resolving does not expand wildcards: "*.ZIP" is not found although FILE.ZIP would match it.
    EXPECT_FALSE(Resolve("*.ZIP").found);
}

TEST_F(DriveTest, SymbolicLinksAreWhatTheyPointTo) {
    // The targets are relative to the directory holding the links. NOWHERE does not exist, which
    // makes DEAD a dangling link.
    ASSERT_EQ(symlink("SUB", temp_.PathOf("LINK").c_str()), 0);
    ASSERT_EQ(symlink("FILE.ZIP", temp_.PathOf("ZIPLINK").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE", temp_.PathOf("DEAD").c_str()), 0);
    EXPECT_EQ(Resolve("LINK").kind, EntryKind::Directory);
    EXPECT_EQ(Resolve("ZIPLINK").kind, EntryKind::File);
    EXPECT_EQ(Resolve("DEAD").kind, EntryKind::Dangling);
    // The kind describes the target, so this flag is what still tells a link from a real
    // directory.
    EXPECT_TRUE(Resolve("LINK").symlink);
    EXPECT_EQ(Resolve("link\\file.zip").hostName, "FILE.ZIP");

    // Entered through the link, the directory keeps its place in the tree of the drive.
    ASSERT_EQ(ChangeCurrentDirectory({"LINK"}), 0);
    // The host's getcwd would resolve the link and report SUB, so the name by which the directory
    // was entered has to survive that.
    EXPECT_EQ(CurrentComponents(), HostComponents{"LINK"});
    std::string dosPath;
    ASSERT_TRUE(DosNamesOf(CurrentComponents(), dosPath));
    EXPECT_EQ(dosPath, "LINK");
    Resolution parent = Resolve("..");
    EXPECT_TRUE(parent.directory.empty());
}

TEST_F(DriveTest, TheCurrentDirectoryIsTheProcesssTranslated) {
    temp_.MakeDirectory("Long Directory Name/inner");
    // Moves the process directly and not through ChangeCurrentDirectory, so the drive has to
    // notice the new place by itself.
    ASSERT_EQ(chdir(temp_.PathOf("Long Directory Name/inner").c_str()), 0);
    HostComponents current = CurrentComponents();
    // Components keep the host's spelling; DosNamesOf turns them into short names. "Long Directory
    // Name" loses its blanks, keeps the six characters LONGDI and gets ~1, while "inner" fits and
    // is only upper-cased.
    EXPECT_EQ(current, (HostComponents{"Long Directory Name", "inner"}));
    std::string dosPath;
    ASSERT_TRUE(DosNamesOf(current, dosPath));
    EXPECT_EQ(dosPath, "LONGDI~1\\INNER");
    HostComponents outside;
    // A host path outside the drive's root has no components and gives false.
    EXPECT_FALSE(ComponentsOfHost("/usr", outside));
    // ".." inside a host path is worked out before the components are taken, so SUB/../SUB/DEEP
    // gives SUB and DEEP.
    EXPECT_TRUE(ComponentsOfHost(temp_.path() + "/SUB/../SUB/DEEP", outside));
    EXPECT_EQ(outside, (HostComponents{"SUB", "DEEP"}));
}

TEST_F(DriveTest, AListingFollowsEveryChangeAtOnce) {
    const std::string root = temp_.path();
    int error = 0;
    ListingPtr first = ReadListing(root, error);
    ASSERT_NE(first, nullptr);
    // Compares the pointers, not the contents: the same listing object has to come back.
    EXPECT_EQ(ReadListing(root, error), first) << "an unchanged directory is not read again";
    // Changes follow each other faster than the clock of the file system ticks.
    for (int i = 0; i < 20; ++i) {
        // Each round makes, renames and removes one file, for example N3, then MN3, then nothing,
        // and reads the listing after each step. A kept listing that missed a single step would
        // fail here.
        std::string name = "N" + std::to_string(i);
        int descriptor = open((root + "/" + name).c_str(), O_CREAT | O_WRONLY, 0666);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        EXPECT_TRUE(HasEntry(ReadListing(root, error), name)) << name;
        ASSERT_EQ(rename((root + "/" + name).c_str(), (root + "/M" + name).c_str()), 0);
        ListingPtr renamed = ReadListing(root, error);
        EXPECT_FALSE(HasEntry(renamed, name)) << name;
        EXPECT_TRUE(HasEntry(renamed, "M" + name)) << name;
        ASSERT_EQ(unlink((root + "/M" + name).c_str()), 0);
        EXPECT_FALSE(HasEntry(ReadListing(root, error), "M" + name)) << name;
    }
    // Another process's change.
    ASSERT_EQ(std::system(("touch '" + root + "/OTHER'").c_str()), 0);
    EXPECT_TRUE(HasEntry(ReadListing(root, error), "OTHER"));
    // This read comes before the removal on purpose: it gives the drive a listing of SUB that the
    // removal then makes out of date.
    EXPECT_TRUE(HasEntry(ReadListing(temp_.PathOf("SUB"), error), "DEEP"));
    ASSERT_EQ(std::system(("rmdir '" + root + "/SUB/DEEP'").c_str()), 0);
    EXPECT_FALSE(HasEntry(ReadListing(temp_.PathOf("SUB"), error), "DEEP"));
}

TEST_F(DriveTest, AListingGivesItsEntriesInByteOrderOfTheHostNames) {
    // Made out of order, so that the order of creation cannot pass for the sorted one.
    const std::vector<std::string> made = {"b", "_x", "B", "zz", "a~1", "Z", "a", "~", "0"};
    for (const std::string& name : made) temp_.MakeFile("ORDER/" + name);
    int error = 0;
    ListingPtr listing = ReadListing(temp_.PathOf("ORDER"), error);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : listing->entries) names.emplace_back(entry.hostName);
    // Byte order puts digits before capitals, then "_", small letters and "~". "a" comes before
    // "a~1" because it is a prefix of it. A locale's collation would mix the cases.
    EXPECT_EQ(names, (std::vector<std::string>{"0", "B", "Z", "_x", "a", "a~1", "b", "zz", "~"}));
}

// A directory emptied name by name is read once: each entry the drive removes leaves the kept
// listing in place without it, while every change made by someone else is still seen at once.
TEST_F(DriveTest, TheDrivesOwnRemovalsKeepTheListing) {
    for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"}) {
        temp_.MakeFile(std::string("MANY/") + name);
    }
    temp_.MakeDirectory("MANY/inner");
    const std::string many = temp_.PathOf("MANY");
    int error = 0;
    ListingPtr listing = ReadListing(many, error);
    ASSERT_NE(listing, nullptr);
    // The path is in DOS form: ONE.TXT is found as the host's one.txt, and that entry is marked in
    // the kept listing.
    ASSERT_FALSE(DosDeleteFile("MANY\\ONE.TXT").failed);
    ASSERT_FALSE(DosRemoveDirectory("MANY\\INNER").failed);
    // Pointer equality shows that the removals were entered in the existing listing. The two
    // checks below use that same object, so they see the marks.
    EXPECT_EQ(ReadListing(many, error), listing) << "not read again";
    EXPECT_FALSE(HasEntry(listing, "one.txt"));
    EXPECT_FALSE(HasEntry(listing, "inner"));
    EXPECT_EQ(Resolve("MANY\\ONE.TXT").found, false);
    EXPECT_EQ(Resolve("MANY\\TWO.TXT").hostName, "two.txt");

    // Someone else's change, before one of the drive's and after one.
    temp_.MakeFile("MANY/new.txt");
    // The drive's own removal must not make the listing count as up to date, or new.txt, made just
    // before it, would stay unseen.
    ASSERT_FALSE(DosDeleteFile("MANY\\TWO.TXT").failed);
    ListingPtr after = ReadListing(many, error);
    EXPECT_TRUE(HasEntry(after, "new.txt"));
    EXPECT_FALSE(HasEntry(after, "two.txt"));
    ASSERT_FALSE(DosDeleteFile("MANY\\THREE.TXT").failed);
    // The reverse order: the outside change follows the drive's own removal and must still cause a
    // new reading.
    ASSERT_EQ(unlink(temp_.PathOf("MANY/four.txt").c_str()), 0);
    after = ReadListing(many, error);
    EXPECT_FALSE(HasEntry(after, "three.txt"));
    EXPECT_FALSE(HasEntry(after, "four.txt"));
    EXPECT_TRUE(HasEntry(after, "new.txt"));
}

// A large directory is watched: a directory emptied name by name is read once, while every
// change made by someone else is still seen at once.
TEST_F(DriveTest, ALargeDirectoryIsWatchedAndKeptThroughTheDrivesOwnRemovals) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        // Starting at 1000 keeps every number at four digits, so byte order equals the order of
        // creation and names[i] is the host name of entries[i]. The checks on names[500] and
        // names[501] rest on this.
        names.push_back("level file " + std::to_string(1000 + i) + ".dat");
        temp_.MakeFile("LARGE/" + names.back());
    }
    const std::string large = temp_.PathOf("LARGE");
    int error = 0;
    ListingPtr listing = ReadListing(large, error);
    ASSERT_NE(listing, nullptr);
    // One descriptor shows that this listing is watched; the small directories further down expect
    // none.
    EXPECT_EQ(WatchDescriptors(), 1);
    // Removed entries keep their places in the vector, so the index still points at the next file
    // after each deletion, and entries[500] is still right after the loop.
    for (int i = 0; i < 500; ++i) {
        const std::string dos =
            "LARGE\\" + std::string(listing->entries[static_cast<std::size_t>(i)].shortName);
        ASSERT_FALSE(DosDeleteFile(dos.c_str()).failed) << dos;
    }
    EXPECT_EQ(ReadListing(large, error), listing) << "not read again";
    // An outside change followed by one of the drive's own: the removal must not hide the new
    // file, so a different listing is expected.
    temp_.MakeFile("LARGE/new.txt");
    ASSERT_FALSE(
        DosDeleteFile(("LARGE\\" + std::string(listing->entries[500].shortName)).c_str()).failed);
    ListingPtr after = ReadListing(large, error);
    EXPECT_NE(after, listing);
    EXPECT_TRUE(HasEntry(after, "new.txt"));
    EXPECT_FALSE(HasEntry(after, names[500]));
    EXPECT_TRUE(HasEntry(after, names[501]));
}

// A small directory is read again at each use instead of watched: a process that reads only
// small ones, or only names where it is, never makes an inotify descriptor, whose closing can
// hold up its end. The listing stays the same while the entries do.
TEST_F(DriveTest, SmallDirectoriesAndNamingAPlaceSetNoWatch) {
    temp_.MakeFile("lower case/deeper/FILE.TXT");
    // Goes two levels down, so that naming the place needs the short names of both parent
    // directories' entries, still without setting a watch.
    ASSERT_EQ(chdir(temp_.PathOf("lower case/deeper").c_str()), 0);
    std::string dosPath;
    ASSERT_TRUE(DosNamesOf(CurrentComponents(), dosPath));
    EXPECT_EQ(dosPath, "LOWERC~1\\DEEPER");
    int error = 0;
    ListingPtr listing = ReadListing(temp_.path(), error);
    ASSERT_NE(listing, nullptr);
    EXPECT_TRUE(Resolve("\\SUB\\FILE.ZIP").found);
    // The same object comes back even though the directory is read again, because its entries have
    // not changed.
    EXPECT_EQ(ReadListing(temp_.path(), error), listing);
    EXPECT_EQ(WatchDescriptors(), 0);
    // With no watch to report it, the new file has to be found by the reading itself.
    temp_.MakeFile("ANOTHER.ZIP");
    EXPECT_TRUE(HasEntry(ReadListing(temp_.path(), error), "ANOTHER.ZIP"));
}

TEST_F(DriveTest, AnUnreadableDirectoryGivesItsError) {
    int error = 0;
    // Failure is a null listing with the host's errno in error: ENOENT for a missing path, ENOTDIR
    // for a file.
    EXPECT_EQ(ReadListing(temp_.PathOf("NONE"), error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(ReadListing(temp_.PathOf("FILE.ZIP"), error), nullptr);
    EXPECT_EQ(error, ENOTDIR);
}

TEST_F(DriveTest, WildcardsMatchFieldByField) {
    struct Case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    // Name and extension are compared as fields of eight and three characters padded with blanks.
    // "*" fills the rest of its field with "?", so in "A*B.ZIP" the B counts for nothing and A.ZIP
    // matches. "?" also accepts padding, so "A?.ZIP" matches A.ZIP but not ABC.ZIP. "*" alone
    // leaves the extension blank and misses A.ZIP. Overlong fields are cut: LONGNAMEX.ZIPX acts as
    // LONGNAME.ZIP.
    const std::vector<Case> cases = {
        {"*.*", "A.ZIP", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.ZIP", "A.ZIP", true},
        {"*.zip", "ABCDEFGH.ZIP", true},
        {"*.ZIP", "A.ZI", false},
        {"*.ZIP", "ZIP", false},
        {"*", "README", true},
        {"*", "A.ZIP", false},
        {"A?.ZIP", "A.ZIP", true},
        {"A?.ZIP", "AB.ZIP", true},
        {"A?.ZIP", "ABC.ZIP", false},
        {"????????.???", "X.Y", true},
        {"A*.Z*", "ABC.ZIP", true},
        {"A*B.ZIP", "AXXB.ZIP", true},
        {"A*B.ZIP", "A.ZIP", true},
        {"B*.*", "A.ZIP", false},
        {"FILE.ZIP", "FILE.ZIP", true},
        {"file.zip", "FILE.ZIP", true},
        {"FILE.ZIP", "FILE.ZIX", false},
        {"*.", "README", true},
        {"*.", "A.ZIP", false},
        {".", ".", true},
        {".", "..", false},
        {"..", "..", true},
        {"*.ZIP", ".", false},
        {"", "A", false},
        {"LONGNAMEX.ZIPX", "LONGNAME.ZIP", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.pattern + " on " + row.name);
        EXPECT_EQ(PatternMatches(PatternOf(row.pattern), row.name), row.matches);
    }
}

TEST_F(DriveTest, NewNamesAreUpperCaseEightThree) {
    // An empty second string means the name must be refused. Overlong fields are cut, as in
    // "abc.defg" to ABC.DEF, and a point at the end is dropped. A second point, a leading point,
    // an inner blank, "%", a wildcard, bytes outside ASCII and an empty name are refused; "~" is
    // allowed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"new.zip", "NEW.ZIP"},
        {"LONGDIRECTORY", "LONGDIRE"},
        {"abc.defg", "ABC.DEF"},
        {"Name.", "NAME"},
        {"A.B.C", ""},
        {".ZIP", ""},
        {"A B", ""},
        {"A%B", ""},
        {"*.ZIP", ""},
        {"caf\xc3\xa9", ""},
        {"X~1", "X~1"},
        {"", ""},
    };
    for (const auto& [component, expected] : cases) {
        SCOPED_TRACE(component);
        std::string name;
        bool legal = NewEntryName(component, name);
        EXPECT_EQ(legal, !expected.empty());
        // The name is compared only when it was accepted; what a refused call leaves in it is not
        // laid down here.
        if (legal) {
            EXPECT_EQ(name, expected);
        }
    }
}

namespace {

// For each upper-cased host name, the first entry in byte order, not removed, whose host name
// upper-cases to it: what a caseless look-up of the listing must find, by one walk through it.
std::map<std::string, const DirectoryEntry*> FirstCaselessByWalk(const DirectoryListing& listing) {
    // The map points into the listing's entries, so the listing must outlive it.
    std::map<std::string, const DirectoryEntry*> first;
    for (const DirectoryEntry& entry : listing.entries) {
        // try_emplace leaves an existing key alone, and the entries come in byte order, so README
        // is kept and a later Readme or readme is ignored.
        if (!entry.gone) first.try_emplace(UpperAscii(entry.hostName), &entry);
    }
    return first;
}

}  // namespace

// Every entry of a large listing is found by its short name, its host name and, as the first of
// the names that upper-case alike, its upper-cased host name; names it lacks are not found.
TEST_F(DriveTest, EveryEntryOfALargeListingIsFoundEachWay) {
    // Three files for each of 1500 numbers and the five below make the 4505 entries expected.
    // F7.ZIP and f7.zip upper-case alike, so they compete for one short name and one caseless
    // look-up.
    for (int i = 0; i < 1500; ++i) {
        const std::string number = std::to_string(i);
        temp_.MakeFile("MANY/F" + number + ".ZIP");
        temp_.MakeFile("MANY/f" + number + ".zip");
        temp_.MakeFile("MANY/a long name " + number + ".zip");
    }
    for (const char* name : {"README", "Readme", "readme", "A.ZIP", "a.zip"}) {
        temp_.MakeFile(std::string("MANY/") + name);
    }
    int error = 0;
    ListingPtr listing = ReadListing(temp_.PathOf("MANY"), error);
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(listing->entries.size(), 4505u);
    const std::map<std::string, const DirectoryEntry*> first = FirstCaselessByWalk(*listing);
    for (const DirectoryEntry& entry : listing->entries) {
        SCOPED_TRACE(std::string(entry.hostName) + " as " + std::string(entry.shortName));
        // Comparing addresses and not names shows that each short name belongs to one entry only;
        // two entries sharing one would fail here.
        EXPECT_EQ(EntryWithShortName(*listing, entry.shortName), &entry);
        EXPECT_EQ(EntryWithHostName(*listing, entry.hostName), &entry);
        const std::string upper = UpperAscii(entry.hostName);
        // For f7.zip this expects the entry F7.ZIP, which comes first in byte order.
        EXPECT_EQ(FirstCaseless(*listing, upper), first.at(upper));
    }
    EXPECT_EQ(FirstCaseless(*listing, "README")->hostName, "README");
    EXPECT_EQ(FirstCaseless(*listing, "A LONG NAME 7.ZIP")->hostName, "a long name 7.zip");
    // Near misses: one number past the last, an alias that was not given out, a name with an
    // extension added, the empty name and a long name without its number.
    for (const char* absent : {"F1500.ZIP", "README~9", "readme.txt", "", "A LONG NAME.ZIP"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(EntryWithShortName(*listing, absent), nullptr);
        EXPECT_EQ(EntryWithHostName(*listing, absent), nullptr);
        EXPECT_EQ(FirstCaseless(*listing, UpperAscii(absent)), nullptr);
    }
}

// An entry the drive removed is found no more, by any of its names; a caseless look-up finds the
// next of the names that upper-case alike.
TEST_F(DriveTest, ARemovedEntryIsFoundNoMoreButItsCaselessNeighboursAre) {
    for (const char* name : {"README", "Readme", "readme", "long name.txt"}) {
        temp_.MakeFile(std::string("CASES/") + name);
    }
    const std::string cases = temp_.PathOf("CASES");
    int error = 0;
    ListingPtr listing = ReadListing(cases, error);
    ASSERT_NE(listing, nullptr);
    // Copied while the entry is still present, since after the removal the look-up gives null.
    const std::string alias(EntryWithHostName(*listing, "long name.txt")->shortName);
    ASSERT_FALSE(DosDeleteFile("CASES\\README").failed);
    ASSERT_FALSE(DosDeleteFile(("CASES\\" + alias).c_str()).failed);
    // The same object must come back, or the look-ups below would test a fresh listing and not the
    // marks left by the removals.
    ASSERT_EQ(ReadListing(cases, error), listing) << "kept through the drive's own removals";
    EXPECT_EQ(EntryWithShortName(*listing, "README"), nullptr);
    EXPECT_EQ(EntryWithHostName(*listing, "README"), nullptr);
    EXPECT_EQ(FirstCaseless(*listing, "README")->hostName, "Readme");
    EXPECT_EQ(EntryWithShortName(*listing, alias), nullptr);
    // No other entry upper-cases to this name, so nothing takes the removed one's place.
    EXPECT_EQ(FirstCaseless(*listing, "LONG NAME.TXT"), nullptr);
    // The short name README went with its entry, so the look-up falls back on case: no host name
    // is spelled README, and Readme is the first caseless match.
    EXPECT_EQ(Resolve("CASES\\README").hostName, "Readme");
    // An exact host name comes before the caseless match, so this finds readme and not Readme,
    // which is earlier in byte order.
    EXPECT_EQ(Resolve("CASES\\readme").hostName, "readme");
}
