// Extra fields of ZIP headers: whether they are well formed, the data of one by its ID, and the
// ZIP64 values of the header fields that are full.
#ifndef PLOVER_EXTRACTOR_EXTRA_FIELDS_H
#define PLOVER_EXTRACTOR_EXTRA_FIELDS_H

#include <cstdint>
#include <string_view>

namespace extractor {

// True when the extra fields fill their space exactly, as fields of an ID and a length; up to
// three zero bytes at the end are taken as padding (Android's zipalign leaves them).
bool WellFormedExtra(std::string_view extra);

// The data of the first extra field of that ID; false when none.
bool FindExtra(std::string_view extra, std::uint16_t id, std::string_view& data);

// The values of a ZIP64 field for the header fields that are full, in their order; false when
// one is missing.
bool ReadZip64Field(std::string_view extra, std::uint64_t* values[], const bool full[], int count);

}  // namespace extractor

#endif
