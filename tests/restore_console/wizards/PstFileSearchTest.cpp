// The PST file search over a real folder tree: what it lists (any case of ".pst", not ".ost" or
// ".pst.bak"), links it never follows, a second search adding nothing, Stop, the worker's end,
// and OK handing back the checked paths.
#include "restore_console/wizards/PstFileSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace restore;

class RecordingView : public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

class PstFileSearchTest : public ::testing::Test {
 protected:
  PstFileSearchTest() : search(grid, 600) {
    Write("top/a.pst", 1234);
    Write("top/sub/B.PST", 10);
    Write("top/sub/deep/c.Pst", 0);
    Write("top/sub/mail.ost", 10);
    Write("top/sub/old.pst.bak", 10);
    Write("top/sub/nodot", 10);
    Write("outside/escaped.pst", 10);
    fs::create_directory_symlink(dir / "top", dir / "top/sub/loop");
    fs::create_directory_symlink(dir / "outside", dir / "top/away");
    fs::create_symlink(dir / "outside/escaped.pst", dir / "top/linked.pst");
  }
  void Write(const std::string& name, std::size_t size) {
    const std::string path = dir / name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (ui::RowId row : grid.GetRows()) names.push_back(grid.GetText(row, kPstSearchNameColumn));
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir;
  ui::GridModel grid;
  CDlgPstFileSearch search;
};

TEST_F(PstFileSearchTest, ListsPstFilesAtEveryDepthOnceAndNeverFollowsLinks) {
  search.SearchFolder(dir / "top");
  EXPECT_EQ(Listed(), (std::vector<std::string>{dir / "top/a.pst", dir / "top/sub/B.PST", dir / "top/sub/deep/c.Pst"}));
  const ui::RowId a = grid.FindRow({{kPstSearchNameColumn, dir / "top/a.pst"}});
  EXPECT_EQ(grid.GetText(a, kPstSearchSizeColumn), "1,234");

  // Again, with a listed path shown in other letters: nothing new.
  grid.SetValue(a, kPstSearchNameColumn, "  " + dir.path() + "/TOP/A.PST ");
  search.SearchFolder(dir / "top");
  EXPECT_EQ(grid.GetRowCount(), 3u);
  EXPECT_TRUE(search.IsFileListed(" " + dir / "top/SUB/b.pst"));
}

TEST_F(PstFileSearchTest, WorkerEndsThroughItsNoticeAndStopEndsTheWalk) {
  std::promise<void> ended;
  EXPECT_FALSE(search.StartSearch("", [] {}));  // no folder chosen yet
  ASSERT_TRUE(search.StartSearch(dir / "top", [&] { ended.set_value(); }));
  EXPECT_FALSE(search.CanClose());
  ended.get_future().wait();
  search.SearchFinished();
  EXPECT_TRUE(search.CanClose());
  EXPECT_EQ(grid.GetRowCount(), 3u);
  EXPECT_EQ(search.statusText.Get(), "");

  // A cancelled browser searches the last folder again, which now holds one more file.
  Write("top/sub/later.pst", 1);
  std::promise<void> again;
  ASSERT_TRUE(search.StartSearch("", [&] { again.set_value(); }));
  again.get_future().wait();
  search.SearchFinished();
  EXPECT_EQ(grid.GetRowCount(), 4u);

  // Stopped before its first step, a search lists nothing more.
  Write("top/stopped.pst", 1);
  search.Stop();
  search.SearchFolder(dir / "top");
  EXPECT_EQ(grid.GetRowCount(), 4u);
}

TEST_F(PstFileSearchTest, OkNeedsACheckedRowAndReturnsTheCheckedPathsInGridOrder) {
  search.AddFoundFile(dir / "top/a.pst");
  search.AddFoundFile(dir / "top/sub/B.PST");
  search.AddFoundFile(dir / "top/sub/deep/c.Pst");
  RecordingView view;
  EXPECT_FALSE(search.OnOK(view));
  EXPECT_EQ(view.messages, std::vector<std::string>{kPstSearchCheckOne});
  const std::vector<ui::RowId> rows = grid.GetRows();
  grid.SetCheck(rows[2], 1);
  grid.SetCheck(rows[0], 1);
  EXPECT_TRUE(search.OnOK(view));
  EXPECT_EQ(search.selectedFiles, (std::vector<std::string>{dir / "top/a.pst", dir / "top/sub/deep/c.Pst"}));
}

TEST(PstFileKind, ExtensionRule) {
  for (const char* yes : {"/a/b.pst", "/a/B.PST", "/a/x.Pst", "/a/x. pst"}) EXPECT_TRUE(IsSearchedFileKind(yes)) << yes;
  for (const char* no : {"/a/b.ost", "/a/b.pst.bak", "/a/pst", "/a.pst/file", "/a/b.psts"})
    EXPECT_FALSE(IsSearchedFileKind(no)) << no;
}

}  // namespace
