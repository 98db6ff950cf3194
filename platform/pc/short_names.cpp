// The 8.3 names of the host entries of one directory (short_names.h).
#include "short_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

struct AliasParts {
    std::string base;       // every legal character of the base, upper-cased
    std::string extension;  // at most three
};

AliasParts PartsOf(std::string_view hostName) {
    std::size_t start = hostName.find_first_not_of('.');
    std::string_view name =
        start == std::string_view::npos ? std::string_view() : hostName.substr(start);
    std::size_t dot = name.rfind('.');
    AliasParts parts;
    if (dot == std::string_view::npos) {
        parts.base = LegalPart(name, std::string::npos);
    } else {
        parts.base = LegalPart(name.substr(0, dot), std::string::npos);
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
    std::vector<bool> fixed(count, false);
    // Views into shortNames: its given elements do not change from here on.
    std::unordered_set<std::string_view> givenNames;
    for (std::size_t i = 0; i < count; ++i) {
        if (shortNames[i].empty()) continue;
        fixed[i] = true;
        givenNames.insert(shortNames[i]);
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
        if (!givenNames.empty() && givenNames.count(upper) != 0) {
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
        std::unordered_map<std::string_view, std::size_t> claims;
        claims.reserve(mixed.size());
        std::vector<std::size_t> losers;
        for (std::size_t i : mixed) {
            auto [claim, inserted] = claims.try_emplace(shortNames[i], i);
            if (inserted) continue;
            if (hostNames[i] < hostNames[claim->second]) {
                losers.push_back(claim->second);
                claim->second = i;
            } else {
                losers.push_back(i);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (shortNames[i].empty() || shortNames[i] != hostNames[i]) continue;
            auto claim = claims.find(shortNames[i]);
            if (claim != claims.end()) losers.push_back(claim->second);
        }
        // The views of `claims` point into shortNames: clear the losers only now.
        claims.clear();
        for (std::size_t i : losers) shortNames[i].clear();
        pending.insert(pending.end(), losers.begin(), losers.end());
    }
    if (pending.empty()) return shortNames;

    // Every alias holds a '~', so only kept or given names with one can stand in an alias's way.
    std::unordered_set<std::string_view> taken;
    for (const std::string& name : shortNames) {
        if (name.find('~') != std::string::npos) taken.insert(name);
    }
    std::sort(pending.begin(), pending.end(),
              [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
    // The aliases of one base depend only on its first six characters and the extension; the
    // numbers below the last one given for them here are taken for good.
    std::unordered_map<std::string, std::size_t> nextNumber;
    for (std::size_t i : pending) {
        AliasParts parts = PartsOf(hostNames[i]);
        std::string key = parts.base.substr(0, 6) + "." + parts.extension;
        std::size_t& number = nextNumber.try_emplace(key, 1).first->second;
        std::string alias = AliasOf(parts, number);
        while (taken.count(alias) != 0 && number < kLongestAliasNumber)
            alias = AliasOf(parts, ++number);
        ++number;
        shortNames[i] = std::move(alias);
        taken.insert(shortNames[i]);
    }
    return shortNames;
}

}  // namespace platform
