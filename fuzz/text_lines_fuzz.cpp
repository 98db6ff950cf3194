// Random bytes as SHELL.RUN and as a batch file, through both line readers. Every line must be
// free of the bytes that end lines or the file; the lines must come back whole when joined
// again; and the lines of SHELL.RUN, joined into a SHELL.BAT between the fixed lines, must come
// back from the batch reader as separate commands that never merge with a fixed line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "manager/unzip.h"
#include "platform/text_lines.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Holds(const std::string& line, std::string_view bytes) {
    return line.find_first_of(bytes) != std::string::npos;
}

std::string Join(const std::vector<std::string>& lines, std::string_view end) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += end;
    }
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> text = platform::SplitTextLines(bytes);
    const std::vector<std::string> batch = platform::SplitBatchLines(bytes);
    static constexpr std::string_view kTextEnds("\r\0\x1A", 3);
    static constexpr std::string_view kBatchEnds("\r\n\0\x1A", 4);
    for (const std::string& line : text) Check(!Holds(line, kTextEnds));
    for (const std::string& line : batch) Check(!Holds(line, kBatchEnds));

    // Lines written back as DOS writes them come back as they are.
    Check(platform::SplitTextLines(Join(text, "\r\n")) == text);
    Check(platform::SplitBatchLines(Join(batch, "\r\n")) == batch);

    // SHELL.RUN's lines joined by bare CRs on line 3 of SHELL.BAT, written with CR LF.
    const std::vector<std::string> written =
        manager::ShellBatchLines("C", "\\GAMES", "ARCHIVE", manager::JoinUserCommands(text));
    const std::vector<std::string> fixedBefore(written.begin(), written.begin() + 2);
    const std::vector<std::string> fixedAfter(written.begin() + 3, written.end());
    const std::vector<std::string> run = platform::SplitBatchLines(Join(written, "\r\n"));
    // The fixed lines stay whole and in their places.
    Check(run.size() >= fixedBefore.size() + 1 + fixedAfter.size());
    Check(std::equal(fixedBefore.begin(), fixedBefore.end(), run.begin()));
    Check(std::equal(fixedAfter.rbegin(), fixedAfter.rend(), run.rbegin()));
    // Between them, the commands in their order. A line of SHELL.RUN that starts with a LF (after
    // CR LF LF) makes the CR before it a CR LF, so the batch may hold fewer empty lines.
    std::vector<std::string> commandsRun(run.begin() + fixedBefore.size(),
                                         run.end() - fixedAfter.size());
    std::vector<std::string> expected;
    for (const std::string& line : text) {
        for (std::string& piece : platform::SplitBatchLines(line + "\r")) {
            if (!piece.empty()) expected.push_back(std::move(piece));
        }
    }
    std::erase(commandsRun, std::string());
    Check(commandsRun == expected);
    return 0;
}
