#include "dos_names.h"

#include <algorithm>

#include "short_names.h"

namespace platform {
namespace {

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Fills a field of `width` from text[at] up to the next point or the end, '*' filling the rest
// of the field with '?'; gives where the part ended.
std::size_t FillField(std::string_view text, std::size_t at, char* field, std::size_t width) {
    std::size_t j = 0;
    for (; at < text.size() && text[at] != '.'; ++at) {
        if (j == width) continue;
        if (text[at] == '*') {
            while (j < width) field[j++] = '?';
            continue;
        }
        field[j++] = UpperChar(text[at]);
    }
    return at;
}

}  // namespace

bool NewEntryName(std::string_view component, std::string& hostName) {
    std::string upper = UpperAscii(component);
    if (upper.empty() || upper[0] == '.') return false;
    std::size_t dot = upper.find('.');
    std::string base = upper.substr(0, dot);
    std::string extension;
    if (dot != std::string::npos) {
        extension = upper.substr(dot + 1);
        if (extension.find('.') != std::string::npos) return false;
    }
    if (base.size() > 8) base.resize(8);
    if (extension.size() > 3) extension.resize(3);
    std::string name = extension.empty() ? base : base + "." + extension;
    if (!IsLegalShortName(name)) return false;
    hostName = name;
    return true;
}

// The part before the first point, and the part after it up to the next point.
std::array<char, 11> FieldsOf(std::string_view text) {
    std::array<char, 11> fields;
    fields.fill(' ');
    if (text == "." || text == "..") {
        std::copy(text.begin(), text.end(), fields.begin());
        return fields;
    }
    const std::size_t end = FillField(text, 0, fields.data(), 8);
    if (end < text.size()) FillField(text, end + 1, fields.data() + 8, 3);
    return fields;
}

NamePattern PatternOf(std::string_view pattern) {
    NamePattern result;
    result.fields = FieldsOf(pattern);
    return result;
}

bool PatternMatches(const NamePattern& pattern, std::string_view shortName) {
    return FieldsMatch(pattern, FieldsOf(shortName));
}

bool FieldsMatch(const NamePattern& pattern, const std::array<char, 11>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (pattern.fields[i] != '?' && pattern.fields[i] != fields[i]) return false;
    }
    return true;
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace platform
