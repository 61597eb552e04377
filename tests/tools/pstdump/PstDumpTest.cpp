// pstdump on files whose sub-node entries lead back into their own tree: the dump ends at once,
// with an error, as the reader and pstcheck end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/support/TestSupport.h"

namespace {

using pst::Bytes;
using pst::NID;

struct Dump {
  int status = -1;
  std::string output;
  bool cut = false;  // more output than a bounded dump of the file could give
};

Dump RunDump(const std::string& path) {
  constexpr std::size_t kLimit = 4 << 20;
  Dump dump;
  const std::string command = std::string("timeout 60 '") + QV_PSTDUMP_PROGRAM + "' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return dump;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    dump.output.append(buffer, n);
    if (dump.output.size() > kLimit) {
      dump.cut = true;
      break;
    }
  }
  const int raw = ::pclose(pipe);  // a cut dump ends on its broken pipe
  dump.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return dump;
}

// A node with 300 sub-nodes, each with a sub-node of its own; then the sub-node tree of every
// entry of the node's SLBLOCK is made target(the SLBLOCK, the first entry's sub-node tree), the
// block sealed again.
void CraftFile(const std::string& path, NID& node,
               const std::function<pst::BID(pst::BID self, pst::BID first)>& target) {
  std::string error;
  {
    auto file = pst::NdbFile::Create(path, error);
    ASSERT_TRUE(file) << error;
    node = pst::MakeNid(pst::kNidTypeInternal, 0x400);
    pst::NodeContent content;
    content.blocks.push_back(Bytes(16, 0x11));
    for (uint32_t i = 1; i <= 300; ++i) {
      pst::NodeContent& sub = content.subnodes[pst::MakeNid(pst::kNidTypeInternal, i)];
      sub.blocks.push_back(Bytes(8, 0x22));
      sub.subnodes[pst::MakeNid(pst::kNidTypeInternal, 1)].blocks.push_back(Bytes(8, 0x33));
    }
    ASSERT_TRUE(file->PutNode(node, 0, content, error)) << error;
    ASSERT_TRUE(file->Close(error)) << error;
  }
  auto file = pst::NdbFile::Open(path, false, error);
  ASSERT_TRUE(file) << error;
  pst::NodeEntry entry;
  ASSERT_TRUE(file->FindNode(node, entry, error)) << error;
  pst::BlockEntry block;
  bool found = false;
  ASSERT_TRUE(file->FindBlock(entry.subBid, block, found, error) && found) << error;
  file.reset();

  Bytes bytes = testing_support::ReadFileBytes(path);
  // SLBLOCK: btype, cLevel, cEnt, padding, then entries of NID, data BID and sub-node BID.
  Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(block.ib),
             bytes.begin() + static_cast<std::ptrdiff_t>(block.ib + block.cb));
  ASSERT_EQ(data[0], 0x02);
  ASSERT_EQ(data[1], 0x00);
  const std::size_t count = pst::Get16(&data[2]);
  ASSERT_EQ(count, 300u);
  const pst::BID first = pst::Get64(&data[8 + 16]);
  for (std::size_t i = 0; i < count; ++i) pst::Put64(&data[8 + 24 * i + 16], target(block.bid, first));
  const auto image = pst::BuildBlockImage(data.data(), data.size(), block.bid, block.ib, pst::CryptMethod::kPermute);
  std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block.ib));
  testing_support::WriteFileBytes(path, bytes);
}

TEST(PstDump, SubnodeEntriesThatLoopEndTheDump) {
  testing_support::TempDir dir;
  const std::string path = dir / "loop.pst";
  NID node = 0;
  // Every sub-node's own tree is the node's tree: 300 ways down, 32 levels deep, before.
  CraftFile(path, node, [](pst::BID self, pst::BID) { return self; });
  const Dump dump = RunDump(path);
  EXPECT_FALSE(dump.cut) << "the dump did not end";
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.output.find("the sub-node entries loop"), std::string::npos) << dump.output.substr(0, 4000);
}

TEST(PstDump, SubnodeTreesReachedManyTimesAreShownOnce) {
  testing_support::TempDir dir;
  const std::string path = dir / "shared.pst";
  NID node = 0;
  // Every entry leads to the sub-node tree of the first sub-node.
  CraftFile(path, node, [](pst::BID, pst::BID first) { return first; });
  const Dump dump = RunDump(path);
  EXPECT_FALSE(dump.cut) << "the dump did not end";
  EXPECT_EQ(dump.status, 0) << dump.output.substr(0, 4000);
  std::size_t repeats = 0;
  for (std::size_t at = 0; (at = dump.output.find(", shown above", at)) != std::string::npos; ++at) ++repeats;
  EXPECT_EQ(repeats, 299u);
}

}  // namespace
