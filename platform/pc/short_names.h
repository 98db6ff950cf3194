// The 8.3 names under which DOS sees the host entries of one directory. Pure functions: the
// directory scanning that feeds them lives in drive.cpp.
//
// Legal characters of a short name: the ASCII letters (kept upper-cased), the digits and the
// safe set ! # $ ( ) - @ _ { } ~. Everything else is illegal: blanks, '%' (batch variables),
// '&', '^', quotes, the DOS separators and wildcards, and every byte from 80h up, so that names
// outside ASCII (not valid UTF-8, or not writable in code page 437) always get an alias made of
// their ASCII part. A legal short name is 1 to 8 legal characters, optionally followed by a point
// and 1 to 3 legal characters.
#ifndef PLOVER_PLATFORM_SHORT_NAMES_H
#define PLOVER_PLATFORM_SHORT_NAMES_H

#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool IsShortNameCharacter(char c);
// True for a legal 8.3 name in either case ("a.zip", "README", "X~1.TXT").
bool IsLegalShortName(std::string_view name);
// ASCII letters upper-cased, every other byte unchanged.
std::string UpperAscii(std::string_view text);

// The short name of each host name of one directory (same order, same count; the host names
// are distinct). A legal name keeps itself, upper-cased, unless a host name that comes before it
// in byte order upper-cases to the same name. Every other name gets BASE~N.EXT: the legal
// characters of its base (the part before the last point, leading points ignored), upper-cased
// and cut so that "~N" fits in eight characters, then a point and the first three legal
// characters of its extension, if any; N is the smallest number that no other short name of the
// directory takes. Names that keep themselves are settled first, then the aliases are given in
// the byte order of the host names, so the result depends only on the set of names.
std::vector<std::string> ShortNamesOf(const std::vector<std::string>& hostNames);

// The same around short names given before, which stay: `given[i]` is the short name that
// hostNames[i] was given, or "" (a `given` shorter than `hostNames` gives nothing to the rest).
// The given names are distinct. A legal name keeps itself, upper-cased, unless a given name or a
// host name before it in byte order takes it; every other name gets the alias with the smallest
// number that no short name of the directory, given or settled, takes. With nothing given the
// result is that of ShortNamesOf.
std::vector<std::string> ShortNamesAround(const std::vector<std::string>& hostNames,
                                          std::vector<std::string> given);
std::vector<std::string> ShortNamesAround(const std::vector<std::string_view>& hostNames,
                                          std::vector<std::string> given);

}  // namespace platform

#endif
