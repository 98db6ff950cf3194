/*
 * Turns names stored in an archive into names fit for the host's directory, for the terminal and
 * for UTF-8 text, and completes archive paths that lack an extension. The text functions step
 * through a string with CharacterAt, which reports a length of 0 where nothing decodes; they then
 * move on by one byte, so that damaged text still comes to an end.
 */
#include "extractor/entry_names.h"

#include <locale.h>

#include <cwchar>

namespace extractor {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The locale that CharacterAt decodes under: UTF-8, as the names libzip gives are, whatever
// LC_CTYPE the program runs with. Made once, never freed.
locale_t Utf8Locale() {
    static const locale_t utf8 = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        // Falls back to the environment's locale; if that fails too, CharacterAt decodes ASCII
        // only.
        return made != locale_t{} ? made : newlocale(LC_CTYPE_MASK, "", locale_t{});
    }();
    return utf8;
}

}  // namespace

bool NamesDirectory(std::string_view stored) {
    return !stored.empty() && IsSeparator(stored.back());
}

// Keeps only the last component, so no path leads out of the target directory: "C:dir\\a.txt"
// gives "a.txt". "dir/" and "x/.." give an empty string, meaning no usable name.
std::string FlatName(std::string_view stored) {
    if (stored.size() >= 2 && IsAsciiLetter(stored[0]) && stored[1] == ':') stored.remove_prefix(2);
    const std::size_t separator = stored.find_last_of("/\\");
    if (separator != std::string_view::npos) stored.remove_prefix(separator + 1);
    if (stored.empty() || stored == "." || stored == "..") return "";
    return std::string(stored);
}

// `at` must be below the size of `text`. Negative columns mark a character that cannot be shown.
Utf8Character CharacterAt(std::string_view text, std::size_t at) {
    Utf8Character character;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        character.length = 1;
        character.columns = lead < 0x20 || lead == 0x7F ? -1 : 1;
        character.value = lead;
        return character;
    }
    const locale_t utf8 = Utf8Locale();
    if (utf8 == locale_t{}) return character;
    // Changes the locale of the calling thread only. wcwidth depends on it as well, so it is
    // restored after both calls.
    const locale_t previous = uselocale(utf8);
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2) &&
        length != 0) {
        character.length = length;
        character.columns = wcwidth(wide);
        character.value = static_cast<char32_t>(wide);
    }
    uselocale(previous);
    return character;
}

std::string Printable(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Character character = CharacterAt(name, at);
        // A failed decode must arrive with negative columns: the other branch would advance by 0
        // and never end.
        if (character.columns < 0) {
            shown += '?';
            at += character.length == 0 ? 1 : character.length;
        } else {
            shown.append(name.substr(at, character.length));
            at += character.length;
        }
    }
    return shown;
}

std::size_t ColumnsOf(std::string_view printable) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < printable.size();) {
        const Utf8Character character = CharacterAt(printable, at);
        // Counts one column for what Printable would show as '?', so both agree on the width.
        columns += character.columns < 0 ? 1 : static_cast<std::size_t>(character.columns);
        at += character.length == 0 ? 1 : character.length;
    }
    return columns;
}

// Replaces each undecodable byte by its own '_', but keeps control characters, unlike Printable.
std::string ValidUtf8(std::string_view name) {
    std::string valid;
    valid.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = CharacterAt(name, at).length;
        if (length == 0) {
            valid += '_';
            ++at;
        } else {
            valid.append(name.substr(at, length));
            at += length;
        }
    }
    return valid;
}

// Only the last component counts: "dir.d/file" has no extension, while "file." and ".name" have
// one.
bool HasExtension(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    return last.find('.') != std::string_view::npos;
}

std::string WithZipExtension(std::string_view path) {
    std::string result(path);
    if (!HasExtension(path)) result += ".ZIP";
    return result;
}

}  // namespace extractor
