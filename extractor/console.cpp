#include "extractor/console.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "extractor/entry_names.h"
#include "extractor/report.h"

namespace extractor {
namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr std::size_t kNarrowestName = 8;

// Blanks that cover what is left of the progress text after `text`.
std::string Covering(const Console& console, const std::string& text) {
    const std::size_t columns = ColumnsOf(text);
    return columns < console.progressColumns ? std::string(console.progressColumns - columns, ' ')
                                             : std::string();
}

std::size_t WidthOf(const Console& console) {
    if (console.width != 0) return console.width;
    const int columns = console.columnsOf != nullptr ? console.columnsOf(fileno(console.out)) : 0;
    return columns > 0 ? static_cast<std::size_t>(columns) : kDefaultWidth;
}

// The columns the name may take in a progress line: the line stays one column short of the
// width, so that the cursor never reaches the margin, where a terminal would wrap.
std::size_t NameColumns(const Console& console) {
    const std::size_t frame = ColumnsOf(ProgressLine("", 100));
    const std::size_t width = WidthOf(console);
    return width > frame + kNarrowestName + 1 ? width - frame - 1 : kNarrowestName;
}

}  // namespace

std::string ShortenedName(const std::string& name, std::size_t columns) {
    if (ColumnsOf(name) <= columns) return name;
    const std::size_t room = columns > 3 ? columns - 3 : 0;
    // The characters' starts, each with the marks of no width after it (combining accents),
    // then the widest tail that fits.
    std::size_t kept = 0;
    std::size_t from = name.size();
    std::size_t at = 0;
    std::string_view text(name);
    std::vector<std::pair<std::size_t, std::size_t>> characters;  // start, columns
    while (at < text.size()) {
        const Utf8Character character = CharacterAt(text, at);
        const std::size_t length = character.length == 0 ? 1 : character.length;
        if (character.columns == 0 && !characters.empty()) {
            at += length;
            continue;
        }
        characters.emplace_back(at, character.columns < 0 ? 1 : character.columns);
        at += length;
    }
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        if (kept + it->second > room) break;
        kept += it->second;
        from = it->first;
    }
    return "..." + name.substr(from);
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
    const std::string text = ProgressLine(ShortenedName(name, NameColumns(console)), percent);
    std::fputs(("\r" + text + Covering(console, text)).c_str(), console.out);
    std::fflush(console.out);
    console.progressColumns = std::max(console.progressColumns, ColumnsOf(text));
}

void CutProgress(Console& console) {
    if (console.progressColumns == 0) return;
    std::fputc('\n', console.out);
    std::fflush(console.out);
    console.progressColumns = 0;
}

}  // namespace extractor
