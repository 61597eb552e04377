// Our reader against the reference files Outlook and a public library wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/ndb/NdbTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using pst::BlockEntry;
using pst::BtPageInfo;
using pst::Bytes;
using pst_test::ConsistencyReport;
using pst::NdbFile;
using pst::NodeEntry;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::string Reference(const std::string& name) { return testing_support::ReferenceFile("pst/" + name); }

struct ReferenceFile {
  const char* name;
  uint16_t version;  // 23 Unicode, 14 ANSI
  uint64_t nodes;    // entries of the node tree (a dump of the file)
  uint64_t blocks;
};

// Counts from an independent dump of each file's trees.
const ReferenceFile kReferenceFiles[] = {
    {"outlook-empty.pst", 23, 47, 31}, {"sample1.pst", 23, 52, 61},
    {"submessage.pst", 23, 47, 50},    {"test_unicode.pst", 23, 48, 41},
    {"sample2.pst", 14, 52, 60},       {"test_ansi.pst", 14, 47, 38},
};

class ReferenceTrees : public ::testing::TestWithParam<ReferenceFile> {};

// Reads every node completely, sub-nodes at every depth included.
void ReadAll(pst::INodeSource& source, uint64_t& bytes, uint64_t& subnodes) {
  std::string error;
  std::vector<Bytes> blocks;
  ASSERT_TRUE(source.ReadBlocks(blocks, error)) << error;
  for (const Bytes& b : blocks) {
    EXPECT_LE(b.size(), source.MaxBlockData());
    bytes += b.size();
  }
  std::vector<pst::NID> nids;
  ASSERT_TRUE(source.ListSubnodes(nids, error)) << error;
  for (pst::NID nid : nids) {
    auto sub = source.OpenSubnode(nid, error);
    ASSERT_NE(sub, nullptr) << error;
    EXPECT_EQ(sub->Nid(), nid);
    ++subnodes;
    ReadAll(*sub, bytes, subnodes);
  }
}

TEST_P(ReferenceTrees, OpensWalksInKeyOrderAndReadsEveryNode) {
  std::string error;
  auto file = NdbFile::Open(Reference(GetParam().name), false, error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(file->GetHeader().wVer, GetParam().version);
  EXPECT_EQ(file->Format(),
            GetParam().version == 14 ? pst::FileFormat::kAnsi : pst::FileFormat::kUnicode);
  EXPECT_EQ(file->GetHeader().cryptMethod, pst::CryptMethod::kPermute);

  std::vector<NodeEntry> nodes;
  ASSERT_TRUE(file->ForEachNode(
      [&](const NodeEntry& e) {
        nodes.push_back(e);
        return true;
      },
      error))
      << error;
  EXPECT_EQ(nodes.size(), GetParam().nodes);
  for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_LT(nodes[i - 1].nid, nodes[i].nid);

  std::vector<BlockEntry> blocks;
  ASSERT_TRUE(file->ForEachBlock(
      [&](const BlockEntry& e) {
        blocks.push_back(e);
        return true;
      },
      error))
      << error;
  EXPECT_EQ(blocks.size(), GetParam().blocks);
  for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_LT(blocks[i - 1].bid, blocks[i].bid);

  // Pages are reported parent first, with levels falling by one towards the leaves.
  for (bool nodeTree : {true, false}) {
    std::vector<BtPageInfo> pages;
    auto collect = [&](const BtPageInfo& p) {
      pages.push_back(p);
      return true;
    };
    ASSERT_TRUE(nodeTree ? file->WalkNodeTreePages(collect, error)
                         : file->WalkBlockTreePages(collect, error))
        << error;
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].depth, 0u);
    for (const BtPageInfo& p : pages) EXPECT_EQ(p.level + p.depth, pages[0].level);
  }

  uint64_t bytes = 0;
  uint64_t subnodes = 0;
  for (const NodeEntry& e : nodes) {
    auto source = file->OpenNode(e.nid, error);
    ASSERT_NE(source, nullptr) << error;
    ReadAll(*source, bytes, subnodes);
  }
  EXPECT_GT(bytes, 0u);

  ConsistencyReport report;
  ASSERT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_EQ(report.nodes, GetParam().nodes);
  EXPECT_EQ(report.blocks, GetParam().blocks);
  EXPECT_TRUE(report.amapChecked);
  EXPECT_EQ(report.freeBytes, file->GetHeader().root.cbAMapFree);
  EXPECT_TRUE(file->Close(error)) << error;
}

TEST_P(ReferenceTrees, DecodedHeapsCarryTheHeapSignature) {
  // Every node of these files starts with a heap (HNHDR: bSig 0xEC at offset 2), so a wrong
  // decode table shows at once.
  std::string error;
  auto file = NdbFile::Open(Reference(GetParam().name), false, error);
  ASSERT_NE(file, nullptr) << error;
  int heaps = 0;
  ASSERT_TRUE(file->ForEachNode(
      [&](const NodeEntry& e) {
        std::vector<Bytes> blocks;
        if (e.dataBid == 0 || pst::NidTypeOf(e.nid) == pst::kNidTypeSearchUpdateQueue ||
            pst::NidTypeOf(e.nid) == pst::kNidTypeSearchCriteriaObject) {
          return true;
        }
        EXPECT_TRUE(file->ReadDataTree(e.dataBid, blocks, error)) << error;
        if (!blocks.empty() && blocks[0].size() >= 4 && blocks[0][2] == 0xEC) ++heaps;
        return true;
      },
      error))
      << error;
  EXPECT_GT(heaps, 10);
}

INSTANTIATE_TEST_SUITE_P(Files, ReferenceTrees, ::testing::ValuesIn(kReferenceFiles),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.')) == "outlook-empty"
                                      ? std::string("outlook_empty")
                                      : name.substr(0, name.find('.'));
                         });

// Adds a node of two blocks (a full ANSI block and a small one) to a copy of an ANSI reference
// file, replaces one of Outlook's, and checks the file as the next reader opens it.
void ExpectAnsiCopyTakesChanges(const std::string& path) {
  std::string error;
  auto file = NdbFile::Open(path, true, error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_EQ(file->Format(), pst::FileFormat::kAnsi);
  const uint64_t reserved = file->GetHeader().root.cbPMapFree;
  pst::NodeContent content;
  content.blocks.push_back(Bytes(pst::kAnsiLayout.maxBlockData, 0x5A));
  content.blocks.push_back(Bytes(300, 0xA5));
  content.subnodes[0x41].blocks.push_back(Bytes(20, 1));
  const pst::NID nid = file->NewNid(pst::kNidTypeNormalMessage);
  ASSERT_NE(nid, 0u);
  ASSERT_TRUE(file->PutNode(nid, 0x8022, content, error)) << error;
  std::vector<NodeEntry> nodes;
  ASSERT_TRUE(file->ForEachNode([&](const NodeEntry& e) { return nodes.push_back(e), true; }, error)) << error;
  const NodeEntry& outlooks = nodes.front();
  auto source = file->OpenNode(outlooks.nid, error);
  ASSERT_NE(source, nullptr) << error;
  pst::NodeContent rewritten;
  ASSERT_TRUE(ndb_test::ReadContent(*source, rewritten, error)) << error;
  ASSERT_TRUE(file->PutNode(outlooks.nid, outlooks.parentNid, rewritten, error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;

  file = NdbFile::Open(path, false, error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(file->Format(), pst::FileFormat::kAnsi);
  EXPECT_EQ(file->GetHeader().wVer, pst::kVersionAnsi);
  ndb_test::ExpectNode(*file, nid, content);
  ndb_test::ExpectNode(*file, outlooks.nid, rewritten);
  ConsistencyReport report = ndb_test::ExpectConsistent(*file);
  EXPECT_EQ(report.nodes, nodes.size());
  // Pages Outlook reserved in its PMaps stay reserved.
  EXPECT_EQ(file->GetHeader().root.cbPMapFree, reserved);
}

TEST(ReferenceFiles, AnsiFilesTakeChangesInTheirOwnFormat) {
  for (const char* name : {"sample2.pst", "test_ansi.pst"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "ansi.pst";
    WriteFileBytes(path, ReadFileBytes(Reference(name)));
    ExpectAnsiCopyTakesChanges(path);
  }
}

TEST(ReferenceFiles, AnAnsiFileThatEndsInsideItsLastIntervalIsMadeWholeAndWritten) {
  // Outlook grows ANSI files by less than an interval at a time. Such a file is made from
  // sample2.pst by cutting off the free space after its last used byte (its maps then say nothing
  // of the space past its end, which is free).
  TempDir dir;
  const std::string path = dir / "short.pst";
  WriteFileBytes(path, ReadFileBytes(Reference("sample2.pst")));
  std::string error;
  uint64_t used = 0;
  {
    auto file = NdbFile::Open(path, false, error);
    ASSERT_NE(file, nullptr) << error;
    auto page = [&](const BtPageInfo& p) { return used = std::max(used, p.bref.ib + pst::kPageSize), true; };
    ASSERT_TRUE(file->WalkNodeTreePages(page, error)) << error;
    ASSERT_TRUE(file->WalkBlockTreePages(page, error)) << error;
    ASSERT_TRUE(file->ForEachBlock(
        [&](const BlockEntry& e) {
          return used = std::max(used, e.ib + pst::BlockSizeOnDisk(e.cb, pst::FileFormat::kAnsi)), true;
        },
        error))
        << error;
  }
  const uint64_t end = (used + pst::kPageSize - 1) / pst::kPageSize * pst::kPageSize;
  ASSERT_LT(end, pst::kFirstAMapOffset + pst::kAMapCoverage);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  bytes.resize(end);
  pst::Header header;
  ASSERT_TRUE(pst::ParseHeader(bytes.data(), bytes.size(), header, error)) << error;
  header.root.ibFileEof = end;
  const std::vector<uint8_t> image = pst::SerializeHeader(header);
  std::copy(image.begin(), image.end(), bytes.begin());
  WriteFileBytes(path, bytes);
  {
    auto file = NdbFile::Open(path, false, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->FileSize(), end);
  }
  ExpectAnsiCopyTakesChanges(path);
  auto file = NdbFile::Open(path, false, error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(file->FileSize(), pst::kFirstAMapOffset + pst::kAMapCoverage);
  EXPECT_EQ(ReadFileBytes(path).size(), file->FileSize());
}

TEST(ReferenceFiles, WritableCopyKeepsEveryNodeAndTakesANewOne) {
  // Opening Outlook's file for writing trusts its valid maps; a change and a close leave a file
  // that is still consistent, with Outlook's reference counts intact.
  TempDir dir;
  std::string path = dir / "copy.pst";
  WriteFileBytes(path, ReadFileBytes(Reference("outlook-empty.pst")));
  std::string error;
  auto file = NdbFile::Open(path, true, error);
  ASSERT_NE(file, nullptr) << error;
  pst::NodeContent content;
  content.blocks.push_back(Bytes(300, 0x5A));
  pst::NID nid = file->NewNid(pst::kNidTypeNormalMessage);
  EXPECT_EQ(nid, pst::MakeNid(pst::kNidTypeNormalMessage, 0x10001));
  ASSERT_TRUE(file->PutNode(nid, 0x8022, content, error)) << error;
  // Replacing a node whose block other nodes share only lowers the shared block's count.
  NodeEntry shared;
  ASSERT_TRUE(file->FindNode(0x60e, shared, error)) << error;
  ASSERT_TRUE(file->PutNode(0x60e, 0, content, error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;

  file = NdbFile::Open(path, false, error);
  ASSERT_NE(file, nullptr) << error;
  ConsistencyReport report;
  ASSERT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_EQ(report.nodes, 48u);
  BlockEntry block;
  bool found = false;
  ASSERT_TRUE(file->FindBlock(shared.dataBid, block, found, error)) << error;
  ASSERT_TRUE(found);
  EXPECT_EQ(block.cRef, 5);  // was 6 in Outlook's file
}

TEST(ReferenceFiles, ACommitKeepsThePagesOutlookReservesInItsPMaps) {
  // test_unicode.pst keeps pages reserved in its PMaps and counts them in cbPMapFree; a commit
  // that does not touch the PMaps must not pretend they are gone.
  TempDir dir;
  std::string path = dir / "copy.pst";
  WriteFileBytes(path, ReadFileBytes(Reference("test_unicode.pst")));
  std::string error;
  auto file = NdbFile::Open(path, true, error);
  ASSERT_NE(file, nullptr) << error;
  const uint64_t reserved = file->GetHeader().root.cbPMapFree;
  ASSERT_GT(reserved, 0u);
  pst::NodeContent content;
  content.blocks.push_back(Bytes(300, 0x5A));
  ASSERT_TRUE(file->PutNode(file->NewNid(pst::kNidTypeNormalMessage), 0x8022, content, error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;
  file = NdbFile::Open(path, false, error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(file->GetHeader().root.cbPMapFree, reserved);
}

TEST(ReferenceFiles, RewritingEveryNodeKeepsTheStoreReadableByAnIndependentReader) {
  // Every node of Outlook-made stores is read and written back through our writer: all blocks,
  // data trees, sub-node trees and pages are then ours. An independent reader must export
  // exactly what it exports from the originals (attachments, embedded messages and all).
  if (!ndb_test::OnPath("pffexport")) GTEST_SKIP() << "pffexport is not installed (pff-tools)";
  for (const char* name : {"sample1.pst", "submessage.pst"}) {
    TempDir dir;
    std::string copy = dir / "rewritten.pst";
    WriteFileBytes(copy, ReadFileBytes(Reference(name)));
    std::string error;
    auto file = NdbFile::Open(copy, true, error);
    ASSERT_NE(file, nullptr) << error;
    std::vector<NodeEntry> nodes;
    ASSERT_TRUE(
        file->ForEachNode([&](const NodeEntry& e) { return nodes.push_back(e), true; }, error))
        << error;
    for (const NodeEntry& node : nodes) {
      auto source = file->OpenNode(node.nid, error);
      ASSERT_NE(source, nullptr) << error;
      pst::NodeContent content;
      ASSERT_TRUE(ndb_test::ReadContent(*source, content, error)) << error;
      ASSERT_TRUE(file->PutNode(node.nid, node.parentNid, content, error)) << error;
    }
    ASSERT_TRUE(file->Close(error)) << error;
    file = NdbFile::Open(copy, false, error);
    ASSERT_NE(file, nullptr) << error;
    ConsistencyReport report = ndb_test::ExpectConsistent(*file);
    EXPECT_EQ(report.nodes, nodes.size());
    file.reset();

    std::string output;
    ASSERT_EQ(
        ndb_test::RunProgram({"pffexport", "-q", "-t", dir / "original", Reference(name)}, output),
        0)
        << output;
    ASSERT_EQ(ndb_test::RunProgram({"pffexport", "-q", "-t", dir / "ours", copy}, output), 0)
        << output;
    output.clear();
    EXPECT_EQ(
        ndb_test::RunProgram({"diff", "-r", dir / "original.export", dir / "ours.export"}, output),
        0)
        << name << ":\n"
        << output;
    std::vector<std::string> exported = testing_support::ListNames(dir / "ours.export");
    EXPECT_FALSE(exported.empty()) << name;
    // A second, unrelated reader lists the same folders and messages.
    if (ndb_test::OnPath("lspst")) {
      std::string original, ours;
      EXPECT_EQ(ndb_test::RunProgram({"lspst", Reference(name)}, original), 0) << original;
      EXPECT_EQ(ndb_test::RunProgram({"lspst", copy}, ours), 0) << ours;
      EXPECT_EQ(ours, original) << name;
      EXPECT_NE(ours.find("Email"), std::string::npos) << ours;
    }
  }
}

}  // namespace
