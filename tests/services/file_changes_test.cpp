/*
 * Checks the services that change directories and files on drive C:, by looking at the host's
 * files as well as at the error number left behind. Faults are armed for a chosen DOS operation
 * just before a call, and call counts taken before and after show whether DOS was asked at all.
 * The copy tests go through Copy, whose stage tells how far DuplicateFile got: 0 for a refused
 * buffer, 1 for the source, 2 for the destination. A full success also ends at stage 2, so stage
 * and error number have to be read together.
 */
#include "services/file_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos_constants.h"
#include "platform/machine.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "service_fixture.h"
#include "services/dos_frame.h"
#include "services/internal_state.h"
#include "support/faults.h"

namespace {

namespace fs = std::filesystem;
using platform::DosOp;
using platform::Fault;
using platform::TestMachine;
using testing_support::Critical;
using testing_support::DosError;
using testing_support::ShortWrite;

// Bytes that differ from one position to the next, so that a misplaced chunk shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The 7 alone would repeat after 256 bytes, and a 4096-byte chunk is a multiple of that, so
    // swapped chunks would look alike. The term i / 251 breaks this: byte 0 is 0, while byte 4096
    // is (28672 + 16) & 0xFF = 16.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Drive C: is a fresh temporary directory; the machine starts in its root.
class FileChangesTest : public ServiceTest {
  protected:
    fs::path Host(const std::string& relative) const { return drive_.PathOf(relative); }
    std::string Read(const std::string& relative) const { return drive_.ReadFile(relative); }
    bool Exists(const std::string& relative) const { return drive_.Exists(relative); }
    // Makes a file read-only as the platform reports it: bit 0 of its attributes.
    void MakeReadOnly(const std::string& relative, const std::string& dosName);
    // Copies through a blank buffer of the given size and returns the stage. The error number
    // stays set for the caller to read.
    static int16_t Copy(const std::string& source, const std::string& destination,
                        std::size_t bufferSize = 4096) {
        std::string buffer(bufferSize, ' ');
        // No stage has this value, so it shows up if the service leaves the stage unset.
        int16_t stage = -1;
        int16_t result = services::DuplicateFile(source, destination, buffer, stage);
        // The stage is reported twice, as the return value and through the last argument, and both
        // must agree.
        EXPECT_EQ(result, stage);
        return stage;
    }
};

void FileChangesTest::MakeReadOnly(const std::string& relative, const std::string& dosName) {
    fs::permissions(Host(relative),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Asks the platform instead of relying on the host permissions, because the tests for number
    // 87 depend on this bit. A failed ASSERT leaves only this helper; the calling test goes on.
    uint16_t attributes = 0;
    ASSERT_FALSE(platform::DosGetAttributes(dosName.c_str(), attributes).failed);
    ASSERT_EQ(attributes & 1, 1) << "the platform does not report " << dosName << " read-only";
}

TEST_F(FileChangesTest, DirectoriesAreEnteredMadeAndDropped) {
    MakeDirectory("SUB/INNER");
    services::EnterDirectory("SUB         ");  // a list entry with its padding
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "\\SUB");
    services::EnterDirectory("\\\\SUB\\INNER");  // the root's "\" and then "\" and a name
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "\\SUB\\INNER");
    services::EnterDirectory("..");
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "\\SUB");

    // The machine is still in SUB, so the relative name lands in SUB/NEWDIR on the host.
    services::NewDirectory("NEWDIR");
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_TRUE(fs::is_directory(Host("SUB/NEWDIR")));
    services::DropDirectory("NEWDIR");
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_FALSE(Exists("SUB/NEWDIR"));
}

TEST_F(FileChangesTest, FailuresGiveTheirErrorNumbers) {
    Write("FULL/FILE.ZIP");
    Write("PLAIN.ZIP");
    struct Row {
        const char* what;
        std::function<void()> operation;
        int16_t number;
    };
    // A missing last name gives 53 for files, while a missing directory gives 76, whether it is
    // the target or on the way. Making a directory over an existing entry gives 75 for a file and
    // a directory alike.
    const Row rows[] = {
        {"enter a missing directory", [] { services::EnterDirectory("NOWHERE"); }, 76},
        {"make a directory below a missing one", [] { services::NewDirectory("NO\\NEW"); }, 76},
        {"make a directory over a file", [] { services::NewDirectory("PLAIN.ZIP"); }, 75},
        {"make a directory over a directory", [] { services::NewDirectory("FULL"); }, 75},
        {"drop a directory that is not empty", [] { services::DropDirectory("FULL"); }, 75},
        {"erase a missing file", [] { services::EraseFile("MISSING.ZIP"); }, 53},
        {"rename a missing file", [] { services::RenameEntry("MISSING.ZIP", "NEW.ZIP"); }, 53},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Needed because neighbouring rows share the numbers 76, 75 and 53; without it a number
        // from the row before could pass.
        services::SetServiceErrorNumber(0);
        row.operation();
        EXPECT_EQ(services::ServiceErrorNumber(), row.number);
    }
    // The refused calls must have left both existing files in place.
    EXPECT_TRUE(fs::is_regular_file(Host("PLAIN.ZIP")));
    EXPECT_TRUE(Exists("FULL/FILE.ZIP"));
}

TEST_F(FileChangesTest, UnusableNamesAreRefusedWithoutADosCall) {
    // The operation is the DOS call that the service would make with the name; its count must not
    // change.
    struct Row {
        const char* what;
        DosOp op;
        std::function<void(const std::string&)> operation;
    };
    const Row rows[] = {
        {"enter", DosOp::ChangeDirectory,
         [](const std::string& n) { services::EnterDirectory(n); }},
        {"make", DosOp::MakeDirectory, [](const std::string& n) { services::NewDirectory(n); }},
        {"drop", DosOp::RemoveDirectory, [](const std::string& n) { services::DropDirectory(n); }},
        {"erase", DosOp::DeleteFile, [](const std::string& n) { services::EraseFile(n); }},
        {"rename old", DosOp::Rename,
         [](const std::string& n) { services::RenameEntry(n, "NEW.ZIP"); }},
        {"rename new", DosOp::Rename,
         [](const std::string& n) { services::RenameEntry("OLD.ZIP", n); }},
        {"copy source", DosOp::OpenFile,
         [](const std::string& n) {
             std::string buffer(4096, ' ');
             int16_t stage = -1;
             services::DuplicateFile(n, "COPY.ZIP", buffer, stage);
             EXPECT_EQ(stage, 1);
         }},
    };
    for (const Row& row : rows) {
        // The two lengths just outside the usable range: no character, and one more than
        // kLongestName.
        for (const std::string& name : {std::string(), std::string(dos::kLongestName + 1, 'A')}) {
            SCOPED_TRACE(testing::Message() << row.what << ", " << name.size() << " characters");
            int calls = platform::DosCallCount(row.op);
            row.operation(name);
            // In the row for the new name, OLD.ZIP does not exist either. The number is 64 and not
            // 53, so both names are checked before DOS is asked.
            EXPECT_EQ(services::ServiceErrorNumber(), 64);
            EXPECT_EQ(platform::DosCallCount(row.op), calls);
        }
    }
}

TEST_F(FileChangesTest, NewDirectoryRefinesAccessDenied) {
    Write("PLAIN.ZIP");
    Write("LOCKED.ZIP");
    MakeReadOnly("LOCKED.ZIP", "LOCKED.ZIP");
    // DOS answers access denied for several reasons, and the service tells them apart by what it
    // finds under the name: an ordinary entry gives 75, a read-only one 87, and no entry at all
    // 67.
    services::NewDirectory("PLAIN.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 75);
    services::NewDirectory("LOCKED.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 87);
    // Refused, and no entry of that name to be seen: the directory is full.
    platform::InjectFault(DosOp::MakeDirectory, 1, DosError(5));
    services::NewDirectory("ROOM");
    EXPECT_EQ(services::ServiceErrorNumber(), 67);
    EXPECT_FALSE(Exists("ROOM"));
}

TEST_F(FileChangesTest, EraseFileDeletesAndRenameMoves) {
    Write("GONE.ZIP");
    Write("OLD.ZIP", "old bytes");
    MakeDirectory("SUB");
    services::EraseFile("GONE.ZIP    ");
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_FALSE(Exists("GONE.ZIP"));
    services::RenameEntry("OLD.ZIP     ", "NEW.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_FALSE(Exists("OLD.ZIP"));
    EXPECT_EQ(Read("NEW.ZIP"), "old bytes");
    // A new name with a path moves the file into that directory, with its contents unchanged.
    services::RenameEntry("NEW.ZIP", "SUB\\MOVED.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(Read("SUB/MOVED.ZIP"), "old bytes");
}

TEST_F(FileChangesTest, RenameNeverReplacesAnEntry) {
    Write("ONE.ZIP", "one");
    Write("TWO.ZIP", "two");
    MakeDirectory("DIR");
    // A taken name gives 58 whether it belongs to a file or to a directory.
    services::RenameEntry("ONE.ZIP", "TWO.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 58);
    services::RenameEntry("ONE.ZIP", "DIR");
    EXPECT_EQ(services::ServiceErrorNumber(), 58);
    EXPECT_EQ(Read("ONE.ZIP"), "one");
    EXPECT_EQ(Read("TWO.ZIP"), "two");
    EXPECT_TRUE(fs::is_directory(Host("DIR")));
    // A refusal with the old name gone stays access denied.
    platform::InjectFault(DosOp::Rename, 1, DosError(5));
    // Makes the attribute query that follows the refused rename answer file not found, although
    // ONE.ZIP is still on the disk, as the last check confirms.
    platform::InjectFault(DosOp::GetAttributes, 1, DosError(2));
    services::RenameEntry("ONE.ZIP", "THREE.ZIP");
    EXPECT_EQ(services::ServiceErrorNumber(), 75);
    EXPECT_EQ(Read("ONE.ZIP"), "one");
}

TEST_F(FileChangesTest, CriticalErrorEndsEveryOperationWithoutAQuestion) {
    Write("SOURCE.ZIP");
    MakeDirectory("SUB");
    struct Row {
        const char* what;
        DosOp op;
        std::function<void()> operation;
    };
    // Each row names the DOS call that its operation makes first, which is where the fault
    // strikes. For the copy that is the opening of the source, so no destination comes into being.
    const Row rows[] = {
        {"enter", DosOp::ChangeDirectory, [] { services::EnterDirectory("SUB"); }},
        {"make", DosOp::MakeDirectory, [] { services::NewDirectory("NEW"); }},
        {"drop", DosOp::RemoveDirectory, [] { services::DropDirectory("SUB"); }},
        {"erase", DosOp::DeleteFile, [] { services::EraseFile("SOURCE.ZIP"); }},
        {"rename", DosOp::Rename, [] { services::RenameEntry("SOURCE.ZIP", "NEW.ZIP"); }},
        {"copy", DosOp::OpenFile, [] { Copy("SOURCE.ZIP", "COPY.ZIP"); }},
    };
    struct Kind {
        Fault fault;
        int16_t number;
    };
    const Kind kinds[] = {{Critical(2), 71}, {Critical(0), 70}, {Critical(12, 0x20), 86}};
    // All rows and kinds share the same names. That works because a faulted call changes nothing:
    // if an erase went through, the rename and copy rows would find no SOURCE.ZIP.
    for (const Row& row : rows) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << row.what << ", error " << kind.number);
            const std::string screen = Screen();
            platform::CriticalHandler before = platform::DosGetCriticalVector();
            platform::InjectFault(row.op, 1, kind.fault);
            // A question to the user would need a key, and the script holds none, so coming back
            // with kReturned shows that nothing was asked.
            EXPECT_EQ(machine_->Run(row.operation), TestMachine::kReturned);
            EXPECT_EQ(services::ServiceErrorNumber(), kind.number);
            EXPECT_EQ(Screen(), screen);
            // The services put their own handling in place for the call, and the handler found
            // before must be back afterwards.
            EXPECT_EQ(platform::DosGetCriticalVector(), before);
        }
    }
    EXPECT_TRUE(Exists("SOURCE.ZIP"));
    EXPECT_FALSE(Exists("COPY.ZIP"));
}

TEST_F(FileChangesTest, DuplicateFileCopiesBytesAndModificationTime) {
    const std::string bytes = Pattern(100000);
    Write("SOURCE.ZIP", bytes);
    // Twice as long as the source, so a copy that did not cut the old file off would leave a tail
    // of x behind.
    Write("SUB/OLD.ZIP", std::string(200000, 'x'));  // an existing copy is replaced
    // The first entry is the access time and the second the modification time, which is the one
    // the copy must carry.
    const timespec times[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("SOURCE.ZIP").c_str(), times, 0), 0);
    struct Row {
        const char* destination;
        const char* host;
        // The sizes run from one more than kLongestName up to the whole source, so the bytes must
        // come out right whether the copy takes many rounds or few.
        std::size_t buffer;
    };
    const Row rows[] = {
        {"SUB\\COPY.ZIP", "SUB/COPY.ZIP", 4096},
        {"\\\\SUB\\OLD.ZIP", "SUB/OLD.ZIP", 4096},
        {"SMALL.ZIP", "SMALL.ZIP", dos::kLongestName + 1},  // the smallest usable buffer
        {"LARGE.ZIP", "LARGE.ZIP", 100000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        int closes = platform::DosCallCount(DosOp::CloseFile);
        EXPECT_EQ(Copy("SOURCE.ZIP", row.destination, row.buffer), 2);
        EXPECT_EQ(services::ServiceErrorNumber(), 0);
        // One close for the source and one for the destination; a missing one would leave a handle
        // open after each copy.
        EXPECT_EQ(platform::DosCallCount(DosOp::CloseFile), closes + 2);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print 100000 bytes.
        EXPECT_TRUE(Read(row.host) == bytes);
        struct stat copied {};
        ASSERT_EQ(stat(Host(row.host).c_str(), &copied), 0);
        EXPECT_EQ(copied.st_mtim.tv_sec, 1234567890);
        // The nanoseconds must match too. A DOS time counts in steps of two seconds, so a copy
        // made through one would lose them.
        EXPECT_EQ(copied.st_mtim.tv_nsec, 987654321);
    }
    EXPECT_TRUE(Read("SOURCE.ZIP") == bytes);
}

TEST_F(FileChangesTest, DuplicateFileEmptiesTheTypeAhead) {
    Write("SOURCE.ZIP");
    platform::DeliverKey(platform::BiosKey{'y', 0x15}, false);
    // This buffer is one byte too short, so the keys must be dropped before the size is checked.
    Copy("SOURCE.ZIP", "COPY.ZIP", dos::kLongestName);  // even a copy refused at once
    platform::BiosKey key;
    EXPECT_FALSE(platform::KeyboardPeek(key));
}

TEST_F(FileChangesTest, DuplicateFileWithAShortBufferTouchesNothing) {
    Write("SOURCE.ZIP");
    const int opens = platform::DosCallCount(DosOp::OpenFile);
    const int creates = platform::DosCallCount(DosOp::CreateFile);
    // One byte below the smallest usable size gives stage 0 and number 83, before either file is
    // opened or created.
    EXPECT_EQ(Copy("SOURCE.ZIP", "COPY.ZIP", dos::kLongestName), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 83);
    EXPECT_EQ(platform::DosCallCount(DosOp::OpenFile), opens);
    EXPECT_EQ(platform::DosCallCount(DosOp::CreateFile), creates);
    EXPECT_FALSE(Exists("COPY.ZIP"));
}

TEST_F(FileChangesTest, DuplicateFileStopsAtTheSourceOrTheDestination) {
    Write("SOURCE.ZIP", "source");
    Write("LOCKED.ZIP", "locked");
    MakeReadOnly("LOCKED.ZIP", "LOCKED.ZIP");
    struct Row {
        const char* what;
        const char* source;
        std::string destination;
        int16_t stage;
        int16_t number;
    };
    // Stage 1 means that the source could not be opened and stage 2 that the destination failed.
    // An unusable destination name is noticed only after the source is open, so it ends at stage 2
    // with number 64.
    const Row rows[] = {
        {"missing source", "MISSING.ZIP", "COPY.ZIP", 1, 53},
        {"source on a missing path", "NO\\SOURCE.ZIP", "COPY.ZIP", 1, 76},
        {"destination on a missing path", "SOURCE.ZIP", "NO\\COPY.ZIP", 2, 76},
        {"destination unusable", "SOURCE.ZIP", std::string(dos::kLongestName + 1, 'C'), 2, 64},
        {"destination read-only", "SOURCE.ZIP", "LOCKED.ZIP", 2, 87},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int opens = platform::DosCallCount(DosOp::OpenFile);
        int closes = platform::DosCallCount(DosOp::CloseFile);
        EXPECT_EQ(Copy(row.source, row.destination), row.stage);
        EXPECT_EQ(services::ServiceErrorNumber(), row.number);
        // The source is closed again when it was opened.
        int opened = platform::DosCallCount(DosOp::OpenFile) - opens;
        // In stage 1 the open itself failed, so there is no handle to close. In stage 2 the source
        // is open and must be closed once, although no destination handle exists.
        EXPECT_EQ(platform::DosCallCount(DosOp::CloseFile) - closes, row.stage == 2 ? 1 : 0);
        // A failed open counts as well, and the destination is not reached through OpenFile, so
        // the count is 1 in all rows.
        EXPECT_EQ(opened, 1);
    }
    EXPECT_FALSE(Exists("COPY.ZIP"));
    EXPECT_EQ(Read("SOURCE.ZIP"), "source");
    EXPECT_EQ(Read("LOCKED.ZIP"), "locked");
}

TEST_F(FileChangesTest, DuplicateFileThatFailsMidwayLeavesNoPartialCopy) {
    const std::string bytes = Pattern(20000);
    Write("SOURCE.ZIP", bytes);
    struct Row {
        const char* what;
        DosOp op;
        Fault fault;
        int16_t number;
    };
    // ShortWrite makes DOS store fewer bytes than asked without reporting an error. The service
    // has to compare the counts and take a shortfall as a full disk, number 61.
    const Row rows[] = {
        {"disk full", DosOp::WriteFile, ShortWrite(100), 61},
        {"disk full, nothing stored", DosOp::WriteFile, ShortWrite(0), 61},
        {"write refused", DosOp::WriteFile, DosError(5), 75},
        {"read refused", DosOp::ReadFile, DosError(5), 75},
        {"read with a bad handle", DosOp::ReadFile, DosError(6), 52},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Strikes at the second call, so the copying has already begun and there is a partial file
        // to remove.
        platform::InjectFault(row.op, 2, row.fault);
        EXPECT_EQ(Copy("SOURCE.ZIP", "COPY.ZIP"), 2);
        EXPECT_EQ(services::ServiceErrorNumber(), row.number);
        EXPECT_FALSE(Exists("COPY.ZIP"));
        EXPECT_TRUE(Read("SOURCE.ZIP") == bytes);
    }
}

TEST_F(FileChangesTest, DuplicateFileStoppedByACriticalErrorKeepsThePartialCopy) {
    const std::string bytes = Pattern(20000);
    Write("SOURCE.ZIP", bytes);
    // Strikes at the third write. If each round fills the 4096-byte buffer, 8192 of the 20000
    // bytes are stored by then.
    platform::InjectFault(DosOp::WriteFile, 3, Critical(2));
    int16_t stage = -1;
    EXPECT_EQ(machine_->Run([&] { stage = Copy("SOURCE.ZIP", "COPY.ZIP"); }),
              TestMachine::kReturned);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(services::ServiceErrorNumber(), 71);
    // Unlike the ordinary failures above, a critical error ends the work without deleting the
    // destination. The check is an ASSERT because the lines below read that file.
    ASSERT_TRUE(Exists("COPY.ZIP"));
    const std::string partial = Read("COPY.ZIP");
    EXPECT_LT(partial.size(), bytes.size());
    // What was stored must be an unbroken beginning of the source, whatever its length.
    EXPECT_EQ(partial, bytes.substr(0, partial.size()));
}

TEST_F(FileChangesTest, DuplicateFileReportsAFailedDateAndTime) {
    Write("SOURCE.ZIP", "source");
    platform::InjectFault(DosOp::GetFileTime, 1, DosError(6));
    // The source's time is read before the destination is created, so a failure there still counts
    // as stage 1 and leaves no new file.
    EXPECT_EQ(Copy("SOURCE.ZIP", "COPY.ZIP"), 1);
    EXPECT_EQ(services::ServiceErrorNumber(), 52);
    EXPECT_FALSE(Exists("COPY.ZIP"));
    // Every byte is there but the time is not: the copy stays, the failure is told.
    platform::InjectFault(DosOp::SetFileTime, 1, DosError(6));
    EXPECT_EQ(Copy("SOURCE.ZIP", "COPY.ZIP"), 2);
    EXPECT_EQ(services::ServiceErrorNumber(), 52);
    EXPECT_EQ(Read("COPY.ZIP"), "source");
}

}  // namespace

TEST_F(FileChangesTest, DuplicateFileOntoItsOwnSourceIsRefusedAndLeavesItWhole) {
    const std::string bytes = Pattern(50000);
    Write("SUB/SOURCE.ZIP", bytes);
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("SUB/SOURCE.ZIP").c_str(), times, 0), 0);
    // The link's target is relative to the directory that holds the link, here the root of the
    // drive.
    ASSERT_EQ(symlink("SUB", Host("LINK").c_str()), 0);
    ASSERT_EQ(link(Host("SUB/SOURCE.ZIP").c_str(), Host("HARD.ZIP").c_str()), 0);
    // None of these matches the source's name as text, so comparing names is not enough; the files
    // themselves must be recognised as the same.
    const char* destinations[] = {
        "LINK\\SOURCE.ZIP",       // a directory that is a symbolic link to the source's
        "sub\\.\\source.zip   ",  // the same path spelled another way
        "C:\\SUB\\..\\SUB\\SOURCE.ZIP",
        "HARD.ZIP",  // another name of the same file
    };
    for (const char* destination : destinations) {
        SCOPED_TRACE(destination);
        int creates = platform::DosCallCount(DosOp::CreateFile);
        int writes = platform::DosCallCount(DosOp::WriteFile);
        EXPECT_EQ(Copy("SUB\\SOURCE.ZIP", destination), 2);
        EXPECT_EQ(services::ServiceErrorNumber(), 75);  // access denied
        // The create call is made and is the one that refuses. Creating normally empties an
        // existing file, so if it went through, the source would be lost before its bytes were
        // copied. The unchanged write count shows that the copy stopped there.
        EXPECT_EQ(platform::DosCallCount(DosOp::CreateFile), creates + 1);
        EXPECT_EQ(platform::DosCallCount(DosOp::WriteFile), writes);
        EXPECT_TRUE(Read("SUB/SOURCE.ZIP") == bytes);
        struct stat source {};
        ASSERT_EQ(stat(Host("SUB/SOURCE.ZIP").c_str(), &source), 0);
        EXPECT_EQ(source.st_mtim.tv_sec, 1234567890);
        // The modification time must not move either: a refused copy does not set the time on its
        // destination, which here is the source itself.
        EXPECT_EQ(source.st_mtim.tv_nsec, 500);
    }
    // Onto another file it still copies.
    EXPECT_EQ(Copy("SUB\\SOURCE.ZIP", "OTHER.ZIP"), 2);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_TRUE(Read("OTHER.ZIP") == bytes);
}
