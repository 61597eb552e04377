#include "platform/outlook/pst/ndb/AllocationMap.h"

#include <algorithm>
#include <cstring>

namespace pst {

std::vector<AllocationMap::MapPage> AllocationMap::MapPagesOf(std::size_t interval) {
  uint64_t ib = IntervalStart(interval);
  std::vector<MapPage> pages{{PageType::kAMap, ib}};
  if (interval % kIntervalsPerPMap == 0) pages.push_back({PageType::kPMap, ib += kPageSize});
  if (interval >= kHeaderFMapIntervals &&
      (interval - kHeaderFMapIntervals) % kFMapPageIntervals == 0) {
    pages.push_back({PageType::kFMap, ib += kPageSize});
  }
  if (interval >= kHeaderFPMapIntervals &&
      (interval - kHeaderFPMapIntervals) % kFPMapPageIntervals == 0) {
    pages.push_back({PageType::kFPMap, ib += kPageSize});
  }
  return pages;
}

void AllocationMap::Reset(std::size_t intervals) {
  bits_.clear();
  dirty_.clear();
  dirtyList_.clear();
  freeUnits_ = 0;
  blockCursor_ = 0;
  pageCursor_ = 0;
  for (std::size_t i = 0; i < intervals; ++i) AddInterval();
}

std::size_t AllocationMap::AddInterval() {
  std::size_t interval = Intervals();
  bits_.resize(bits_.size() + kPageDataSize, 0);
  dirty_.push_back(false);
  MarkDirty(interval);
  freeUnits_ += kPageDataSize * 8;
  for (const MapPage& page : MapPagesOf(interval)) MarkAllocated(page.ib, kPageSize);
  return interval;
}

void AllocationMap::LoadInterval(std::size_t interval, const uint8_t* bits) {
  uint8_t* target = bits_.data() + interval * kPageDataSize;
  for (std::size_t i = 0; i < kPageDataSize; ++i) {
    freeUnits_ += static_cast<unsigned>(__builtin_popcount(target[i]));
    freeUnits_ -= static_cast<unsigned>(__builtin_popcount(bits[i]));
  }
  std::memcpy(target, bits, kPageDataSize);
  // What was loaded is what the file holds. The interval may stay in the list; only the flag
  // counts.
  dirty_[interval] = false;
}

void AllocationMap::MarkDirty(std::size_t interval) {
  if (dirty_[interval]) return;
  dirty_[interval] = true;
  dirtyList_.push_back(interval);
}

bool AllocationMap::IsAllocated(uint64_t ib, uint64_t size) const {
  uint64_t first, end;
  if (!UnitsOf(ib, size, first, end)) return false;
  for (uint64_t u = first; u < end; ++u) {
    if (!Bit(u)) return false;
  }
  return true;
}

bool AllocationMap::IsFree(uint64_t ib, uint64_t size) const {
  uint64_t first, end;
  if (!UnitsOf(ib, size, first, end)) return false;
  for (uint64_t u = first; u < end; ++u) {
    if (Bit(u)) return false;
  }
  return true;
}

bool AllocationMap::UnitsOf(uint64_t ib, uint64_t size, uint64_t& first, uint64_t& end) const {
  if (ib < kFirstAMapOffset) return false;
  first = (ib - kFirstAMapOffset) / kBlockUnit;
  end = first + size / kBlockUnit;
  return first <= end && end <= bits_.size() * 8;
}

void AllocationMap::SetBits(uint64_t first, uint64_t end, bool allocated) {
  // A byte at a time (a whole byte in one step), each interval marked dirty where a bit of it
  // changed: a block's 128 units and a run of them are a few steps, not a step a unit.
  constexpr uint64_t kIntervalUnits = kPageDataSize * 8;
  while (first < end) {
    const uint64_t intervalEnd = std::min(end, (first / kIntervalUnits + 1) * kIntervalUnits);
    uint64_t changed = 0;
    for (uint64_t u = first; u < intervalEnd;) {
      const unsigned bit = static_cast<unsigned>(u % 8);
      const unsigned count = static_cast<unsigned>(std::min<uint64_t>(8 - bit, intervalEnd - u));
      const uint8_t mask = static_cast<uint8_t>((0xFFu >> bit) & ~(0xFFu >> (bit + count)));
      uint8_t& byte = bits_[u / 8];
      const uint8_t flips = allocated ? static_cast<uint8_t>(mask & ~byte) : static_cast<uint8_t>(mask & byte);
      changed += static_cast<unsigned>(__builtin_popcount(flips));
      byte = static_cast<uint8_t>(byte ^ flips);
      u += count;
    }
    if (changed != 0) {
      freeUnits_ = allocated ? freeUnits_ - changed : freeUnits_ + changed;
      MarkDirty(static_cast<std::size_t>(first / kIntervalUnits));
    }
    first = intervalEnd;
  }
}

void AllocationMap::MarkAllocated(uint64_t ib, uint64_t size) {
  uint64_t first, end;
  if (!UnitsOf(ib, size, first, end)) return;
  SetBits(first, end, true);
}

void AllocationMap::MarkPagesFree(uint64_t ib, uint64_t size) {
  uint64_t first, end;
  if (!UnitsOf(ib, size, first, end)) return;
  SetBits(first, end, false);
  pageCursor_ = std::min(pageCursor_, first / 8);
}

void AllocationMap::MarkFree(uint64_t ib, uint64_t size) {
  uint64_t first, end;
  if (!UnitsOf(ib, size, first, end)) return;
  MarkPagesFree(ib, size);
  blockCursor_ = std::min(blockCursor_, first);
}

bool AllocationMap::FindRun(uint64_t from, uint64_t to, uint64_t units, uint64_t& start) const {
  if (units == 0) return false;
  uint64_t run = 0;  // free units just before u
  uint64_t u = from;
  auto bitByBit = [&](uint64_t end) {
    for (; u < end; ++u) {
      run = Bit(u) ? 0 : run + 1;
      if (run == units) {
        start = u + 1 - units;
        return true;
      }
    }
    return false;
  };
  if (bitByBit(std::min(to, (u + 63) / 64 * 64))) return true;
  // Then 64 units a word, the first unit in the word's top bit: a search passes over megabytes of
  // map, most of it full or broken up by single pages, before it finds room.
  for (; u + 64 <= to; u += 64) {
    uint64_t word = 0;
    std::memcpy(&word, bits_.data() + u / 8, sizeof word);
    word = __builtin_bswap64(word);  // a unit's bit is 0x80 >> (unit % 8) of its byte
    if (word == 0) {
      if (run + 64 >= units) {
        start = u - run;
        return true;
      }
      run += 64;
      continue;
    }
    // The free units the word starts with end the run before it.
    if (run + static_cast<uint64_t>(__builtin_clzll(word)) >= units) {
      start = u - run;
      return true;
    }
    // A run inside the word: `free` keeps a bit where `length` free units start there.
    if (units < 64) {
      uint64_t free = ~word;
      for (uint64_t length = 1; length < units && free != 0;) {
        const uint64_t step = std::min(length, units - length);
        free &= free << step;
        length += step;
      }
      if (free != 0) {
        start = u + static_cast<uint64_t>(__builtin_clzll(free));
        return true;
      }
    }
    run = static_cast<uint64_t>(__builtin_ctzll(word));  // the free units the word ends with
  }
  return bitByBit(to);
}

uint64_t AllocationMap::TailStart() const {
  // The map pages that begin each interval are passed over: a file grows by several intervals at
  // once, and the free space of the first of them is the tail.
  std::size_t byte = bits_.size();
  while (byte > 0) {
    if (byte % 8 == 0 && byte >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, bits_.data() + byte - 8, sizeof word);
      if (word == 0) {
        byte -= 8;
        continue;
      }
    }
    const std::size_t at = byte - 1;
    if (bits_[at] == 0 || (bits_[at] == 0xFF && at % kPageDataSize < MapPagesOf(at / kPageDataSize).size())) {
      --byte;
      continue;
    }
    break;
  }
  uint64_t unit = static_cast<uint64_t>(byte) * 8;
  while (unit > 0 && !Bit(unit - 1)) --unit;
  return unit;
}

bool AllocationMap::FindBlockSpace(uint64_t size, uint64_t& ib) {
  const uint64_t units = size / kBlockUnit;
  const uint64_t total = bits_.size() * 8;
  uint64_t start = 0;
  // Space freed near the cursor is reused, but the search there is bounded: a file of millions of
  // blocks must not be scanned for every new one. Beyond the window, the free space after the
  // last allocated unit is taken without a scan; when that is too small the file grows.
  const uint64_t from = std::min(blockCursor_, total);
  bool found = FindRun(from, std::min(total, from + kSearchWindowUnits), units, start);
  if (!found) {
    // A request that finds no room leaves the cursor where it was: the caller may ask for less
    // (a node's blocks together, then one) or grow the file, and the space near the cursor must
    // still be searched then.
    // The tail is free but for the map pages of the intervals after its own.
    if (!FindRun(TailStart(), total, units, start)) return false;
  }
  blockCursor_ = start + units;
  ib = kFirstAMapOffset + start * kBlockUnit;
  return true;
}

bool AllocationMap::FindBlockSpaceUpTo(uint64_t size, uint64_t want, uint64_t& ib, uint64_t& got) {
  if (!FindBlockSpace(size, ib)) return false;
  // As much of the run as is free after it, up to `want`: never more space than the first run
  // that holds the block (a longer run further on would leave this one's end behind unused).
  const uint64_t first = (ib - kFirstAMapOffset) / kBlockUnit;
  const uint64_t wantEnd = std::min<uint64_t>(bits_.size() * 8, first + std::max(size, want) / kBlockUnit);
  uint64_t end = blockCursor_;  // after the block's own units
  while (end < wantEnd && !Bit(end)) {
    uint64_t word = 1;
    if (end % 64 == 0 && end + 64 <= wantEnd) std::memcpy(&word, bits_.data() + end / 8, sizeof word);
    end += word == 0 ? 64 : 1;  // a whole free word at a step
  }
  blockCursor_ = end;
  got = (end - first) * kBlockUnit;
  return true;
}

bool AllocationMap::FindPageSpace(uint64_t& ib) {
  // Pages freed by the last commits lie behind the cursor and are reused first, within a bounded
  // window; then the free space at the end of the map.
  const std::size_t from = std::min<std::size_t>(pageCursor_, bits_.size());
  const std::size_t windowEnd = std::min<std::size_t>(bits_.size(), from + kSearchWindowUnits / 8);
  std::size_t found = bits_.size();
  if (from < windowEnd) {
    const void* zero = std::memchr(bits_.data() + from, 0, windowEnd - from);
    if (zero) found = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - bits_.data());
  }
  if (found == bits_.size()) {
    const std::size_t tailByte = static_cast<std::size_t>((TailStart() + 7) / 8);
    if (tailByte >= bits_.size()) return false;
    const void* zero = std::memchr(bits_.data() + tailByte, 0, bits_.size() - tailByte);
    if (zero == nullptr) return false;
    found = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - bits_.data());
  }
  pageCursor_ = found + 1;
  ib = kFirstAMapOffset + found * kPageSize;
  return true;
}

bool AllocationMap::FindBlockSpaceAnywhere(uint64_t size, uint64_t& ib) {
  const uint64_t units = size / kBlockUnit;
  uint64_t start = 0;
  if (units == 0 || !FindRun(0, bits_.size() * 8, units, start)) return false;
  ib = kFirstAMapOffset + start * kBlockUnit;
  return true;
}

bool AllocationMap::FindPageSpaceAnywhere(uint64_t& ib) {
  const void* zero = std::memchr(bits_.data(), 0, bits_.size());
  if (zero == nullptr) return false;
  ib = kFirstAMapOffset + static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - bits_.data()) * kPageSize;
  return true;
}

uint64_t AllocationMap::FreeBytesInPieces(uint64_t piece) const {
  const uint64_t units = piece / kBlockUnit;
  if (units == 0) return FreeBytes();
  uint64_t pieces = 0;
  uint64_t run = 0;
  const uint64_t total = bits_.size() * 8;
  for (uint64_t u = 0; u < total;) {
    if (u % 64 == 0 && u + 64 <= total) {
      uint64_t word = 0;
      std::memcpy(&word, bits_.data() + u / 8, sizeof word);
      if (word == 0 || word == ~uint64_t(0)) {
        if (word == 0) {
          run += 64;
        } else {
          pieces += run / units;
          run = 0;
        }
        u += 64;
        continue;
      }
    }
    if (Bit(u)) {
      pieces += run / units;
      run = 0;
    } else {
      ++run;
    }
    ++u;
  }
  pieces += run / units;
  return pieces * piece;
}

bool AllocationMap::FindPageRun(std::size_t pages, uint64_t& ib) {
  if (pages == 0) return false;
  // A byte of the map is a page place's eight units; map pages are allocated, so no run of free
  // bytes crosses an interval.
  const std::size_t from = std::min<std::size_t>(pageCursor_, bits_.size());
  const std::size_t windowEnd = std::min<std::size_t>(bits_.size(), from + kSearchWindowUnits / 8);
  std::size_t found = bits_.size();
  for (std::size_t i = from; i < windowEnd;) {
    const void* zero = std::memchr(bits_.data() + i, 0, windowEnd - i);
    if (zero == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - bits_.data());
    std::size_t j = i;
    while (j < windowEnd && j - i < pages && bits_[j] == 0) ++j;
    if (j - i == pages) {
      found = i;
      break;
    }
    i = j + 1;
  }
  // Not at the tail: places freed by earlier commits are taken one by one then, so that the file
  // does not grow for the sake of a run.
  if (found == bits_.size()) return false;
  pageCursor_ = found + pages;
  ib = kFirstAMapOffset + found * kPageSize;
  return true;
}

std::vector<std::size_t> AllocationMap::DirtyIntervals() const {
  std::vector<std::size_t> out;
  for (std::size_t interval : dirtyList_) {
    if (dirty_[interval]) out.push_back(interval);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void AllocationMap::ClearDirty() {
  for (std::size_t interval : dirtyList_) dirty_[interval] = false;
  dirtyList_.clear();
}

}  // namespace pst
