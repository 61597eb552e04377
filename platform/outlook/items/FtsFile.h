#pragma once
// The full-transfer file (".fts"): one item with every property of every type, its recipients and
// its attachments (bytes by value, embedded messages nested), and the names of its named
// properties, so that an item written and read back is the same item. Our own binary layout,
// described in docs/fts.md; the reader trusts nothing in a file: every size and count is checked
// against the bytes that are left before anything is allocated, nesting is bounded, and damage is
// an error naming what is wrong.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/ItemMessage.h"

namespace fts {

// The file's first eight bytes, and the version this code writes and reads.
inline constexpr uint8_t kMagic[8] = {'Q', 'V', 'F', 'T', 'S', 0x0D, 0x0A, 0x1A};
constexpr uint16_t kVersion = 1;
// The marker before the closing checksum.
constexpr uint32_t kEndMarker = 0x444E4551;  // "QEND"

// Embedded messages nest at most this deep (the top message is level 0), as deep as MSG files go.
constexpr int kMaxDepth = 32;
// Longest string name of a named property, in bytes.
constexpr uint32_t kMaxNameBytes = 4096;

// The item as a full-transfer file. Properties from 0x8000 on without a name, and PT_OBJECT values
// (they only point into the store the item was read from), are left out. False for an item whose
// embedded messages nest deeper than kMaxDepth or that holds more than 4 GiB in one value.
bool WriteFtsBytes(const mapi::ItemMessage& item, std::string& bytes, std::string& error);

// A full-transfer file back to the item. On failure `item` is left empty.
bool ReadFtsBytes(std::span<const uint8_t> bytes, mapi::ItemMessage& item, std::string& error);

// CRC-32 (the ISO-HDLC polynomial, as zlib computes it) of the bytes.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace fts
