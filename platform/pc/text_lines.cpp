// The two ways Plover splits a text file into lines (platform/text_lines.h).
#include "platform/text_lines.h"

namespace platform {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1A';

// Splits at CR (a LF right after it joining the line end) and, when `lfEnds`, at a LF of its own.
std::vector<std::string> Split(std::string_view data, bool lfEnds) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;     // characters since the last line end
    bool afterCr = false;  // the last byte kept was a CR
    for (char c : data) {
        if (c == kEndOfFile) break;
        if (c == '\0') continue;
        if (c == kLf && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == kCr;
        if (c == kCr || (c == kLf && lfEnds)) {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
            continue;
        }
        line.push_back(c);
        open = true;
    }
    if (open) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view data) {
    return Split(data, false);
}

std::vector<std::string> SplitBatchLines(std::string_view data) {
    return Split(data, true);
}

}  // namespace platform
