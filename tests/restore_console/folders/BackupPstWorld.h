#pragma once
// A backup PST written by our engine (Inbox with Projects, Calendar), added to a backup store
// session as the console adds it, and the folder tree of the Backup List pane filled from it.
#include <gtest/gtest.h>

#include <string>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/folders/FolderChange.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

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

class BackupPstWorld {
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
    root = Add(0, kBackupRootText, kNodeBackupRoot);
    directory = Add(root, "Backups - (" + path + ")", kNodeBackupDirectory);
    pstNode = Add(directory, pstPath, kNodeBackupPstFile);
    ASSERT_TRUE(session.AddBackupStore(pstPath, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, pstPath)) << error;
    ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, pstNode, error)) << error;
    storeNode = tree.GetChildItem(pstNode);
    ASSERT_EQ(DescribeNodes(tree, pstNode), "Backup=12[Deleted Items=9;Inbox=3[Projects=10;];Calendar=1;];");
  }

  ui::TreeItem Add(ui::TreeItem parent, const std::string& text, int code) {
    const ui::TreeItem item = tree.InsertItem(text, code, code, parent);
    tree.SetItemData(item, code);
    return item;
  }
  ui::TreeItem Child(ui::TreeItem parent, const std::string& text) {
    for (ui::TreeItem child : tree.GetChildren(parent))
      if (tree.GetItemText(child) == text) return child;
    return 0;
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

  std::string pstPath;
  ui::TreeModel tree;
  CFoldersTreeLogic logic{tree};
  CBackupStoreSession session;
  ui::TreeItem root = 0, directory = 0, pstNode = 0, storeNode = 0;
};

}  // namespace folders_test
