// The ways out of a whole run of Plover on a terminal of its own, at the places where the chain
// has handed the terminal on: during a user's command from SHELL.RUN, at the extractor's
// password prompt, and at the batch's DEL question. SIGTERM and SIGHUP sent to `plover`, and the
// terminal's quit key, end the whole chain with the signal's exit code; after each no process of
// the run is left, the terminal has its modes as before, nothing outside the listed directory
// has changed, and the manager writes no SHELL.BAT after an end at the password prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Bin;
using testing_support::EndProcessesWith;
using testing_support::ProcessesGone;
using testing_support::PtySession;
using testing_support::Snapshot;
using testing_support::TempDir;
using testing_support::WaitForProcessNamed;

constexpr int kLimit_ms = 10000;  // only so that a fault ends the test instead of hanging it
constexpr char kListed[] = "GAMES";

void MakeArchive(const std::string& path, const std::string& password) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const std::string text(100000, 'x');
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t at = zip_file_add(archive, "inside.txt", source, 0);
    ASSERT_GE(at, 0);
    if (!password.empty()) {
        ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(at), ZIP_EM_AES_256,
                                          password.c_str()),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

enum class Place { UsersCommand, PasswordPrompt, DelQuestion };

struct End {
    const char* name;
    int signal;  // sent to plover; 0: the quit key typed
    int exitCode;
};

}  // namespace

TEST(ChainEndings, EveryEndAtEveryHandOverEndsTheWholeChainAndLeavesNothing) {
    const End ends[] = {{"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}, {"Ctrl+\\", 0, 131}};
    const struct {
        const char* name;
        Place place;
    } places[] = {{"a user's command", Place::UsersCommand},
                  {"the password prompt", Place::PasswordPrompt},
                  {"the DEL question", Place::DelQuestion}};
    for (const auto& place : places) {
        for (const End& end : ends) {
            SCOPED_TRACE(std::string(end.name) + " at " + place.name);
            TempDir drive;
            TempDir temporary;  // the launcher's run folder goes here
            drive.MakeFile("KEEP.TXT", "kept");
            drive.MakeFile(std::string(kListed) + "/SHELL.RUN",
                           place.place == Place::UsersCommand ? "sleep 100\r\n" : "echo hi\r\n");
            MakeArchive(drive.PathOf(std::string(kListed) + "/ARC.ZIP"),
                        place.place == Place::PasswordPrompt ? "secret" : "");
            const auto before = Snapshot(drive.path(), drive.PathOf(kListed));
            const std::string marker = testing_support::Marker() +
                                       std::to_string(static_cast<int>(place.place)) +
                                       std::to_string(end.signal);

            // plover started as a job by a shell that leads the terminal's session and outlives it,
            // as a terminal window's shell does: what plover leaves running is not ended by the
            // terminal's hang-up when plover ends. The shell itself does not hold the marker.
            PtySession::Options options;
            options.arguments = {
                "/bin/sh",
                "-c",
                "set -m; env \"$1\" \"$2\"; echo \"plover ended: $?.\"; exec sleep 60",
                "sh",
                marker,
                Bin("plover")};
            options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color",
                                   "TMPDIR=" + temporary.path(), "XDG_RUNTIME_DIR="};
            options.directory = drive.PathOf(kListed);
            PtySession session(options);
            ASSERT_TRUE(session.Started());
            ASSERT_TRUE(session.WaitFor("ARC.ZIP")) << session.Output();
            const pid_t plover = WaitForProcessNamed(marker, "plover");
            ASSERT_GT(plover, 0);
            session.Type("\r");
            switch (place.place) {
                case Place::UsersCommand:
                    ASSERT_GT(WaitForProcessNamed(marker, "sleep"), 0);
                    break;
                case Place::PasswordPrompt:
                    ASSERT_TRUE(session.WaitFor("Password: ")) << session.Output();
                    break;
                case Place::DelQuestion:
                    ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
                    break;
            }
            if (end.signal != 0) {
                kill(plover, end.signal);
            } else {
                session.Type("\x1c");
            }
            EXPECT_TRUE(
                session.WaitFor("plover ended: " + std::to_string(end.exitCode) + ".", kLimit_ms))
                << session.Output();
            EXPECT_TRUE(ProcessesGone(marker));
            EndProcessesWith(marker);
            EXPECT_TRUE(session.ModesAsBefore());
            EXPECT_EQ(Snapshot(drive.path(), drive.PathOf(kListed)), before);
            EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
            EXPECT_EQ(drive.Exists(std::string(kListed) + "/SHELL.BAT"),
                      place.place != Place::PasswordPrompt);
        }
    }
}
