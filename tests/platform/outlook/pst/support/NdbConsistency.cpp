/*
 * Walks a whole committed PST file and cross-checks its structures against each other, stopping at
 * the first mismatch with a message in `error`. The tree walks come first: they collect the extent
 * of each page and block and the stored reference counts. References are then followed down from
 * the nodes to count the referrers. Last, the sorted extents are tested for overlap and compared
 * with the allocation maps, which also yields the free and leaked bytes of the report.
 */
#include "tests/platform/outlook/pst/support/NdbConsistency.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

namespace pst_test {

using namespace pst;

namespace {

// Deeper nesting of sub-nodes is taken for a loop, as the engine takes it.
constexpr unsigned kMaxSubnodeDepth = 32;

// A stretch of the file that one page or block occupies, from `ib` up to but not including `ib +
// size`. The kind serves only to word the messages.
struct Extent {
  uint64_t ib;
  uint64_t size;
  uint64_t id;  // page or block BID
  char kind;    // 'm' map page, 'n' NBT page, 'b' BBT page, 'k' block
};

std::string Describe(const Extent& e) {
  switch (e.kind) {
    case 'm':
      return "map page at " + Hex(e.ib);
    case 'n':
      return "node tree page " + Hex(e.id) + " at " + Hex(e.ib);
    case 'b':
      return "block tree page " + Hex(e.id) + " at " + Hex(e.ib);
    default:
      return "block " + Hex(e.id) + " at " + Hex(e.ib);
  }
}

// One block, read where its block-tree entry says, with its trailer and checksum checked.
bool ReadBlockAt(NdbFile& file, const BlockEntry& e, Bytes& data, std::string& error) {
  const Header& header = file.GetHeader();
  const uint64_t eof = header.root.ibFileEof;
  const uint64_t size = BlockSizeOnDisk(e.cb, header.format);
  // The order matters: `e.ib > eof` is ruled out before `eof - e.ib` is computed, since the
  // unsigned difference would otherwise wrap to a huge number and pass.
  if (e.cb > file.Layout().maxBlockData || e.ib % kBlockUnit != 0 || e.ib < kFirstAMapOffset || e.ib > eof ||
      eof - e.ib < size) {
    error = "block " + Hex(e.bid) + " (" + std::to_string(e.cb) + " bytes at " + Hex(e.ib) +
            ") does not lie inside the data section";
    return false;
  }
  // The image is the block's full size on disk, not just its `cb` bytes, as the parser needs the
  // trailer too.
  std::vector<uint8_t> image(size);
  return file.ReadBytes(e.ib, image.data(), image.size(), error) &&
         ParseBlockImage(image.data(), image.size(), e.bid, e.ib, e.cb, header.cryptMethod, data, error,
                         header.format);
}

}  // namespace

// On failure the report keeps whatever was gathered up to then, so its figures mean something only
// when this returns true. Leaked space is reported, not treated as an error.
bool CheckConsistency(NdbFile& file, ConsistencyReport& report, std::string& error) {
  report = ConsistencyReport{};
  if (file.HasUncommittedChanges()) {
    error = "the file has uncommitted changes";
    return false;
  }
  const Header& header = file.GetHeader();
  uint64_t eof = header.root.ibFileEof;
  // The data section is a whole number of AMap intervals, and ibAMapLast is the start of the last
  // one. With two intervals, eof is kFirstAMapOffset + 2 * kAMapCoverage and ibAMapLast is
  // kFirstAMapOffset + kAMapCoverage.
  if ((eof - kFirstAMapOffset) % kAMapCoverage != 0 || header.root.ibAMapLast != eof - kAMapCoverage) {
    error = "the data section does not end at an AMap interval (ibFileEof " + Hex(eof) + ", ibAMapLast " +
            Hex(header.root.ibAMapLast) + ")";
    return false;
  }
  std::vector<Extent> extents;
  std::size_t intervals = (eof - kFirstAMapOffset) / kAMapCoverage;
  uint8_t page[kPageSize];
  // The density list is optional (older files have none), but one that is there must be sound.
  if (!file.ReadBytes(kDListOffset, page, kPageSize, error)) return false;
  // The byte just past the page data holds the page type. Any other value there counts as having
  // no density list, and the check is skipped.
  if (page[file.Layout().pageDataSize] == static_cast<uint8_t>(PageType::kDList) &&
      !CheckPageTrailer(page, PageType::kDList, kDListOffset, 0, error, header.format)) {
    error = "density list: " + error;
    return false;
  }
  for (std::size_t i = 0; i < intervals; ++i) {
    for (const auto& map : AllocationMap::MapPagesOf(i)) {
      // ANSI files keep their map pages where a Unicode file's lie; an FPMap only a file past
      // kAnsiMaxFileSize would need, which the engine never writes.
      if (header.format == FileFormat::kAnsi && map.type == PageType::kFPMap) continue;
      // A map page has its own file offset as its BID, hence `map.ib` twice.
      if (!file.ReadBytes(map.ib, page, kPageSize, error) ||
          !CheckPageTrailer(page, map.type, map.ib, map.ib, error, header.format)) {
        return false;
      }
      extents.push_back({map.ib, kPageSize, map.ib, 'm'});
    }
  }

  // `cRef` is the count stored in the block tree; `referrers` is the count found by following
  // references from the nodes.
  struct RefCount {
    uint16_t cRef = 0;
    uint32_t referrers = 0;
  };
  std::unordered_map<BID, RefCount> refs;
  BID maxBid = 0;
  std::vector<NodeEntry> nodes;
  // Builds one visitor for both trees. Only the root has depth 0, and levels count up from 0 at
  // the leaves, so a root of level 2 gives a height of 3.
  auto pageVisitor = [&extents](char kind, uint64_t* count, unsigned* height) {
    return [&extents, kind, count, height](const BtPageInfo& info) {
      if (info.depth == 0) *height = info.level + 1;
      ++*count;
      extents.push_back({info.bref.ib, kPageSize, info.bref.bid, kind});
      return true;
    };
  };
  if (!file.WalkNodeTreePages(pageVisitor('n', &report.nbtPages, &report.nbtHeight), error) ||
      !file.WalkBlockTreePages(pageVisitor('b', &report.bbtPages, &report.bbtHeight), error)) {
    return false;
  }
  // The visitor keeps its message apart from `error`, which is handed to the walk itself. Both are
  // looked at afterwards, so a bad block fails the check whatever the walk returns.
  std::string failure;
  bool ok = file.ForEachBlock(
      [&](const BlockEntry& e) {
        Bytes data;
        if (!ReadBlockAt(file, e, data, failure)) return false;
        extents.push_back({e.ib, BlockSizeOnDisk(e.cb, header.format), e.bid, 'k'});
        refs[e.bid].cRef = e.cRef;
        maxBid = std::max(maxBid, e.bid);
        ++report.blocks;
        return true;
      },
      error);
  if (!ok || !failure.empty()) {
    if (!failure.empty()) error = failure;
    return false;
  }
  ok = file.ForEachNode(
      [&](const NodeEntry& e) {
        nodes.push_back(e);
        return true;
      },
      error);
  if (!ok) return false;
  report.nodes = nodes.size();
  // bidNextB must lie above every BID in use, or a new block could be given the BID of an existing
  // one.
  if (maxBid >= header.bidNextB) {
    error = "bidNextB " + Hex(header.bidNextB) + " is not above the highest block BID " + Hex(maxBid);
    return false;
  }

  // Referrers of each block, counted as Outlook counts them: a block shared by several trees
  // is counted once per referrer, and what lies below it only once.
  enum class Kind { kData, kDataMiddle, kDataLeaf, kSub, kSubLeaf };
  // Counts one reference to a block and, the first time the block is met, checks it and descends
  // into what it refers to. The kind says what role the referrer expects: kData and kSub are the
  // roots a node or sub-node names, the others are blocks inside such a tree. `from` only names
  // the owner in messages.
  std::function<bool(BID, Kind, unsigned, const std::string&)> reference =
      [&](BID bid, Kind kind, unsigned depth, const std::string& from) -> bool {
    // A zero BID means "no data" or "no sub-nodes" only where a node or sub-node names a root;
    // inside a tree it is looked up like any other.
    if (bid == 0 && (kind == Kind::kData || kind == Kind::kSub)) return true;
    auto it = refs.find(NormalizeBid(bid));
    if (it == refs.end()) {
      error = from + " refers to block " + Hex(bid) + ", which is not in the block tree";
      return false;
    }
    // When two nodes share a data tree, its root gets two referrers but each child only one.
    // Stopping here also ends the recursion if blocks refer to each other in a circle.
    if (++it->second.referrers > 1) return true;
    bool internal = IsInternalBid(bid);
    // A data root may be a plain block or the top of a tree, and the internal bit of its BID tells
    // which. A leaf of the tree has to be plain.
    if (kind == Kind::kDataLeaf || (kind == Kind::kData && !internal)) {
      if (internal) {
        error = from + ": data block " + Hex(bid) + " has the internal bit";
        return false;
      }
      return true;
    }
    if (!internal) {
      error = from + ": block " + Hex(bid) + " should be an internal block";
      return false;
    }
    // The content read is dropped; what counts is that the engine's own reader can assemble the
    // whole tree. The sub-node tree below gets the same treatment.
    if (kind == Kind::kData) {
      std::vector<Bytes> blocks;
      if (!file.ReadDataTree(bid, blocks, error)) {
        error = from + ": " + error;
        return false;
      }
    }
    if (kind == Kind::kSub) {
      // Depth is 0 for a top-level node's sub-nodes and grows by one per nesting, not per block
      // level within a tree.
      if (depth > kMaxSubnodeDepth) {
        error = from + ": sub-nodes nested more than " + std::to_string(kMaxSubnodeDepth) + " deep";
        return false;
      }
      std::vector<SubnodeEntry> all;
      if (!file.ReadSubnodeTree(bid, all, error)) {
        error = from + ": " + error;
        return false;
      }
    }
    Bytes data;
    if (!file.ReadBlock(bid, data, error)) return false;
    if (kind == Kind::kData || kind == Kind::kDataMiddle) {
      unsigned level = 0;
      uint32_t total = 0;
      std::vector<BID> children;
      if (!ParseXBlock(data, level, total, children, error, header.format)) return false;
      // A level 1 block lists data blocks; a higher one lists further XBLOCKs, and the check below
      // makes those level 1, so a data tree has at most two levels above its data.
      Kind next = level == 1 ? Kind::kDataLeaf : Kind::kDataMiddle;
      if (kind == Kind::kDataMiddle && level != 1) {
        error = from + ": XBLOCK " + Hex(bid) + " has level " + std::to_string(level);
        return false;
      }
      for (BID child : children) {
        if (!reference(child, next, depth, from)) return false;
      }
      return true;
    }
    unsigned level = 0;
    std::vector<SubnodeEntry> leaves;
    std::vector<SubnodeIndexEntry> index;
    if (!ParseSubnodeBlock(data, level, leaves, index, error, header.format)) return false;
    // Blocks listed by an index block must be leaves, so a sub-node tree is at most two blocks
    // deep.
    if (kind == Kind::kSubLeaf && level != 0) {
      error = from + ": SLBLOCK " + Hex(bid) + " has level " + std::to_string(level);
      return false;
    }
    for (const SubnodeIndexEntry& e : index) {
      if (!reference(e.bid, Kind::kSubLeaf, depth, from)) return false;
    }
    for (const SubnodeEntry& e : leaves) {
      ++report.subnodes;
      std::string sub = from + " sub-node " + Hex(e.nid);
      if (!reference(e.dataBid, Kind::kData, depth + 1, sub) || !reference(e.subBid, Kind::kSub, depth + 1, sub)) {
        return false;
      }
    }
    return true;
  };
  for (const NodeEntry& node : nodes) {
    std::string from = "node " + Hex(node.nid);
    if (!reference(node.dataBid, Kind::kData, 0, from) || !reference(node.subBid, Kind::kSub, 0, from)) {
      return false;
    }
  }
  for (const auto& [bid, count] : refs) {
    // The stored count is one higher than the number of referrers: a block used by a single node
    // has 2. A block that nothing refers to passes with 1.
    if (count.cRef != count.referrers + 1) {
      error = "block " + Hex(bid) + " has reference count " + std::to_string(count.cRef) + " but " +
              std::to_string(count.referrers) + " referrers";
      return false;
    }
  }

  // Once sorted by offset, each extent need only be compared with the one before it. An extent at
  // 1024 of 512 bytes may be followed by one at 1536, but not by one at 1472.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.ib < b.ib; });
  for (std::size_t i = 0; i < extents.size(); ++i) {
    const Extent& e = extents[i];
    if (e.ib < kFirstAMapOffset || e.ib > eof || eof - e.ib < e.size) {
      error = Describe(e) + " lies outside the data section";
      return false;
    }
    if (i > 0 && extents[i - 1].ib + extents[i - 1].size > e.ib) {
      error = Describe(extents[i - 1]) + " overlaps " + Describe(e);
      return false;
    }
    report.usedBytes += e.size;
  }

  // A read-only file whose header marks its AMaps invalid skips this part, leaving amapChecked
  // false; a writable one is checked whatever the header says.
  if (header.root.fAMapValid != static_cast<uint8_t>(AMapState::kInvalid) || file.Writable()) {
    std::vector<uint8_t> bits;
    if (!file.ReadAMaps(bits, error)) return false;
    AllocationMap map;
    map.Reset(intervals);
    for (std::size_t i = 0; i < intervals; ++i) map.LoadInterval(i, bits.data() + i * kPageDataSize);
    // Checks one direction only: used space must be marked allocated. Space marked allocated
    // without a use shows up below as leaked.
    for (const Extent& e : extents) {
      if (!map.IsAllocated(e.ib, e.size)) {
        error = Describe(e) + " is not marked allocated in its AMap";
        return false;
      }
    }
    report.freeBytes = map.FreeBytes();
    if (report.freeBytes != header.root.cbAMapFree) {
      error = "the AMaps show " + std::to_string(report.freeBytes) + " free bytes, the header's cbAMapFree " +
              std::to_string(header.root.cbAMapFree);
      return false;
    }
    // The extents are known by now to be disjoint, inside the data section and allocated, so the
    // subtraction cannot go below zero. With 10240 bytes allocated and 9728 used, 512 are leaked.
    uint64_t allocated = intervals * kAMapCoverage - report.freeBytes;
    report.leakedBytes = allocated - report.usedBytes;
    report.amapChecked = true;
  }
  return true;
}

}  // namespace pst_test
