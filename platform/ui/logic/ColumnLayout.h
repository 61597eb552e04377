#pragma once
// Column widths of a grid that fits its columns to its own width.
#include <vector>

#include "platform/ui/logic/GridModel.h"

namespace ui {

// The widths that fill `available` pixels: fixed columns keep theirs, and the other columns share
// what is left in proportion to their widths, the last of them taking the rounding remainder.
// Columns of width 0 stay out of sight. When nothing is left to share the widths stay as they are.
std::vector<int> FitColumnWidths(const std::vector<GridColumn>& columns, int available);

}  // namespace ui
