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

// The text to print for a name: every control character (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 becomes '?', so that no name can drive the terminal.
std::string Printable(std::string_view name);

// The number of terminal columns the printable text takes (one per character).
std::size_t ColumnsOf(std::string_view printable);

// True when the last part of the path (after the last '/' or '\') holds a '.'.
bool HasExtension(std::string_view path);
// The path with ".ZIP" supplied when it has no extension.
std::string WithZipExtension(std::string_view path);

}  // namespace extractor

#endif
