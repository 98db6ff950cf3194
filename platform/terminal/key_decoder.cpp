// The byte stream of the terminal's input (key_decoder.h): where each key, sequence or report
// begins and ends, what waits for more and what the timeout settles; what they mean is
// key_meanings.cpp's.
#include "key_decoder.h"

#include <algorithm>
#include <cwchar>

#include "key_meanings.h"
#include "platform/cp437.h"

namespace platform {
namespace {

using namespace key_meanings;

constexpr char kEsc = 0x1B;
// A CSI or SS3 sequence longer than this is not one the decoder knows; the rest of it is
// skipped up to its final byte.
constexpr std::size_t kLongestSequence = 64;

bool IsParameterByte(char c) {
    return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediateByte(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool IsFinalByte(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The character at the start of `s` in the locale's encoding: the bytes it takes, 0 when it is
// not complete yet; `c` is 0 for bytes that are no character.
std::size_t LocaleCharacter(std::string_view s, char32_t& c) {
    c = 0;
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::size_t n = std::mbrtowc(&wide, s.data(), s.size(), &state);
    if (n == static_cast<std::size_t>(-2)) return 0;
    if (n == static_cast<std::size_t>(-1) || n == 0) return 1;
    if (wide > 0 && static_cast<uint32_t>(wide) <= 0x10FFFF) c = static_cast<char32_t>(wide);
    return n;
}

// ESC [ ...: a control sequence, ESC [ [ A-E the Linux console's F1-F5.
std::size_t ParseCsi(KeyDecoder& decoder, std::string_view s, bool settle,
                     std::vector<InputEvent>& events) {
    if (s.size() == 2) return settle ? 2 : 0;  // Alt+[ has no BIOS key
    if (s[2] == '[') {
        if (s.size() == 3) return settle ? 3 : 0;
        char f = s[3];
        if (f >= 'A' && f <= 'E') {
            SpecialKey(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + f - 'A'), 0, 1,
                       events);
        }
        return IsFinalByte(f) ? 4 : 3;
    }
    std::size_t i = 2;
    while (i < s.size() && IsParameterByte(s[i])) ++i;
    std::size_t parametersEnd = i;
    while (i < s.size() && IsIntermediateByte(s[i])) ++i;
    if (i == s.size()) {
        if (s.size() > kLongestSequence) {
            decoder.skipping = true;
            return s.size();
        }
        return settle ? s.size() : 0;
    }
    if (!IsFinalByte(s[i])) return i;  // broken off by another byte: drop what came before it
    CsiSequence(decoder, s.substr(2, parametersEnd - 2), s.substr(parametersEnd, i - parametersEnd),
                s[i], events);
    return i + 1;
}

// ESC O ...: the cursor keys, F1-F4 and the keypad in application mode; ESC O alone is Alt+O.
std::size_t ParseSs3(KeyDecoder& decoder, std::string_view s, bool settle,
                     std::vector<InputEvent>& events) {
    std::size_t i = 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i == s.size()) {
        if (s.size() > kLongestSequence) {
            decoder.skipping = true;
            return s.size();
        }
        if (!settle) return 0;
        if (i > 2) return s.size();
    }
    if (i == s.size() || (i == 2 && !IsFinalByte(s[i]))) {
        CharacterKey(U'O', 0, 0, kAlt, events);
        return 2;
    }
    if (!IsFinalByte(s[i])) return i;
    Ss3Sequence(s.substr(2, i - 2), s[i], events);
    return i + 1;
}

// One of the terminal's own key strings at the start of `s`: the bytes used; 0 when `s` may be
// the start of one (unless `settle`) or is none.
std::size_t TerminalKeyString(const KeyDecoder& decoder, std::string_view s, bool settle,
                              bool& waiting, std::vector<InputEvent>& events) {
    waiting = false;
    for (const KeyString& entry : decoder.keyStrings) {
        std::string_view bytes = entry.bytes;
        if (bytes.size() < 2 || bytes[0] != kEsc) continue;
        if (s.substr(0, bytes.size()) == bytes) {
            SpecialKey(entry.key, 0, 1, events);
            return bytes.size();
        }
        if (!settle && s.size() < bytes.size() && bytes.substr(0, s.size()) == s) waiting = true;
    }
    return 0;
}

std::size_t ParseEscape(KeyDecoder& decoder, std::string_view s, bool settle,
                        std::vector<InputEvent>& events) {
    bool waiting = false;
    if (std::size_t used = TerminalKeyString(decoder, s, settle, waiting, events)) return used;
    if (waiting) return 0;
    if (s.size() == 1) {
        if (!settle) return 0;
        Key(events, 0x1B, 0x01);
        return 1;
    }
    char c = s[1];
    if (c == kEsc) {  // Escape pressed twice
        Key(events, 0x1B, 0x01);
        return 1;
    }
    if (c == '[') return ParseCsi(decoder, s, settle, events);
    if (c == 'O') return ParseSs3(decoder, s, settle, events);
    if (static_cast<uint8_t>(c) >= 0x80) {  // Alt with a character beyond ASCII: no BIOS key
        char32_t ignored = 0;
        std::size_t n = LocaleCharacter(s.substr(1), ignored);
        if (n == 0) return settle ? s.size() : 0;
        return 1 + n;
    }
    if (c >= 0x20 && c < 0x7F) CharacterKey(static_cast<char32_t>(c), 0, 0, kAlt, events);
    return 2;  // Alt with a control key has no BIOS key either
}

// Decodes what starts `s`: the bytes used, 0 when they are the start of something unfinished.
// With `settle` nothing is unfinished any more.
std::size_t ParseOne(KeyDecoder& decoder, std::string_view s, bool settle,
                     std::vector<InputEvent>& events) {
    uint8_t b = static_cast<uint8_t>(s[0]);
    if (b == kEsc) return ParseEscape(decoder, s, settle, events);
    if (b < 0x80) {
        PlainByte(b, events);
        return 1;
    }
    char32_t c = 0;
    std::size_t n = LocaleCharacter(s, c);
    if (n == 0) return settle ? s.size() : 0;
    uint8_t code = 0;
    if (c != 0 && UnicodeToCp437(c, code)) Key(events, code, 0);
    return n;
}

// Inside an over-long sequence: its bytes up to and with its final byte.
std::size_t Skip(KeyDecoder& decoder, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (IsParameterByte(s[i]) || IsIntermediateByte(s[i]))) ++i;
    if (i == s.size()) return i;
    decoder.skipping = false;
    return IsFinalByte(s[i]) ? i + 1 : i;
}

// Decodes the pending bytes as far as they go; gives how many were used.
std::size_t Run(KeyDecoder& decoder, bool settle, std::vector<InputEvent>& events) {
    std::string_view s = decoder.pending;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t used = decoder.skipping ? Skip(decoder, s.substr(at)) : 0;
        if (used == 0) used = ParseOne(decoder, s.substr(at), settle, events);
        if (used == 0) break;
        at += used;
    }
    decoder.pending.erase(0, at);
    return at;
}
}  // namespace

void DecodeBytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms,
                 std::vector<InputEvent>& events) {
    DecodeTimeout(decoder, now_ms, events);
    bool hadPending = !decoder.pending.empty();
    decoder.pending.append(bytes);
    std::size_t used = Run(decoder, false, events);
    // What is left is either the same unfinished start as before or one that began now.
    if (!hadPending || used > 0) decoder.pendingSince_ms = now_ms;
}

void DecodeTimeout(KeyDecoder& decoder, int64_t now_ms, std::vector<InputEvent>& events) {
    if (decoder.pending.empty() || now_ms - decoder.pendingSince_ms < decoder.escapeTimeout_ms) {
        return;
    }
    Run(decoder, true, events);
}

int64_t DecodeWaitLimit(const KeyDecoder& decoder, int64_t now_ms) {
    if (decoder.pending.empty()) return -1;
    return std::max<int64_t>(0, decoder.pendingSince_ms + decoder.escapeTimeout_ms - now_ms);
}

}  // namespace platform
