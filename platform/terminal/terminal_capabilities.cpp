// What the terminal can do, read from terminfo through the ncurses screen that is open: the
// cell writer's table and the key strings for the decoder.
#include <termcap.h>

#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "terminal_state.h"

namespace platform::fullscreen {
namespace {

// The greatest number the writer hands cuf and ech: a whole row.
constexpr int kLongestMove = kScreenColumns;

int CollectByte(int byte) {
    terminal.collected += static_cast<char>(byte);
    return byte;
}

// The bytes that show each character code in the locale's encoding; a character it cannot
// encode, or one that does not take exactly one cell, shows as '?'.
void ChooseGlyphs(TerminalCapabilities& table) {
    for (int code = 0; code < 256; ++code) {
        wchar_t wide = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(code)));
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t n = std::wcrtomb(bytes, wide, &state);
        bool shown = n != static_cast<std::size_t>(-1) && wcwidth(wide) == 1;
        table.glyphs[code] = shown ? std::string(bytes, n) : "?";
    }
}

// A terminal colour in the order of setaf (red 1, blue 4), as the terminal sets it: with setaf,
// or with setf, whose order is the PC's (blue 1, red 4).
std::string ColourSequence(const char* ansi, const char* pc, int colour) {
    if (HasCapability(ansi)) return Expanded(tiparm(tigetstr(ansi), colour));
    if (!HasCapability(pc)) return "";
    int swapped = (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2);
    return Expanded(tiparm(tigetstr(pc), swapped));
}

// A capability of one number expanded for each number from 0 to `last`; empty without it.
std::vector<std::string> EveryCount(const char* name, int last) {
    std::vector<std::string> expanded;
    if (!HasCapability(name)) return expanded;
    const char* value = tigetstr(name);
    for (int n = 0; n <= last; ++n) expanded.push_back(Expanded(tiparm(value, n)));
    return expanded;
}

}  // namespace

bool HasCapability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1) && value[0] != '\0';
}

std::string Capability(const char* name) {
    return HasCapability(name) ? tigetstr(name) : "";
}

// A capability's string as the terminal takes it, its padding ("$<5>") turned into what the
// terminal needs for the delay (nothing on a terminal with flow control), for sending it as
// it is.
std::string Expanded(const char* value) {
    terminal.collected.clear();
    if (value != nullptr) tputs(value, 1, CollectByte);
    return terminal.collected;
}

std::string Sequence(const char* name) {
    return HasCapability(name) ? Expanded(tigetstr(name)) : "";
}

void ChooseCapabilities(bool colour) {
    TerminalCapabilities& table = terminal.capabilities;
    table = TerminalCapabilities{};
    const int colours = tigetnum("colors");
    table.colour = colour && has_colors() && colours >= 8;
    table.sixteenColours = table.colour && colours >= 16;
    if (table.colour) {
        for (int c = 0; c < (table.sixteenColours ? 16 : 8); ++c) {
            table.foregrounds[c] = ColourSequence("setaf", "setf", c);
        }
        for (int c = 0; c < 8; ++c) table.backgrounds[c] = ColourSequence("setab", "setb", c);
    }
    table.resetPen = Sequence("sgr0");
    table.resetPenShort = table.resetPen;
    // sgr0's other parts (the character set back to ASCII) are needed once, not in every frame.
    if (table.resetPen.find("\x1b[m") != std::string::npos ||
        table.resetPen.find("\x1b[0m") != std::string::npos) {
        table.resetPenShort = "\x1b[m";
    }
    // Without a way back to the normal pen no attribute can be used.
    const char* flagNames[kFlagCount] = {"bold", "blink", "rev", "smul"};
    for (int flag = 0; flag < kFlagCount; ++flag) {
        table.flagOn[flag] = table.resetPen.empty() ? "" : Sequence(flagNames[flag]);
    }
    table.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    // One character inserted: ich1, or ich of 1 where the terminal has only that (ansi).
    table.insertCharacter = Sequence("ich1");
    if (table.insertCharacter.empty() && HasCapability("ich")) {
        table.insertCharacter = Expanded(tiparm(tigetstr("ich"), 1));
    }
    const bool addressable = HasCapability("cup");
    for (int cell = 0; cell < kScreenCells; ++cell) {
        table.cursorAddress.push_back(
            addressable
                ? Expanded(tiparm(tigetstr("cup"), cell / kScreenColumns, cell % kScreenColumns))
                : std::string());
    }
    table.cursorRight = EveryCount("cuf", kLongestMove);
    table.eraseCharacters = EveryCount("ech", kLongestMove);
    table.eraseBlanks =
        tigetflag("bce") > 0 && !table.eraseCharacters.empty() && !table.cursorRight.empty();
    ChooseGlyphs(table);
    ForgetStyles(terminal.writer);
}

}  // namespace platform::fullscreen

namespace platform {

std::vector<KeyString> TerminalKeyStrings() {
    using fullscreen::HasCapability;
    struct Named {
        const char* capability;
        NamedKey key;
    };
    static constexpr Named kKeys[] = {
        {"kcuu1", NamedKey::Up},    {"kcud1", NamedKey::Down},   {"kcub1", NamedKey::Left},
        {"kcuf1", NamedKey::Right}, {"khome", NamedKey::Home},   {"kend", NamedKey::End},
        {"kpp", NamedKey::PgUp},    {"knp", NamedKey::PgDn},     {"kich1", NamedKey::Ins},
        {"kdch1", NamedKey::Del},   {"kcbt", NamedKey::BackTab},
    };
    std::vector<KeyString> strings;
    if (fullscreen::terminal.screen == nullptr) return strings;
    for (const Named& named : kKeys) {
        if (HasCapability(named.capability)) {
            strings.push_back({tigetstr(named.capability), named.key});
        }
    }
    for (int n = 1; n <= 10; ++n) {
        std::string name = "kf" + std::to_string(n);
        if (HasCapability(name.c_str())) {
            strings.push_back({tigetstr(name.c_str()),
                               static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1)});
        }
    }
    return strings;
}

}  // namespace platform
