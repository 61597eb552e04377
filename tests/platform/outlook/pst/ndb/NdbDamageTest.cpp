// Damaged files: random byte flips, field changes with checksums made right again (so that the
// parsers behind the checksums are reached), and truncations, for a bounded time. Opening,
// walking and checking must give texts, never crash, hang or allocate without bound.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/ndb/NdbTestUtil.h"
#include "tests/support/TestSupport.h"

// Under AddressSanitizer an allocation beyond this is a failure: no file here justifies one.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=256:allocator_may_return_null=0";
}

namespace {

using ndb_test::Content;
using ndb_test::FileBytes;
using pst::Bytes;
using pst::NdbFile;
using pst::NID;

// A part of the file that a mutation may change and then seal again.
struct Region {
  enum Kind { kHeader, kPage, kBlock } kind;
  uint64_t ib;
  std::size_t size;          // bytes the checksum covers
  pst::PageType pageType{};  // pages
  pst::BID bid = 0;          // pages and blocks
  pst::FileFormat format = pst::FileFormat::kUnicode;
};

struct Target {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<Region> regions;
};

// The regions of a sound file, found with our own reader. The header region is what its
// checksums cover (ANSI headers have only the partial one).
std::vector<Region> RegionsOf(const std::string& path) {
  std::vector<Region> out;
  std::string error;
  auto file = NdbFile::Open(path, false, error);
  EXPECT_NE(file, nullptr) << error;
  if (!file) return out;
  const pst::FormatLayout& l = file->Layout();
  const pst::FileFormat format = l.format;
  out.push_back({Region::kHeader, 0, format == pst::FileFormat::kAnsi ? 8u + 471u : 8u + 516u, {}, 0, format});
  auto pages = [&](pst::PageType type) {
    return [&out, &l, type](const pst::BtPageInfo& p) {
      out.push_back({Region::kPage, p.bref.ib, l.pageDataSize, type, p.bref.bid, l.format});
      return true;
    };
  };
  EXPECT_TRUE(file->WalkNodeTreePages(pages(pst::PageType::kNbt), error)) << error;
  EXPECT_TRUE(file->WalkBlockTreePages(pages(pst::PageType::kBbt), error)) << error;
  EXPECT_TRUE(file->ForEachBlock(
      [&](const pst::BlockEntry& e) {
        out.push_back({Region::kBlock, e.ib, e.cb, {}, e.bid, format});
        return true;
      },
      error))
      << error;
  out.push_back({Region::kPage, 0x4400, l.pageDataSize, pst::PageType::kAMap, 0x4400, format});
  return out;
}

void Seal(std::vector<uint8_t>& bytes, const Region& r) {
  uint8_t* p = bytes.data() + r.ib;
  switch (r.kind) {
    case Region::kHeader:
      pst::Put32(p + 4, pst::ComputeCrc(p + 8, 471));
      if (r.format == pst::FileFormat::kUnicode) pst::Put32(p + 524, pst::ComputeCrc(p + 8, 516));
      break;
    case Region::kPage:
      pst::SealPage(p, r.pageType, r.ib, r.bid, r.format);
      break;
    case Region::kBlock: {
      const pst::FormatLayout& l = pst::LayoutOf(r.format);
      uint8_t* trailer = p + pst::BlockSizeOnDisk(r.size, r.format) - l.blockTrailerSize;
      pst::Put32(trailer + l.trailerCrcAt, pst::ComputeCrc(p, r.size));
      break;
    }
  }
}

// Values that make counts, sizes, offsets and identifiers go wrong.
uint64_t Nasty(std::mt19937_64& random, const std::vector<uint8_t>& bytes) {
  const uint64_t values[] = {0,
                             1,
                             2,
                             3,
                             0x7F,
                             0x80,
                             0xFF,
                             0x100,
                             0x1FE0,
                             0x2000,
                             0x4400,
                             0xFFFF,
                             0x10000,
                             0x7FFFFFFF,
                             0xFFFFFFFF,
                             bytes.size(),
                             bytes.size() - 512,
                             ~uint64_t{0}};
  return values[random() % (sizeof values / sizeof values[0])] + (random() % 3) - 1;
}

// A call that failed must say why.
void ExpectText(bool ok, const std::string& error) {
  if (!ok) {
    EXPECT_FALSE(error.empty());
  }
}

// Reads everything reachable, with a budget so that a file whose sub-nodes fan out in a cycle
// cannot keep the harness busy (the engine bounds depth; the walk's breadth is the caller's).
void ReadEverything(NdbFile& file, long& budget) {
  std::string error;
  std::vector<NID> nids;
  ExpectText(
      file.ForEachNode([&](const pst::NodeEntry& e) { return nids.push_back(e.nid), --budget > 0; },
                       error),
      error);
  std::function<void(pst::INodeSource&, int)> read = [&](pst::INodeSource& source, int depth) {
    std::vector<Bytes> blocks;
    std::vector<NID> subs;
    ExpectText(source.ReadBlocks(blocks, error), error);
    if (!source.ListSubnodes(subs, error)) {
      EXPECT_FALSE(error.empty());
      return;
    }
    for (NID nid : subs) {
      if (--budget <= 0 || depth > 40) return;
      auto sub = source.OpenSubnode(nid, error);
      if (!sub) {
        EXPECT_FALSE(error.empty());
        continue;
      }
      read(*sub, depth + 1);
    }
  };
  for (NID nid : nids) {
    if (--budget <= 0) return;
    auto source = file.OpenNode(nid, error);
    if (!source) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    read(*source, 0);
  }
}

void Exercise(const std::string& path, bool write, NID spare) {
  std::string error;
  auto file = NdbFile::Open(path, write, error);
  if (!file) {
    EXPECT_FALSE(error.empty());
    return;
  }
  long budget = 20000;
  ReadEverything(*file, budget);
  pst_test::ConsistencyReport report;
  ExpectText(pst_test::CheckConsistency(*file, report, error), error);
  std::vector<uint8_t> bits;
  ExpectText(file->ReadAMaps(bits, error), error);
  if (write) {
    ExpectText(file->PutNode(spare, 0, Content({300, 20}, 1), error), error);
    ExpectText(file->DeleteNode(spare - 32, error), error);
    ExpectText(file->Close(error), error);
  }
}

void Restore(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file of our own with every structure the reference files lack: XBLOCK, XXBLOCK, SIBLOCK,
// nested sub-nodes, three-level trees.
std::vector<uint8_t> RichFile(const std::string& path) {
  std::string error;
  auto file = NdbFile::Create(path, error);
  EXPECT_NE(file, nullptr) << error;
  if (!file) return {};
  for (uint32_t i = 1; i <= 330; ++i) {
    EXPECT_TRUE(file->PutNode(pst::MakeNid(pst::kNidTypeNormalMessage, i), 0x8022,
                              Content({40 + i % 60}, i), error))
        << error;
  }
  EXPECT_TRUE(file->PutNode(0x21, 0, Content(std::vector<std::size_t>(30, 90), 2), error));
  EXPECT_TRUE(file->PutNode(0x41, 0, Content(std::vector<std::size_t>(1030, 8), 3), error));
  pst::NodeContent many = Content({100}, 4);
  for (uint32_t s = 0; s < 400; ++s) many.subnodes[0x1000 + s * 32] = Content({5 + s % 9}, s);
  pst::NodeContent* level = &many.subnodes.begin()->second;
  for (int d = 0; d < 3; ++d) level = &(level->subnodes[0x25 + d * 32] = Content({30, 30}, d));
  EXPECT_TRUE(file->PutNode(0x61, 0, many, error)) << error;
  EXPECT_TRUE(file->Close(error)) << error;
  return FileBytes(path);
}

TEST(DamagedFiles, GiveTextsNeverCrashesHangsOrHugeAllocations) {
  testing_support::TempDir dir;
  std::string work = dir / "work.pst";
  std::vector<Target> targets;
  for (const char* name : {"outlook-empty.pst", "sample1.pst", "submessage.pst", "test_unicode.pst",
                           "sample2.pst", "test_ansi.pst"}) {
    std::string path = testing_support::ReferenceFile(std::string("pst/") + name);
    targets.push_back({name, FileBytes(path), RegionsOf(path)});
  }
  std::string rich = dir / "rich.pst";
  targets.push_back({"rich", RichFile(rich), RegionsOf(rich)});

  uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("QV_NDB_DAMAGE_SEED")) {
    seed = std::strtoull(fixed, nullptr, 0);
  }
  std::mt19937_64 random(seed);
  // Printed first, so that a crash under the sanitizers still names the seed to repeat it with.
  std::printf("damage seed %llu (set QV_NDB_DAMAGE_SEED to repeat)\n",
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed));

  // QV_NDB_DAMAGE_MS lengthens the run for a deeper search by hand.
  long milliseconds = 1200;
  if (const char* ms = std::getenv("QV_NDB_DAMAGE_MS")) milliseconds = std::strtol(ms, nullptr, 10);
  const auto budget = std::chrono::milliseconds(milliseconds);
  // A hang ends the test run with SIGALRM instead of blocking it until an outer timeout.
  ::alarm(static_cast<unsigned>(120 + milliseconds / 500));
  const auto start = std::chrono::steady_clock::now();
  int mutations = 0;
  // At least a minimum of damaged files, however busy the machine is; beyond it, the time budget.
  constexpr int kMinimumMutations = 60;
  for (int pass = 0;
       (mutations < kMinimumMutations || std::chrono::steady_clock::now() - start < budget) && pass < 100000;
       ++pass) {
    const Target& t = targets[static_cast<std::size_t>(pass) % targets.size()];
    std::vector<uint8_t> bytes = t.bytes;
    int kind = static_cast<int>(random() % 10);
    if (kind == 0) {
      // Truncation anywhere, most often inside the structures.
      std::size_t length = random() % 2 ? random() % bytes.size() : random() % 0x10000;
      bytes.resize(length);
      Restore(work, bytes);
    } else if (kind < 4 || t.regions.empty()) {
      // Raw flips, mostly inside the structures: the checksums catch most of them.
      for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
        uint64_t at = random() % bytes.size();
        if (!t.regions.empty() && random() % 2) {
          const Region& r = t.regions[random() % t.regions.size()];
          at = r.ib + random() % (r.size + (r.kind == Region::kHeader
                                                    ? 0
                                                    : pst::LayoutOf(r.format).blockTrailerSize));
          at = std::min<uint64_t>(at, bytes.size() - 1);
        }
        bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
      }
      Restore(work, bytes);
    } else {
      // A field changed and the checksum made right again.
      const Region& r = t.regions[random() % t.regions.size()];
      if (r.size == 0) continue;
      std::size_t width = std::size_t{1} << (random() % 4);
      std::size_t from = r.kind == Region::kHeader ? 8 : 0;
      std::size_t limit = r.size;
      if (limit < from + width) continue;
      std::size_t at = from + random() % (limit - from - width + 1);
      if (random() % 2) at -= at % width;
      uint64_t value = Nasty(random, bytes);
      for (std::size_t i = 0; i < width; ++i)
        bytes[r.ib + at + i] = static_cast<uint8_t>(value >> (8 * i));
      Seal(bytes, r);
      Restore(work, bytes);
    }
    ++mutations;
    Exercise(work, random() % 8 == 0, pst::MakeNid(pst::kNidTypeNormalMessage, 0x7000));
    if (HasFatalFailure()) break;
  }
  ::alarm(0);
  EXPECT_GE(mutations, kMinimumMutations);
  RecordProperty("mutations", mutations);
  std::printf("%d damaged files read\n", mutations);
}

}  // namespace
