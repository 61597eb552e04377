#pragma once
// The few walks over the folder tree that the folder loading and the item-list fill need: the node
// type code of a node (its item data), the folder test, the nearest node of a type at or above a
// node, and the folder path below the store root folder ("<<VSFOLDERTag>>" between the levels).
#include <cstdint>
#include <string>

#include "platform/ui/logic/TreeModel.h"

namespace fetch_walks {

inline constexpr int32_t kNodeStoreRootFolder = 12;
inline constexpr int32_t kNodeBackupDirectory = 17;
inline constexpr int32_t kNodeBackupPstFile = 25;

int32_t NodeType(const ui::TreeModel& tree, ui::TreeItem item);
// A folder of an opened store: codes 0 to 15 other than the store root folder's 12.
bool IsFolderNode(const ui::TreeModel& tree, ui::TreeItem item);
// The node itself or its nearest ancestor of that type (the top level included); 0 when none.
ui::TreeItem FindNodeOfTypeAtOrAbove(const ui::TreeModel& tree, ui::TreeItem item, int32_t type);
// The folder's path from just below its store root folder; `classes` gets the container classes of
// the same levels. A store root folder or a directory node (images 12 and 17) has no path, and
// `classes` is then left as it is.
std::string GetFolderPath(const ui::TreeModel& tree, ui::TreeItem item, std::string& classes);

}  // namespace fetch_walks
