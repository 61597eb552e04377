#include "tools/pstcheck/LtpCheck.h"

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_set>

namespace pstcheck {

using pst::BID;
using pst::Bytes;
using pst::Get16;
using pst::Get32;
using pst::Hex;
using pst::HID;
using pst::NID;
using pst::PropTag;
using pst::PropValue;

namespace {

constexpr std::size_t kPageMapFixed = 4;  // cAlloc, cFree
constexpr uint8_t kMaxBthLevels = 16;
constexpr std::size_t kTcInfoFixed = 22;
constexpr std::size_t kTcColDesc = 8;

// bClientSig values (MS-PST 2.3.1.2): the table, BTH and property context ones and the reserved
// ones Outlook uses for internal heaps.
bool KnownClientSig(uint8_t sig) {
  switch (sig) {
    case 0x6C: case 0x7C: case 0x8C: case 0x9C: case 0xA5: case 0xAC: case 0xB5: case 0xBC:
    case 0xCC:
      return true;
    default:
      return false;
  }
}

// The client signature of the heap Outlook writes for a search folder's contents table, in place
// of a table context: a table of its own layout (MS-PST leaves 0xAC reserved).
constexpr uint8_t kOutlookTableSig = 0xAC;

bool IsBitmapPage(std::size_t page) { return page >= 8 && (page - 8) % 128 == 0; }

// Types whose table cell holds the value itself (fixed size of 1 to 8 bytes).
bool CellHoldsValue(uint16_t type) {
  const std::size_t size = pst::FixedSize(type);
  return size != 0 && size <= 8;
}

// A node's heap (MS-PST 2.3.1), every page checked; items are handed out by HID and counted, so
// that an item nothing refers to shows.
class HeapView {
 public:
  // Pages are blocks of a file whose blocks hold at most maxBlockData bytes.
  void Parse(std::vector<Bytes> blocks, const std::string& where, std::size_t maxBlockData) {
    where_ = where;
    if (blocks.empty()) Fail(where + ": a heap without data");
    if (blocks.size() > pst::kMaxHeapPages) {
      Fail(where + ": a heap of " + std::to_string(blocks.size()) + " pages (at most " +
           std::to_string(pst::kMaxHeapPages) + ")");
    }
    pages_.resize(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Page& page = pages_[i];
      page.data = std::move(blocks[i]);
      const Bytes& b = page.data;
      const std::string at = where + ": heap page " + std::to_string(i);
      const std::size_t header = pst::HeapPageHeaderSize(i);
      if (b.size() > maxBlockData || b.size() < header + kPageMapFixed + 2) {
        Fail(at + " is " + std::to_string(b.size()) + " bytes, too short for its header and map");
      }
      const std::size_t ibHnpm = Get16(b.data());
      if (ibHnpm < header || ibHnpm + kPageMapFixed > b.size()) {
        Fail(at + ": ibHnpm " + std::to_string(ibHnpm) + " lies outside the page");
      }
      const std::size_t cAlloc = Get16(&b[ibHnpm]);
      const std::size_t cFree = Get16(&b[ibHnpm + 2]);
      if (cAlloc > pst::kMaxItemsPerPage) {
        Fail(at + ": cAlloc " + std::to_string(cAlloc) + " exceeds the " +
             std::to_string(pst::kMaxItemsPerPage) + " items a HID can address");
      }
      // Outlook at times leaves slack after a page's page map (support.pst): the block is larger
      // than the page's items and map need. The slack is free space of the page.
      const std::size_t mapEnd = ibHnpm + kPageMapFixed + 2 * (cAlloc + 1);
      if (mapEnd > b.size()) {
        Fail(at + ": the page map of " + std::to_string(cAlloc) + " items at " +
             std::to_string(ibHnpm) + " runs past the end of the page (" +
             std::to_string(b.size()) + " bytes)");
      }
      page.slack = b.size() - mapEnd;
      page.bounds.resize(cAlloc + 1);
      std::size_t empty = 0;
      for (std::size_t k = 0; k <= cAlloc; ++k) {
        const std::size_t offset = Get16(&b[ibHnpm + kPageMapFixed + 2 * k]);
        const std::size_t low = k == 0 ? header : page.bounds[k - 1];
        if (k == 0 ? offset != header : (offset < low || offset > ibHnpm)) {
          Fail(at + ": rgibAlloc[" + std::to_string(k) + "] is " + std::to_string(offset) +
               (k == 0 ? ", not the end of the page header (" + std::to_string(header) + ")"
                       : ", outside " + std::to_string(low) + ".." + std::to_string(ibHnpm)));
        }
        page.bounds[k] = static_cast<uint16_t>(offset);
        if (k > 0) {
          const std::size_t size = offset - low;
          if (size == 0) ++empty;
          if (size > pst::kMaxHeapItem) {
            Fail(at + ": item " + std::to_string(k) + " of " + std::to_string(size) +
                 " bytes exceeds the " + std::to_string(pst::kMaxHeapItem) + " of a heap item");
          }
        }
      }
      if ((std::size_t{page.bounds[cAlloc]} + 1) / 2 * 2 != ibHnpm) {
        Fail(at + ": the page map starts at " + std::to_string(ibHnpm) +
             ", not right after the items (" + std::to_string(page.bounds[cAlloc]) + ")");
      }
      if (cFree != empty) {
        Fail(at + ": cFree is " + std::to_string(cFree) + " but " + std::to_string(empty) +
             " items are freed (empty)");
      }
      page.used.assign(cAlloc, 0);
    }
    const Bytes& first = pages_[0].data;
    if (first[2] != pst::kHnSignature) {
      Fail(where + ": heap signature " + Hex(first[2]) + " is not 0xec");
    }
    clientSig_ = first[3];
    if (!KnownClientSig(clientSig_)) {
      Fail(where + ": heap client signature " + Hex(clientSig_) + " is not one MS-PST lists");
    }
    userRoot_ = Get32(&first[4]);
    // rgbFillLevel of HNHDR (pages 0 to 7) and HNBITMAPHDR (the next 128 pages each): a hint
    // for the allocator, which a writer checks against the page itself. Outlook rates a page
    // with slack after its page map with or without the slack as free space (support.pst has
    // both), and now and then one step fuller than it is (3594 free bytes rated 1, not 0); a
    // level in that range is Outlook's, one outside it damage.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      if (i != 0 && !IsBitmapPage(i)) continue;
      const std::size_t count = i == 0 ? 8 : 128;
      const uint8_t* levels = pages_[i].data.data() + (i == 0 ? 8 : 2);
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t described = i + j;
        const uint8_t stored = j % 2 == 0 ? levels[j / 2] & 0x0F : levels[j / 2] >> 4;
        if (described >= pages_.size()) {
          if (stored != 0) {
            Fail(where + ": heap page " + std::to_string(i) + " gives page " +
                 std::to_string(described) + ", which the heap does not have, fill level " +
                 std::to_string(stored));
          }
          continue;
        }
        const Page& page = pages_[described];
        const std::size_t free = maxBlockData - page.data.size();
        const uint8_t withSlack = pst::HeapFillLevel(free + page.slack);
        const uint8_t withoutSlack = pst::HeapFillLevel(free);
        const uint8_t fullest = std::min<uint8_t>(15, withoutSlack + 1);
        if (stored < withSlack || stored > fullest) {
          Fail(where + ": heap page " + std::to_string(i) + " gives page " +
               std::to_string(described) + " fill level " + std::to_string(stored) +
               " where its " + std::to_string(free) + " free bytes make it " +
               std::to_string(withoutSlack) +
               (page.slack == 0 ? std::string()
                                : " (" + std::to_string(withSlack) + " with the " +
                                      std::to_string(page.slack) +
                                      " bytes of slack after its page map)"));
        }
      }
    }
  }

  uint8_t ClientSig() const { return clientSig_; }
  HID UserRoot() const { return userRoot_; }
  const std::string& Where() const { return where_; }

  // The bytes of an item a structure refers to; the item is counted as used.
  std::span<const uint8_t> Item(HID hid, const std::string& what) {
    if (hid == 0 || !pst::HnidIsHid(hid)) {
      Fail(what + ": " + Hex(hid) + " is not a HID");
    }
    const std::size_t pageIndex = pst::HidBlockIndex(hid);
    const std::size_t index = pst::HidIndex(hid);
    if (pageIndex >= pages_.size()) {
      Fail(what + ": HID " + Hex(hid) + " names heap page " + std::to_string(pageIndex) +
           " of " + std::to_string(pages_.size()));
    }
    Page& page = pages_[pageIndex];
    if (index == 0 || index >= page.bounds.size()) {
      Fail(what + ": HID " + Hex(hid) + " names item " + std::to_string(index) + " of page " +
           std::to_string(pageIndex) + ", which has " + std::to_string(page.bounds.size() - 1));
    }
    if (page.bounds[index] == page.bounds[index - 1]) {
      Fail(what + ": HID " + Hex(hid) + " names a freed item");
    }
    page.used[index - 1] = 1;
    return std::span<const uint8_t>(page.data.data() + page.bounds[index - 1],
                                    page.bounds[index] - page.bounds[index - 1]);
  }

  // Every item that is not freed must have been handed out: space nothing refers to is a leak.
  void CheckAllUsed() const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = pages_[p];
      for (std::size_t k = 0; k < page.used.size(); ++k) {
        if (!page.used[k] && page.bounds[k + 1] != page.bounds[k]) {
          Fail(where_ + ": heap item " + Hex(pst::MakeHid(static_cast<uint32_t>(p),
                                                           static_cast<uint32_t>(k + 1))) +
               " (" + std::to_string(page.bounds[k + 1] - page.bounds[k]) +
               " bytes) is referred to by nothing");
        }
      }
    }
  }

 private:
  struct Page {
    Bytes data;
    std::size_t slack = 0;  // bytes after the page map
    std::vector<uint16_t> bounds;
    std::vector<uint8_t> used;
  };
  std::string where_;
  uint8_t clientSig_ = 0;
  HID userRoot_ = 0;
  std::vector<Page> pages_;
};

using RecordVisitor =
    std::function<void(std::span<const uint8_t> key, std::span<const uint8_t> data)>;

// A BTH (MS-PST 2.3.2) walked in full: header, every index and leaf item, keys strictly
// ascending across the tree, each index key at most its child's first key.
class BthWalk {
 public:
  BthWalk(HeapView& heap, std::string where) : heap_(heap), where_(std::move(where)) {}

  // cbKey or cbEnt 0: any size MS-PST allows.
  void Run(HID header, uint8_t cbKey, uint8_t cbEnt, const RecordVisitor& visit) {
    std::span<const uint8_t> h = heap_.Item(header, where_ + " header");
    if (h.size() != pst::kBthHeaderSize || h[0] != pst::bTypeBTH) {
      Fail(where_ + ": header item " + Hex(header) + " (" + std::to_string(h.size()) +
           " bytes) is not a BTHHEADER");
    }
    const bool validSizes =
        (h[1] == 2 || h[1] == 4 || h[1] == 8 || h[1] == 16) && h[2] >= 1 && h[2] <= 32;
    if (!validSizes || (cbKey != 0 && h[1] != cbKey) || (cbEnt != 0 && h[2] != cbEnt)) {
      Fail(where_ + ": key size " + std::to_string(h[1]) + " and data size " +
           std::to_string(h[2]) +
           (cbKey != 0 ? " where " + std::to_string(cbKey) + " and " +
                             (cbEnt != 0 ? std::to_string(cbEnt) : std::string("any")) +
                             " belong"
                       : std::string(" are not allowed")));
    }
    cbKey_ = h[1];
    cbEnt_ = h[2];
    const uint8_t levels = h[3];
    const HID root = Get32(&h[4]);
    if (levels > kMaxBthLevels) {
      Fail(where_ + ": bIdxLevels " + std::to_string(levels) + " exceeds " +
           std::to_string(kMaxBthLevels));
    }
    if (root == 0) {
      if (levels != 0) Fail(where_ + ": an empty tree with " + std::to_string(levels) + " levels");
      return;
    }
    Walk(root, levels, nullptr, nullptr, visit);
  }

 private:
  // Records of one item; keys must lie in [low, high) that the index above gives.
  void Walk(HID hid, uint8_t level, const Bytes* low, const Bytes* high,
            const RecordVisitor& visit) {
    if (!seen_.insert(hid).second) Fail(where_ + ": item " + Hex(hid) + " is reached twice");
    const std::size_t recordSize = cbKey_ + (level > 0 ? 4 : cbEnt_);
    std::span<const uint8_t> records = heap_.Item(hid, where_);
    if (records.empty() || records.size() % recordSize != 0) {
      Fail(where_ + ": item " + Hex(hid) + " of " + std::to_string(records.size()) +
           " bytes is not whole " + std::to_string(recordSize) + "-byte records");
    }
    const std::size_t count = records.size() / recordSize;
    auto keyAt = [&](std::size_t i) { return records.subspan(i * recordSize, cbKey_); };
    for (std::size_t i = 0; i < count; ++i) {
      std::span<const uint8_t> key = keyAt(i);
      const std::string at = where_ + ": item " + Hex(hid) + " record " + std::to_string(i);
      if (i > 0 && pst::CompareBthKeys(key, keyAt(i - 1)) <= 0) Fail(at + ": keys out of order");
      if (low && pst::CompareBthKeys(key, *low) < 0) {
        Fail(at + ": key below the index key that leads to the item");
      }
      if (high && pst::CompareBthKeys(key, *high) >= 0) {
        Fail(at + ": key not below the next index key");
      }
      if (level > 0) {
        const Bytes childLow(key.begin(), key.end());
        Bytes next;
        if (i + 1 < count) next.assign(keyAt(i + 1).begin(), keyAt(i + 1).end());
        Walk(Get32(&records[i * recordSize + cbKey_]), static_cast<uint8_t>(level - 1),
             &childLow, i + 1 < count ? &next : high, visit);
        continue;
      }
      if (haveLast_ && pst::CompareBthKeys(key, last_) <= 0) Fail(at + ": keys out of order");
      last_.assign(key.begin(), key.end());
      haveLast_ = true;
      if (visit) visit(key, records.subspan(i * recordSize + cbKey_, cbEnt_));
    }
  }

  HeapView& heap_;
  std::string where_;
  uint8_t cbKey_ = 0;
  uint8_t cbEnt_ = 0;
  Bytes last_;
  bool haveLast_ = false;
  std::unordered_set<HID> seen_;
};

// The values of a PC or TC: HNIDs resolved to heap items or sub-nodes, each LTP sub-node used.
class Values {
 public:
  Values(HeapView& heap, NodeReader& node, bool readBinaries = false)
      : heap_(heap), node_(node), readBinaries_(readBinaries) {}

  // The stored bytes of a variable-size value; false for a binary value in a sub-node when such
  // values are not read.
  bool Resolve(uint32_t hnid, uint16_t type, const std::string& what, Bytes& out) {
    out.clear();
    if (hnid == 0) return true;
    if (pst::HnidIsHid(hnid)) {
      auto item = heap_.Item(hnid, what);
      out.assign(item.begin(), item.end());
      return true;
    }
    const pst::SubnodeEntry& sub = Subnode(hnid, what);
    if (type == pst::PT_BINARY && !readBinaries_) return false;
    NodeReader reader = node_.Sub(sub);
    for (const Bytes& block : reader.Blocks()) out.insert(out.end(), block.begin(), block.end());
    return true;
  }

  // Decodes a value; false when it was too large to read.
  bool Decode(uint16_t type, uint32_t hnid, const std::string& what, PropValue& value) {
    Bytes bytes;
    if (!Resolve(hnid, type, what, bytes)) return false;
    std::string why;
    if (!pst::DecodeValue(type, bytes, 1252, value, why)) Fail(what + ": " + why);
    if (type == pst::PT_OBJECT) Subnode(value.Get<pst::ObjectRef>()->nid, what + " object");
    return true;
  }

  const pst::SubnodeEntry& Subnode(NID nid, const std::string& what) {
    const pst::SubnodeEntry* sub = node_.FindSubnode(nid);
    if (!sub) Fail(what + ": sub-node " + NidText(nid) + " is not a sub-node of the node");
    used_.insert(nid);
    return *sub;
  }

  // Sub-nodes of the LTP's own type hold values; one nothing refers to is a leak.
  void CheckSubnodesUsed() {
    for (const pst::SubnodeEntry& sub : node_.Subnodes()) {
      if (pst::NidTypeOf(sub.nid) == pst::kLtpSubnodeType && used_.count(sub.nid) == 0) {
        Fail(node_.Path() + ": sub-node " + NidText(sub.nid) + " holds no value of the node");
      }
    }
  }

 private:
  HeapView& heap_;
  NodeReader& node_;
  bool readBinaries_;
  std::unordered_set<NID> used_;
};

void ParseHeap(NodeReader& node, HeapView& heap) {
  if (node.DataBid() == 0) Fail(node.Path() + ": no data where a heap belongs");
  heap.Parse(node.Blocks(), node.Path(), node.MaxBlockData());
}

void ReadPcFromHeap(HeapView& heap, NodeReader& node, pst::PropertyMap& props, UnreadTags* unread,
                    const std::set<PropTag>* only = nullptr) {
  const std::string& where = node.Path();
  if (heap.ClientSig() != pst::bTypePC) {
    Fail(where + ": heap client signature " + Hex(heap.ClientSig()) +
         " where a property context (0xbc) belongs");
  }
  Values values(heap, node, only != nullptr);
  props.clear();
  BthWalk(heap, where + " property BTH")
      .Run(heap.UserRoot(), pst::kPcKeySize, pst::kPcDataSize,
           [&](std::span<const uint8_t> key, std::span<const uint8_t> data) {
             const uint16_t type = Get16(data.data());
             const PropTag tag = pst::MakeTag(Get16(key.data()), type);
             const uint32_t hnid = Get32(data.data() + 2);
             const std::string what = where + " property " + pst::TagText(tag);
             if (!pst::IsKnownPropType(type)) Fail(what + ": unknown property type");
             if (only && only->count(tag) == 0) return;
             PropValue value;
             if (pst::IsPcInlineType(type)) {
               std::string why;
               if (!pst::DecodeValue(type, data.subspan(2, pst::FixedSize(type)), 1252, value,
                                     why)) {
                 Fail(what + ": " + why);
               }
             } else if (!values.Decode(type, hnid, what, value)) {
               if (unread) unread->insert(tag);
               return;
             }
             props.emplace_hint(props.end(), tag, std::move(value));
           });
  if (only) return;  // items and sub-nodes of the tags not read are not accounted for
  heap.CheckAllUsed();
  values.CheckSubnodesUsed();
}

constexpr unsigned kNidTypeUndocumented = 0x0A;

// What a node of a NID type holds (MS-PST 2.4): a property context, a table, nothing the LTP
// reads, or a heap of some kind when its data looks like one.
enum class HeapKind { kNone, kPc, kTc, kAny };

HeapKind HeapKindOf(NID nid) {
  switch (pst::NidTypeOf(nid)) {
    case pst::kNidTypeLtp:
    case pst::kNidTypeSearchUpdateQueue:
    // Type 0x0A (MS-PST calls it internal and says no more): Outlook puts sub-nodes of it under
    // items, in a layout of its own; only their blocks are checked.
    case kNidTypeUndocumented:
      return HeapKind::kNone;
    case pst::kNidTypeNormalFolder:
    case pst::kNidTypeSearchFolder:
    case pst::kNidTypeNormalMessage:
    case pst::kNidTypeAttachment:
    case pst::kNidTypeSearchCriteriaObject:
    case pst::kNidTypeAssocMessage:
      return HeapKind::kPc;
    case pst::kNidTypeReceiveFolderTable:
    case pst::kNidTypeOutgoingQueueTable:
    case pst::kNidTypeHierarchyTable:
    case pst::kNidTypeContentsTable:
    case pst::kNidTypeAssocContentsTable:
    case pst::kNidTypeSearchContentsTable:
    case pst::kNidTypeAttachmentTable:
    case pst::kNidTypeRecipientTable:
    case 0x16:
    case 0x17:
    case 0x18:
      return HeapKind::kTc;
    case pst::kNidTypeInternal:
      switch (nid) {
        case 0x21:  // message store
        case 0x61:  // name-to-id map
          return HeapKind::kPc;
        // The search queues and lists hold records, not heaps.
        case 0x1E1: case 0x201: case 0x241: case 0x261: case 0x281: case 0x2A1: case 0x2E1:
        case 0x301: case 0x321:
          return HeapKind::kNone;
        default:
          return HeapKind::kAny;
      }
    default:
      return HeapKind::kAny;
  }
}

void CheckNodeLtp(NodeReader& node, LtpStats& stats) {
  const HeapKind kind = HeapKindOf(node.Nid());
  if (kind == HeapKind::kTc && IsOutlookTableHeap(node)) {
    ReadOutlookTableRowIds(node);
    ++stats.heaps;
    ++stats.tables;
  } else if (kind != HeapKind::kNone) {
    if (kind == HeapKind::kAny) {
      std::vector<Bytes> blocks;
      if (node.DataBid() != 0) blocks = node.Blocks();
      const bool heapLike = !blocks.empty() && blocks[0].size() >= pst::kHnHdrSize &&
                            blocks[0][2] == pst::kHnSignature && KnownClientSig(blocks[0][3]);
      if (heapLike) {
        HeapView heap;
        heap.Parse(std::move(blocks), node.Path(), node.MaxBlockData());
        ++stats.heaps;
        if (heap.ClientSig() == pst::bTypePC) {
          pst::PropertyMap props;
          ReadPcFromHeap(heap, node, props, nullptr);
          ++stats.propertyContexts;
        } else if (heap.ClientSig() == pst::bTypeTC) {
          CheckedTable table;
          table.Open(node);
          ++stats.tables;
        } else if (heap.ClientSig() == pst::bTypeBTH) {
          BthWalk(heap, node.Path() + " BTH").Run(heap.UserRoot(), 0, 0, nullptr);
        }
      }
    } else if (kind == HeapKind::kPc) {
      pst::PropertyMap props;
      ReadCheckedPc(node, props);
      ++stats.heaps;
      ++stats.propertyContexts;
    } else {
      CheckedTable table;
      table.Open(node);
      ++stats.heaps;
      ++stats.tables;
    }
  }
  for (const pst::SubnodeEntry& sub : node.Subnodes()) {
    NodeReader reader = node.Sub(sub);
    CheckNodeLtp(reader, stats);
  }
}

}  // namespace

// --- Outlook's own search-result tables --------------------------------------------------------

bool IsOutlookTableHeap(NodeReader& node) {
  if (pst::NidTypeOf(node.Nid()) != pst::kNidTypeSearchContentsTable || node.DataBid() == 0) {
    return false;
  }
  const std::vector<Bytes> blocks = node.Blocks();
  return !blocks.empty() && blocks[0].size() >= pst::kHnHdrSize &&
         blocks[0][2] == pst::kHnSignature && blocks[0][3] == kOutlookTableSig;
}

std::vector<uint32_t> ReadOutlookTableRowIds(NodeReader& node) {
  const std::string& where = node.Path();
  HeapView heap;
  ParseHeap(node, heap);
  if (heap.ClientSig() != kOutlookTableSig) {
    Fail(where + ": heap client signature " + Hex(heap.ClientSig()) + " where 0xac belongs");
  }
  // Its header item starts as a TCINFO does (bType, cCols, rgib[4], hidRowIndex, hnidRows);
  // the column descriptions lie elsewhere, so the rows are not decoded.
  std::span<const uint8_t> info = heap.Item(heap.UserRoot(), where + " table header");
  if (info.size() < kTcInfoFixed || info[0] != kOutlookTableSig) {
    Fail(where + ": the user root is not the header of a 0xac table");
  }
  std::vector<uint32_t> rowIds;
  BthWalk(heap, where + " row index")
      .Run(Get32(&info[10]), 4, 4, [&](std::span<const uint8_t> key, std::span<const uint8_t>) {
        rowIds.push_back(Get32(key.data()));
      });
  return rowIds;
}

// --- NodeReader ----------------------------------------------------------------------------------

NodeReader::NodeReader(pst::NdbFile& file, NID nid, BID dataBid, BID subBid, std::string path)
    : file_(&file), nid_(nid), dataBid_(dataBid), subBid_(subBid), path_(std::move(path)) {}

NodeReader NodeReader::ForNode(pst::NdbFile& file, const pst::NodeEntry& entry) {
  return NodeReader(file, entry.nid, entry.dataBid, entry.subBid, "node " + NidText(entry.nid));
}

bool NodeReader::ReadBlocks(std::vector<Bytes>& blocks, std::string& error) {
  return file_->ReadDataTree(dataBid_, blocks, error);
}

bool NodeReader::ListSubnodes(std::vector<NID>& nids, std::string&) {
  nids.clear();
  for (const pst::SubnodeEntry& e : Subnodes()) nids.push_back(e.nid);
  return true;
}

std::unique_ptr<pst::INodeSource> NodeReader::OpenSubnode(NID nid, std::string& error) {
  const pst::SubnodeEntry* e = FindSubnode(nid);
  if (!e) {
    error = path_ + " has no sub-node " + NidText(nid);
    return nullptr;
  }
  return std::make_unique<NodeReader>(Sub(*e));
}

std::vector<Bytes> NodeReader::Blocks() {
  std::vector<Bytes> blocks;
  std::string error;
  if (!file_->ReadDataTree(dataBid_, blocks, error)) Fail(path_ + ": " + error);
  return blocks;
}

const std::vector<pst::SubnodeEntry>& NodeReader::Subnodes() {
  if (!listed_) {
    std::string error;
    if (!file_->ReadSubnodeTree(subBid_, subnodes_, error)) Fail(path_ + ": " + error);
    listed_ = true;
  }
  return subnodes_;
}

const pst::SubnodeEntry* NodeReader::FindSubnode(NID nid) {
  const auto& subs = Subnodes();
  auto it = std::lower_bound(subs.begin(), subs.end(), nid,
                             [](const pst::SubnodeEntry& e, NID n) { return e.nid < n; });
  return it != subs.end() && it->nid == nid ? &*it : nullptr;
}

NodeReader NodeReader::Sub(const pst::SubnodeEntry& entry) {
  return NodeReader(*file_, entry.nid, entry.dataBid, entry.subBid,
                    path_ + " sub-node " + NidText(entry.nid));
}

// --- Property contexts -------------------------------------------------------------------------

void ReadCheckedPc(NodeReader& node, pst::PropertyMap& props,
                   UnreadTags* unread, const std::set<PropTag>* only) {
  HeapView heap;
  ParseHeap(node, heap);
  ReadPcFromHeap(heap, node, props, unread, only);
}

// --- Table contexts (MS-PST 2.3.4) ---------------------------------------------------------------

struct CheckedTable::State {
  explicit State(NodeReader& n) : node(n), values(heap, n) {}
  NodeReader& node;
  HeapView heap;
  Values values;
  std::vector<pst::TcColumnDesc> columns;
  std::size_t rowSize = 0;
  std::size_t rowsPerBlock = 0;
  std::size_t bitmapOffset = 0;
  std::vector<Bytes> matrix;          // whole rows, block by block
  std::vector<uint32_t> idAtPosition;  // from the row index
};

CheckedTable::CheckedTable() = default;
CheckedTable::~CheckedTable() = default;

std::size_t CheckedTable::RowCount() const { return s_ ? s_->idAtPosition.size() : 0; }

const std::vector<pst::TcColumnDesc>& CheckedTable::Columns() const { return s_->columns; }

void CheckedTable::Open(NodeReader& node) {
  s_ = std::make_unique<State>(node);
  State& s = *s_;
  const std::string& where = node.Path();
  ParseHeap(node, s.heap);
  if (s.heap.ClientSig() != pst::bTypeTC) {
    Fail(where + ": heap client signature " + Hex(s.heap.ClientSig()) +
         " where a table context (0x7c) belongs");
  }
  std::span<const uint8_t> info = s.heap.Item(s.heap.UserRoot(), where + " TCINFO");
  if (info.size() < kTcInfoFixed || info[0] != pst::bTypeTC) {
    Fail(where + ": the user root is not a TCINFO");
  }
  const std::size_t cCols = info[1];
  if (info.size() != kTcInfoFixed + kTcColDesc * cCols) {
    Fail(where + ": TCINFO of " + std::to_string(info.size()) + " bytes for " +
         std::to_string(cCols) + " columns");
  }
  uint16_t rgib[4];
  for (std::size_t i = 0; i < 4; ++i) rgib[i] = Get16(&info[2 + 2 * i]);
  const std::size_t bitmapBytes = (cCols + 7) / 8;
  if (!(rgib[0] <= rgib[1] && rgib[1] <= rgib[2] && rgib[2] <= rgib[3]) ||
      std::size_t{rgib[3]} - rgib[2] != bitmapBytes || rgib[3] > node.MaxBlockData()) {
    Fail(where + ": TCINFO rgib " + std::to_string(rgib[0]) + ", " + std::to_string(rgib[1]) +
         ", " + std::to_string(rgib[2]) + ", " + std::to_string(rgib[3]) +
         " do not lay out a row with a " + std::to_string(bitmapBytes) + "-byte cell bitmap");
  }
  s.rowSize = rgib[3];
  s.bitmapOffset = rgib[2];
  const HID hidRowIndex = Get32(&info[10]);
  const uint32_t hnidRows = Get32(&info[14]);
  if (Get32(&info[18]) != 0) Fail(where + ": TCINFO hidIndex is not 0 (deprecated)");

  std::vector<uint8_t> cellOwner(s.rowSize, 0);
  std::vector<uint8_t> bitTaken(cCols, 0);
  for (std::size_t i = 0; i < cCols; ++i) {
    const uint8_t* d = &info[kTcInfoFixed + kTcColDesc * i];
    pst::TcColumnDesc c{Get32(d), Get16(d + 4), d[6], d[7]};
    const std::string col = where + " column " + pst::TagText(c.tag);
    const uint16_t type = pst::TagType(c.tag);
    if (!s.columns.empty() && s.columns.back().tag >= c.tag) Fail(col + ": columns not in tag order");
    if (!pst::IsKnownPropType(type)) Fail(col + ": unknown property type");
    if (c.cbData != pst::TcCellSize(type)) {
      Fail(col + ": a cell of " + std::to_string(c.cbData) + " bytes for its type");
    }
    const std::size_t lo = c.cbData >= 4 ? 0 : c.cbData == 2 ? rgib[0] : rgib[1];
    const std::size_t hi = c.cbData >= 4 ? rgib[0] : c.cbData == 2 ? rgib[1] : rgib[2];
    if (c.ibData < lo || c.ibData + std::size_t{c.cbData} > hi) {
      Fail(col + ": the cell at " + std::to_string(c.ibData) + " lies outside the " +
           std::to_string(c.cbData) + "-byte cells (" + std::to_string(lo) + ".." +
           std::to_string(hi) + ")");
    }
    for (std::size_t b = c.ibData; b < c.ibData + std::size_t{c.cbData}; ++b) {
      if (cellOwner[b]) Fail(col + ": the cell overlaps another column's");
      cellOwner[b] = 1;
    }
    if (c.iBit >= cCols || bitTaken[c.iBit]) {
      Fail(col + ": iBit " + std::to_string(c.iBit) + " is beyond the columns or taken");
    }
    bitTaken[c.iBit] = 1;
    s.columns.push_back(c);
  }
  auto requireColumn = [&](PropTag tag, uint16_t ib, uint8_t bit) {
    auto it = std::find_if(s.columns.begin(), s.columns.end(),
                           [tag](const pst::TcColumnDesc& c) { return c.tag == tag; });
    if (it == s.columns.end() || it->ibData != ib || it->cbData != 4 || it->iBit != bit) {
      Fail(where + ": column " + pst::TagText(tag) + " is missing or not at offset " +
           std::to_string(ib) + ", bit " + std::to_string(bit));
    }
  };
  requireColumn(pst::PidTagLtpRowId, 0, 0);
  requireColumn(pst::PidTagLtpRowVer, 4, 1);

  // Row index: dwRowID -> dwRowIndex. ANSI files hold a 16-bit dwRowIndex in most tables and
  // a 32-bit one in some (Outlook's own files have both).
  std::vector<std::pair<uint32_t, uint32_t>> index;
  const bool ansi = node.Format() == pst::FileFormat::kAnsi;
  BthWalk(s.heap, where + " row index")
      .Run(hidRowIndex, 4, ansi ? 0 : 4,
           [&](std::span<const uint8_t> key, std::span<const uint8_t> data) {
             if (data.size() != 2 && data.size() != 4) {
               Fail(where + ": row index entries of " + std::to_string(data.size()) +
                    " bytes where 2 or 4 belong");
             }
             index.emplace_back(Get32(key.data()),
                                data.size() == 4 ? Get32(data.data()) : Get16(data.data()));
           });

  // Row matrix: a heap item, or a sub-node whose blocks hold whole rows.
  std::size_t matrixRows = 0;
  s.rowsPerBlock = pst::TcRowsPerBlock(s.rowSize, node.MaxBlockData());
  if (hnidRows != 0) {
    if (pst::HnidIsHid(hnidRows)) {
      auto item = s.heap.Item(hnidRows, where + " row matrix");
      s.matrix.emplace_back(item.begin(), item.end());
      matrixRows = item.size() / s.rowSize;
      s.rowsPerBlock = std::max<std::size_t>(matrixRows, 1);
    } else {
      NodeReader sub = node.Sub(s.values.Subnode(hnidRows, where + " row matrix"));
      s.matrix = sub.Blocks();
      for (std::size_t i = 0; i < s.matrix.size(); ++i) {
        const std::size_t rows = s.matrix[i].size() / s.rowSize;
        if (i + 1 < s.matrix.size() && rows != s.rowsPerBlock) {
          Fail(where + ": row matrix block " + std::to_string(i) + " of " +
               std::to_string(s.matrix[i].size()) + " bytes holds " + std::to_string(rows) +
               " rows where a full block holds " + std::to_string(s.rowsPerBlock));
        }
        matrixRows += rows;
      }
    }
  }
  if (index.size() > matrixRows) {
    Fail(where + ": the row index lists " + std::to_string(index.size()) +
         " rows for a matrix of " + std::to_string(matrixRows));
  }
  const uint32_t none = 0;
  std::vector<uint8_t> taken(index.size(), 0);
  s.idAtPosition.assign(index.size(), none);
  for (const auto& [rowId, position] : index) {
    if (position >= index.size() || taken[position]) {
      Fail(where + ": the row index maps row " + Hex(rowId) + " to position " +
           std::to_string(position) + ", " +
           (position >= index.size() ? "beyond the " + std::to_string(index.size()) + " rows"
                                     : std::string("which another row has")));
    }
    taken[position] = 1;
    s.idAtPosition[position] = rowId;
  }
  pst::TableRow row;
  for (std::size_t p = 0; p < index.size(); ++p) ReadRow(p, row);
  s.heap.CheckAllUsed();
  s.values.CheckSubnodesUsed();
}

void CheckedTable::ReadRow(std::size_t position, pst::TableRow& row, UnreadTags* unread) {
  State& s = *s_;
  const uint8_t* data =
      s.matrix[position / s.rowsPerBlock].data() + (position % s.rowsPerBlock) * s.rowSize;
  const uint8_t* bitmap = data + s.bitmapOffset;
  const uint32_t expectedId = s.idAtPosition[position];
  const std::string where = s.node.Path() + " row " + Hex(expectedId);
  auto hasCell = [bitmap](const pst::TcColumnDesc& c) {
    return (bitmap[c.iBit / 8] & (0x80 >> (c.iBit % 8))) != 0;
  };
  row = pst::TableRow{};
  row.rowId = Get32(data);
  row.rowVersion = Get32(data + 4);
  for (const pst::TcColumnDesc& c : s.columns) {
    if (c.tag == pst::PidTagLtpRowId) {
      if (!hasCell(c) || row.rowId != expectedId) {
        Fail(where + " (position " + std::to_string(position) + "): its id cell holds " +
             Hex(row.rowId) + (hasCell(c) ? "" : " and is marked absent"));
      }
      continue;
    }
    if (c.tag == pst::PidTagLtpRowVer || !hasCell(c)) continue;
    const uint16_t type = pst::TagType(c.tag);
    const std::string what = where + " column " + pst::TagText(c.tag);
    PropValue value;
    if (CellHoldsValue(type)) {
      std::string why;
      if (!pst::DecodeValue(type, std::span<const uint8_t>(data + c.ibData, c.cbData), 1252,
                            value, why)) {
        Fail(what + ": " + why);
      }
    } else if (!s.values.Decode(type, Get32(data + c.ibData), what, value)) {
      if (unread) unread->insert(c.tag);
      continue;
    }
    row.values.emplace(c.tag, std::move(value));
  }
}

// --- All nodes ------------------------------------------------------------------------------------

void CheckLtp(pst::NdbFile& file, const NdbModel& model, LtpStats& stats) {
  for (const pst::NodeEntry& entry : model.nodes) {
    NodeReader node = NodeReader::ForNode(file, entry);
    CheckNodeLtp(node, stats);
  }
}

}  // namespace pstcheck
