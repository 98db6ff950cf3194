#include "extra_fields.h"

#include "host_bytes.h"
#include "zip_format.h"

namespace extractor {

// True when the extra fields fill their space exactly, as fields of an ID and a length; up to
// three zero bytes at the end are taken as padding (Android's zipalign leaves them).
bool WellFormedExtra(std::string_view extra) {
    std::size_t at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    while (at + zip::kExtraHeaderLength <= extra.size()) {
        const std::size_t length = LittleEndian(bytes + at + 2, 2);
        if (length > extra.size() - at - zip::kExtraHeaderLength) return false;
        at += zip::kExtraHeaderLength + length;
    }
    for (; at < extra.size(); ++at)
        if (bytes[at] != 0) return false;
    return true;
}

// The data of the first extra field of that ID; false when none.
bool FindExtra(std::string_view extra, std::uint16_t id, std::string_view& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (std::size_t at = 0; at + zip::kExtraHeaderLength <= extra.size();) {
        const std::size_t length = LittleEndian(bytes + at + 2, 2);
        if (length > extra.size() - at - zip::kExtraHeaderLength) return false;
        if (LittleEndian(bytes + at, 2) == id) {
            data = extra.substr(at + zip::kExtraHeaderLength, length);
            return true;
        }
        at += zip::kExtraHeaderLength + length;
    }
    return false;
}

// The values of a ZIP64 field for the header fields that are full, in their order; false when
// one is missing.
bool ReadZip64Field(std::string_view extra, std::uint64_t* values[], const bool full[], int count) {
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || full[i];
    if (!any) return true;
    std::string_view field;
    if (!FindExtra(extra, zip::kZip64Field, field)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (!full[i]) continue;
        if (at + 8 > field.size()) return false;
        *values[i] = LittleEndian(bytes + at, 8);
        at += 8;
    }
    return true;
}

}  // namespace extractor
