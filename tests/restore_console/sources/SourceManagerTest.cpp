// The source manager's lookups over the fixture tree, and closing sources for real: the stores of
// backup PST files written by our engine leave the backup-store session with their nodes.
#include "restore_console/sources/SourceManager.h"

#include <gtest/gtest.h>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/directories/CloseSource.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;

// Holds a bare tree and answers zero or false to everything else, so what the tests see comes from
// the tree and the manager's session alone. Only closed directory nodes are recorded, in the order
// they are reported.
class FakePane : public IBackupListPane {
 public:
  ui::TreeModel& Tree() override { return tree; }
  int LoadBackupDirectories() override { return 0; }
  void RefreshBackupDirectories() override {}
  void AddBackupDirectory() override {}
  void InsertSelectedDirectoryFiles() override {}
  void InsertAllDirectoryFiles() override {}
  bool IsSearchOpen() const override { return false; }
  void ExecuteTreeCommand(int) override {}
  bool AnyDirectoryHasFiles() override { return false; }
  bool IsNotSourceNode() override { return false; }
  bool IsFolderNode() override { return false; }
  bool IsStoreRootFolder() override { return false; }
  bool GetRefreshText(std::string&) override { return false; }
  int CountSourceChildren() override { return 0; }
  void DirectoryNodeClosed(ui::TreeItem node) override { closedDirectories.push_back(node); }

  ui::TreeModel tree;
  std::vector<ui::TreeItem> closedDirectories;
};

// The pane is declared before the manager and the node handles because the constructor fills the
// pane's tree to get the handles and gives the manager a pointer to the pane. Destruction runs the
// other way, so the pane outlives the manager that points to it.
class SourceManagerTest : public rdo_test::RdoTest {
 protected:
  SourceManagerTest() : n(tree_test::BuildFixtureTree(pane.tree)) { manager.SetFolderView(&pane); }

  // A backup PST at the path, added to the session, standing in for a fixture node's file.
  void AddRealStore(ui::TreeItem node, const std::string& name) {
    // The file is created and closed before the session adds it. The node's text then becomes the
    // full path, because IsOpen looks a store up by that text.
    const std::string path = Path(name);
    std::string error;
    auto store = pst::PstStore::Create(path, name, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
    ASSERT_TRUE(manager.GetStoreSession()->AddBackupStore(path, error)) << error;
    pane.tree.SetItemText(node, path);
  }
  // Looks the store up by the node's text, so the node must still exist. Once a node is closed, a
  // test has to ask the session with the path itself.
  bool IsOpen(ui::TreeItem node) {
    std::string error;
    return manager.GetStoreSession()->OpenBackupStore(error, 0, pane.tree.GetItemText(node));
  }

  FakePane pane;
  CSourceManager manager;
  tree_test::FixtureNodes n;
};

TEST_F(SourceManagerTest, LookupsGoFromATreeNodeToItsSource) {
  struct Case {
    ui::TreeItem node;
    int sourceType;
    bool session;
  };
  // Passing 0 as the item means the selected one, hence the selection before each lookup. The
  // directory and the file below it both give type 17, but only the file and what lies under it
  // have a store session.
  for (const Case& c : {Case{n.root, 16, false}, Case{n.alpha, 17, false}, Case{n.one, 17, true},
                        Case{n.storeRoot, 17, true}, Case{n.projects, 17, true}}) {
    pane.tree.SelectItem(c.node);
    EXPECT_EQ(manager.GetSourceNodeType(0), c.sourceType) << pane.tree.GetItemText(c.node);
    EXPECT_EQ(manager.GetStoreSessionOfItem(0) != nullptr, c.session) << pane.tree.GetItemText(c.node);
  }
  pane.tree.SelectItem(0);
  EXPECT_EQ(manager.GetSourceNodeType(0), 0);
  EXPECT_EQ(manager.GetSelectedFolderPath(), "");

  ui::TreeItem item = n.projects, top = 0, store = 0;
  int code = 0;
  // The null result does not mean that nothing was found: the walk up from the Projects folder
  // still fills in the file node, the store's root node and the code 25.
  EXPECT_EQ(manager.GetMailboxSourceOfItem(item, top, store, code), nullptr);
  EXPECT_EQ(code, 25);
  EXPECT_EQ(store, n.one);
  EXPECT_EQ(top, n.storeRoot);

  pane.tree.SelectItem(n.projects);
  EXPECT_EQ(manager.GetSelectedFolderPath(), "Root/Inbox/Projects");
  ui::TreeItem selectedStore = 0;
  EXPECT_EQ(manager.GetSelectedStoreNode(selectedStore), 17);
  EXPECT_EQ(selectedStore, n.one);
  EXPECT_EQ(manager.GetEDBSourceOfItem(n.edbRoot), manager.GetEDBWrapper());
  EXPECT_EQ(manager.GetEDBSourceOfItem(n.projects), nullptr);
  EXPECT_EQ(manager.GetOSTSourceOfItem(n.ostRoot), manager.GetPSTWrapper());
}

TEST_F(SourceManagerTest, FolderNamesNeverStepOutOfTheRelativePath) {
  // A name of two dots becomes one underscore, and each slash or backslash inside a name becomes
  // another. The path keeps its three levels: "..", then "a/b\c", give "Root/_/a_b_c".
  pane.tree.SetItemText(n.inbox, "..");
  pane.tree.SetItemText(n.projects, "a/b\\c");
  pane.tree.SelectItem(n.projects);
  EXPECT_EQ(manager.GetSelectedFolderPath(), "Root/_/a_b_c");
}

TEST_F(SourceManagerTest, ClosingAFileOrADirectoryRemovesItsStoresFromTheSession) {
  AddRealStore(n.one, "one.pst");
  AddRealStore(n.two, "two.pst");
  ASSERT_TRUE(IsOpen(n.one));
  ASSERT_TRUE(IsOpen(n.two));

  manager.CloseSourceOfKind(n.two, 17);
  EXPECT_FALSE(pane.tree.Exists(n.two));
  std::string error;
  // The node is gone, so its text can no longer supply the path.
  EXPECT_FALSE(manager.GetStoreSession()->OpenBackupStore(error, 0, Path("two.pst"))) << "its store left the session";
  EXPECT_TRUE(IsOpen(n.one));

  manager.CloseSourceOfKind(n.beta, 16);  // not a kind of source: nothing happens
  EXPECT_TRUE(pane.tree.Exists(n.beta));

  manager.CloseSourceOfKind(n.alpha, 17);
  EXPECT_FALSE(pane.tree.Exists(n.alpha));
  EXPECT_FALSE(pane.tree.Exists(n.one));
  EXPECT_FALSE(manager.GetStoreSession()->IsLoggedOn()) << "the last backup store went with its directory";
  // Closing two.pst earlier reported nothing to the pane; the directory alone is in the list.
  EXPECT_EQ(pane.closedDirectories, std::vector<ui::TreeItem>{n.alpha});
}

TEST_F(SourceManagerTest, CloseSourceListsTheDirectoriesAndClosesThePickedOnes) {
  AddRealStore(n.one, "one.pst");
  tree_test::FakeFrame frame;
  CFoldersTreeLogic walks(pane.tree, &frame);
  frame.walks = &walks;

  ui::GridModel grid;
  CCloseSourceChoice choice(grid);
  CCloseSourceChoice::SetupGrid(grid, 400);
  choice.Fill(&pane.tree);
  ASSERT_EQ(grid.GetRowCount(), 3u) << "one row per directory; files and folders give none";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(grid.GetText(grid.GetRowAt(i), 1), "Backup Directory");
  EXPECT_EQ(grid.GetText(grid.GetRowAt(0), 0), "Alpha - (/backups/alpha)");

  // Both callbacks write to one list, so the order of messages and questions can be checked. The
  // answer is captured by reference, and changing it later changes what the next question returns.
  std::vector<std::string> said;
  bool answer = false;
  auto ask = [&](const std::string& text) { said.push_back(text); return answer; };
  auto tell = [&](const std::string& text) { said.push_back(text); };
  EXPECT_FALSE(choice.OnOK(ask, tell));
  // Rows 0 and 2 are Alpha and Gamma; Beta in row 1 stays unchecked and must survive the closing
  // below.
  grid.SetCheck(grid.GetRowAt(0), 1);
  grid.SetCheck(grid.GetRowAt(2), 1);
  EXPECT_FALSE(choice.OnOK(ask, tell)) << "answered No: the dialog stays";
  answer = true;
  EXPECT_TRUE(choice.OnOK(ask, tell));
  EXPECT_EQ(said, (std::vector<std::string>{kCloseSourceNonePicked, kCloseSourceQuestion, kCloseSourceQuestion}));
  ASSERT_EQ(choice.Picked().size(), 2u);
  EXPECT_EQ(choice.Picked()[0].node, n.alpha);
  EXPECT_EQ(choice.Picked()[0].kind, 17);
  EXPECT_EQ(choice.Picked()[1].node, n.gamma);

  int dialogs = 0;
  // Stands in for the dialog by handing over the picks made above, and counts how often it was
  // asked for.
  auto runDialog = [&](std::vector<CloseSourcePick>& picked) {
    ++dialogs;
    picked = choice.Picked();
    return true;
  };
  pane.tree.SelectItem(n.root);
  CloseSources(frame, manager, walks, runDialog);
  EXPECT_EQ(dialogs, 0) << "nothing to close from the root";

  // Projects lies in the store under Alpha, one of the picked directories, so closing takes the
  // selection's store away. The preview and the item list must then each be reset once, in that
  // order.
  pane.tree.SelectItem(n.projects);
  CloseSources(frame, manager, walks, runDialog);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(pane.tree.Exists(n.alpha));
  EXPECT_FALSE(pane.tree.Exists(n.gamma));
  EXPECT_TRUE(pane.tree.Exists(n.beta));
  EXPECT_FALSE(manager.GetStoreSession()->IsLoggedOn());
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"ResetPreview", "ResetItemList"}))
      << "the selected store went with its directory";
}

}  // namespace
