// The insert worker over nested backup directories written with our engine's PSTs: which files it
// takes, the nodes and rows it makes, links it never follows, names it takes as they are, a file
// the session refuses, a second run over the same folder, and a stop.
#include "restore_console/directories/InsertDirectoryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FolderView.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

namespace fs = std::filesystem;
using namespace restore;

class InsertDirectoryFilesTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    root = tree.InsertItem("Backup Directory", 16, 16);
    tree.SetItemData(root, 16);
    directory.directory.strName = "Daily";
    directory.directory.strPath = Path("daily") + "//";
    SetNodeOfRecord(directory, tree.InsertItem("Daily - (...)", 17, 17, root));
    tree.SetItemData(NodeOfRecord(directory), 17);
    CInsertDirectoryFilesWorker::SetupGrid(grid, 400);
  }
  void WritePst(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::string error;
    auto store = pst::PstStore::Create(path, fs::path(path).filename().string(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> FileNodes() {
    std::vector<std::string> texts;
    for (ui::TreeItem node : tree.GetChildren(NodeOfRecord(directory))) {
      EXPECT_EQ(tree.GetItemData(node), 25);
      EXPECT_EQ(tree.GetItemImage(node), 25);
      const ui::TreeItem placeholder = tree.GetChildItem(node);
      EXPECT_EQ(tree.GetItemText(placeholder), "");
      EXPECT_EQ(tree.GetItemData(placeholder), 0);
      EXPECT_EQ(tree.GetItemImage(placeholder), 13);
      texts.push_back(tree.GetItemText(node));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The colours of a row's cell: background, text (nullopt: the grid's own).
  std::pair<ui::OptionalRgb, ui::OptionalRgb> ColoursOf(const std::string& path, int column) {
    for (ui::RowId row : grid.GetRows()) {
      ui::Cell cell;
      if (grid.GetText(row, 0) == path && grid.GetCell(row, column, cell)) return {cell.background, cell.foreground};
    }
    ADD_FAILURE() << "no row for " << path;
    return {};
  }
  std::string StatusOf(const std::string& path) {
    for (ui::RowId row : grid.GetRows())
      if (grid.GetText(row, 0) == path) return grid.GetText(row, 1);
    return "no row";
  }

  ui::TreeModel tree;
  ui::TreeItem root = 0;
  ui::GridModel grid;
  ST_INSERT_BACKUP_DIRECTORY_NAME directory;
  CBackupStoreSession session;
};

TEST_F(InsertDirectoryFilesTest, TakesEveryPstBelowTheFolderAndNothingOutsideIt) {
  const std::string daily = Path("daily");
  const std::string hostile = daily + "/odd\nname <<VSFOLDERTag>> ..\\x.pst";
  WritePst(daily + "/top.pst");
  WritePst(daily + "/2024/05/deep/Second.PST");
  WritePst(daily + "/2024/trailing.pst ");
  WritePst(hostile);
  WritePst(daily + "/2024/old.pst.bak");
  WritePst(daily + "/2024/cache.ost");
  WritePst(daily + "/2024/nodot");
  WritePst(Path("outside") + "/outside.pst");
  WriteFile(daily + "/broken.pst", "not a PST file at all");
  fs::create_directory_symlink(daily, daily + "/2024/loop");
  fs::create_directory_symlink(Path("outside"), daily + "/elsewhere");
  fs::create_symlink(Path("outside") + "/outside.pst", daily + "/linked.pst");

  CInsertDirectoryFilesWorker worker(tree, &session, grid);
  worker.Run({&directory});

  const std::vector<std::string> added = {daily + "/2024/05/deep/Second.PST", daily + "/2024/trailing.pst ", hostile,
                                          daily + "/top.pst"};
  std::vector<std::string> expected = added;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNodes(), expected);
  for (const std::string& path : added) {
    EXPECT_EQ(StatusOf(path), kRowAdded) << path;
    std::string error;
    EXPECT_TRUE(session.OpenBackupStore(error, 0, path)) << path << ": " << error;
  }
  EXPECT_EQ(StatusOf(daily + "/broken.pst").rfind("File Added Failed : ", 0), 0u) << StatusOf(daily + "/broken.pst");
  // The rows are painted as every status grid of the console paints them: the status green or red
  // with white text, the path back in the grid's own colours.
  const ui::OptionalRgb white = ui::RGB(255, 255, 255);
  EXPECT_EQ(ColoursOf(daily + "/top.pst", 1), std::make_pair(ui::OptionalRgb(ui::RGB(25, 150, 27)), white));
  EXPECT_EQ(ColoursOf(daily + "/broken.pst", 1), std::make_pair(ui::OptionalRgb(ui::RGB(172, 25, 61)), white));
  for (const std::string& path : {daily + "/top.pst", daily + "/broken.pst"})
    EXPECT_EQ(ColoursOf(path, 0), std::make_pair(ui::OptionalRgb(), ui::OptionalRgb())) << path;
  EXPECT_TRUE(worker.FailureSeen());
  EXPECT_EQ(grid.GetRowCount(), added.size() + 1) << "links, .pst.bak, .ost and names without a dot give no row";
  EXPECT_TRUE(tree.IsExpanded(NodeOfRecord(directory)));

  // A second run adds only what is new.
  WritePst(daily + "/2024/new.pst");
  grid.RemoveAllRows();
  CInsertDirectoryFilesWorker again(tree, &session, grid);
  again.Run({&directory});
  EXPECT_EQ(StatusOf(daily + "/2024/new.pst"), kRowAdded);
  EXPECT_EQ(grid.GetRowCount(), 2u) << "the new file and the broken one, tried again";
  EXPECT_EQ(FileNodes().size(), added.size() + 1);
}

// A backup directory that holds a PST protected by a password: the worker asks for it, adds the
// file with the right one, and fails it with the file's words when the user gives a wrong one or
// none; the other files are added either way.
TEST_F(InsertDirectoryFilesTest, APasswordedFileIsAskedForAndAddedWithItsPassword) {
  const std::string daily = Path("daily");
  WritePst(daily + "/plain.pst");
  WritePst(daily + "/locked.pst");
  {
    std::string error;
    auto store = pst::PstStore::Open(daily + "/locked.pst", true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->SetPassword("Geheim-42", error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  constexpr char kFailed[] = "File Added Failed : The PST file cannot be opened: the file is protected by a password, ";
  const struct {
    const char* what;
    std::vector<std::string> answers;  // past the last one the user cancels
    std::string status;  // how the row's status begins
  } cases[] = {
      {"none", {}, std::string(kFailed) + "and none was given"},
      {"a wrong one", {"geheim-42"}, std::string(kFailed) + "and the one given is not it"},
      {"the right one", {"Geheim-42"}, kRowAdded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid.RemoveAllRows();
    std::vector<bool> asked;
    CInsertDirectoryFilesWorker worker(tree, &session, grid);
    worker.askPassword = [&](const std::string& path, bool wrongBefore, std::string& password) {
      EXPECT_EQ(path, daily + "/locked.pst");
      asked.push_back(wrongBefore);
      if (asked.size() > c.answers.size()) return false;
      password = c.answers[asked.size() - 1];
      return true;
    };
    worker.Run({&directory});
    EXPECT_EQ(StatusOf(daily + "/locked.pst").rfind(c.status, 0), 0u) << StatusOf(daily + "/locked.pst");
    EXPECT_EQ(asked.size(), c.status == kRowAdded ? c.answers.size() : c.answers.size() + 1);
    if (!asked.empty()) {
      EXPECT_FALSE(asked[0]);
    }
    if (asked.size() > 1) {
      EXPECT_TRUE(asked[1]);
    }
  }
  EXPECT_EQ(FileNodes(), (std::vector<std::string>{daily + "/locked.pst", daily + "/plain.pst"}));
  std::string error;
  EXPECT_TRUE(session.OpenBackupStore(error, 0, daily + "/locked.pst")) << error;
}

TEST_F(InsertDirectoryFilesTest, AStoppedRunTriesNoFurtherFile) {
  WritePst(Path("daily") + "/a.pst");
  ST_INSERT_BACKUP_DIRECTORY_NAME empty;  // no node: passed over
  empty.directory.strPath = Path("daily");
  CInsertDirectoryFilesWorker worker(tree, &session, grid);
  worker.Run({nullptr, &empty});
  EXPECT_EQ(grid.GetRowCount(), 0u);

  worker.SetStopState(1);
  worker.Run({&directory});
  EXPECT_EQ(grid.GetRowCount(), 0u);

  // Paused: the worker waits where it is until the answer comes.
  worker.SetStopState(2);
  int pumps = 0;
  worker.pumpWhilePaused = [&] {
    if (++pumps == 3) worker.SetStopState(0);
  };
  worker.Run({&directory});
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(grid.GetRowCount(), 1u);
}

// Depth-first: once the walk has left a folder it never comes back into it, and every file comes
// after the folder that holds it.
TEST_F(InsertDirectoryFilesTest, TheWalkFinishesEachFolderBeforeItsNextSibling) {
  const std::string top = Path("walk");
  for (const char* file : {"a.pst", "a/x.pst", "a/a1/y.pst", "a/a1/deeper/z.pst", "a/a2/w.pst", "b/v.pst",
                           "b/b1/u.pst", "c.pst"})
    WritePst(top + "/" + file);
  std::vector<std::string> order;  // folders with a trailing "/", then files
  WalkPstFiles(top, [] { return true; }, [&](const std::string& folder) { order.push_back(folder + "/"); },
               [&](const std::string& file) { order.push_back(file); });
  ASSERT_EQ(std::count_if(order.begin(), order.end(), [](const std::string& p) { return p.back() != '/'; }), 8);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].back() != '/') {
      const std::string folder = fs::path(order[i]).parent_path().string() + "/";
      const auto at = std::find(order.begin(), order.end(), folder);
      ASSERT_NE(at, order.end()) << order[i];
      EXPECT_LT(static_cast<std::size_t>(at - order.begin()), i) << order[i] << " came before its folder";
      continue;
    }
    // Everything below this folder forms one run right after it.
    std::size_t end = i + 1;
    while (end < order.size() && order[end].rfind(order[i], 0) == 0) ++end;
    for (std::size_t later = end; later < order.size(); ++later)
      EXPECT_NE(order[later].rfind(order[i], 0), 0u) << order[later] << " after the walk left " << order[i];
  }
}

// A catalogued directory that was deleted (or has a file in its place) gets a failed row that
// says so, and the end text counts it, instead of an empty node and no word.
TEST_F(InsertDirectoryFilesTest, ADirectoryThatIsGoneSaysSo) {
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"deleted", [] {}},
      {"a file in its place", [this] { WriteFile(Path("daily"), "not a folder"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("daily"));
    c.make();
    grid.RemoveAllRows();
    CInsertDirectoryFilesWorker worker(tree, &session, grid);
    worker.Run({&directory});
    EXPECT_EQ(StatusOf(directory.directory.strPath), kRowDirectoryMissing);
    EXPECT_EQ(grid.GetRowCount(), 1u);
    EXPECT_TRUE(worker.FailureSeen());
    EXPECT_EQ(worker.MissingDirectoryCount(), 1);
    EXPECT_TRUE(FileNodes().empty());
    EXPECT_EQ(InsertFailuresEndText(worker.AddedCount(), worker.FailedCount(), worker.MissingDirectoryCount()),
              "Process completed with errors: 0 PST files added, 0 failed, 1 backup directory cannot be read.");
  }
}

TEST(PstExtensionTest, TheTextAfterTheLastDotTrimmedInAnyCase) {
  for (const auto& [path, pst] : std::vector<std::pair<std::string, bool>>{
           {"/a/b.pst", true}, {"/a/b.PsT", true}, {"/a/b. pst\t", true}, {"/a/b.pst.bak", false},
           {"/a/b.ost", false}, {"/a/b", false}, {"/a.pst/b", false}, {"", false}})
    EXPECT_EQ(HasPstExtension(path), pst) << path;
}

}  // namespace
