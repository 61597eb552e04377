#pragma once
// Heap-on-node (MS-PST 2.3.1): a node's data seen as pages (one per block), each holding items
// addressed by HIDs, with the allocation table (HNPAGEMAP) at the end of the page.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"

namespace pst {

// HID (MS-PST 2.3.1.1): hidType (5 bits, 0 for a HID), hidIndex (11 bits, 1-based item index in
// its page), hidBlockIndex (16 bits, page index). An HNID whose low 5 bits are not 0 is the NID of a
// sub-node instead.
using HID = uint32_t;
constexpr HID MakeHid(uint32_t blockIndex, uint32_t index) { return blockIndex << 16 | (index & 0x7FF) << 5; }
constexpr uint32_t HidIndex(HID hid) { return (hid >> 5) & 0x7FF; }
constexpr uint32_t HidBlockIndex(HID hid) { return hid >> 16; }
constexpr bool HnidIsHid(uint32_t hnid) { return (hnid & 0x1F) == 0; }

// bSig of the HNHDR and the bClientSig values (MS-PST 2.3.1.2).
constexpr uint8_t kHnSignature = 0xEC;
constexpr uint8_t bTypeTC = 0x7C;
constexpr uint8_t bTypeBTH = 0xB5;
constexpr uint8_t bTypePC = 0xBC;

// Largest heap item (MS-PST 2.3.1.1); larger values go into sub-nodes.
constexpr std::size_t kMaxHeapItem = 3580;
// Items a page can address: hidIndex has 11 bits.
constexpr std::size_t kMaxItemsPerPage = 0x7FF;
// Pages a heap can address: hidBlockIndex has 16 bits.
constexpr std::size_t kMaxHeapPages = 0x10000;

constexpr std::size_t kHnHdrSize = 12;        // page 0: ibHnpm, bSig, bClientSig, hidUserRoot, rgbFillLevel[4]
constexpr std::size_t kHnPageHdrSize = 2;     // other pages: ibHnpm
constexpr std::size_t kHnBitmapHdrSize = 66;  // pages 8, 136, 264, ...: ibHnpm, rgbFillLevel[64]

// Size of the header that starts page `pageIndex`.
std::size_t HeapPageHeaderSize(std::size_t pageIndex);
// Fill level of a page with `freeBytes` bytes free (MS-PST 2.3.1.2): 0 for 3584 bytes or more free,
// up to 15 for less than 8.
uint8_t HeapFillLevel(std::size_t freeBytes);

// Builds a heap item by item, in one pass: each item goes into the last page if it fits there
// (with the page map that will follow it), else into a new page. Pages never exceed `pageLimit`,
// the file's most data bytes a block.
class HeapWriter {
 public:
  explicit HeapWriter(uint8_t clientSig, std::size_t pageLimit = kMaxBlockData)
      : clientSig_(clientSig), pageLimit_(pageLimit) {}

  // A new item of `size` zero bytes, to be filled through Item(). False (with error) when the size
  // exceeds kMaxHeapItem or the heap has no page left.
  bool Allocate(std::size_t size, HID& hid, std::string& error);
  // A new item holding `data`.
  bool Add(std::span<const uint8_t> data, HID& hid, std::string& error);
  // The bytes of an item this writer allocated (valid until the next Allocate or Add); empty for a
  // HID it did not hand out.
  std::span<uint8_t> Item(HID hid);

  void SetUserRoot(HID hid) { userRoot_ = hid; }
  std::size_t PageCount() const { return pages_.size(); }

  // From now on (until null is given) every page that a new one follows goes to `sink` at once
  // and is let go, but the first page and the fill-level pages, which are only complete at the
  // end; its items can no longer be reached through Item(). A page the sink refuses fails the
  // Allocate or Add that started the next one.
  void WritePagesTo(IBlockSink* sink) { sink_ = sink; }
  // Pages the writer holds in memory.
  std::size_t HeldPages() const { return heldPages_; }

  // The finished pages, one per block of the node: headers, fill levels and page maps written.
  // A heap without items still has its first page. The writer is empty afterwards.
  std::vector<Bytes> Finish();
  // The same with the pages that went to the sink named in `written` (their entries of the
  // result empty; `written` stays empty when none went).
  std::vector<Bytes> Finish(std::vector<WrittenBlock>& written);

 private:
  struct Page {
    Bytes data;                     // header, then the items
    std::vector<uint16_t> offsets;  // start of each item
    WrittenBlock written{};         // the page as the sink took it
    uint8_t fillLevel = 0;          // of a completed page
    bool complete = false;
  };
  bool Fits(const Page& page, std::size_t size) const;
  // The last page, or a new one when it cannot take an item of `size` bytes more.
  bool MakeRoom(std::size_t size, std::string& error);
  // A new item of `size` bytes: `data` (of that size), or zeros when `data` is empty.
  bool Append(std::span<const uint8_t> data, std::size_t size, HID& hid, std::string& error);
  // Writes the page map at the page's end and notes the page's fill level.
  void Complete(Page& page) const;

  uint8_t clientSig_;
  std::size_t pageLimit_;
  HID userRoot_ = 0;
  std::vector<Page> pages_;
  IBlockSink* sink_ = nullptr;
  std::size_t heldPages_ = 0;
};

// A heap read from a node's blocks. Parse checks every page (signature, page map inside the page,
// allocation offsets in order and inside the data area) so that Item() can trust them. Pages are
// at most one block of the node's file: maxBlockData (ANSI files' blocks hold a little more).
class Heap {
 public:
  bool Parse(std::vector<Bytes> blocks, std::string& error, std::size_t maxBlockData = kMaxBlockData);
  bool Load(INodeSource& node, std::string& error);
  // The heap of a node read a page at a time, for a reader that goes through a large heap: only
  // the first page is read here; every other page is read and checked when it is first asked for
  // and kept until ReleasePages. The node must outlive the heap.
  bool OpenPaged(INodeSource& node, std::string& error);
  // A paged heap lets go of the pages it has read but the first; spans handed out before are
  // then no longer valid. Nothing for a heap parsed whole.
  void ReleasePages();
  // Pages a paged heap holds besides the first.
  std::size_t LoadedPages() const { return loadedPages_; }

  uint8_t ClientSig() const { return clientSig_; }
  HID UserRoot() const { return userRoot_; }
  std::size_t PageCount() const { return pages_.size(); }
  // Items allocated in a page (cAlloc).
  std::size_t ItemCount(std::size_t page) const;
  // Fill levels of the first page's header (8 entries) or of a bitmap page (128 entries); empty for
  // other pages.
  std::vector<uint8_t> FillLevels(std::size_t page) const;

  // The bytes of an item; false (with error) for HID 0, a NID, or a HID outside the heap.
  bool Item(HID hid, std::span<const uint8_t>& item, std::string& error) const;

 private:
  struct Page {
    Bytes data;
    std::vector<uint16_t> bounds;  // rgibAlloc: cAlloc + 1 offsets
    bool loaded = false;
  };
  // Empties the heap for one of `pageCount` pages; false (with error) for a count no heap has.
  bool Start(std::size_t pageCount, std::string& error);
  static bool ParsePage(std::size_t index, Bytes data, std::size_t maxBlockData, Page& page, std::string& error);
  // Takes the pages (the first parsed) and the header of the first.
  void Adopt(std::vector<Page> pages);
  // The page, read first when the heap is paged; null (with error) when it cannot be read.
  const Page* PageAt(std::size_t index, std::string& error) const;

  uint8_t clientSig_ = 0;
  HID userRoot_ = 0;
  mutable std::vector<Page> pages_;
  INodeSource* node_ = nullptr;  // a paged heap's node
  mutable std::size_t loadedPages_ = 0;
};

}  // namespace pst
