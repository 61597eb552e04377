#pragma once
// The in-memory view of a file's allocation maps (MS-PST 2.2.2.7.2 to 2.2.2.7.6).
//
// The data section starts at the first AMap (0x4400) and grows in intervals of 253,952 bytes.
// Each interval starts with its AMap page, which maps the interval one bit per 64 bytes (the
// first byte's high bit is the interval's first 64 bytes). Some intervals carry further map
// pages right after the AMap, each allocated in the AMap like any other page:
//   - a PMap in every eighth interval (0, 8, 16, ...);
//   - an FMap in interval 128 and every 496th after it (the header's rgbFM, a byte per AMap,
//     covers the first 128), right after the PMap those intervals all have;
//   - an FPMap in interval 8,192 and every 31,744th after it: an FPMap holds a bit per PMap, so
//     rgbFP covers the first 1,024 PMaps (the first ~2 GB) and an FPMap page 3,968 PMaps (~8 GB).
//     The first one is the page at 0x7C004800, after that interval's AMap and PMap.
// Outlook no longer uses PMaps, FMaps and FPMaps (the density list replaced them) but keeps them
// present with valid checksums; so do we, all bits set, as Outlook leaves the header's rgbFM and
// rgbFP, and with cbPMapFree 0.
//
// Bits of all intervals are held as one array, so a bit index is (offset - 0x4400) / 64: 1/512
// of the file's size in memory (4 MB for a 2 GB file, 100 MB for 50 GB). The intervals a change
// touched are listed as they become dirty, so a commit's cost does not grow with the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFormat.h"

namespace pst {

class AllocationMap {
 public:
  struct MapPage {
    PageType type;
    uint64_t ib;
  };

  static uint64_t IntervalStart(std::size_t interval) {
    return kFirstAMapOffset + interval * kAMapCoverage;
  }
  // The map pages at the start of an interval, AMap first.
  static std::vector<MapPage> MapPagesOf(std::size_t interval);

  // A map of the given number of intervals with only the map pages allocated.
  void Reset(std::size_t intervals);
  // Replaces one interval's bits with the 496 bytes of its AMap page.
  void LoadInterval(std::size_t interval, const uint8_t* bits);
  // Appends an interval (with its map pages allocated) and returns its index.
  std::size_t AddInterval();

  std::size_t Intervals() const { return bits_.size() / kPageDataSize; }
  // The end of the mapped data section: the file's ibFileEof.
  uint64_t EndOffset() const { return IntervalStart(Intervals()); }
  const uint8_t* IntervalBits(std::size_t interval) const {
    return bits_.data() + interval * kPageDataSize;
  }
  uint64_t FreeBytes() const { return freeUnits_ * kBlockUnit; }

  // Both take 64-byte aligned extents; an extent outside the map is neither.
  bool IsAllocated(uint64_t ib, uint64_t size) const;  // every unit allocated
  bool IsFree(uint64_t ib, uint64_t size) const;       // every unit free
  // Extents outside the map are ignored.
  void MarkAllocated(uint64_t ib, uint64_t size);
  void MarkFree(uint64_t ib, uint64_t size);
  // The same for tree pages given up: pages take their places again, and the block cursor stays
  // where it is (brought back to the single pages a commit leaves all over the file, every search
  // for a block's run would pass over megabytes of map without finding one).
  void MarkPagesFree(uint64_t ib, uint64_t size);

  // First fit from a cursor that moves on with each allocation and back to space freed, within a
  // bounded window, then the free space after the last allocated unit; false when neither holds
  // the request (the caller grows the file). Blocks take any 64-byte aligned run; pages take a
  // whole free 512-byte page.
  bool FindBlockSpace(uint64_t size, uint64_t& ib);
  // FindBlockSpace for `size`, and as much of the free run after it as makes `want` (`got` bytes
  // in all).
  bool FindBlockSpaceUpTo(uint64_t size, uint64_t want, uint64_t& ib, uint64_t& got);
  bool FindPageSpace(uint64_t& ib);
  // `pages` page places side by side among the free ones near the page cursor (within the search
  // window); false when there is no such run there.
  bool FindPageRun(std::size_t pages, uint64_t& ib);
  // The whole map searched, first fit: for a file that cannot grow, whose free space may lie
  // anywhere.
  bool FindBlockSpaceAnywhere(uint64_t size, uint64_t& ib);
  bool FindPageSpaceAnywhere(uint64_t& ib);
  // The free bytes that runs of free space hold in whole pieces of `piece` bytes (64-byte
  // aligned): what is left in smaller gaps between used space takes no block of that size.
  uint64_t FreeBytesInPieces(uint64_t piece) const;

  // Intervals whose bits changed since the last ClearDirty().
  std::vector<std::size_t> DirtyIntervals() const;
  void ClearDirty();

 private:
  bool Bit(uint64_t unit) const { return (bits_[unit / 8] & (0x80 >> (unit % 8))) != 0; }
  // Marks the units [first, end).
  void SetBits(uint64_t first, uint64_t end, bool allocated);
  bool UnitsOf(uint64_t ib, uint64_t size, uint64_t& first, uint64_t& end) const;
  bool FindRun(uint64_t from, uint64_t to, uint64_t units, uint64_t& start) const;
  // The first unit after the last allocated one (every unit from there to the end is free).
  uint64_t TailStart() const;

  // Units searched near the cursor before the tail is used: 16 MiB of file.
  static constexpr uint64_t kSearchWindowUnits = 262144;

  void MarkDirty(std::size_t interval);

  std::vector<uint8_t> bits_;
  std::vector<bool> dirty_;               // by interval
  std::vector<std::size_t> dirtyList_;    // every interval dirty_ marks (and maybe some it no longer does)
  uint64_t freeUnits_ = 0;
  uint64_t blockCursor_ = 0;  // unit index
  uint64_t pageCursor_ = 0;   // byte index (one byte maps one 512-byte page)
};

}  // namespace pst
