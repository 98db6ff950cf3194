// A real temporary directory for tests of the file services: made anew under /tmp, removed with
// everything in it (read-only entries included) when the test ends.
#ifndef PLOVER_TESTS_SUPPORT_TEMP_DIR_H
#define PLOVER_TESTS_SUPPORT_TEMP_DIR_H

#include <map>
#include <string>

namespace testing_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's real host path (no symbolic link on the way), without a closing '/'.
    const std::string& path() const { return path_; }
    // The host path of `relative` inside the directory.
    std::string PathOf(const std::string& relative) const;

    // Make a file (and the directories on its way) with the given bytes; give its host path.
    std::string MakeFile(const std::string& relative, const std::string& contents = "") const;
    // Make a directory and those on its way; give its host path.
    std::string MakeDirectory(const std::string& relative) const;
    // The bytes of a file, "" when it cannot be read.
    std::string ReadFile(const std::string& relative) const;
    // Whether an entry of that name exists (a dangling symbolic link counts).
    bool Exists(const std::string& relative) const;

  private:
    std::string path_;
};

// Every file and directory under `root` outside `skipped` (and what is under it), each with its
// bytes ("(directory)" for a directory, nothing for a link or another kind of entry).
std::map<std::string, std::string> Snapshot(const std::string& root,
                                            const std::string& skipped = "");

}  // namespace testing_support

#endif
