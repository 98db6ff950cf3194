// DOS on drive C: directory searches (4Eh, 4Fh) into the transfer area (1Ah). A search reports
// the attributes of dos_directories.cpp without read-only (01h), its entries' times, dates and
// sizes left 0: each would cost a look at the entry. The interpreter's DEL deletes what one
// search finds, through one descriptor of its directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "dos_calls.h"
#include "platform/dos_constants.h"

namespace platform {

using dos::kAccessDenied;
using dos::kArchive;
using dos::kDirectory;
using dos::kFileNotFound;
using dos::kHidden;
using dos::kNoMoreFiles;
using dos::kPathNotFound;
using dos::kSystem;
using dos::kVolumeLabel;

namespace {

constexpr std::size_t kSearches = 64;
constexpr uint32_t kSearchCheck = 0x504C5652;

uint8_t SearchAttribute(const DirectoryEntry& entry, EntryKind kind) {
    uint8_t attribute = kind == EntryKind::Directory ? kDirectory
                        : kind == EntryKind::File    ? kArchive
                                                     : kSystem;
    return attribute | HiddenBit(entry.hostName);
}

// Hidden, system and directory entries are found only when the mask has their bit; the
// read-only and archive bits never keep an entry from being found.
bool Selected(uint8_t attribute, uint16_t mask) {
    return (attribute & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}

uint8_t* TransferArea() {
    return dos.transferArea != nullptr ? dos.transferArea : dos.defaultArea.data();
}

void PutWord(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// DOS's own part of the record: the drive (1-based), the template, the mask, the search id and a
// check of it.
void MarkSearch(uint8_t* area, const Search& search) {
    area[0] = 3;
    std::copy(search.pattern.fields.begin(), search.pattern.fields.end(), area + 1);
    area[12] = static_cast<uint8_t>(search.mask);
    PutWord(area + 13, search.id, 4);
    PutWord(area + 17, search.id ^ kSearchCheck, 4);
}

Search* SearchOf(const uint8_t* area) {
    uint32_t id = GetWord(area + 13, 4);
    if (area[0] != 3 || (GetWord(area + 17, 4) ^ kSearchCheck) != id) return nullptr;
    auto search = std::find_if(dos.searches.begin(), dos.searches.end(),
                               [&](const Search& candidate) { return candidate.id == id; });
    return search == dos.searches.end() ? nullptr : &*search;
}

// The entry found: attribute, time, date and size (left 0: they would cost a stat per entry),
// the name zero-terminated.
void Report(uint8_t* area, uint8_t attribute, std::string_view name) {
    area[21] = attribute;
    std::fill(area + 22, area + 43, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 12), area + 30);
}

// Reports the next entry of the search that matches; false at the end.
bool Advance(Search& search, uint8_t* area) {
    if ((search.mask & 0x3F) == kVolumeLabel) return false;  // the volume label only: there is none
    while (search.dotsLeft > 0) {
        std::string_view name = search.dotsLeft == 2 ? "." : "..";
        --search.dotsLeft;
        if ((search.mask & kDirectory) != 0 && PatternMatches(search.pattern, name)) {
            Report(area, kDirectory, name);
            return true;
        }
    }
    const std::vector<DirectoryEntry>& entries = search.listing->entries;
    while (search.next < entries.size()) {
        const DirectoryEntry& entry = entries[search.next++];
        if (entry.gone || !FieldsMatch(search.pattern, entry.fields)) continue;
        EntryKind kind = KindOf(search.directoryHost, entry);
        if (kind == EntryKind::Dangling) continue;
        uint8_t attribute = SearchAttribute(entry, kind);
        if (!Selected(attribute, search.mask)) continue;
        Report(area, attribute, entry.shortName);
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Directory searches
//
// Find first with no matching entry fails with 2 (file not found) when the directory of the
// pattern exists, and with 3 (path not found) when it does not; find next after the last entry,
// or in a transfer area that holds no search, fails with 18 (no more files). In a directory other
// than the root, a mask with 10h finds "." and ".." first when the pattern matches them.

void DosSetTransferArea(uint8_t* area) {
    dos.transferArea = area;
}

DosResult DosFindFirst(const char* pattern, uint16_t attributes) {
    DosResult result;
    if (Faulted(DosOp::FindFirst, false, result)) return result;
    Resolution where = ResolveDosPath(pattern, FinalPart::Pattern);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    Search search;
    search.directoryHost = where.DirectoryHost();
    search.pattern = PatternOf(where.name);
    search.mask = attributes;
    search.dotsLeft = where.directory.empty() ? 0 : 2;
    // A name without wildcards that an upper-case host name keeps: no need to read the directory.
    search.listing = ListingOfKeptName(search.directoryHost, where.name);
    if (search.listing != nullptr) {
        search.dotsLeft = 0;
    } else {
        int error = 0;
        search.listing = ReadListing(search.directoryHost, error);
        if (search.listing == nullptr) return HostFailure(error, kPathNotFound);
    }
    uint8_t* area = TransferArea();
    // A new search in a transfer area ends the one it held.
    if (const Search* previous = SearchOf(area)) {
        uint32_t id = previous->id;
        std::erase_if(dos.searches, [&](const Search& old) { return old.id == id; });
    }
    if (!Advance(search, area)) return Fail(kFileNotFound);
    if (dos.searches.size() >= kSearches) {
        auto oldest = std::min_element(
            dos.searches.begin(), dos.searches.end(),
            [](const Search& a, const Search& b) { return a.lastUse < b.lastUse; });
        dos.searches.erase(oldest);
    }
    search.id = dos.nextSearchId++;
    search.lastUse = ++dos.uses;
    MarkSearch(area, search);
    dos.searches.push_back(std::move(search));
    return DosResult{};
}

DosResult DosFindNext() {
    DosResult result;
    if (Faulted(DosOp::FindNext, false, result)) return result;
    uint8_t* area = TransferArea();
    Search* search = SearchOf(area);
    if (search == nullptr) return Fail(kNoMoreFiles);
    if (!Advance(*search, area)) {
        uint32_t id = search->id;
        std::erase_if(dos.searches, [&](const Search& done) { return done.id == id; });
        return Fail(kNoMoreFiles);
    }
    search->lastUse = ++dos.uses;
    return DosResult{};
}

DosResult DeleteListed(int directory, const std::string& directoryHost,
                       const DirectoryListing& listing, const NamePattern& pattern,
                       uint16_t attributes, const std::function<bool(const DosResult&)>& each) {
    std::vector<const DirectoryEntry*> found;
    std::vector<EntryKind> kinds;
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.gone || !FieldsMatch(pattern, entry.fields)) continue;
        const EntryKind kind = KindOf(directoryHost, entry);
        if (kind == EntryKind::Dangling || !Selected(SearchAttribute(entry, kind), attributes)) {
            continue;
        }
        found.push_back(&entry);
        kinds.push_back(kind);
    }
    if (found.empty()) return Fail(kFileNotFound);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string name(found[i]->hostName);
        DosResult deleted;
        if (Faulted(DosOp::DeleteFile, true, deleted)) {
            // as the fault made it
        } else if (kinds[i] == EntryKind::Directory) {
            deleted = Fail(kAccessDenied);
        } else {
            struct stat status {};
            int error = 0;
            if (fstatat(directory, name.c_str(), &status, 0) != 0) error = errno;
            // DOS keeps a read-only file from being deleted; the host would not.
            if (error == 0 && ReadOnlyToDelete(directory, name, status)) error = EACCES;
            if (error == 0) error = RemoveAt(directory, directoryHost + "/" + name, name, 0);
            if (error != 0) deleted = InDriveFailure(error, kFileNotFound);
        }
        if (!each(deleted)) break;
    }
    return DosResult{};
}

// The directory opened first, then its files found and deleted through that one descriptor: a
// directory put under the name meanwhile is not the one emptied.
DosResult DosDeleteFound(const char* pattern, uint16_t attributes,
                         const std::function<bool(const DosResult&)>& each) {
    DosResult result;
    if (Faulted(DosOp::FindFirst, false, result)) return result;
    Resolution where = ResolveDosPath(pattern, FinalPart::Pattern);
    if (ResolutionFailed(where)) return ResolutionFailure(where);
    const std::string directoryHost = where.DirectoryHost();
    const int directory = OpenInDrive(directoryHost, O_RDONLY | O_DIRECTORY | O_NOCTTY, 0, true);
    if (directory < 0) return InDriveFailure(errno, kPathNotFound);
    ListingPtr listing = ListingOfKeptName(directoryHost, where.name);
    int error = 0;
    if (listing == nullptr) listing = ReadListingOf(directory, directoryHost, error);
    if (listing == nullptr) {
        close(directory);
        return HostFailure(error, kPathNotFound);
    }
    result =
        DeleteListed(directory, directoryHost, *listing, PatternOf(where.name), attributes, each);
    close(directory);
    return result;
}

}  // namespace platform
