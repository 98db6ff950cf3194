#include "dos_names.h"

#include <algorithm>

#include "short_names.h"

namespace platform {
namespace {

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void FillField(std::string_view text, char* field, std::size_t width) {
    for (std::size_t i = 0, j = 0; i < text.size() && j < width; ++i) {
        if (text[i] == '*') {
            while (j < width) field[j++] = '?';
            return;
        }
        field[j++] = UpperChar(text[i]);
    }
}

// The eleven blank-padded field characters of a name or pattern, upper-cased.
std::array<char, 11> FieldsOf(std::string_view text) {
    std::array<char, 11> fields;
    fields.fill(' ');
    if (text == "." || text == "..") {
        std::copy(text.begin(), text.end(), fields.begin());
        return fields;
    }
    std::size_t dot = text.find('.');
    FillField(text.substr(0, dot), fields.data(), 8);
    if (dot != std::string_view::npos) {
        std::string_view extension = text.substr(dot + 1);
        FillField(extension.substr(0, extension.find('.')), fields.data() + 8, 3);
    }
    return fields;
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

NamePattern PatternOf(std::string_view pattern) {
    NamePattern result;
    result.fields = FieldsOf(pattern);
    return result;
}

bool PatternMatches(const NamePattern& pattern, std::string_view shortName) {
    const std::array<char, 11> name = FieldsOf(shortName);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (pattern.fields[i] != '?' && pattern.fields[i] != name[i]) return false;
    }
    return true;
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace platform
