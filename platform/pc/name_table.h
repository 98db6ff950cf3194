// An open-addressing table of numbered items found by a name that each item holds elsewhere:
// the table keeps only each item's number and its name's hash, so a look-up reads an item's
// name only when the hashes agree, and a table of many names is a few blocks of memory, made
// and freed at once. Items are never taken out; a caller that forgets one marks it itself.
#ifndef PLOVER_PLATFORM_NAME_TABLE_H
#define PLOVER_PLATFORM_NAME_TABLE_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t kNoItem = std::numeric_limits<uint32_t>::max();

struct NameTable {
    std::vector<uint64_t> slots;  // the hash above, the item's number + 1 below; 0: free
    std::size_t count = 0;
};

// A hash of the bytes of a name, eight at a time.
inline uint32_t NameHash(std::string_view name) {
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ name.size();
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, name.data() + at, 8);
        hash = (hash ^ chunk) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    if (at < name.size()) std::memcpy(&tail, name.data() + at, name.size() - at);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 29;
    return static_cast<uint32_t>(hash);
}

// Room for `count` items in all without growing again.
inline void ReserveNames(NameTable& table, std::size_t count) {
    if (2 * count <= table.slots.size()) return;
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    std::vector<uint64_t> old;
    old.swap(table.slots);
    table.slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t at = (slot >> 32) & mask;
        while (table.slots[at] != 0) at = (at + 1) & mask;
        table.slots[at] = slot;
    }
}

// The item whose name (`nameOf(item)`) is `name`, of hash `hash`; kNoItem when none.
template <typename NameOf>
uint32_t FindName(const NameTable& table, std::string_view name, uint32_t hash, NameOf nameOf) {
    if (table.slots.empty()) return kNoItem;
    const std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = hash & mask; table.slots[at] != 0; at = (at + 1) & mask) {
        const uint64_t slot = table.slots[at];
        if (static_cast<uint32_t>(slot >> 32) != hash) continue;
        const auto item = static_cast<uint32_t>(slot) - 1;
        if (nameOf(item) == name) return item;
    }
    return kNoItem;
}

// Adds an item whose name, of hash `hash`, is in the table under no other item.
inline void AddItem(NameTable& table, uint32_t item, uint32_t hash) {
    ReserveNames(table, table.count + 1);
    const std::size_t mask = table.slots.size() - 1;
    std::size_t at = hash & mask;
    while (table.slots[at] != 0) at = (at + 1) & mask;
    table.slots[at] = (uint64_t{hash} << 32) | (uint64_t{item} + 1);
    ++table.count;
}

}  // namespace platform

#endif
