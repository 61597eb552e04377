// The restore console's shell without a display: the command table and its enable rules over one
// fixture tree, the save formats, the focused pane's category, the looks' caption colours, the
// start-up message, Close Source, folder loading, Refresh, keys, help and the close question. The
// panes and the source manager are small fakes of the seam; the tree and grids are the kit's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "restore_console/app/VexmoorLogic.h"
#include "restore_console/controls/ControlRules.h"
#include "restore_console/itemlist/ItemList.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace vexmoor;
using Log = std::vector<std::string>;

// The Backup List pane over a real tree: root "Backup Directory" (16), directory A (17) with a
// backup PST file (25), its store root folder (12) and an Inbox (3); directory B (17) empty. The
// selection queries follow the node type codes.
class FakeBackupList : public restore::IBackupListPane {
 public:
  // Each parent is inserted before its children, because Add needs the parent's handle. Parent 0
  // makes the first node the root. Directory B is left without children so that the tests have a
  // directory that shows no files.
  explicit FakeBackupList(Log& log) : log_(log) {
    root = Add("Backup Directory", 16, 0);
    dirA = Add("Backups A", 17, root);
    pst = Add("/backups/a/mailbox.pst", 25, dirA);
    storeRoot = Add("Top of Personal Folders", 12, pst);
    inbox = Add("Inbox", 3, storeRoot);
    dirB = Add("Backups B", 17, root);
  }
  // The type code goes in twice with the text and once more as item data. Only the item data is
  // read back, by Type() and by the fake source manager, so a node inserted straight through the
  // tree model carries no type for them.
  ui::TreeItem Add(const std::string& text, int type, ui::TreeItem parent) {
    const ui::TreeItem item = tree.InsertItem(text, type, type, parent);
    tree.SetItemData(item, type);
    return item;
  }
  // With nothing selected the result is -1, not 0, since 0 lies in the folder range. The queries
  // below therefore test for Type() >= 0 first.
  int Type() const {
    const ui::TreeItem item = tree.GetSelectedItem();
    return item ? static_cast<int>(tree.GetItemData(item)) : -1;
  }

  ui::TreeModel& Tree() override { return tree; }
  int LoadBackupDirectories() override {
    log_.push_back("load directories");
    return directories;
  }
  void RefreshBackupDirectories() override { log_.push_back("refresh directories"); }
  void AddBackupDirectory() override { log_.push_back("add directory"); }
  void InsertSelectedDirectoryFiles() override { log_.push_back("insert selected directory files"); }
  void InsertAllDirectoryFiles() override { log_.push_back("insert all directory files"); }
  bool IsSearchOpen() const override { return searchOpen; }
  void ExecuteTreeCommand(int command) override { log_.push_back("tree " + std::to_string(command)); }
  // Looks one level below the root and counts any child of a directory as a file. Directory A's
  // PST file makes it true at first; once a test deletes that node, both directories are empty and
  // it turns false.
  bool AnyDirectoryHasFiles() override {
    for (ui::TreeItem dir : tree.GetChildren(root))
      if (tree.GetChildCount(dir) > 0) return true;
    return false;
  }
  // True for codes 0 to 15 and from 24 up, false for 16 to 23 and for no selection. The PST file
  // (25), the store root folder (12) and the Inbox (3) pass; the root (16) and the directories
  // (17) do not.
  bool IsNotSourceNode() override { return Type() >= 0 && (Type() < 16 || Type() > 23); }
  // Code 12 is cut out of the range 0 to 15 because the store root folder has a query of its own
  // and a different refresh text. The Inbox (3) is a folder here, the store root is not.
  bool IsFolderNode() override { return Type() >= 0 && Type() <= 15 && Type() != 12; }
  bool IsStoreRootFolder() override { return Type() == 12; }
  // The text is set on each path, and the return value says whether Refresh is enabled. A PST file
  // (25) matches no case and is no folder, so it gets the plain "Refresh" and false, just as an
  // empty selection (-1) does.
  bool GetRefreshText(std::string& text) override {
    switch (Type()) {
      case 16: text = "Refresh Backup Directories"; return true;
      case 17: text = "Refresh Directory files"; return true;
      case 12: text = "Refresh Folders"; return true;
      default:
        if (IsFolderNode()) {
          text = "Refresh Items";
          return true;
        }
        text = "Refresh";
        return false;
    }
  }
  // Answers what the test has set, not what the tree holds, so a test can claim that there is
  // nothing to close while two directories stand in the tree.
  int CountSourceChildren() override { return sourceChildren; }

  ui::TreeModel tree;
  // Handles of the fixture nodes, public so that tests can select them by name and tables can
  // point at them as members. A handle stays set after its node is deleted, so a test must not use
  // it from then on.
  ui::TreeItem root = 0, dirA = 0, pst = 0, storeRoot = 0, inbox = 0, dirB = 0;
  // The count LoadBackupDirectories reports. It is independent of the two directory nodes above:
  // left at 0 it sends start-up to the Add dialog, although the tree is filled.
  int directories = 0;
  int sourceChildren = 0;
  bool searchOpen = false;

 private:
  Log& log_;
};

class FakeItemList : public restore::IItemListPane {
 public:
  explicit FakeItemList(Log& log) : log_(log) {}
  ui::GridModel& Grid() override { return grid; }
  std::string GetCaption() const override { return caption; }
  // An empty text leaves the caption as it was; going back to the default takes ResetCaption.
  void SetCaption(const std::string& text) override {
    if (!text.empty()) caption = text;
  }
  void ResetCaption() override { caption = "Item List"; }
  void SetSourceKind(int) override {}
  // The row count is logged as it is at the moment of the call, so the log also proves order:
  // "select first row of 0" after a row was added means that the grid had been emptied before this
  // call.
  void SelectFirstRow() override { log_.push_back("select first row of " + std::to_string(grid.GetRowCount())); }
  void ExecuteListCommand(int command) override { log_.push_back("list " + std::to_string(command)); }
  win::HWND NotifyWindow() override { return {}; }

  ui::GridModel grid;
  std::string caption = "Inbox: <Item Count = 2>";

 private:
  Log& log_;
};

class FakePreview : public restore::IPreviewPane {
 public:
  explicit FakePreview(Log& log) : log_(log) {}
  void ShowDefaultPage() override { log_.push_back("preview default page"); }
  // Two answers in one call: the total is returned and the selected count goes out through the
  // parameter. The enable rules need both, one to see whether anything is selected and one to see
  // whether anything is left to select.
  int CountCheckedAttachments(int& selectedOut) override {
    selectedOut = selected;
    return rows;
  }
  bool HasCheckedAttachment() override { return selected > 0; }
  void ExecuteAttachmentCommand(int command) override { log_.push_back("attachment " + std::to_string(command)); }
  int rows = 0;
  int selected = 0;

 private:
  Log& log_;
};

// The source kind of a node is the type of its ancestor just below the top level.
class FakeSourceManager : public restore::ISourceManager {
 public:
  // The pane is kept both for its tree and for its identity, which SetFolderView compares by
  // address. The destroyed flag lies outside this object, because it has to be read after the
  // manager is gone; it may be null.
  FakeSourceManager(Log& log, FakeBackupList& pane, bool* destroyed) : log_(log), pane_(pane), destroyed_(destroyed) {}
  ~FakeSourceManager() override {
    if (destroyed_) *destroyed_ = true;
  }
  void SetFolderView(restore::IBackupListPane* pane) override {
    log_.push_back(pane == &pane_ ? "manager knows the Backup List" : "manager knows another pane");
  }
  CBackupStoreSession* GetStoreSession() override { return nullptr; }
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem) override { return nullptr; }
  // Climbs until the parent is the root. From the Inbox (3) the walk goes over the store root (12)
  // and the PST file (25) to directory A and returns 17; for the root itself it stops at once and
  // returns 16. The question is logged before the selection is looked at, so it shows in the log
  // even when nothing is selected and the answer is 0.
  int GetSourceNodeType(ui::TreeItem item) override {
    log_.push_back("source kind asked");
    // Item 0 stands for the selected node.
    if (item == 0) item = pane_.tree.GetSelectedItem();
    if (item == 0) return 0;
    while (pane_.tree.GetParentItem(item) != 0 && pane_.tree.GetParentItem(pane_.tree.GetParentItem(item)) != 0)
      item = pane_.tree.GetParentItem(item);
    return static_cast<int>(pane_.tree.GetItemData(item));
  }
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem&, ui::TreeItem&, ui::TreeItem&, int&) override {
    return nullptr;
  }
  // The kind is 17 for any store the test names, whatever that node's own code is; with none
  // named, both the node and the kind are 0.
  int GetSelectedStoreNode(ui::TreeItem& storeNode) override {
    storeNode = selectedStore;
    return selectedStore ? 17 : 0;
  }
  std::string GetSelectedFolderPath() override { return folderPath; }
  void ResetEDBStopFlag() override {}
  // The text is read for the log before the deletion, since the handle is no longer valid after
  // it.
  void CloseSourceOfKind(ui::TreeItem item, int kind) override {
    log_.push_back("close " + pane_.tree.GetItemText(item) + " as " + std::to_string(kind));
    if (deleteClosed) pane_.tree.DeleteItem(item);
  }
  bool deleteClosed = false;  // as the real manager does: the closed node leaves the tree
  ui::TreeItem selectedStore = 0;
  std::string folderPath;

 private:
  Log& log_;
  FakeBackupList& pane_;
  bool* destroyed_;
};

// The frame's logic with the three fake panes, a fake source manager and a desktop that logs.
struct World {
  // Without a manager the frame still has its three panes, which lets a test tell the effect of a
  // missing manager from that of missing panes.
  explicit World(RestoreFrameHooks hooks = {}, bool withManager = true)
      : list(log), items(log), preview(log), frame(Desktop(), std::move(hooks)) {
    frame.SetPanes(&list, &items, &preview);
    if (withManager) frame.SetSourceManager(std::make_unique<FakeSourceManager>(log, list, &managerDestroyed));
  }
  // The lambdas hold this World's address and read answer, pstOpens and pstError when they are
  // called, so a test can change those between two calls. For the same reason a World has to stay
  // where it was built.
  RestoreFrameDesktop Desktop() {
    RestoreFrameDesktop d;
    d.message = [this](const std::string& text) { log.push_back("box " + text); };
    d.confirm = [this](const std::string& text) {
      log.push_back("ask " + text);
      return answer;
    };
    d.showHelp = [this](const std::string& book, const std::string& topic, std::string&) {
      log.push_back("help " + book + " " + topic);
      return true;
    };
    d.openDocument = [this](const std::string& target, std::string&) {
      log.push_back("open " + target);
      return true;
    };
    d.setCaptionBar = [this](const std::string& text, bool redraw) {
      log.push_back("caption " + text + (redraw ? " (redrawn)" : ""));
    };
    d.activateCategory = [this](int category) { log.push_back("category " + std::to_string(category)); };
    d.setTitle = [this](const std::string& title) { log.push_back("title " + title); };
    d.showAbout = [this] { log.push_back("about"); };
    d.showSupportDialog = [this] { log.push_back("support dialog"); };
    d.exit = [this] { log.push_back("exit"); };
    // The error text is handed over whatever the result is; a test that wants the session to fail
    // sets pstOpens and not just pstError.
    d.openPstSession = [this](std::string& error) {
      error = pstError;
      log.push_back("pst session");
      return pstOpens;
    };
    return d;
  }
  // The cast holds because the constructor installs a FakeSourceManager. Do not call it on a World
  // built without a manager, or after a close has destroyed it: there is then no object to refer
  // to.
  FakeSourceManager& Manager() { return static_cast<FakeSourceManager&>(*frame.GetSourceManager()); }
  // Hands the log over and leaves it empty, so each expectation covers only what happened since
  // the previous Take(). Tests also call it just to drop the entries their set-up made.
  Log Take() { return std::exchange(log, {}); }

  testing_support::ConfigHomeScope config;  // the maker's addresses are read from the settings
  // Declared before the panes, which keep references to it from their constructors on.
  Log log;
  FakeBackupList list;
  FakeItemList items;
  FakePreview preview;
  bool answer = true;
  bool pstOpens = true;
  std::string pstError;
  bool managerDestroyed = false;
  // Declared last and so destroyed first: the frame owns the source manager, whose destructor
  // writes managerDestroyed and therefore needs that member still alive.
  CRestoreFrameLogic frame;
};

// Commands that share one enable rule. The plain numbers 32894 and 32901 are the two ends of the
// folder save formats tested below.
const int kTreeCommands[] = {kCloseSource, kFolderSaveItem, kFolderSaveAttachment, 32894, 32901, kExportMailbox,
                             kExportPublicFolder, kExportArchive, kExportMailboxes, kSearch, 32886, 32891};
// Commands expected to be enabled for each selection tried, also once no directory shows a file.
const int kAlwaysOn[] = {kAddSource, kHelp, kAbout, kVisitHomePage, kStatusLink, kStyle};

TEST(RestoreCommands, SaveCommandsGiveTheirFormatsAndNothingElseDoes) {
  // Two runs of eight ids, 32894 to 32901 for folders and 32902 to 32909 for items, give the same
  // formats in the same order. The order has a jump: the fourth id of each run is format 7 and the
  // fifth is 3, so a format cannot be worked out as the id less the start of its run.
  const std::map<int, int> formats = {{32894, 0}, {32895, 1}, {32896, 2}, {32897, 7}, {32898, 3}, {32899, 4},
                                      {32900, 5}, {32901, 6}, {32902, 0}, {32903, 1}, {32904, 2}, {32905, 7},
                                      {32906, 3}, {32907, 4}, {32908, 5}, {32909, 6},
                                      {int{kFolderSaveItem}, 0}, {int{kSaveItem}, 0}};
  for (const auto& [command, format] : formats) EXPECT_EQ(SaveTypeOfCommand(command), format) << command;
  // 32893 and 32910 are the direct neighbours of the two runs, which catches a range that is one
  // too wide at either end.
  for (int other : {32893, 32910, 32862, 0}) EXPECT_EQ(SaveTypeOfCommand(other), -1) << other;
}

// The save-type commands of the item list and the search results and the two import commands carry
// their prompts wherever they are offered: the ribbon's drop-down and buttons, the item list's menu
// (which the search results share).
TEST(RestoreCommands, TheSaveTypeAndImportCommandsCarryTheirPrompts) {
  // Each prompt is two texts with a line feed between them: the status-bar text, then the tooltip.
  const std::map<int, std::string> prompts = {
      {32902, "Save Selected Item in MSG Unicode Format\nMSG Unicode"},
      {32903, "Save Selected Item in MSG Format\nMSG"},
      {32904, "Save Selected Item in EML Format\nEML"},
      {32905, "Save Selected Item in HTML Format\nHTML"},
      {32906, "Save Selected Item in RTF Format\nRTF"},
      {32907, "Save Selected Item in CAL Format\nCAL"},
      {32908, "Save Selected Item in VCal Format\nVCal"},
      {32909, "Save Selected Item in VCard Format\nVCard"},
      {32943, "Import EML Items in PST file\nImport EML Items"},
      {32944, "Import MSG Items in PST file\nImport MSG Items"},
  };
  // Both maps are keyed by command id, so an id offered in several places leaves one entry, the
  // last one met.
  std::map<int, std::string> inRibbon, inMenu;
  for (const RibbonCategoryLayout& category : VexmoorRibbon().categories)
    for (const RibbonPanelLayout& panel : category.panels)
      for (const RibbonCommandLayout& command : panel.commands) {
        // Drop-down entries are taken in without a filter: a new entry with a prompt has to be
        // added to the table above, or the comparison of the whole map fails.
        for (const ui::MenuItemSpec& entry : command.dropdown)
          if (!entry.prompt.empty()) inRibbon[entry.id] = entry.prompt;
        // A ribbon button holds its two texts apart, so they are joined here in the form of the
        // table. Other buttons have descriptions as well, hence the restriction to ids the table
        // knows.
        if (!command.description.empty() && prompts.count(command.id))
          inRibbon[command.id] = command.description + "\n" + command.tooltip;
      }
  // Only entries of submenus are collected; a prompt on a top-level entry of the menu would go
  // unnoticed here.
  for (const ui::MenuItemSpec& entry : ItemListMenu())
    for (const ui::MenuItemSpec& sub : entry.children)
      if (!sub.prompt.empty()) inMenu[sub.id] = sub.prompt;
  EXPECT_EQ(inRibbon, prompts);
  std::map<int, std::string> saves = prompts;
  // The two import commands are on the ribbon but not in the item list's menu, so they leave the
  // expectation before the menu is compared.
  saves.erase(32943);
  saves.erase(32944);
  EXPECT_EQ(inMenu, saves);
  // A menu shows the status-bar part, a button's tooltip the rest.
  const std::vector<ui::ShownMenuItem> shown = ui::ResolveMenu(ItemListMenu(), nullptr);
  // The entry sits in a submenu of the specification, yet it is looked for directly in the
  // resolved list.
  const auto eml = std::find_if(shown.begin(), shown.end(), [](const ui::ShownMenuItem& s) { return s.id == 32904; });
  ASSERT_NE(eml, shown.end());
  EXPECT_EQ(eml->help, "Save Selected Item in EML Format");
  EXPECT_EQ(ui::PromptTooltip(restore::CommandPrompt(32904)), "EML");
  EXPECT_EQ(restore::CommandPrompt(32894), std::string()) << "the folder saves have no prompt of their own";
}

// In the table r1 is the state of the tree commands, r6 that of Create Folder, and r7 that of the
// imports, Rename and Delete. The rights grow with the depth of the node: a PST file has r1 only,
// its store root folder can also take a new folder, and only the Inbox can be renamed, deleted or
// imported into.
TEST(RestoreCommands, TreeCommandsFollowTheSelectionAndTheDirectoriesThatHoldFiles) {
  World w;
  struct Row {
    const char* name;
    // A pointer to a member lets the table name a node of the fixture; the loop turns it into the
    // handle of this World's tree.
    ui::TreeItem FakeBackupList::*node;  // null: nothing selected
    bool r1, r6, r7;
    const char* refresh;
    bool refreshEnabled;
  };
  const Row rows[] = {
      {"nothing", nullptr, false, false, false, "Refresh", false},
      {"root", &FakeBackupList::root, false, false, false, "Refresh Backup Directories", true},
      {"directory", &FakeBackupList::dirA, false, false, false, "Refresh Directory files", true},
      {"backup PST file", &FakeBackupList::pst, true, false, false, "Refresh", false},
      {"store root folder", &FakeBackupList::storeRoot, true, true, false, "Refresh Folders", true},
      {"folder", &FakeBackupList::inbox, true, true, true, "Refresh Items", true},
  };
  for (const Row& row : rows) {
    // Selecting item 0 clears the selection, which is the first row's case.
    w.list.tree.SelectItem(row.node ? w.list.*row.node : 0);
    for (int command : kTreeCommands) EXPECT_EQ(w.frame.QueryCommand(command).enabled, row.r1) << row.name << command;
    EXPECT_EQ(w.frame.QueryCommand(kCreateFolder).enabled, row.r6) << row.name;
    for (int command : {kImportEml, kImportMsg, kRenameFolder, kDeleteFolder})
      EXPECT_EQ(w.frame.QueryCommand(command).enabled, row.r7) << row.name << command;
    const ui::CommandUi refresh = w.frame.QueryCommand(kRefresh);
    EXPECT_EQ(refresh.text, row.refresh) << row.name;
    EXPECT_EQ(refresh.enabled, row.refreshEnabled) << row.name;
    for (int command : kAlwaysOn) EXPECT_TRUE(w.frame.QueryCommand(command).enabled) << row.name << command;
  }

  // No directory shows a backup PST file: every tree command is off, whatever is selected.
  w.list.tree.DeleteItem(w.list.pst);
  // Only nodes that outlive the deletion are selected: the store root folder and the Inbox hung
  // below the deleted file, so their handles are no longer usable.
  for (ui::TreeItem node : {w.list.root, w.list.dirA, w.list.dirB}) {
    w.list.tree.SelectItem(node);
    for (int command : kTreeCommands) EXPECT_FALSE(w.frame.QueryCommand(command).enabled) << command;
    for (int command : kAlwaysOn) EXPECT_TRUE(w.frame.QueryCommand(command).enabled) << command;
  }
}

// The list commands need at least one selected row; Select All needs at least one row that is not
// selected. With two rows, none selected gives off and on, one selected gives on and on, both
// selected gives on and off. An empty list turns both off.
TEST(RestoreCommands, ItemListCommandsFollowTheSelectedRowsAndStayAsTheyWereWhileSearching) {
  World w;
  const int listCommands[] = {kItemOpen, kSaveItem, kSaveAttachment, kExportItemsPst, kExportItemsOffice365, 32902, 32909};
  auto expectList = [&](bool r2, bool r3, const char* when) {
    for (int command : listCommands) EXPECT_EQ(w.frame.QueryCommand(command).enabled, r2) << when << command;
    EXPECT_EQ(w.frame.QueryCommand(kItemSelectAll).enabled, r3) << when;
  };
  expectList(false, false, "empty list");
  const ui::RowId first = w.items.grid.AddRow();
  const ui::RowId second = w.items.grid.AddRow();
  expectList(false, true, "rows, none selected");
  w.items.grid.SetSelected(first, true);
  expectList(true, true, "one of two selected");
  w.items.grid.SetSelected(second, true);
  expectList(true, false, "all selected");

  // While the search dialog is open the states are left as the last update made them.
  w.list.searchOpen = true;
  // Worked out afresh, an empty selection over two rows would give off and on. The expected on and
  // off is the state of the "all selected" step, so that query has to come directly before the
  // search opens.
  w.items.grid.ClearSelection();
  expectList(true, false, "search open");
  w.list.searchOpen = false;
  expectList(false, true, "search closed");
}

// r4 follows selected > 0 and r5 follows selected < rows. With 3 rows, 1 selected gives both,
// while 3 selected leaves nothing to add and turns Select All off; with 0 rows 0 < 0 is false, so
// it is off too.
TEST(RestoreCommands, AttachmentCommandsFollowThePreviewsSelectedRows) {
  World w;
  struct Row {
    int rows, selected;
    bool r4, r5;
  } table[] = {{0, 0, false, false}, {3, 0, false, true}, {3, 1, true, true}, {3, 3, true, false}};
  for (const Row& row : table) {
    w.preview.rows = row.rows;
    w.preview.selected = row.selected;
    EXPECT_EQ(w.frame.QueryCommand(kAttachmentOpen).enabled, row.r4) << row.rows << "/" << row.selected;
    EXPECT_EQ(w.frame.QueryCommand(kAttachmentSave).enabled, row.r4) << row.rows << "/" << row.selected;
    EXPECT_EQ(w.frame.QueryCommand(kAttachmentSelectAll).enabled, row.r5) << row.rows << "/" << row.selected;
  }
}

TEST(RestoreCommands, CommandsGoToThePaneThatCarriesThemOut) {
  World w;
  // Execute runs enabled commands only, so the set-up has to satisfy all the rules at once: a
  // folder for the tree commands, a selected row for the list, and one attachment of two, which
  // keeps both Save and Select All on.
  w.list.tree.SelectItem(w.list.inbox);
  w.items.grid.SetSelected(w.items.grid.AddRow(), true);
  w.preview.rows = 2;
  w.preview.selected = 1;
  w.Take();
  // The save ids show the split between the panes: 32903 is from the item run and goes to the
  // list, 32896 is from the folder run and goes to the tree.
  for (int command : std::vector<int>{kItemOpen, 32903, kExportItemsOffice365, kAttachmentSave, kAttachmentSelectAll,
                                     kExportMailboxes, kExportArchive, 32887, 32896, kCreateFolder, kAddSource,
                                     kVisitHomePage, kAbout, kExit})
    EXPECT_TRUE(w.frame.Commands().Execute(command)) << command;
  // The exports into one live store (ribbon and tree menu alike) open from the tree's pane.
  EXPECT_EQ(w.Take(), (Log{"list 32856", "list 32903", "list 32963", "attachment 32854", "attachment 32855",
                           "tree 32913", "tree 32912", "tree 32887", "tree 32896", "tree 32945", "add directory",
                           "open https://www.ridado.example/pellorin", "about", "exit"}));
  // A disabled command does not run.
  w.list.tree.SelectItem(w.list.root);
  // The root is a source node, which disables Search. Execute reports that by returning false, and
  // the empty log shows that no pane was asked to do anything.
  EXPECT_FALSE(w.frame.Commands().Execute(kSearch));
  EXPECT_TRUE(w.Take().empty());
}

// The hook stands in for the wizard and counts its openings. Item 0, the root and the Inbox cover
// no selection, a node that disables the tree commands and one that enables them.
TEST(RestoreCommands, MergeOpensItsWizardWhateverTheTreeShows) {
  RestoreFrameHooks hooks;
  std::vector<std::string> opened;
  hooks.openMergeWizard = [&](restore::IRestoreFrame&) { opened.push_back("merge"); };
  World w(std::move(hooks));
  for (ui::TreeItem selected : {ui::TreeItem{0}, w.list.root, w.list.inbox}) {
    w.list.tree.SelectItem(selected);
    EXPECT_TRUE(w.frame.QueryCommand(kMergePst).enabled);
    EXPECT_TRUE(w.frame.Commands().Execute(kMergePst));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"merge", "merge", "merge"}));
  // On the ribbon beside Search, in the Folder and the Tools category.
  int shown = 0;
  // Adds 1 for each ribbon command that has both the id and the label, so a second label for the
  // same id would lower the count.
  for (const auto& category : VexmoorRibbon().categories)
    for (const auto& panel : category.panels)
      for (const auto& command : panel.commands) shown += command.id == kMergePst && command.label == "Merge PST";
  EXPECT_EQ(shown, 2);
}

TEST(RestoreFrame, TheFocusedPaneBringsItsCategoryToTheFront) {
  World w;
  const auto& categories = VexmoorRibbon().categories;
  ASSERT_EQ(categories.size(), 5u);
  const std::pair<int, const char*> table[] = {{restore::kPaneFolderTree, "View"},
                                               {restore::kPaneItemList, "Attachment"},
                                               {restore::kPaneAttachmentGrid, "Tools"}};
  for (const auto& [pane, name] : table) {
    w.Take();
    w.frame.SetFocusedPane(pane);
    EXPECT_EQ(w.frame.GetFocusedPane(), pane);
    const Log log = w.Take();
    // Exactly one entry is required before log[0] is read; a pane that brought two categories
    // forward would fail here.
    ASSERT_EQ(log.size(), 1u);
    // The desktop logs the category as an index. The number behind the prefix is parsed and used
    // to look the name up, so the table can speak of names and survives a new order of the
    // categories.
    const int category = std::stoi(log[0].substr(std::string("category ").size()));
    EXPECT_EQ(categories.at(category).name, name) << pane;
  }
}

// 77 and 3 are arbitrary but different, so the expected value also shows which of the two settings
// the plan has picked. Look 28 appears twice to show that the dark flag alone changes its colours
// and raises the image factor from 1.0 to 1.25.
TEST(RestoreLooks, CaptionColoursAndWrittenSettingsFollowTheLookFamily) {
  VexmoorLookSettings settings;
  settings.appButtonColour = 77;
  settings.accentColourIndex = 3;
  struct Row {
    int look;
    bool dark;
    ui::OptionalRgb background, text;
    const char* setting;
    int value;
    bool s1, s2, s3;
    double factor;
  } table[] = {
      {5, false, {}, {}, "", 0, false, true, false, 1.0},
      {14, false, ui::RGB(255, 236, 130), ui::RGB(0, 0, 0), "AppButtonColor", 77, true, true, false, 1.0},
      {20, false, ui::RGB(252, 247, 183), ui::RGB(0, 0, 0), "AccentColorIndex", 3, true, false, true, 1.0},
      {26, false, ui::RGB(255, 223, 132), ui::RGB(0, 0, 0), "AccentColorIndex", 3, true, false, true, 1.0},
      {27, false, ui::RGB(252, 247, 183), ui::RGB(0, 0, 0), "AccentColorIndex", 3, true, false, true, 1.0},
      {28, true, ui::RGB(75, 75, 75), ui::RGB(190, 190, 190), "AccentColorIndex", 3, true, false, true, 1.25},
      {28, false, ui::RGB(252, 247, 183), ui::RGB(0, 0, 0), "AccentColorIndex", 3, true, false, true, 1.0},
  };
  for (const Row& row : table) {
    const LookPlan plan = PlanLook(row.look, settings, row.dark);
    EXPECT_EQ(plan.captionBackground, row.background) << row.look;
    EXPECT_EQ(plan.captionText, row.text) << row.look;
    EXPECT_EQ(plan.settingName, row.setting) << row.look;
    // The value is compared only where the row names a setting to write.
    if (*row.setting) {
      EXPECT_EQ(plan.settingValue, row.value) << row.look;
    }
    EXPECT_EQ(plan.style2010Or2013, row.s1) << row.look;
    EXPECT_EQ(plan.styleClassic, row.s2) << row.look;
    EXPECT_EQ(plan.styleFlat, row.s3) << row.look;
    EXPECT_EQ(plan.imageFactor, row.factor) << row.look;
    EXPECT_FALSE(plan.customLook);
  }
  // The custom look takes the look colour, or the default colour 193, 222, 192 when it is -1.
  LookPlan custom = PlanLook(kVexmoorCustomLook, settings, false);
  EXPECT_TRUE(custom.customLook);
  EXPECT_EQ(custom.customBase, ui::RGB(193, 222, 192));
  EXPECT_EQ(custom.settingName, "LookColor");
  // The lowest byte is red: 0x00332211 splits into red 0x11, green 0x22 and blue 0x33. Three
  // different bytes would expose a swapped order.
  settings.lookColour = 0x00332211;
  EXPECT_EQ(PlanLook(kVexmoorCustomLook, settings, false).customBase, ui::RGB(0x11, 0x22, 0x33));
}

TEST(RestoreLooks, TheStyleMenuListsEveryLookButTheCustomOne) {
  const auto menu = StyleMenu();
  ASSERT_EQ(menu.size(), 15u);
  EXPECT_EQ(menu.front().id, 32831);
  EXPECT_EQ(menu.back().text, "Office 2016 &Blac&k Gray Theme");
  // The menu leaves the custom look out, but its command still maps to it. An id that belongs to
  // no look here gives -1.
  EXPECT_EQ(VexmoorLookOfCommand(32929), 27);
  EXPECT_EQ(VexmoorLookOfCommand(32932), kVexmoorCustomLook);
  EXPECT_EQ(VexmoorLookOfCommand(32849), -1);  // the backup console's look command
}

TEST(RestoreStartup, TheCatalogueChoosesTheInsertOrTheAddDialogAfterTheOutlookCheck) {
  {
    // Each case gets a World of its own, so no session result or log entry carries over to the
    // next.
    World w;
    // Any count above 0 would do; it stands for a catalogue that knows directories, and start-up
    // then inserts their files. The other cases leave it at 0 and end in the Add dialog.
    w.list.directories = 2;
    w.frame.OnStartup();
    EXPECT_EQ(w.Take(), (Log{"pst session", "manager knows the Backup List", "preview default page",
                             "title Ridado Pellorin", "load directories", "insert all directory files"}));
  }
  {
    // The session fails without a text: the four-part Outlook text, and start-up goes on.
    World w;
    w.pstOpens = false;
    w.frame.OnStartup();
    const Log log = w.Take();
    // The six steps of a normal start plus the message box. The box comes directly after the
    // session attempt, at index 1, and the last step is the Add dialog, as no directories are
    // known.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[1], "box " + OutlookMissingText());
    EXPECT_THAT(log[1], testing::StartsWith("box Seems like Outlook is not installed in your system before installing "
                                            "Ridado Software.\n\rPlease install any version of Outlook 32 or 64 bit."
                                            "\n\r\n\rIn case if outlook is installed after Ridado Software "
                                            "installation, please reinstall Ridado Software.\n\r"));
    EXPECT_EQ(log.back(), "add directory");
  }
  {
    // A failure with its own text shows that text.
    World w;
    w.pstOpens = false;
    w.pstError = "Failed to load \"Kelbrin.dll\" because the specified file cannot be found.";
    w.frame.OnStartup();
    // at() throws when there is no second entry, so a missing box fails the test and is not read
    // past the end.
    EXPECT_EQ(w.Take().at(1), "box " + w.pstError);
  }
}

TEST(RestoreCloseSource, KindsSeventeenToTwentyThreeReachTheManagerAndNothingElseDoes) {
  World w;
  // The range is checked at both edges: 16 and 24 are dropped, 17 and 23 get through. It is the
  // kind passed in that decides, not the node's own code, which is 25 throughout. The fake does
  // not delete here, so the same node can be closed again and again.
  for (int kind : {0, 12, 16, 17, 18, 20, 22, 23, 24, 25}) w.frame.CloseSourceOfKind(w.list.pst, kind);
  EXPECT_EQ(w.Take(), (Log{"close /backups/a/mailbox.pst as 17", "close /backups/a/mailbox.pst as 18",
                           "close /backups/a/mailbox.pst as 20", "close /backups/a/mailbox.pst as 22",
                           "close /backups/a/mailbox.pst as 23"}));
  w.frame.CloseSourceOfKind(0, 17);  // no node
  World without({}, false);
  without.frame.CloseSourceOfKind(without.list.pst, 17);  // no manager
  EXPECT_TRUE(w.Take().empty());
  EXPECT_TRUE(without.Take().empty());
}

TEST(RestoreCloseSource, ChosenDirectoriesAreClosedAsBackupDirectoriesAndTheViewsResetForTheSelectedStore) {
  std::vector<std::pair<ui::TreeItem, int>> answer;
  bool ok = true;
  RestoreFrameHooks hooks;
  // The choice is filled in even when the dialog answers false, so the cancel case proves that the
  // frame goes by the return value and ignores the list.
  hooks.chooseSourcesToClose = [&](restore::IRestoreFrame&, std::vector<std::pair<ui::TreeItem, int>>& chosen) {
    chosen = answer;
    return ok;
  };
  // The hooks are copied, but the lambda refers to answer and ok of this test, so changing them
  // later changes what the next dialog says.
  World w(hooks);
  // One row, so that the reset can be seen as a count of 0 afterwards.
  w.items.grid.AddRow();

  // Nothing to close: no dialog.
  w.list.sourceChildren = 0;
  w.frame.OnCloseSource();
  EXPECT_TRUE(w.Take().empty());

  // The dialog gives each directory its top-level node's code (16); the directory is closed as
  // the backup directory it is. The selected store was among them: preview and list are reset.
  w.list.sourceChildren = 2;
  w.Manager().selectedStore = w.list.dirA;
  answer = {{w.list.dirA, 16}, {w.list.dirB, 16}};
  w.frame.OnCloseSource();
  const Log log = w.Take();
  // The matcher asks for these lines in any order and lets others stand beside them. The caption
  // is redrawn because the bar was empty until now.
  EXPECT_THAT(log, testing::IsSupersetOf({"close Backups A as 17", "close Backups B as 17", "preview default page",
                                          "caption Item List (redrawn)"}));
  EXPECT_EQ(w.items.grid.GetRowCount(), 0u);

  // Cancel closes nothing.
  ok = false;
  w.frame.OnCloseSource();
  for (const auto& line : w.Take()) EXPECT_THAT(line, testing::Not(testing::StartsWith("close"))) << line;

  // Another store was selected: nothing is reset.
  ok = true;
  // The selected store is still directory A from above, and only B is closed.
  answer = {{w.list.dirB, 16}};
  w.frame.OnCloseSource();
  EXPECT_THAT(w.Take(), testing::Not(testing::Contains("preview default page")));

  // The selected store's file goes with its directory: the views are reset too.
  w.Manager().deleteClosed = true;
  // The selected store is now a file below the closed directory, so comparing it with the chosen
  // node alone would miss it. This case comes last because the fake really deletes the node:
  // directory A and all below it are gone afterwards. It also shows that code 17 is accepted
  // directly, beside 16.
  w.Manager().selectedStore = w.list.pst;
  answer = {{w.list.dirA, 17}};
  w.frame.OnCloseSource();
  EXPECT_THAT(w.Take(), testing::IsSupersetOf({"close Backups A as 17", "preview default page"}));
}

TEST(RestoreFolders, LoadingReplacesThePlaceholderOnceAndOnlyInsideABackupDirectory) {
  std::vector<std::string> loads;
  RestoreFrameHooks hooks;
  // The hook only notes the call and adds no folders, so the node's child count afterwards shows
  // what the frame itself did.
  hooks.loadBackupStoreFolders = [&](restore::IRestoreFrame&, ui::TreeItem, const std::string& text, bool report) {
    loads.push_back(text + (report ? " reporting" : " quiet"));
  };
  World w(hooks);
  ui::TreeModel& tree = w.list.tree;
  const ui::TreeItem second = w.list.Add("/backups/a/second.pst", 25, w.list.dirA);
  w.list.Add("", 13, second);  // the placeholder of an unopened file

  w.frame.LoadSubFolders(second, "/backups/a/second.pst", true);
  EXPECT_EQ(tree.GetChildCount(second), 0u);  // the placeholder went; the loader fills the node
  EXPECT_EQ(loads, (std::vector<std::string>{"/backups/a/second.pst reporting"}));

  // A node with a loaded child is left alone.
  w.frame.LoadSubFolders(w.list.pst, "/backups/a/mailbox.pst", false);
  EXPECT_EQ(loads.size(), 1u);
  EXPECT_EQ(tree.GetChildCount(w.list.pst), 1u);

  // The root is no backup directory: its placeholder goes, nothing loads.
  tree.InsertItem("", 13, 13, w.list.root, ui::TreeInsert::First);
  // Counts directories A and B and the new placeholder, 3 in all; after the call 2 are left, so
  // the directories are untouched.
  const std::size_t before = tree.GetChildCount(w.list.root);
  w.frame.LoadSubFolders(w.list.root, "Backup Directory", false);
  EXPECT_EQ(tree.GetChildCount(w.list.root), before - 1);
  EXPECT_EQ(loads.size(), 1u);
}

TEST(RestoreRefresh, TheSelectionChoosesWhatIsRefreshed) {
  World w;
  // A null text means that nothing may be logged. The store root and the Inbox have different
  // refresh texts but end in the same tree command. As the fakes only log, the tree stays whole
  // from row to row.
  const std::pair<ui::TreeItem, const char*> table[] = {{0, nullptr},
                                                        {w.list.root, "refresh directories"},
                                                        {w.list.dirA, "insert selected directory files"},
                                                        {w.list.storeRoot, "tree 32870"},
                                                        {w.list.inbox, "tree 32870"}};
  for (const auto& [node, expected] : table) {
    w.list.tree.SelectItem(node);
    w.Take();
    w.frame.OnRefresh();
    EXPECT_EQ(w.Take(), expected ? Log{expected} : Log{}) << node;
  }
}

// The bar asks for a redraw when it goes from empty to filled or back, and not when one text
// replaces another. That is why the first and third calls are marked and the second is not.
TEST(RestoreFrame, ItemListResetsToItsCaptionAndTheCaptionBarRedrawsAroundEmptyTexts) {
  World w;
  w.items.grid.SetSelected(w.items.grid.AddRow(), true);
  w.frame.SetCaptionBarText("Inbox: <Item Count = 1>");  // the bar was empty
  w.frame.SetCaptionBarText("Sent Items: <Item Count = 4>");
  w.frame.SetCaptionBarText("");
  EXPECT_EQ(w.Take(), (Log{"caption Inbox: <Item Count = 1> (redrawn)", "caption Sent Items: <Item Count = 4>",
                           "caption  (redrawn)"}));
  // Fills the bar again, so that the reset below replaces one text with another and its caption
  // comes without a redraw. Take() then drops this entry.
  w.frame.SetCaptionBarText("x");
  w.Take();
  w.frame.ResetItemList();
  // Both selections see 0 rows although one was added above, so the grid is emptied before the
  // first of them.
  EXPECT_EQ(w.Take(), (Log{"select first row of 0", "caption Item List", "select first row of 0"}));
  EXPECT_FALSE(w.frame.GetSelectedListRow());
}

TEST(RestoreFrame, FolderPathsBecomeRelativeDiskPaths) {
  World w;
  // The manager parts the folders with a marker text; the frame turns each marker into a slash,
  // with none at the front.
  w.Manager().folderPath = "Inbox<<VSFOLDERTag>>Projects<<VSFOLDERTag>>2024";
  EXPECT_EQ(w.frame.GetSelectedFolderPath(), "Inbox/Projects/2024");
  w.Manager().folderPath = "";
  EXPECT_EQ(w.frame.GetSelectedFolderPath(), "");
  World without({}, false);
  // Starts at a value that is no answer, so that the 0 afterwards proves the frame cleared it
  // although there is no manager to ask.
  ui::TreeItem store = 99;
  EXPECT_EQ(without.frame.GetSelectedStoreNode(store), 0);
  EXPECT_EQ(store, 0u);
  EXPECT_EQ(without.frame.GetSourceNodeType(0), 0);
}

// The return value says whether the key is used up, not whether something happened: T opens the
// dialog and still returns false. D asks for the source kind and returns true even with nothing
// selected.
TEST(RestoreFrame, ControlDIsConsumedAndControlTOpensTheSupportDialog) {
  World w;
  EXPECT_TRUE(w.frame.OnControlKeyUp('D'));
  EXPECT_EQ(w.Take(), (Log{"source kind asked"}));
  EXPECT_FALSE(w.frame.OnControlKeyUp('T'));
  EXPECT_EQ(w.Take(), (Log{"support dialog"}));
  EXPECT_FALSE(w.frame.OnControlKeyUp('X'));
  EXPECT_TRUE(w.Take().empty());
}

TEST(RestoreFrame, HelpOpensTheRestoreTopicOrSaysTheBookIsMissing) {
  // Set up before the frame, so that the book is looked for in a folder of the test's own, which
  // starts without it.
  testing_support::ProgramFolderScope program;
  World w;
  w.frame.OnHelp();
  EXPECT_EQ(w.Take(), (Log{"box Help file not found please reinstall the software."}));
  // The same frame finds the book on the next call, so a missing book must not be remembered.
  testing_support::WriteFileText(program / "Quorvast.chm", "book");
  w.frame.OnHelp();
  // The slash binds tighter than the plus signs, so folder and file name are joined before the
  // texts around them.
  EXPECT_EQ(w.Take(), (Log{"help " + program / "Quorvast.chm" + " Restore_Office_365_Mailboxes.htm"}));
}

// The flag shows that the manager is destroyed within ConfirmClose itself, not just when the World
// ends. After a No it has to survive, since the application goes on using its stores.
TEST(RestoreFrame, NoToTheCloseQuestionKeepsTheStoresAndYesLetsThemGo) {
  World w;
  w.answer = false;
  EXPECT_FALSE(w.frame.ConfirmClose());
  EXPECT_FALSE(w.managerDestroyed);
  EXPECT_NE(w.frame.GetSourceManager(), nullptr);
  w.answer = true;
  EXPECT_TRUE(w.frame.ConfirmClose());
  EXPECT_TRUE(w.managerDestroyed);
  EXPECT_EQ(w.Take(), (Log{"ask Are you sure, you want to close the application?",
                           "ask Are you sure, you want to close the application?"}));
  // After the close every lookup answers nothing.
  EXPECT_EQ(w.frame.GetSourceNodeType(w.list.inbox), 0);
}

TEST(RestoreFrame, MissingPanesAndOperationsAreLeftOut) {
  Log log;
  // Only the message operation is set. Calling an empty std::function throws, so the frame has to
  // check each operation, and each pane pointer, before using it; a missed check ends this test.
  RestoreFrameDesktop desktop;
  desktop.message = [&](const std::string& text) { log.push_back(text); };
  CRestoreFrameLogic frame(desktop);
  frame.OnStartup();
  frame.OnCloseSource();
  frame.OnRefresh();
  frame.ResetItemList();
  frame.LoadSubFolders(1, "x", true);
  frame.FillItemList(1);
  frame.PreviewItem({});
  for (int command : kTreeCommands) EXPECT_FALSE(frame.QueryCommand(command).enabled) << command;
  EXPECT_FALSE(frame.QueryCommand(kItemOpen).enabled);
  EXPECT_FALSE(frame.QueryCommand(kAttachmentSelectAll).enabled);
  EXPECT_TRUE(frame.QueryCommand(kAddSource).enabled);
  // Only the start-up's Outlook text: no PST session is there to open.
  EXPECT_EQ(log, (Log{OutlookMissingText()}));
  frame.ShowNotAvailable("This window");
  EXPECT_EQ(log.back(), "This window is not part of this build yet.");
}

// The user ID is checked first, so two empty boxes complain about the ID alone. A null result
// means that nothing is refused, hence the pointer comparison in the last line, where the others
// compare texts.
TEST(RestoreDialogs, TheSupportDialogRefusesEmptyBoxesAndKeepsNothing) {
  EXPECT_STREQ(SupportDialogRefusal("", ""), "Please enter User ID");
  EXPECT_STREQ(SupportDialogRefusal("", "secret"), "Please enter User ID");
  EXPECT_STREQ(SupportDialogRefusal("support", ""), "Please Enter Password");
  EXPECT_EQ(SupportDialogRefusal("support", "secret"), nullptr);
}

TEST(RestoreControls, ACheckBoxOnAGroupBoxIsItsTextPlusTheMargin) {
  const std::pair<int, int> table[] = {{0, 22}, {20, 22}, {21, 21}, {35, 35}};
  // Margins of 0 and 20 both add 22, while 21 and 35 are added as they are. The width is therefore
  // not steadily rising: for a text of 100, margin 20 gives 122 and margin 21 gives 121.
  for (const auto& [margin, extra] : table) EXPECT_EQ(AttachedCheckBoxWidth(100, margin), 100 + extra) << margin;
}

}  // namespace
