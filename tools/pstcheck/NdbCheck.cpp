/*
 * Checks the lowest layer of a PST file, from the header to the space maps, and fills the NdbModel
 * that later checks search. The order in Run matters: the header gives the layout, the end of the
 * data and the size of the bitmap; the tree walks collect pages, nodes and blocks; reading the
 * blocks adds the edges between them; only then can references, space and parents be judged. Map
 * pages, tree pages and blocks claim their place through MarkUsed, which exposes overlaps and
 * leaves the record that CheckAllocation compares with the AMaps. Code after a Fail or
 * FailUnreadable relies on neither returning.
 */
#include "tools/pstcheck/NdbCheck.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

#include "platform/outlook/pst/ndb/AllocationMap.h"

namespace pstcheck {

using pst::BID;
using pst::Get16;
using pst::Get32;
using pst::Hex;
using pst::NID;

namespace {

// Header fields (MS-PST 2.2.2.6; the first ones are common to both formats, the sentinel and
// the encoding are where the Unicode layout has them); ParseHeader reads the ROOT (2.2.2.5).
constexpr std::size_t kOffCrcPartial = 4;
constexpr std::size_t kOffMagicClient = 8;
constexpr std::size_t kOffVer = 10;
constexpr std::size_t kOffVerClient = 12;
constexpr std::size_t kOffPlatformCreate = 14;
constexpr std::size_t kOffPlatformAccess = 15;
constexpr std::size_t kOffSentinel = 512;
constexpr std::size_t kOffCryptMethod = 513;
constexpr std::size_t kOffCrcFull = 524;
// Both checksums start at byte 8, behind the magic and the partial checksum itself. The partial
// one covers bytes 8 to 478, the full one bytes 8 to 523, so it ends right before its own place at
// 524.
constexpr std::size_t kCrcStart = 8;
constexpr std::size_t kCrcPartialSize = 471;
constexpr std::size_t kCrcFullSize = 516;
constexpr std::size_t kOffAnsiSentinel = 460;


// Sub-nodes nest (an attachment's embedded message has attachments of its own); deeper than the
// engine reads is taken for damage.
constexpr unsigned kMaxSubnodeNesting = 32;

// DLISTPAGE (MS-PST 2.2.2.7.4): bFlags, cEntDList, wPadding, ulCurrentPage, then 4-byte entries.
constexpr std::size_t kMaxDListEntries = 119;

const char* KindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::kData:
      return "data block";
    case BlockKind::kXBlock:
      return "XBLOCK";
    case BlockKind::kXXBlock:
      return "XXBLOCK";
    case BlockKind::kSlBlock:
      return "SLBLOCK";
    case BlockKind::kSiBlock:
      return "SIBLOCK";
  }
  return "block";
}

// An Expect names a position in a tree, which may admit several kinds of block: a node's data may
// start with a plain block or with either level of data tree, while an entry of an XBLOCK has to
// be a plain data block.
bool Allowed(Expect expect, BlockKind kind) {
  switch (expect) {
    case Expect::kDataTree:
      return kind == BlockKind::kData || kind == BlockKind::kXBlock ||
             kind == BlockKind::kXXBlock;
    case Expect::kDataBlock:
      return kind == BlockKind::kData;
    case Expect::kXBlock:
      return kind == BlockKind::kXBlock;
    case Expect::kSubnodeTree:
      return kind == BlockKind::kSlBlock || kind == BlockKind::kSiBlock;
    case Expect::kSlBlock:
      return kind == BlockKind::kSlBlock;
  }
  return false;
}

const char* ExpectText(Expect expect) {
  switch (expect) {
    case Expect::kDataTree:
      return "a data block, XBLOCK or XXBLOCK";
    case Expect::kDataBlock:
      return "a data block";
    case Expect::kXBlock:
      return "an XBLOCK";
    case Expect::kSubnodeTree:
      return "an SLBLOCK or SIBLOCK";
    case Expect::kSlBlock:
      return "an SLBLOCK";
  }
  return "a block";
}

// Unit 0 is the highest bit of byte 0, as in an AMap, which lets CheckAllocation compare whole
// bytes. Unit 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
bool TestBit(const std::vector<uint8_t>& bits, uint64_t unit) {
  return (bits[unit / 8] & (0x80 >> (unit % 8))) != 0;
}
void SetBit(std::vector<uint8_t>& bits, uint64_t unit) {
  bits[unit / 8] = static_cast<uint8_t>(bits[unit / 8] | (0x80 >> (unit % 8)));
}

// Where a block or page is referred to from, for messages.
struct Context {
  // Visit hands a changed copy down at each sub-node, so a message names the node and the
  // innermost sub-node, not the whole path between them.
  NID node = 0;
  NID subnode = 0;
  bool inSubnode = false;
  std::string Text() const {
    std::string text = "node " + NidText(node);
    if (inSubnode) text += " sub-node " + NidText(subnode);
    return text;
  }
};

class NdbChecker {
 public:
  NdbChecker(FileReader& file, NdbModel& model) : file_(file), m_(model) {}

  void Run() {
    CheckHeader();
    CheckDensityList();
    CheckMapPages();
    WalkTree(true);
    WalkTree(false);
    CheckBlocks();
    CheckReferences();
    CheckAllocation();
    CheckNodes();
  }

 private:
  // --- 1. Header ------------------------------------------------------------------------------
  void CheckHeader() {
    uint8_t h[pst::kHeaderSize] = {};
    // A short file is read as far as it goes, and the rest of h stays zero. The first twelve bytes
    // are needed in any case, as wVer ends there; the full header size can be tested only once the
    // version has told the format.
    const std::size_t read =
        static_cast<std::size_t>(std::min<uint64_t>(file_.Size(), pst::kHeaderSize));
    if (read < kOffVer + 2) {
      FailUnreadable("the file is " + std::to_string(file_.Size()) +
                     " bytes long, too short for a PST header");
    }
    file_.Read(0, h, read);
    if (Get32(h) != pst::kHeaderMagic || Get16(h + kOffMagicClient) != pst::kHeaderMagicClient) {
      FailUnreadable("not a PST file: the header does not start with \"!BDN\" and \"SM\"");
    }
    const uint16_t ver = Get16(h + kOffVer);
    if (ver >= pst::kVersionUnicode4k) {
      FailUnreadable("PST file version " + std::to_string(ver) +
                     " (4 KB pages) is not one pstcheck can check");
    }
    const bool ansi = ver == pst::kVersionAnsi || ver == pst::kVersionAnsi + 1;
    if (!ansi && ver < pst::kVersionUnicode) {
      Fail("header: wVer " + std::to_string(ver) + " is neither ANSI (14, 15) nor Unicode (23)");
    }
    l_ = &pst::LayoutOf(ansi ? pst::FileFormat::kAnsi : pst::FileFormat::kUnicode);
    if (read < l_->headerSize) {
      FailUnreadable("the file is " + std::to_string(file_.Size()) +
                     " bytes long, too short for a PST header (" +
                     std::to_string(l_->headerSize) + " bytes)");
    }
    const uint32_t partial = pst::ComputeCrc(h + kCrcStart, kCrcPartialSize);
    if (partial != Get32(h + kOffCrcPartial)) {
      Fail("header: dwCRCPartial is " + Hex(Get32(h + kOffCrcPartial)) + ", the bytes give " +
           Hex(partial));
    }
    // ANSI headers have no dwCRCFull.
    const uint32_t full = pst::ComputeCrc(h + kCrcStart, kCrcFullSize);
    if (!ansi && full != Get32(h + kOffCrcFull)) {
      Fail("header: dwCRCFull is " + Hex(Get32(h + kOffCrcFull)) + ", the bytes give " +
           Hex(full));
    }
    if (Get16(h + kOffVerClient) != pst::kVersionClient) {
      Fail("header: wVerClient is " + std::to_string(Get16(h + kOffVerClient)) + ", not 19");
    }
    if (h[kOffPlatformCreate] != pst::kPlatformCreate ||
        h[kOffPlatformAccess] != pst::kPlatformAccess) {
      Fail("header: bPlatformCreate and bPlatformAccess are " + Hex(h[kOffPlatformCreate]) +
           " and " + Hex(h[kOffPlatformAccess]) + ", not 0x1");
    }
    const std::size_t offSentinel = ansi ? kOffAnsiSentinel : kOffSentinel;
    if (h[offSentinel] != pst::kSentinel) {
      Fail("header: bSentinel is " + Hex(h[offSentinel]) + ", not 0x80");
    }
    if (h[offSentinel + 1] > static_cast<uint8_t>(pst::CryptMethod::kCyclic)) {
      Fail("header: bCryptMethod " + Hex(h[offSentinel + 1]) + " is not 0, 1 or 2");
    }
    std::string error;
    // The tests above work on raw bytes; this call fills m_.header, and the tree roots, sizes and
    // counters used from here on come from there.
    if (!pst::ParseHeader(h, read, m_.header, error)) Fail("header: " + error);

    const pst::Root& root = m_.header.root;
    eof_ = root.ibFileEof;
    m_.fileSize = file_.Size();
    // Outlook grows ANSI files by less than an interval at a time: their end may lie inside the
    // last AMap interval, which its AMap covers in full. Unicode files end at an interval's end.
    if (eof_ < pst::kFirstAMapOffset + pst::kPageSize) {
      Fail("header: ibFileEof " + Hex(eof_) + " lies before the end of the first AMap page");
    }
    // The data section starts at 0x4400, and one AMap covers 496 bytes of bits * 8 * 64 = 253952
    // bytes. The test before this line keeps the subtraction from wrapping and makes sure that
    // there is at least one interval.
    const uint64_t intervalBytes = eof_ - pst::kFirstAMapOffset;
    if (!ansi && (intervalBytes < pst::kAMapCoverage || intervalBytes % pst::kAMapCoverage != 0)) {
      Fail("header: ibFileEof " + Hex(eof_) +
           " is not the end of an AMap interval (0x4400 + n * 253952, n > 0)");
    }
    if (file_.Size() < eof_) {
      FailUnreadable("the file is truncated: " + std::to_string(file_.Size()) +
                     " bytes where its header says " + std::to_string(eof_));
    }
    if (file_.Size() > eof_) {
      // A writer killed while it grew the file (the space taken, the header with the new end not
      // written yet) leaves whole intervals beyond the end, in a file whose maps it had marked
      // invalid: nothing references them, and the next writer cuts them off. Anything else there
      // is damage.
      // (An ANSI file that ended inside its last interval is first made as long as that interval.)
      const uint64_t beyond = file_.Size() - eof_;
      const bool unrecordedGrowth = (file_.Size() - pst::kFirstAMapOffset) % pst::kAMapCoverage == 0 &&
                                    root.fAMapValid == static_cast<uint8_t>(pst::AMapState::kInvalid);
      if (!unrecordedGrowth) {
        Fail("the file holds " + std::to_string(beyond) + " bytes beyond ibFileEof " + Hex(eof_));
      }
      m_.bytesBeyondEnd = beyond;
    }
    // Rounded up, so the part-filled last interval of an ANSI file counts in full: 300000 bytes
    // give (300000 + 253951) / 253952 = 2 intervals. dataBytes_ is then 507904 and reaches past
    // ibFileEof.
    intervals_ = static_cast<std::size_t>((intervalBytes + pst::kAMapCoverage - 1) /
                                          pst::kAMapCoverage);
    dataBytes_ = intervals_ * pst::kAMapCoverage;
    const uint64_t lastAMap = pst::kFirstAMapOffset + (intervals_ - 1) * pst::kAMapCoverage;
    if (root.ibAMapLast != lastAMap) {
      Fail("header: ibAMapLast " + Hex(root.ibAMapLast) + " is not the last AMap (" +
           Hex(lastAMap) + ")");
    }
    if (eof_ - lastAMap < pst::kPageSize) {
      Fail("header: ibFileEof " + Hex(eof_) + " cuts the last AMap page at " + Hex(lastAMap));
    }
    if (root.cbAMapFree > dataBytes_ || root.cbAMapFree % pst::kBlockUnit != 0) {
      Fail("header: cbAMapFree " + std::to_string(root.cbAMapFree) +
           " is not a multiple of 64 within the " + std::to_string(dataBytes_) +
           " bytes of the data section");
    }
    if (root.cbPMapFree > dataBytes_) {
      Fail("header: cbPMapFree " + std::to_string(root.cbPMapFree) + " exceeds the " +
           std::to_string(dataBytes_) + " bytes of the data section");
    }
    if (root.fAMapValid > static_cast<uint8_t>(pst::AMapState::kValid2)) {
      Fail("header: fAMapValid " + Hex(root.fAMapValid) + " is not 0, 1 or 2");
    }
    // When this is false, the map pages still claim their places but their contents are not read,
    // CheckAllocation does nothing, and CheckFolder accepts messages that their contents table
    // does not list.
    m_.mapsValid = root.fAMapValid != static_cast<uint8_t>(pst::AMapState::kInvalid);
    // Takes 496 bytes for each interval, just as amap_ does later, so the same byte and bit stand
    // for the same 64 bytes of the file in both.
    used_.assign(intervals_ * pst::kPageDataSize, 0);
  }

  // The density list (MS-PST 2.2.2.7.4) is optional: older files have none.
  void CheckDensityList() {
    uint8_t page[pst::kPageSize];
    // The list lies before the data section, and the header check has shown that the file reaches
    // beyond the start of that section, so the read needs no size test of its own.
    file_.Read(pst::kDListOffset, page, sizeof page);
    const uint8_t type = page[l_->pageDataSize];
    if (type == 0) return;
    std::string error;
    if (type != static_cast<uint8_t>(pst::PageType::kDList) ||
        !pst::CheckPageTrailer(page, pst::PageType::kDList, pst::kDListOffset, 0, error,
                               l_->format)) {
      if (error.empty()) error = "page type " + Hex(type) + " is not that of a density list";
      Fail("density list at 0x4200: " + error);
    }
    // One byte could claim up to 255 entries. The limit keeps the loop inside the page's data: 8 +
    // 4 * 119 = 484 bytes.
    const std::size_t entries = page[1];
    if (entries > kMaxDListEntries) {
      Fail("density list at 0x4200: cEntDList " + std::to_string(entries) + " exceeds " +
           std::to_string(kMaxDListEntries));
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const uint32_t entry = Get32(page + 8 + 4 * i);
      // The low 20 bits are the number of an AMap page, counted from 0, so a file of three
      // intervals allows 0, 1 and 2. The upper 12 bits play no part here.
      const uint32_t amap = entry & 0xFFFFF;
      if (amap >= intervals_) {
        Fail("density list at 0x4200: entry " + std::to_string(i) + " names AMap page " +
             std::to_string(amap) + " of a file with " + std::to_string(intervals_));
      }
    }
  }

  // --- 4 (part). Map pages at their fixed places ----------------------------------------------
  void CheckMapPages() {
    uint8_t page[pst::kPageSize];
    if (m_.mapsValid) amap_.reserve(intervals_ * pst::kPageDataSize);
    for (std::size_t i = 0; i < intervals_; ++i) {
      for (const auto& map : pst::AllocationMap::MapPagesOf(i)) {
        // ANSI files keep their map pages where Unicode files do. Their header's rgbFP covers
        // every PMap below kAnsiMaxFileSize; where a larger one would keep an FPMap no file here
        // shows, so FPMaps are not looked for in ANSI files.
        if (l_->format == pst::FileFormat::kAnsi && map.type == pst::PageType::kFPMap) continue;
        // A PMap of a last interval that ends before it (ANSI) is not there yet: it reserves
        // no page.
        if (map.ib >= eof_ || eof_ - map.ib < pst::kPageSize) {
          // The absent page still has to fill its stretch of pmap_, or CheckAllocation would look
          // up bits past the end. Ones mean that no page is held in reserve.
          if (m_.mapsValid && map.type == pst::PageType::kPMap) {
            pmap_.insert(pmap_.end(), pst::kPageDataSize, 0xFF);
          }
          continue;
        }
        MarkUsed(map.ib, pst::kPageSize, [&] { return MapPageText(map.type, map.ib); });
        // Maps marked invalid may be stale or half written (a killed writer): only their place
        // is reserved then.
        if (!m_.mapsValid) continue;
        file_.Read(map.ib, page, sizeof page);
        std::string error;
        if (!pst::CheckPageTrailer(page, map.type, map.ib, map.ib, error, l_->format)) {
          Fail(MapPageText(map.type, map.ib) + ": " + error);
        }
        const uint8_t* bits = page + l_->mapBitsAt;
        if (map.type == pst::PageType::kAMap) {
          amap_.insert(amap_.end(), bits, bits + pst::kPageDataSize);
        }
        if (map.type == pst::PageType::kPMap) {
          pmap_.insert(pmap_.end(), bits, bits + pst::kPageDataSize);
        }
      }
    }
  }

  static std::string MapPageText(pst::PageType type, uint64_t ib) {
    const char* name = "map page";
    switch (type) {
      case pst::PageType::kAMap:
        name = "AMap page";
        break;
      case pst::PageType::kPMap:
        name = "PMap page";
        break;
      case pst::PageType::kFMap:
        name = "FMap page";
        break;
      case pst::PageType::kFPMap:
        name = "FPMap page";
        break;
      default:
        break;
    }
    return std::string(name) + " at " + Hex(ib);
  }

  // --- 2. Pages of both B-trees ---------------------------------------------------------------
  struct Range {
    // Low is included, high is not. The root page and the pages down the right edge of a tree have
    // no upper end; bounded says so, as no key value is set aside for it.
    uint64_t low = 0;
    bool bounded = false;
    uint64_t high = 0;
    bool Contains(uint64_t key) const { return key >= low && (!bounded || key < high); }
  };

  void WalkTree(bool nodeTree) {
    const pst::Bref& root = nodeTree ? m_.header.root.nbt : m_.header.root.bbt;
    // Only the root call, the one with an expected level of -1, writes the height. Calls for child
    // pages get a variable that is thrown away.
    unsigned height = 0;
    WalkPage(nodeTree, root, -1, Range{}, 0, height);
    (nodeTree ? m_.nbtHeight : m_.bbtHeight) = height;
  }

  static std::string PageText(bool nodeTree, const pst::Bref& bref) {
    return std::string(nodeTree ? "node tree" : "block tree") + " page " + Hex(bref.bid) +
           " at " + Hex(bref.ib);
  }

  void WalkPage(bool nodeTree, const pst::Bref& bref, int expectedLevel, const Range& range,
                unsigned depth, unsigned& height) {
    const std::string where = PageText(nodeTree, bref);
    // Asking whether ib lies past eof_ comes before the subtraction, because eof_ - ib would
    // otherwise wrap to a huge number and pass.
    if (bref.ib % pst::kPageSize != 0 || bref.ib < pst::kFirstAMapOffset || bref.ib > eof_ ||
        eof_ - bref.ib < pst::kPageSize) {
      Fail(where + ": not a 512-byte aligned place inside the data section");
    }
    if (!pageIbs_.insert(bref.ib).second) {
      Fail(where + ": reached a second time (the trees share a page or loop)");
    }
    if (!pageBids_.insert(bref.bid).second) {
      Fail(where + ": page BID " + Hex(bref.bid) + " is used by another page too");
    }
    std::array<uint8_t, pst::kPageSize> page;
    file_.Read(bref.ib, page.data(), page.size());
    const pst::PageType type = nodeTree ? pst::PageType::kNbt : pst::PageType::kBbt;
    const pst::FormatLayout& l = *l_;
    const uint8_t* t = page.data() + l.pageDataSize;
    if (t[0] != static_cast<uint8_t>(type) || t[1] != t[0]) {
      Fail(where + ": ptype/ptypeRepeat are " + Hex(t[0]) + "/" + Hex(t[1]) + ", not " +
           Hex(static_cast<uint8_t>(type)));
    }
    const uint32_t crc = pst::ComputeCrc(page.data(), l.pageDataSize);
    if (crc != Get32(t + l.trailerCrcAt)) {
      Fail(where + ": page checksum is " + Hex(Get32(t + l.trailerCrcAt)) + ", the bytes give " +
           Hex(crc));
    }
    if (pst::GetId(t + l.trailerBidAt, l) != bref.bid) {
      Fail(where + ": the trailer carries BID " + Hex(pst::GetId(t + l.trailerBidAt, l)) +
           " where the reference says " + Hex(bref.bid));
    }
    // The signature depends on the page's place as well as its BID, so an intact page that ended
    // up at another place fails here although its checksum fits.
    const uint16_t sig = pst::ComputeSig(bref.ib, bref.bid);
    if (Get16(t + 2) != sig) {
      Fail(where + ": page signature is " + Hex(Get16(t + 2)) + ", not " + Hex(sig));
    }
    const unsigned cEnt = page[l.btEntriesSize];
    const unsigned cEntMax = page[l.btEntriesSize + 1];
    const unsigned cbEnt = page[l.btEntriesSize + 2];
    const unsigned level = page[l.btEntriesSize + 3];
    // A root may have any level up to the limit, and a root of level 1 gives a height of 2. Each
    // page below has to be exactly one level lower than its parent, which also bounds the
    // recursion.
    if (expectedLevel < 0) {
      if (level > pst::kMaxBtLevel) {
        Fail(where + ": root level " + std::to_string(level) + " exceeds " +
             std::to_string(pst::kMaxBtLevel));
      }
      height = level + 1;
    } else if (level != static_cast<unsigned>(expectedLevel)) {
      Fail(where + ": cLevel " + std::to_string(level) + " below a page of level " +
           std::to_string(expectedLevel + 1));
    }
    // Entry size, capacity and count are tested in this order because each test builds on the one
    // before: the division needs a cbEnt that is known to be right and so not zero, and cEnt is
    // measured against a cEntMax already confirmed. An entry area of 488 bytes with 32-byte
    // entries has room for 15.
    const unsigned expectedCbEnt = static_cast<unsigned>(
        level == 0 ? (nodeTree ? l.nbtLeafEntrySize : l.bbtLeafEntrySize)
                   : l.btIntermediateEntrySize);
    if (cbEnt != expectedCbEnt) {
      Fail(where + ": cbEnt " + std::to_string(cbEnt) + " where a page of level " +
           std::to_string(level) + " has " + std::to_string(expectedCbEnt));
    }
    const unsigned capacity = static_cast<unsigned>(l.btEntriesSize / cbEnt);
    if (cEntMax != capacity) {
      Fail(where + ": cEntMax " + std::to_string(cEntMax) + ", not " + std::to_string(capacity));
    }
    if (cEnt > cEntMax) {
      Fail(where + ": cEnt " + std::to_string(cEnt) + " exceeds cEntMax " +
           std::to_string(cEntMax));
    }
    if (cEnt == 0 && !(expectedLevel < 0 && level == 0)) {
      Fail(where + ": no entries (only an empty tree's root leaf may be empty)");
    }
    m_.pages.push_back({bref.ib, bref.bid, nodeTree, level});
    MarkUsed(bref.ib, pst::kPageSize, [&] { return where; });

    uint64_t previous = 0;
    for (unsigned i = 0; i < cEnt; ++i) {
      const uint8_t* e = page.data() + i * cbEnt;
      uint64_t key = pst::GetId(e, l);
      if (nodeTree) {
        // The key field of a Unicode file is 64 bits wide. Anything in its upper half would be
        // lost in the cast to NID below, and two different keys could then look the same.
        if (key >> 32 != 0) {
          Fail(where + ": entry " + std::to_string(i) + " has NID key " + Hex(key) +
               " (a NID has 32 bits)");
        }
      } else {
        // FindBlock normalizes the BID it is asked for in the same way, so the list has to hold
        // normalized keys for the two to meet.
        key = pst::NormalizeBid(key);
      }
      // Ascending keys within a page and the parent's range for the page together leave m_.nodes
      // and m_.blocks sorted over the whole tree. FindNode and FindBlock depend on that for their
      // binary search.
      if (i > 0 && key <= previous) {
        Fail(where + ": keys out of order: entry " + std::to_string(i) + " key " + Hex(key) +
             " follows " + Hex(previous));
      }
      if (!range.Contains(key)) {
        Fail(where + ": entry " + std::to_string(i) + " key " + Hex(key) +
             " lies outside the range [" + Hex(range.low) + ", " +
             (range.bounded ? Hex(range.high) : std::string("end")) +
             ") its parent gives the page");
      }
      previous = key;
      if (level > 0) {
        // A child's keys start at its entry's key and end before the next entry's; the last child
        // takes over the upper end of the page itself. Keys 0x10 and 0x50 on a page that ends at
        // 0x90 give the ranges [0x10, 0x50) and [0x50, 0x90).
        Range child{key, range.bounded, range.high};
        if (i + 1 < cEnt) {
          uint64_t next = pst::GetId(e + cbEnt, l);
          child.high = nodeTree ? next : pst::NormalizeBid(next);
          child.bounded = true;
        }
        unsigned unused = 0;
        WalkPage(nodeTree, {pst::GetId(e + l.idSize, l), pst::GetId(e + 2 * l.idSize, l)},
                 static_cast<int>(level) - 1, child, depth + 1, unused);
      } else if (nodeTree) {
        // Fields lie at multiples of the id size. With the 8-byte ids of a Unicode file, the data
        // BID is at 8, the sub-node BID at 16 and the parent NID at 24.
        m_.nodes.push_back({static_cast<NID>(key), pst::GetId(e + l.idSize, l),
                            pst::GetId(e + 2 * l.idSize, l), Get32(e + 3 * l.idSize)});
      } else {
        BlockInfo block;
        block.bid = key;
        block.ib = pst::GetId(e + l.idSize, l);
        block.cb = Get16(e + 2 * l.idSize);
        block.cRef = Get16(e + 2 * l.idSize + 2);
        if (key == 0) Fail(where + ": a block tree entry for BID 0");
        m_.blocks.push_back(block);
      }
    }
  }

  // --- 3. Blocks --------------------------------------------------------------------------------
  void CheckBlocks() {
    // Blocks are read in the order they lie in the file, but by way of an index list: m_.blocks
    // itself has to stay sorted by BID for FindBlock, and the edges hold positions in it.
    std::vector<uint32_t> order(m_.blocks.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return m_.blocks[a].ib < m_.blocks[b].ib; });
    std::array<uint8_t, pst::kMaxBlockSize> image;
    for (uint32_t index : order) {
      BlockInfo& b = m_.blocks[index];
      const std::string where = BlockText(b);
      const pst::FormatLayout& l = *l_;
      // Tested before the block is read, because its size on disk follows from cb and image has
      // room for the largest block only.
      if (b.cb > l.maxBlockData) {
        Fail(where + ": " + std::to_string(b.cb) + " bytes, more than the " +
             std::to_string(l.maxBlockData) + " a block holds");
      }
      const std::size_t size = pst::BlockSizeOnDisk(b.cb, l.format);
      if (b.ib % pst::kBlockUnit != 0 || b.ib < pst::kFirstAMapOffset || b.ib > eof_ ||
          eof_ - b.ib < size) {
        Fail(where + ": not a 64-byte aligned place inside the data section (" +
             std::to_string(size) + " bytes)");
      }
      MarkUsed(b.ib, size, [&] { return where; });
      file_.Read(b.ib, image.data(), size);
      // The trailer sits at the end of the space the block takes, behind the padding and not right
      // behind the data. In a Unicode file, 100 bytes of data and a 16-byte trailer take 128
      // bytes, so the trailer starts at 112.
      const uint8_t* t = image.data() + size - l.blockTrailerSize;
      if (Get16(t) != b.cb) {
        Fail(where + ": the trailer says " + std::to_string(Get16(t)) +
             " bytes, the block tree " + std::to_string(b.cb));
      }
      const BID stored = pst::GetId(t + l.trailerBidAt, l);
      if (pst::NormalizeBid(stored) != b.bid) {
        Fail(where + ": the trailer carries BID " + Hex(stored));
      }
      const uint16_t sig = pst::ComputeSig(b.ib, stored);
      if (Get16(t + 2) != sig) {
        Fail(where + ": block signature is " + Hex(Get16(t + 2)) + ", not " + Hex(sig));
      }
      const uint32_t crc = pst::ComputeCrc(image.data(), b.cb);
      if (crc != Get32(t + l.trailerCrcAt)) {
        Fail(where + ": block checksum is " + Hex(Get32(t + l.trailerCrcAt)) +
             ", the bytes give " + Hex(crc));
      }
      // The blocks referred to may not have been read yet, so only edges are recorded here.
      // Whether their kinds fit is left to Visit, which runs after this loop is done.
      if (pst::IsInternalBid(b.bid)) ParseInternal(index, image.data());
    }
  }

  static std::string BlockText(const BlockInfo& b) {
    return "block " + Hex(b.bid) + " at " + Hex(b.ib);
  }

  // Turns a BID into a position in m_.blocks. Positions stay good because the list no longer grows
  // once both trees have been walked. The text from is built only when the lookup fails.
  uint32_t IndexOf(BID bid, const std::function<std::string()>& from) {
    const BlockInfo* b = m_.FindBlock(bid);
    if (!b) Fail(from() + " refers to block " + Hex(bid) + ", which is not in the block tree");
    return static_cast<uint32_t>(b - m_.blocks.data());
  }

  // The edges of one parent have to be added without those of another in between, since edgeBegin
  // and edgeCount describe one unbroken run of m_.edges. ParseInternal keeps to this by finishing
  // a block before the next one starts. Links between blocks are counted as referrers here, links
  // from nodes in CheckReferences.
  void AddEdge(uint32_t parent, BID bid, NID nid, Expect expect,
               const std::function<std::string()>& from) {
    const uint32_t child = IndexOf(bid, from);
    ++m_.blocks[child].referrers;
    m_.edges.push_back({child, nid, expect});
    ++m_.blocks[parent].edgeCount;
  }

  // XBLOCK, XXBLOCK (MS-PST 2.2.2.8.3.2), SLBLOCK, SIBLOCK (2.2.2.8.3.3): internal blocks, not
  // encoded.
  void ParseInternal(uint32_t index, const uint8_t* data) {
    const pst::FormatLayout& l = *l_;
    BlockInfo& b = m_.blocks[index];
    const std::string where = BlockText(b);
    // In a shorter block, padding or trailer bytes would be read as header fields.
    if (b.cb < 8) {
      Fail(where + ": an internal block of " + std::to_string(b.cb) + " bytes has no header");
    }
    const uint8_t btype = data[0];
    const uint8_t level = data[1];
    const std::size_t count = Get16(data + 2);
    b.edgeBegin = static_cast<uint32_t>(m_.edges.size());
    if (btype == 0x01) {
      if (level != 1 && level != 2) {
        Fail(where + ": data tree block of cLevel " + std::to_string(level) + " (1 or 2)");
      }
      b.kind = level == 1 ? BlockKind::kXBlock : BlockKind::kXXBlock;
      // The entries have to fill the block exactly: in a Unicode file three of them make 8 + 8 * 3
      // = 32 bytes. This also keeps the loop below from reading past the block's data.
      if (count == 0 || b.cb != 8 + l.idSize * count) {
        Fail(where + ": " + KindName(b.kind) + " lists " + std::to_string(count) +
             " entries in " + std::to_string(b.cb) + " bytes");
      }
      // What aux means depends on the kind: in a data tree block it is the total number of bytes
      // below, in a sub-node tree block the first NID, with the last one in aux2.
      b.aux = Get32(data + 4);
      for (std::size_t i = 0; i < count; ++i) {
        const BID child = pst::GetId(data + 8 + l.idSize * i, l);
        AddEdge(index, child, 0, level == 1 ? Expect::kDataBlock : Expect::kXBlock, [&] {
          return where + " (" + KindName(b.kind) + ") entry " + std::to_string(i);
        });
      }
      return;
    }
    if (btype != 0x02) {
      Fail(where + ": internal block of btype " + Hex(btype) +
           " (neither a data tree nor a sub-node tree block)");
    }
    if (level > 1) {
      Fail(where + ": sub-node tree block of cLevel " + std::to_string(level) + " (0 or 1)");
    }
    b.kind = level == 0 ? BlockKind::kSlBlock : BlockKind::kSiBlock;
    const std::size_t entrySize = level == 0 ? l.slEntrySize : l.siEntrySize;
    if (count == 0 || b.cb != l.subnodeHeaderSize + entrySize * count) {
      Fail(where + ": " + KindName(b.kind) + " lists " + std::to_string(count) + " entries in " +
           std::to_string(b.cb) + " bytes");
    }
    NID previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* e = data + l.subnodeHeaderSize + entrySize * i;
      // The NID takes a BID's room; in Unicode files Outlook leaves whatever it had in the upper
      // four bytes (padding).
      const NID nid = Get32(e);
      auto from = [&] { return where + " (" + KindName(b.kind) + ") entry " + NidText(nid); };
      if (i > 0 && nid <= previous) {
        Fail(where + ": sub-node NIDs out of order: " + NidText(nid) + " follows " +
             NidText(previous));
      }
      previous = nid;
      // The NIDs ascend, so the first and last entries are the lowest and highest in the block.
      // Visit uses the pair to test a SIBLOCK's key ranges.
      if (i == 0) b.aux = nid;
      b.aux2 = nid;
      if (level == 1) {
        AddEdge(index, pst::GetId(e + l.idSize, l), nid, Expect::kSlBlock, from);
        continue;
      }
      ++m_.subnodes;
      if (pst::NidTypeOf(nid) == pst::kNidTypeHid) {
        Fail(from() + ": a sub-node NID of type 0 would read as a HID");
      }
      const BID dataBid = pst::GetId(e + l.idSize, l);
      const BID subBid = pst::GetId(e + 2 * l.idSize, l);
      // A BID of 0 means that the sub-node has no such tree. Handing it to AddEdge would fail,
      // because WalkPage lets no entry for BID 0 into the block list.
      if (dataBid != 0) AddEdge(index, dataBid, nid, Expect::kDataTree, from);
      if (subBid != 0) AddEdge(index, subBid, nid, Expect::kSubnodeTree, from);
    }
  }

  // Every tree from the node entries: kinds as the referrer expects, lcbTotal, sub-node order,
  // no loops; then every block reached and each cRef one more than its referrers.
  void CheckReferences() {
    for (const pst::NodeEntry& node : m_.nodes) {
      Context ctx{node.nid, 0, false};
      // Gives back a function, so the text is put together only if the lookup fails. That function
      // refers to ctx and must not outlive this turn of the loop.
      auto from = [&](const char* what) {
        return [&ctx, what] { return ctx.Text() + " " + what; };
      };
      if (node.dataBid != 0) {
        const uint32_t index = IndexOf(node.dataBid, from("data"));
        ++m_.blocks[index].referrers;
        Visit(index, Expect::kDataTree, ctx, 0);
      }
      if (node.subBid != 0) {
        const uint32_t index = IndexOf(node.subBid, from("sub-node tree"));
        ++m_.blocks[index].referrers;
        Visit(index, Expect::kSubnodeTree, ctx, 0);
      }
    }
    // A block no node reaches (Outlook leaves some behind) harms nothing: no reader looks at it
    // and its space stays allocated. Its count is its own affair; what it refers to is counted.
    for (const BlockInfo& b : m_.blocks) {
      if (b.color == 0 && b.referrers == 0) {
        Warn(BlockText(b) + " (" + KindName(b.kind) +
             ") is reached from no node: an orphan in the block tree, its space lost");
      }
    }
    for (const BlockInfo& b : m_.blocks) {
      if (b.color == 0 && b.referrers == 0) continue;
      // The counts are complete only after all nodes have been visited, hence a loop of its own. A
      // block with two referrers must have a cRef of 3. A block that only an orphan refers to was
      // never visited but has a referrer, so it is held to the same rule.
      if (b.cRef != b.referrers + 1) {
        Fail(BlockText(b) + ": cRef " + std::to_string(b.cRef) + " where " +
             std::to_string(b.referrers) + " referrer(s) make it " +
             std::to_string(b.referrers + 1));
      }
    }
  }

  // Walks depth first with three colours: 0 is not seen, 1 is on the current path, 2 is done.
  // Meeting a 1 again means a loop. A shared block is walked only once, but the kind test comes
  // before the colour test, so it is judged anew for each referrer.
  void Visit(uint32_t index, Expect expect, const Context& ctx, unsigned nesting) {
    BlockInfo& b = m_.blocks[index];
    if (!Allowed(expect, b.kind)) {
      Fail(ctx.Text() + ": " + BlockText(b) + " is a " + KindName(b.kind) + " where " +
           ExpectText(expect) + " belongs");
    }
    if (b.color == 2) return;
    if (b.color == 1) Fail(ctx.Text() + ": sub-node trees loop back to " + BlockText(b));
    if (b.kind == BlockKind::kData) {
      b.color = 2;
      return;
    }
    b.color = 1;
    uint64_t total = 0;
    for (uint32_t i = 0; i < b.edgeCount; ++i) {
      const Edge edge = m_.edges[b.edgeBegin + i];
      Context inner = ctx;
      unsigned innerNesting = nesting;
      // Only an entry of an SLBLOCK opens a sub-node, so only it changes the context and adds to
      // the nesting. Steps through XBLOCK or SIBLOCK levels do not count.
      if (b.kind == BlockKind::kSlBlock) {
        inner.subnode = edge.nid;
        inner.inSubnode = true;
        innerNesting = nesting + 1;
        if (innerNesting > kMaxSubnodeNesting) {
          Fail(inner.Text() + ": sub-nodes nested more than " +
               std::to_string(kMaxSubnodeNesting) + " deep");
        }
      }
      Visit(edge.child, edge.expect, inner, innerNesting);
      // The visit has confirmed the child's kind, so its aux can be taken for what that kind
      // stores there. An XXBLOCK over XBLOCKs of 16000 and 500 bytes has to state 16500.
      const BlockInfo& child = m_.blocks[edge.child];
      if (b.kind == BlockKind::kXBlock) total += child.cb;
      if (b.kind == BlockKind::kXXBlock) total += child.aux;
      if (b.kind == BlockKind::kSiBlock) {
        const bool last = i + 1 == b.edgeCount;
        const NID nextKey = last ? 0 : m_.edges[b.edgeBegin + i + 1].nid;
        // With entries 0x25 and 0x65, the first SLBLOCK may hold NIDs from 0x25 up to but not
        // including 0x65. The last entry has no upper limit.
        if (child.aux < edge.nid || (!last && child.aux2 >= nextKey)) {
          Fail(ctx.Text() + ": " + BlockText(b) + " (SIBLOCK) entry " + NidText(edge.nid) +
               " leads to " + BlockText(child) + " holding sub-nodes " + NidText(child.aux) +
               " to " + NidText(child.aux2) + ", outside its key range");
        }
      }
    }
    if ((b.kind == BlockKind::kXBlock || b.kind == BlockKind::kXXBlock) && total != b.aux) {
      Fail(ctx.Text() + ": " + BlockText(b) + " (" + KindName(b.kind) + ") lcbTotal is " +
           std::to_string(b.aux) + " but its blocks hold " + std::to_string(total) + " bytes");
    }
    b.color = 2;
  }

  // --- 4. Allocation ----------------------------------------------------------------------------
  void MarkUsed(uint64_t ib, uint64_t size, const std::function<std::string()>& what) {
    // Counts in 64-byte units from 0x4400 and rounds the size up: a 512-byte page at 0x4600 takes
    // units 8 to 15. Callers have to make sure first that the whole range lies inside the data
    // section, or the bits would fall outside used_. The description comes as a function so that
    // its text is built only for an overlap.
    const uint64_t first = (ib - pst::kFirstAMapOffset) / pst::kBlockUnit;
    const uint64_t end = first + (size + pst::kBlockUnit - 1) / pst::kBlockUnit;
    for (uint64_t unit = first; unit < end; ++unit) {
      if (TestBit(used_, unit)) {
        const std::string self = what();
        Fail(self + " overlaps " + OwnerOf(unit, self));
      }
      SetBit(used_, unit);
    }
  }

  // What lies on a 64-byte unit (other than `self`): for messages only, so a slow search.
  std::string OwnerOf(uint64_t unit, const std::string& self) const {
    const uint64_t ib = pst::kFirstAMapOffset + unit * pst::kBlockUnit;
    auto covers = [ib](uint64_t start, uint64_t size) { return ib >= start && ib < start + size; };
    for (std::size_t i = 0; i < intervals_; ++i) {
      for (const auto& map : pst::AllocationMap::MapPagesOf(i)) {
        std::string text = MapPageText(map.type, map.ib);
        // The claimant itself may already be listed, as WalkPage records a page before claiming
        // its space and blocks are listed from the tree walk on. Comparing the texts keeps it from
        // being named as its own rival.
        if (covers(map.ib, pst::kPageSize) && text != self) return text;
      }
    }
    for (const PageRecord& p : m_.pages) {
      std::string text = PageText(p.nodeTree, {p.bid, p.ib});
      if (covers(p.ib, pst::kPageSize) && text != self) return text;
    }
    for (const BlockInfo& b : m_.blocks) {
      std::string text = BlockText(b);
      if (covers(b.ib, pst::BlockSizeOnDisk(b.cb, l_->format)) && text != self) return text;
    }
    return "space in use at " + Hex(ib);
  }

  // AMaps against what the trees use. Outlook's page allocator reserves pages from the AMap ahead
  // of use and marks them free in the PMap (MS-PST 2.2.2.7.3), with their bytes in cbPMapFree:
  // such a page is allocated and unused without being a leak. The engine keeps no reserve (its
  // PMaps are all ones), so for its files any allocated, unused byte is a leak.
  void CheckAllocation() {
    // Without valid maps, amap_ and pmap_ were left empty and must not be indexed.
    if (!m_.mapsValid) return;
    const uint64_t units = dataBytes_ / pst::kBlockUnit;
    // An ANSI file's last interval may reach past ibFileEof: what its AMap says of the space
    // beyond the end is no leak (a writer grows the file before it uses that space).
    const uint64_t unitsInFile = (eof_ - pst::kFirstAMapOffset) / pst::kBlockUnit;
    const uint64_t unitsPerPage = pst::kPageSize / pst::kBlockUnit;
    // A clear bit marks a page held in reserve. One PMap bit stands for eight units, so units 8 to
    // 15 all look at bit 1.
    auto reservedPage = [&](uint64_t unit) { return !TestBit(pmap_, unit / unitsPerPage); };
    auto amapOf = [](uint64_t unit) {
      return pst::AllocationMap::IntervalStart(
          static_cast<std::size_t>(unit * pst::kBlockUnit / pst::kAMapCoverage));
    };
    auto pmapOf = [](uint64_t unit) {
      const uint64_t ib = unit * pst::kBlockUnit;
      // A PMap covers eight AMap intervals and lies one page after the AMap of the first of them.
      // Dividing before multiplying rounds down to that interval: anything in interval 11 leads to
      // interval 8.
      return pst::AllocationMap::IntervalStart(
                 static_cast<std::size_t>(ib / pst::kPMapCoverage * pst::kIntervalsPerPMap)) +
             pst::kPageSize;
    };
    uint64_t reservedPages = 0;
    for (uint64_t unit = 0; unit < units; unit += unitsPerPage) {
      if (!reservedPage(unit)) continue;
      ++reservedPages;
      for (uint64_t u = unit; u < unit + unitsPerPage; ++u) {
        // A reserved page has to be allocated in the AMap and free of any page or block, in all
        // eight of its units.
        if (!TestBit(amap_, u) || TestBit(used_, u)) {
          Fail("the PMap page at " + Hex(pmapOf(unit)) + " marks the page at " +
               Hex(pst::kFirstAMapOffset + unit * pst::kBlockUnit) +
               " free for the page allocator, but " +
               (TestBit(used_, u) ? OwnerOf(u, "") + " uses it"
                                  : std::string("its AMap does not hold it allocated")));
        }
      }
    }
    if (reservedPages * pst::kPageSize != m_.header.root.cbPMapFree) {
      Fail("header: cbPMapFree is " + std::to_string(m_.header.root.cbPMapFree) +
           " but the PMaps show " + std::to_string(reservedPages * pst::kPageSize) +
           " bytes of reserved pages");
    }
    uint64_t freeUnits = 0;
    for (std::size_t byte = 0; byte < amap_.size(); ++byte) {
      // Clear bits are free units. They are counted before the shortcut on the next line, so bytes
      // on which both bitmaps agree add to the total too.
      freeUnits += 8 - static_cast<unsigned>(__builtin_popcount(amap_[byte]));
      if (amap_[byte] == used_[byte]) continue;
      for (uint64_t unit = byte * 8; unit < byte * 8 + 8 && unit < units; ++unit) {
        const bool allocated = TestBit(amap_, unit);
        const bool used = TestBit(used_, unit);
        const uint64_t ib = pst::kFirstAMapOffset + unit * pst::kBlockUnit;
        // A writer that goes by the AMap could hand this space out again and overwrite what lies
        // there.
        if (used && !allocated) {
          Fail(OwnerOf(unit, "") + " lies in space that the AMap page at " + Hex(amapOf(unit)) +
               " marks free (the 64 bytes at " + Hex(ib) + ")");
        }
        if (allocated && !used && !reservedPage(unit) && unit < unitsInFile) {
          uint64_t end = unit;
          // Follows the run to its end, across byte borders, so that one message covers the whole
          // stretch: a run of three units is reported as 192 bytes.
          while (end < unitsInFile && TestBit(amap_, end) && !TestBit(used_, end) &&
                 !reservedPage(end)) {
            ++end;
          }
          Fail("leaked space: the AMap page at " + Hex(amapOf(unit)) + " marks the " +
               std::to_string((end - unit) * pst::kBlockUnit) + " bytes at " + Hex(ib) +
               " allocated, but no page or block uses them");
        }
      }
    }
    m_.freeBytes = freeUnits * pst::kBlockUnit;
    // Only a figure: writers take free space from the maps (the engine rebuilds its maps when the
    // header disagrees with them), so a wrong one misleads no one.
    if (m_.freeBytes != m_.header.root.cbAMapFree) {
      Warn("header: cbAMapFree is " + std::to_string(m_.header.root.cbAMapFree) +
           " but the AMaps show " + std::to_string(m_.freeBytes) + " free bytes");
    }
  }

  // --- 5. Nodes -----------------------------------------------------------------------------------
  void CheckNodes() {
    const pst::Header& h = m_.header;
    for (const BlockInfo& b : m_.blocks) {
      // New BIDs are taken from this counter, so one at or below an existing BID would lead to a
      // duplicate.
      if (b.bid >= h.bidNextB) {
        Fail("header: bidNextB " + Hex(h.bidNextB) + " is not above block " + Hex(b.bid));
      }
    }
    for (const PageRecord& p : m_.pages) {
      if (p.bid >= h.bidNextP) {
        Fail("header: bidNextP " + Hex(h.bidNextP) + " is not above page BID " + Hex(p.bid));
      }
    }
    for (const pst::NodeEntry& node : m_.nodes) {
      const std::string where = "node " + NidText(node.nid);
      const unsigned type = pst::NidTypeOf(node.nid);
      const uint32_t index = node.nid >> 5;
      if (index == 0) Fail(where + ": NID index 0");
      if (type == pst::kNidTypeHid || type == pst::kNidTypeAttachment ||
          type == pst::kNidTypeLtp) {
        Fail(where + ": NID type " + Hex(type) + " belongs to heap items or sub-nodes only");
      }
      // An index equal to the header's value passes; only a higher one could come up again.
      if (index > h.rgnid[type]) {
        Fail(where + ": NID index " + Hex(index) + " is beyond the header's rgnid[" +
             Hex(type) + "] " + Hex(h.rgnid[type]) + ", so the NID could be handed out again");
      }
      // Folders and messages need a parent. For the other types zero is allowed, and the parent
      // tests below do not apply.
      if (node.parentNid == 0) {
        if (type == pst::kNidTypeNormalFolder || type == pst::kNidTypeSearchFolder ||
            type == pst::kNidTypeNormalMessage || type == pst::kNidTypeAssocMessage) {
          Fail(where + ": a folder or message without a parent");
        }
        continue;
      }
      const pst::NodeEntry* parent = m_.FindNode(node.parentNid);
      if (!parent) {
        Fail(where + ": parent " + NidText(node.parentNid) + " is not in the node tree");
      }
      const unsigned parentType = pst::NidTypeOf(parent->nid);
      const bool parentIsFolder = parentType == pst::kNidTypeNormalFolder;
      switch (type) {
        case pst::kNidTypeNormalFolder:
        case pst::kNidTypeSearchFolder:
        case pst::kNidTypeNormalMessage:
        case pst::kNidTypeAssocMessage:
          if (!parentIsFolder) {
            Fail(where + ": parent " + NidText(node.parentNid) + " is not a normal folder");
          }
          break;
        default:
          break;
      }
    }
    // Comes last because it follows parent links without testing them. The loop above has shown
    // that each folder has a parent, and that this parent is in the node tree and is a normal
    // folder.
    CheckFolderChains();
  }

  // Every folder's parents lead to the root folder (its own parent), without a loop.
  void CheckFolderChains() {
    std::vector<uint8_t> state(m_.nodes.size(), 0);  // 0 unknown, 1 on the path, 2 reaches root
    for (std::size_t i = 0; i < m_.nodes.size(); ++i) {
      const unsigned type = pst::NidTypeOf(m_.nodes[i].nid);
      if (type != pst::kNidTypeNormalFolder && type != pst::kNidTypeSearchFolder) continue;
      std::vector<std::size_t> path;
      std::size_t at = i;
      // Climbs until it meets a node already coloured. Ending on a 2 joins a chain known to reach
      // the root. Ending on a 1 is either the node that is its own parent, where the loop breaks
      // off, or a folder met before on this same path, which is a loop. The whole path is set to 2
      // afterwards, so later climbs stop as soon as they reach it.
      while (state[at] == 0) {
        state[at] = 1;
        path.push_back(at);
        const pst::NodeEntry& node = m_.nodes[at];
        if (node.parentNid == node.nid) break;  // the root folder
        at = static_cast<std::size_t>(m_.FindNode(node.parentNid) - m_.nodes.data());
      }
      const pst::NodeEntry& end = m_.nodes[at];
      if (state[at] == 1 && end.parentNid != end.nid) {
        Fail("node " + NidText(m_.nodes[i].nid) + ": folder parents loop at " +
             NidText(end.nid));
      }
      // Index 9 shifted left by five bits is 0x120, and the folder type 2 in the low bits makes it
      // 0x122.
      if (state[at] == 1 && end.nid != pst::MakeNid(pst::kNidTypeNormalFolder, 9)) {
        Fail("node " + NidText(end.nid) +
             ": a folder that is its own parent, but not the root folder 0x122");
      }
      for (std::size_t p : path) state[p] = 2;
    }
  }

  FileReader& file_;
  NdbModel& m_;
  const pst::FormatLayout* l_ = &pst::kUnicodeLayout;  // the file's, once the header is read
  uint64_t eof_ = 0;
  uint64_t dataBytes_ = 0;
  std::size_t intervals_ = 0;
  std::vector<uint8_t> used_;  // one bit per 64 bytes of the data section, laid out as AMaps
  std::vector<uint8_t> amap_;  // the AMaps' bits, interval after interval
  std::vector<uint8_t> pmap_;  // the PMaps' bits, one bit per 512-byte page from 0x4400
  std::unordered_set<uint64_t> pageIbs_;
  std::unordered_set<uint64_t> pageBids_;
};

}  // namespace

std::string NidText(NID nid) { return Hex(nid); }

const BlockInfo* NdbModel::FindBlock(BID bid) const {
  bid = pst::NormalizeBid(bid);
  // Finds the first entry that is not below the key. For a BID that is not in the tree this is a
  // neighbour or the end of the list, hence the second test before a pointer is returned.
  auto it = std::lower_bound(blocks.begin(), blocks.end(), bid,
                             [](const BlockInfo& b, BID key) { return b.bid < key; });
  return it != blocks.end() && it->bid == bid ? &*it : nullptr;
}

const pst::NodeEntry* NdbModel::FindNode(NID nid) const {
  // Relies on nodes being in ascending NID order, as WalkPage leaves them; the result points into
  // that list.
  auto it = std::lower_bound(nodes.begin(), nodes.end(), nid,
                             [](const pst::NodeEntry& n, NID key) { return n.nid < key; });
  return it != nodes.end() && it->nid == nid ? &*it : nullptr;
}

// Gives the size of a data tree without walking it: a plain block's own byte count, or the total
// stored in an XBLOCK or XXBLOCK. It is meant for data BIDs only, as aux of a sub-node tree block
// is a NID. No BID and an unknown BID both give 0.
uint64_t NdbModel::DataSize(BID bid) const {
  if (bid == 0) return 0;
  const BlockInfo* b = FindBlock(bid);
  if (!b) return 0;
  return b->kind == BlockKind::kData ? b->cb : b->aux;
}

// The tree walks append to the model's lists, so the model has to come in empty.
void CheckNdb(FileReader& file, NdbModel& model) { NdbChecker(file, model).Run(); }

}  // namespace pstcheck
