// The records of a ZIP archive that CNpzWriter writes: stored members (no compression), their sizes
// and checksums known before each member is written, ZIP64 records where a size or an offset does not
// fit 32 bits. Packed, little-endian (both targets are little-endian machines), written as they are.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ZIP_LOCAL_HEADER_SIGNATURE = 0x04034B50u;
constexpr uint32_t ZIP_CENTRAL_HEADER_SIGNATURE = 0x02014B50u;
constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50u;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50u;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50u;
constexpr uint16_t ZIP64_EXTRA_TAG = 0x0001;
// Versions needed to extract: 2.0 for stored members, 4.5 for ZIP64.
constexpr uint16_t ZIP_VERSION_STORED = 20;
constexpr uint16_t ZIP_VERSION_ZIP64 = 45;
constexpr uint16_t ZIP_METHOD_STORED = 0;
// A 32-bit size or offset that ZIP64 extra data carries instead.
constexpr uint32_t ZIP_32_BIT_MORE = 0xFFFFFFFFu;
constexpr uint16_t ZIP_16_BIT_MORE = 0xFFFFu;
// 1980-01-01 00:00 in MS-DOS date and time: the archive does not claim a time it does not know.
constexpr uint16_t ZIP_DOS_DATE_1980 = 0x0021;

#pragma pack(push, 1)

struct ZipLocalHeader {
  uint32_t signature;
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t size;
  uint16_t nameLength;
  uint16_t extraLength;
};

struct ZipCentralHeader {
  uint32_t signature;
  uint16_t versionMadeBy;
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t size;
  uint16_t nameLength;
  uint16_t extraLength;
  uint16_t commentLength;
  uint16_t diskStart;
  uint16_t internalAttributes;
  uint32_t externalAttributes;
  uint32_t localHeaderOffset;
};

// The head of a ZIP64 extra field; its 64-bit values follow, each of them only for a field that holds
// ZIP_32_BIT_MORE, in the order size, compressed size, local header offset.
struct Zip64ExtraHead {
  uint16_t tag;
  uint16_t length;
};

struct Zip64End {
  uint32_t signature;
  uint64_t recordSize;  // of the rest of this record: 44
  uint16_t versionMadeBy;
  uint16_t versionNeeded;
  uint32_t disk;
  uint32_t centralDirectoryDisk;
  uint64_t diskEntries;
  uint64_t entries;
  uint64_t centralDirectorySize;
  uint64_t centralDirectoryOffset;
};

struct Zip64Locator {
  uint32_t signature;
  uint32_t endDisk;
  uint64_t endOffset;
  uint32_t disks;
};

struct ZipEnd {
  uint32_t signature;
  uint16_t disk;
  uint16_t centralDirectoryDisk;
  uint16_t diskEntries;
  uint16_t entries;
  uint32_t centralDirectorySize;
  uint32_t centralDirectoryOffset;
  uint16_t commentLength;
};

#pragma pack(pop)

static_assert(sizeof(ZipLocalHeader) == 30 && offsetof(ZipLocalHeader, crc32) == 14 &&
                  offsetof(ZipLocalHeader, nameLength) == 26,
              "ZIP local header");
static_assert(sizeof(ZipCentralHeader) == 46 && offsetof(ZipCentralHeader, crc32) == 16 &&
                  offsetof(ZipCentralHeader, nameLength) == 28 && offsetof(ZipCentralHeader, localHeaderOffset) == 42,
              "ZIP central directory header");
static_assert(sizeof(Zip64ExtraHead) == 4, "ZIP64 extra field head");
static_assert(sizeof(Zip64End) == 56 && offsetof(Zip64End, entries) == 32 && offsetof(Zip64End, centralDirectoryOffset) == 48,
              "ZIP64 end of central directory");
static_assert(sizeof(Zip64Locator) == 20 && offsetof(Zip64Locator, endOffset) == 8, "ZIP64 end locator");
static_assert(sizeof(ZipEnd) == 22 && offsetof(ZipEnd, centralDirectoryOffset) == 16, "ZIP end of central directory");
