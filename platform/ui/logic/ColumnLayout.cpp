#include "platform/ui/logic/ColumnLayout.h"

namespace ui {

std::vector<int> FitColumnWidths(const std::vector<GridColumn>& columns, int available) {
  std::vector<int> widths;
  widths.reserve(columns.size());
  long long fixed = 0, shared = 0;
  int last = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    widths.push_back(columns[i].width);
    if (columns[i].fixedWidth || columns[i].width <= 0) {
      fixed += columns[i].width;
    } else {
      shared += columns[i].width;
      last = static_cast<int>(i);
    }
  }
  const long long free = available - fixed;
  if (last < 0 || free <= 0) return widths;
  long long given = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].fixedWidth || columns[i].width <= 0) continue;
    if (static_cast<int>(i) == last) {
      widths[i] = static_cast<int>(free - given);
    } else {
      widths[i] = static_cast<int>(columns[i].width * free / shared);
      given += widths[i];
    }
  }
  return widths;
}

int CellTextRoom(int cellWidth, int pictureWidth, int buttonWidth) {
  int room = cellWidth - 2 * 2;
  if (pictureWidth > 0) room -= pictureWidth + 4;
  if (buttonWidth > 0) room -= buttonWidth + 2;
  return room < 0 ? 0 : room;
}

std::string CellTooltip(const std::string& text, int textWidth, int room) {
  if (text.empty()) return std::string();
  if (textWidth > room || text.find('\n') != std::string::npos) return text;
  return std::string();
}

}  // namespace ui
