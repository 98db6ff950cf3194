// The ZIP format as the extractor reads it: the signatures of its records, their lengths and
// where each field lies in them, the general purpose flags and the IDs of the extra fields used.
#ifndef PLOVER_EXTRACTOR_ZIP_FORMAT_H
#define PLOVER_EXTRACTOR_ZIP_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace extractor::zip {

// The end-of-central-directory record.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kEndDisk = 4;              // 2 bytes: this disk's number
constexpr std::size_t kEndDirectoryDisk = 6;     // 2: the disk where the directory begins
constexpr std::size_t kEndDiskEntries = 8;       // 2: entries on this disk
constexpr std::size_t kEndEntries = 10;          // 2: entries in all
constexpr std::size_t kEndDirectorySize = 12;    // 4
constexpr std::size_t kEndDirectoryOffset = 16;  // 4
constexpr std::size_t kEndCommentLength = 20;    // 2
constexpr std::size_t kLongestComment = 0xFFFF;

// The ZIP64 end record and its locator, which lies right before the classic end record.
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64LocatorDisk = 4;    // 4: the disk of the ZIP64 end record
constexpr std::size_t kZip64LocatorOffset = 8;  // 8: where the ZIP64 end record is
constexpr std::size_t kZip64LocatorDisks = 16;  // 4: the number of disks
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kZip64EndDisk = 16;             // 4
constexpr std::size_t kZip64EndDirectoryDisk = 20;    // 4
constexpr std::size_t kZip64EndDiskEntries = 24;      // 8
constexpr std::size_t kZip64EndEntries = 32;          // 8
constexpr std::size_t kZip64EndDirectorySize = 40;    // 8
constexpr std::size_t kZip64EndDirectoryOffset = 48;  // 8

// A central directory header.
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kCentralLength = 46;
constexpr std::size_t kCentralMadeBy = 4;          // 2: version made by; its high byte the host
constexpr std::size_t kCentralFlags = 8;           // 2
constexpr std::size_t kCentralMethod = 10;         // 2
constexpr std::size_t kCentralTime = 12;           // 2: DOS time
constexpr std::size_t kCentralDate = 14;           // 2: DOS date
constexpr std::size_t kCentralCrc = 16;            // 4
constexpr std::size_t kCentralCompressed = 20;     // 4
constexpr std::size_t kCentralSize = 24;           // 4
constexpr std::size_t kCentralNameLength = 28;     // 2
constexpr std::size_t kCentralExtraLength = 30;    // 2
constexpr std::size_t kCentralCommentLength = 32;  // 2
constexpr std::size_t kCentralDisk = 34;           // 2
constexpr std::size_t kCentralExternal = 38;       // 4: external attributes
constexpr std::size_t kCentralLocalOffset = 42;    // 4

// A local header.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalLength = 30;
constexpr std::size_t kLocalFlags = 6;         // 2
constexpr std::size_t kLocalMethod = 8;        // 2
constexpr std::size_t kLocalCrc = 14;          // 4
constexpr std::size_t kLocalCompressed = 18;   // 4
constexpr std::size_t kLocalSize = 22;         // 4
constexpr std::size_t kLocalNameLength = 26;   // 2
constexpr std::size_t kLocalExtraLength = 28;  // 2

// A field of 32 bits that says "see the ZIP64 extra field", and one of 16 bits.
constexpr std::uint32_t kFull32 = 0xFFFFFFFF;
constexpr std::uint16_t kFull16 = 0xFFFF;

// General purpose flags.
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kDescriptorFlag = 0x0008;  // sizes and CRC follow the data
constexpr std::uint16_t kStrongEncryptionFlag = 0x0040;
constexpr std::uint16_t kUtf8Flag = 0x0800;

// Compression methods the extractor reads itself, and the one that marks AES.
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kAesMarker = 99;

// Extra fields: ID and data size, then the data.
constexpr std::size_t kExtraHeaderLength = 4;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kExtendedTimestampField = 0x5455;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kAesField = 0x9901;
// The AES field's data: vendor version (2 bytes), "AE", strength (1 byte), actual method (2).
constexpr std::size_t kAesFieldLength = 7;
constexpr std::size_t kAesFieldMethod = 5;

// Hosts of "version made by" whose external attributes hold a Unix mode in their high half.
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint8_t kHostMacOsX = 19;
// DOS attributes in the low byte.
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;

}  // namespace extractor::zip

#endif
