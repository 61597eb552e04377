#pragma once
// The one walk over the folder tree that the folder loading needs beyond the folder tree's own
// (CFoldersTreeLogic, which walks from the selection): the nearest node of a type at or above a
// given node.
#include <cstdint>

#include "platform/ui/logic/TreeModel.h"

namespace fetch_walks {

inline constexpr int32_t kNodeBackupPstFile = 25;

int32_t NodeType(const ui::TreeModel& tree, ui::TreeItem item);
// The node itself or its nearest ancestor of that type (the top level included); 0 when none.
ui::TreeItem FindNodeOfTypeAtOrAbove(const ui::TreeModel& tree, ui::TreeItem item, int32_t type);

}  // namespace fetch_walks
