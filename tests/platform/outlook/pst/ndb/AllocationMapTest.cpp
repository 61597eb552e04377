// The allocation maps in memory: where map pages go, first-fit allocation, growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/AllocationMap.h"

namespace {

using pst::AllocationMap;
using pst::PageType;

TEST(AllocationMap, MapPagesFollowEachAMapWhereTheyAreDue) {
  struct Case {
    std::size_t interval;
    std::vector<PageType> types;
  };
  const Case cases[] = {
      {0, {PageType::kAMap, PageType::kPMap}},
      {1, {PageType::kAMap}},
      {7, {PageType::kAMap}},
      {8, {PageType::kAMap, PageType::kPMap}},
      {127, {PageType::kAMap}},
      {128, {PageType::kAMap, PageType::kPMap, PageType::kFMap}},
      {129, {PageType::kAMap}},
      {624, {PageType::kAMap, PageType::kPMap, PageType::kFMap}},
      // rgbFP holds a bit per PMap: the first FPMap page comes after 1,024 PMaps (~2 GB), the
      // next 3,968 PMaps later.
      {1024, {PageType::kAMap, PageType::kPMap}},
      {1120, {PageType::kAMap, PageType::kPMap, PageType::kFMap}},
      {4992, {PageType::kAMap, PageType::kPMap}},
      {8064, {PageType::kAMap, PageType::kPMap, PageType::kFMap}},
      {8192, {PageType::kAMap, PageType::kPMap, PageType::kFPMap}},
      {39936, {PageType::kAMap, PageType::kPMap, PageType::kFPMap}},
  };
  for (const Case& c : cases) {
    auto pages = AllocationMap::MapPagesOf(c.interval);
    ASSERT_EQ(pages.size(), c.types.size()) << c.interval;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].type, c.types[i]) << c.interval;
      EXPECT_EQ(pages[i].ib, 0x4400 + c.interval * 253952 + i * 512) << c.interval;
    }
  }
  EXPECT_EQ(AllocationMap::MapPagesOf(8192).back().ib, 0x7C004800u);
}

TEST(AllocationMap, AllocatesFirstFitAndReusesFreedSpace) {
  AllocationMap map;
  map.Reset(1);
  EXPECT_EQ(map.FreeBytes(), 253952u - 1024u);
  EXPECT_TRUE(map.IsAllocated(0x4400, 1024));
  uint64_t a = 0, b = 0, page = 0, c = 0;
  ASSERT_TRUE(map.FindBlockSpace(64, a));
  EXPECT_EQ(a, 0x4800u);
  map.MarkAllocated(a, 64);
  ASSERT_TRUE(map.FindPageSpace(page));
  EXPECT_EQ(page, 0x4a00u);  // the next whole free page
  map.MarkAllocated(page, 512);
  ASSERT_TRUE(map.FindBlockSpace(8192, b));
  EXPECT_EQ(b, 0x4c00u);
  map.MarkAllocated(b, 8192);
  EXPECT_EQ(map.FreeBytes(), 253952u - 1024u - 64u - 512u - 8192u);
  map.MarkFree(a, 64);
  ASSERT_TRUE(map.FindBlockSpace(64, c));
  EXPECT_EQ(c, a);
  EXPECT_TRUE(map.IsFree(0x4840, 448));
  EXPECT_FALSE(map.IsFree(0x4840, 512));
}

TEST(AllocationMap, RunsNeverCrossIntoTheNextIntervalAndGrowingAddsOne) {
  AllocationMap map;
  map.Reset(1);
  uint64_t last = AllocationMap::IntervalStart(1) - 64;
  map.MarkAllocated(0x4800, last - 0x4800);  // all but the last 64 bytes
  uint64_t ib = 0;
  EXPECT_FALSE(map.FindBlockSpace(128, ib));
  map.AddInterval();
  EXPECT_EQ(map.EndOffset(), AllocationMap::IntervalStart(2));
  ASSERT_TRUE(map.FindBlockSpace(128, ib));
  EXPECT_EQ(ib, AllocationMap::IntervalStart(1) + 512);  // after the new AMap, not across it
  map.MarkAllocated(ib, 128);
  map.MarkFree(0x4800, 64);  // freed space sends the search back
  ASSERT_TRUE(map.FindBlockSpace(64, ib));
  EXPECT_EQ(ib, 0x4800u);
  map.MarkAllocated(ib, 64);
  ASSERT_TRUE(map.FindBlockSpace(64, ib));
  EXPECT_EQ(ib, last);
  map.ClearDirty();
  map.MarkAllocated(AllocationMap::IntervalStart(1) + 4096, 64);
  EXPECT_EQ(map.DirtyIntervals(), std::vector<std::size_t>{1});
}

// The search goes 64 units at a time: on maps broken up by blocks and pages of every size, each
// request still finds the first run that holds it, also a run that starts or ends within a word
// or crosses from one word into the next.
TEST(AllocationMap, FirstFitOnBrokenUpMapsFindsWhatAUnitByUnitSearchFinds) {
  std::mt19937 random(47);
  for (int round = 0; round < 6; ++round) {
    AllocationMap map;
    map.Reset(3);
    const uint64_t end = map.EndOffset();
    for (int i = 0; i < 3000; ++i) {
      const uint64_t ib = 0x4400 + random() % ((end - 0x4400) / 64) * 64;
      const uint64_t size = std::min<uint64_t>(end - ib, (1 + random() % (round < 3 ? 8 : 140)) * 64);
      if (random() % 3 == 0) {
        map.MarkFree(ib, size);
      } else {
        map.MarkAllocated(ib, size);
      }
    }
    for (uint64_t size : {64u, 128u, 192u, 448u, 512u, 576u, 1984u, 4032u, 4096u, 4160u, 8192u}) {
      uint64_t expected = 0;
      for (uint64_t ib = 0x4400; ib + size <= end; ib += 64) {
        if (map.IsFree(ib, size)) {
          expected = ib;
          break;
        }
      }
      uint64_t found = 0;
      EXPECT_EQ(map.FindBlockSpaceAnywhere(size, found), expected != 0) << "round " << round << ", " << size << " bytes";
      if (expected != 0) {
        EXPECT_EQ(found, expected) << "round " << round << ", " << size << " bytes";
      }
    }
  }
}

// Extents marked a byte at a time keep the bits, the free count and the dirty intervals a unit by
// unit model keeps: extents that start and end inside a byte, span many bytes, cross from one
// interval into the next, or change nothing (which leaves the interval clean).
TEST(AllocationMap, MarkingExtentsChangesExactlyTheirUnitsAndTheIntervalsTheyChange) {
  constexpr uint64_t kUnits = 496 * 8;  // of an interval
  AllocationMap map;
  map.Reset(3);
  std::vector<bool> model(3 * kUnits);
  for (std::size_t i = 0; i < 3; ++i) {
    for (uint64_t u = 0; u < kUnits; ++u) model[i * kUnits + u] = map.IsAllocated(AllocationMap::IntervalStart(i) + u * 64, 64);
  }
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t first = random() % model.size();
    const uint64_t units = std::min<uint64_t>(model.size() - first, 1 + random() % (i % 4 == 0 ? 600 : 20));
    const bool allocate = random() % 2 == 0;
    std::vector<bool> changed(3, false);
    uint64_t free = 0;
    for (uint64_t u = first; u < first + units; ++u) {
      if (model[u] != allocate) changed[u / kUnits] = true;
      model[u] = allocate;
    }
    for (bool b : model) free += b ? 0 : 1;
    map.ClearDirty();
    const uint64_t ib = AllocationMap::IntervalStart(0) + first * 64;
    allocate ? map.MarkAllocated(ib, units * 64) : map.MarkFree(ib, units * 64);
    std::vector<std::size_t> dirty;
    for (std::size_t k = 0; k < 3; ++k) {
      if (changed[k]) dirty.push_back(k);
    }
    ASSERT_EQ(map.DirtyIntervals(), dirty) << "extent " << first << " + " << units;
    ASSERT_EQ(map.FreeBytes(), free * 64) << "extent " << first << " + " << units;
  }
  for (uint64_t u = 0; u < model.size(); ++u) {
    ASSERT_EQ(map.IsAllocated(AllocationMap::IntervalStart(0) + u * 64, 64), model[u]) << "unit " << u;
  }
}

// Tree pages given up are taken again by pages; a block's search goes on from where it was rather
// than back to them.
TEST(AllocationMap, FreedTreePagesGoBackToPagesAndLeaveTheBlockSearchWhereItWas) {
  AllocationMap map;
  map.Reset(1);
  const uint64_t start = 0x4800;
  map.MarkAllocated(start, 64 * 1024);
  uint64_t ib = 0;
  ASSERT_TRUE(map.FindBlockSpace(64, ib));
  EXPECT_EQ(ib, start + 64 * 1024);
  map.MarkAllocated(ib, 64);
  map.MarkPagesFree(start + 8192, 512);
  ASSERT_TRUE(map.FindBlockSpace(64, ib));
  EXPECT_EQ(ib, start + 64 * 1024 + 64);
  map.MarkAllocated(ib, 64);
  uint64_t page = 0;
  ASSERT_TRUE(map.FindPageSpace(page));
  EXPECT_EQ(page, start + 8192);
  map.MarkAllocated(page, 512);
  map.MarkFree(start + 4096, 512);  // a block's space sends the block search back
  ASSERT_TRUE(map.FindBlockSpace(64, ib));
  EXPECT_EQ(ib, start + 4096);
}

// A file grows by several intervals at once: when nothing near the search's cursor holds a
// request, the first of the new intervals takes it, not the last (the map pages that begin each
// of them are not what was last allocated).
TEST(AllocationMap, TheTailAfterAGrowthOfManyIntervalsStartsInTheFirstOfThem) {
  for (const bool page : {false, true}) {
    AllocationMap map;
    map.Reset(70);
    map.MarkAllocated(0x4400, AllocationMap::IntervalStart(70) - 0x4400);
    map.MarkFree(0x4800, 64);  // a gap far behind: the search goes back there first
    for (int i = 0; i < 16; ++i) map.AddInterval();
    uint64_t ib = 0;
    ASSERT_TRUE(page ? map.FindPageSpace(ib) : map.FindBlockSpace(8192, ib));
    EXPECT_EQ(ib, AllocationMap::IntervalStart(70) + 512) << (page ? "page" : "block");
  }
}

// A node's blocks are taken together from the first run that holds its first block, as far as
// that run goes: a longer run further on would leave the end of an interval unused for good.
TEST(AllocationMap, BlocksTakenTogetherStayInTheFirstRunThatHoldsTheFirst) {
  AllocationMap map;
  map.Reset(2);
  const uint64_t second = AllocationMap::IntervalStart(1);
  map.MarkAllocated(0x4400, second - 0x4400 - 8192);  // 8 KB left at the end of the first interval
  uint64_t ib = 0, got = 0;
  ASSERT_TRUE(map.FindBlockSpaceUpTo(4096, 131072, ib, got));
  EXPECT_EQ(ib, second - 8192);
  EXPECT_EQ(got, 8192u);
  map.MarkAllocated(ib, got);
  ASSERT_TRUE(map.FindBlockSpaceUpTo(4096, 16384, ib, got));
  EXPECT_EQ(ib, second + 512);  // after the second interval's map page
  EXPECT_EQ(got, 16384u);
}

TEST(AllocationMap, FullMapsReportNoSpace) {
  AllocationMap map;
  map.Reset(1);
  map.MarkAllocated(0x4400, 253952);
  uint64_t ib = 0;
  EXPECT_FALSE(map.FindBlockSpace(64, ib));
  EXPECT_FALSE(map.FindPageSpace(ib));
  EXPECT_EQ(map.FreeBytes(), 0u);
  // Extents outside the map change nothing.
  map.MarkFree(0x100, 64);
  map.MarkFree(AllocationMap::IntervalStart(5), 64);
  EXPECT_EQ(map.FreeBytes(), 0u);
  EXPECT_FALSE(map.IsFree(AllocationMap::IntervalStart(5), 64));
}

// Free space in gaps between used space: a request nothing holds leaves the search where it was
// (the smaller request after it still finds the gap), only runs that hold whole pieces count as
// room for blocks of that size, and a search of the whole map finds a gap behind the cursor.
TEST(AllocationMap, GapsCountOnlyWhereAPieceFitsAndAFailedRequestLeavesTheSearchWhereItWas) {
  AllocationMap map;
  map.Reset(1);
  const uint64_t end = AllocationMap::IntervalStart(1);
  map.MarkAllocated(0x4800, end - 0x4800);
  // Gaps of 4 KB, 1 KB and 16 KB + 64 bytes.
  map.MarkFree(0x8000, 4096);
  map.MarkFree(0x10000, 1024);
  map.MarkFree(0x20000, 16384 + 64);
  EXPECT_EQ(map.FreeBytes(), 4096u + 1024u + 16384u + 64u);
  EXPECT_EQ(map.FreeBytesInPieces(8192), 16384u);
  EXPECT_EQ(map.FreeBytesInPieces(1024), 4096u + 1024u + 16384u);
  EXPECT_EQ(map.FreeBytesInPieces(64), map.FreeBytes());

  uint64_t ib = 0;
  EXPECT_FALSE(map.FindBlockSpace(32768, ib));
  ASSERT_TRUE(map.FindBlockSpace(4096, ib));
  EXPECT_EQ(ib, 0x8000u);
  map.MarkAllocated(ib, 4096);
  ASSERT_TRUE(map.FindBlockSpace(8192, ib));
  EXPECT_EQ(ib, 0x20000u);
  map.MarkAllocated(ib, 8192);
  // The cursor is past the 1 KB gap now; only the whole map's search goes back for it.
  ASSERT_TRUE(map.FindBlockSpace(1024, ib));
  EXPECT_EQ(ib, 0x22000u);
  map.MarkAllocated(ib, 1024);
  ASSERT_TRUE(map.FindBlockSpaceAnywhere(1024, ib));
  EXPECT_EQ(ib, 0x10000u);
  ASSERT_TRUE(map.FindPageSpaceAnywhere(ib));
  EXPECT_EQ(ib, 0x10000u);
  EXPECT_FALSE(map.FindBlockSpaceAnywhere(16384, ib));
}

TEST(AllocationMap, LoadedIntervalsCountTheirFreeBits) {
  AllocationMap map;
  map.Reset(2);
  uint8_t bits[496] = {};
  bits[0] = 0xFF;
  bits[1] = 0x0F;
  map.LoadInterval(1, bits);
  EXPECT_EQ(map.FreeBytes(), (253952u - 1024u) + (253952u - 12 * 64u));
  EXPECT_TRUE(map.IsAllocated(AllocationMap::IntervalStart(1) + 4 * 64 + 512, 256));
}

TEST(AllocationMap, DirtyIntervalsAreThoseChangedSinceLoadedOrCleared) {
  AllocationMap map;
  map.Reset(3);
  EXPECT_EQ(map.DirtyIntervals(), (std::vector<std::size_t>{0, 1, 2}));  // new: to be written
  uint8_t bits[496] = {};
  bits[0] = 0xFF;
  for (std::size_t i = 0; i < 3; ++i) map.LoadInterval(i, bits);
  EXPECT_TRUE(map.DirtyIntervals().empty());  // what was read is what the file holds
  map.MarkAllocated(AllocationMap::IntervalStart(2) + 4096, 64);
  map.MarkAllocated(AllocationMap::IntervalStart(1) + 4096, 64);
  map.MarkAllocated(AllocationMap::IntervalStart(2) + 8192, 64);
  EXPECT_EQ(map.DirtyIntervals(), (std::vector<std::size_t>{1, 2}));
  map.LoadInterval(1, bits);
  map.MarkFree(AllocationMap::IntervalStart(1) + 448, 64);  // inside the loaded 0xFF
  EXPECT_EQ(map.DirtyIntervals(), (std::vector<std::size_t>{1, 2}));
  map.ClearDirty();
  EXPECT_TRUE(map.DirtyIntervals().empty());
}

}  // namespace
