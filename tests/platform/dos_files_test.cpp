// The DOS file functions on a real temporary directory as drive C: searches, attributes, the
// error codes, DOS's own rules where the host differs, critical errors, faults on demand, file
// times, text files and the command interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "support/faults.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

using testing_support::Critical;
using testing_support::DosError;
using testing_support::ShortWrite;

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 leaves just the bytes written between the
    // quotes. A std::string made from the pointer alone would stop at the first NUL: "n\0u\0l\r\n"
    // has N = 8 and gives 7 bytes here, but would give 1 that way.
    return std::string(text, N - 1);
}

// Folds a result into one number that a table can compare: 0 stands for success, and the error
// field is read only when the call failed.
uint16_t CodeOf(const DosResult& result) {
    return result.failed ? result.error : 0;
}

// What the test's critical-error handler saw, and when.
struct HandlerLog {
    // Codes are appended in call order, and extendedErrors grows in step with them, so the same
    // index in both vectors belongs to the same call of the handler.
    std::vector<uint16_t> codes;
    std::vector<uint16_t> extendedErrors;  // DosExtendedError() asked inside the handler
};
// Global because the handler is a plain function that is given nothing but the critical code. It
// outlives each test, so SetUp has to empty it.
HandlerLog handlerLog;

uint8_t RecordingHandler(uint16_t criticalCode) {
    handlerLog.codes.push_back(criticalCode);
    // Asked here and not after the call, which shows that the extended error is already set when
    // the handler runs.
    handlerLog.extendedErrors.push_back(DosExtendedError());
    return 0;  // ignore, as the services answer
}

// Gives each test the same small drive and a machine started on it. Tests that search the root
// compare against the full list of names, so one more entry in SetUp changes what they must
// expect. The two dot names are there to appear as hidden entries under aliases, HIDDEN~1.ZIP and
// GIT~1.
class DosFilesTest : public testing_support::MachineTest {
  protected:
    void SetUp() override {
        handlerLog = HandlerLog{};
        drive_.MakeFile("A.ZIP", "first");
        drive_.MakeFile("B.ZIP", "second");
        drive_.MakeFile("README", "text");
        drive_.MakeFile(".hidden.zip", "hidden");
        drive_.MakeDirectory("SUBDIR");
        drive_.MakeFile("SUBDIR/INNER.ZIP", "inner");
        drive_.MakeDirectory(".git");
        Start();
    }
    // Ends the machine before the fixture itself is destroyed. MountedDriveTest relies on this
    // order: it calls this first and only then unmounts the file system the machine was using.
    void TearDown() override { machine_.reset(); }

    // Hides the base class's Start, which is why the call below names MachineTest explicitly.
    void Start(const std::string& directory = "") {
        TestMachine::Options options;
        options.directory = directory;
        MachineTest::Start(options);
    }

    // The names (and attribute bytes) that a search finds, in the order found.
    std::vector<std::string> Search(const char* pattern, uint16_t mask,
                                    bool withAttributes = false) {
        // 43 bytes is the size of a DOS search record: the attribute byte is at offset 21 and the
        // name at 30, which leaves 13 bytes for eight characters, a dot, three more and the
        // closing NUL. Each successful find overwrites the record, so the name is copied out
        // before the next step.
        std::array<uint8_t, 43> area{};
        DosSetTransferArea(area.data());
        std::vector<std::string> found;
        for (DosResult result = DosFindFirst(pattern, mask); !result.failed;
             result = DosFindNext()) {
            std::string name(reinterpret_cast<const char*>(area.data() + 30));
            if (withAttributes) {
                char attribute[8];
                std::snprintf(attribute, sizeof attribute, ":%02X", area[21]);
                name += attribute;
            }
            found.push_back(name);
        }
        return found;
    }
    // For searches whose order is not under test. The order is by bytes, so expected lists must
    // follow it: LINK.ZIP comes before LINKDIR because '.' is less than 'D'.
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

// The mask adds kinds of entry to the plain files: 0x02 hidden, 0x04 system, 0x10 directories. An
// entry is found only if the mask has all of these bits that the entry has, so 0x00 gives just
// A.ZIP and B.ZIP, while 0x27 also brings the hidden file and the pipe.
TEST_F(DosFilesTest, SearchesSelectEntriesByTheMaskAsDosDoes) {
    // A pipe is neither a file nor a directory. It is listed as a system entry, 04, and so stays
    // out of the searches below whose mask lacks that bit.
    ASSERT_EQ(mkfifo(drive_.PathOf("PIPE.ZIP").c_str(), 0666), 0);
    EXPECT_EQ(Sorted(Search("*.ZIP", 0x00, true)),
              (std::vector<std::string>{"A.ZIP:20", "B.ZIP:20"}));
    EXPECT_EQ(Sorted(Search("*.ZIP", 0x27, true)),
              (std::vector<std::string>{"A.ZIP:20", "B.ZIP:20", "HIDDEN~1.ZIP:22", "PIPE.ZIP:04"}));
    EXPECT_EQ(Sorted(Search("*.*", 0x10, true)),
              (std::vector<std::string>{"A.ZIP:20", "B.ZIP:20", "README:20", "SUBDIR:10"}));
    // 0x12 is directories and hidden entries together, which is what GIT~1 needs, being both.
    // PIPE.ZIP is still missing because 0x04 is not in the mask.
    EXPECT_EQ(
        Sorted(Search("*.*", 0x12)),
        (std::vector<std::string>{"A.ZIP", "B.ZIP", "GIT~1", "HIDDEN~1.ZIP", "README", "SUBDIR"}));
    // A lone star stands for the name part only and leaves the extension empty, so names with an
    // extension do not match, unlike with *.* above.
    EXPECT_EQ(Sorted(Search("*", 0x10)), (std::vector<std::string>{"README", "SUBDIR"}));
    EXPECT_EQ(Search("readme", 0x27), (std::vector<std::string>{"README"}));
    // The literal holds two backslashes before the name; they are taken as one, the root.
    EXPECT_EQ(Search("\\\\A.ZIP", 0x27), (std::vector<std::string>{"A.ZIP"}));
    EXPECT_EQ(Search("SUBDIR", 0x27), (std::vector<std::string>{}));
    EXPECT_EQ(Search("SUBDIR", 0x10), (std::vector<std::string>{"SUBDIR"}));
    EXPECT_EQ(Search("*.ZIP", 0x08), (std::vector<std::string>{})) << "there is no volume label";
}

// These lists are compared unsorted because the order is the point: "." and ".." come before the
// real entries. They count as directories, so they vanish without 0x10, and they are matched
// against the pattern too, so *.ZIP leaves them out. The root has none, as the *.* searches of the
// test before show.
TEST_F(DosFilesTest, ASubdirectoryReportsItsPointEntriesFirst) {
    EXPECT_EQ(Search("SUBDIR\\*.*", 0x10, true),
              (std::vector<std::string>{".:10", "..:10", "INNER.ZIP:20"}));
    EXPECT_EQ(Search("SUBDIR\\*.*", 0x00), (std::vector<std::string>{"INNER.ZIP"}));
    EXPECT_EQ(Search("SUBDIR\\*.ZIP", 0x10), (std::vector<std::string>{"INNER.ZIP"}));
    ASSERT_FALSE(DosChangeDirectory("SUBDIR").failed);
    EXPECT_EQ(Search("*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.ZIP"}));
}

TEST_F(DosFilesTest, FindFirstAndFindNextFailWithDosCodes) {
    std::array<uint8_t, 43> area{};
    DosSetTransferArea(area.data());
    drive_.MakeDirectory("EMPTY");
    // A first search that finds nothing gives 2, even in an empty directory that exists; 3 is kept
    // for a directory that is missing. Running out of entries later gives 18 instead.
    EXPECT_EQ(CodeOf(DosFindFirst("EMPTY\\*.*", 0x27)), 2) << "the directory is there";
    EXPECT_EQ(CodeOf(DosFindFirst("*.ARJ", 0x27)), 2);
    EXPECT_EQ(CodeOf(DosFindFirst("NODIR\\*.*", 0x27)), 3);
    EXPECT_EQ(CodeOf(DosFindFirst("D:*.*", 0x27)), 15);
    ASSERT_EQ(CodeOf(DosFindFirst("A.ZIP", 0x27)), 0);
    EXPECT_EQ(CodeOf(DosFindNext()), 18);
    EXPECT_EQ(CodeOf(DosFindNext()), 18);
    // Two files match, so B.ZIP or A.ZIP is still to come when the next search fails. If the
    // failed search left the old one in the area, DosFindNext would succeed with that file instead
    // of giving 18.
    ASSERT_EQ(CodeOf(DosFindFirst("*.ZIP", 0x00)), 0);
    EXPECT_EQ(CodeOf(DosFindFirst("*.ARJ", 0x00)), 2);
    EXPECT_EQ(CodeOf(DosFindNext()), 18) << "a new search ends the one the area held";
    std::array<uint8_t, 43> blank{};
    DosSetTransferArea(blank.data());
    EXPECT_EQ(CodeOf(DosFindNext()), 18) << "a transfer area without a search";
}

// A search belongs to its transfer area, not to the machine, so a program can walk one directory
// while it walks another. Two outer matches give two rounds, and each round starts a new inner
// search over six files and leaves it after the second.
TEST_F(DosFilesTest, SeveralTransferAreasSearchAtOnce) {
    for (int i = 0; i < 5; ++i) drive_.MakeFile("SUBDIR/F" + std::to_string(i) + ".ZIP");
    std::array<uint8_t, 43> outer{};
    std::array<uint8_t, 43> inner{};
    std::vector<std::string> outerNames;
    std::vector<std::string> innerNames;
    DosSetTransferArea(outer.data());
    DosResult outerResult = DosFindFirst("*.ZIP", 0x00);
    while (!outerResult.failed) {
        outerNames.emplace_back(reinterpret_cast<const char*>(outer.data() + 30));
        DosSetTransferArea(inner.data());
        ASSERT_FALSE(DosFindFirst("SUBDIR\\*.ZIP", 0x00).failed);
        ASSERT_FALSE(DosFindNext().failed);  // one step of the inner search, then back
        innerNames.emplace_back(reinterpret_cast<const char*>(inner.data() + 30));
        // DosFindNext goes on with whatever search the current area holds, so the outer area must
        // be put back first; otherwise this step would continue the inner search.
        DosSetTransferArea(outer.data());
        outerResult = DosFindNext();
    }
    EXPECT_EQ(outerResult.error, 18);
    EXPECT_EQ(Sorted(outerNames), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
    EXPECT_EQ(innerNames.size(), 2u);
    // The inner searches were left unfinished; a full one still sees every name.
    EXPECT_EQ(Search("SUBDIR\\*.ZIP", 0).size(), 6u);
}

// The attributes are derived from the host entry: 0x20 for a file, 0x10 for a directory, plus 0x02
// for a leading dot and 0x01 for a file without write permission. LOCKED.ZIP is 0x20 + 0x01 =
// 0x21. A directory does not get the read-only bit, so RODIR stays at 0x10.
TEST_F(DosFilesTest, AttributesTellWhatTheEntryIs) {
    drive_.MakeFile("LOCKED.ZIP");
    ASSERT_EQ(chmod(drive_.PathOf("LOCKED.ZIP").c_str(), 0444), 0);
    drive_.MakeDirectory("RODIR");
    ASSERT_EQ(chmod(drive_.PathOf("RODIR").c_str(), 0555), 0);
    struct Case {
        std::string name;
        uint16_t code;
        uint16_t attributes;
    };
    const std::vector<Case> cases = {
        {"A.ZIP", 0, 0x20},  {"HIDDEN~1.ZIP", 0, 0x22}, {"LOCKED.ZIP", 0, 0x21},
        {"SUBDIR", 0, 0x10}, {"GIT~1", 0, 0x12},        {"RODIR", 0, 0x10},
        {"\\", 0, 0x10},     {"NONE.ZIP", 2, 0},        {"NODIR\\A.ZIP", 3, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        uint16_t attributes = 0;
        EXPECT_EQ(CodeOf(DosGetAttributes(row.name.c_str(), attributes)), row.code);
        // The attributes are compared for successful calls only; the 0 in the failing rows is a
        // filler.
        if (row.code == 0) {
            EXPECT_EQ(attributes, row.attributes);
        }
    }
}

TEST_F(DosFilesTest, SymbolicLinksAreShownAsWhatTheyPointTo) {
    ASSERT_EQ(symlink("SUBDIR", drive_.PathOf("LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink("A.ZIP", drive_.PathOf("LINK.ZIP").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE", drive_.PathOf("DEAD.ZIP").c_str()), 0);
    // Both live links show the kind of their target, not a kind of their own. DEAD.ZIP is left out
    // because its target does not exist.
    EXPECT_EQ(Sorted(Search("*.*", 0x10, true)),
              (std::vector<std::string>{"A.ZIP:20", "B.ZIP:20", "LINK.ZIP:20", "LINKDIR:10",
                                        "README:20", "SUBDIR:10"}));
    uint16_t attributes = 0;
    EXPECT_EQ(CodeOf(DosGetAttributes("DEAD.ZIP", attributes)), 2);
    EXPECT_EQ(CodeOf(DosOpenFile("DEAD.ZIP", 0, attributes)), 2);
    // A plain host open that may create would follow the dangling link and make NOWHERE. The
    // create must refuse instead, which the check for NOWHERE confirms.
    EXPECT_EQ(CodeOf(DosCreateFile("DEAD.ZIP", 0, attributes)), 5) << "nothing made through it";
    EXPECT_FALSE(drive_.Exists("NOWHERE"));
    ASSERT_FALSE(DosChangeDirectory("LINKDIR").failed);
    std::string path;
    ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
    // The directory is named by the way it was entered, through the link, and not by the target
    // SUBDIR.
    EXPECT_EQ(path, "LINKDIR");
}

TEST_F(DosFilesTest, NothingIsWrittenThroughALinkAtTheLastPartOfAName) {
    testing_support::TempDir outside;
    outside.MakeFile("MINE.TXT", "outside");
    ASSERT_EQ(symlink("README", drive_.PathOf("IN.LNK").c_str()), 0);
    ASSERT_EQ(symlink(outside.PathOf("MINE.TXT").c_str(), drive_.PathOf("OUT.LNK").c_str()), 0);
    struct Row {
        const char* what;
        // Gives the different write calls one shape, a name in and a result out, so that every row
        // can be tried on every link name.
        std::function<DosResult(const char*)> call;
        uint16_t outsideCode;  // the link outside the drive is a dangling one
    };
    const Row rows[] = {
        {"create",
         [](const char* name) {
             uint16_t handle = 0;
             return DosCreateFile(name, 0, handle);
         },
         5},
        {"open to write",
         [](const char* name) {
             uint16_t handle = 0;
             return DosOpenFile(name, 1, handle);
         },
         2},
        {"open to read and write",
         [](const char* name) {
             uint16_t handle = 0;
             return DosOpenFile(name, 2, handle);
         },
         2},
        {"text lines", [](const char* name) { return WriteTextLines(name, {"ECHO written"}); }, 5},
    };
    for (const Row& row : rows) {
        // The lower-case spelling shows that the link is still noticed when the name has to be
        // matched without regard to case.
        for (const char* name : {"IN.LNK", "in.lnk", "OUT.LNK"}) {
            SCOPED_TRACE(std::string(row.what) + " " + name);
            // A link that stays on the drive is refused with 5 by each call. For the link that
            // leads outside, the code depends on the call: opening gives 2, as for a missing file,
            // while creating and writing text lines give 5, since the name itself is taken.
            EXPECT_EQ(CodeOf(row.call(name)), std::string(name) == "OUT.LNK" ? row.outsideCode : 5);
        }
    }
    // The codes alone would not show a file that was emptied before the refusal, so both targets
    // are read back.
    EXPECT_EQ(drive_.ReadFile("README"), "text");
    EXPECT_EQ(outside.ReadFile("MINE.TXT"), "outside");
    uint16_t handle = 0;
    EXPECT_FALSE(DosOpenFile("IN.LNK", 0, handle).failed) << "a link on the drive is read";
    EXPECT_EQ(CodeOf(DosOpenFile("OUT.LNK", 0, handle)), 2);
}

// A link that leads outside the drive, however it gets there, is a dangling one: not listed,
// not entered, opened or changed; a link that leads back inside is followed.
TEST_F(DosFilesTest, ALinkThatLeadsOutsideTheDriveIsDangling) {
    testing_support::TempDir outside;
    outside.MakeFile("DIR/MINE.TXT", "outside");
    // A relative way from the drive to the other directory, which works when both lie in the same
    // parent. For a path such as /tmp/abc the last slash is at 4, the rest from 5 on is abc, and
    // the result is ../abc.
    const std::string away = "../" + outside.path().substr(outside.path().rfind('/') + 1);
    const std::pair<std::string, const char*> links[] = {
        {outside.PathOf("DIR"), "ABS"},
        {away + "/DIR", "REL"},
        {"SUBDIR/../../" + away + "/DIR", "DOTS"},
        {"/", "ROOT"},
        {outside.PathOf("DIR/MINE.TXT"), "FILE.TXT"},
    };
    for (const auto& [target, name] : links) {
        ASSERT_EQ(symlink(target.c_str(), drive_.PathOf(name).c_str()), 0);
    }
    // These two are the counterpart to the links above: an absolute target, and one that passes
    // through "..", both ending on the drive. They are listed and can be opened, so neither form
    // of target is refused as such.
    ASSERT_EQ(symlink(drive_.PathOf("SUBDIR").c_str(), drive_.PathOf("BACK").c_str()), 0);
    ASSERT_EQ(symlink("SUBDIR/../A.ZIP", drive_.PathOf("AGAIN.ZIP").c_str()), 0);
    EXPECT_EQ(Sorted(Search("*.*", 0x10)), (std::vector<std::string>{"A.ZIP", "AGAIN.ZIP", "B.ZIP",
                                                                     "BACK", "README", "SUBDIR"}));
    for (const auto& [target, name] : links) {
        SCOPED_TRACE(name);
        // The links are tried in two places. As a part on the way to a name they give 3, like a
        // missing directory; as the last part they give 2, like a missing file. Changing to one
        // gives 3 because there the whole name is a directory.
        const std::string inside = std::string(name) + "\\MINE.TXT";
        uint16_t value = 0;
        EXPECT_EQ(CodeOf(DosGetAttributes(name, value)), 2);
        EXPECT_EQ(CodeOf(DosChangeDirectory(name)), 3);
        EXPECT_EQ(CodeOf(DosOpenFile(inside.c_str(), 0, value)), 3);
        EXPECT_EQ(CodeOf(DosCreateFile(inside.c_str(), 0, value)), 3);
        EXPECT_EQ(CodeOf(DosDeleteFile(inside.c_str())), 3);
        // The host could unlink or rename the link itself without touching its target, but to DOS
        // the name is not there, so the link has to stay.
        EXPECT_EQ(CodeOf(DosDeleteFile(name)), 2);
        EXPECT_EQ(CodeOf(DosRename(name, "NEW")), 2);
    }
    EXPECT_EQ(outside.ReadFile("DIR/MINE.TXT"), "outside");
    EXPECT_TRUE(drive_.Exists("FILE.TXT"));
    uint16_t handle = 0;
    EXPECT_FALSE(DosOpenFile("BACK\\INNER.ZIP", 0, handle).failed);
    EXPECT_FALSE(DosOpenFile("AGAIN.ZIP", 0, handle).failed);
}

// One search's files deleted through one look at their directory: what DosFindFirst and
// DosFindNext find, each deleted or refused as DosDeleteFile would, told in the search's order.
TEST_F(DosFilesTest, TheFilesOfOneSearchAreDeletedAsDosDeleteFileWould) {
    testing_support::TempDir outside;
    outside.MakeFile("MINE.TXT", "outside");
    drive_.MakeFile("GAMES/one.dat", "1");
    drive_.MakeFile("GAMES/TWO.DAT", "2");
    drive_.MakeFile("GAMES/.hidden", "h");
    drive_.MakeFile("GAMES/LOCKED.DAT", "ro");
    ASSERT_EQ(chmod(drive_.PathOf("GAMES/LOCKED.DAT").c_str(), 0444), 0);
    drive_.MakeFile("GAMES/INNER/DEEP.DAT", "deep");
    ASSERT_EQ(symlink("../A.ZIP", drive_.PathOf("GAMES/LINK.ZIP").c_str()), 0);
    ASSERT_EQ(symlink(outside.PathOf("MINE.TXT").c_str(), drive_.PathOf("GAMES/AWAY.TXT").c_str()),
              0);
    // The search runs first because the deletion below removes what it would find. Its order is
    // the host's to decide, so the expected codes are built from these names and not written out.
    // The mask 0x06 takes hidden and system files but no directories, which keeps INNER out.
    const std::vector<std::string> searched = Search("GAMES\\*.*", 0x06);
    std::vector<uint16_t> codes;
    // The callback is called once for each file found, after the attempt to delete it, and its
    // return value says whether to go on. A refused file is told only there: LOCKED.DAT gives 5 to
    // the callback while the whole call still succeeds.
    DosResult result = DosDeleteFound("GAMES\\*.*", 0x06, [&](const DosResult& deleted) {
        codes.push_back(CodeOf(deleted));
        return true;
    });
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(searched.size(), codes.size());
    std::vector<uint16_t> expected;
    for (const std::string& name : searched) expected.push_back(name == "LOCKED.DAT" ? 5 : 0);
    EXPECT_EQ(codes, expected);
    // LINK.ZIP is deleted as a link; its target A.ZIP is among the files kept below.
    for (const char* gone : {"GAMES/one.dat", "GAMES/TWO.DAT", "GAMES/.hidden", "GAMES/LINK.ZIP"}) {
        EXPECT_FALSE(drive_.Exists(gone)) << gone;
    }
    for (const char* kept :
         {"GAMES/LOCKED.DAT", "GAMES/INNER/DEEP.DAT", "GAMES/AWAY.TXT", "A.ZIP"}) {
        EXPECT_TRUE(drive_.Exists(kept)) << kept;
    }
    EXPECT_EQ(outside.ReadFile("MINE.TXT"), "outside");

    // A pattern, a fault at the second deletion, and a caller that stops after it.
    drive_.MakeFile("GAMES/X1.TXT", "x");
    drive_.MakeFile("GAMES/X2.TXT", "x");
    drive_.MakeFile("GAMES/X3.TXT", "x");
    drive_.MakeFile("GAMES/KEEP.DAT", "k");
    // Each deletion inside DosDeleteFound counts as one DeleteFile call, so the fault meets the
    // second file of the search.
    InjectFault(DosOp::DeleteFile, 2, DosError(19));
    codes.clear();
    result = DosDeleteFound("GAMES\\X?.TXT", 0, [&](const DosResult& deleted) {
        codes.push_back(CodeOf(deleted));
        // After the first file the list holds one code, 1 < 2, and the run goes on; after the
        // second it holds two and the run stops. X1.TXT is gone, X2.TXT survives by the fault and
        // X3.TXT is never tried. The checks below rely on the search taking the files in that
        // order.
        return codes.size() < 2;
    });
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 19}));
    EXPECT_FALSE(drive_.Exists("GAMES/X1.TXT"));
    EXPECT_TRUE(drive_.Exists("GAMES/X2.TXT"));
    EXPECT_TRUE(drive_.Exists("GAMES/X3.TXT"));
    EXPECT_TRUE(drive_.Exists("GAMES/KEEP.DAT"));

    // Nothing found, no such directory, a directory named: the search's codes, nothing deleted.
    const auto never = [](const DosResult&) {
        // For calls that must find nothing: being called at all is the failure.
        ADD_FAILURE() << "nothing is to be deleted";
        return true;
    };
    EXPECT_EQ(CodeOf(DosDeleteFound("GAMES\\*.ZZZ", 0x06, never)), 2);
    EXPECT_EQ(CodeOf(DosDeleteFound("NONE\\*.*", 0x06, never)), 3);
    EXPECT_EQ(CodeOf(DosDeleteFound("GAMES\\INNER", 0x06, never)), 2);
    EXPECT_TRUE(drive_.Exists("GAMES/INNER/DEEP.DAT"));
}

TEST_F(DosFilesTest, HostErrorsBecomeDosCodes) {
    drive_.MakeFile("FULL/ONE");
    drive_.MakeDirectory("EMPTY");
    drive_.MakeFile("LOCKED.ZIP", "keep");
    ASSERT_EQ(chmod(drive_.PathOf("LOCKED.ZIP").c_str(), 0444), 0);
    uint16_t handle = 0;
    std::string path;
    struct Case {
        const char* what;
        DosResult result;
        uint16_t code;
    };
    // The calls are all made while this list is built, from top to bottom, and checked only
    // afterwards. The rows share one drive, so a call that wrongly succeeds, such as deleting
    // A.ZIP, can change the results of rows below it. No open succeeds here, which is why handle 9
    // is certain not to be open.
    const std::vector<Case> cases = {
        {"open a missing file", DosOpenFile("NONE.ZIP", 0, handle), 2},
        {"open in a missing directory", DosOpenFile("NODIR\\A.ZIP", 0, handle), 3},
        {"open a directory", DosOpenFile("SUBDIR", 0, handle), 5},
        {"open with access code 3", DosOpenFile("A.ZIP", 3, handle), 12},
        {"open for writing a read-only file", DosOpenFile("LOCKED.ZIP", 1, handle), 5},
        {"make an existing directory", DosMakeDirectory("SUBDIR"), 5},
        {"make a directory over a file", DosMakeDirectory("A.ZIP"), 5},
        {"make a directory in a missing one", DosMakeDirectory("NODIR\\NEW"), 3},
        {"make a directory of an illegal name", DosMakeDirectory("A%B"), 3},
        {"remove a directory not empty", DosRemoveDirectory("FULL"), 5},
        {"remove a missing directory", DosRemoveDirectory("NONE"), 3},
        {"remove a file as a directory", DosRemoveDirectory("A.ZIP"), 3},
        {"delete a directory", DosDeleteFile("SUBDIR"), 5},
        {"delete a missing file", DosDeleteFile("NONE.ZIP"), 2},
        {"delete with wildcards", DosDeleteFile("*.ZIP"), 2},
        {"delete a read-only file", DosDeleteFile("LOCKED.ZIP"), 5},
        {"create over a directory", DosCreateFile("SUBDIR", 0, handle), 5},
        {"create over a read-only file", DosCreateFile("LOCKED.ZIP", 0, handle), 5},
        {"create in a missing directory", DosCreateFile("NODIR\\NEW.ZIP", 0, handle), 3},
        {"close a handle never opened", DosCloseFile(9), 6},
        {"close a handle below 5", DosCloseFile(1), 6},
        {"rename to another drive", DosRename("A.ZIP", "D:\\A.ZIP"), 17},
        {"rename a missing file", DosRename("NONE.ZIP", "NEW.ZIP"), 2},
        {"rename into a missing directory", DosRename("A.ZIP", "NODIR\\A.ZIP"), 3},
        {"change to a missing directory", DosChangeDirectory("NONE"), 3},
        {"change to a file", DosChangeDirectory("A.ZIP"), 3},
        {"change to another drive", DosChangeDirectory("E:\\"), 15},
        {"current directory of drive D", DosCurrentDirectory(4, path), 15},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CodeOf(row.result), row.code);
    }
    EXPECT_EQ(drive_.ReadFile("LOCKED.ZIP"), "keep");

    ASSERT_FALSE(DosChangeDirectory("EMPTY").failed);
    // EMPTY has nothing in it, so 16 can only come from its being the current directory; FULL
    // above got 5 for its contents. Both spellings must be recognised as that directory.
    EXPECT_EQ(CodeOf(DosRemoveDirectory("..\\EMPTY")), 16);
    EXPECT_EQ(CodeOf(DosRemoveDirectory(".")), 16);
    EXPECT_TRUE(drive_.Exists("EMPTY"));
}

// Handles below 5 are taken by DOS's standard devices, so twenty files get 5 to 24, and the next
// open or create fails with 4.
TEST_F(DosFilesTest, TwentyFilesAtMostAreOpenFromHandleFiveUp) {
    std::vector<uint16_t> handles;
    for (int i = 0; i < 20; ++i) {
        uint16_t handle = 0;
        ASSERT_FALSE(DosOpenFile("A.ZIP", 0, handle).failed) << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 24);
    uint16_t handle = 0;
    EXPECT_EQ(CodeOf(DosOpenFile("A.ZIP", 0, handle)), 4);
    EXPECT_EQ(CodeOf(DosCreateFile("NEW.ZIP", 0, handle)), 4);
    // A create without a free handle must be refused before it touches the disk, or an empty file
    // would be left behind.
    EXPECT_FALSE(drive_.Exists("NEW.ZIP"));
    ASSERT_FALSE(DosCloseFile(12).failed);
    EXPECT_EQ(CodeOf(DosCloseFile(12)), 6);
    ASSERT_FALSE(DosOpenFile("A.ZIP", 0, handle).failed);
    // With the other nineteen still open, 12 is the one free handle, so the next open has to give
    // it again.
    EXPECT_EQ(handle, 12);
}

TEST_F(DosFilesTest, FilesAreReadAndWrittenAsTheirModeAllows) {
    uint16_t reader = 0;
    uint16_t writer = 0;
    ASSERT_FALSE(DosOpenFile("A.ZIP", 0, reader).failed);
    ASSERT_FALSE(DosOpenFile("B.ZIP", 1, writer).failed);
    uint8_t buffer[16] = {};
    uint16_t done = 99;
    EXPECT_EQ(CodeOf(DosWriteFile(reader, buffer, 4, done)), 5);
    EXPECT_EQ(CodeOf(DosReadFile(writer, buffer, 4, done)), 5);
    ASSERT_FALSE(DosReadFile(reader, buffer, sizeof buffer, done).failed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), "first");
    // Reading at the end of a file is no error: the call succeeds with a count of 0, and a caller
    // must look at the count to stop.
    ASSERT_FALSE(DosReadFile(reader, buffer, sizeof buffer, done).failed);
    EXPECT_EQ(done, 0) << "at the end";
    // A write of no bytes cuts the file where it stands: at its start here.
    ASSERT_FALSE(DosWriteFile(writer, buffer, 0, done).failed);
    EXPECT_EQ(drive_.ReadFile("B.ZIP"), "");
    ASSERT_FALSE(DosCloseFile(reader).failed);
    ASSERT_FALSE(DosCloseFile(writer).failed);

    // Create empties an existing file and makes new ones with upper-case 8.3 names.
    uint16_t handle = 0;
    // Trailing spaces and lower case do not make a new name: this finds the existing A.ZIP and
    // empties it.
    ASSERT_FALSE(DosCreateFile("a.zip  ", 0, handle).failed);
    ASSERT_FALSE(DosCloseFile(handle).failed);
    EXPECT_EQ(drive_.ReadFile("A.ZIP"), "");
    ASSERT_FALSE(DosCreateFile("subdir\\newfile.text", 0, handle).failed);
    const uint8_t text[] = {'n', 'e', 'w'};
    ASSERT_FALSE(DosWriteFile(handle, text, 3, done).failed);
    EXPECT_EQ(done, 3);
    ASSERT_FALSE(DosCloseFile(handle).failed);
    // The directory is matched without regard to case, and the new name is put in upper case with
    // its extension cut to three characters, TEXT to TEX.
    EXPECT_EQ(drive_.ReadFile("SUBDIR/NEWFILE.TEX"), "new");
}

TEST_F(DosFilesTest, ARenameNeverReplacesAndMovesFilesOnly) {
    // To the host, case.zip and CASE.ZIP are two names; to DOS they are one. The row that renames
    // A.ZIP to CASE.ZIP would pass a plain host check for an existing target.
    drive_.MakeFile("case.zip", "lower");
    struct Case {
        const char* from;
        const char* to;
        uint16_t code;
    };
    // The target may not exist in any form: a file, a directory, or the source itself in another
    // case. The last row gives 3 because B.ZIP is a file and cannot be a directory on the way. A
    // host rename silently replaces a file, so the contents are read back after the loop.
    const std::vector<Case> cases = {
        {"A.ZIP", "B.ZIP", 5},       {"A.ZIP", "b.zip   ", 5},  {"A.ZIP", "SUBDIR", 5},
        {"A.ZIP", "a.zip", 5},       {"A.ZIP", "CASE.ZIP", 5},  {"SUBDIR", ".git", 5},
        {"SUBDIR", "\\\\README", 5}, {"SUBDIR", "B.ZIP\\X", 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        EXPECT_EQ(CodeOf(DosRename(row.from, row.to)), row.code);
    }
    EXPECT_EQ(drive_.ReadFile("A.ZIP"), "first");
    EXPECT_EQ(drive_.ReadFile("B.ZIP"), "second");
    EXPECT_EQ(drive_.ReadFile("case.zip"), "lower");

    EXPECT_EQ(CodeOf(DosRename("A.ZIP", "SUBDIR\\MOVED.ZIP")), 0);
    EXPECT_EQ(drive_.ReadFile("SUBDIR/MOVED.ZIP"), "first");
    EXPECT_FALSE(drive_.Exists("A.ZIP"));
    EXPECT_EQ(CodeOf(DosRename("b.zip", "verylongname.zip")), 0);
    EXPECT_EQ(drive_.ReadFile("VERYLONG.ZIP"), "second");
    drive_.MakeDirectory("OTHER");
    EXPECT_EQ(CodeOf(DosRename("OTHER", "SUBDIR\\OTHER")), 5) << "a directory stays in its parent";
    EXPECT_EQ(CodeOf(DosRename("OTHER", "RENAMED")), 0);
    EXPECT_TRUE(drive_.Exists("RENAMED"));
}

TEST_F(DosFilesTest, AShortWriteIsReportedAsSuchWithoutAnError) {
    uint16_t handle = 0;
    ASSERT_FALSE(DosCreateFile("FULL.ZIP", 0, handle).failed);
    // The write reports 3 of 10 bytes and success, so a caller learns of a full disk only by
    // comparing the count. The file position moves by those 3 bytes: the second write lands after
    // "012", giving "0120123456789".
    InjectFault(DosOp::WriteFile, 1, ShortWrite(3));
    const uint8_t data[] = "0123456789";
    uint16_t done = 0;
    DosResult result = DosWriteFile(handle, data, 10, done);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(done, 3);
    ASSERT_FALSE(DosWriteFile(handle, data, 10, done).failed);
    EXPECT_EQ(done, 10);
    ASSERT_FALSE(DosCloseFile(handle).failed);
    EXPECT_EQ(drive_.ReadFile("FULL.ZIP"), "0120123456789");
}

TEST_F(DosFilesTest, CriticalFaultsCallTheHandlerDuringTheCall) {
    DosSetCriticalVector(RecordingHandler);
    uint16_t handle = 0;
    // Every critical fault comes back to the caller as 83; only the handler and the extended error
    // tell them apart. Without a second argument the extended error is the critical code plus
    // 0x13: 0 gives 0x13 and 2 gives 0x15. With one, that value is used, so the two faults with
    // code 12 differ as 0x20 and 0x21.
    InjectFault(DosOp::CreateFile, 1, Critical(0));
    EXPECT_EQ(CodeOf(DosCreateFile("NEW.ZIP", 0, handle)), 83);
    EXPECT_FALSE(drive_.Exists("NEW.ZIP"));
    InjectFault(DosOp::OpenFile, 1, Critical(2));
    EXPECT_EQ(CodeOf(DosOpenFile("A.ZIP", 0, handle)), 83);
    InjectFault(DosOp::OpenFile, 1, Critical(12, 0x20));
    EXPECT_EQ(CodeOf(DosOpenFile("A.ZIP", 0, handle)), 83);
    InjectFault(DosOp::FindFirst, 1, Critical(12, 0x21));
    EXPECT_EQ(CodeOf(DosFindFirst("*.*", 0x27)), 83);
    EXPECT_EQ(handlerLog.codes, (std::vector<uint16_t>{0, 2, 12, 12}));
    EXPECT_EQ(handlerLog.extendedErrors, (std::vector<uint16_t>{0x13, 0x15, 0x20, 0x21}));
    // After the call the extended error still names the cause, not the 83 that the call returned.
    EXPECT_EQ(DosExtendedError(), 0x21);
    EXPECT_EQ(DosGetCriticalVector(), &RecordingHandler);
    EXPECT_FALSE(ScreenShows("Abort, Retry, Fail?"));
}

// No handler is set here, so the default one puts its question on the screen. Its text depends on
// the call as well as the fault: creating a file counts as writing, reading a file as reading.
TEST_F(DosFilesTest, TheHandlerBetweenCallsAsksDosQuestion) {
    uint16_t handle = 0;
    InjectFault(DosOp::CreateFile, 1, Critical(0));
    EXPECT_EQ(CodeOf(DosCreateFile("NEW.ZIP", 0, handle)), 83);
    EXPECT_TRUE(ScreenShows("Write protect error writing drive C")) << machine_->Dump();
    EXPECT_TRUE(ScreenShows("Abort, Retry, Fail?")) << machine_->Dump();
    InjectFault(DosOp::ReadFile, 1, Critical(2));
    uint8_t buffer[4];
    uint16_t done = 0;
    // Handle 5 is not open, since the create above failed. The result is 83 and not 6, so an
    // injected fault comes before the check of the handle.
    EXPECT_EQ(CodeOf(DosReadFile(5, buffer, 4, done)), 83);
    EXPECT_TRUE(ScreenShows("Not ready reading drive C")) << machine_->Dump();
}

TEST_F(DosFilesTest, FaultsMeetTheNthCallFromNow) {
    uint16_t handle = 0;
    ASSERT_FALSE(DosOpenFile("A.ZIP", 0, handle).failed);
    ASSERT_FALSE(DosCloseFile(handle).failed);
    EXPECT_EQ(DosCallCount(DosOp::OpenFile), 1);
    // The count starts at the injection, not at the start of the test: one open has already been
    // made, so the fault meets the third open in all. It is used up there, which gives 0, 5, 0.
    // The fault for MakeDirectory waits beside it, untouched by the opens.
    InjectFault(DosOp::OpenFile, 2, DosError(5));
    InjectFault(DosOp::MakeDirectory, 1, DosError(3));
    std::vector<uint16_t> codes;
    for (int i = 0; i < 3; ++i) {
        DosResult result = DosOpenFile("A.ZIP", 0, handle);
        codes.push_back(CodeOf(result));
        if (!result.failed) DosCloseFile(handle);
    }
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 5, 0}));
    EXPECT_EQ(DosCallCount(DosOp::OpenFile), 4);
    // The open after the fault succeeded, yet the extended error is still 5: success does not
    // clear it.
    EXPECT_EQ(DosExtendedError(), 5);
    EXPECT_EQ(CodeOf(DosMakeDirectory("NEWDIR")), 3);
    EXPECT_FALSE(drive_.Exists("NEWDIR"));
    InjectFault(DosOp::MakeDirectory, 1, DosError(5));
    ClearFaults();
    EXPECT_EQ(CodeOf(DosMakeDirectory("NEWDIR")), 0);
    EXPECT_TRUE(drive_.Exists("NEWDIR"));
    // A call that met a fault is counted like one that did not, and ClearFaults drops waiting
    // faults without setting the counts back.
    EXPECT_EQ(DosCallCount(DosOp::MakeDirectory), 2);
}

TEST_F(DosFilesTest, ACopyKeepsTheExactTimeOfItsSource) {
    // 2021-03-04 05:06:07.123456789 local time.
    tm local{};
    local.tm_year = 121;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    // The first entry is the access time, the second the modification time. Only the second has a
    // fraction, and it is the one that the copy must keep.
    timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive_.PathOf("A.ZIP").c_str(), times, 0), 0);

    uint16_t source = 0;
    uint16_t destination = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    ASSERT_FALSE(DosOpenFile("A.ZIP", 0, source).failed);
    ASSERT_FALSE(DosGetFileTime(source, time, date).failed);
    // A packed time has five bits for the seconds and counts them in twos: 7 / 2 = 3, which alone
    // would read back as 6. The odd second and the fraction are lost in the two words that the
    // caller passes on, so an exact copy means that DosSetFileTime has recognised the pair
    // DosGetFileTime gave.
    EXPECT_EQ(time, (5 << 11) | (6 << 5) | 3);
    EXPECT_EQ(date, ((2021 - 1980) << 9) | (3 << 5) | 4);
    ASSERT_FALSE(DosCreateFile("COPY.ZIP", 0, destination).failed);
    ASSERT_FALSE(DosSetFileTime(destination, time, date).failed);
    ASSERT_FALSE(DosCloseFile(destination).failed);
    ASSERT_FALSE(DosCloseFile(source).failed);
    struct stat copy {};
    ASSERT_EQ(stat(drive_.PathOf("COPY.ZIP").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);

    // A packed time that no 5700h gave is taken as it is: even seconds, no fraction.
    ASSERT_FALSE(DosOpenFile("B.ZIP", 1, destination).failed);
    ASSERT_FALSE(DosSetFileTime(destination, time + 1, date).failed);
    ASSERT_FALSE(DosCloseFile(destination).failed);
    ASSERT_EQ(stat(drive_.PathOf("B.ZIP").c_str(), &copy), 0);
    // Adding 1 to the packed time makes the seconds field 4, that is 8 seconds, one more than the
    // 7 of the source.
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec + 1);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 0);
}

TEST_F(DosFilesTest, TextFilesAreReadByDosLines) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CR ends a line and one LF right after it is dropped; any other LF is text. NULs are skipped,
    // even between CR and LF, and 1Ah ends the file. So "n\0ul\r\0\nx" gives "nul" and "x", while
    // "a\r\n\nb" gives "a" and "\nb". A last line without CR counts. Two literals are split after
    // \x1A because the letters that follow would be read as more hex digits. The last row is
    // longer than a 16-bit count can hold.
    const std::vector<Case> cases = {
        {Bytes(""), {}},
        {Bytes("one"), {"one"}},
        {Bytes("one\r\ntwo\r\n"), {"one", "two"}},
        {Bytes("one\rtwo\r"), {"one", "two"}},
        {Bytes("one\ntwo"), {"one\ntwo"}},
        {Bytes("a\r\n\r\nb"), {"a", "", "b"}},
        {Bytes("\r\n"), {""}},
        {Bytes("n\0u\0l\r\n"), {"nul"}},
        {Bytes("n\0ul\r\0\nx"), {"nul", "x"}},
        {Bytes("\0"), {}},
        {Bytes("end\r\n\x1A"
               "after\r\n"),
         {"end"}},
        {Bytes("cut\x1Ahere"), {"cut"}},
        {Bytes("\x1A"
               "first"),
         {}},
        {Bytes("\r"), {""}},
        {Bytes("\nfirst"), {"\nfirst"}},
        {Bytes("a\n\r\nb"), {"a\n", "b"}},
        {Bytes("a\r\r\nb"), {"a", "", "b"}},
        {Bytes("a\r\n\nb"), {"a", "\nb"}},
        {std::string(70000, 'x') + "\r\n", {std::string(70000, 'x')}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        drive_.MakeFile("SHELL.RUN", cases[i].bytes);
        // Starts with a line of its own to show that the lines read replace the list and are not
        // added to it.
        std::vector<std::string> lines = {"old"};
        ASSERT_FALSE(ReadTextLines("shell.run", lines).failed);
        EXPECT_EQ(lines, cases[i].lines);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(CodeOf(ReadTextLines("NONE.RUN", lines)), 2);
    EXPECT_EQ(CodeOf(ReadTextLines("SUBDIR", lines)), 5);
}

TEST_F(DosFilesTest, TextFilesAreWrittenWholeOrNotAtAll) {
    drive_.MakeFile("SHELL.BAT", "old contents that are longer");
    ASSERT_FALSE(WriteTextLines("shell.bat", {"@ECHO OFF", "", "PLOVER"}).failed);
    // The old text was longer, so this also shows that nothing of it remains after the new end.
    // The empty string becomes an empty line of its own.
    EXPECT_EQ(drive_.ReadFile("SHELL.BAT"), "@ECHO OFF\r\n\r\nPLOVER\r\n");
    ASSERT_FALSE(WriteTextLines("NEW.BAT", {}).failed);
    EXPECT_TRUE(drive_.Exists("NEW.BAT"));
    EXPECT_EQ(drive_.ReadFile("NEW.BAT"), "");

    // Unlike DosWriteFile, which succeeds with a smaller count, a short write here is a failure,
    // and the file is removed. The former contents are not brought back either.
    InjectFault(DosOp::WriteTextLines, 1, ShortWrite(4));
    DosResult result = WriteTextLines("SHELL.BAT", {"@ECHO OFF", "DEL X", "PLOVER"});
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(drive_.Exists("SHELL.BAT")) << "no batch file cut short is left behind";

    ASSERT_EQ(chmod(drive_.PathOf("README").c_str(), 0444), 0);
    EXPECT_EQ(CodeOf(WriteTextLines("README", {"x"})), 5);
    EXPECT_EQ(drive_.ReadFile("README"), "text");
    EXPECT_EQ(CodeOf(WriteTextLines("NODIR\\X.BAT", {"x"})), 3);
}

TEST_F(DosFilesTest, TheCurrentDirectoryIsGivenInShortNames) {
    drive_.MakeDirectory("Long Directory/deeper");
    std::string path = "unchanged";
    ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
    // The path is given without drive or leading backslash, so the root is an empty string.
    EXPECT_EQ(path, "");
    // Two ways of counting drives meet here: the current drive counts from 0, so C is 2, while
    // DosCurrentDirectory counts from 1, so C is 3, and 0 means the current drive.
    EXPECT_EQ(DosCurrentDrive(), 2);
    EXPECT_EQ(DosVersion(), 5);
    ASSERT_FALSE(DosChangeDirectory("\\\\LONGDI~1\\deeper   ").failed);
    ASSERT_FALSE(DosCurrentDirectory(3, path).failed);
    EXPECT_EQ(path, "LONGDI~1\\DEEPER");
    // The process's own directory moves with the DOS one. getcwd allocates the buffer when given
    // none, so it has to be freed.
    char* host = getcwd(nullptr, 0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(std::string(host), drive_.PathOf("Long Directory/deeper"));
    std::free(host);
    EXPECT_EQ(DosPathOfHost(drive_.PathOf("Long Directory/deeper")), "C:\\LONGDI~1\\DEEPER");
    EXPECT_EQ(DosPathOfHost(drive_.path()), "C:\\");
    EXPECT_EQ(DosPathOfHost("/"), drive_.path() == "/" ? "C:\\" : "");
    bool found = false;
    // Two steps up from Long Directory/deeper reach the root of the drive, and the result has the
    // host's spelling, INNER.ZIP, not the one typed.
    EXPECT_EQ(HostPathOfDos("..\\..\\SUBDIR\\inner.zip", found), drive_.PathOf("SUBDIR/INNER.ZIP"));
    EXPECT_TRUE(found);
    EXPECT_EQ(HostPathOfDos("\\NONE.ZIP", found), "");
    EXPECT_FALSE(found);
    ASSERT_FALSE(DosChangeDirectory("..").failed);
    ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
    EXPECT_EQ(path, "LONGDI~1");
    ASSERT_FALSE(DosChangeDirectory("\\").failed);
    ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
    EXPECT_EQ(path, "");
}

// The alias a directory on the way was given stays in the current directory's text while its
// parent changes: a name before it in byte order made later takes the next number.
TEST_F(DosFilesTest, TheCurrentDirectoryKeepsTheAliasesOfItsWay) {
    drive_.MakeDirectory("Long Directory/Inner Directory");
    ASSERT_FALSE(DosChangeDirectory("LONGDI~1\\INNERD~1").failed);
    std::string path;
    ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
    EXPECT_EQ(path, "LONGDI~1\\INNERD~1");
    // The space after "Long Dir" sorts before the "e" of "Long Directory", so numbering the parent
    // afresh would give ~1 to the newcomer and make the current directory's text point to it.
    drive_.MakeDirectory("Long Dir A");
    drive_.MakeDirectory("Long Directory/Inner Dir A");
    // Looked at twice, because the first look must not renumber the aliases for the second.
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        ASSERT_FALSE(DosCurrentDirectory(0, path).failed);
        EXPECT_EQ(path, "LONGDI~1\\INNERD~1");
    }
    bool found = false;
    EXPECT_EQ(HostPathOfDos("\\LONGDI~2", found), drive_.PathOf("Long Dir A"));
    EXPECT_EQ(HostPathOfDos("..\\INNERD~2", found), drive_.PathOf("Long Directory/Inner Dir A"));
}

TEST_F(DosFilesTest, TheCommandInterpreterRunsInTheCurrentDirectory) {
    // The script writes down its arguments, each followed by a bar, and then the drive variable.
    // It uses a relative file name, so the place where RAN.TXT appears shows the directory it ran
    // in.
    drive_.MakeFile("TOOLS/RUN.SH",
                    "#!/bin/sh\n"
                    "printf '%s|' \"$@\" > RAN.TXT\n"
                    "printf '%s|' \"$PLOVER_DRIVE\" >> RAN.TXT\n");
    ASSERT_EQ(chmod(drive_.PathOf("TOOLS/RUN.SH").c_str(), 0755), 0);
    ASSERT_EQ(setenv("COMSPEC", "C:\\TOOLS\\RUN.SH", 1), 0);
    ASSERT_FALSE(DosChangeDirectory("SUBDIR").failed);
    ASSERT_FALSE(RunCommandLine("PKUNZIP ..\\A").failed);
    // The command line arrives as one argument after /C, neither split at the space nor changed at
    // the backslash.
    EXPECT_EQ(drive_.ReadFile("SUBDIR/RAN.TXT"), "/C|PKUNZIP ..\\A|" + drive_.path() + "|");
    EXPECT_EQ(DosCallCount(DosOp::RunCommandLine), 1);

    ASSERT_EQ(setenv("COMSPEC", "C:\\TOOLS\\NONE.SH", 1), 0);
    EXPECT_EQ(CodeOf(RunCommandLine("X")), 2);
    ASSERT_EQ(setenv("COMSPEC", "C:\\TOOLS\\RUN.SH", 1), 0);
    InjectFault(DosOp::RunCommandLine, 1, DosError(8));
    EXPECT_EQ(CodeOf(RunCommandLine("X")), 8);
    // The environment belongs to the process and outlasts the test, so the variable is taken out
    // again for the tests that follow.
    unsetenv("COMSPEC");
}

// Real device faults, on small file systems of their own. Mounting needs privileges that a test
// run may not have; the test is skipped then.
class MountedDriveTest : public DosFilesTest {
  protected:
    // Mounts a tmpfs on a directory of the drive, so that DOS calls reach it as MNT. The path is
    // cleared again if the mount fails, because TearDown unmounts whatever mounted_ names.
    bool Mount(const char* options) {
        mounted_ = drive_.MakeDirectory("MNT");
        if (mount("tmpfs", mounted_.c_str(), "tmpfs", 0, options) != 0) {
            mounted_.clear();
            return false;
        }
        return true;
    }
    void TearDown() override {
        DosFilesTest::TearDown();
        // The machine is gone by now. A detaching unmount succeeds even if something still uses
        // the file system, and it has to come before the drive's directory is removed.
        if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    }
    std::string mounted_;
};

TEST_F(MountedDriveTest, AReadOnlyFileSystemIsAWriteProtectedDisk) {
    if (!Mount("size=64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
    drive_.MakeFile("MNT/OLD.ZIP", "old");
    // The file is made first and the file system switched to read-only afterwards, since nothing
    // can be put on it once it is.
    ASSERT_EQ(mount("tmpfs", mounted_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    DosSetCriticalVector(RecordingHandler);
    uint16_t handle = 0;
    EXPECT_EQ(CodeOf(DosCreateFile("MNT\\NEW.ZIP", 0, handle)), 83);
    EXPECT_EQ(CodeOf(DosCreateFile("MNT\\OLD.ZIP", 0, handle)), 83);
    EXPECT_EQ(CodeOf(DosMakeDirectory("MNT\\NEWDIR")), 83);
    EXPECT_EQ(CodeOf(DosDeleteFile("MNT\\OLD.ZIP")), 83);
    // Each of the four refused calls reached the handler with code 0, the same as an injected
    // write-protect fault, and the extended error below is 0 + 0x13. Searching still works, as the
    // last check shows.
    EXPECT_EQ(handlerLog.codes, (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(DosExtendedError(), 0x13);
    EXPECT_EQ(drive_.ReadFile("MNT/OLD.ZIP"), "old");
    EXPECT_EQ(Search("MNT\\*.ZIP", 0), (std::vector<std::string>{"OLD.ZIP"}));
}

TEST_F(MountedDriveTest, AFullDiskGivesAShortCount) {
    if (!Mount("size=64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
    uint16_t handle = 0;
    ASSERT_FALSE(DosCreateFile("MNT\\BIG.ZIP", 0, handle).failed);
    std::vector<uint8_t> block(32768, 'x');
    uint16_t done = 0;
    uint32_t total = 0;
    // 64k holds at most two blocks of 32768, so the third write comes back short at the latest and
    // ends the loop; eight rounds are only a bound. A full disk is no failure, hence the check
    // inside the loop.
    for (int i = 0; i < 8; ++i) {
        DosResult result = DosWriteFile(handle, block.data(), 32768, done);
        ASSERT_FALSE(result.failed);
        total += done;
        if (done < 32768) break;
    }
    EXPECT_LT(done, 32768);
    EXPECT_LE(total, 65536u);
    ASSERT_FALSE(DosCloseFile(handle).failed);
}
