/*
 * Climbs from a tree node through its parents until a node's data matches the wanted type, giving
 * 0 when the climb runs out of nodes.
 */
#include "restore_console/fetch/FolderTreeWalks.h"

namespace fetch_walks {

int32_t NodeType(const ui::TreeModel& tree, ui::TreeItem item) {
  return static_cast<int32_t>(tree.GetItemData(item));
}

ui::TreeItem FindNodeOfTypeAtOrAbove(const ui::TreeModel& tree, ui::TreeItem item, int32_t type) {
  for (ui::TreeItem node = item; node != 0 && tree.Exists(node); node = tree.GetParentItem(node)) {
    if (NodeType(tree, node) == type) return node;
  }
  return 0;
}

}  // namespace fetch_walks
