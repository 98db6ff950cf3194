// Name lists: counted, loaded and sorted (services/names.h).
#include "services/names.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/dos_frame.h"

namespace services {
namespace {

using dos::kFileNotFound;
using dos::kNoMoreFiles;
constexpr uint16_t kFileAttributes = dos::kEveryFile;
constexpr uint16_t kDirectoryAttribute = dos::kDirectory;
// Where the search record keeps the entry found.
constexpr std::size_t kAttributeByte = 21;
constexpr std::size_t kNameByte = 30;
constexpr std::size_t kNameBytes = 13;
constexpr std::size_t kElementLength = 12;

enum class Search { Files, Subdirectories };

uint16_t AttributesOf(Search search) {
    return search == Search::Files ? kFileAttributes : kDirectoryAttribute;
}

// Whether the entry in the search record belongs in the list. Files: every entry the search
// reports. Subdirectories: a plain directory (no other attribute bit) that is not "." or "..".
bool Taken(Search search) {
    if (search == Search::Files) return true;
    const uint8_t* record = SearchRecord();
    return record[kAttributeByte] == kDirectoryAttribute && record[kNameByte] != '.';
}

// A find next that fails because nothing further matches; every other failure is one.
bool EndOfSearch(const platform::DosResult& result) {
    return result.error == kNoMoreFiles || result.error == kFileNotFound;
}

// Copies the name found into the element's first characters and blanks the rest; the element
// keeps its length.
void StoreName(std::string& element) {
    const uint8_t* name = SearchRecord() + kNameByte;
    std::size_t length = 0;
    while (length < kNameBytes && length < element.size() && name[length] != 0) ++length;
    for (std::size_t i = 0; i < element.size(); ++i)
        element[i] = i < length ? static_cast<char>(name[i]) : ' ';
}

// Starts a search for the pattern. False when there is nothing to count or load: the pattern
// was unusable, the first search failed (`result` tells how) or a critical error was recorded.
bool StartSearch(ErrorTrap& trap, const std::string& pattern, Search search,
                 platform::DosResult& result) {
    platform::DosSetTransferArea(SearchRecord());
    if (!ConvertName(pattern, PathBuffer())) return false;
    result = platform::DosFindFirst(PathBuffer(), AttributesOf(search));
    if (trap.Sprung()) {
        result = platform::DosResult{};
        return false;
    }
    return !result.failed;
}

// A count beyond the largest 16-bit number stays there; the loaders then fill the array and
// report it too short.
int16_t CountEntries(const std::string& pattern, Search search) {
    ErrorTrap trap;
    platform::DosResult result;
    if (!StartSearch(trap, pattern, search, result)) {
        if (!result.failed) return 0;  // unusable name or critical error: already recorded
        bool nothingFound = result.error == kFileNotFound ||
                            (search == Search::Files && result.error == kNoMoreFiles);
        if (!nothingFound) RecordFailure(result.error);
        return 0;
    }
    int16_t count = 0;
    for (;;) {
        if (Taken(search) && count < std::numeric_limits<int16_t>::max()) ++count;
        result = platform::DosFindNext();
        if (trap.Sprung()) return 0;
        if (result.failed) {
            if (EndOfSearch(result)) return count;
            RecordFailure(result.error);
            return 0;
        }
    }
}

// Fills elements 1.. of `names` with the entries that match element 0. The array was sized
// from a count just before; when the directory has grown since, the load stops at the last
// element and reports the array as too short (error number 83), the names loaded kept.
void LoadEntries(std::vector<std::string>& names, Search search) {
    ErrorTrap trap;
    platform::DosResult result;
    const std::string pattern = names.empty() ? std::string() : names[0];
    if (!StartSearch(trap, pattern, search, result)) {
        if (result.failed) RecordFailure(result.error);
        return;
    }
    std::size_t next = 1;  // the element the next name goes to
    for (;;) {
        if (Taken(search)) {
            if (next >= names.size() || names[next].size() < kElementLength) {
                RecordFailure(kTextTooShort);
                return;
            }
            StoreName(names[next]);
            ++next;
        }
        result = platform::DosFindNext();
        if (trap.Sprung()) return;
        if (result.failed) {
            if (!EndOfSearch(result)) {
                RecordFailure(result.error);
            } else if (search == Search::Subdirectories && next == 1) {
                RecordFailure(kFileNotFound);
            }
            return;
        }
    }
}

}  // namespace

int16_t CountFiles(const std::string& pattern) {
    return CountEntries(pattern, Search::Files);
}

int16_t CountSubdirectories(const std::string& pattern) {
    return CountEntries(pattern, Search::Subdirectories);
}

void LoadFileNames(std::vector<std::string>& names) {
    LoadEntries(names, Search::Files);
}

void LoadSubdirectoryNames(std::vector<std::string>& names) {
    LoadEntries(names, Search::Subdirectories);
}

int16_t CompareText(const std::string& x, const std::string& y) {
    std::size_t common = std::min(x.size(), y.size());
    int order = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
    if (order != 0) return order < 0 ? -1 : 1;
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

// Quicksort with the middle element as pivot and the pending ranges on an explicit stack. The
// pending ranges never overlap and are never empty, so the stack never holds more ranges than
// there are elements; it grows as needed. Indices are plain ints so that lo + hi cannot
// overflow for the longest lists.
void SortNames(std::string* first, int16_t count, int16_t descending) {
    if (first == nullptr || count <= 0) return;
    const bool down = descending != 0;
    auto before = [down](const std::string& text, const std::string& pivot) {
        int16_t order = CompareText(text, pivot);
        return down ? order > 0 : order < 0;
    };
    auto after = [down](const std::string& text, const std::string& pivot) {
        int16_t order = CompareText(text, pivot);
        return down ? order < 0 : order > 0;
    };
    std::string* a = first;
    std::vector<std::pair<int, int>> pending;
    int lo = 0;
    int hi = count - 1;
    for (;;) {
        int p = (lo + hi) / 2;
        int i = lo;
        int j = hi;
        for (;;) {
            // The pivot is read anew after every exchange; p follows the pivot element.
            const std::string& pivot = a[p];
            while (before(a[i], pivot)) ++i;
            while (after(a[j], pivot)) --j;
            if (i > j) break;
            if (i < j) {
                if (i == p) {
                    p = j;
                } else if (j == p) {
                    p = i;
                }
                std::swap(a[i], a[j]);
            }
            ++i;
            --j;
            if (i > j) break;
        }
        if (i < hi) pending.emplace_back(i, hi);
        hi = j;
        if (lo < hi) continue;
        if (pending.empty()) return;
        lo = pending.back().first;
        hi = pending.back().second;
        pending.pop_back();
    }
}

}  // namespace services
