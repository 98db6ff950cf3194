// Differential libFuzzer target for the extractor's model of an archive. For every input: the
// members the listing shows are those the test reads and the extraction plans (one line each,
// directories aside), and an archive refused by one mode is refused by all three. On an archive
// of sound plain members (stored or deflated, not encrypted) that both the model and libzip read,
// the two read the same names, and a member libzip reads whole the model reads to the same
// bytes.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/extractor.h"
#include "member.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "model_differential_fuzz: %s\n", what);
    std::abort();
}

struct Scratch {
    std::string archive;
    std::string target;
};

const Scratch& ScratchPlace() {
    static const Scratch* const scratch = [] {
        char pattern[] = "/tmp/plover-model-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        return new Scratch{std::string(pattern) + "/archive.zip", std::string(pattern) + "/out"};
    }();
    return *scratch;
}

// The lines of one mode and its exit code.
struct ModeRun {
    int code = -1;
    std::vector<std::string> lines;
};

ModeRun RunMode(const std::string& path, int mode) {
    ModeRun run;
    extractor::Request request;
    request.archivePath = path;
    request.targetDirectory = ScratchPlace().target;
    request.askPassword = [](std::string& password) {
        password = "password";
        return true;
    };
    request.printLine = [&run](const std::string& line) { run.lines.push_back(line); };
    request.printError = [&run](const std::string& line) { run.lines.push_back(line); };
    request.workers = 1;
    if (mode == 0) {
        run.code = extractor::List(request);
    } else {
        request.mode = mode == 1 ? extractor::Mode::Test : extractor::Mode::Extract;
        run.code = extractor::Extract(request);
    }
    return run;
}

void ClearTarget() {
    const std::string& target = ScratchPlace().target;
    const std::string command = "rm -rf '" + target + "'";
    Require(std::system(command.c_str()) == 0, "cannot clear the target directory");
}

// The member's bytes through the model, false when it cannot read them.
bool ModelBytes(const extractor::ArchiveModel& model, const extractor::ArchiveMember& member,
                std::string& bytes) {
    const int fd = memfd_create("member", MFD_CLOEXEC);
    Require(fd >= 0, "memfd_create failed");
    extractor::MemberReader reader;
    reader.archive = model.fd;
    std::atomic<std::uint64_t> written{0};
    const std::atomic<bool> stop{false};
    std::string detail;
    const extractor::MemberSink sink{fd, &written, &stop};
    const bool read =
        extractor::CopyPlainMember(reader, member, sink, detail) == extractor::Outcome::Extracted;
    extractor::CloseMemberReader(reader);
    bytes.assign(static_cast<std::size_t>(written.load()), '\0');
    if (read && !bytes.empty()) Require(pread(fd, bytes.data(), bytes.size(), 0) >= 0, "pread");
    close(fd);
    return read;
}

bool LibzipBytes(zip_t* archive, std::size_t index, std::string& bytes) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) return false;
    bytes.clear();
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
    return n == 0;
}

void CompareWithLibzip(const std::string& path) {
    extractor::ArchiveModel model = extractor::ReadArchiveModel(path);
    if (model.failure != extractor::ModelFailure::None) return;
    // Sound and plain: every member's local header found, its data inside the archive, stored or
    // deflated. (libzip may take another end record for an archive with a damaged member.)
    bool plain = true;
    for (const extractor::ArchiveMember& member : model.members)
        plain =
            plain && extractor::IsPlain(member) && member.damage == extractor::MemberDamage::None;
    int error = 0;
    zip_t* archive = plain ? zip_open(path.c_str(), ZIP_RDONLY, &error) : nullptr;
    if (archive != nullptr) {
        Require(zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(model.members.size()),
                "libzip and the model count other members");
        for (std::size_t i = 0; i < model.members.size(); ++i) {
            const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
            // libzip gives a name as C text, its zero bytes made blanks.
            std::string stored(extractor::StoredNameOf(model, i));
            std::replace(stored.begin(), stored.end(), '\0', ' ');
            Require(name != nullptr && stored == name, "libzip and the model read other names");
            std::string theirs;
            std::string ours;
            if (!LibzipBytes(archive, i, theirs)) continue;
            const extractor::ArchiveMember& member = model.members[i];
            if (member.damage != extractor::MemberDamage::None) continue;
            Require(ModelBytes(model, member, ours), "libzip reads a member the model cannot");
            Require(ours == theirs, "libzip and the model read other bytes");
        }
        zip_discard(archive);
    }
    extractor::CloseModel(model);
}

// The closing lines ("No errors.", "2 files not extracted." ...): every line about a member
// names it after a colon.
bool IsSummary(const std::string& line) {
    return line.find(':') == std::string::npos;
}

std::size_t MemberLines(const ModeRun& run) {
    std::size_t count = 0;
    for (const std::string& line : run.lines) count += IsSummary(line) ? 0 : 1;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& scratch = ScratchPlace();
    {
        std::ofstream file(scratch.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ClearTarget();
    Require(mkdir(scratch.target.c_str(), 0700) == 0, "cannot make the target directory");
    const ModeRun listed = RunMode(scratch.archive, 0);
    const ModeRun tested = RunMode(scratch.archive, 1);
    const ModeRun extracted = RunMode(scratch.archive, 2);
    const bool refused = listed.code == extractor::kArchiveUnusable && listed.lines.size() == 1;
    if (refused) {
        Require(tested.lines == listed.lines && extracted.lines == listed.lines,
                "an archive the listing refuses is read by another mode");
    } else {
        extractor::ArchiveModel model = extractor::ReadArchiveModel(scratch.archive);
        Require(model.failure == extractor::ModelFailure::None, "the model changed its mind");
        std::size_t files = 0;
        for (const extractor::ArchiveMember& member : model.members)
            files += member.kind == extractor::MemberKind::Directory ? 0 : 1;
        // The listing: a heading of two lines, a row for each member, two or three lines after.
        const std::size_t rows = model.members.size();
        Require(listed.lines.size() >= rows + 4 && listed.lines.size() <= rows + 5,
                "the listing shows other members");
        Require(MemberLines(tested) == files, "the test reads other members than the listing");
        Require(MemberLines(extracted) == files,
                "the extraction plans other members than the listing");
        extractor::CloseModel(model);
    }
    CompareWithLibzip(scratch.archive);
    ClearTarget();
    return 0;
}
