// Files written by the node database, Unicode and ANSI alike: layout of a new file, round trips of
// every node shape, B-tree growth, space reuse, the transaction rule and the API's error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/ndb/NdbTestUtil.h"
#include "tests/platform/outlook/pst/support/FaultyFileIo.h"
#include "tests/support/TestSupport.h"

namespace {

using ndb_test::Content;
using ndb_test::ExpectConsistent;
using ndb_test::ExpectNode;
using ndb_test::FileBytes;
using ndb_test::OnPath;
using ndb_test::RunProgram;
using pst::BlockEntry;
using pst::Bytes;
using pst::NdbFile;
using pst::NID;
using pst::NodeContent;
using pst::NodeEntry;
using pst_test::Fault;
using pst_test::FaultPlan;
using testing_support::TempDir;

using pst::FileFormat;

constexpr uint64_t kOneInterval = pst::kFirstAMapOffset + pst::kAMapCoverage;  // 271,360

NID Message(uint32_t index) { return pst::MakeNid(pst::kNidTypeNormalMessage, index); }

std::string FormatName(FileFormat format) { return format == FileFormat::kAnsi ? "Ansi" : "Unicode"; }

// Files of one format in a folder of their own.
class NdbFiles {
 protected:
  explicit NdbFiles(FileFormat format) : format_(format) {}
  std::unique_ptr<NdbFile> Create(const std::string& path) {
    std::string error;
    auto file = NdbFile::Create(path, error, {}, format_);
    EXPECT_NE(file, nullptr) << error;
    return file;
  }
  std::unique_ptr<NdbFile> Create() { return Create(path_); }
  std::unique_ptr<NdbFile> Open(bool writable) {
    std::string error;
    auto file = NdbFile::Open(path_, writable, error);
    EXPECT_NE(file, nullptr) << error;
    return file;
  }
  const pst::FormatLayout& Layout() const { return pst::LayoutOf(format_); }
  // A block's most data bytes in this format.
  std::size_t Full() const { return Layout().maxBlockData; }
  // fAMapValid in the header's ROOT.
  uint8_t DiskAMapState() { return FileBytes(path_, format_ == FileFormat::kAnsi ? 164 + 36 : 180 + 68, 1).at(0); }

  const FileFormat format_;
  TempDir dir_;
  std::string path_ = dir_ / "test.pst";
};

class NdbFileTest : public ::testing::TestWithParam<FileFormat>, public NdbFiles {
 protected:
  NdbFileTest() : NdbFiles(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Formats, NdbFileTest, ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi),
                         [](const auto& info) { return FormatName(info.param); });

TEST_P(NdbFileTest, NewFileIsLaidOutAsOutlookLaysOutANewFile) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  ASSERT_TRUE(file->Close(error)) << error;

  std::vector<uint8_t> bytes = FileBytes(path_);
  ASSERT_EQ(bytes.size(), kOneInterval);
  file = Open(false);
  ASSERT_NE(file, nullptr);
  const pst::Header& h = file->GetHeader();
  EXPECT_EQ(h.format, format_);
  EXPECT_EQ(h.wVer, format_ == FileFormat::kAnsi ? 14 : 23);
  EXPECT_EQ(h.wVerClient, 19);
  EXPECT_EQ(h.bPlatformCreate, 1);
  EXPECT_EQ(h.bPlatformAccess, 1);
  EXPECT_EQ(h.cryptMethod, pst::CryptMethod::kPermute);
  EXPECT_EQ(h.root.fAMapValid, 2);
  EXPECT_EQ(h.root.ibFileEof, kOneInterval);
  EXPECT_EQ(h.root.ibAMapLast, 0x4400u);
  EXPECT_EQ(h.root.cbPMapFree, 0u);
  EXPECT_EQ(h.bidNextB, 4u);
  // The counters a blank file starts from: Outlook's empty store has used four folder NIDs of
  // each of these (0x404), nothing else.
  for (unsigned type = 0; type < 32; ++type) {
    uint32_t expected = type == pst::kNidTypeSearchFolder    ? 0x4000
                        : type == pst::kNidTypeNormalMessage ? 0x10000
                        : type == pst::kNidTypeAssocMessage  ? 0x8000
                                                             : 0x400;
    EXPECT_EQ(h.rgnid[type], expected) << "type " << type;
  }
  // Header free maps (rgbFM, rgbFP) as Outlook leaves them, all 0xFF.
  const std::size_t freeMaps = format_ == FileFormat::kAnsi ? 204 : 256;
  for (std::size_t i = freeMaps; i < freeMaps + 256; ++i) ASSERT_EQ(bytes[i], 0xFF) << i;
  // Density list at 0x4200 (empty), AMap at 0x4400, PMap at 0x4600 (all ones); ANSI map pages
  // have four bytes of padding before their bits.
  std::string pageError;
  EXPECT_TRUE(pst::CheckPageTrailer(bytes.data() + 0x4200, pst::PageType::kDList, 0x4200,
                                    h.bidNextP, pageError, format_))
      << pageError;             // stamped with the next page BID, as Outlook stamps it
  EXPECT_EQ(bytes[0x4200], 0);  // no entries, backfill not done
  const std::size_t bits = Layout().mapBitsAt;
  EXPECT_EQ(bytes[0x4400 + Layout().pageDataSize], 0x84);
  EXPECT_EQ(bytes[0x4400 + bits], 0xFF);      // the AMap maps itself
  EXPECT_EQ(bytes[0x4400 + bits + 1], 0xFF);  // and the PMap
  EXPECT_EQ(bytes[0x4600 + Layout().pageDataSize], 0x83);
  for (std::size_t i = 0; i < 496; ++i) ASSERT_EQ(bytes[0x4600 + bits + i], 0xFF);
  for (std::size_t i = 0; i < bits; ++i) ASSERT_EQ(bytes[0x4400 + i], 0) << "padding";

  int nodes = 0;
  ASSERT_TRUE(file->ForEachNode([&](const NodeEntry&) { return ++nodes, true; }, error));
  EXPECT_EQ(nodes, 0);
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_TRUE(report.amapChecked);
  EXPECT_EQ(report.leakedBytes, 0u);
  EXPECT_EQ(report.nbtPages, 1u);
  EXPECT_EQ(report.bbtPages, 1u);
  EXPECT_EQ(report.freeBytes, h.root.cbAMapFree);
  EXPECT_EQ(report.freeBytes + report.usedBytes, pst::kAMapCoverage);

  EXPECT_EQ(NdbFile::Create(path_, error, {}, format_), nullptr);
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
}

TEST_P(NdbFileTest, IndependentReaderAcceptsANewFile) {
  if (!OnPath("pffinfo")) GTEST_SKIP() << "pffinfo is not installed (pff-tools)";
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  ASSERT_TRUE(file->Close(error)) << error;
  std::string output;
  EXPECT_EQ(RunProgram({"pffinfo", path_}, output), 0) << output;
}

struct Shape {
  const char* name;
  std::vector<std::size_t> blocks;
  int subnodes;       // sub-nodes of the node, each with a small block
  int nestedDepth;    // a chain of sub-nodes below the first sub-node
  bool internalData;  // the data tree's top block is an XBLOCK or XXBLOCK
};

// A size that stands for a full block of the file's format.
constexpr std::size_t kFull = SIZE_MAX;

NodeContent Build(const Shape& shape, std::size_t full, uint32_t seed) {
  std::vector<std::size_t> sizes = shape.blocks;
  for (std::size_t& size : sizes) size = size == kFull ? full : size;
  NodeContent content = Content(sizes, seed);
  for (int i = 0; i < shape.subnodes; ++i) {
    NodeContent sub = Content({static_cast<std::size_t>(20 + i % 50)}, seed + 7u * i);
    content.subnodes[pst::MakeNid(pst::kNidTypeLtp, 0x100 + i)] = std::move(sub);
  }
  if (shape.nestedDepth > 0) {
    NodeContent* level = &content.subnodes.begin()->second;
    for (int d = 0; d < shape.nestedDepth; ++d) {
      NodeContent next = Content({100, full}, seed + 1000u + d);
      level = &(level->subnodes[pst::MakeNid(pst::kNidTypeAttachment, 0x300 + d)] = next);
    }
  }
  return content;
}

// Sizes as the layer above hands them over: a full block and a byte need a data tree. An XBLOCK
// lists 1,021 blocks in a Unicode file and 2,043 in an ANSI one, an SLBLOCK 340 and 681 sub-nodes.
const Shape kShapes[] = {
    {"Empty", {}, 0, 0, false},
    {"Small", {100}, 0, 0, false},
    {"ZeroLengthBlock", {0}, 0, 0, false},
    {"ExactlyOneFullBlock", {kFull}, 0, 0, false},
    {"OneByteOverABlock", {kFull, 1}, 0, 0, true},
    {"MultiMegabyteXBlock", std::vector<std::size_t>(400, kFull), 0, 0, true},
    {"FullXBlock", std::vector<std::size_t>(1021, 64), 0, 0, true},
    {"TwoMegabyteXXBlock", std::vector<std::size_t>(1100, 2000), 0, 0, true},
    {"XXBlockOfBothFormats", std::vector<std::size_t>(2100, 100), 0, 0, true},
    {"FewSubnodes", {300}, 3, 0, false},
    {"NestedSubnodes", {300}, 2, 4, false},
    {"SubnodesInOneSlBlock", {10}, 340, 0, false},
    {"SubnodesOverSiBlock", {}, 700, 2, false},
};

class NodeShapes : public ::testing::TestWithParam<std::tuple<FileFormat, Shape>>, public NdbFiles {
 protected:
  NodeShapes() : NdbFiles(std::get<0>(GetParam())) {}
};

TEST_P(NodeShapes, ReadBackInTheTransactionAndAfterReopen) {
  const Shape& shape = std::get<1>(GetParam());
  NodeContent content = Build(shape, Full(), 42);
  NodeContent neighbour = Content({77}, 5);
  std::string error;
  auto file = Create();
  ASSERT_NE(file, nullptr);
  // The same content again with its block images made ahead, once for the file's encoding and
  // once for another one (those must be left unused).
  NodeContent prepared = content;
  NdbFile::PrepareImages(prepared, file->Encoding(), format_);
  // A large node is encoded as its blocks go out, not held a second time ahead of them.
  std::size_t bytes = 0;
  for (const Bytes& block : content.blocks) bytes += block.size();
  EXPECT_EQ(prepared.images.size(), bytes > NdbFile::kMaxPreparedBytes ? 0 : content.blocks.size());
  NodeContent otherEncoding = content;
  NdbFile::PrepareImages(otherEncoding,
                         file->Encoding() == pst::CryptMethod::kNone ? pst::CryptMethod::kPermute : pst::CryptMethod::kNone,
                         format_);
  // And for the other format (whose block trailers differ): those must be left unused too.
  NodeContent otherFormat = content;
  NdbFile::PrepareImages(otherFormat, file->Encoding(),
                         format_ == FileFormat::kAnsi ? FileFormat::kUnicode : FileFormat::kAnsi);
  ASSERT_TRUE(file->PutNode(Message(1), 0x8022, content, error)) << error;
  ASSERT_TRUE(file->PutNode(Message(2), 0x8022, neighbour, error)) << error;
  ASSERT_TRUE(file->PutNode(Message(3), 0x8022, prepared, error)) << error;
  ASSERT_TRUE(file->PutNode(Message(4), 0x8022, otherEncoding, error)) << error;
  ASSERT_TRUE(file->PutNode(Message(6), 0x8022, otherFormat, error)) << error;
  // Given away, with its images made: every block's data is let go as it is written.
  NodeContent given = prepared;
  NdbFile::PrepareImages(given, file->Encoding(), format_);
  ASSERT_TRUE(file->PutNode(Message(5), 0x8022, std::move(given), error)) << error;
  std::function<bool(const NodeContent&)> spent = [&](const NodeContent& c) {
    return std::all_of(c.blocks.begin(), c.blocks.end(), [](const Bytes& b) { return b.empty(); }) &&
           std::all_of(c.subnodes.begin(), c.subnodes.end(), [&](const auto& sub) { return spent(sub.second); });
  };
  EXPECT_TRUE(spent(given));
  ExpectNode(*file, Message(1), content);  // before commit: the transaction's view
  ExpectNode(*file, Message(5), content);
  ASSERT_TRUE(file->Close(error)) << error;

  file = Open(false);
  ASSERT_NE(file, nullptr);
  NodeEntry entry;
  ASSERT_TRUE(file->FindNode(Message(1), entry, error)) << error;
  EXPECT_EQ(entry.parentNid, 0x8022u);
  EXPECT_EQ(entry.dataBid == 0, shape.blocks.empty());
  EXPECT_EQ(pst::IsInternalBid(entry.dataBid), shape.internalData);
  EXPECT_EQ(entry.subBid == 0, shape.subnodes == 0);
  if (shape.internalData) {
    Bytes top;
    ASSERT_TRUE(file->ReadBlock(entry.dataBid, top, error)) << error;
    EXPECT_EQ(top[1], shape.blocks.size() > Layout().XBlockMaxEntries() ? 2 : 1);  // XXBLOCK or XBLOCK
  }
  if (shape.subnodes > 0) {
    Bytes top;
    ASSERT_TRUE(file->ReadBlock(entry.subBid, top, error)) << error;
    EXPECT_EQ(top[1], static_cast<std::size_t>(shape.subnodes) > Layout().SlBlockMaxEntries() ? 1 : 0);
  }
  ExpectNode(*file, Message(1), content);
  ExpectNode(*file, Message(2), neighbour);
  ExpectNode(*file, Message(3), content);
  ExpectNode(*file, Message(4), content);
  ExpectNode(*file, Message(5), content);
  ExpectNode(*file, Message(6), content);
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_EQ(report.nodes, 6u);
  EXPECT_EQ(report.leakedBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, NodeShapes,
                         ::testing::Combine(::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi),
                                            ::testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                           return FormatName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

TEST_P(NdbFileTest, ThousandsOfNodesSplitPagesAndFollowEveryChange) {
  // Random inserts, replaces and deletes against a model, with commits between rounds, until
  // both trees are three levels deep; then the reopened file must equal the model.
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::mt19937 random(7);
  std::map<NID, std::pair<NID, NodeContent>> model;
  std::string error;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 700; ++i) {
      NID nid = Message(1 + random() % 4000);
      int action = random() % 10;
      if (action < 7 || model.count(nid) == 0) {
        NodeContent content = Content({1 + random() % 200}, nid + round);
        NID parent = 0x8022 + 32 * (random() % 4);
        ASSERT_TRUE(file->PutNode(nid, parent, content, error)) << error;
        model[nid] = {parent, std::move(content)};
      } else {
        ASSERT_TRUE(file->DeleteNode(nid, error)) << error;
        model.erase(nid);
      }
    }
    ASSERT_TRUE(file->Commit(error)) << error;
  }
  ASSERT_TRUE(file->Close(error)) << error;

  file = Open(false);
  ASSERT_NE(file, nullptr);
  auto expected = model.begin();
  ASSERT_TRUE(file->ForEachNode(
      [&](const NodeEntry& e) {
        EXPECT_NE(expected, model.end());
        if (expected == model.end()) return false;
        EXPECT_EQ(e.nid, expected->first);
        EXPECT_EQ(e.parentNid, expected->second.first);
        ++expected;
        return true;
      },
      error))
      << error;
  EXPECT_EQ(expected, model.end());
  for (const auto& [nid, value] : model) ExpectNode(*file, nid, value.second);
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_EQ(report.nodes, model.size());
  EXPECT_GE(report.nbtHeight, 3u);
  EXPECT_GE(report.bbtHeight, 3u);
  EXPECT_EQ(report.leakedBytes, 0u);
}

TEST_P(NdbFileTest, DeletingEveryNodeLeavesAnEmptyValidFile) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  for (uint32_t i = 1; i <= 600; ++i) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({50, 60}, i), error)) << error;
  }
  ASSERT_TRUE(file->Commit(error)) << error;
  for (uint32_t i = 600; i >= 1; --i) ASSERT_TRUE(file->DeleteNode(Message(i), error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;
  file = Open(false);
  ASSERT_NE(file, nullptr);
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_EQ(report.nodes, 0u);
  EXPECT_EQ(report.blocks, 0u);
  EXPECT_EQ(report.nbtHeight, 1u);
  EXPECT_EQ(report.leakedBytes, 0u);
}

// Blocks written ahead of their node are taken by it as they are (data tree and sub-node alike),
// and those handed back leave neither a block nor its space behind.
TEST_P(NdbFileTest, BlocksWrittenAheadJoinTheirNodeOrGoBackLeavingNothing) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  NodeContent expected = Content({Full(), Full(), Full(), 100}, 7);
  expected.subnodes[0x41] = Content({Full(), 30}, 8);
  auto ahead = [&](const NodeContent& from) {
    NodeContent out;
    out.blocks.resize(from.blocks.size());
    out.written.resize(from.blocks.size());
    for (std::size_t i = 0; i + 1 < from.blocks.size(); ++i) {
      EXPECT_TRUE(file->WriteBlockAhead(from.blocks[i], out.written[i], error)) << error;
    }
    out.blocks.back() = from.blocks.back();  // the last block goes with the node
    return out;
  };
  NodeContent streamed = ahead(expected);
  streamed.subnodes[0x41] = ahead(expected.subnodes[0x41]);
  ASSERT_TRUE(file->PutNode(Message(1), 0, std::move(streamed), error)) << error;
  ExpectNode(*file, Message(1), expected);

  pst::WrittenBlock unused[2];
  for (auto& w : unused) ASSERT_TRUE(file->WriteBlockAhead(Bytes(Full(), 9), w, error)) << error;
  for (auto& w : unused) ASSERT_TRUE(file->ReleaseWrittenBlock(w.bid, error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;

  file = Open(false);
  ASSERT_NE(file, nullptr);
  ExpectNode(*file, Message(1), expected);
  const pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_EQ(report.blocks, 4u + 1 + 2 + 1 + 1);  // data blocks, XBLOCK; sub-node's, its XBLOCK, SLBLOCK
  EXPECT_EQ(report.leakedBytes, 0u);
}

TEST_P(NdbFileTest, FreedSpaceIsReusedOnlyAfterTheCommitThatFreedIt) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  auto blockOf = [&](NID nid) {
    NodeEntry node;
    BlockEntry block;
    bool found = false;
    EXPECT_TRUE(file->FindNode(nid, node, error)) << error;
    EXPECT_TRUE(file->FindBlock(node.dataBid, block, found, error)) << error;
    return block.ib;
  };
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({Full()}, 1), error)) << error;
  ASSERT_TRUE(file->Commit(error)) << error;
  uint64_t committed = blockOf(Message(1));
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({Full()}, 2), error)) << error;
  ASSERT_TRUE(file->PutNode(Message(2), 0, Content({Full()}, 3), error)) << error;
  EXPECT_NE(blockOf(Message(1)), committed);
  EXPECT_NE(blockOf(Message(2)), committed);
  ASSERT_TRUE(file->Commit(error)) << error;
  ASSERT_TRUE(file->PutNode(Message(3), 0, Content({Full()}, 4), error)) << error;
  EXPECT_EQ(blockOf(Message(3)), committed);
}

TEST_P(NdbFileTest, ACommitNeverWritesOverWhatTheLastCommitUses) {
  // The transaction rule, checked directly: every page and block of the committed state keeps
  // its bytes through a whole transaction of replacements, deletions and additions, commit
  // included, so a crash at any point finds the old state intact.
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  for (uint32_t i = 1; i <= 300; ++i) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({100 + i, i % 3 ? 10 : Full()}, i), error))
        << error;
  }
  ASSERT_TRUE(file->Commit(error)) << error;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> committed;
  auto keep = [&](uint64_t ib, std::size_t size) {
    committed.emplace_back(ib, FileBytes(path_, ib, size));
  };
  auto page = [&](const pst::BtPageInfo& p) { return keep(p.bref.ib, pst::kPageSize), true; };
  ASSERT_TRUE(file->WalkNodeTreePages(page, error)) << error;
  ASSERT_TRUE(file->WalkBlockTreePages(page, error)) << error;
  ASSERT_TRUE(file->ForEachBlock(
      [&](const BlockEntry& e) { return keep(e.ib, pst::BlockSizeOnDisk(e.cb, format_)), true; }, error))
      << error;
  for (uint32_t i = 1; i <= 300; i += 2) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({Full(), 50}, i + 1000), error)) << error;
  }
  for (uint32_t i = 2; i <= 300; i += 4) ASSERT_TRUE(file->DeleteNode(Message(i), error)) << error;
  for (uint32_t i = 301; i <= 400; ++i) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({Full(), Full()}, i), error)) << error;
  }
  ASSERT_TRUE(file->Commit(error)) << error;
  for (const auto& [ib, bytes] : committed) {
    ASSERT_EQ(FileBytes(path_, ib, bytes.size()), bytes) << "overwritten at " << pst::Hex(ib);
  }
}

TEST_P(NdbFileTest, ReplacingOneNodeOverAndOverDoesNotGrowTheFile) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(file->PutNode(Message(1), 0, Content({Full(), Full(), Full(), 900}, i), error))
        << error;
    ASSERT_TRUE(file->Commit(error)) << error;
  }
  EXPECT_EQ(file->FileSize(), kOneInterval);
  ASSERT_TRUE(file->Close(error)) << error;
  file = Open(false);
  ASSERT_NE(file, nullptr);
  ExpectNode(*file, Message(1), Content({Full(), Full(), Full(), 900}, 199));
  EXPECT_EQ(ExpectConsistent(*file).leakedBytes, 0u);
}

TEST_P(NdbFileTest, GrowingOverManyIntervalsKeepsMapsAndHeaderRight) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  // About 2.6 MB: eleven intervals, the second PMap (interval 8) among them.
  for (uint32_t i = 1; i <= 40; ++i) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content(std::vector<std::size_t>(8, Full()), i), error))
        << error;
    if (i % 10 == 0) {
      ASSERT_TRUE(file->Commit(error)) << error;
    }
  }
  ASSERT_TRUE(file->Close(error)) << error;
  std::vector<uint8_t> bytes = FileBytes(path_);
  file = Open(false);
  ASSERT_NE(file, nullptr);
  const pst::Root& root = file->GetHeader().root;
  EXPECT_EQ(bytes.size(), root.ibFileEof);
  EXPECT_EQ((root.ibFileEof - pst::kFirstAMapOffset) % pst::kAMapCoverage, 0u);
  EXPECT_GE(root.ibFileEof, pst::kFirstAMapOffset + 9 * pst::kAMapCoverage);
  EXPECT_EQ(root.ibAMapLast, root.ibFileEof - pst::kAMapCoverage);
  uint64_t pmap8 = pst::kFirstAMapOffset + 8 * pst::kAMapCoverage + pst::kPageSize;
  EXPECT_EQ(bytes[pmap8 + Layout().pageDataSize], 0x83);
  for (uint32_t i = 1; i <= 40; ++i) {
    ExpectNode(*file, Message(i), Content(std::vector<std::size_t>(8, Full()), i));
  }
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  EXPECT_EQ(report.leakedBytes, 0u);
}

TEST_P(NdbFileTest, FilesOfEveryEncodingAreReadAndWrittenInTheirEncoding) {
  // Files with unencoded or cyclically encoded blocks are made from one of ours by recoding
  // every data block in place and changing bCryptMethod.
  NodeContent first = Content({Full(), 700}, 1);
  NodeContent second = Content({333}, 2);
  for (pst::CryptMethod method : {pst::CryptMethod::kNone, pst::CryptMethod::kCyclic}) {
    std::string path = dir_ / ("encoding" + std::to_string(static_cast<int>(method)) + ".pst");
    std::string error;
    auto file = Create(path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->PutNode(Message(1), 0, first, error)) << error;
    ASSERT_TRUE(file->Close(error)) << error;
    file = NdbFile::Open(path, false, error);
    ASSERT_NE(file, nullptr) << error;
    std::vector<BlockEntry> blocks;
    ASSERT_TRUE(
        file->ForEachBlock([&](const BlockEntry& e) { return blocks.push_back(e), true; }, error))
        << error;
    file.reset();
    for (const BlockEntry& e : blocks) {
      if (pst::IsInternalBid(e.bid)) continue;
      std::vector<uint8_t> image = FileBytes(path, e.ib, pst::BlockSizeOnDisk(e.cb, format_));
      pst::DecodeBlockData(pst::CryptMethod::kPermute, e.bid, image.data(), e.cb);
      pst::EncodeBlockData(method, e.bid, image.data(), e.cb);
      pst::Put32(image.data() + image.size() - Layout().blockTrailerSize + Layout().trailerCrcAt,
                 pst::ComputeCrc(image.data(), e.cb));
      ndb_test::WriteBytesAt(path, e.ib, image);
    }
    std::vector<uint8_t> raw = FileBytes(path, 0, Layout().headerSize);
    pst::Header header;
    ASSERT_TRUE(pst::ParseHeader(raw.data(), raw.size(), header, error)) << error;
    header.cryptMethod = method;
    ndb_test::WriteBytesAt(path, 0, pst::SerializeHeader(header));

    file = NdbFile::Open(path, true, error);
    ASSERT_NE(file, nullptr) << error;
    ExpectNode(*file, Message(1), first);
    ASSERT_TRUE(file->PutNode(Message(2), 0, second, error)) << error;
    NodeContent prepared = Content({Full(), 500}, 3);
    NdbFile::PrepareImages(prepared, method, format_);
    EXPECT_EQ(prepared.images.empty(), method == pst::CryptMethod::kCyclic);
    ASSERT_TRUE(file->PutNode(Message(3), 0, prepared, error)) << error;
    ASSERT_TRUE(file->Close(error)) << error;
    file = NdbFile::Open(path, false, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->GetHeader().cryptMethod, method);
    ExpectNode(*file, Message(1), first);
    ExpectNode(*file, Message(2), second);
    ExpectNode(*file, Message(3), Content({Full(), 500}, 3));
    NodeEntry entry;
    ASSERT_TRUE(file->FindNode(Message(2), entry, error)) << error;
    BlockEntry block;
    bool found = false;
    ASSERT_TRUE(file->FindBlock(entry.dataBid, block, found, error)) << error;
    std::vector<uint8_t> stored = FileBytes(path, block.ib, block.cb);
    pst::DecodeBlockData(method, block.bid, stored.data(), stored.size());
    EXPECT_EQ(stored, second.blocks[0]);
    ExpectConsistent(*file);
  }
}

TEST_P(NdbFileTest, MapsAreInvalidOnDiskWhileASessionWrites) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  ASSERT_TRUE(file->Close(error)) << error;
  file = Open(true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DiskAMapState(), 2);
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({10}, 1), error)) << error;
  EXPECT_EQ(DiskAMapState(), 0);  // marked before the first block was written
  ASSERT_TRUE(file->Commit(error)) << error;
  EXPECT_EQ(DiskAMapState(), 0);
  ASSERT_TRUE(file->Close(error)) << error;
  EXPECT_EQ(DiskAMapState(), 2);
  file = Open(false);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> dlist = FileBytes(path_, pst::kDListOffset, pst::kPageSize);
  EXPECT_TRUE(pst::CheckPageTrailer(dlist.data(), pst::PageType::kDList, pst::kDListOffset,
                                    file->GetHeader().bidNextP, error, format_))
      << error;
}

TEST_P(NdbFileTest, DroppingTheFileWithoutCloseKeepsTheLastCommit) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({Full(), 5}, 1), error)) << error;
  ASSERT_TRUE(file->Commit(error)) << error;
  ASSERT_TRUE(file->PutNode(Message(2), 0, Content({Full(), 6}, 2), error)) << error;
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({3}, 3), error)) << error;
  file.reset();
  EXPECT_EQ(DiskAMapState(), 0);

  file = Open(true);  // rebuilds the maps: the dropped transaction's blocks are free again
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DiskAMapState(), 2);
  ExpectNode(*file, Message(1), Content({Full(), 5}, 1));
  NodeEntry entry;
  bool found = true;
  ASSERT_TRUE(file->FindNode(Message(2), entry, found, error)) << error;
  EXPECT_FALSE(found);
  EXPECT_EQ(ExpectConsistent(*file).leakedBytes, 0u);
}

TEST_P(NdbFileTest, NewNidCountsPerTypeAndIsSavedByCommit) {
  auto file = Create();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->NewNid(pst::kNidTypeNormalFolder),
            pst::MakeNid(pst::kNidTypeNormalFolder, 0x401));
  EXPECT_EQ(file->NewNid(pst::kNidTypeNormalFolder),
            pst::MakeNid(pst::kNidTypeNormalFolder, 0x402));
  EXPECT_EQ(file->NewNid(pst::kNidTypeNormalMessage),
            pst::MakeNid(pst::kNidTypeNormalMessage, 0x10001));
  EXPECT_EQ(file->NewNid(32), 0u);
  std::string error;
  ASSERT_TRUE(file->Close(error)) << error;
  file = Open(true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->NewNid(pst::kNidTypeNormalFolder),
            pst::MakeNid(pst::kNidTypeNormalFolder, 0x403));
  file.reset();
  file = Open(false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->NewNid(pst::kNidTypeNormalFolder), 0u);  // read-only
}

TEST_P(NdbFileTest, CountersBehindTheFileAreSkippedNotReused) {
  // A header whose counters lag behind the file (another tool's, or damage) must not lead to a
  // NID or BID being handed out twice, which would replace what is there.
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  NodeContent kept = Content({Full(), 10}, 1);
  ASSERT_TRUE(file->PutNode(Message(0x10001), 0, kept, error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;
  std::vector<uint8_t> raw = FileBytes(path_, 0, Layout().headerSize);
  pst::Header header;
  ASSERT_TRUE(pst::ParseHeader(raw.data(), raw.size(), header, error)) << error;
  header.bidNextB = 4;
  ndb_test::WriteBytesAt(path_, 0, pst::SerializeHeader(header));

  file = Open(true);
  ASSERT_NE(file, nullptr);
  NID nid = file->NewNid(pst::kNidTypeNormalMessage);
  EXPECT_EQ(nid, Message(0x10002));
  ASSERT_TRUE(file->PutNode(nid, 0, Content({Full(), 20}, 2), error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;
  file = Open(false);
  ASSERT_NE(file, nullptr);
  ExpectNode(*file, Message(0x10001), kept);
  ExpectNode(*file, nid, Content({Full(), 20}, 2));
  ExpectConsistent(*file);
}

TEST_P(NdbFileTest, OneNodeInABigFileWritesOnlyItsTwoTreePaths) {
  // The cost of adding a node must not depend on how many nodes the file holds: a commit
  // writes the changed path of each tree, nothing else.
  auto file = Create();
  ASSERT_NE(file, nullptr);
  std::string error;
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({100}, 1), error)) << error;
  ASSERT_TRUE(file->Commit(error)) << error;
  EXPECT_EQ(file->LastCommitStats().pagesWritten, 2u);
  for (uint32_t i = 2; i <= 6000; ++i) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({100}, i), error)) << error;
  }
  ASSERT_TRUE(file->Commit(error)) << error;
  pst_test::ConsistencyReport report = ExpectConsistent(*file);
  ASSERT_GE(report.nbtHeight, 3u);
  for (uint32_t i : {6001u, 6002u, 10u}) {
    ASSERT_TRUE(file->PutNode(Message(i), 0, Content({100}, i), error)) << error;
    ASSERT_TRUE(file->Commit(error)) << error;
    // A path, plus one page a level where a page splits.
    EXPECT_LE(file->LastCommitStats().pagesWritten, 2 * (report.nbtHeight + report.bbtHeight));
    EXPECT_EQ(file->LastCommitStats().blocksWritten, 1u);
  }
  // Trees built in key order stay dense: leaves nearly full.
  EXPECT_LE(report.nbtPages, 6000 / 15 + 6000 / 15 / 19 + 3);
}

// A large file goes to the disk along the way on a thread of the engine's own, through a
// descriptor of its own: the file stays locked for its writer while that thread holds it, the
// lock goes with the close, and a flush that failed there fails the close, since the system tells
// only the descriptor that asked.
TEST_P(NdbFileTest, LargeFileIsFlushedAlongTheWay) {
  for (const Fault fault : {Fault::kNone, Fault::kFlushFails}) {
    SCOPED_TRACE(pst_test::FaultName(fault));
    std::filesystem::remove(path_);
    auto created = Create();
    ASSERT_NE(created, nullptr);
    std::string error;
    ASSERT_TRUE(created->Close(error)) << error;
    auto plan = std::make_shared<FaultPlan>();
    plan->fault = fault;
    pst::NdbOpenOptions options;
    options.writable = true;
    options.openFile = pst_test::FaultyOpener(plan);
    pst::NdbOpenError why{};
    auto file = NdbFile::Open(path_, options, why, error);
    ASSERT_NE(file, nullptr) << error;
    // Some 24 MB of committed blocks: the writing started at every 4 MB, a flush at 16 MB.
    const NodeContent big = Content(std::vector<std::size_t>(256, Full()), 9);
    for (uint32_t i = 1; i <= 12; ++i) {
      ASSERT_TRUE(file->PutNode(Message(i), 0, big, error)) << error;
      ASSERT_TRUE(file->Commit(error)) << error;
    }
    EXPECT_EQ(plan->duplicates, 1u) << "one descriptor for the file's flushes";
    EXPECT_EQ(NdbFile::Open(path_, true, error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    const bool closed = file->Close(error);
    if (fault == Fault::kNone) {
      EXPECT_TRUE(closed) << error;
    } else {
      EXPECT_FALSE(closed);
      EXPECT_NE(error.find("cannot flush"), std::string::npos) << error;
    }
    // The flushing thread's descriptor went with the close: the next writer gets the file, with
    // every commit in it.
    auto again = NdbFile::Open(path_, true, error);
    ASSERT_NE(again, nullptr) << error;
    ExpectNode(*again, Message(12), big);
    ASSERT_TRUE(again->Close(error)) << error;
  }
}

TEST_P(NdbFileTest, MisuseAndMissingThingsGiveTexts) {
  std::string error;
  EXPECT_EQ(NdbFile::Open(dir_ / "missing.pst", false, error), nullptr);
  EXPECT_NE(error.find("missing.pst"), std::string::npos) << error;
  testing_support::WriteFileText(dir_ / "text.pst", std::string(1000, 'x'));
  EXPECT_EQ(NdbFile::Open(dir_ / "text.pst", false, error), nullptr);
  EXPECT_NE(error.find("not a PST file"), std::string::npos) << error;

  auto file = Create();
  ASSERT_NE(file, nullptr);
  uint64_t size = file->FileSize();
  NodeContent tooBig;
  tooBig.blocks.push_back(Bytes(Full() + 1, 1));
  EXPECT_FALSE(file->PutNode(Message(1), 0, tooBig, error));
  EXPECT_NE(error.find("larger than " + std::to_string(Full())), std::string::npos) << error;
  NodeContent stalePrepared = Content({100}, 1);
  NdbFile::PrepareImages(stalePrepared, file->Encoding(), format_);
  stalePrepared.blocks[0].resize(1000);
  EXPECT_FALSE(file->PutNode(Message(1), 0, stalePrepared, error));
  EXPECT_NE(error.find("prepared images do not match"), std::string::npos) << error;
  EXPECT_FALSE(file->PutNode(0, 0, Content({1}, 1), error));
  EXPECT_FALSE(file->DeleteNode(Message(9), error));
  EXPECT_NE(error.find("not in the file"), std::string::npos) << error;
  NodeEntry entry;
  EXPECT_FALSE(file->FindNode(Message(9), entry, error));
  EXPECT_EQ(file->OpenNode(Message(9), error), nullptr);
  Bytes data;
  EXPECT_FALSE(file->ReadBlock(0x1234, data, error));
  EXPECT_NE(error.find("not in the block tree"), std::string::npos) << error;
  // Nothing was written by the refused calls: the maps are still valid on disk.
  EXPECT_EQ(file->FileSize(), size);
  EXPECT_EQ(DiskAMapState(), 2);

  // A second writer is kept out while the file is open for writing; a reader is let in.
  EXPECT_EQ(NdbFile::Open(path_, true, error), nullptr);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_NE(NdbFile::Open(path_, false, error), nullptr) << error;

  // Changing the file while walking it is refused, not undefined.
  ASSERT_TRUE(file->PutNode(Message(1), 0, Content({1}, 1), error)) << error;
  std::string inner;
  ASSERT_TRUE(file->ForEachNode(
      [&](const NodeEntry&) {
        EXPECT_FALSE(file->PutNode(Message(2), 0, Content({1}, 1), inner));
        return true;
      },
      error))
      << error;
  EXPECT_NE(inner.find("walked"), std::string::npos) << inner;
  ASSERT_TRUE(file->Close(error)) << error;
  EXPECT_FALSE(file->PutNode(Message(2), 0, Content({1}, 1), error));

  file = Open(false);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->PutNode(Message(2), 0, Content({1}, 1), error));
  EXPECT_NE(error.find("reading only"), std::string::npos) << error;
  EXPECT_FALSE(file->Commit(error));
}

}  // namespace
