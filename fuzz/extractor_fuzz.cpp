// libFuzzer target for the extractor. The input is an archive file; whatever it holds, the
// extraction may write regular files (never setuid, setgid or sticky) into its target directory
// and nothing anywhere else; listing and testing it write nothing.
//
// Built by plover_fuzz (clang, -DPLOVER_FUZZ=ON); by hand, from the top of the tree:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/extractor_fuzz.cpp \
//       $(ls extractor/*.cpp | grep -v unzip_main) -lzip -lisal -o extractor_fuzz
//   ./extractor_fuzz -max_total_time=300 CORPUS_DIRECTORY
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "extractor/extractor.h"

namespace {

// The scratch place of this process: a directory holding the archive and the target directory.
struct Scratch {
    std::string root;
    std::string archive;
    std::string target;
};

Scratch MakeScratch() {
    char pattern[] = "/tmp/plover-extractor-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string root = pattern;
    return Scratch{root, root + "/archive.zip", root + "/out"};
}

void RemoveScratch();

// Made at the first input, removed at exit; never destroyed before that.
const Scratch& ScratchPlace() {
    static const Scratch* const scratch = [] {
        const Scratch* made = new Scratch(MakeScratch());
        std::atexit(RemoveScratch);
        return made;
    }();
    return *scratch;
}

// The target directory is removed after every input already.
void RemoveScratch() {
    const Scratch& scratch = ScratchPlace();
    unlink(scratch.archive.c_str());
    rmdir(scratch.target.c_str());
    rmdir(scratch.root.c_str());
}

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "extractor_fuzz: %s\n", what);
    std::abort();
}

std::vector<std::string> EntriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* opened = opendir(directory.c_str());
    Require(opened != nullptr, "a scratch directory is gone");
    while (dirent* item = readdir(opened)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(opened);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& scratch = ScratchPlace();
    {
        std::ofstream file(scratch.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Require(mkdir(scratch.target.c_str(), 0700) == 0, "cannot make the target directory");

    extractor::Request request;
    request.archivePath = scratch.archive;
    request.targetDirectory = scratch.target;
    request.askPassword = [](std::string& password) {
        password = "password";
        return true;
    };
    request.printLine = [](const std::string&) {};
    request.workers = 1 + static_cast<unsigned>(size % 2);
    // Listing and testing write nothing; an archive refused as a whole gets nothing written.
    extractor::List(request);
    request.mode = extractor::Mode::Test;
    extractor::Extract(request);
    Require(EntriesOf(scratch.target).empty(), "testing wrote a file");
    request.mode = extractor::Mode::Extract;
    const int code = extractor::Extract(request);
    Require(code != extractor::kArchiveUnusable || EntriesOf(scratch.target).empty(),
            "an archive refused as a whole had files written");

    // Nothing beside the target directory changed; in it, only regular files.
    std::vector<std::string> beside = EntriesOf(scratch.root);
    Require(beside.size() == 2, "an entry was written beside the target directory");
    struct stat status {};
    Require(stat(scratch.archive.c_str(), &status) == 0 &&
                static_cast<std::size_t>(status.st_size) == size,
            "the archive was changed");
    for (const std::string& name : EntriesOf(scratch.target)) {
        const std::string path = scratch.target + "/" + name;
        Require(lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode),
                "the target directory holds something other than a regular file");
        Require((status.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0,
                "a file was made setuid, setgid or sticky");
        unlink(path.c_str());
    }
    Require(rmdir(scratch.target.c_str()) == 0, "the target directory cannot be removed");
    return 0;
}
