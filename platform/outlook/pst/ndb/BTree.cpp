/*
 * Keeps a B-tree keyed by NID or BID partly in memory and writes its changes copy-on-write through
 * a PageStore. Lookups and changes start with LoadRoot() and go down through Child(), which reads
 * a missing page with LoadPage() and works out the key range that page must keep to. Put() and
 * Erase() change a leaf, then correct the parents' keys and mark the path dirty on the way back
 * up; a split or an emptied page may end in a new root. Flush() writes the dirty pages, children
 * first, and only then moves rootBref_.
 */
#include "platform/outlook/pst/ndb/BTree.h"

#include <algorithm>
#include <cstring>

namespace pst {

// Half-open: with low 0x20 and high 0x40, key 0x20 belongs and 0x40 is the next page's. A default
// Range holds every key, which is what the root gets.
template <class Entry>
struct BTree<Entry>::Range {
  uint64_t low = 0;
  uint64_t high = 0;
  bool bounded = false;  // false: no upper bound
  bool Contains(uint64_t key) const { return key >= low && (!bounded || key < high); }
};

// A page in memory. It counts itself in the tree's cachedPages_ through a reference, so dropping a
// subtree lowers the count by every page in it; copying is disabled to keep that count right.
template <class Entry>
struct BTree<Entry>::Page {
  Page(std::size_t& counter, unsigned lvl) : counter_(counter), level(lvl) { ++counter_; }
  ~Page() { --counter_; }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  struct ChildRef {
    uint64_t key = 0;
    Bref bref;     // the child's committed location (stale while the child is dirty)
    PagePtr page;  // null until read; dropped again when clean
  };

  std::size_t Count() const { return level == 0 ? entries.size() : children.size(); }
  // Needs a page that is not empty, as does LastKey(): front() and back() are undefined on an
  // empty vector.
  uint64_t FirstKey() const {
    return level == 0 ? BtTraits<Entry>::Key(entries.front()) : children.front().key;
  }
  uint64_t LastKey() const {
    return level == 0 ? BtTraits<Entry>::Key(entries.back()) : children.back().key;
  }

  std::size_t& counter_;
  unsigned level;
  Bref bref;  // committed location; ib 0 for a page never written
  bool dirty = false;
  std::vector<Entry> entries;      // leaves
  std::vector<ChildRef> children;  // intermediate pages
};

template <class Entry>
BTree<Entry>::BTree(PageStore& store, FileFormat format)
    : store_(store), layout_(LayoutOf(format)) {}

// Defined here because destroying root_ needs the complete Page, which the header only declares.
template <class Entry>
BTree<Entry>::~BTree() = default;

template <class Entry>
typename BTree<Entry>::PagePtr BTree<Entry>::NewPage(unsigned level) {
  return std::make_unique<Page>(cachedPages_, level);
}

// Reads nothing, and drops all pages in memory, changes not yet flushed included.
template <class Entry>
void BTree<Entry>::Open(const Bref& root) {
  root_.reset();
  rootBref_ = root;
  rootMoved_ = false;
}

template <class Entry>
void BTree<Entry>::CreateEmpty() {
  rootBref_ = Bref{};
  root_ = NewPage(0);
  root_->dirty = true;
  rootMoved_ = true;
}

template <class Entry>
bool BTree<Entry>::LoadRoot(std::string& error) {
  if (root_) return true;
  // Level -1 accepts any level up to kMaxBtLevel, since only the root page itself tells how deep
  // the tree is; isRoot lets it be empty.
  return LoadPage(rootBref_, -1, Range{}, true, root_, error);
}

// Checks one page image and builds a Page from it. `out` is assigned only after the last entry has
// passed, so after a failure the caller's pointer is still null and a later call reads the page
// again.
template <class Entry>
bool BTree<Entry>::LoadPage(const Bref& bref, int level, const Range& range, bool isRoot,
                            PagePtr& out, std::string& error) {
  using T = BtTraits<Entry>;
  auto where = [&] { return std::string(T::kName) + " page at " + Hex(bref.ib); };
  uint8_t image[kPageSize];
  if (!store_.ReadPage(bref.ib, image, error)) {
    error = std::string(T::kName) + ": " + error;
    return false;
  }
  const FormatLayout& l = layout_;
  if (!CheckPageTrailer(image, T::kPageType, bref.ib, bref.bid, error, l.format)) {
    error = std::string(T::kName) + ": " + error;
    return false;
  }
  unsigned count = image[l.btEntriesSize];
  unsigned entrySize = image[l.btEntriesSize + 2];
  unsigned pageLevel = image[l.btEntriesSize + 3];
  if (pageLevel > kMaxBtLevel || (level >= 0 && pageLevel != static_cast<unsigned>(level))) {
    error = where() + ": level " + std::to_string(pageLevel) + " where " +
            (level >= 0 ? std::to_string(level) : "at most " + std::to_string(kMaxBtLevel)) +
            " was expected";
    return false;
  }
  std::size_t expectedSize = pageLevel == 0 ? T::LeafEntrySize(l) : l.btIntermediateEntrySize;
  if (entrySize != expectedSize) {
    error = where() + ": entries of " + std::to_string(entrySize) + " bytes where " +
            std::to_string(expectedSize) + " were expected";
    return false;
  }
  // For example, 488 bytes of entries at 24 bytes each hold 20, so a count of 21 is refused before
  // the loop could read past the entry area.
  if (count > l.btEntriesSize / entrySize) {
    error = where() + ": " + std::to_string(count) + " entries do not fit in a page";
    return false;
  }
  if (count == 0 && !isRoot) {
    error = where() + ": an empty page below the root";
    return false;
  }
  PagePtr page = NewPage(pageLevel);
  page->bref = bref;
  uint64_t previous = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* p = image + i * entrySize;
    uint64_t key;
    if (pageLevel == 0) {
      page->entries.push_back(T::ReadLeaf(p, l));
      key = T::Key(page->entries.back());
    } else {
      typename Page::ChildRef child;
      child.key = T::ReadKey(p, l);
      // A Bref is BID first, then offset, in the same places where Serialize() writes them.
      child.bref = {GetId(p + l.idSize, l), GetId(p + 2 * l.idSize, l)};
      key = child.key;
      page->children.push_back(std::move(child));
    }
    if (i > 0 && key <= previous) {
      error = where() + ": keys out of order (" + Hex(key) + " after " + Hex(previous) + ")";
      return false;
    }
    // The first key may lie above the key the parent holds for this page, but not below it. The
    // upper bound keeps two siblings from claiming the same key.
    if (!range.Contains(key)) {
      error = where() + ": key " + Hex(key) + " lies outside the range its parent gives the page";
      return false;
    }
    previous = key;
  }
  out = std::move(page);
  return true;
}

// Gives the child at `index`, reading it if needed, and its range. In a parent bounded by 50 with
// child keys 10, 20 and 30, child 1 gets [20, 30) and child 2, the last, takes over the parent's
// bound: [30, 50). The range is worked out for cached children too, as pages further down may
// still have to be read.
template <class Entry>
bool BTree<Entry>::Child(Page& parent, std::size_t index, const Range& range, Page*& child,
                         Range& childRange, std::string& error) {
  auto& ref = parent.children[index];
  childRange.low = ref.key;
  if (index + 1 < parent.children.size()) {
    childRange.high = parent.children[index + 1].key;
    childRange.bounded = true;
  } else {
    childRange.high = range.high;
    childRange.bounded = range.bounded;
  }
  if (!ref.page &&
      !LoadPage(ref.bref, static_cast<int>(parent.level) - 1, childRange, false, ref.page, error)) {
    return false;
  }
  // The page is owned through a unique_ptr, so this pointer survives moves of the ChildRef, but
  // not the page being trimmed or erased.
  child = ref.page.get();
  return true;
}

template <class Entry>
bool BTree<Entry>::Find(uint64_t key, Entry& entry, bool& found, std::string& error) {
  found = false;
  if (!LoadRoot(error)) return false;
  Page* page = root_.get();
  Range range;
  while (page->level > 0) {
    // The child to follow is the last one whose key is not above the searched key. With child keys
    // 10, 20 and 30, both 20 and 25 stop at 30 and step back to 20; 5 stops at the beginning, so
    // the tree cannot hold it, which is a plain "not found" and no error.
    auto it = std::upper_bound(page->children.begin(), page->children.end(), key,
                               [](uint64_t k, const auto& c) { return k < c.key; });
    if (it == page->children.begin()) return true;
    Range childRange;
    Page* child = nullptr;
    if (!Child(*page, static_cast<std::size_t>(it - page->children.begin()) - 1, range, child,
               childRange, error)) {
      return false;
    }
    page = child;
    range = childRange;
  }
  auto it =
      std::lower_bound(page->entries.begin(), page->entries.end(), key,
                       [](const Entry& e, uint64_t k) { return BtTraits<Entry>::Key(e) < k; });
  if (it != page->entries.end() && BtTraits<Entry>::Key(*it) == key) {
    entry = *it;
    found = true;
  }
  return true;
}

template <class Entry>
bool BTree<Entry>::Last(Entry& entry, bool& found, std::string& error) {
  found = false;
  if (!LoadRoot(error)) return false;
  Page* page = root_.get();
  Range range;
  while (page->level > 0) {
    if (page->children.empty()) return true;
    Range childRange;
    Page* child = nullptr;
    if (!Child(*page, page->children.size() - 1, range, child, childRange, error)) return false;
    page = child;
    range = childRange;
  }
  if (page->entries.empty()) return true;
  entry = page->entries.back();
  found = true;
  return true;
}

template <class Entry>
bool BTree<Entry>::Put(const Entry& entry, std::string& error) {
  if (!LoadRoot(error)) return false;
  PagePtr split;
  if (!PutIn(*root_, Range{}, entry, split, error)) return false;
  // The root itself was split: a new root one level up takes both halves. This is the only place
  // where the tree gets deeper, so all leaves stay at the same depth.
  if (split) {
    if (root_->level + 1 > kMaxBtLevel) {
      error = std::string(BtTraits<Entry>::kName) + " would grow too deep";
      return false;
    }
    PagePtr top = NewPage(root_->level + 1);
    top->dirty = true;
    typename Page::ChildRef left;
    left.key = root_->FirstKey();
    // The left half keeps its old location so that the next flush can release it. The right half
    // has none yet; FlushPage() fills in its bref.
    left.bref = root_->bref;
    left.page = std::move(root_);
    typename Page::ChildRef right;
    right.key = split->FirstKey();
    right.page = std::move(split);
    top->children.push_back(std::move(left));
    top->children.push_back(std::move(right));
    root_ = std::move(top);
    rootMoved_ = true;
  }
  return true;
}

// Inserts below `page`; when the page overflows, its upper part comes back in `split` for the
// caller to link in. Reads happen only on the way down, before the leaf is touched, so a page that
// cannot be read fails the call with nothing changed.
template <class Entry>
bool BTree<Entry>::PutIn(Page& page, const Range& range, const Entry& entry, PagePtr& split,
                         std::string& error) {
  uint64_t key = BtTraits<Entry>::Key(entry);
  if (page.level == 0) {
    auto it =
        std::lower_bound(page.entries.begin(), page.entries.end(), key,
                         [](const Entry& e, uint64_t k) { return BtTraits<Entry>::Key(e) < k; });
    page.dirty = true;
    if (it != page.entries.end() && BtTraits<Entry>::Key(*it) == key) {
      *it = entry;
      return true;
    }
    // Taken before the insert, which invalidates `it`.
    bool atEnd = it == page.entries.end();
    page.entries.insert(it, entry);
    // The page may hold one entry too many until here. With room for 20, the 21st entry leaves 10
    // and moves 11 when it went in the middle, but leaves 20 and moves 1 when it was appended.
    if (page.entries.size() > layout_.btEntriesSize / BtTraits<Entry>::LeafEntrySize(layout_)) {
      // Appending keys (new NIDs, new BIDs) is the common case: then the full page stays full
      // and the new page starts with the new entry, so trees built in order stay dense.
      std::size_t keep = atEnd ? page.entries.size() - 1 : page.entries.size() / 2;
      split = NewPage(0);
      split->dirty = true;
      split->entries.assign(page.entries.begin() + static_cast<std::ptrdiff_t>(keep),
                            page.entries.end());
      page.entries.resize(keep);
    }
    return true;
  }
  auto it = std::upper_bound(page.children.begin(), page.children.end(), key,
                             [](uint64_t k, const auto& c) { return k < c.key; });
  // A key below all children goes into the first one, whose key is lowered further down.
  std::size_t index =
      it == page.children.begin() ? 0 : static_cast<std::size_t>(it - page.children.begin()) - 1;
  Page* child = nullptr;
  Range childRange;
  if (!Child(page, index, range, child, childRange, error)) return false;
  PagePtr childSplit;
  if (!PutIn(*child, childRange, entry, childSplit, error)) return false;
  // The child will get a new place at the next flush, so this page has to be rewritten too, even
  // if its keys stay the same.
  page.dirty = true;
  // Happens only at index 0. With child keys 10 and 20, inserting 5 turns 10 into 5; otherwise
  // Find(5) would give up at this page, and the child would fail its range check when read again.
  if (key < page.children[index].key) page.children[index].key = key;
  if (childSplit) {
    typename Page::ChildRef ref;
    ref.key = childSplit->FirstKey();
    ref.page = std::move(childSplit);
    // True when the child that split was the last one, the sign of keys being appended; the new
    // page then starts with just the new child.
    bool atEnd = index + 1 == page.children.size();
    page.children.insert(page.children.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                         std::move(ref));
    if (page.children.size() > layout_.btEntriesSize / layout_.btIntermediateEntrySize) {
      std::size_t keep = atEnd ? page.children.size() - 1 : page.children.size() / 2;
      split = NewPage(page.level);
      split->dirty = true;
      for (std::size_t i = keep; i < page.children.size(); ++i) {
        split->children.push_back(std::move(page.children[i]));
      }
      page.children.resize(keep);
    }
  }
  return true;
}

// Hands back the page's committed location. Offset 0 means it was never written, so there is
// nothing to give back.
template <class Entry>
void BTree<Entry>::Release(Page& page) {
  if (page.bref.ib != 0) store_.ReleasePage(page.bref.ib);
}

template <class Entry>
bool BTree<Entry>::Erase(uint64_t key, bool& erased, std::string& error) {
  erased = false;
  if (!LoadRoot(error)) return false;
  if (!EraseIn(*root_, Range{}, key, erased, error)) return false;
  if (!erased) return true;
  // A root with a single child is replaced by that child; an intermediate root that lost all
  // its children becomes an empty leaf.
  while (root_->level > 0 && root_->children.size() == 1) {
    Page* only = nullptr;
    Range childRange;
    // Brings the remaining child into memory, as it may never have been read; the move below would
    // otherwise leave a null root.
    if (!Child(*root_, 0, Range{}, only, childRange, error)) return false;
    // Taken out first, because the old root owns the child and is destroyed when root_ is
    // assigned.
    PagePtr next = std::move(root_->children[0].page);
    Release(*root_);
    root_ = std::move(next);
    // The child that moves up may be clean, so its dirty flag alone would not show that the root
    // changed.
    rootMoved_ = true;
  }
  if (root_->level > 0 && root_->children.empty()) {
    Release(*root_);
    root_ = NewPage(0);
    root_->dirty = true;
    rootMoved_ = true;
  }
  return true;
}

// Pages are not merged with their neighbours: one that runs low stays as it is and is removed only
// when its last entry goes. A key that is not there leaves `erased` false and no page dirty.
template <class Entry>
bool BTree<Entry>::EraseIn(Page& page, const Range& range, uint64_t key, bool& erased,
                           std::string& error) {
  if (page.level == 0) {
    auto it =
        std::lower_bound(page.entries.begin(), page.entries.end(), key,
                         [](const Entry& e, uint64_t k) { return BtTraits<Entry>::Key(e) < k; });
    if (it == page.entries.end() || BtTraits<Entry>::Key(*it) != key) return true;
    page.entries.erase(it);
    page.dirty = true;
    erased = true;
    return true;
  }
  auto it = std::upper_bound(page.children.begin(), page.children.end(), key,
                             [](uint64_t k, const auto& c) { return k < c.key; });
  if (it == page.children.begin()) return true;
  std::size_t index = static_cast<std::size_t>(it - page.children.begin()) - 1;
  Page* child = nullptr;
  Range childRange;
  if (!Child(page, index, range, child, childRange, error)) return false;
  if (!EraseIn(*child, childRange, key, erased, error)) return false;
  if (!erased) return true;
  page.dirty = true;
  // An empty page must not stay linked, since LoadPage() refuses one below the root. If this
  // empties the parent as well, the caller one level up removes that in turn.
  if (child->Count() == 0) {
    Release(*child);
    page.children.erase(page.children.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    // Keep each key equal to the first key below it, as Outlook does.
    page.children[index].key = child->FirstKey();
  }
  return true;
}

template <class Entry>
bool BTree<Entry>::ForEach(const std::function<bool(const Entry&)>& visit, std::string& error) {
  if (!LoadRoot(error)) return false;
  bool stop = false;
  return ForEachIn(*root_, Range{}, visit, stop, error);
}

// Returns true when the visitor stops the walk, as that is no failure; `stop` ends the loops of
// all the levels above.
template <class Entry>
bool BTree<Entry>::ForEachIn(Page& page, const Range& range,
                             const std::function<bool(const Entry&)>& visit, bool& stop,
                             std::string& error) {
  if (page.level == 0) {
    for (const Entry& e : page.entries) {
      if (!visit(e)) {
        stop = true;
        return true;
      }
    }
    return true;
  }
  for (std::size_t i = 0; i < page.children.size() && !stop; ++i) {
    Page* child = nullptr;
    Range childRange;
    if (!Child(page, i, range, child, childRange, error)) return false;
    if (!ForEachIn(*child, childRange, visit, stop, error)) return false;
  }
  return true;
}

template <class Entry>
bool BTree<Entry>::WalkPages(const std::function<bool(const BtPageInfo&)>& visit,
                             std::string& error) {
  if (!LoadRoot(error)) return false;
  bool stop = false;
  return WalkIn(*root_, Range{}, 0, visit, stop, error);
}

template <class Entry>
bool BTree<Entry>::WalkIn(Page& page, const Range& range, unsigned depth,
                          const std::function<bool(const BtPageInfo&)>& visit, bool& stop,
                          std::string& error) {
  BtPageInfo info;
  info.level = page.level;
  info.depth = depth;
  info.bref = page.bref;
  info.entryCount = static_cast<unsigned>(page.Count());
  info.dirty = page.dirty;
  // An empty root has no first or last key, so both stay 0.
  if (page.Count() > 0) {
    info.firstKey = page.FirstKey();
    info.lastKey = page.LastKey();
  }
  if (!visit(info)) {
    stop = true;
    return true;
  }
  for (std::size_t i = 0; i < page.children.size() && !stop; ++i) {
    Page* child = nullptr;
    Range childRange;
    if (!Child(page, i, range, child, childRange, error)) return false;
    if (!WalkIn(*child, childRange, depth + 1, visit, stop, error)) return false;
  }
  return true;
}

template <class Entry>
bool BTree<Entry>::Dirty() const {
  // rootMoved_ covers a root that is clean but not the one rootBref_ names, as after a collapse.
  return rootMoved_ || (root_ && root_->dirty);
}

template <class Entry>
std::size_t BTree<Entry>::DirtyBelow(const Page& page) {
  // Nothing below a clean page can be dirty, so the count need not go further down.
  if (!page.dirty) return 0;
  std::size_t count = 1;
  for (const auto& child : page.children)
    if (child.page) count += DirtyBelow(*child.page);
  return count;
}

template <class Entry>
std::size_t BTree<Entry>::DirtyPages() const {
  return root_ ? DirtyBelow(*root_) : 0;
}

// With no root in memory nothing can have changed. On failure rootBref_ still names the old root;
// pages already written stay clean under dirty parents, so another call goes on with the rest.
template <class Entry>
bool BTree<Entry>::Flush(std::string& error) {
  if (!root_) return true;
  if (!FlushPage(*root_, error)) return false;
  rootBref_ = root_->bref;
  rootMoved_ = false;
  return true;
}

// Needs the children's brefs to be up to date. The bytes after the entries and the four below stay
// zero; SealPage() comes after this.
template <class Entry>
void BTree<Entry>::Serialize(const Page& page, uint8_t* image) const {
  const FormatLayout& l = layout_;
  std::memset(image, 0, kPageSize);
  std::size_t entrySize;
  if (page.level == 0) {
    entrySize = BtTraits<Entry>::LeafEntrySize(l);
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      BtTraits<Entry>::WriteLeaf(image + i * entrySize, page.entries[i], l);
    }
  } else {
    entrySize = l.btIntermediateEntrySize;
    for (std::size_t i = 0; i < page.children.size(); ++i) {
      uint8_t* p = image + i * entrySize;
      PutId(p, page.children[i].key, l);
      PutId(p + l.idSize, page.children[i].bref.bid, l);
      PutId(p + 2 * l.idSize, page.children[i].bref.ib, l);
    }
  }
  image[l.btEntriesSize] = static_cast<uint8_t>(page.Count());
  image[l.btEntriesSize + 1] = static_cast<uint8_t>(l.btEntriesSize / entrySize);
  image[l.btEntriesSize + 2] = static_cast<uint8_t>(entrySize);
  image[l.btEntriesSize + 3] = static_cast<uint8_t>(page.level);
}

template <class Entry>
bool BTree<Entry>::FlushPage(Page& page, std::string& error) {
  if (!page.dirty) return true;
  // Children go first because this page stores their new offsets and BIDs.
  for (auto& child : page.children) {
    if (child.page && child.page->dirty) {
      if (!FlushPage(*child.page, error)) return false;
      child.bref = child.page->bref;
    }
  }
  Bref placed;
  // The place comes before the image is sealed, since the seal takes both the offset and the BID.
  if (!store_.PlacePage(placed, error)) return false;
  uint8_t image[kPageSize];
  Serialize(page, image);
  SealPage(image, BtTraits<Entry>::kPageType, placed.ib, placed.bid, layout_.format);
  if (!store_.WritePage(placed.ib, image, error)) return false;
  // Must come before the assignment below, as it releases the location page.bref still holds.
  Release(page);
  page.bref = placed;
  page.dirty = false;
  return true;
}

// Each pass drops all the clean pages it covers rather than stopping at maxPages: first the
// leaves, then, if that was not enough, whole clean subtrees. The root and dirty pages stay, so
// more than maxPages can remain.
template <class Entry>
void BTree<Entry>::TrimCache(std::size_t maxPages) {
  if (!root_ || cachedPages_ <= maxPages) return;
  TrimBelow(*root_, true);
  if (cachedPages_ > maxPages) TrimBelow(*root_, false);
}

template <class Entry>
void BTree<Entry>::TrimBelow(Page& page, bool leavesOnly) {
  for (auto& child : page.children) {
    if (!child.page) continue;
    if (!child.page->dirty && (!leavesOnly || child.page->level == 0)) {
      // Frees everything below as well, which loses no change because it is all clean; ref.bref is
      // current for a clean child, so Child() can read it again.
      child.page.reset();
    } else if (child.page->level > 0) {
      TrimBelow(*child.page, leavesOnly);
    }
  }
}

// The member definitions are in this file only, so the two trees are instantiated here; another
// entry type would need its own line.
template class BTree<NodeEntry>;
template class BTree<BlockEntry>;

}  // namespace pst
