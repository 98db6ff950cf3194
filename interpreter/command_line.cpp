/*
 * Takes a command line apart in two ways, by DOS rules for built-in commands and by host shell
 * rules for other lines. SplitCommandLine comes first: the interpreter picks a built-in by the
 * upper-cased name and lets TakeNulRedirection edit a copy of the rest. When no built-in matches,
 * FirstHostWord reads the text for the word to look up before the shell runs the line. The
 * functions keep no state between calls.
 */
#include "interpreter/command_line.h"

#include <cstring>

namespace interpreter {
namespace {

// The colon is not among them, so "C:" stays whole in the name and can be matched as a drive line.
constexpr const char* kNameDelimiters = " \t/\\.,;=+<>|\"[";
constexpr const char* kShellOperators = ";&|<>()";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool OneOf(char c, const char* set) {
    // strchr also finds the zero that ends the set, so without the first test a zero byte in a
    // line would count as a member.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameCharacter(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsShellName(const std::string& text) {
    if (text.empty() || !IsNameStart(text[0])) return false;
    for (char c : text)
        if (!IsNameCharacter(c)) return false;
    return true;
}

}  // namespace

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

CommandLine SplitCommandLine(const std::string& line) {
    CommandLine command;
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at < line.size() && line[at] == '@') {
        command.quiet = true;
        ++at;
        while (at < line.size() && IsBlank(line[at])) ++at;
    }
    command.text = line.substr(at);
    std::size_t end = at;
    while (end < line.size() && !OneOf(line[end], kNameDelimiters)) ++end;
    for (std::size_t i = at; i < end; ++i) command.name += Upper(line[i]);
    // The delimiter stays at the front: "@echo.hi" gives the name ECHO and the rest ".hi", from
    // which ECHO drops one character.
    command.rest = line.substr(end);
    return command;
}

bool TakeNulRedirection(std::string& rest) {
    bool taken = false;
    std::size_t at = 0;
    while ((at = rest.find('>', at)) != std::string::npos) {
        std::size_t end = at + 1;
        if (end < rest.size() && rest[end] == '>') ++end;
        while (end < rest.size() && IsBlank(rest[end])) ++end;
        bool nul = end + 3 <= rest.size() && Upper(rest[end]) == 'N' &&
                   Upper(rest[end + 1]) == 'U' && Upper(rest[end + 2]) == 'L';
        if (nul) {
            end += 3;
            if (end < rest.size() && rest[end] == ':') ++end;
            // NUL must end here, or ">NULL" and ">NUL.TXT" would lose the redirection to a real
            // file.
            nul = end == rest.size() || IsBlank(rest[end]) || OneOf(rest[end], "<>|");
        }
        if (!nul) {
            ++at;
            continue;
        }
        // The position stays, since what followed now begins there: "A >NUL B" loses indexes 2 to
        // 5, and the search goes on at the blank before B.
        rest.erase(at, end - at);
        taken = true;
    }
    return taken;
}

HostWord FirstHostWord(const std::string& line) {
    const std::size_t size = line.size();
    std::size_t at = 0;
    for (;;) {
        while (at < size && (IsBlank(line[at]) || line[at] == '\n')) ++at;
        // With known false the caller skips its lookup and hands the line to the shell as it is.
        if (at == size || OneOf(line[at], kShellOperators)) return HostWord{};
        std::string word;
        bool quoted = false;      // quoting or escaping seen so far in this word
        bool assignment = false;  // NAME= before any quoting
        while (at < size) {
            char c = line[at];
            if (IsBlank(c) || c == '\n') break;
            if (OneOf(c, kShellOperators)) {
                // A redirection glued to the word ("2>err") or a function definition.
                if (c == '<' || c == '>' || c == '(') return HostWord{};
                break;
            }
            if (c == '$' || c == '`' || OneOf(c, "*?[")) return HostWord{};
            if (c == '~' && word.empty() && !quoted) return HostWord{};
            if (c == '\\') {
                quoted = true;
                if (at + 1 < size && line[at + 1] != '\n') word += line[at + 1];
                at += 2;
                continue;
            }
            if (c == '\'') {
                std::size_t close = line.find('\'', at + 1);
                if (close == std::string::npos) return HostWord{};
                word.append(line, at + 1, close - at - 1);
                quoted = true;
                at = close + 1;
                continue;
            }
            if (c == '"') {
                ++at;
                for (;;) {
                    if (at >= size) return HostWord{};
                    char d = line[at];
                    if (d == '"') break;
                    if (d == '$' || d == '`') return HostWord{};
                    // Between double quotes a backslash escapes only these characters; before
                    // another one, as in "a\b", it stays in the word.
                    if (d == '\\' && at + 1 < size && OneOf(line[at + 1], "$`\"\\\n")) {
                        if (line[at + 1] != '\n') word += line[at + 1];
                        at += 2;
                        continue;
                    }
                    word += d;
                    ++at;
                }
                quoted = true;
                ++at;
                continue;
            }
            // In "A=1 ls" the word is "A" at this point, so "A=1" is dropped and the next round
            // returns "ls". With 'A'=1 the quotes make it a command word.
            if (c == '=' && !quoted && !assignment && IsShellName(word)) assignment = true;
            word += c;
            ++at;
        }
        if (!assignment) return HostWord{true, word};
    }
}

}  // namespace interpreter
