// The folder tree's walks and queries, its commands and their enabled state, over the one fixture
// tree; the Backup List pane's context menu and loading on demand against a recording frame.
#include "restore_console/tree/FoldersTreeLogic.h"

#include <gtest/gtest.h>

#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;
using tree_test::FixtureNodes;

// Separates the levels of a folder path and, in step with them, the container classes of those
// levels.
const std::string kTag = "<<VSFOLDERTag>>";

class FoldersTreeTest : public ::testing::Test {
 protected:
  // The order of the members matters: tree must exist before n is built from it, and frame before
  // logic takes its address. The link back from frame to logic can only be set in the body, once
  // both exist.
  FoldersTreeTest() : n(tree_test::BuildFixtureTree(tree)), logic(tree, &frame) { frame.walks = &logic; }
  void Select(ui::TreeItem item) { tree.SelectItem(item); }

  ui::TreeModel tree;
  FixtureNodes n;
  tree_test::FakeFrame frame;
  CFoldersTreeLogic logic;
};

TEST_F(FoldersTreeTest, NodeQueriesFollowTheSelection) {
  // Nodes are named by pointers to members of FixtureNodes, so the table does not depend on the
  // handles of a particular tree. The loop resolves them with n.*, and a null pointer becomes
  // handle 0.
  struct Case {
    const char* what;
    ui::TreeItem FixtureNodes::*node;  // null: nothing selected
    int sourceType;
    bool notSource, folder, storeRoot;
    ui::TreeItem FixtureNodes::*directoryAncestor;  // FindAncestorOfType(17)
    ui::TreeItem FixtureNodes::*store;              // GetSelectedStoreNode
    int storeParentType;
    std::string refreshText;
    bool refreshEnabled;
  };
  // For a node below a directory the source type is still 17, the type of the directory above it
  // and not its own. The last two rows show that the root folder of an EDB or OST store is neither
  // a folder nor a store root to these queries, so Refresh stays disabled there.
  const Case cases[] = {
      {"nothing", nullptr, 0, false, false, false, nullptr, nullptr, 0, "Refresh", false},
      {"root", &FixtureNodes::root, 16, false, false, false, nullptr, nullptr, 0, "Refresh Backup Directories", true},
      {"directory", &FixtureNodes::alpha, 17, false, false, false, &FixtureNodes::alpha, nullptr, 0,
       "Refresh Directory files", true},
      {"backup PST file", &FixtureNodes::one, 17, true, false, false, &FixtureNodes::alpha, &FixtureNodes::one, 17,
       "Refresh", false},
      {"store root folder", &FixtureNodes::storeRoot, 17, true, false, true, &FixtureNodes::alpha, &FixtureNodes::one,
       17, "Refresh Folders", true},
      {"folder", &FixtureNodes::projects, 17, true, true, false, &FixtureNodes::alpha, &FixtureNodes::one, 17,
       "Refresh Items", true},
      {"placeholder", &FixtureNodes::placeholder, 17, true, true, false, &FixtureNodes::alpha, &FixtureNodes::two, 17,
       "Refresh Items", true},
      {"root folder of an EDB store", &FixtureNodes::edbRoot, 17, true, false, false, &FixtureNodes::beta,
       &FixtureNodes::edb, 17, "Refresh", false},
      {"root folder of an OST store", &FixtureNodes::ostRoot, 17, true, false, false, &FixtureNodes::beta,
       &FixtureNodes::ost, 17, "Refresh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.node ? n.*c.node : 0);
    // Passing 0 asks about the selected item, which is why each case selects its node first. With
    // nothing selected the answer is 0 or false.
    EXPECT_EQ(logic.GetSourceNodeType(0), c.sourceType);
    EXPECT_EQ(logic.IsNotSourceNode(0), c.notSource);
    EXPECT_EQ(logic.IsFolderNode(0), c.folder);
    EXPECT_EQ(logic.IsStoreRootFolder(0), c.storeRoot);
    EXPECT_EQ(logic.FindAncestorOfType(17), c.directoryAncestor ? n.*c.directoryAncestor : 0);
    ui::TreeItem store = 0;
    EXPECT_EQ(logic.GetSelectedStoreNode(store), c.storeParentType);
    EXPECT_EQ(store, c.store ? n.*c.store : 0);
    std::string text;
    EXPECT_EQ(logic.GetRefreshText(0, text), c.refreshEnabled);
    EXPECT_EQ(text, c.refreshText);
  }
}

TEST_F(FoldersTreeTest, AncestorWalksStopBelowTheTopLevel) {
  Select(n.projects);
  // A result other than 0 does not prove a match: the root has type 16, yet it comes back for a
  // search for 18. A caller that needs the type must check it on the returned node.
  EXPECT_EQ(logic.FindAncestorOfType(18), n.root) << "the top level is returned untested";
  EXPECT_EQ(logic.GetBackupFilePathOfItem(0), "/backups/alpha/one.pst");
  // Each path query answers only for its own kind of store. Projects lies in a PST file, so its
  // EDB path is empty.
  EXPECT_EQ(logic.GetEDBFilePathOfItem(0), "");
  EXPECT_EQ(logic.GetOSTFilePathOfItem(n.ostRoot), "/x/mail.ost");
  EXPECT_EQ(logic.GetBackupFilePathOfItem(n.root), "");
  // Alpha's two PST files, and six times the three directories through the root.
  EXPECT_EQ(logic.CountSourceChildren(), 2 + 6 * 3);
  Select(n.gamma);
  // Gamma has no files and still gives 18, all of it from the root's three directories. The count
  // can't be used to tell whether the selected directory holds files.
  EXPECT_EQ(logic.CountSourceChildren(), 0 + 6 * 3);
  Select(n.root);
  EXPECT_EQ(logic.CountSourceChildren(), 0);
  Select(0);
  EXPECT_EQ(logic.CountSourceChildren(), 0);

  // The 99 is no valid answer in this test, so the zeros expected below prove that both output
  // parameters are written even when there is nothing to report.
  ui::TreeItem top = 99, store = 99;
  EXPECT_EQ(logic.FindStoreAndTopFolder(n.projects, top, store), 25);
  EXPECT_EQ(store, n.one);
  EXPECT_EQ(top, n.storeRoot);
  // Started at the store itself, the walk has passed no folder: top becomes 0 while the result
  // stays 25.
  EXPECT_EQ(logic.FindStoreAndTopFolder(n.one, top, store), 25);
  EXPECT_EQ(top, 0u);
  // Without a store the result is 0, but top still names the node the walk started from. Check the
  // result or store before using top as a folder.
  EXPECT_EQ(logic.FindStoreAndTopFolder(n.gamma, top, store), 0);
  EXPECT_EQ(top, n.gamma);
  EXPECT_EQ(store, 0u);
}

TEST_F(FoldersTreeTest, FolderPathsCarryTheContainerClassOfEachLevel) {
  // The marker text shows whether the output string was touched at all.
  std::string classes = "unchanged";
  // The store's root folder is left out of the path, and the class list has one entry for each
  // folder named: two levels, two classes.
  EXPECT_EQ(logic.GetFolderPath(n.projects, classes), "Inbox" + kTag + "Projects");
  EXPECT_EQ(classes, "IPF.Note" + kTag + "IPF.Note");
  EXPECT_EQ(logic.GetFolderPath(n.calendar, classes), "Calendar");
  EXPECT_EQ(classes, "IPF.Appointment");
  classes = "unchanged";
  // When there is no folder to name, the path is empty and classes keeps its old content. A caller
  // that reuses the string must not read it after an empty path.
  for (ui::TreeItem empty : {n.storeRoot, n.alpha, ui::TreeItem{0}}) EXPECT_EQ(logic.GetFolderPath(empty, classes), "");
  EXPECT_EQ(classes, "unchanged");
  // This variant puts the store's root folder in front, giving three levels for Projects. For the
  // root folder itself it returns an empty path, not "Root".
  EXPECT_EQ(logic.GetFolderPathWithStoreRoot(n.projects), "Root" + kTag + "Inbox" + kTag + "Projects");
  EXPECT_EQ(logic.GetFolderPathWithStoreRoot(n.storeRoot), "");
}

TEST_F(FoldersTreeTest, CommandsAreEnabledByTheSelection) {
  const std::vector<int> exports = {kCmdSaveItem, kCmdSaveAttachment, kCmdExportLiveMailbox, kCmdSaveHtml,
                                    kCmdExportO365Archive, kCmdExportMultipleO365, kCmdSearchItem};
  struct Case {
    const char* what;
    ui::TreeItem FixtureNodes::*node;
    // Create has its own flag because the store root folder can take a new folder, while it can't
    // itself be renamed, deleted or imported into.
    bool exports, folderCommands, create, pstExport;
  };
  // The export into PST files also runs from a directory itself: it exports that directory's files.
  const Case cases[] = {
      {"nothing", nullptr, false, false, false, false},
      {"root", &FixtureNodes::root, false, false, false, false},
      {"directory", &FixtureNodes::alpha, false, false, false, true},
      {"backup PST file", &FixtureNodes::one, true, false, false, true},
      {"store root folder", &FixtureNodes::storeRoot, true, false, true, true},
      {"folder", &FixtureNodes::projects, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.node ? n.*c.node : 0);
    // Adding a backup directory does not depend on the selection, so it is expected in every case,
    // even with nothing selected.
    EXPECT_TRUE(IsTreeCommandEnabled(logic, kCmdAddBackupDirectory));
    for (int command : exports) EXPECT_EQ(IsTreeCommandEnabled(logic, command), c.exports) << command;
    for (int command : {kCmdImportEml, kCmdImportMsg, kCmdDeleteFolder, kCmdRenameFolder})
      EXPECT_EQ(IsTreeCommandEnabled(logic, command), c.folderCommands) << command;
    EXPECT_EQ(IsTreeCommandEnabled(logic, kCmdCreateFolder), c.create);
    EXPECT_EQ(IsTreeCommandEnabled(logic, kCmdExportMultiplePst), c.pstExport);
  }
  // Where a run over the selection reaches the backup-store session.
  for (const auto& [node, expected] : std::vector<std::pair<ui::TreeItem, ui::TreeItem>>{
           {n.root, 0}, {n.alpha, n.one}, {n.one, n.one}, {n.projects, n.projects}, {n.storeRoot, n.storeRoot}})
    EXPECT_EQ(logic.GetSessionNodeOfItem(node), expected) << tree.GetItemText(node);
  Select(n.root);
  std::string text;
  EXPECT_TRUE(IsTreeCommandEnabled(logic, kCmdRefresh, &text));
  EXPECT_EQ(text, "Refresh Backup Directories");

  // Without a backup PST file in any directory nothing can be exported, whatever is selected.
  for (ui::TreeItem directory : {n.alpha, n.beta}) logic.DeleteNode(directory);
  // A folder outside the root: not a source node, yet there is still nothing to export.
  ui::TreeItem folder = tree_test::Add(tree, 0, "odd folder", 10);
  Select(folder);
  // Gamma is still under the root at this point, so a directory without files does not count.
  EXPECT_FALSE(logic.AnyDirectoryHasFiles());
  EXPECT_TRUE(logic.IsNotSourceNode(0));
  EXPECT_FALSE(IsTreeCommandEnabled(logic, kCmdSaveItem));
}

TEST_F(FoldersTreeTest, SaveTypesAndExportModesOfTheCommands) {
  // The types do not follow the command numbers: 32896 gives 2, 32897 gives 7 and 32898 gives 3,
  // so subtracting a base would fail. Two commands share type 0, and a number that is no save
  // command gives -1.
  const std::pair<int, int> saveTypes[] = {{32894, 0}, {32895, 1}, {32896, 2}, {32897, 7}, {32898, 3},
                                           {32899, 4}, {32900, 5}, {32901, 6}, {32868, 0}, {12345, -1}};
  for (const auto& [command, saveType] : saveTypes) EXPECT_EQ(SaveTypeOfCommand(command), saveType) << command;
  // Modes 4 to 6 belong to a separate run of numbers, 32910 to 32912. The next number, 32913,
  // falls back to 0 and shares it with 32891, so a mode can't be turned back into its command.
  const std::pair<int, int> exportModes[] = {{32886, 1}, {32887, 2}, {32888, 3}, {32910, 4},
                                             {32911, 5}, {32912, 6}, {32913, 0}, {32891, 0}};
  for (const auto& [command, mode] : exportModes) EXPECT_EQ(ExportModeOfCommand(command), mode) << command;
}

// The pane with the fixture tree in place of its catalogue's, and a host that answers the menu.
class PaneHost : public IFolderViewHost {
 public:
  bool RunAddBackupDirectoryDialog(ST_INSERT_BACKUP_DIRECTORY_NAME&) override { return false; }
  void RunInsertDirectoryFilesDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>&) override {}
  int ShowContextMenu(const std::vector<ui::MenuItemSpec>& items) override {
    // The text of the last item is enough to tell the two menus apart. The answer returned is the
    // command the user picked, with 0 for a menu closed without a choice.
    shownMenus.push_back(items.back().text);
    return answer;
  }
  // The session is kept as its address in text form and is never dereferenced, so the test can
  // compare it with frame.session without a real session behind it.
  void RunFolderDialog(int command, ui::TreeItem node, CBackupStoreSession* session) override {
    folderDialogs.push_back(std::to_string(command) + " " + std::to_string(node) + " " +
                            std::to_string(reinterpret_cast<uintptr_t>(session)));
  }
  bool RunImportMessagesDialog(int mode, ui::TreeItem node, CBackupStoreSession* session) override {
    imports.push_back(std::to_string(mode) + " " + std::to_string(node) + " " +
                      std::to_string(reinterpret_cast<uintptr_t>(session)));
    return imported;
  }
  void RunRestoreWizard(int command) override { wizards.push_back(command); }
  // The host has a search dialog exactly when a function is set. The pane has to ask this first,
  // because calling an empty std::function throws.
  bool HasSearchDialog() const override { return searchDialog != nullptr; }
  void RunSearchDialog() override { searchDialog(); }
  std::function<void()> searchDialog;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int answer = 0;
  std::vector<std::string> shownMenus;
  std::vector<std::string> folderDialogs;
  std::vector<std::string> imports;
  bool imported = true;
  std::vector<int> wizards;
  std::vector<std::string> messages;
};

TEST(FolderTreeCommandsTest, ContextMenuAndLaunchersRunForTheSelection) {
  PaneHost host;
  tree_test::FakeFrame frame;
  CQZFolderView pane(&frame, &host);
  // The pane's own tree is filled directly, without a catalogue, so the pane holds nodes but no
  // directory records loaded from a file.
  FixtureNodes n = tree_test::BuildFixtureTree(pane.Tree());
  frame.walks = &pane.Logic();

  // Menu 293 with nothing or the root selected, 318 inside a backup directory.
  pane.OnContextMenu();
  pane.Tree().SelectItem(n.projects);
  host.answer = kCmdSaveHtml;
  pane.OnContextMenu();
  EXPECT_EQ(host.shownMenus, (std::vector<std::string>{"Export Single Mailbox in Office 365",
                                                       "Export Single PST File in Office 365"}));

  // The callback runs while the frame is being told, and its text is appended to the recorded
  // call. That proves the search-open flag is already set at that moment; the check after the loop
  // proves it is cleared again.
  frame.onNotAvailable = [&] { return pane.IsSearchOpen() ? " (search open)" : ""; };
  for (int command : std::vector<int>{kCmdSearchItem, kCmdSaveAttachment, kCmdExportO365PublicFolder,
                                      kCmdExportMultipleO365, 0, 32871, kCmdMergePstFiles})
    pane.ExecuteTreeCommand(command);
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"NotAvailable Search (search open)", "MergeWizard"}));
  EXPECT_FALSE(pane.IsSearchOpen());
  // With the dialog, the search opens for a folder or file of a backup directory (the tree's
  // search-open flag set meanwhile), never for the directory node itself.
  std::vector<bool> searches;
  host.searchDialog = [&] { searches.push_back(pane.IsSearchOpen()); };
  // Three nodes give two searches: the one for alpha, the directory node, is not opened. Each
  // search records true, so the flag is set before the dialog runs.
  for (ui::TreeItem node : {n.projects, n.one, n.alpha}) {
    pane.Tree().SelectItem(node);
    pane.ExecuteTreeCommand(kCmdSearchItem);
  }
  EXPECT_EQ(searches, (std::vector<bool>{true, true}));
  EXPECT_FALSE(pane.IsSearchOpen());
  host.searchDialog = nullptr;
  pane.Tree().SelectItem(n.projects);
  // The restore wizards (the export into one live store among them) read one backup directory
  // through its session: without one they say so.
  EXPECT_TRUE(host.wizards.empty());
  // The messages were not cleared since the host was made, so the four cover the context menu and
  // the command loop together. Adding a restore command to either changes the number.
  EXPECT_EQ(host.messages, std::vector<std::string>(4, kNothingToRestore));

  // The import and folder dialogs need the session of the folder's backup PST file; the folder
  // dialogs open in the pane's window for the selected node (which refuses what is no folder).
  frame.calls.clear();
  frame.sessionPaths = true;
  // Neither command may reach the host from a directory node, even with sessions available. The
  // lists compared below start with the placeholder and inbox entries for that reason.
  pane.Tree().SelectItem(n.alpha);
  pane.ExecuteTreeCommand(kCmdCreateFolder);
  pane.ExecuteTreeCommand(kCmdImportEml);
  pane.Tree().SelectItem(n.placeholder);
  pane.ExecuteTreeCommand(kCmdRenameFolder);
  pane.Tree().SelectItem(n.inbox);
  // This is the one import that reaches the host. It is recorded as mode 1, and as imported is
  // true, it also accounts for the single FillItemList call expected below.
  pane.ExecuteTreeCommand(kCmdImportMsg);
  for (int command : {kCmdCreateFolder, kCmdRenameFolder, kCmdDeleteFolder}) pane.ExecuteTreeCommand(command);
  pane.Tree().SelectItem(n.storeRoot);
  pane.ExecuteTreeCommand(kCmdCreateFolder);
  pane.Tree().SelectItem(n.projects);
  const std::vector<int> wizards = {kCmdExportMultiplePst,  kCmdSaveVCard,         kCmdSaveAttachment,
                                    kCmdSaveItem,           kCmdExportLiveArchive, kCmdExportO365Mailbox,
                                    kCmdExportMultipleO365, kCmdExportMultipleLive};
  // The commands run in the order of the list and are recorded in that order, so the list serves
  // as both input and expected result.
  for (int command : wizards) pane.ExecuteTreeCommand(command);
  EXPECT_EQ(host.wizards, wizards);
  pane.Tree().SelectItem(n.root);
  host.messages.clear();
  pane.ExecuteTreeCommand(kCmdExportMultiplePst);
  EXPECT_EQ(host.messages, std::vector<std::string>{kNothingToRestore}) << "the root lists every directory";
  host.wizards.clear();
  pane.Tree().SelectItem(n.alpha);
  pane.ExecuteTreeCommand(kCmdExportMultiplePst);
  EXPECT_EQ(host.wizards, std::vector<int>{kCmdExportMultiplePst}) << "a directory exports its own files";
  pane.Tree().SelectItem(n.projects);
  // With the session taken away, the delete command on Projects must open nothing: the expected
  // dialogs end with the store root's entry.
  frame.sessionPaths = false;
  pane.ExecuteTreeCommand(kCmdDeleteFolder);
  // An import that brought items in lists the folder again.
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"FillItemList " + std::to_string(n.inbox)}));
  const std::string session = std::to_string(reinterpret_cast<uintptr_t>(frame.session));
  EXPECT_EQ(host.imports, (std::vector<std::string>{"1 " + std::to_string(n.inbox) + " " + session}));
  // The three inbox entries follow the loop above, so they tie the numbers to the commands: 32945
  // creates, 32949 renames and 32947 deletes.
  EXPECT_EQ(host.folderDialogs,
            (std::vector<std::string>{"32949 " + std::to_string(n.placeholder) + " " + session,
                                      "32945 " + std::to_string(n.inbox) + " " + session,
                                      "32949 " + std::to_string(n.inbox) + " " + session,
                                      "32947 " + std::to_string(n.inbox) + " " + session,
                                      "32945 " + std::to_string(n.storeRoot) + " " + session}));

  frame.calls.clear();
  pane.Tree().SelectItem(0);
  for (int command : {kCmdSearchItem, kCmdSaveMsg, kCmdExportO365Mailbox, kCmdRefresh}) pane.ExecuteTreeCommand(command);
  EXPECT_TRUE(frame.calls.empty()) << "nothing selected, nothing launched";
}

TEST_F(FoldersTreeTest, LoadsOnDemandAndRefreshesByNodeType) {
  // The frame only records the request and adds no folders, so the node is left without children.
  // The second call then finds nothing to replace and must not ask for a load again.
  logic.ExpandOnDemand(n.two);
  EXPECT_EQ(tree.GetChildCount(n.two), 0u) << "the placeholder goes";
  logic.ExpandOnDemand(n.two);
  logic.ExpandOnDemand(n.one);  // already loaded
  logic.ExpandOnDemand(n.gamma);  // no children
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"LoadSubFolders " + std::to_string(n.two) +
                                                   " /backups/alpha/two.pst 1"}));

  frame.calls.clear();
  // Each kind of node refreshes through a different call: the root its directory list, a directory
  // its files, a folder its items, and a store's root folder its subfolders by the path "Root".
  for (ui::TreeItem node : {n.root, n.alpha, n.projects, n.storeRoot}) {
    Select(node);
    logic.RefreshSelected();
  }
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"RefreshBackupList", "RefreshBackupDirectory",
                                                   "FillItemList " + std::to_string(n.projects),
                                                   "LoadSubFolders " + std::to_string(n.storeRoot) + " Root 1"}));
  EXPECT_EQ(tree.GetChildCount(n.storeRoot), 0u) << "a store's folders are discarded before they load again";

  frame.calls.clear();
  logic.OnSelectionChanged(n.inbox);
  // Losing the selection must not fill the item list, so only the inbox appears in the calls.
  logic.OnSelectionChanged(0);
  logic.OnLeftClick();
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"FillItemList " + std::to_string(n.inbox)}));
  // A click in the tree is seen through the focused pane and not through the recorded calls, which
  // still hold the one entry from the selection change.
  EXPECT_EQ(frame.focused, kPaneFolderTree);
}

}  // namespace
