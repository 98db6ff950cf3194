/*
 * Checks which error number the service calls leave behind, on a machine whose drive C: is a
 * temporary host directory. Failures arise in two ways: the host really refuses the request, or
 * the test arms a fault for one DOS operation just before the call. The number stays readable
 * through ServiceErrorNumber until a later call changes it, so the tests read it straight after
 * the call they judge. Other tests cover the file search, the current directory, and the drive and
 * version queries, planting stale numbers to show that success clears them.
 */
#include "services/dos_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/dos_constants.h"
#include "platform/machine.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "service_fixture.h"
#include "services/file_changes.h"
#include "services/internal_state.h"
#include "support/faults.h"

namespace {

using platform::DosOp;
using platform::Fault;
using platform::TestMachine;
using testing_support::Critical;
using testing_support::DosError;
using testing_support::ShortWrite;

// Drive C: is a fresh temporary directory; the machine starts in its root.
class FrameTest : public ServiceTest {};

// What the user's operations record when the host really fails them, and when the device
// fails (a critical error answered without asking).
TEST_F(FrameTest, HostFailuresRecordTheirErrorNumbers) {
    // FULL holds a file so that dropping it fails, and it also serves as the taken name in the
    // rename row.
    Write("FILE.TXT");
    MakeDirectory("FULL");
    Write("FULL/INSIDE.TXT");
    struct Case {
        const char* what;
        void (*operation)();
        int16_t number;
    };
    const Case cases[] = {
        {"a missing file", [] { services::EraseFile("NONE.TXT"); }, 53},
        {"a missing directory on the way", [] { services::EraseFile("NODIR\\A.TXT"); }, 76},
        {"a directory that is not empty", [] { services::DropDirectory("FULL"); }, 75},
        {"a missing directory to enter", [] { services::EnterDirectory("NODIR"); }, 76},
        {"another drive", [] { services::EnterDirectory("D:\\"); }, 77},
        {"a name that exists", [] { services::RenameEntry("FILE.TXT", "FULL"); }, 58},
        {"a name over 79 characters",
         [] { services::EraseFile(std::string(dos::kLongestName + 1, 'A')); }, 64},
    };
    // The number is not cleared between rows. Neighbouring rows expect different numbers, so a
    // value left by the row before cannot pass; keep that when adding a row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.operation();
        EXPECT_EQ(services::ServiceErrorNumber(), c.number);
    }
}

TEST_F(FrameTest, DeviceFailuresRecordTheirErrorNumbers) {
    Write("FILE.TXT");
    struct Case {
        uint16_t critical;
        int16_t number;
    };
    // Critical code on the left, recorded number on the right: 2 gives 71. Code 40 gives 127, as
    // 0x2A does in a later test.
    const Case cases[] = {{0, 70}, {1, 68},  {2, 71},  {7, 72},
                          {9, 27}, {10, 25}, {12, 57}, {40, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.critical);
        platform::InjectFault(DosOp::DeleteFile, 1, Critical(c.critical));
        services::EraseFile("FILE.TXT");
        EXPECT_EQ(services::ServiceErrorNumber(), c.number);
        // The failed delete must leave the file in place; the next row starts from it again.
        EXPECT_TRUE(drive_.Exists("FILE.TXT"));
    }
}

TEST_F(FrameTest, ErrorNumberIsSetReadAndJudged) {
    // Failure is told as -1 and success as 0, so a comparison with 1 would not work.
    EXPECT_EQ(services::ServiceFailed(), 0);
    services::SetServiceErrorNumber(61);
    EXPECT_EQ(services::ServiceErrorNumber(), 61);
    EXPECT_EQ(services::ServiceFailed(), -1);
    services::SetServiceErrorNumber(0);
    EXPECT_EQ(services::ServiceFailed(), 0);
}

TEST_F(FrameTest, FilePresentFindsFilesOfEveryAttributeButNoDirectory) {
    Write("PLAIN.ZIP");
    Write("lower.zip");
    Write("RO/LOCKED.ZIP");
    chmod(drive_.PathOf("RO/LOCKED.ZIP").c_str(), 0444);
    Write("HID/.secret");  // a host name with a leading dot is hidden
    MakeDirectory("ONLYDIR.ZIP");
    MakeDirectory("EMPTY");
    struct Row {
        const char* name;
        int16_t present;
    };
    // Case does not matter in either direction, and blanks after a name are ignored. The pattern
    // on EMPTY gives 0, so no directory entry counts as a file.
    const Row rows[] = {
        {"PLAIN.ZIP", -1},  {"plain.zip", -1}, {"LOWER.ZIP", -1},     {"*.ZIP", -1},
        {"RO\\*.*", -1},    {"HID\\*.*", -1},  {"\\\\PLAIN.ZIP", -1}, {"ONLYDIR.ZIP", 0},
        {"MISSING.ZIP", 0}, {"EMPTY\\*.*", 0}, {"PLAIN.ZIP   ", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The planted 99 shows that the call itself clears the number, also when nothing matches:
        // absence is an answer, not an error.
        services::SetServiceErrorNumber(99);
        EXPECT_EQ(services::FilePresent(row.name), row.present);
        EXPECT_EQ(services::ServiceErrorNumber(), 0);
    }
}

TEST_F(FrameTest, FilePresentRefusesUnusableNamesWithoutAskingDos) {
    for (const std::string& name : {std::string(), std::string(dos::kLongestName + 1, 'A')}) {
        SCOPED_TRACE(name.size());
        int calls = platform::DosCallCount(DosOp::FindFirst);
        EXPECT_EQ(services::FilePresent(name), 0);
        EXPECT_EQ(services::ServiceErrorNumber(), 64);
        EXPECT_EQ(platform::DosCallCount(DosOp::FindFirst), calls);
    }
    // A name of exactly kLongestName characters is still usable. The result is 0 here too, as no
    // such file exists, so the extra search call and a number other than 64 are what tell the two
    // cases apart.
    int calls = platform::DosCallCount(DosOp::FindFirst);
    EXPECT_EQ(services::FilePresent(std::string(dos::kLongestName, 'A')), 0);
    EXPECT_EQ(platform::DosCallCount(DosOp::FindFirst), calls + 1);
    EXPECT_NE(services::ServiceErrorNumber(), 64);
}

TEST_F(FrameTest, FilePresentReportsFailuresOtherThanNothingFound) {
    Write("PLAIN.ZIP");
    struct Row {
        uint16_t code;
        int16_t number;
    };
    // File not found and no more files both mean that nothing matched.
    const Row rows[] = {{2, 0}, {18, 0}, {3, 76}, {15, 77}, {5, 75}, {40, 127}};
    // PLAIN.ZIP exists, so the result 0 in these rows comes from the fault and not from a missing
    // file.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        platform::InjectFault(DosOp::FindFirst, 1, DosError(row.code));
        EXPECT_EQ(services::FilePresent("PLAIN.ZIP"), 0);
        EXPECT_EQ(services::ServiceErrorNumber(), row.number);
    }
}

TEST_F(FrameTest, CriticalErrorIsRecordedWithoutAQuestionAndTheHandlerPutBack) {
    Write("PLAIN.ZIP");
    struct Row {
        const char* what;
        Fault fault;
        int16_t number;
    };
    // The second argument of Critical refines the first: code 12 alone gives 57, with 0x20 it
    // gives 86 and with 0x21 it gives 85.
    const Row rows[] = {
        {"drive not ready", Critical(2), 71},
        {"write-protected", Critical(0), 70},
        {"general failure", Critical(12), 57},
        {"unknown critical code", Critical(0x2A), 127},
        {"sharing violation", Critical(12, 0x20), 86},
        {"lock violation", Critical(12, 0x21), 85},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string screen = Screen();
        platform::CriticalHandler before = platform::DosGetCriticalVector();
        platform::InjectFault(DosOp::FindFirst, 1, row.fault);
        // Starts at a value that is neither -1 nor 0, so the 0 below must have been assigned.
        int16_t present = 1;
        EXPECT_EQ(machine_->Run([&] { present = services::FilePresent("PLAIN.ZIP"); }),
                  TestMachine::kReturned);
        EXPECT_EQ(present, 0);
        EXPECT_EQ(services::ServiceErrorNumber(), row.number);
        EXPECT_EQ(Screen(), screen);
        EXPECT_EQ(platform::DosGetCriticalVector(), before);
        // The flag does not linger: the next operation runs normally.
        EXPECT_EQ(services::FilePresent("PLAIN.ZIP"), -1);
        EXPECT_EQ(services::ServiceErrorNumber(), 0);
    }
}

TEST_F(FrameTest, CurrentDirectoryOfGivesBackslashAndPath) {
    MakeDirectory("SUB/INNER");
    // All four spellings reach drive C:; the empty text stands for the current drive.
    for (const char* drive : {"C", "c", "", "C:"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(services::CurrentDirectoryOf(drive), "\\");
        EXPECT_EQ(services::ServiceErrorNumber(), 0);
    }
    services::EnterDirectory("SUB\\INNER");
    ASSERT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(services::CurrentDirectoryOf("c"), "\\SUB\\INNER");
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "\\SUB\\INNER");
    EXPECT_EQ(std::string(services::PathBuffer()), "\\SUB\\INNER");
}

TEST_F(FrameTest, CurrentDirectoryOfFailureGivesTheEmptyText) {
    platform::InjectFault(DosOp::CurrentDirectory, 1, DosError(15));
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "");
    EXPECT_EQ(services::ServiceErrorNumber(), 77);
    platform::InjectFault(DosOp::CurrentDirectory, 1, Critical(2));
    EXPECT_EQ(services::CurrentDirectoryOf("C"), "");
    EXPECT_EQ(services::ServiceErrorNumber(), 71);
    // No fault is armed here: the real refusal of a missing drive gives the same 77 as the
    // injected code 15 above.
    EXPECT_EQ(services::CurrentDirectoryOf("D"), "");  // drive C: is the only one
    EXPECT_EQ(services::ServiceErrorNumber(), 77);
}

TEST_F(FrameTest, DriveCodeAndVersionClearTheErrorNumber) {
    services::SetServiceErrorNumber(53);
    // 67 is the character code of the letter C.
    EXPECT_EQ(services::CurrentDriveCode(), 67);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    services::SetServiceErrorNumber(53);
    uint16_t version = platform::DosVersion();
    // DOS gives the major version in the low byte and the minor in the high byte. Version 3.30
    // arrives as 0x1E03 and becomes 3 * 100 + 30 = 330.
    EXPECT_EQ(services::DosVersionNumber(), (version & 0xFF) * 100 + (version >> 8));
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_GE(services::DosVersionNumber(), 300);  // new enough to be asked the extended error
}

}  // namespace
