#include "extractor/console.h"

#include <algorithm>

#include "extractor/entry_names.h"
#include "extractor/report.h"

namespace extractor {
namespace {

// The progress fits on one line of an 80-column terminal, so that the CR returns to its start.
constexpr std::size_t kProgressNameColumns = 60;

// Blanks that cover what is left of the progress text after `text`.
std::string Covering(const Console& console, const std::string& text) {
    const std::size_t columns = ColumnsOf(text);
    return columns < console.progressColumns ? std::string(console.progressColumns - columns, ' ')
                                             : std::string();
}

}  // namespace

std::string ShortenedName(const std::string& name, std::size_t columns) {
    if (ColumnsOf(name) <= columns) return name;
    std::size_t kept = 0;
    std::size_t at = name.size();
    while (at > 0 && kept < columns - 3) {
        --at;
        if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80) ++kept;
    }
    return "..." + name.substr(at);
}

void PrintLine(Console& console, const std::string& line) {
    if (console.progressColumns > 0) {
        std::fputs(("\r" + line + Covering(console, line)).c_str(), console.out);
        console.progressColumns = 0;
    } else {
        std::fputs(line.c_str(), console.out);
    }
    std::fputc('\n', console.out);
}

void ShowProgress(Console& console, const std::string& name, unsigned percent) {
    if (!console.terminal) return;
    const std::string text = ProgressLine(ShortenedName(name, kProgressNameColumns), percent);
    std::fputs(("\r" + text + Covering(console, text)).c_str(), console.out);
    std::fflush(console.out);
    console.progressColumns = std::max(console.progressColumns, ColumnsOf(text));
}

}  // namespace extractor
