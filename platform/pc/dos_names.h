// Names as DOS takes them from a program: wildcard patterns matched against 8.3 names, and the
// name a new entry gets. Pure functions.
#ifndef PLOVER_PLATFORM_DOS_NAMES_H
#define PLOVER_PLATFORM_DOS_NAMES_H

#include <array>
#include <string>
#include <string_view>

namespace platform {

// The host name DOS gives a new entry named `component`: upper-cased, the name cut to eight
// characters and the extension to three as DOS does; false when it is no legal 8.3 name then.
bool NewEntryName(std::string_view component, std::string& hostName);

// DOS wildcard patterns on 8.3 names, compared field by field as DOS does: the name field (8) and
// the extension field (3), blank-padded; '*' fills the rest of its field with '?', and '?'
// matches any one character or none. "*.*" matches every name, "*" only names without an
// extension, "." and ".." their own entries.
struct NamePattern {
    std::array<char, 11> fields{};
};
NamePattern PatternOf(std::string_view pattern);
bool PatternMatches(const NamePattern& pattern, std::string_view shortName);
// The eleven blank-padded field characters of a name, upper-cased, as a pattern compares them;
// and whether a pattern matches a name of those fields.
std::array<char, 11> FieldsOf(std::string_view name);
bool FieldsMatch(const NamePattern& pattern, const std::array<char, 11>& fields);
bool HasWildcards(std::string_view text);

}  // namespace platform

#endif
