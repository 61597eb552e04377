#pragma once
// A backup PST written by our engine (Inbox with Projects, Calendar), added to a backup store
// session as the console adds it, and the folder tree of the Backup List pane filled from it.
#include <gtest/gtest.h>

#include <string>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/folders/FolderChange.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/restore_console/BackupPstTreeWorld.h"

namespace folders_test {

using namespace restore;

// "text=code" of the nodes below a node, children in brackets.
inline std::string DescribeNodes(const ui::TreeModel& tree, ui::TreeItem node) {
  std::string text;
  for (ui::TreeItem child : tree.GetChildren(node)) {
    text += tree.GetItemText(child) + "=" + std::to_string(tree.GetItemData(child));
    if (tree.GetChildCount(child) > 0) text += "[" + DescribeNodes(tree, child) + "]";
    text += ";";
  }
  return text;
}

class BackupPstWorld : public restore_test::BackupPstTreeWorld {
 public:
  // Writes the backup PST, adds it to the session as the console does and fills the tree.
  void Open(const std::string& path) {
    pstPath = path;
    std::string error;
    {
      auto store = pst::PstStore::Create(pstPath, "Backup", error);
      ASSERT_TRUE(store) << error;
      pst::NID inbox = 0, projects = 0, calendar = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
      ASSERT_TRUE(store->CreateFolder(inbox, "Projects", "IPF.Note", projects, error)) << error;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Calendar", "IPF.Appointment", calendar, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    LoadIntoTree(path);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(DescribeNodes(tree, pstNode), "Backup=12[Deleted Items=9;Inbox=3[Projects=10;];Calendar=1;];");
  }

  FolderDialogContext For(ui::TreeItem node) {
    FolderDialogContext context;
    context.sourceNodeText = tree.GetItemText(node);
    context.selectedNode = node;
    context.sourceKind = logic.GetSourceNodeType(node);
    context.session = &session;
    context.tree = &logic;
    return context;
  }
  std::string Nodes() { return DescribeNodes(tree, storeNode); }
};

}  // namespace folders_test
