// The chain of one run of Plover: the launcher runs the manager, the batch the manager leaves in
// the command interpreter (which runs the extractor), and the manager again. What its programs
// share is written here once, for both sides: the run folder, the names of the environment that
// lead to it, the hand-off file and the alias record.
//
// The run folder is the launcher's, private, in XDG_RUNTIME_DIR, TMPDIR or /tmp, the first that
// is set to an absolute path and takes it: the hand-off file and the alias
// record lie in it, named to the programs by PLOVER_HANDOFF and PLOVER_ALIASES.
//
// The hand-off: the manager writes there the batch it has just written as SHELL.BAT: the file's
// host path, the subdirectory the batch works in (its DOS name and the device and inode of the
// directory the manager made and filled) and the batch's bytes themselves. The launcher starts
// the command interpreter in the batch's directory; the interpreter takes the hand-off (it is
// emptied) and runs those bytes, never what lies under the name SHELL.BAT by then, which anyone
// who may write the listed directory could have replaced. The interpreter then writes "PLOVER"
// and the host directory to start the manager in, a line each. A path that holds a line end
// could not be read back whole, so it is never handed off; half a hand-off is never left to be
// taken for one.
//
// The alias record: one line a short name given, appended under an flock of the file. Each line
// reads "A <device> <inode> <SHORT> <host name in hex> .", the directory named by its device and
// inode; the closing point tells a whole line from one that a program ended in the middle of.
// A directory that the drive removed gets the line "G <device> <inode> .": the short names its
// lines gave before it are gone with it (a directory made later may have the same inode). The
// launcher, between two programs, rewrites the record without the lines of gone directories and
// without the gone-lines, so that the record holds what the directories of the run still hold.
#ifndef PLOVER_PLATFORM_CHAIN_H
#define PLOVER_PLATFORM_CHAIN_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char kAliasesVariable[] = "PLOVER_ALIASES";
inline constexpr char kHandOffVariable[] = "PLOVER_HANDOFF";

// ---------------------------------------------------------------------------------------------
// The run folder (the launcher's side)

struct RunFolder {
    std::string folder;
    std::string aliases;  // the alias record, made empty
    std::string handOff;  // the hand-off file, made empty
};

// Makes the run folder with an empty record and hand-off, and names them in this process's
// environment for the programs it starts. False, with errno set, when the folder cannot be made.
bool MakeRunFolder(RunFolder& run);
// Removes the run folder and what the chain left in it.
void RemoveRunFolder(const RunFolder& run);
// Rewrites the alias record without the lines of gone directories and the gone-lines, when a
// gone-line lies at or after `checked` (the bytes looked at before, whole lines; the record is
// left as it is otherwise); `checked` is then the record's whole lines. Only while no program of
// the chain runs, under the record's lock; a record that cannot be locked, read or rewritten is
// left as it is.
void CompactAliasRecord(const RunFolder& run, off_t& checked);

// ---------------------------------------------------------------------------------------------
// The hand-off

// The hand-off file that PLOVER_HANDOFF names; nullptr when none (no launcher waits).
const char* HandOffFile();

// Empties the hand-off file, making it when it is missing.
void ClearHandOff(const std::string& file);
// The batch the manager hands off.
struct BatchHandOff {
    std::string batch;         // the host path of the SHELL.BAT written
    std::string subdirectory;  // the DOS name of the subdirectory, as the batch's lines name it
    uint64_t device = 0;       // the subdirectory the manager made, extracted into
    uint64_t inode = 0;
    std::string text;  // the batch's bytes, as written to SHELL.BAT
};

// What the manager writes: the batch to run. False when it cannot be written whole (nothing is
// then left to be taken for a hand-off), or the path or the subdirectory's name holds a line
// end or a blank.
bool WriteBatchHandOff(const std::string& file, const BatchHandOff& batch);
// Reads a batch hand-off; false when the file holds none (or half of one).
bool ReadBatchHandOff(const std::string& file, BatchHandOff& batch);
// What the interpreter does: reads the batch hand-off and empties the file, so that it is run
// once and a command of the batch that runs another interpreter does not take it for its own.
bool TakeBatchHandOff(const std::string& file, BatchHandOff& batch);
// Whether the file at `path` (not followed when a link, not waited for when a pipe) is a regular
// file that holds exactly `text`: what the manager wrote is still what lies under its name.
bool FileHoldsExactly(const std::string& path, const std::string& text);
// What the interpreter writes: the manager again, in `directory`. False as above.
bool WriteRestartHandOff(const std::string& file, const std::string& directory);
// What the launcher reads after each: the host path of the batch handed off ("" when none), and
// whether the manager is asked for again, with its directory.
std::string HandedOffBatch(const std::string& file);
bool HandedOffRestart(const std::string& file, std::string& directory);

// ---------------------------------------------------------------------------------------------
// The alias record

// Opens the record that PLOVER_ALIASES names, for reading and appending: a regular file, opened
// without blocking (the name might be a pipe). -1 when there is none.
int OpenAliasRecord();

// The record's lock for one reading of the record and what it appends. A program that cannot
// have it soon goes on without it.
class AliasRecordLock {
  public:
    explicit AliasRecordLock(int descriptor);
    ~AliasRecordLock();
    bool held() const { return held_; }
    AliasRecordLock(const AliasRecordLock&) = delete;
    AliasRecordLock& operator=(const AliasRecordLock&) = delete;

  private:
    int descriptor_ = -1;
    bool held_ = false;
};

struct AliasLine {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string_view shortName;  // in the line read
    std::string hostName;
};

// "A <device> <inode> ": how every line of a directory begins.
std::string AliasLineStart(uint64_t device, uint64_t inode);
// Appends one line to `lines`; `start` is its directory's AliasLineStart.
void AppendAliasLine(std::string& lines, std::string_view start, std::string_view hostName,
                     std::string_view shortName);
// Reads one line without its end. False when it is no record: its form is wrong, or the host
// name is no name of a directory's entry. The short name is left for the caller to judge.
bool ParseAliasLine(std::string_view line, AliasLine& record);

// Appends the line that says a directory is gone to `lines`.
void AppendGoneLine(std::string& lines, uint64_t device, uint64_t inode);
// Reads a gone-line without its end; false when the line is none.
bool ParseGoneLine(std::string_view line, uint64_t& device, uint64_t& inode);

// Takes in the whole lines appended since `consumed` (the bytes of the file taken in, whole
// lines), each handed to `take` without its end; a line still being written waits for the next
// look, and a line longer than any record is passed over. False when the file is to be left: it
// cannot be looked at, or it is larger than any run records (it is not Plover's).
bool ReadNewAliasLines(int descriptor, off_t& consumed, void (*take)(std::string_view line));
// Appends `lines`, whole lines, after ending a line that a program left unfinished, so that it
// spoils none of them. False when they could not be written: the file is to be left.
bool AppendAliasLines(int descriptor, std::string lines, off_t& consumed);

}  // namespace platform

#endif
