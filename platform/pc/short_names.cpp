// The 8.3 names of the host entries of one directory (short_names.h).
#include "short_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "name_table.h"

namespace platform {
namespace {

constexpr std::string_view kSafeCharacters = "!#$()-@_{}~";
constexpr std::size_t kLongestAliasNumber = 9999999;  // "~9999999" fills all eight places

// Whether each byte may stand in a short name: the letters, the digits and the safe set.
constexpr std::array<bool, 256> ShortNameCharacters() {
    std::array<bool, 256> legal{};
    for (int c = 0; c < 256; ++c) {
        legal[static_cast<std::size_t>(c)] =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    }
    for (char c : kSafeCharacters) legal[static_cast<unsigned char>(c)] = true;
    return legal;
}
constexpr std::array<bool, 256> kShortNameCharacters = ShortNameCharacters();

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool LegalField(std::string_view field, std::size_t longest) {
    if (field.empty() || field.size() > longest) return false;
    return std::all_of(field.begin(), field.end(), IsShortNameCharacter);
}

// The legal characters of `text`, upper-cased, at most `longest` of them.
std::string LegalPart(std::string_view text, std::size_t longest) {
    std::string part;
    for (char c : text) {
        if (part.size() == longest) break;
        if (IsShortNameCharacter(c)) part.push_back(UpperChar(c));
    }
    return part;
}

// An alias keeps at most six characters of its base: "~N" takes two places or more.
constexpr std::size_t kAliasBase = 6;

struct AliasParts {
    std::string base;       // the first six legal characters of the base, upper-cased
    std::string extension;  // at most three
};

AliasParts PartsOf(std::string_view hostName) {
    std::size_t start = hostName.find_first_not_of('.');
    std::string_view name =
        start == std::string_view::npos ? std::string_view() : hostName.substr(start);
    std::size_t dot = name.rfind('.');
    AliasParts parts;
    if (dot == std::string_view::npos) {
        parts.base = LegalPart(name, kAliasBase);
    } else {
        parts.base = LegalPart(name.substr(0, dot), kAliasBase);
        parts.extension = LegalPart(name.substr(dot + 1), 3);
    }
    return parts;
}

std::string AliasOf(const AliasParts& parts, std::size_t number) {
    std::string tail(1, '~');
    tail += std::to_string(number);
    std::string alias = parts.base.substr(0, 8 - std::min<std::size_t>(tail.size(), 8));
    alias += tail;
    if (!parts.extension.empty()) {
        alias.push_back('.');
        alias += parts.extension;
    }
    return alias;
}

}  // namespace

bool IsShortNameCharacter(char c) {
    return kShortNameCharacters[static_cast<unsigned char>(c)];
}

bool IsLegalShortName(std::string_view name) {
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return LegalField(name, 8);
    return LegalField(name.substr(0, dot), 8) && LegalField(name.substr(dot + 1), 3);
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperChar(c);
    return upper;
}

std::vector<std::string> ShortNamesOf(const std::vector<std::string>& hostNames) {
    return ShortNamesAround(hostNames, {});
}

std::vector<std::string> ShortNamesAround(const std::vector<std::string>& hostNames,
                                          std::vector<std::string> given) {
    return ShortNamesAround(std::vector<std::string_view>(hostNames.begin(), hostNames.end()),
                            std::move(given));
}

std::vector<std::string> ShortNamesAround(const std::vector<std::string_view>& hostNames,
                                          std::vector<std::string> given) {
    const std::size_t count = hostNames.size();
    given.resize(count);
    std::vector<std::string> shortNames = std::move(given);
    // Tables of numbers of shortNames, found by those short names.
    auto shortNameOf = [&](uint32_t i) { return std::string_view(shortNames[i]); };
    std::vector<bool> fixed(count, false);
    NameTable givenNames;  // its given elements do not change from here on
    for (std::size_t i = 0; i < count; ++i) {
        if (shortNames[i].empty()) continue;
        fixed[i] = true;
        AddItem(givenNames, static_cast<uint32_t>(i), NameHash(shortNames[i]));
    }
    std::vector<std::size_t> pending;  // host names that need an alias
    std::vector<std::size_t> mixed;    // legal names with small letters
    for (std::size_t i = 0; i < count; ++i) {
        if (fixed[i]) continue;
        if (!IsLegalShortName(hostNames[i])) {
            pending.push_back(i);
            continue;
        }
        std::string upper = UpperAscii(hostNames[i]);
        if (givenNames.count != 0 &&
            FindName(givenNames, upper, NameHash(upper), shortNameOf) != kNoItem) {
            pending.push_back(i);
            continue;
        }
        shortNames[i] = std::move(upper);
        if (shortNames[i] != hostNames[i]) mixed.push_back(i);
    }

    // Two legal host names can claim the same short name only when one of them has small
    // letters (the host names are distinct). The first in byte order keeps it; an upper-case
    // name always comes first among the names that upper-case to it.
    if (!mixed.empty()) {
        // Each claim: the number of the name that holds it so far, found by its short name.
        std::vector<std::size_t> claims;
        auto claimOf = [&](uint32_t claim) { return std::string_view(shortNames[claims[claim]]); };
        NameTable claimed;
        ReserveNames(claimed, mixed.size());
        std::vector<std::size_t> losers;
        for (std::size_t i : mixed) {
            const uint32_t hash = NameHash(shortNames[i]);
            const uint32_t claim = FindName(claimed, shortNames[i], hash, claimOf);
            if (claim == kNoItem) {
                AddItem(claimed, static_cast<uint32_t>(claims.size()), hash);
                claims.push_back(i);
            } else if (hostNames[i] < hostNames[claims[claim]]) {
                losers.push_back(claims[claim]);
                claims[claim] = i;
            } else {
                losers.push_back(i);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (shortNames[i].empty() || shortNames[i] != hostNames[i]) continue;
            const uint32_t claim =
                FindName(claimed, shortNames[i], NameHash(shortNames[i]), claimOf);
            if (claim != kNoItem) losers.push_back(claims[claim]);
        }
        // The claims are found through shortNames: clear the losers only now.
        for (std::size_t i : losers) shortNames[i].clear();
        pending.insert(pending.end(), losers.begin(), losers.end());
    }
    if (pending.empty()) return shortNames;

    // Every alias holds a '~', so only kept or given names with one can stand in an alias's way.
    NameTable taken;
    for (std::size_t i = 0; i < count; ++i) {
        if (shortNames[i].find('~') != std::string::npos) {
            AddItem(taken, static_cast<uint32_t>(i), NameHash(shortNames[i]));
        }
    }
    ReserveNames(taken, taken.count + pending.size());
    auto byHostName = [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; };
    if (!std::is_sorted(pending.begin(), pending.end(), byHostName)) {
        std::sort(pending.begin(), pending.end(), byHostName);
    }
    // The aliases of one base depend only on its first six characters and the extension; the
    // numbers below the last one given for them here are taken for good.
    std::unordered_map<std::string, std::size_t> nextNumber;
    for (std::size_t i : pending) {
        AliasParts parts = PartsOf(hostNames[i]);
        std::string key = parts.base + "." + parts.extension;
        std::size_t& number = nextNumber.try_emplace(key, 1).first->second;
        std::string alias = AliasOf(parts, number);
        uint32_t hash = NameHash(alias);
        while (FindName(taken, alias, hash, shortNameOf) != kNoItem &&
               number < kLongestAliasNumber) {
            alias = AliasOf(parts, ++number);
            hash = NameHash(alias);
        }
        ++number;
        shortNames[i] = std::move(alias);
        AddItem(taken, static_cast<uint32_t>(i), hash);
    }
    return shortNames;
}

}  // namespace platform
