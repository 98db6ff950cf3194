// How a name stored in an archive becomes the name of a file in the target directory, and how
// names are shown. Pure functions.
//
// Extraction is flat: only the last part of a stored path names the file, so whatever the
// archive says ("/etc/x", "..\..\x", "C:\x", "a/../../x"), the file lands in the target
// directory itself.
#ifndef PLOVER_EXTRACTOR_ENTRY_NAMES_H
#define PLOVER_EXTRACTOR_ENTRY_NAMES_H

#include <string>
#include <string_view>

namespace extractor {

// True when the stored name denotes a directory: it ends with '/' or '\'.
bool NamesDirectory(std::string_view stored);

// The host file name for a stored name: '/' and '\' both separate directories, a leading drive
// ("C:") and every directory part are dropped. "" when nothing usable is left (the last part is
// empty, "." or ".."). A non-empty result never holds '/', so it names an entry of the target
// directory itself.
std::string FlatName(std::string_view stored);

// One character of UTF-8 text, decoded with mbrtowc under a UTF-8 locale whatever the program's
// own: its length in bytes (0 when no valid sequence starts at `at`) and its terminal columns
// by wcwidth (-1 for a control or other character that is not printable).
struct Utf8Character {
    std::size_t length = 0;
    int columns = -1;
    char32_t value = 0;
};
Utf8Character CharacterAt(std::string_view text, std::size_t at);

// The text to print for a name: every character that is not printable (C0, DEL, C1, and what
// wcwidth has no width for) and every byte that is not part of valid UTF-8 becomes '?', so that
// no name can drive the terminal.
std::string Printable(std::string_view name);

// The number of terminal columns the printable text takes (wide letters two, combining marks 0).
std::size_t ColumnsOf(std::string_view printable);

// The name with every byte that is not part of valid UTF-8 replaced by '_': a name stored as
// UTF-8 that is not, made into a host name that is.
std::string ValidUtf8(std::string_view name);

// True when the last part of the path (after the last '/' or '\') holds a '.'.
bool HasExtension(std::string_view path);
// The path with ".ZIP" supplied when it has no extension.
std::string WithZipExtension(std::string_view path);

}  // namespace extractor

#endif
