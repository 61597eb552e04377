#pragma once
// The two B-trees of the node database (MS-PST 2.2.2.7.7): the node tree (NBT, keyed by NID) and
// the block tree (BBT, keyed by BID), held in memory page by page and written copy-on-write.
//
// Pages are read lazily and kept in memory. A change marks the pages on its path "dirty"; a dirty
// page is never written over its old location: Flush() gives every dirty page a new place and a
// new page BID (children before parents) and hands the old location to ReleasePage(), to be
// freed once the caller has made the new root durable. Invariant: a clean page has only clean
// pages below it, so clean subtrees can be dropped from memory at any time and read again.
//
// Pages read from the file are checked before use: trailer (type, CRC, signature, BID), level
// (one less than the parent's), entry size and count, keys strictly ascending and inside the
// range the parent gives the page. So a damaged file yields an error text, and no page can be
// reached twice, which bounds every walk by the number of pages in the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFormat.h"

namespace pst {

// Where a tree's pages live. NdbFile implements it over the file; tests over memory.
class PageStore {
 public:
  virtual ~PageStore() = default;
  // Reads the 512 bytes of the page at ib (checks that ib can hold a page).
  virtual bool ReadPage(uint64_t ib, uint8_t* page, std::string& error) = 0;
  // Finds free space and a fresh page BID for a page about to be written.
  virtual bool PlacePage(Bref& bref, std::string& error) = 0;
  virtual bool WritePage(uint64_t ib, const uint8_t* page, std::string& error) = 0;
  // A page location the tree no longer references once the current changes are committed.
  virtual void ReleasePage(uint64_t ib) = 0;
};

// One page, as the page walk reports it.
struct BtPageInfo {
  unsigned level = 0;  // 0 for leaves
  unsigned depth = 0;  // 0 for the root
  Bref bref;           // where the page is on disk (ib 0: new, not yet written)
  unsigned entryCount = 0;
  uint64_t firstKey = 0;  // meaningful when entryCount > 0
  uint64_t lastKey = 0;
  bool dirty = false;
};

// What differs between the two trees: page type, leaf entry layout, key. Entries hold BIDs and
// offsets of the file format's size (NIDs take the same room, the upper bytes padding).
template <class Entry>
struct BtTraits;
template <>
struct BtTraits<NodeEntry> {
  static constexpr PageType kPageType = PageType::kNbt;
  static constexpr std::size_t kLeafEntrySize = kNbtLeafEntrySize;
  static constexpr const char* kName = "node tree";
  static std::size_t LeafEntrySize(const FormatLayout& l) { return l.nbtLeafEntrySize; }
  static uint64_t Key(const NodeEntry& e) { return e.nid; }
  static uint64_t ReadKey(const uint8_t* p, const FormatLayout&) { return Get32(p); }
  static NodeEntry ReadLeaf(const uint8_t* p, const FormatLayout& l) {
    return {Get32(p), GetId(p + l.idSize, l), GetId(p + 2 * l.idSize, l), Get32(p + 3 * l.idSize)};
  }
  static void WriteLeaf(uint8_t* p, const NodeEntry& e, const FormatLayout& l) {
    PutId(p, e.nid, l);
    PutId(p + l.idSize, e.dataBid, l);
    PutId(p + 2 * l.idSize, e.subBid, l);
    Put32(p + 3 * l.idSize, e.parentNid);
  }
};
template <>
struct BtTraits<BlockEntry> {
  static constexpr PageType kPageType = PageType::kBbt;
  static constexpr std::size_t kLeafEntrySize = kBbtLeafEntrySize;
  static constexpr const char* kName = "block tree";
  static std::size_t LeafEntrySize(const FormatLayout& l) { return l.bbtLeafEntrySize; }
  static uint64_t Key(const BlockEntry& e) { return e.bid; }
  static uint64_t ReadKey(const uint8_t* p, const FormatLayout& l) {
    return NormalizeBid(GetId(p, l));
  }
  static BlockEntry ReadLeaf(const uint8_t* p, const FormatLayout& l) {
    return {NormalizeBid(GetId(p, l)), GetId(p + l.idSize, l), Get16(p + 2 * l.idSize),
            Get16(p + 2 * l.idSize + 2)};
  }
  static void WriteLeaf(uint8_t* p, const BlockEntry& e, const FormatLayout& l) {
    PutId(p, e.bid, l);
    PutId(p + l.idSize, e.ib, l);
    Put16(p + 2 * l.idSize, e.cb);
    Put16(p + 2 * l.idSize + 2, e.cRef);
  }
};

template <class Entry>
class BTree {
 public:
  // A tree of the file's format: an ANSI tree is read and written with the ANSI page layout.
  explicit BTree(PageStore& store, FileFormat format = FileFormat::kUnicode);
  ~BTree();
  BTree(const BTree&) = delete;
  BTree& operator=(const BTree&) = delete;

  // A tree whose root page is on disk (read at first use).
  void Open(const Bref& root);
  // A new empty tree; its root leaf is written at the next Flush.
  void CreateEmpty();

  // Reads and checks the root page (later calls read it when needed anyway).
  bool LoadRoot(std::string& error);
  bool Find(uint64_t key, Entry& entry, bool& found, std::string& error);
  // The entry with the highest key (reads only the rightmost path); found is false when empty.
  bool Last(Entry& entry, bool& found, std::string& error);
  // Inserts the entry, or replaces the entry of the same key.
  bool Put(const Entry& entry, std::string& error);
  bool Erase(uint64_t key, bool& erased, std::string& error);
  // Entries in key order; stops early (without error) when visit returns false. visit must not
  // change the tree.
  bool ForEach(const std::function<bool(const Entry&)>& visit, std::string& error);
  // Pages in depth-first order, each before its children.
  bool WalkPages(const std::function<bool(const BtPageInfo&)>& visit, std::string& error);

  // True when the tree differs from what RootBref() points to on disk.
  bool Dirty() const;
  // How many pages the next Flush writes.
  std::size_t DirtyPages() const;
  // Writes every dirty page to a new place; afterwards RootBref() is the new root.
  bool Flush(std::string& error);
  const Bref& RootBref() const { return rootBref_; }

  std::size_t CachedPages() const { return cachedPages_; }
  // Drops clean pages from memory until at most maxPages remain (leaves first).
  void TrimCache(std::size_t maxPages);

  // Entries of a Unicode page.
  static constexpr std::size_t LeafCapacity() {
    return kBtEntriesSize / BtTraits<Entry>::kLeafEntrySize;
  }
  static constexpr std::size_t IntermediateCapacity() {
    return kBtEntriesSize / kBtIntermediateEntrySize;
  }

 private:
  struct Page;
  struct Range;
  using PagePtr = std::unique_ptr<Page>;

  PagePtr NewPage(unsigned level);
  bool LoadPage(const Bref& bref, int level, const Range& range, bool isRoot, PagePtr& out,
                std::string& error);
  bool Child(Page& parent, std::size_t index, const Range& range, Page*& child, Range& childRange,
             std::string& error);
  bool PutIn(Page& page, const Range& range, const Entry& entry, PagePtr& split,
             std::string& error);
  bool EraseIn(Page& page, const Range& range, uint64_t key, bool& erased, std::string& error);
  bool ForEachIn(Page& page, const Range& range, const std::function<bool(const Entry&)>& visit,
                 bool& stop, std::string& error);
  bool WalkIn(Page& page, const Range& range, unsigned depth,
              const std::function<bool(const BtPageInfo&)>& visit, bool& stop, std::string& error);
  bool FlushPage(Page& page, std::string& error);
  static std::size_t DirtyBelow(const Page& page);
  void Serialize(const Page& page, uint8_t* image) const;
  void Release(Page& page);
  void TrimBelow(Page& page, bool leavesOnly);

  PageStore& store_;
  const FormatLayout& layout_;
  Bref rootBref_;
  PagePtr root_;
  bool rootMoved_ = false;  // the root is another page than rootBref_ (split or collapse)
  std::size_t cachedPages_ = 0;
};

}  // namespace pst
