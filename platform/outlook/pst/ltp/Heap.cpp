#include "platform/outlook/pst/ltp/Heap.h"

#include "platform/outlook/pst/ltp/LtpBytes.h"

namespace pst {
namespace {

using ltp_detail::Append16;
using ltp_detail::Get16;
using ltp_detail::Get32;
using ltp_detail::Hex;
using ltp_detail::Put16;
using ltp_detail::Put32;

bool IsBitmapPage(std::size_t pageIndex) { return pageIndex >= 8 && (pageIndex - 8) % 128 == 0; }

std::size_t Align2(std::size_t n) { return (n + 1) & ~std::size_t{1}; }

// Page map size for `items` items: cAlloc, cFree and cAlloc + 1 offsets.
std::size_t PageMapSize(std::size_t items) { return 4 + 2 * (items + 1); }

void PutFillLevels(uint8_t* out, const std::vector<uint8_t>& levels, std::size_t first, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t page = first + j;
    const uint8_t level = page < levels.size() ? levels[page] : 0;  // a page that does not exist is "empty"
    out[j / 2] = static_cast<uint8_t>(out[j / 2] | (j % 2 == 0 ? level : level << 4));
  }
}

}  // namespace

std::size_t HeapPageHeaderSize(std::size_t pageIndex) {
  if (pageIndex == 0) return kHnHdrSize;
  return IsBitmapPage(pageIndex) ? kHnBitmapHdrSize : kHnPageHdrSize;
}

uint8_t HeapFillLevel(std::size_t freeBytes) {
  static constexpr std::size_t kAtLeast[15] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                               512,  256,  128,  64,   32,   16,   8};
  for (uint8_t level = 0; level < 15; ++level) {
    if (freeBytes >= kAtLeast[level]) return level;
  }
  return 15;
}

bool HeapWriter::Fits(const Page& page, std::size_t size) const {
  const std::size_t items = page.offsets.size() + 1;
  return items <= kMaxItemsPerPage && Align2(page.data.size() + size) + PageMapSize(items) <= pageLimit_;
}

bool HeapWriter::Allocate(std::size_t size, HID& hid, std::string& error) { return Append({}, size, hid, error); }

bool HeapWriter::Add(std::span<const uint8_t> data, HID& hid, std::string& error) {
  return Append(data, data.size(), hid, error);
}

bool HeapWriter::Append(std::span<const uint8_t> data, std::size_t size, HID& hid, std::string& error) {
  if (!MakeRoom(size, error)) return false;
  Page& page = pages_.back();
  page.offsets.push_back(static_cast<uint16_t>(page.data.size()));
  // Data is appended straight, not allocated zeroed and then copied over: a message's heap takes
  // dozens of values, and a table's rewrite every value of every row again.
  if (data.empty()) {
    page.data.resize(page.data.size() + size, 0);
  } else {
    page.data.insert(page.data.end(), data.begin(), data.end());
  }
  hid = MakeHid(static_cast<uint32_t>(pages_.size() - 1), static_cast<uint32_t>(page.offsets.size()));
  return true;
}

bool HeapWriter::MakeRoom(std::size_t size, std::string& error) {
  if (size > kMaxHeapItem) {
    error = "heap item of " + std::to_string(size) + " bytes exceeds the limit of " + std::to_string(kMaxHeapItem);
    return false;
  }
  if (!pages_.empty() && Fits(pages_.back(), size)) return true;
  if (pages_.size() == kMaxHeapPages) {
    error = "heap is full: " + std::to_string(kMaxHeapPages) + " pages";
    return false;
  }
  if (sink_ && pages_.size() > 1 && !IsBitmapPage(pages_.size() - 1)) {
    Page& full = pages_.back();
    Complete(full);
    if (!sink_->Write(full.data, full.written, error)) return false;
    Bytes().swap(full.data);
    std::vector<uint16_t>().swap(full.offsets);
    --heldPages_;
  }
  Page page;
  // A page is taken whole at once, not grown by doubling: most heaps are a message's or a row's
  // few hundred bytes to few kilobytes, and a heap of more than a page is a large one whose
  // pages fill up.
  page.data.reserve(pageLimit_);
  page.offsets.reserve(64);
  page.data.assign(HeapPageHeaderSize(pages_.size()), 0);
  pages_.push_back(std::move(page));
  ++heldPages_;
  return true;
}

std::span<uint8_t> HeapWriter::Item(HID hid) {
  const std::size_t pageIndex = HidBlockIndex(hid);
  const std::size_t index = HidIndex(hid);
  if (!HnidIsHid(hid) || pageIndex >= pages_.size()) return {};
  Page& page = pages_[pageIndex];
  if (index == 0 || index > page.offsets.size()) return {};
  const std::size_t begin = page.offsets[index - 1];
  const std::size_t end = index < page.offsets.size() ? page.offsets[index] : page.data.size();
  return std::span<uint8_t>(page.data.data() + begin, end - begin);
}

void HeapWriter::Complete(Page& page) const {
  const std::size_t itemsEnd = page.data.size();
  if (page.data.size() % 2 != 0) page.data.push_back(0);  // the page map starts on a 2-byte boundary
  const std::size_t ibHnpm = page.data.size();
  Append16(page.data, static_cast<uint16_t>(page.offsets.size()));  // cAlloc
  Append16(page.data, 0);                                            // cFree: a fresh heap frees nothing
  for (uint16_t offset : page.offsets) Append16(page.data, offset);
  Append16(page.data, static_cast<uint16_t>(itemsEnd));
  Put16(page.data.data(), static_cast<uint16_t>(ibHnpm));
  page.fillLevel = HeapFillLevel(pageLimit_ - page.data.size());
  page.complete = true;
}

std::vector<Bytes> HeapWriter::Finish() {
  std::vector<WrittenBlock> written;
  return Finish(written);
}

std::vector<Bytes> HeapWriter::Finish(std::vector<WrittenBlock>& written) {
  if (pages_.empty()) {
    pages_.emplace_back();
    pages_.back().data.assign(kHnHdrSize, 0);
  }
  std::vector<uint8_t> levels;
  levels.reserve(pages_.size());
  bool anyWritten = false;
  for (Page& page : pages_) {
    if (!page.complete) Complete(page);
    levels.push_back(page.fillLevel);
    anyWritten = anyWritten || page.written.bid != 0;
  }
  Bytes& first = pages_[0].data;
  first[2] = kHnSignature;
  first[3] = clientSig_;
  Put32(&first[4], userRoot_);
  PutFillLevels(&first[8], levels, 0, 8);
  for (std::size_t i = 8; i < pages_.size(); i += 128) PutFillLevels(&pages_[i].data[2], levels, i, 128);

  std::vector<Bytes> blocks;
  blocks.reserve(pages_.size());
  written.clear();
  if (anyWritten) written.reserve(pages_.size());
  for (Page& page : pages_) {
    blocks.push_back(std::move(page.data));
    if (anyWritten) written.push_back(page.written);
  }
  pages_.clear();
  heldPages_ = 0;
  userRoot_ = 0;
  return blocks;
}

bool Heap::ParsePage(std::size_t i, Bytes b, std::size_t maxBlockData, Page& page, std::string& error) {
  const std::string where = "heap page " + std::to_string(i) + " (" + std::to_string(b.size()) + " bytes): ";
  const std::size_t header = HeapPageHeaderSize(i);
  if (b.size() > maxBlockData) {
    error = where + "larger than a block";
    return false;
  }
  if (b.size() < header + PageMapSize(0)) {
    error = where + "too short for its header and page map";
    return false;
  }
  const std::size_t ibHnpm = Get16(b.data());
  if (ibHnpm < header || ibHnpm + 4 > b.size()) {
    error = where + "page map offset " + std::to_string(ibHnpm) + " outside the page";
    return false;
  }
  const std::size_t cAlloc = Get16(&b[ibHnpm]);
  const std::size_t cFree = Get16(&b[ibHnpm + 2]);
  if (ibHnpm + PageMapSize(cAlloc) > b.size()) {
    error = where + "page map of " + std::to_string(cAlloc) + " items at offset " + std::to_string(ibHnpm) +
            " runs past the page";
    return false;
  }
  if (cFree > cAlloc) {
    error = where + std::to_string(cFree) + " free items of " + std::to_string(cAlloc);
    return false;
  }
  std::vector<uint16_t> bounds(cAlloc + 1);
  for (std::size_t k = 0; k <= cAlloc; ++k) {
    bounds[k] = Get16(&b[ibHnpm + 4 + 2 * k]);
    const std::size_t low = k == 0 ? header : bounds[k - 1];
    if (bounds[k] < low || bounds[k] > ibHnpm) {
      error = where + "allocation offset " + std::to_string(k) + " is " + std::to_string(bounds[k]) + ", outside " +
              std::to_string(low) + ".." + std::to_string(ibHnpm);
      return false;
    }
  }
  if (i == 0 && b[2] != kHnSignature) {
    error = "heap signature " + Hex(b[2]) + " is not " + Hex(kHnSignature);
    return false;
  }
  page.bounds = std::move(bounds);
  page.data = std::move(b);
  page.loaded = true;
  return true;
}

bool Heap::Start(std::size_t pageCount, std::string& error) {
  pages_.clear();
  node_ = nullptr;
  loadedPages_ = 0;
  clientSig_ = 0;
  userRoot_ = 0;
  if (pageCount == 0) {
    error = "heap has no data";
    return false;
  }
  if (pageCount > kMaxHeapPages) {
    error = "heap of " + std::to_string(pageCount) + " pages exceeds the " + std::to_string(kMaxHeapPages) +
            " a HID can address";
    return false;
  }
  return true;
}

void Heap::Adopt(std::vector<Page> pages) {
  clientSig_ = pages[0].data[3];
  userRoot_ = Get32(&pages[0].data[4]);
  pages_ = std::move(pages);
}

bool Heap::Parse(std::vector<Bytes> blocks, std::string& error, std::size_t maxBlockData) {
  if (!Start(blocks.size(), error)) return false;
  std::vector<Page> pages(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!ParsePage(i, std::move(blocks[i]), maxBlockData, pages[i], error)) return false;
  }
  Adopt(std::move(pages));
  return true;
}

bool Heap::Load(INodeSource& node, std::string& error) {
  std::vector<Bytes> blocks;
  std::string why;
  if (!node.ReadBlocks(blocks, why) || !Parse(std::move(blocks), why, node.MaxBlockData())) {
    error = "node " + Hex(node.Nid()) + ": " + why;
    return false;
  }
  return true;
}

bool Heap::OpenPaged(INodeSource& node, std::string& error) {
  std::size_t count = 0;
  std::string why;
  auto fail = [&] {
    error = "node " + Hex(node.Nid()) + ": " + why;
    return false;
  };
  if (!node.CountBlocks(count, why) || !Start(count, why)) return fail();
  std::vector<Page> pages(count);
  Bytes first;
  if (!node.ReadBlock(0, first, why) || !ParsePage(0, std::move(first), node.MaxBlockData(), pages[0], why)) {
    return fail();
  }
  Adopt(std::move(pages));
  node_ = &node;
  return true;
}

void Heap::ReleasePages() {
  if (!node_) return;
  for (std::size_t i = 1; i < pages_.size(); ++i) {
    if (!pages_[i].loaded) continue;
    pages_[i] = Page{};
  }
  loadedPages_ = 0;
}

const Heap::Page* Heap::PageAt(std::size_t index, std::string& error) const {
  Page& page = pages_[index];
  if (page.loaded) return &page;
  Bytes data;
  std::string why;
  if (!node_ || !node_->ReadBlock(index, data, why) || !ParsePage(index, std::move(data), node_->MaxBlockData(), page, why)) {
    error = why.empty() ? "heap page " + std::to_string(index) + " cannot be read" : why;
    return nullptr;
  }
  ++loadedPages_;
  return &page;
}

std::size_t Heap::ItemCount(std::size_t page) const {
  if (page >= pages_.size()) return 0;
  std::string ignored;
  const Page* p = PageAt(page, ignored);
  return p ? p->bounds.size() - 1 : 0;
}

std::vector<uint8_t> Heap::FillLevels(std::size_t page) const {
  std::vector<uint8_t> levels;
  std::string ignored;
  if (page >= pages_.size() || !PageAt(page, ignored)) return levels;
  std::size_t count = 0, at = 0;
  if (page == 0) {
    count = 8;
    at = 8;
  } else if (IsBitmapPage(page)) {
    count = 128;
    at = 2;
  }
  for (std::size_t j = 0; j < count; ++j) {
    const uint8_t byte = pages_[page].data[at + j / 2];
    levels.push_back(j % 2 == 0 ? (byte & 0x0F) : (byte >> 4));
  }
  return levels;
}

bool Heap::Item(HID hid, std::span<const uint8_t>& item, std::string& error) const {
  if (hid == 0) {
    error = "HID 0 names no heap item";
    return false;
  }
  if (!HnidIsHid(hid)) {
    error = "HNID " + Hex(hid) + " names a sub-node, not a heap item";
    return false;
  }
  const std::size_t pageIndex = HidBlockIndex(hid);
  const std::size_t index = HidIndex(hid);
  if (pageIndex >= pages_.size()) {
    error = "HID " + Hex(hid) + " names page " + std::to_string(pageIndex) + " of a heap of " +
            std::to_string(pages_.size()) + " pages";
    return false;
  }
  std::string why;
  const Page* loaded = PageAt(pageIndex, why);
  if (!loaded) {
    error = "HID " + Hex(hid) + ": " + why;
    return false;
  }
  const Page& page = *loaded;
  if (index == 0 || index >= page.bounds.size()) {
    error = "HID " + Hex(hid) + " names item " + std::to_string(index) + " of page " + std::to_string(pageIndex) +
            ", which has " + std::to_string(page.bounds.size() - 1) + " items";
    return false;
  }
  const std::size_t begin = page.bounds[index - 1];
  item = std::span<const uint8_t>(page.data.data() + begin, page.bounds[index] - begin);
  return true;
}

}  // namespace pst
