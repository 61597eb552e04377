// The restore console, wired as the program wires it, over damaged backups in a catalogued backup
// directory: our reference backup whose folder tree loops opens through the tree with every folder
// once and a message that the folder tree is damaged; a backup whose inbox lists items that cannot
// be read lists them marked, and the message and the caption say how many.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/itemlist/ItemList.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/DamagedBackup.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The first node below `parent`, at any depth, of that type (any type when -1) and text.
ui::TreeItem FindNode(const ui::TreeModel& tree, ui::TreeItem parent, int type, const std::string& text) {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    if ((type < 0 || tree.GetItemData(child) == type) && tree.GetItemText(child) == text) return child;
    if (ui::TreeItem found = FindNode(tree, child, type, text)) return found;
  }
  return 0;
}

// "name[children]" of every node below `node`, in tree order.
std::string Shape(const ui::TreeModel& tree, ui::TreeItem node) {
  std::string text;
  for (ui::TreeItem child : tree.GetChildren(node)) {
    text += tree.GetItemText(child);
    if (tree.GetChildCount(child) > 0) text += "[" + Shape(tree, child) + "]";
    text += ";";
  }
  return text;
}

TEST(PellorinDamagedBackup, ALoopingFolderTreeAndUnreadableItemsAreShownAndSaidSo) {
  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  rdo::RegisterOutlookObjects();

  const fs::path backups = fs::path(program.path()) / "Sicherung";
  fs::create_directories(backups);
  const std::string looping = (backups / "looping-folders.pst").string();
  fs::copy_file(testing_support::ReferenceFile("pst/looping-folders.pst"), looping);
  const std::string damaged = (backups / "damaged.pst").string();
  ASSERT_NO_FATAL_FAILURE(restore_list_test::WritePst(damaged, {{"Inbox", 40}}));
  ASSERT_NO_FATAL_FAILURE(damaged_backup::DamageMessages(damaged, "Inbox", {0, 13, 26, 39}));
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Anna", backups.string()));

  std::vector<std::string> boxes;
  const ui::MessageBoxHook previous = console_test::RecordMessageBoxes(boxes);
  console_test::WiredConsole console;
  ASSERT_NO_FATAL_FAILURE(console.Open());
  restore::IItemListPane* itemList = console.itemList;
  CRestoreFrameLogic& logic = console.Logic();

  // Both files are inserted: their damage is met only when they are read.
  logic.OnStartup();
  gui_test::Settle();
  ui::TreeModel& tree = console.backupList->Tree();
  const ui::TreeItem loopingNode = FindNode(tree, 0, 25, looping);
  const ui::TreeItem damagedNode = FindNode(tree, 0, 25, damaged);
  ASSERT_NE(loopingNode, 0u);
  ASSERT_NE(damagedNode, 0u);
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  // The looping backup opens with each of its folders once, and says its folder tree is damaged.
  tree.SelectItem(loopingNode);
  logic.LoadSubFolders(loopingNode, looping, true);
  gui_test::Settle();
  EXPECT_EQ(Shape(tree, loopingNode), "Rich[Inbox[Projects;];Contacts;Calendar;Tasks;];");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("The folder tree of this PST file is damaged: ", 0), 0u) << boxes[0];
  EXPECT_FALSE(gui_test::Screenshot(console.frame, "pellorin-damaged-1-looping-tree").empty());
  const ui::TreeItem projects = FindNode(tree, loopingNode, 10, "Projects");
  ASSERT_NE(projects, 0u);
  tree.SelectItem(projects);
  logic.FillItemList(projects);
  gui_test::Settle();
  EXPECT_EQ(itemList->Grid().GetRowCount(), 6u);
  EXPECT_EQ(boxes.size(), 1u) << boxes.back();

  // The damaged inbox lists every item, the unreadable ones marked; the box and caption count them.
  boxes.clear();
  logic.LoadSubFolders(damagedNode, damaged, true);
  gui_test::Settle();
  const ui::TreeItem inbox = FindNode(tree, damagedNode, -1, "Inbox");
  ASSERT_NE(inbox, 0u);
  tree.SelectItem(inbox);
  logic.FillItemList(inbox);
  gui_test::Settle();
  ui::GridModel& grid = itemList->Grid();
  EXPECT_EQ(grid.GetRowCount(), 40u);
  std::size_t marked = 0;
  for (ui::RowId row : grid.GetRows()) marked += grid.GetText(row, kColDeletedStatus) == kUnreadableText;
  EXPECT_EQ(marked, 4u);
  EXPECT_EQ(itemList->GetCaption(), "Inbox: <Item Count = 40> - 4 cannot be read");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("4 of the 40 items of this folder cannot be read: the PST file is damaged", 0), 0u)
      << boxes[0];
  EXPECT_FALSE(gui_test::Screenshot(console.frame, "pellorin-damaged-2-unreadable-items").empty());

  console.Close();
  ui::SetMessageBoxHook(previous);
}

}  // namespace
