#include "restore_console/fetch/FolderTreeWalks.h"

#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/store/BackupStoreSession.h"

namespace fetch_walks {

int32_t NodeType(const ui::TreeModel& tree, ui::TreeItem item) {
  return static_cast<int32_t>(tree.GetItemData(item));
}

bool IsFolderNode(const ui::TreeModel& tree, ui::TreeItem item) {
  if (item == 0 || !tree.Exists(item)) return false;
  const int32_t type = NodeType(tree, item);
  return type >= 0 && type <= 15 && type != kNodeStoreRootFolder;
}

ui::TreeItem FindNodeOfTypeAtOrAbove(const ui::TreeModel& tree, ui::TreeItem item, int32_t type) {
  for (ui::TreeItem node = item; node != 0 && tree.Exists(node); node = tree.GetParentItem(node)) {
    if (NodeType(tree, node) == type) return node;
  }
  return 0;
}

std::string GetFolderPath(const ui::TreeModel& tree, ui::TreeItem item, std::string& classes) {
  if (item == 0 || !tree.Exists(item)) return {};
  const int image = tree.GetItemImage(item);
  if (image == kNodeStoreRootFolder || image == kNodeBackupDirectory) return {};
  std::string path = tree.GetItemText(item);
  std::string levelClasses = GetFolderContainerClass(image);
  for (ui::TreeItem parent = tree.GetParentItem(item);
       parent != 0 && tree.GetParentItem(parent) != 0 && tree.GetItemImage(parent) != kNodeStoreRootFolder;
       parent = tree.GetParentItem(parent)) {
    path = tree.GetItemText(parent) + kStoreFolderSeparator + path;
    levelClasses = GetFolderContainerClass(tree.GetItemImage(parent)) + kStoreFolderSeparator + levelClasses;
  }
  classes = levelClasses;
  return path;
}

}  // namespace fetch_walks
