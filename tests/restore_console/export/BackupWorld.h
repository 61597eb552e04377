#pragma once
// The source side of the restore workers' tests: a backup directory in the Backup List's tree,
// its files added to a store session as the console adds them, and the wizard's check tree
// copied from it with nothing checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace restore_test {

// A backup directory in the Backup List's tree, its files added to a store session as the console
// adds them, and the wizard's check tree copied from it with nothing checked.
class BackupWorld {
 public:
  void Open(const std::string& directoryPath, const std::vector<std::string>& files) {
    files_ = files;
    std::string error;
    const ui::TreeItem root = Add(0, restore::kBackupRootText, restore::kNodeBackupRoot);
    const ui::TreeItem directory = Add(root, "Backups - (" + directoryPath + ")", restore::kNodeBackupDirectory);
    for (const std::string& file : files) {
      const ui::TreeItem node = Add(directory, file, restore::kNodeBackupPstFile);
      ASSERT_TRUE(session.AddBackupStore(file, error)) << error;
      ASSERT_TRUE(session.OpenBackupStore(error, 0, file)) << error;
      ASSERT_TRUE(session.RefreshStoreFolderTree(&mainTree, node, error)) << error;
    }
    mainTree.SelectItem(directory);
    source.SetMainTree(&mainTree, nullptr);
    ASSERT_TRUE(source.FillFromSourceLoaded(restore::kNodeBackupDirectory));
    source.SetCheckSubFolders(false);
    for (ui::TreeItem file : tree.GetChildren(tree.GetRootItem())) {
      tree.SetCheck(file, false);
      tree.SetCheckRecursive(file, false);
    }
  }

  // The check-tree item of a backup file's folder ("Kunden\\Москва"); "" names the store's top.
  ui::TreeItem Item(const std::string& file, const std::string& path) {
    ui::TreeItem node = 0;
    for (ui::TreeItem child : tree.GetChildren(tree.GetRootItem()))
      if (tree.GetItemText(child) == file) node = tree.GetChildItem(child);
    std::size_t at = 0;
    while (node && at < path.size()) {
      const std::size_t end = std::min(path.find('\\', at), path.size());
      const std::string name = path.substr(at, end - at);
      ui::TreeItem found = 0;
      for (ui::TreeItem child : tree.GetChildren(node))
        if (tree.GetItemText(child) == name) found = child;
      node = found;
      at = end + 1;
    }
    EXPECT_NE(node, 0u) << file << " has no folder " << path;
    return node;
  }
  void Check(const std::string& file, const std::string& path) { tree.SetCheck(Item(file, path), true); }

  ui::TreeModel mainTree;
  ui::TreeModel tree;
  restore::CSourceFolderTree source{tree};
  CBackupStoreSession session;

 private:
  ui::TreeItem Add(ui::TreeItem parent, const std::string& text, int code) {
    const ui::TreeItem item = mainTree.InsertItem(text, code, code, parent);
    mainTree.SetItemData(item, code);
    return item;
  }
  std::vector<std::string> files_;
};

}  // namespace restore_test
