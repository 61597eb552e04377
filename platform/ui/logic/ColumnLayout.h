#pragma once
// Column widths of a grid that fits its columns to its own width, and what a cell's width leaves
// its text.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"

namespace ui {

// The widths that fill `available` pixels: fixed columns keep theirs, and the other columns share
// what is left in proportion to their widths, the last of them taking the rounding remainder.
// Columns of width 0 stay out of sight. When nothing is left to share the widths stay as they are.
// `least` (one per column, or none) is the width under which a shown column never goes, whether it
// is fitted or not: its header's caption (LeastColumnWidth). What a column takes beyond its share
// to reach it, the others give up in proportion; where even the least widths do not fit, the
// columns keep their least and the grid scrolls.
std::vector<int> FitColumnWidths(const std::vector<GridColumn>& columns, int available,
                                 const std::vector<int>& least = {});
// The widths of columns that are not fitted: each shown one at least `least`.
std::vector<int> WidenToLeast(const std::vector<GridColumn>& columns, const std::vector<int>& least);
// A grid that does not fit its columns gives the room its columns leave at the right to the last
// shown column that is not fixed, so that a status text there is not cut short of an empty margin;
// a grid whose last column holds a short value (a size) names the column that takes it instead
// (`GridColumn::takesRoomLeft`, the first shown such one).
void GiveRoomLeftToLastColumn(std::vector<int>& widths, const std::vector<GridColumn>& columns, int available);
// The least width of a column whose header shows a caption of `captionWidth` pixels (or a picture
// of that width): the header's margins and the room of the sort mark beside it.
int LeastColumnWidth(int captionWidth);

// A path as a cell or label shows it in `room` pixels: whole where it fits; else cut in the middle,
// where "…" stands for what is left out, so that the start of the path and its last part (the file
// or folder name, after the last "/" or "\") both show, and of the rest as much as fits, from both
// ends. Where not even the last part fits with "…" before it, the last part alone is cut in its
// middle. `width` measures a text in the font it is shown in.
std::string CutPathInTheMiddle(const std::string& path, int room, const std::function<int(const std::string&)>& width);

// The width a grid cell leaves its text: the cell less 2 pixels at each side, less a picture
// before the text (pictureWidth, 0 for none; 4 pixels after it) and a cell button at the right
// end (buttonWidth, 0 for none; 2 pixels before it). Never below 0.
int CellTextRoom(int cellWidth, int pictureWidth, int buttonWidth);
// The width of the narrowest column whose cells' room (CellTextRoom, the grid line taken off)
// holds a text of `textWidth` pixels.
int CellWidthForText(int textWidth, int pictureWidth, int buttonWidth);

// What the tooltip of a grid cell says: its whole text where the cell shows it cut (textWidth,
// the text's width in the cell's font, is more than the room, or the text has more than one line
// in a one-line row); nothing where the text shows whole. A long error text in a status column is
// read this way without widening the column.
std::string CellTooltip(const std::string& text, int textWidth, int room);

}  // namespace ui
