#include "extractor/entry_names.h"

namespace extractor {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the UTF-8 sequence that starts at `at`, 0 when no valid one starts there
// (overlong forms, surrogates and values above U+10FFFF count as invalid).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF) return 0;
    return length;
}

bool IsControl(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace

bool NamesDirectory(std::string_view stored) {
    return !stored.empty() && IsSeparator(stored.back());
}

std::string FlatName(std::string_view stored) {
    if (stored.size() >= 2 && IsAsciiLetter(stored[0]) && stored[1] == ':') stored.remove_prefix(2);
    const std::size_t separator = stored.find_last_of("/\\");
    if (separator != std::string_view::npos) stored.remove_prefix(separator + 1);
    if (stored.empty() || stored == "." || stored == "..") return "";
    return std::string(stored);
}

std::string Printable(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = SequenceLength(name, at);
        if (length == 0 || IsControl(name, at, length)) {
            shown += '?';
            at += length == 0 ? 1 : length;
        } else {
            shown.append(name.substr(at, length));
            at += length;
        }
    }
    return shown;
}

std::size_t ColumnsOf(std::string_view printable) {
    std::size_t columns = 0;
    for (const char c : printable)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

bool HasExtension(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    return last.find('.') != std::string_view::npos;
}

std::string WithZipExtension(std::string_view path) {
    std::string result(path);
    if (!HasExtension(path)) result += ".ZIP";
    return result;
}

}  // namespace extractor
