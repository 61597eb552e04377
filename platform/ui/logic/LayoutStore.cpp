/*
 * Stores window placements, single texts and grid column layouts as short strings in a settings
 * file, one section for each window or grid under a common base name. Numbers go out through
 * JoinInts and come back through ParseInts, and the loaders check count and range before they
 * touch the caller's data. PlaceOnScreen then fits a loaded or default placement into the work
 * area.
 */
#include "platform/ui/logic/LayoutStore.h"

#include <algorithm>

#include <sstream>
#include <vector>

namespace ui {
namespace {

// "1,2,3" -> {1,2,3}; false for anything that is not a list of whole numbers.
bool ParseInts(const std::string& text, std::vector<int>& out) {
  out.clear();
  // An empty text is a valid empty list, as for a grid without columns; callers refuse it through
  // their size checks.
  if (text.empty()) return true;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    // Nine characters at most keep the number within a 32-bit int; a minus sign counts as one of
    // them.
    if (part.empty() || part.size() > 9) return false;
    std::size_t used = 0;
    int value;
    try {
      value = std::stoi(part, &used);
    } catch (...) {
      return false;
    }
    // stoi stops at the first character it cannot use, so "12x" would otherwise pass as 12.
    if (used != part.size()) return false;
    out.push_back(value);
  }
  return true;
}

std::string JoinInts(const std::vector<int>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  return out;
}

}  // namespace

LayoutStore::LayoutStore(win::SettingsFile& settings, std::string base) : settings_(settings), base_(std::move(base)) {}

std::string LayoutStore::Section(const std::string& window) const { return base_ + "-" + window; }

bool LayoutStore::SavePlacement(const std::string& window, const WindowPlacement& p) {
  return settings_.WriteString(Section(window), "Placement",
                               JoinInts({p.x, p.y, p.width, p.height, p.maximized ? 1 : 0}));
}

WindowPlacement PlaceOnScreen(const WindowPlacement* saved, int width, int height, const WindowPlacement& workArea) {
  WindowPlacement placed;
  if (saved) {
    placed = *saved;
  } else {
    // A window larger than the work area starts maximized. A smaller one is centred: 600 wide in
    // an area of 1000 gets an offset of 200.
    placed.maximized = width > workArea.width || height > workArea.height;
    placed.width = width;
    placed.height = height;
    placed.x = workArea.x + (workArea.width - std::min(width, workArea.width)) / 2;
    placed.y = workArea.y + (workArea.height - std::min(height, workArea.height)) / 2;
  }
  // The size is cut before the position, so that the upper bound for clamp cannot fall below the
  // lower one. With an area from 0 to 1920, a window 400 wide saved at 1800 moves to 1520.
  placed.width = std::min(placed.width, workArea.width);
  placed.height = std::min(placed.height, workArea.height);
  placed.x = std::clamp(placed.x, workArea.x, workArea.x + workArea.width - placed.width);
  placed.y = std::clamp(placed.y, workArea.y, workArea.y + workArea.height - placed.height);
  return placed;
}

bool LayoutStore::LoadPlacement(const std::string& window, WindowPlacement& placement) const {
  std::vector<int> v;
  if (!ParseInts(settings_.GetString(Section(window), "Placement"), v) || v.size() != 5) return false;
  // Positions may be negative, as on a monitor left of the main one; only the size and the flag
  // are checked.
  if (v[2] <= 0 || v[3] <= 0 || (v[4] != 0 && v[4] != 1)) return false;
  placement = WindowPlacement{v[0], v[1], v[2], v[3], v[4] == 1};
  return true;
}

bool LayoutStore::SaveText(const std::string& window, const std::string& entry, const std::string& text) {
  return settings_.WriteString(Section(window), entry, text);
}

std::string LayoutStore::LoadText(const std::string& window, const std::string& entry) const {
  return settings_.GetString(Section(window), entry);
}

// Writes widths, order and sort separated by semicolons: "100,0,80;2,0,1;2,0" is three columns
// sorted descending by column 2. The getters lock one at a time, so columns should not be added
// meanwhile.
bool LayoutStore::SaveGridState(const std::string& grid, const GridModel& model) {
  std::vector<int> widths;
  for (int col = 0; col < model.GetColumnCount(); ++col) widths.push_back(model.GetColumn(col).width);
  const std::string state = JoinInts(widths) + ";" + JoinInts(model.GetColumnOrder()) + ";" +
                            std::to_string(model.GetSortColumn()) + "," + (model.IsSortAscending() ? "1" : "0");
  return settings_.WriteString(Section(grid), "Columns", state);
}

bool LayoutStore::LoadGridState(const std::string& grid, GridModel& model) const {
  const std::string state = settings_.GetString(Section(grid), "Columns");
  std::vector<std::string> parts;
  std::stringstream in(state);
  std::string part;
  while (std::getline(in, part, ';')) parts.push_back(part);
  std::vector<int> widths, order, sort;
  if (parts.size() != 3 || !ParseInts(parts[0], widths) || !ParseInts(parts[1], order) ||
      !ParseInts(parts[2], sort) || sort.size() != 2)
    return false;
  const int count = model.GetColumnCount();
  // A layout saved for another number of columns is dropped whole, since its indexes may mean
  // other columns now.
  if (static_cast<int>(widths.size()) != count || static_cast<int>(order.size()) != count) return false;
  if (sort[0] < -1 || sort[0] >= count) return false;
  // The last step that can refuse, and it comes before the other setters, so a false result leaves
  // the model unchanged.
  if (!model.SetColumnOrder(order)) return false;
  // Fixed columns keep the widths the program gives them: hidden data columns stay hidden.
  for (int col = 0; col < count; ++col)
    if (!model.GetColumn(col).fixedWidth && widths[col] > 0) model.SetColumnWidth(col, widths[col]);
  model.SetSort(sort[0], sort[1] != 0);
  return true;
}

}  // namespace ui
