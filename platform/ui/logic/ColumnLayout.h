#pragma once
// Column widths of a grid that fits its columns to its own width, and what a cell's width leaves
// its text.
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"

namespace ui {

// The widths that fill `available` pixels: fixed columns keep theirs, and the other columns share
// what is left in proportion to their widths, the last of them taking the rounding remainder.
// Columns of width 0 stay out of sight. When nothing is left to share the widths stay as they are.
std::vector<int> FitColumnWidths(const std::vector<GridColumn>& columns, int available);

// The width a grid cell leaves its text: the cell less 2 pixels at each side, less a picture
// before the text (pictureWidth, 0 for none; 4 pixels after it) and a cell button at the right
// end (buttonWidth, 0 for none; 2 pixels before it). Never below 0.
int CellTextRoom(int cellWidth, int pictureWidth, int buttonWidth);

// What the tooltip of a grid cell says: its whole text where the cell shows it cut (textWidth,
// the text's width in the cell's font, is more than the room, or the text has more than one line
// in a one-line row); nothing where the text shows whole. A long error text in a status column is
// read this way without widening the column.
std::string CellTooltip(const std::string& text, int textWidth, int room);

}  // namespace ui
