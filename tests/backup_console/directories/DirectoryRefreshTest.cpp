// The refresh of the Backup Directory page: rows that follow the catalogue, the PST scan, the size
// texts, and the timer and stop rules that keep passes from overlapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "backup_console/directories/DirectoryPaneLogic.h"
#include "backup_console/directories/DirectoryRefresh.h"
#include "common/HardDiskManager.h"
#include "tests/backup_console/directories/DirectoryTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace directories_test;
using testing_support::ProgramFolderScope;
using testing_support::TempDir;

namespace {

class RefreshStateTest : public ::testing::Test {
 protected:
  std::shared_ptr<ui::GridModel> dirs_ = std::make_shared<ui::GridModel>();
  std::shared_ptr<ui::GridModel> files_ = std::make_shared<ui::GridModel>();
  CDirectoryRefreshState state_{dirs_, files_};
  CBackupDirectoryCatalog catalog_;
  TempDir tree_;

  void SetUp() override {
    SetupDirectoryGridColumns(*dirs_);
    SetupBackupFileGridColumns(*files_);
    state_.SetCatalog(&catalog_);
  }
};

TEST_F(RefreshStateTest, OneRowPerFolderWhateverTheCaseOrBlanksOfItsPath) {
  const std::string one = tree_ / "one";
  const std::string two = tree_ / "two";
  std::filesystem::create_directories(one);
  std::filesystem::create_directories(two);
  BackupDirectoryList entries;
  entries.push_back(Directory("First", one));
  entries.push_back(Directory("Same folder again", "  " + win::ToUpper(one) + " "));
  entries.push_back(Directory("Second", two));
  entries.push_back(Directory("No path", "   "));

  EXPECT_TRUE(state_.SyncDirectoryRows(entries));
  EXPECT_EQ(ColumnTexts(*dirs_, kDirColName), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(ColumnTexts(*dirs_, kDirColPath), (std::vector<std::string>{one, two}));
  // Each row refers to an entry the pane's catalogue owns (copies, since it held none).
  for (ui::RowId row : dirs_->GetRows()) {
    const ST_BACKUP_DIRECTORY_NAME* entry = DirectoryOfRow(*dirs_, row);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(catalog_.FindByPath(entry->strPath), entry);
  }
  EXPECT_EQ(catalog_.GetEntries().size(), 2u);

  // A second pass adds nothing; a directory gone from the list leaves the grid.
  EXPECT_FALSE(state_.SyncDirectoryRows(entries));
  entries.pop_front();
  entries.pop_front();
  EXPECT_FALSE(state_.SyncDirectoryRows(entries));
  EXPECT_EQ(ColumnTexts(*dirs_, kDirColName), (std::vector<std::string>{"Second"}));
}

TEST_F(RefreshStateTest, ListsEveryPstFileBelowTheFolderWithItsSize) {
  const std::string root = tree_ / "backups";
  const int64_t a = WritePst(root + "/a.pst");
  const int64_t b = WritePst(root + "/mailboxes/user one/B.PST");
  const int64_t c = WritePst(root + "/mailboxes/deeper/still/c.pst");
  testing_support::WriteFileText(root + "/notes.txt", "not a store");
  testing_support::WriteFileText(root + "/old.pst.bak", "not a store either");

  state_.SetListedDirectory(root + "/");
  ASSERT_TRUE(state_.RescanBackupFiles());
  CHardDiskManager disk;
  std::vector<std::pair<std::string, std::string>> rows;
  for (ui::RowId row : files_->GetRows()) rows.emplace_back(files_->GetText(row, 0), files_->GetText(row, 1));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                      {root + "/a.pst", disk.FormatSizeWithUnit(a)},
                      {root + "/mailboxes/deeper/still/c.pst", disk.FormatSizeWithUnit(c)},
                      {root + "/mailboxes/user one/B.PST", disk.FormatSizeWithUnit(b)},
                  }));

  // The directory row counts the same files.
  BackupDirectoryList entries;
  entries.push_back(Directory("Backups", root));
  state_.SyncDirectoryRows(entries);
  disk.m_size = a + b + c;
  EXPECT_EQ(dirs_->GetText(dirs_->GetRowAt(0), kDirColConsumed), disk.FormatSizeText());
  EXPECT_NE(dirs_->GetText(dirs_->GetRowAt(0), kDirColFreeSpace).find(" GB free of "), std::string::npos);

  // A deleted file leaves the list, a new one joins it.
  std::filesystem::remove(root + "/a.pst");
  WritePst(root + "/new.pst");
  ASSERT_TRUE(state_.RescanBackupFiles());
  auto names = ColumnTexts(*files_, 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{root + "/mailboxes/deeper/still/c.pst",
                                             root + "/mailboxes/user one/B.PST", root + "/new.pst"}));

  state_.SetListedDirectory("");
  EXPECT_FALSE(state_.RescanBackupFiles());
}

TEST_F(RefreshStateTest, SizeTextsCutToTwoDecimalsInTheLargestWholeUnit) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 Byte"},
      {1023, "1023 Byte"},
      {1024, "1 KB"},
      {1024 * 1024 - 1, "1023 KB"},
      {1024 * 1024, "1.00 MB"},
      {1024 * 1024 * 3 / 2 + 1023, "1.50 MB"},
      {1024LL * 1024 * 1024 - 1, "1023.99 MB"},
      {1024LL * 1024 * 1024, "1.00 GB"},
      {1024LL * 1024 * 1024 * 5 / 2 + 5 * 1024 * 1024, "2.50 GB"},
  };
  // Sparse files of those sizes, listed through the file grid.
  const std::string root = tree_ / "sizes";
  std::filesystem::create_directories(root);
  for (const auto& c : cases) {
    const std::string path = root + "/" + std::to_string(c.bytes) + ".pst";
    { std::ofstream(path).flush(); }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.bytes));
  }
  state_.SetListedDirectory(root);
  ASSERT_TRUE(state_.RescanBackupFiles());
  for (const auto& c : cases) {
    const ui::RowId row = files_->FindRow({{kFileColPath, root + "/" + std::to_string(c.bytes) + ".pst"}});
    ASSERT_NE(row, 0u) << c.bytes;
    EXPECT_EQ(files_->GetText(row, kFileColSize), c.text) << c.bytes;
  }
}

// The pane with its timer and worker, driven from the test thread as its user-interface thread.
class RefreshPaneTest : public DirectoryPaneTest {
 protected:

  std::string Folder(const std::string& name) {
    const std::string path = tree_ / name;
    std::filesystem::create_directories(path);
    return path;
  }
  bool NamesAre(const std::vector<std::string>& names) { return ColumnTexts(*dirs_, kDirColName) == names; }
};

TEST_F(RefreshPaneTest, GridFollowsTheCatalogueFileAndTheSelection) {
  const std::string one = Folder("one");
  const std::string two = Folder("two");
  WritePst(one + "/x.pst");
  WritePst(two + "/sub/y.pst");
  WriteCatalog({{"One", one}});
  ASSERT_TRUE(pane_->HasBackupDirectories());
  pane_->StartRefreshTimer();

  // The first directory is selected and its files listed.
  ASSERT_TRUE(PumpUntil([&] { return files_->GetRowCount() == 1; }));
  EXPECT_EQ(files_->GetText(files_->GetRowAt(0), 0), one + "/x.pst");
  EXPECT_EQ(dirs_->GetFirstSelectedRow(), dirs_->GetRowAt(0));
  EXPECT_EQ(host_.Listed(), std::vector<std::string>{one});

  // A directory added to the file shows up; selecting it lists its files instead.
  WriteCatalog({{"One", one}, {"Two", two}});
  ASSERT_TRUE(PumpUntil([&] { return NamesAre({"One", "Two"}); }));
  dirs_->ClickRow(dirs_->GetRowAt(1), false, false);
  ASSERT_TRUE(PumpUntil([&] {
    return files_->GetRowCount() == 1 && files_->GetText(files_->GetRowAt(0), 0) == two + "/sub/y.pst";
  }));
  EXPECT_EQ(host_.Listed().back(), two);

  // One removed from the file leaves the grid.
  WriteCatalog({{"Two", two}});
  ASSERT_TRUE(PumpUntil([&] { return NamesAre({"Two"}); }));
  // Running: every pass arms the next tick.
  EXPECT_TRUE(PumpUntil([&] { return pane_->GetTimerState() > 0; }));
}

TEST_F(RefreshPaneTest, NeverTwoPassesAtOnceWhileTabsSwitchAndCommandsRun) {
  WriteCatalog({{"One", Folder("one")}, {"Two", Folder("two")}});
  std::atomic<int> running{0}, most{0}, passes{0};
  pane_->onPassBegin = [&] {
    const int now = ++running;
    int seen = most;
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  pane_->onPassEnd = [&] {
    --running;
    ++passes;
  };
  ASSERT_TRUE(pane_->HasBackupDirectories());
  pane_->StartRefreshTimer();
  for (int round = 0; round < 10; ++round) {
    PumpFor(30);
    pane_->StopRefresh(true);  // another tab
    EXPECT_FALSE(pane_->IsPassRunning());
    pane_->StartRefreshTimer();  // and back
    PumpFor(20);
    pane_->ReloadDirectories();
    pane_->OnRefreshTimer();
  }
  PumpFor(300);
  EXPECT_EQ(most, 1);
  EXPECT_GE(passes, 10);

  // Stopped for good: no pass re-arms the timer.
  pane_->StopRefresh(true);
  const int before = passes;
  PumpFor(300);
  EXPECT_EQ(passes, before);
  EXPECT_EQ(pane_->GetTimerState(), kRefreshTimerStoppedForGood);
}

TEST_F(RefreshPaneTest, StopRefreshCutsTheRunningPassShortAndHoldsTheTimer) {
  WriteCatalog({{"One", Folder("one")}, {"Two", Folder("two")}, {"Three", Folder("three")}});
  std::atomic<bool> held{false};
  // The pass waits in its first directory until it is asked to stop.
  pane_->State().onMeasureDirectory = [&](const std::string&) {
    held = true;
    for (int i = 0; i < 500 && !pane_->State().IsStopRequested(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  std::atomic<int> passes{0};
  pane_->onPassEnd = [&] { ++passes; };
  ASSERT_TRUE(pane_->HasBackupDirectories());
  pane_->OnRefreshTimer();
  ASSERT_TRUE(PumpUntil([&] { return held.load(); }));

  pane_->StopRefresh(false);
  EXPECT_FALSE(pane_->IsPassRunning());
  EXPECT_EQ(passes, 1);
  EXPECT_LT(dirs_->GetRowCount(), 3u);
  EXPECT_EQ(pane_->GetTimerState(), kRefreshTimerStopped);
  // The pass that ended does not arm the timer under the command that stopped it.
  PumpFor(300);
  EXPECT_EQ(passes, 1);

  pane_->State().onMeasureDirectory = nullptr;
  pane_->ResumeRefresh();
  ASSERT_TRUE(PumpUntil([&] { return NamesAre({"One", "Two", "Three"}); }));
}

}  // namespace
