#pragma once
// The console's side of a backup PST that a test wrote: the Backup List's nodes above it (root,
// backup directory, the file), the file added to a backup store session and opened as the console
// does, and its folders filled into the tree below the file's node.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore_test {

class BackupPstTreeWorld {
 public:
  // pstPath is written; `directoryPath` names the backup directory's node.
  void LoadIntoTree(const std::string& directoryPath) {
    std::string error;
    root = Add(0, restore::kBackupRootText, restore::kNodeBackupRoot);
    directory = Add(root, "Backups - (" + directoryPath + ")", restore::kNodeBackupDirectory);
    pstNode = Add(directory, pstPath, restore::kNodeBackupPstFile);
    ASSERT_TRUE(session.AddBackupStore(pstPath, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, pstPath)) << error;
    ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, pstNode, error)) << error;
    storeNode = tree.GetChildItem(pstNode);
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

  std::string pstPath;
  ui::TreeModel tree;
  restore::CFoldersTreeLogic logic{tree};
  CBackupStoreSession session;
  ui::TreeItem root = 0, directory = 0, pstNode = 0, storeNode = 0;
};

}  // namespace restore_test
