#pragma once
// The on-disk structures of the node database of a PST file (MS-PST section 2.2) and the
// encodings around them: CRC (MS-PST 5.3), signatures (5.5), data block encodings (5.1, 5.2).
// Everything here is pure: byte images in, values out, no file access.
//
// Two formats share these structures: Unicode files (64-bit BIDs and offsets) and the older ANSI
// files (32-bit BIDs, offsets and NIDs, smaller trailers and entries, at most 2 GB). Both are read
// and written by the same code: parsers and builders take the format (Unicode by default), and
// what differs is one table, FormatLayout. The constants below without "Ansi" in their names are
// those of a Unicode file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"

namespace pst {

// --- Geometry of a Unicode file -------------------------------------------------------------
constexpr std::size_t kHeaderSize = 564;
constexpr std::size_t kPageSize = 512;
constexpr std::size_t kPageDataSize = 496;   // a page without its trailer
constexpr std::size_t kBtEntriesSize = 488;  // BTPAGE rgentries
constexpr std::size_t kBlockTrailerSize = 16;
constexpr std::size_t kMaxBlockSize = 8192;    // a block with its trailer
constexpr std::size_t kBlockUnit = 64;         // blocks are sized and placed in 64-byte units
constexpr uint64_t kDListOffset = 0x4200;      // the density list page
constexpr uint64_t kFirstAMapOffset = 0x4400;  // the first AMap page; the data section starts here
constexpr uint64_t kAMapCoverage = 496 * 8 * 64;   // 253,952 bytes mapped by one AMap page
constexpr uint64_t kPMapCoverage = 496 * 8 * 512;  // 2,031,616 bytes: one PMap per eight AMaps
constexpr std::size_t kIntervalsPerPMap = 8;
// The header carries the first FMap (rgbFM: a byte per AMap, 128 AMaps, ~32 MB) and FPMap (rgbFP:
// a bit per PMap, 1,024 PMaps, ~2 GB); pages of their own follow after that, an FMap page covering
// 496 AMaps (~125 MB), an FPMap page 496 * 8 PMaps (~8 GB).
constexpr std::size_t kHeaderFMapIntervals = 128;
constexpr std::size_t kFMapPageIntervals = 496;
constexpr std::size_t kHeaderFPMapIntervals = 128 * 8 * kIntervalsPerPMap;
constexpr std::size_t kFPMapPageIntervals = 496 * 8 * kIntervalsPerPMap;
// An ANSI file's offsets are 32 bits, and its header's rgbFP covers the first 1,024 PMaps: the
// file ends where the first FPMap page would begin (0x7C004400, 2,080,392,192 bytes, just below
// 2 GB), so it never needs one.
constexpr uint64_t kAnsiMaxFileSize = kFirstAMapOffset + kHeaderFPMapIntervals * kAMapCoverage;
static_assert(kAnsiMaxFileSize == 0x7C004400 && kAnsiMaxFileSize < (1ull << 31));

// --- What differs in an ANSI file (wVer 14 or 15) --------------------------------------------
enum class FileFormat : uint8_t { kUnicode, kAnsi };

// Sizes and offsets of the structures that differ between the formats. Trailers of pages and
// blocks hold the same fields in both, but ANSI ones put the BID before the CRC.
struct FormatLayout {
  FileFormat format;
  std::size_t headerSize;
  std::size_t idSize;         // a BID or file offset in a B-tree page, trailer or internal block
  std::size_t pageDataSize;   // page bytes before the trailer (what the page CRC covers)
  std::size_t btEntriesSize;  // BTPAGE rgentries; cEnt, cEntMax, cbEnt and cLevel follow
  std::size_t nbtLeafEntrySize;
  std::size_t bbtLeafEntrySize;
  std::size_t btIntermediateEntrySize;
  std::size_t blockTrailerSize;
  std::size_t maxBlockData;       // most data bytes of one block
  std::size_t trailerCrcAt;       // offsets in a page or block trailer
  std::size_t trailerBidAt;
  std::size_t subnodeHeaderSize;  // SLBLOCK and SIBLOCK: btype, cLevel, cEnt (and padding)
  std::size_t slEntrySize;
  std::size_t siEntrySize;
  std::size_t mapBitsAt;  // where the bits of an AMap or PMap page start
  // The most entries an XBLOCK or XXBLOCK, an SLBLOCK and an SIBLOCK hold: as many as fit a
  // block.
  constexpr std::size_t XBlockMaxEntries() const { return (maxBlockData - 8) / idSize; }
  constexpr std::size_t SlBlockMaxEntries() const { return (maxBlockData - subnodeHeaderSize) / slEntrySize; }
  constexpr std::size_t SiBlockMaxEntries() const { return (maxBlockData - subnodeHeaderSize) / siEntrySize; }
};
inline constexpr FormatLayout kUnicodeLayout{.format = FileFormat::kUnicode,
                                             .headerSize = 564,
                                             .idSize = 8,
                                             .pageDataSize = 496,
                                             .btEntriesSize = 488,
                                             .nbtLeafEntrySize = 32,
                                             .bbtLeafEntrySize = 24,
                                             .btIntermediateEntrySize = 24,
                                             .blockTrailerSize = 16,
                                             .maxBlockData = 8176,
                                             .trailerCrcAt = 4,
                                             .trailerBidAt = 8,
                                             .subnodeHeaderSize = 8,
                                             .slEntrySize = 24,
                                             .siEntrySize = 16,
                                             .mapBitsAt = 0};
// ANSI map pages start with four bytes of padding; their 496 bytes of bits map the same 253,952
// bytes a Unicode AMap maps.
inline constexpr FormatLayout kAnsiLayout{.format = FileFormat::kAnsi,
                                          .headerSize = 512,
                                          .idSize = 4,
                                          .pageDataSize = 500,
                                          .btEntriesSize = 496,
                                          .nbtLeafEntrySize = 16,
                                          .bbtLeafEntrySize = 12,
                                          .btIntermediateEntrySize = 12,
                                          .blockTrailerSize = 12,
                                          .maxBlockData = 8180,
                                          .trailerCrcAt = 8,
                                          .trailerBidAt = 4,
                                          .subnodeHeaderSize = 4,
                                          .slEntrySize = 12,
                                          .siEntrySize = 8,
                                          .mapBitsAt = 4};
constexpr const FormatLayout& LayoutOf(FileFormat format) {
  return format == FileFormat::kAnsi ? kAnsiLayout : kUnicodeLayout;
}
// A BID or offset of idSize bytes.
inline uint64_t GetId(const uint8_t* p, const FormatLayout& layout) {
  return layout.idSize == 8 ? Get64(p) : Get32(p);
}
inline void PutId(uint8_t* p, uint64_t value, const FormatLayout& layout) {
  if (layout.idSize == 8) {
    Put64(p, value);
  } else {
    Put32(p, static_cast<uint32_t>(value));
  }
}

constexpr std::size_t kXBlockMaxEntries = kUnicodeLayout.XBlockMaxEntries();    // 1021 (ANSI: 2043)
constexpr std::size_t kSlBlockMaxEntries = kUnicodeLayout.SlBlockMaxEntries();  // 340 (ANSI: 681)
constexpr std::size_t kSiBlockMaxEntries = kUnicodeLayout.SiBlockMaxEntries();  // 510 (ANSI: 1022)
static_assert(kAnsiLayout.XBlockMaxEntries() == 2043 && kAnsiLayout.SlBlockMaxEntries() == 681 &&
              kAnsiLayout.SiBlockMaxEntries() == 1022);
constexpr std::size_t kNbtLeafEntrySize = 32;
constexpr std::size_t kBbtLeafEntrySize = 24;
constexpr std::size_t kBtIntermediateEntrySize = 24;
// A tree deeper than this is damaged: with 15 to 20 entries a page, eight levels hold more
// entries than any file of 2^64 bytes can.
constexpr unsigned kMaxBtLevel = 8;

// --- Header constants ----------------------------------------------------------------------
constexpr uint32_t kHeaderMagic = 0x4E444221;    // "!BDN"
constexpr uint16_t kHeaderMagicClient = 0x4D53;  // "SM"
constexpr uint16_t kHeaderMagicClientOst = 0x4F53;  // "SO": an offline folder file
constexpr uint16_t kVersionAnsi = 14;             // 14 and 15: ANSI files
constexpr uint16_t kVersionUnicode = 23;         // what Outlook writes in a new Unicode PST
constexpr uint16_t kVersionUnicode4k = 36;       // 4 KB pages (offline files): a different layout
constexpr uint16_t kVersionClient = 19;
constexpr uint8_t kPlatformCreate = 0x01;
constexpr uint8_t kPlatformAccess = 0x01;
constexpr uint8_t kSentinel = 0x80;

enum class CryptMethod : uint8_t { kNone = 0x00, kPermute = 0x01, kCyclic = 0x02 };

enum class AMapState : uint8_t { kInvalid = 0x00, kValid1 = 0x01, kValid2 = 0x02 };

enum class PageType : uint8_t {
  kBbt = 0x80,
  kNbt = 0x81,
  kFMap = 0x82,
  kPMap = 0x83,
  kAMap = 0x84,
  kFPMap = 0x85,
  kDList = 0x86,
};

// NID types (MS-PST 2.2.2.1): the low five bits of a NID.
enum NidType : unsigned {
  kNidTypeHid = 0x00,
  kNidTypeInternal = 0x01,
  kNidTypeNormalFolder = 0x02,
  kNidTypeSearchFolder = 0x03,
  kNidTypeNormalMessage = 0x04,
  kNidTypeAttachment = 0x05,
  kNidTypeSearchUpdateQueue = 0x06,
  kNidTypeSearchCriteriaObject = 0x07,
  kNidTypeAssocMessage = 0x08,
  kNidTypeContentsTableIndex = 0x0A,
  kNidTypeReceiveFolderTable = 0x0B,
  kNidTypeOutgoingQueueTable = 0x0C,
  kNidTypeHierarchyTable = 0x0D,
  kNidTypeContentsTable = 0x0E,
  kNidTypeAssocContentsTable = 0x0F,
  kNidTypeSearchContentsTable = 0x10,
  kNidTypeAttachmentTable = 0x11,
  kNidTypeRecipientTable = 0x12,
  kNidTypeSearchTableIndex = 0x13,
  kNidTypeLtp = 0x1F,
};
constexpr NID MakeNid(unsigned type, uint32_t index) { return (index << 5) | (type & 0x1F); }
constexpr unsigned NidTypeOf(NID nid) { return nid & 0x1F; }

// BIDs (MS-PST 2.2.2.2): bit 0 is reserved (ignored by readers), bit 1 marks internal blocks
// (data trees and sub-node trees), which are never encoded.
constexpr BID kBidReservedBit = 0x1;
constexpr BID kBidInternalBit = 0x2;
constexpr BID kBidStep = 4;
constexpr BID NormalizeBid(BID bid) { return bid & ~kBidReservedBit; }
constexpr bool IsInternalBid(BID bid) { return (bid & kBidInternalBit) != 0; }

// Little-endian access: Get16/32/64 and Put16/32/64 of PstTypes.h.

// "0x1a2b" for error texts.
std::string Hex(uint64_t value);

// --- Encodings -----------------------------------------------------------------------------
// MS-PST 5.3: the CRC-32 of the file format (reflected polynomial 0xEDB88320, starting at the
// given value, no final inversion). Chained calls equal one call over the joined buffers.
uint32_t ComputeCrc(const uint8_t* data, std::size_t size, uint32_t crc = 0);
// MS-PST 5.5: the signature of a block or page from its file offset and identifier.
uint16_t ComputeSig(uint64_t ib, uint64_t bid);
// MS-PST 5.1 and 5.2: data blocks of external BIDs are stored encoded. Permutation encoding
// has distinct encode and decode tables; cyclic encoding is its own inverse and keyed by the
// low 32 bits of the block's BID. kNone leaves the bytes alone.
void EncodeBlockData(CryptMethod method, BID bid, uint8_t* data, std::size_t size);
// The same from one buffer into another (`to` may be `from`).
void EncodeBlockData(CryptMethod method, BID bid, const uint8_t* from, uint8_t* to, std::size_t size);
void DecodeBlockData(CryptMethod method, BID bid, uint8_t* data, std::size_t size);
// The three 256-byte tables of MS-PST 5.1 (encode, cyclic middle step, decode), for tests.
const std::array<uint8_t, 768>& CryptTables();
// The ways the permutation goes through the bytes, for tests: the encoding takes the widest the
// processor has, so each is tried on its own where the processor has it.
enum class PermuteWay { Bytewise, Avx2, Avx512Vbmi };
bool HasPermuteWay(PermuteWay way);
// The bytes looked up in a 256-byte table of CryptTables() the given way; nothing where the
// processor lacks it.
void PermuteBy(PermuteWay way, const uint8_t* table, const uint8_t* from, uint8_t* to, std::size_t size);

// --- Header (MS-PST 2.2.2.5 and 2.2.2.6, Unicode) -----------------------------------------
struct Bref {
  BID bid = 0;
  uint64_t ib = 0;
  bool operator==(const Bref&) const = default;
};

struct Root {
  uint64_t ibFileEof = 0;
  uint64_t ibAMapLast = 0;
  uint64_t cbAMapFree = 0;
  uint64_t cbPMapFree = 0;
  Bref nbt;
  Bref bbt;
  uint8_t fAMapValid = 0;
};

struct Header {
  FileFormat format = FileFormat::kUnicode;
  uint16_t wVer = kVersionUnicode;
  uint16_t wVerClient = kVersionClient;
  uint8_t bPlatformCreate = kPlatformCreate;
  uint8_t bPlatformAccess = kPlatformAccess;
  BID bidNextP = 0;
  BID bidNextB = 0;
  uint32_t dwUnique = 0;
  std::array<uint32_t, 32> rgnid{};
  Root root;
  CryptMethod cryptMethod = CryptMethod::kPermute;
  // The header as read, so that fields this layer does not own (reserved bytes, rgbFM, rgbFP)
  // are written back as they were. Empty for a header built in memory.
  std::vector<uint8_t> raw;
};

// The header of a new, empty file of that format (wVer 23 for Unicode, 14 for ANSI, as Outlook
// writes them), with the initial NID counters Outlook gives a blank file (MS-PST 2.2.2.6
// rgnid[]): 0x400 for every type but search folders (0x4000), normal messages (0x10000) and
// associated messages (0x8000).
Header NewFileHeader(FileFormat format = FileFormat::kUnicode);
// What is wrong with a header that does not parse.
enum class HeaderFault {
  kNone,
  kNotPst,       // no "!BDN", an unknown client magic or version, or too short to say
  kOst,          // an offline folder file (client magic "SO")
  kTruncated,    // a PST header that breaks off
  kUnsupported,  // a PST of a layout the engine does not read (4 KB pages)
  kDamaged,      // checksum, sentinel or encoding wrong
};
// Parses and validates a header image (the bytes at the start of the file, up to 564 of them):
// magic, client magic, version (ANSI 14 and 15, Unicode 23 and up), sentinel, encoding, the CRCs
// (ANSI headers have only the partial one). `fault`, when given, says what kind of failure it is.
bool ParseHeader(const uint8_t* data, std::size_t size, Header& header, std::string& error,
                 HeaderFault* fault = nullptr);
// The header image in the header's format: a Unicode header of 564 bytes with both CRCs, an ANSI
// one of 512 bytes with dwCRCPartial (ANSI headers have no other).
std::vector<uint8_t> SerializeHeader(const Header& header);

// --- Pages ---------------------------------------------------------------------------------
// Fills the trailer of a 512-byte page image: type, signature (BT pages and the density list
// sign with ComputeSig; map pages carry 0), CRC of the data before the trailer, page BID.
void SealPage(uint8_t* page, PageType type, uint64_t ib, BID bid,
              FileFormat format = FileFormat::kUnicode);
// Checks the trailer of a page image read at ib; bid is the expected page BID, or 0 when only
// the type and CRC can be checked.
bool CheckPageTrailer(const uint8_t* page, PageType type, uint64_t ib, BID bid, std::string& error,
                      FileFormat format = FileFormat::kUnicode);
// A map page (AMap, PMap, FMap, FPMap) at ib with the given 496 bytes (after the four bytes of
// padding an ANSI map page starts with); map pages carry their own offset as BID.
std::array<uint8_t, kPageSize> BuildMapPage(PageType type, uint64_t ib, const uint8_t* bits,
                                            FileFormat format = FileFormat::kUnicode);
// The empty density list page Outlook writes in a new file (no entries, backfill not done).
std::array<uint8_t, kPageSize> BuildEmptyDListPage(BID bid, FileFormat format = FileFormat::kUnicode);

// --- Blocks (MS-PST 2.2.2.8) ---------------------------------------------------------------
// Bytes a block of cb data bytes takes in the file, trailer included, in 64-byte units.
constexpr std::size_t BlockSizeOnDisk(std::size_t cb, FileFormat format = FileFormat::kUnicode) {
  return (cb + LayoutOf(format).blockTrailerSize + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
}
// The on-disk image of a block placed at ib; external blocks are encoded with the method.
// An image can also be made before the block has its place: BuildUnplacedBlockImage encodes and
// checksums the data (the block id is needed only by the cyclic method), and PlaceBlockImage
// puts in the block id and the signature of its place.
FileImage BuildUnplacedBlockImage(const uint8_t* data, std::size_t cb, BID bid, CryptMethod method,
                                  FileFormat format = FileFormat::kUnicode);
void PlaceBlockImage(FileImage& image, BID bid, uint64_t ib, FileFormat format = FileFormat::kUnicode);
FileImage BuildBlockImage(const uint8_t* data, std::size_t cb, BID bid, uint64_t ib, CryptMethod method,
                          FileFormat format = FileFormat::kUnicode);
// Checks a block image read at ib (cb, BID, signature, CRC) and returns its decoded data.
bool ParseBlockImage(const uint8_t* image, std::size_t imageSize, BID bid, uint64_t ib,
                     std::size_t cb, CryptMethod method, Bytes& data, std::string& error,
                     FileFormat format = FileFormat::kUnicode);

// XBLOCK (level 1) and XXBLOCK (level 2): the BIDs of a data tree's children.
Bytes BuildXBlock(unsigned level, uint32_t lcbTotal, const std::vector<BID>& bids,
                  FileFormat format = FileFormat::kUnicode);
bool ParseXBlock(const Bytes& data, unsigned& level, uint32_t& lcbTotal, std::vector<BID>& bids,
                 std::string& error, FileFormat format = FileFormat::kUnicode);

// SLBLOCK entries (a sub-node with its data and sub-node trees) and SIBLOCK entries (the first
// NID of an SLBLOCK and its BID).
// Leaf entries of the node tree (NBTENTRY) and of the block tree (BBTENTRY).
struct NodeEntry {
  NID nid = 0;
  BID dataBid = 0;
  BID subBid = 0;
  NID parentNid = 0;
  bool operator==(const NodeEntry&) const = default;
};
struct BlockEntry {
  BID bid = 0;
  uint64_t ib = 0;
  uint16_t cb = 0;
  uint16_t cRef = 0;
  bool operator==(const BlockEntry&) const = default;
};
// Outlook counts one reference more than there are referrers: a block with one referrer has
// cRef 2 (all reference files agree).
constexpr uint16_t kNewBlockRefCount = 2;

struct SubnodeEntry {
  NID nid = 0;
  BID dataBid = 0;
  BID subBid = 0;
  bool operator==(const SubnodeEntry&) const = default;
};
struct SubnodeIndexEntry {
  NID nid = 0;
  BID bid = 0;
};
Bytes BuildSlBlock(const std::vector<SubnodeEntry>& entries,
                   FileFormat format = FileFormat::kUnicode);
Bytes BuildSiBlock(const std::vector<SubnodeIndexEntry>& entries,
                   FileFormat format = FileFormat::kUnicode);
// Parses an SLBLOCK (level 0, into leaves) or SIBLOCK (level 1, into index); NIDs must ascend.
bool ParseSubnodeBlock(const Bytes& data, unsigned& level, std::vector<SubnodeEntry>& leaves,
                       std::vector<SubnodeIndexEntry>& index, std::string& error,
                       FileFormat format = FileFormat::kUnicode);

}  // namespace pst
