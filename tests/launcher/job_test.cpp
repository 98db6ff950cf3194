// Plover as one job of an interactive shell with job control: stopped and continued as a whole,
// in the foreground and in the background, and ended from the keyboard by the terminal's quit
// key.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Bin;
using testing_support::Marker;

using testing_support::EndProcessesWith;
using testing_support::HostProcess;
using testing_support::ProcessesWith;
using testing_support::ProcessState;
using testing_support::PtySession;
using testing_support::TempDir;
using testing_support::WaitForProcessNamed;

constexpr char kPrompt[] = "plover-test$ ";
constexpr int kLimit_ms = 10000;  // only so that a fault ends the test instead of hanging it
// A sound archive without members (its end record alone): it extracts without a word.
const std::string kEmptyArchive("PK\x05\x06" + std::string(18, '\0'));

// Types a command line and waits for the next prompt after it.
void Command(PtySession& shell, const std::string& line) {
    const std::size_t from = shell.Output().size();
    shell.Type(line + "\r");
    EXPECT_TRUE(shell.WaitFor("\n", kLimit_ms, from)) << shell.Output();
    EXPECT_TRUE(shell.WaitFor(kPrompt, kLimit_ms, from + line.size())) << shell.Output();
}

// What the shell makes of `words` in a command of its own. The answer comes between "##" marks
// that the echo of the typed line does not show.
std::string Ask(PtySession& shell, const std::string& words) {
    const std::size_t from = shell.Output().size();
    shell.Type("echo \"@@" + words + "@@\" | tr @ '#'\r");
    if (!shell.WaitFor("##\r\n", kLimit_ms, from)) return "(no answer)";
    const std::string& output = shell.Output();
    const std::size_t start = output.find("##", from) + 2;
    const std::string answer = output.substr(start, output.find("##", start) - start);
    EXPECT_TRUE(shell.WaitFor(kPrompt, kLimit_ms, start)) << output;
    return answer;
}

struct JobProcesses {
    pid_t launcher = 0;
    pid_t manager = 0;
};

JobProcesses FindJob(const std::string& marker) {
    JobProcesses job;
    for (const HostProcess& process : ProcessesWith(marker)) {
        if (process.name == "plover") job.launcher = process.pid;
        if (process.name == "plover-manager") job.manager = process.pid;
    }
    return job;
}

// Types the command line that starts plover, the marker given to it alone; true once the list
// shows.
bool StartPlover(PtySession& shell, const std::string& marker) {
    const std::size_t from = shell.Output().size();
    shell.Type(marker + " " + Bin("plover") + "\r");
    return shell.WaitFor("ONE.ZIP", kLimit_ms, from);
}

// Escape ends the manager and with it plover: the prompt comes back after `from`, the exit code
// is 0, the terminal's modes are those of before and nothing of the run is left.
void EndWithEscape(PtySession& shell, const std::string& modesBefore, const std::string& marker,
                   std::size_t from) {
    shell.Type("\x1b");
    EXPECT_TRUE(shell.WaitFor(kPrompt, kLimit_ms, from)) << shell.Output().substr(from);
    EXPECT_EQ(Ask(shell, "$?"), "0");
    EXPECT_EQ(Ask(shell, "$(stty -g)"), modesBefore);
    EXPECT_FALSE(testing_support::ProcessesRunning(marker));
}

// Whether process `pid` reaches `state` within the limit.
bool ReachesState(pid_t pid, char state) {
    for (int waited_ms = 0; waited_ms < kLimit_ms; waited_ms += 10) {
        if (ProcessState(pid) == state) return true;
        usleep(10000);
    }
    return false;
}

// A drive whose start shows one archive in the list.
void OneArchive(const TempDir& drive) {
    drive.MakeFile("SHELL.RUN", "sh\r\n");
    drive.MakeFile("ONE.ZIP", kEmptyArchive);
}

// Starts plover from the shell and stops the whole job as `kill -TSTP -PGID` does (or with
// `stop`). Gives the job; both of its processes have stopped and the shell has the terminal
// again. With `launcherFirst` the launcher is stopped (SIGSTOP) before that, so that the shell
// has taken the terminal back already when the manager learns of the stop.
JobProcesses StartAndStop(PtySession& shell, const std::string& marker, bool launcherFirst = false,
                          int stop = SIGTSTP) {
    EXPECT_TRUE(StartPlover(shell, marker)) << shell.Output();
    JobProcesses job = FindJob(marker);
    EXPECT_GT(job.launcher, 0);
    EXPECT_GT(job.manager, 0);
    if (job.launcher <= 0 || job.manager <= 0) return job;
    const pid_t group = getpgid(job.launcher);
    EXPECT_EQ(group, job.launcher) << "the shell gives each job a process group of its own";
    EXPECT_EQ(getpgid(job.manager), group);

    std::size_t from = shell.Output().size();
    if (launcherFirst) {
        kill(job.launcher, SIGSTOP);
        EXPECT_TRUE(shell.WaitFor("Stopped", kLimit_ms, from)) << shell.Output();
        EXPECT_TRUE(shell.WaitFor(kPrompt, kLimit_ms, from)) << shell.Output();
        from = shell.Output().size();
    }
    kill(-group, stop);
    EXPECT_TRUE(ReachesState(job.manager, 'T'));
    EXPECT_TRUE(ReachesState(job.launcher, 'T'));
    if (!launcherFirst) {
        EXPECT_TRUE(shell.WaitFor("Stopped", kLimit_ms, from)) << shell.Output();
        EXPECT_TRUE(shell.WaitFor(kPrompt, kLimit_ms, from)) << shell.Output();
    }
    // The terminal is given back: the manager's screen is left, its modes are undone. SIGSTOP
    // leaves the program no say.
    if (stop != SIGSTOP) {
        EXPECT_TRUE(shell.WaitFor("\x1b[?1049l", kLimit_ms, from)) << shell.Output().substr(from);
    }
    return job;
}

// `fg` gives the job the terminal again: the screen is drawn anew and Escape ends the manager.
// When the stop left the program's screen (`leftScreen`), that screen is entered again before
// anything leaves it: leaving it restores the cursor saved on entering, which must be the one
// the shell has now, not the one of the program's start.
void ForegroundAndEnd(PtySession& shell, const std::string& modesBefore, const std::string& marker,
                      bool leftScreen = true) {
    const std::size_t from = shell.Output().size();
    shell.Type("fg\r");
    EXPECT_TRUE(shell.WaitFor("ONE.ZIP", kLimit_ms, from)) << shell.Output().substr(from);
    if (leftScreen) {
        const std::string& output = shell.Output();
        EXPECT_LT(output.find("\x1b[?1049h", from), output.find("\x1b[?1049l", from))
            << output.substr(from);
    }
    EndWithEscape(shell, modesBefore, marker, from);
}

// Each test has a drive of its own and a marker for what its runs start; whatever is left with
// the marker when the test ends is ended. Tests of plover as a job run it from an interactive
// bash on a terminal of its own, as in a terminal window; the marker is given only to the
// commands typed, so the shell itself never holds it.
class Job : public testing::Test {
  protected:
    // Starts the shell in the drive, waits for its prompt and reads the terminal's modes there,
    // before Plover runs.
    void OpenShell() {
        PtySession::Options options;
        options.arguments = {"/bin/bash", "--norc", "--noprofile", "-i"};
        options.environment = {"PS1=" + std::string(kPrompt), "HISTFILE=/dev/null",
                               "TERM=xterm-256color", "PLOVER_DRIVE=" + drive_.path()};
        options.directory = drive_.path();
        shell_ = std::make_unique<PtySession>(options);
        ASSERT_TRUE(shell_->Started());
        ASSERT_TRUE(shell_->WaitFor(kPrompt)) << shell_->Output();
        modesBefore_ = Ask(*shell_, "$(stty -g)");
    }
    // Leaves the shell, and ends what is left of the runs.
    void CloseShell() {
        if (shell_) {
            shell_->Type("exit\r");
            shell_->WaitForExit();
            shell_.reset();
        }
        EndProcessesWith(marker_);
    }
    void TearDown() override { CloseShell(); }

    PtySession& shell() { return *shell_; }
    // plover itself on a terminal of its own, without a shell, in the drive.
    PtySession::Options PloverAlone() const {
        PtySession::Options options;
        options.arguments = {Bin("plover")};
        options.environment = {"PLOVER_DRIVE=" + drive_.path(), "TERM=xterm-256color", marker_};
        options.directory = drive_.path();
        return options;
    }

    TempDir drive_;
    std::string marker_ = Marker();
    std::string modesBefore_;  // the terminal's modes at the shell's prompt, as `stty -g` says

  private:
    std::unique_ptr<PtySession> shell_;
};

// SIGTSTP as `kill -TSTP -PGID` sends it, and SIGSTOP, which the program cannot catch: after
// `fg` the manager takes its modes again and draws the screen anew.
TEST_F(Job, StoppedAsAWholeAndBroughtBackByFgShowsTheScreenAndTakesKeys) {
    OneArchive(drive_);
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        const std::string marker = marker_ + std::to_string(stop);
        ASSERT_NO_FATAL_FAILURE(OpenShell());
        JobProcesses job = StartAndStop(shell(), marker, false, stop);
        if (job.manager > 0) ForegroundAndEnd(shell(), modesBefore_, marker, stop == SIGTSTP);
        CloseShell();
    }
}

// The manager learns of the stop only once the shell has the terminal again: it still gives the
// terminal back, stops once, and one `fg` brings the screen back.
TEST_F(Job, AStopThatFindsTheShellInTheForegroundStopsTheManagerOnce) {
    OneArchive(drive_);
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    JobProcesses job = StartAndStop(shell(), marker_, true);
    if (job.manager > 0) ForegroundAndEnd(shell(), modesBefore_, marker_);
}

// Continued in the background first (`bg`), the job cannot use the terminal: the manager stops
// again as the terminal stops a background job that uses it, without drawing anything behind
// the shell's back and without taking the terminal's modes, and `fg` brings the screen back.
TEST_F(Job, ContinuedInTheBackgroundWaitsForTheForeground) {
    OneArchive(drive_);
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    JobProcesses job = StartAndStop(shell(), marker_);
    if (job.manager > 0) {
        const std::size_t from = shell().Output().size();
        Command(shell(), "bg");
        EXPECT_TRUE(ReachesState(job.manager, 'T'));
        EXPECT_TRUE(ReachesState(job.launcher, 'T'));
        EXPECT_EQ(Ask(shell(), "$(stty -g)"), modesBefore_);
        EXPECT_EQ(shell().Output().find("ONE.ZIP", from), std::string::npos)
            << shell().Output().substr(from);
        ForegroundAndEnd(shell(), modesBefore_, marker_);
    }
}

// Without a shell that could continue it (plover leads a session of its own, so its process
// group is orphaned), the system does not stop the job: the manager gives the terminal back,
// takes it again at once and goes on.
TEST_F(Job, AStopThatCannotHappenDoesNotHangTheJob) {
    OneArchive(drive_);
    PtySession session(PloverAlone());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("ONE.ZIP")) << session.Output();
    const std::size_t from = session.Output().size();
    kill(-getpgid(session.Pid()), SIGTSTP);
    EXPECT_TRUE(session.WaitFor("\x1b[?1049l", kLimit_ms, from)) << "given back";
    EXPECT_TRUE(session.WaitFor("ONE.ZIP", kLimit_ms, from)) << "and drawn again";
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
    EXPECT_FALSE(testing_support::ProcessesRunning(marker_));
}

// The terminal's quit key ends Plover even where the program itself offers no way out: on a
// drive without any archive the message and the chooser follow each other for ever.
TEST_F(Job, TheQuitKeyEndsPloverFromTheEmptyDirectoryLoop) {
    drive_.MakeFile("SHELL.RUN", "sh\r\n");
    PtySession session(PloverAlone());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("No ZIPs in current directory")) << session.Output();
    session.Type("\x1c");
    EXPECT_EQ(session.WaitForExit(), 131);
    EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
    EXPECT_FALSE(testing_support::ProcessesRunning(marker_));
}

// Stopped while the batch asks its question (the command interpreter in line mode waits for a
// key), the job comes back with `fg` once, and the answer goes on with the chain: the files are
// deleted and the manager's list comes back.
TEST_F(Job, StoppedAtTheBatchsQuestionGoesOnWithTheAnswerAfterFg) {
    drive_.MakeFile("SHELL.RUN", "\r\n");
    drive_.MakeFile("ONE.ZIP", kEmptyArchive);
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    std::size_t from = shell().Output().size();
    ASSERT_TRUE(StartPlover(shell(), marker_)) << shell().Output();
    shell().Type("\r");
    ASSERT_TRUE(shell().WaitFor("Are you sure (Y/N)?", kLimit_ms, from)) << shell().Output();
    const pid_t launcher = WaitForProcessNamed(marker_, "plover");
    const pid_t interpreter = WaitForProcessNamed(marker_, "plover-command");
    ASSERT_GT(launcher, 0);
    ASSERT_GT(interpreter, 0);
    from = shell().Output().size();
    kill(-getpgid(launcher), SIGTSTP);
    EXPECT_TRUE(ReachesState(interpreter, 'T'));
    EXPECT_TRUE(ReachesState(launcher, 'T'));
    EXPECT_TRUE(shell().WaitFor(kPrompt, kLimit_ms, from)) << shell().Output().substr(from);
    from = shell().Output().size();
    shell().Type("fg\r");
    EXPECT_TRUE(ReachesState(interpreter, 'S'));
    shell().Drain();
    shell().Type("y");
    EXPECT_TRUE(shell().WaitFor("ONE.ZIP", kLimit_ms, from)) << shell().Output().substr(from);
    EXPECT_FALSE(drive_.Exists("ONE"));
    EndWithEscape(shell(), modesBefore_, marker_, from);
}

// Ctrl+Z during a user's command from SHELL.RUN stops the whole job, the command with it, and
// the shell has the terminal; `fg` gives the command the terminal again, Ctrl+C then ends it
// alone and the batch goes on to its question.
TEST_F(Job, StoppedDuringAUsersCommandComesBackWithFgAndGoesOn) {
    drive_.MakeFile("SHELL.RUN", "sleep 100\r\n");
    drive_.MakeFile("ONE.ZIP", kEmptyArchive);
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    ASSERT_TRUE(StartPlover(shell(), marker_)) << shell().Output();
    shell().Type("\r");
    const pid_t command = WaitForProcessNamed(marker_, "sleep");
    const pid_t launcher = WaitForProcessNamed(marker_, "plover");
    ASSERT_GT(command, 0);
    std::size_t from = shell().Output().size();
    shell().Type("\x1a");
    EXPECT_TRUE(ReachesState(command, 'T'));
    EXPECT_TRUE(ReachesState(launcher, 'T'));
    EXPECT_TRUE(shell().WaitFor(kPrompt, kLimit_ms, from)) << shell().Output().substr(from);
    from = shell().Output().size();
    shell().Type("fg\r");
    EXPECT_TRUE(ReachesState(command, 'S'));
    shell().Type("\x03");
    EXPECT_TRUE(shell().WaitFor("Are you sure (Y/N)?", kLimit_ms, from))
        << shell().Output().substr(from);
    shell().Type("y");
    EXPECT_TRUE(shell().WaitFor("ONE.ZIP", kLimit_ms, from)) << shell().Output().substr(from);
    EndWithEscape(shell(), modesBefore_, marker_, from);
}

// An archive of one file encrypted with `password`.
void MakeEncryptedArchive(const std::string& path, const char* password) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const std::string text = "secret text";
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t at = zip_file_add(archive, "inside.txt", source, 0);
    ASSERT_GE(at, 0);
    ASSERT_EQ(
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(at), ZIP_EM_AES_256, password),
        0);
    ASSERT_EQ(zip_close(archive), 0);
}

// The quit key at the extractor's password prompt ends the whole job with 131, and the line of
// the prompt is finished: what the shell prints next starts a line of its own.
TEST_F(Job, TheQuitKeyAtThePasswordPromptFinishesItsLine) {
    drive_.MakeFile("SHELL.RUN", "sh\r\n");
    ASSERT_NO_FATAL_FAILURE(MakeEncryptedArchive(drive_.PathOf("ONE.ZIP"), "secret"));
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    ASSERT_TRUE(StartPlover(shell(), marker_)) << shell().Output();
    const std::size_t from = shell().Output().size();
    shell().Type("\r");
    ASSERT_TRUE(shell().WaitFor("Password: ", kLimit_ms, from)) << shell().Output().substr(from);
    shell().Type("\x1c");
    const std::size_t prompt = shell().Output().find("Password: ", from) + 10;
    EXPECT_TRUE(shell().WaitFor(kPrompt, kLimit_ms, prompt)) << shell().Output().substr(from);
    EXPECT_EQ(shell().Output().compare(prompt, 2, "\r\n"), 0) << shell().Output().substr(prompt);
    EXPECT_EQ(Ask(shell(), "$?"), "131");
    EXPECT_EQ(Ask(shell(), "$(stty -g)"), modesBefore_);
    EXPECT_TRUE(testing_support::ProcessesGone(marker_));
    EXPECT_FALSE(drive_.Exists("SHELL.BAT"));
}

}  // namespace
