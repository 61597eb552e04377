// Adding a message to a folder that already holds 100,000 messages costs what it costs in an
// empty folder: the folder's contents table is written at flush, not per message.
#include <gtest/gtest.h>

#include <chrono>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

constexpr uint32_t kBigFolderRows = 100000;

TEST(AddCost, AddingToAFullFolderCostsWhatItCostsInAnEmptyOne) {
  testing_support::TempDir dir;
  const std::string path = dir / "cost.pst";
  std::string error;
  auto store = PstStore::Create(path, "Cost", error);
  ASSERT_TRUE(store) << error;
  NID empty = 0, full = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Leer", "IPF.Note", empty, error)) << error;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Voll", "IPF.Note", full, error)) << error;
  {
    // The full folder's contents table: 100,000 rows (the messages themselves do not matter to
    // an add, only the table the add must not rewrite).
    TableWriter writer;
    ASSERT_TRUE(writer.Begin(ContentsTemplateColumns(), error)) << error;
    for (uint32_t i = 0; i < kBigFolderRows; ++i) {
      TableRow row;
      row.rowId = MakeNid(kNidTypeNormalMessage, 0x100000 + i);
      row.rowVersion = 1;
      row.values[PidTagSubject] = PropValue::Unicode("Alte Nachricht " + std::to_string(i));
      row.values[PidTagMessageFlags] = PropValue::Long(MSGFLAG_READ);
      row.values[PidTagMessageSize] = PropValue::Long(1000);
      ASSERT_TRUE(writer.AddRow(row, error)) << error;
    }
    NodeContent table;
    ASSERT_TRUE(writer.Finish(table, error)) << error;
    ASSERT_TRUE(store->Ndb().PutNode(ContentsTableOf(full), 0, table, error)) << error;
    ASSERT_TRUE(store->Ndb().Commit(error)) << error;
  }

  const MessageData message = UnicodeMessage("Neue Nachricht", std::string(2000, 'x'));
  struct Cost {
    uint64_t bytes = 0;
    double seconds = 0;
  };
  auto addMany = [&](NID folder, int count) {
    Cost cost;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      NID nid = 0;
      EXPECT_TRUE(store->AddMessage(folder, message, nid, error)) << error;
      cost.bytes += store->Ndb().LastCommitStats().bytesWritten;
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return cost;
  };
  // The first add into a folder reads its table's columns once; then the steady state.
  addMany(empty, 1);
  addMany(full, 1);
  const Cost inEmpty = addMany(empty, 20);
  const Cost inFull = addMany(full, 20);
  // The same pages and blocks are written (the node tree may split a page more or less).
  EXPECT_LE(inFull.bytes, inEmpty.bytes + 20 * 2 * 512);
  EXPECT_LT(inFull.bytes / 20, 64u * 1024) << "an add rewrites something the size of the table";
  // Time is only a coarse check (machines are noisy); the bytes above are the exact one.
  EXPECT_LT(inFull.seconds, inEmpty.seconds * 3 + 0.5);

  // Flush writes the full table once, with every row.
  // (No pstcheck here: the big table lists messages that were never written.)
  ASSERT_TRUE(store->Close(error)) << error;
  store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  FolderInfo info;
  ASSERT_TRUE(store->GetFolder(full, info, error)) << error;
  EXPECT_EQ(info.contentCount, static_cast<int32_t>(kBigFolderRows + 21));
  auto node = store->Ndb().OpenNode(ContentsTableOf(full), error);
  TableReader table;
  ASSERT_TRUE(node && table.Open(*node, error)) << error;
  ASSERT_EQ(table.RowCount(), kBigFolderRows + 21);
  TableRow last;
  ASSERT_TRUE(table.ReadRow(table.RowCount() - 1, last, error)) << error;
  EXPECT_EQ(GetText(last.values, TagId(PidTagSubject)), "Neue Nachricht");
}

// The rows waiting for their folder's table are held in memory only up to a bound (2 MB while the
// tables are small), however the schedule of table commits is set: a big folder's run does not
// hold half its rows.
TEST(AddCost, TheRowsWaitingForATableTakeABoundedAmountOfMemory) {
  testing_support::TempDir dir;
  std::string error;
  auto store = PstStore::Create(dir / "bound.pst", "Bound", error);
  ASSERT_TRUE(store) << error;
  store->SetTableCommitPolicy({std::chrono::hours(1), 1000000});  // neither time nor count is due
  NID folder = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Posteingang", "IPF.Note", folder, error)) << error;
  // A subject of 3,000 characters: some 12 KB of a waiting row (the subject and its normalized
  // form, in UTF-16), so that 2 MB wait after some 170 adds.
  const MessageData message = UnicodeMessage(std::string(3000, 's'), "kurz");
  int firstCommitAt = 0;
  for (int i = 1; i <= 800 && store->TableCommits() < 2; ++i) {
    NID nid = 0;
    ASSERT_TRUE(store->AddMessage(folder, message, nid, error)) << error;
    if (firstCommitAt == 0 && store->TableCommits() > 0) firstCommitAt = i;
  }
  EXPECT_GT(firstCommitAt, 100) << "the rows were written long before they took their bound";
  EXPECT_LT(firstCommitAt, 300) << "the rows waited past 2 MB";
  EXPECT_EQ(store->TableCommits(), 2u) << "the next rows wait for the same bound";
  ASSERT_TRUE(store->Close(error)) << error;
}

}  // namespace
}  // namespace msg_test
