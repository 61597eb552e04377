// A store that grows past 2 GB (and an ANSI one that stops just below it): the allocation maps keep growing, the first FPMap page appears
// where the format puts it (after the first 1,024 PMaps), the file stays valid, a message written
// after the 2 GB mark (with an attachment of 16 MB, a data tree of XBLOCKs) lies there and comes
// back through our reader, readpst and pffexport, and a writer that opens the big file again goes
// on adding.
//
// The first 2 GB are filled with internal nodes of opaque data rather than messages: what matters
// to the allocation maps is the space, and the readers then have only the few messages to export
// (they would otherwise write 2 GB of attachments again). The file is real and is removed
// afterwards; the test is skipped when the temporary folder has too little free space.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../MessagingTestUtil.h"
#include "../oracle/OracleTools.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

namespace fs = std::filesystem;
using oracle_tools::HaveTool;
using oracle_tools::ReadText;
using oracle_tools::RunTool;

constexpr uint64_t kTwoGb = 2ull << 30;
constexpr std::size_t kAttachmentSize = 128u << 20;
// The file, and pffexport's copy of every attachment beside it.
constexpr uint64_t kSpaceNeeded = 5ull << 30;
constexpr uint64_t kFirstFpmapOffset = 0x7C004800;

uint64_t FreeSpace(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

class Clock {
 public:
  void Lap(const char* what) {
    const auto now = std::chrono::steady_clock::now();
    std::printf("  %-40s %6.1f s\n", what, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The file offset of a message's first data block.
uint64_t DataOffsetOf(PstStore& store, NID message) {
  std::string error;
  NodeEntry node;
  EXPECT_TRUE(store.Ndb().FindNode(message, node, error)) << error;
  BlockEntry block;
  bool found = false;
  EXPECT_TRUE(store.Ndb().FindBlock(NormalizeBid(node.dataBid), block, found, error) && found) << error;
  return block.ib;
}

// Internal nodes, each with a sub-node of `megabytes` of opaque data (data that differs from block
// to block), until the file reaches `until` or a change is refused (its text in `refusal`).
void FillWithOpaqueData(PstStore& store, std::size_t maxBlockData, std::size_t megabytes, uint64_t until,
                        std::string& refusal) {
  NodeContent filler;
  NodeContent& data = filler.subnodes[MakeNid(kNidTypeLtp, 1)];
  data.blocks.resize(megabytes * 1024 * 1024 / maxBlockData);
  uint32_t seed = 0;
  for (Bytes& block : data.blocks) block = PatternBytes(maxBlockData, ++seed);
  std::string error;
  while (store.FileSize() < until) {
    const NID nid = store.Ndb().NewNid(kNidTypeInternal);
    ASSERT_NE(nid, 0u);
    data.blocks[0][0] = static_cast<uint8_t>(nid);
    if (!store.Ndb().PutNode(nid, 0, filler, refusal)) return;
    ASSERT_TRUE(store.Ndb().Commit(error)) << error;
  }
}

// The message the readers must find: in the top folder `folder` of the store `storeName`, with
// its body text and one attachment.
struct LateMessage {
  std::string storeName, folder, subject, body, attachmentName;
  Bytes attachment;
};

// readpst and pffexport (where installed) export the file without an error and find the message
// whole.
void ExpectTheReadersFind(const testing_support::TempDir& dir, const std::string& path, const LateMessage& late,
                          Clock& clock) {
  if (HaveTool("readpst")) {
    const std::string out = dir / "readpst";
    fs::create_directory(out);
    std::string log;
    ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-8", "-o", out, path}, log), 0) << log;
    for (const char* bad : {"rror", "RROR", "arning", "ailed", "nable"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
    bool seen = false;
    for (const auto& entry : fs::directory_iterator(fs::path(out) / late.storeName / late.folder)) {
      const std::string text = ReadText(entry.path());
      if (text.find("Subject: " + late.subject) == std::string::npos) continue;
      seen = true;
      EXPECT_NE(text.find(late.body), std::string::npos);
      const std::string attachment = ReadText(entry.path().string() + "-" + late.attachmentName);
      EXPECT_EQ(Sha(Bytes(attachment.begin(), attachment.end())), Sha(late.attachment));
    }
    EXPECT_TRUE(seen) << log;
    fs::remove_all(out);
    clock.Lap("readpst");
  }
  if (HaveTool("pffexport")) {
    const std::string target = dir / "pff";
    std::string log;
    ASSERT_EQ(RunTool({"pffexport", "-m", "items", "-t", target, path}, log), 0) << log;
    for (const char* bad : {"rror", "nable"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
    bool seen = false;
    for (const auto& m : oracle_tools::PffMessages(fs::path(target + ".export") / "Top of Outlook data file" / late.folder)) {
      if (ReadText(m / "OutlookHeaders.txt").find(late.subject) == std::string::npos) continue;
      seen = true;
      EXPECT_NE(ReadText(m / "Message.txt").find(late.body), std::string::npos);
      const std::string attachment = ReadText(m / "Attachments" / ("1_" + late.attachmentName));
      EXPECT_EQ(Sha(Bytes(attachment.begin(), attachment.end())), Sha(late.attachment));
    }
    EXPECT_TRUE(seen) << log;
    fs::remove_all(target + ".export");
    clock.Lap("pffexport");
  }
}

TEST(LargeFile, GrowsPast2GbAndStaysReadable) {
  testing_support::TempDir dir;
  if (FreeSpace(dir.path()) < kSpaceNeeded) {
    GTEST_SKIP() << "needs " << (kSpaceNeeded >> 30) << " GB free in " << dir.path();
  }
  Clock clock;
  const std::string path = dir / "large.pst";
  std::string error;
  auto store = PstStore::Create(path, "Gross", error);
  ASSERT_TRUE(store) << error;
  NID late = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Nach 2 GB", "IPF.Note", late, error)) << error;

  // Internal nodes up to just past 2 GB, each with a sub-node of 256 MB.
  std::string refusal;
  ASSERT_NO_FATAL_FAILURE(FillWithOpaqueData(*store, kMaxBlockData, 256, kTwoGb + (8u << 20), refusal));
  ASSERT_TRUE(refusal.empty()) << refusal;
  clock.Lap("written past 2 GB");

  MessageData after = UnicodeMessage("Nach der Grenze", "Dieser Text liegt hinter 2 GB.\r\n");
  const Bytes big = PatternBytes(16u << 20, 9);
  after.attachments.push_back(MakeFileAttachment("hinten.bin", big));
  NID afterNid = 0;
  ASSERT_TRUE(store->AddMessage(late, after, afterNid, error)) << error;
  EXPECT_GT(DataOffsetOf(*store, afterNid), kTwoGb);
  ASSERT_TRUE(store->Close(error)) << error;
  clock.Lap("closed");

  // The first FPMap page, where the format puts it.
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kFirstFpmapOffset + 496));
    char type[2] = {};
    in.read(type, 2);
    EXPECT_EQ(static_cast<uint8_t>(type[0]), 0x85);
    EXPECT_EQ(static_cast<uint8_t>(type[1]), 0x85);
  }

  // Opened again for writing (the maps are read, not rebuilt), it takes one more message.
  store = PstStore::Open(path, true, error);
  ASSERT_TRUE(store) << error;
  clock.Lap("reopened");
  NID again = 0;
  ASSERT_TRUE(store->AddMessage(late, UnicodeMessage("Noch eine", "Wieder geöffnet.\r\n"), again, error)) << error;
  ASSERT_TRUE(store->Close(error)) << error;

  oracle_tools::ExpectValid(path);
  clock.Lap("pstcheck");

  store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  MessageData back;
  ASSERT_TRUE(store->ReadMessage(afterNid, back, error)) << error;
  ASSERT_EQ(back.attachments.size(), 1u);
  EXPECT_EQ(Sha(back.attachments[0].data), Sha(big));
  clock.Lap("read back");
  store.reset();

  ExpectTheReadersFind(dir, path, {"Gross", "Nach 2 GB", "Nach der Grenze", "Dieser Text liegt hinter 2 GB.", "hinten.bin", big},
                       clock);
  fs::remove(path);
  clock.Lap("removed");
}

// An ANSI file filled to its largest size (0x7C004400, just below 2 GB): the change that would
// pass it is refused with the limit's text before it writes anything, the file ends below it, stays
// valid with an FMap in every 496th interval from the 128th, and a message written near its end
// comes back through our reader, readpst and pffexport.
TEST(LargeFile, AnAnsiFileFilledToItsLargestSizeStaysValidAndReadable) {
  testing_support::TempDir dir;
  if (FreeSpace(dir.path()) < kSpaceNeeded) {
    GTEST_SKIP() << "needs " << (kSpaceNeeded >> 30) << " GB free in " << dir.path();
  }
  Clock clock;
  const std::string path = dir / "ansi.pst";
  std::string error;
  auto store = PstStore::Create(path, "Alt", error, FileFormat::kAnsi);
  ASSERT_TRUE(store) << error;
  ASSERT_EQ(store->LargestFileSize(), kAnsiMaxFileSize);
  NID late = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Am Ende", "IPF.Note", late, error)) << error;
  std::string refusal;
  ASSERT_NO_FATAL_FAILURE(
      FillWithOpaqueData(*store, kAnsiLayout.maxBlockData, 256, kAnsiMaxFileSize - (320u << 20), refusal));
  ASSERT_TRUE(refusal.empty()) << refusal;
  clock.Lap("written to 300 MB below the limit");
  MessageData near = UnicodeMessage("Kurz vor der Grenze", "Dieser Text liegt am Ende.\r\n");
  const Bytes big = PatternBytes(16u << 20, 11);
  near.attachments.push_back(MakeFileAttachment("ende.bin", big));
  NID nearNid = 0;
  ASSERT_TRUE(store->AddMessage(late, near, nearNid, error)) << error;
  EXPECT_GT(DataOffsetOf(*store, nearNid), kAnsiMaxFileSize - (400u << 20));
  // Then 8 MB at a time until a change is refused: the file's end reaches the limit before the
  // space inside it is taken.
  ASSERT_NO_FATAL_FAILURE(FillWithOpaqueData(*store, kAnsiLayout.maxBlockData, 8, UINT64_MAX, refusal));
  EXPECT_EQ(refusal, NdbFile::AnsiLimitText());
  EXPECT_LE(store->FileSize(), kAnsiMaxFileSize);
  EXPECT_GT(store->FileSize(), kAnsiMaxFileSize - (16u << 20));
  NID refused = 0;
  EXPECT_FALSE(store->AddMessage(late, UnicodeMessage("Zu viel", "x"), refused, error));
  EXPECT_EQ(error, PstStore::LargestFileSizeText());
  ASSERT_TRUE(store->Close(error)) << error;
  store.reset();
  EXPECT_LE(fs::file_size(path), kAnsiMaxFileSize);
  clock.Lap("filled to the limit and closed");

  oracle_tools::ExpectValid(path);
  clock.Lap("pstcheck");
  store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  EXPECT_TRUE(store->IsAnsi());
  MessageData back;
  ASSERT_TRUE(store->ReadMessage(nearNid, back, error)) << error;
  ASSERT_EQ(back.attachments.size(), 1u);
  EXPECT_EQ(Sha(back.attachments[0].data), Sha(big));
  store.reset();

  ExpectTheReadersFind(dir, path, {"Alt", "Am Ende", "Kurz vor der Grenze", "Dieser Text liegt am Ende.", "ende.bin", big},
                       clock);
  fs::remove(path);
}

}  // namespace
}  // namespace msg_test
