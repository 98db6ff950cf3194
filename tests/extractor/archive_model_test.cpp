// Crafted archives that could be read in more than one way, through the built plover-unzip: its
// listing (-l), its test (-t) and its extraction agree on what each holds and whether it is
// sound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// `code` stays -1 when the shell could not be started or did not exit by itself, which no case
// expects. `lines` has standard output and standard error mixed, without their newlines.
struct ProgramRun {
    int code = -1;
    Lines lines;
};

// Runs the program through a shell with `directory` as its working directory, because the
// extraction is given no target on the command line. The paths stand in single quotes, so they
// must not hold one; `options` is unquoted, so that "" adds no argument. Standard input is
// /dev/null, so a question cannot leave the test waiting at a terminal.
ProgramRun RunUnzip(const std::string& options, const std::string& archive,
                    const std::string& directory) {
    const std::string command = "cd '" + directory + "' && '" +
                                testing_support::Bin("plover-unzip") + "' " + options + " '" +
                                archive + "' 2>&1 </dev/null";
    ProgramRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: an exit with 2 has to be unpacked with
    // WEXITSTATUS, and an end by a signal becomes -1.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A last line without a newline is kept, and a final newline adds no empty line: "a\nb" and
    // "a\nb\n" both give two lines. When find returns npos, substr cuts the huge count down to
    // what is left.
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find('\n', at);
        run.lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return run;
}

// The crafts, each a Python program that writes the archive A. `zipped` builds an archive in
// memory from (name, data, method) tuples; `central` and `local` give where a member's headers
// lie in the bytes.
const char kCraftTools[] =
    "import io, struct, zipfile, zlib\n"
    "def zipped(members, comment=b''):\n"
    "    buffer = io.BytesIO()\n"
    "    with zipfile.ZipFile(buffer, 'w') as z:\n"
    "        for name, data, method in members:\n"
    "            z.writestr(name, data, method)\n"
    "        z.comment = comment\n"
    "    return bytearray(buffer.getvalue())\n"
    "def central(b, name):\n"
    "    return [i for i in range(len(b)) if b[i:i+4] == b'PK\\x01\\x02' and "
    "b[i+46:i+46+len(name)] == name][0]\n"
    "def local(b, name):\n"
    "    return [i for i in range(len(b)) if b[i:i+4] == b'PK\\x03\\x04' and "
    "b[i+30:i+30+len(name)] == name][0]\n"
    "def nine_bytes_holding_four(b):\n"
    "    c = central(b, b'b.txt')\n"
    "    extra = struct.pack('<HH', 0xCAFE, 9) + b'four'\n"
    "    b[c+30:c+32] = struct.pack('<H', len(extra))\n"
    "    b[c+46+5:c+46+5] = extra\n"
    "    e = b.rindex(b'PK\\x05\\x06')\n"
    "    b[e+12:e+16] = struct.pack('<I', struct.unpack('<I', b[e+12:e+16])[0] + len(extra))\n"
    "    return b\n"
    "D, S, B = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED, zipfile.ZIP_BZIP2\n";

// One craft and what the three modes must agree on. `extracted` is compared with TreeOf as a
// whole, so its names stand in the order TreeOf gives them.
struct CraftCase {
    const char* label;
    const char* program;  // after kCraftTools
    int code;             // of all three modes
    const char* says;     // a line of every mode holds it
    Lines extracted;      // what the extraction writes
};

class ArchiveModelTest : public testing::Test {
  protected:
    testing_support::TempDir temp;
};

TEST_F(ArchiveModelTest, ListingTestingAndExtractionAgreeOnCraftedArchives) {
    // The first two crafts add p, the place where the inner archive will lie, to its offsets, so
    // that its directory holds when read from the start of the file. nine_bytes_holding_four
    // inserts 8 bytes after the 5-byte name b.txt (a 4-byte field header and 4 of data) and adds 8
    // to the directory size in the end record, so that the field's own length is what is wrong.
    // evil.txt with its NUL is 9 bytes like notes.txt, so nothing moves.
    const std::vector<CraftCase> cases = {
        {"a second directory hidden in the comment, reaching the end of the file",
         "outer = zipped([('README.txt', b'read me', D)])\n"
         "inner = zipped([('run.sh', b'rm -rf ~', D)])\n"
         "p = len(outer)\n"
         "c = central(inner, b'run.sh'); e = inner.rindex(b'PK\\x05\\x06')\n"
         "inner[c+42:c+46] = struct.pack('<I', p)\n"
         "inner[e+16:e+20] = struct.pack('<I', p + c)\n"
         "outer = zipped([('README.txt', b'read me', D)], bytes(inner))\n"
         "open(A, 'wb').write(outer)\n",
         2,
         "can be read in two ways",
         {}},
        {"a second archive after the first, whose end record reaches the end of the file",
         "outer = zipped([('README.txt', b'read me', D)], b'note')\n"
         "inner = zipped([('run.sh', b'rm -rf ~', D)])\n"
         "p = len(outer)\n"
         "c = central(inner, b'run.sh'); e = inner.rindex(b'PK\\x05\\x06')\n"
         "inner[c+42:c+46] = struct.pack('<I', p)\n"
         "inner[e+16:e+20] = struct.pack('<I', p + c)\n"
         "open(A, 'wb').write(outer + inner)\n",
         2,
         "can be read in two ways",
         {}},
        {"an archive stored as the last member of another",
         "inner = zipped([('inner.txt', b'inner', D)])\n"
         "open(A, 'wb').write(zipped([('a.txt', b'a', D), ('inner.zip', bytes(inner), S)]))\n",
         0,
         "inner.zip",
         {"a.txt", "inner.zip"}},
        {"a central extra field that says 9 bytes and holds 4",
         "b = zipped([('a.txt', b'a' * 100, D), ('b.txt', b'b' * 100, D)])\n"
         "open(A, 'wb').write(nine_bytes_holding_four(b))\n",
         2,
         "are malformed",
         {}},
        {"the malformed extra field beside a bzip2 member",
         "b = zipped([('a.txt', b'a' * 100, B), ('b.txt', b'b' * 100, D)])\n"
         "open(A, 'wb').write(nine_bytes_holding_four(b))\n",
         2,
         "are malformed",
         {}},
        {"a local header that names another file",
         "b = zipped([('notes.txt', b'notes', D), ('other.txt', b'other', D)])\n"
         "l = local(b, b'notes.txt')\n"
         "b[l+30:l+39] = b'evil.txt\\0'\n"
         "open(A, 'wb').write(b)\n",
         2,
         "differs from its entry in the directory (another name)",
         {}},
        {"an empty member stored as deflate without compressed bytes",
         "b = zipped([('empty.txt', b'', S), ('full.txt', b'full', D)])\n"
         "for at in (local(b, b'empty.txt') + 8, central(b, b'empty.txt') + 10):\n"
         "    b[at:at+2] = struct.pack('<H', 8)\n"
         "open(A, 'wb').write(b)\n",
         0,
         "empty.txt",
         {"empty.txt", "full.txt"}},
    };
    for (const CraftCase& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string archive = temp.PathOf("crafted.zip");
        // Fatal, because the runs below would otherwise judge an archive that was not written.
        ASSERT_TRUE(extractor_testing::RunPython(std::string(kCraftTools) + "A = '" + archive +
                                                 "'\n" + row.program));
        const std::string into = temp.MakeDirectory("out");
        // All three run in the same directory and TreeOf looks at it afterwards, so in the rows
        // that expect no files, one left by the listing or the test shows as well.
        const ProgramRun listed = RunUnzip("-l", archive, into);
        const ProgramRun tested = RunUnzip("-t", archive, into);
        const ProgramRun extracted = RunUnzip("", archive, into);
        for (const ProgramRun* run : {&listed, &tested, &extracted}) {
            EXPECT_EQ(run->code, row.code) << testing::PrintToString(run->lines);
            bool says = false;
            for (const std::string& line : run->lines)
                says = says || line.find(row.says) != std::string::npos;
            EXPECT_TRUE(says) << testing::PrintToString(run->lines);
        }
        EXPECT_EQ(extractor_testing::TreeOf(into), row.extracted);
        // For two members the listing has 6 lines, the test 3 and the extraction 2: a full success
        // adds no closing line to the extraction. A member that one mode leaves out changes that
        // mode's count.
        if (row.code == 0) {
            // Every member listed is tested and extracted.
            EXPECT_EQ(listed.lines.size(), 2 + row.extracted.size() + 2);
            EXPECT_EQ(tested.lines.size(), row.extracted.size() + 1);
            EXPECT_EQ(extracted.lines.size(), row.extracted.size());
            if (temp.Exists("out/empty.txt")) {
                EXPECT_EQ(temp.ReadFile("out/empty.txt"), "");
            }
        }
        // std::remove deletes a directory only when it is empty, so the files go first. The next
        // row makes "out" and the archive again under the same names.
        for (const std::string& name : extractor_testing::TreeOf(into))
            std::remove((into + "/" + name).c_str());
        std::remove(into.c_str());
        std::remove(archive.c_str());
    }
}

}  // namespace
