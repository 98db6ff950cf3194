// A program run on a pseudo-terminal of its own, as a user's terminal would run it: the test
// types bytes, reads what the program shows, sends signals and reads the terminal's modes.
#ifndef PLOVER_TESTS_SUPPORT_PTY_SESSION_H
#define PLOVER_TESTS_SUPPORT_PTY_SESSION_H

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// How often `part` stands in `text`.
std::size_t CountOf(const std::string& text, const std::string& part);

class PtySession {
  public:
    struct Options {
        std::vector<std::string> arguments;    // arguments[0] is the program's path
        std::vector<std::string> environment;  // added to this process's, each "NAME=value"
        std::string directory;                 // where it starts; here when empty
        int rows = 25;
        int columns = 80;
        // Run in the child instead of a program, its result the exit code.
        std::function<int()> body{};
    };
    explicit PtySession(const Options& options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool Started() const { return child_ > 0; }
    pid_t Pid() const { return child_; }
    // The terminal's modes as the program sees them (the pseudo-terminal's slave side).
    termios Modes() const;
    // The modes the terminal had before the program started: read before the child exists.
    const termios& ModesBefore() const { return before_; }
    // The modes now agree with those before the start in every flag and control character.
    bool ModesAsBefore() const;
    // Waits until the terminal's modes satisfy `holds` (true) or `limit_ms` passes (false).
    bool WaitForModes(const std::function<bool(const termios&)>& holds, int limit_ms = 10000) const;

    void Type(const std::string& bytes);
    // The terminal's window takes a new size: the program gets SIGWINCH.
    void Resize(int rows, int columns);
    // Reads what the program wrote until `text` appears in the output from offset `from` on
    // (true) or `limit_ms` passes (false). The output is kept in Output().
    bool WaitFor(const std::string& text, int limit_ms = 10000, std::size_t from = 0);
    // Reads until `text` has appeared `times` times in all output (true) or `limit_ms` passes.
    bool WaitForTimes(const std::string& text, std::size_t times, int limit_ms = 10000);
    // Reads what arrives within `quiet_ms`.
    void Drain(int quiet_ms = 200);
    const std::string& Output() const { return output_; }

    // Waits for the program to end; its exit code (128 + signal for a signal), or -1 when it
    // had not ended within `limit_ms` (it is then killed).
    int WaitForExit(int limit_ms = 10000);

  private:
    bool ReadSome(int timeout_ms);
    int master_ = -1;
    pid_t child_ = -1;
    termios before_{};
    std::string output_;
    int exitCode_ = -2;
};

// The host path of one of Plover's built programs (the tests get their folder in PLOVER_BIN).
std::string Bin(const std::string& program);

// A text unique to the running test, "NAME=value", to put in the environment of every process a
// run starts and find them afterwards with ProcessesRunning.
std::string Marker();

// True when the two sets of modes agree in every flag and control character that a full-screen
// program changes.
bool SameModes(const termios& a, const termios& b);

// A process of the host as /proc shows it.
struct HostProcess {
    pid_t pid = 0;
    std::string name;  // the executable's name, as the kernel keeps it (at most 15 characters)
    char state = 0;    // 'R', 'S', 'T' (stopped) ...; 0 when it has gone
};

// The processes of the host, zombies left out, with `marker` in their environment or command
// line.
std::vector<HostProcess> ProcessesWith(const std::string& marker);

// The state of process `pid` ('T' when stopped), 0 when it has gone or is a zombie.
char ProcessState(pid_t pid);

// Whether any process of the host still runs `program` (its path) with `marker` in its
// environment or command line.
bool ProcessesRunning(const std::string& marker);

// The id of a process named `name` with `marker`, once one runs; 0 when none does within
// `limit_ms`.
pid_t WaitForProcessNamed(const std::string& marker, const std::string& name, int limit_ms = 10000);

// Whether every process with `marker` has gone within `limit_ms`.
bool ProcessesGone(const std::string& marker, int limit_ms = 10000);

// Kills every process with `marker`: what a failed test left running.
void EndProcessesWith(const std::string& marker);

}  // namespace testing_support

#endif
