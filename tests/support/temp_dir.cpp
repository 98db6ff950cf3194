/*
 * Gives a test its own directory under /tmp and helpers that make, read and list entries in it.
 * The helpers take paths relative to that directory and turn them into host paths through PathOf.
 * The destructor walks the tree twice, first to open up directories and then to delete.
 */
#include "support/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {
namespace {

// Adds read, write and search rights for the owner, so mode 0555 becomes 0755. Returning 0 keeps
// nftw walking.
int OpenUp(const char* path, const struct stat* status, int kind, FTW*) {
    if (kind == FTW_D || kind == FTW_DNR) chmod(path, (status->st_mode & 07777) | 0700);
    return 0;
}

int RemoveOne(const char* path, const struct stat*, int kind, FTW*) {
    if (kind == FTW_DP || kind == FTW_D || kind == FTW_DNR) {
        rmdir(path);
    } else {
        unlink(path);
    }
    return 0;
}

// Makes what stands before each '/', not the last part: "/a/b/c" gives "/a" and "/a/b". mkdir's
// failure on directories that exist already is ignored.
void MakeParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/plover-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    // /tmp may itself be a symbolic link, so the path is resolved once here.
    char* real = realpath(pattern, nullptr);
    path_ = real != nullptr ? real : pattern;
    std::free(real);
}

TempDir::~TempDir() {
    // Directories made read-only by a test are opened up first, so that nothing stays behind.
    nftw(path_.c_str(), OpenUp, 16, FTW_PHYS);
    // FTW_DEPTH gives the contents before their directory, as rmdir needs it empty; FTW_PHYS
    // removes links without following them.
    nftw(path_.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH);
}

std::string TempDir::PathOf(const std::string& relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
}

std::string TempDir::MakeFile(const std::string& relative, const std::string& contents) const {
    std::string path = PathOf(relative);
    MakeParents(path);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    return path;
}

std::string TempDir::MakeDirectory(const std::string& relative) const {
    std::string path = PathOf(relative);
    // The added '/' makes MakeParents create the last part too.
    MakeParents(path + "/");
    return path;
}

std::string TempDir::ReadFile(const std::string& relative) const {
    std::ifstream file(PathOf(relative), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool TempDir::Exists(const std::string& relative) const {
    struct stat status {};
    return lstat(PathOf(relative).c_str(), &status) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skipped) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string path = it->path().string();
        if (!skipped.empty() && path == skipped) {
            // Without this the iterator would still go down into the skipped directory.
            it.disable_recursion_pending();
            continue;
        }
        std::string bytes = it->is_directory() ? "(directory)" : "";
        if (it->is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        seen[path] = bytes;
    }
    return seen;
}

}  // namespace testing_support
