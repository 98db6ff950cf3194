// The US keyboard layout that the BIOS keys are given in.
#include <array>

#include "platform/dos_constants.h"

namespace dos {
namespace {

// The US keyboard: the scan code of each printable ASCII character's key, and the character the
// key gives with Shift.

struct UsKey {
    uint8_t scan;
    char plain;
    char shifted;
};

constexpr UsKey kUsKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Both tables are indexed by ASCII code. The zero initialisers matter: an entry that no key fills
// stays 0, which callers get as "no such key".
struct UsTables {
    std::array<uint8_t, 128> scan{};
    std::array<char, 128> shifted{};
};

// Turns the key list round into tables indexed by character. It runs at compile time, so a listed
// character outside 0 to 127 would stop the build.
constexpr UsTables BuildUsTables() {
    UsTables tables;
    for (const UsKey& key : kUsKeys) {
        tables.scan[static_cast<uint8_t>(key.plain)] = key.scan;
        tables.scan[static_cast<uint8_t>(key.shifted)] = key.scan;
        // Only the unshifted character gets an entry here, so 'a' leads to 'A' and '1' to '!',
        // while 'A' and '!' stay 0.
        tables.shifted[static_cast<uint8_t>(key.plain)] = key.shifted;
    }
    return tables;
}

constexpr UsTables kUs = BuildUsTables();

}  // namespace

// Both characters of a key give the same code: '1' and '!' give 02h. Control characters and bytes
// from 80h up give 0.
uint8_t UsScanCode(char c) {
    const auto index = static_cast<unsigned char>(c);
    return index < 128 ? kUs.scan[index] : 0;
}

char UsShifted(char c) {
    // Where char is signed, a byte from 80h up would otherwise be negative and pass the range
    // check.
    const auto index = static_cast<unsigned char>(c);
    return index < 128 ? kUs.shifted[index] : 0;
}

}  // namespace dos
