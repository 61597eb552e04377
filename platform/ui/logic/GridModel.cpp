/*
 * Keeps a grid's rows in the order they were added and works out the shown order on demand, so no
 * sorted, filtered or grouped list is stored. Public methods take lock_ and then use the helpers
 * named Locked, which expect it to be held; the mutex is not recursive, so code holding it must
 * not call a public method that locks. Changes that affect the view end in Changed, which counts
 * them and may release the lock to call the listener. OrderedRowsLocked is the one source of the
 * shown order: BuildDisplay, the selection getters, shift clicks and key moves build on it.
 */
#include "platform/ui/logic/GridModel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"

namespace ui {

// Empty cells, unset or invalid dates and dates outside the range COleDateTime accepts give an
// empty string, so filters, groups and FindRow cannot tell them from an empty text.
std::string CellText(const CellValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  if (const auto* date = std::get_if<GridDate>(&value)) {
    if (!date->valid || date->value == 0.0) return std::string();
    COleDateTime dt(date->value);
    if (dt.GetStatus() != COleDateTime::valid) return std::string();
    return dt.Format(kGridDateFormat);
  }
  return std::string();
}

// Returns -1, 0 or 1, trying values of one kind first and falling back to the shown text. A new
// kind of CellValue without a branch of its own would be sorted by what CellText makes of it.
int CompareCellValues(const CellValue& a, const CellValue& b) {
  const bool emptyA = std::holds_alternative<std::monostate>(a);
  const bool emptyB = std::holds_alternative<std::monostate>(b);
  // Only a cell with no value counts as empty here; one holding an empty string is a text and
  // sorts after it.
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
  if (const auto* na = std::get_if<int32_t>(&a)) {
    if (const auto* nb = std::get_if<int32_t>(&b)) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  }
  if (const auto* da = std::get_if<GridDate>(&a)) {
    if (const auto* db = std::get_if<GridDate>(&b)) {
      const bool noneA = !da->valid || da->value == 0.0;
      const bool noneB = !db->valid || db->value == 0.0;
      if (noneA || noneB) return noneA == noneB ? 0 : (noneA ? -1 : 1);
      // OLE dates before 1900 are negative with a positive time fraction; compare as dates do.
      COleDateTime x(da->value), y(db->value);
      // For example, -1.25 is 06:00 and -1.75 is 18:00 on 29 December 1899, so the smaller number
      // is the later time.
      return x < y ? -1 : (y < x ? 1 : 0);
    }
  }
  // Two texts, or values of different kinds, meet here: the number 5 sorts after the text "10",
  // because the character 5 is greater than 1.
  const std::string ta = CellText(a), tb = CellText(b);
  int c = win::CompareNoCase(ta, tb);
  if (c != 0) return c < 0 ? -1 : 1;
  // Texts that differ only in case still get a fixed order, so a tie here means identical texts.
  return ta < tb ? -1 : (tb < ta ? 1 : 0);
}

GridModel::GridModel() = default;

// The pointer leads into rows_, so it holds only while the lock is held and no row is added or
// erased; either can move the rows in memory.
GridModel::RowData* GridModel::FindLocked(RowId row) {
  auto it = index_.find(row);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

const GridModel::RowData* GridModel::FindLocked(RowId row) const {
  auto it = index_.find(row);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

// Must be the last use of the model's state in a caller: with redraw the lock is already released
// on return, without it the caller still holds the lock. The version rises in both cases, so a
// silent fill is still noticed by a comparison of versions.
void GridModel::Changed(std::unique_lock<std::mutex>& lock, bool redraw) {
  ++version_;
  if (!redraw) return;
  // The listener is copied under the lock because SetChangeListener may replace it once the lock
  // is gone. Calling it unlocked lets it read the model without deadlocking on lock_.
  auto listener = listener_;
  lock.unlock();
  if (listener) listener();
}

// Columns are only appended, so an index handed out here keeps its meaning. columns_, order_,
// filters_ and the cells of each row must grow together, since other methods check an index
// against one of them and use it in another.
int GridModel::InsertColumn(GridColumn column) {
  std::unique_lock<std::mutex> lock(lock_);
  column.width = std::max(column.width, 0);
  columns_.push_back(std::move(column));
  const int col = static_cast<int>(columns_.size()) - 1;
  order_.push_back(col);
  filters_.emplace_back();
  // Gives existing rows the new cell, which lets sorting and grouping index cells by column
  // without a bounds check.
  for (auto& row : rows_) row.cells.resize(columns_.size());
  Changed(lock);
  return col;
}

int GridModel::GetColumnCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(columns_.size());
}

GridColumn GridModel::GetColumn(int col) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (col < 0 || col >= static_cast<int>(columns_.size())) return GridColumn{};
  return columns_[col];
}

// An unknown column is ignored without counting a change or calling the listener. A negative width
// becomes 0, which hides the column.
void GridModel::SetColumnWidth(int col, int width) {
  std::unique_lock<std::mutex> lock(lock_);
  if (col < 0 || col >= static_cast<int>(columns_.size())) return;
  columns_[col].width = std::max(width, 0);
  Changed(lock);
}

void GridModel::SetColumnFixedWidth(int col, bool fixed) {
  std::unique_lock<std::mutex> lock(lock_);
  if (col < 0 || col >= static_cast<int>(columns_.size())) return;
  columns_[col].fixedWidth = fixed;
  Changed(lock);
}

std::vector<int> GridModel::GetColumnOrder() const {
  std::lock_guard<std::mutex> guard(lock_);
  return order_;
}

bool GridModel::SetColumnOrder(const std::vector<int>& order) {
  std::unique_lock<std::mutex> lock(lock_);
  if (order.size() != columns_.size()) return false;
  // A sorted permutation of n columns reads 0 to n-1. {2,0,1} sorts to {0,1,2} and passes; {0,0,2}
  // has 0 at position 1 and is refused, leaving the old order in place.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<int>(i)) return false;
  order_ = order;
  Changed(lock);
  return true;
}

void GridModel::SetCheckBoxes(bool on) {
  std::unique_lock<std::mutex> lock(lock_);
  checkBoxes_ = on;
  Changed(lock);
}

bool GridModel::HasCheckBoxes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return checkBoxes_;
}

void GridModel::SetHeaderCheck(int state) {
  std::unique_lock<std::mutex> lock(lock_);
  headerCheck_ = state;
  Changed(lock);
}

int GridModel::GetHeaderCheck() const {
  std::lock_guard<std::mutex> guard(lock_);
  return headerCheck_;
}

// An index that is not a column turns grouping off instead of being ignored, so the column has to
// be inserted before it is named here.
void GridModel::SetGroupColumn(int col) {
  std::unique_lock<std::mutex> lock(lock_);
  groupColumn_ = (col >= 0 && col < static_cast<int>(columns_.size())) ? col : -1;
  Changed(lock);
}

int GridModel::GetGroupColumn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return groupColumn_;
}

// Folding is remembered by caption, not by rows. The caption need not exist yet, and a group that
// empties and later fills again comes back folded.
void GridModel::SetGroupFolded(const std::string& caption, bool folded) {
  std::unique_lock<std::mutex> lock(lock_);
  if (folded) {
    folded_.insert(caption);
  } else {
    folded_.erase(caption);
  }
  Changed(lock);
}

bool GridModel::IsGroupFolded(const std::string& caption) const {
  std::lock_guard<std::mutex> guard(lock_);
  return folded_.count(caption) != 0;
}

// An index that is not a column removes the sort, whereas ToggleSort ignores it. The direction is
// stored either way.
void GridModel::SetSort(int col, bool ascending) {
  std::unique_lock<std::mutex> lock(lock_);
  sortColumn_ = (col >= 0 && col < static_cast<int>(columns_.size())) ? col : -1;
  sortAscending_ = ascending;
  Changed(lock);
}

void GridModel::ToggleSort(int col) {
  std::unique_lock<std::mutex> lock(lock_);
  if (col < 0 || col >= static_cast<int>(columns_.size())) return;
  if (sortColumn_ == col) {
    sortAscending_ = !sortAscending_;
  } else {
    sortColumn_ = col;
    sortAscending_ = true;
  }
  Changed(lock);
}

int GridModel::GetSortColumn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sortColumn_;
}

bool GridModel::IsSortAscending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sortAscending_;
}

// Hiding the bar also drops its texts, so showing it again starts with no row filtered out.
void GridModel::SetFilterBar(bool on, std::string prompt) {
  std::unique_lock<std::mutex> lock(lock_);
  filterBar_ = on;
  filterPrompt_ = std::move(prompt);
  if (!on)
    for (auto& f : filters_) f.clear();
  Changed(lock);
}

bool GridModel::HasFilterBar() const {
  std::lock_guard<std::mutex> guard(lock_);
  return filterBar_;
}

std::string GridModel::GetFilterPrompt() const {
  std::lock_guard<std::mutex> guard(lock_);
  return filterPrompt_;
}

// The text is stored even while the bar is hidden, but PassesFilterLocked ignores it until the bar
// is on.
void GridModel::SetFilterText(int col, std::string text) {
  std::unique_lock<std::mutex> lock(lock_);
  if (col < 0 || col >= static_cast<int>(columns_.size())) return;
  filters_[col] = std::move(text);
  // Rows the filter hides leave the selection, so that commands never act on rows out of sight.
  for (auto it = selected_.begin(); it != selected_.end();) {
    const RowData* row = FindLocked(*it);
    it = (row && PassesFilterLocked(*row)) ? std::next(it) : selected_.erase(it);
  }
  Changed(lock);
}

// The selection needs no pass here, because emptying filters can only bring rows back.
void GridModel::ClearFilters() {
  std::unique_lock<std::mutex> lock(lock_);
  for (auto& f : filters_) f.clear();
  Changed(lock);
}

std::string GridModel::GetFilterText(int col) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (col < 0 || col >= static_cast<int>(filters_.size())) return std::string();
  return filters_[col];
}

RowId GridModel::AddRow(bool redraw) { return AddRow(std::vector<Cell>(), redraw); }

// Cells beyond the last column are dropped and missing ones are added empty, so a row has exactly
// one cell for each column. Columns must therefore exist before rows are filled.
RowId GridModel::AddRow(std::vector<Cell> cells, bool redraw) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData row;
  row.id = nextId_++;
  row.cells = std::move(cells);
  row.cells.resize(columns_.size());
  // The row's position is the size before it is appended: the first row gets 0.
  index_[row.id] = rows_.size();
  const RowId id = row.id;
  rows_.push_back(std::move(row));
  Changed(lock, redraw);
  return id;
}

// Costs time in proportion to the rows behind the removed one, since each of them moves up and
// needs its index entry rewritten.
bool GridModel::RemoveRow(RowId row) {
  std::unique_lock<std::mutex> lock(lock_);
  auto it = index_.find(row);
  if (it == index_.end()) return false;
  const std::size_t pos = it->second;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos));
  index_.erase(it);
  // Removing position 1 of 4 moves the rows at 2 and 3 to 1 and 2; without this their ids would
  // lead to the wrong row or past the end.
  for (std::size_t i = pos; i < rows_.size(); ++i) index_[rows_[i].id] = i;
  selected_.erase(row);
  // A caret or anchor must not keep the id of a row that is gone; 0 makes the next shift click act
  // without a range.
  if (caret_ == row) caret_ = 0;
  if (anchor_ == row) anchor_ = 0;
  Changed(lock);
  return true;
}

// nextId_ keeps counting, so an id still held by a caller cannot come to name a row added later.
// Columns, filters, sorting and folded captions stay.
void GridModel::RemoveAllRows() {
  std::unique_lock<std::mutex> lock(lock_);
  rows_.clear();
  index_.clear();
  selected_.clear();
  caret_ = anchor_ = 0;
  Changed(lock);
}

std::size_t GridModel::GetRowCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rows_.size();
}

std::vector<RowId> GridModel::GetRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<RowId> ids;
  ids.reserve(rows_.size());
  for (const auto& row : rows_) ids.push_back(row.id);
  return ids;
}

// The index counts rows in the order they were added, not as shown; past the end it gives 0.
RowId GridModel::GetRowAt(std::size_t index) const {
  std::lock_guard<std::mutex> guard(lock_);
  return index < rows_.size() ? rows_[index].id : 0;
}

bool GridModel::HasRow(RowId row) const {
  std::lock_guard<std::mutex> guard(lock_);
  return index_.count(row) != 0;
}

// Compares shown texts with regard to case, unlike the filter, and looks at hidden rows too. An
// empty list of conditions matches the first row, and a column that does not exist makes a row
// fail.
RowId GridModel::FindRow(const std::vector<std::pair<int, std::string>>& columnTexts) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& row : rows_) {
    bool match = true;
    for (const auto& [col, text] : columnTexts) {
      if (col < 0 || col >= static_cast<int>(row.cells.size()) || CellText(row.cells[col].value) != text) {
        match = false;
        break;
      }
    }
    if (match) return row.id;
  }
  return 0;
}

// Replaces the whole cell, including its colours, image, choices and read-only mark. SetValue
// changes the value and keeps the rest.
bool GridModel::SetCell(RowId row, int col, Cell cell) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return false;
  data->cells[col] = std::move(cell);
  Changed(lock);
  return true;
}

bool GridModel::SetValue(RowId row, int col, CellValue value) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return false;
  data->cells[col].value = std::move(value);
  Changed(lock);
  return true;
}

bool GridModel::AddToNumber(RowId row, int col, int32_t delta) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return false;
  CellValue& value = data->cells[col].value;
  const int32_t* number = std::get_if<int32_t>(&value);
  // The sum is worked out before the assignment overwrites the number it reads. A cell with 7 and
  // a delta of 5 becomes 12; one with a text loses it and becomes 5.
  value = (number != nullptr ? *number : 0) + delta;
  Changed(lock);
  return true;
}

// On false the caller's cell is left as it was. On success it receives a copy, so it stays usable
// after the lock is released.
bool GridModel::GetCell(RowId row, int col, Cell& cell) const {
  std::lock_guard<std::mutex> guard(lock_);
  const RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return false;
  cell = data->cells[col];
  return true;
}

CellValue GridModel::GetValue(RowId row, int col) const {
  std::lock_guard<std::mutex> guard(lock_);
  const RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return CellValue{};
  return data->cells[col].value;
}

// GetValue returns a copy, so the text is formatted without holding the lock.
std::string GridModel::GetText(RowId row, int col) const { return CellText(GetValue(row, col)); }

bool GridModel::SetCellColours(RowId row, int col, OptionalRgb background, OptionalRgb foreground) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data || col < 0 || col >= static_cast<int>(data->cells.size())) return false;
  data->cells[col].background = background;
  data->cells[col].foreground = foreground;
  Changed(lock);
  return true;
}

bool GridModel::SetRowColours(RowId row, OptionalRgb background, OptionalRgb foreground) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data) return false;
  data->background = background;
  data->foreground = foreground;
  Changed(lock);
  return true;
}

bool GridModel::GetRowColours(RowId row, OptionalRgb& background, OptionalRgb& foreground) const {
  std::lock_guard<std::mutex> guard(lock_);
  const RowData* data = FindLocked(row);
  if (!data) return false;
  background = data->background;
  foreground = data->foreground;
  return true;
}

bool GridModel::SetReadOnly(RowId row, int col, bool readOnly) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data || col < -1 || col >= static_cast<int>(data->cells.size())) return false;
  if (col == -1) {
    for (auto& cell : data->cells) cell.readOnly = readOnly;
  } else {
    data->cells[col].readOnly = readOnly;
  }
  Changed(lock);
  return true;
}

// The value is not drawn, so this neither raises the version nor calls the listener.
bool GridModel::SetRowData(RowId row, uint64_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  RowData* data = FindLocked(row);
  if (!data) return false;
  data->data = value;
  return true;
}

// A missing row gives 0, the same as a row whose value was not set; HasRow tells them apart.
uint64_t GridModel::GetRowData(RowId row) const {
  std::lock_guard<std::mutex> guard(lock_);
  const RowData* data = FindLocked(row);
  return data ? data->data : 0;
}

bool GridModel::SetCheck(RowId row, int value) {
  std::unique_lock<std::mutex> lock(lock_);
  RowData* data = FindLocked(row);
  if (!data) return false;
  data->check = value;
  Changed(lock);
  return true;
}

int GridModel::GetCheck(RowId row) const {
  std::lock_guard<std::mutex> guard(lock_);
  const RowData* data = FindLocked(row);
  return data ? data->check : 0;
}

// Matches against the shown text, so a number or date is found by what the user reads. The filter
// "AB" lets "Cabin" through, because both sides are folded before the search.
bool GridModel::PassesFilterLocked(const RowData& row) const {
  if (!filterBar_) return true;
  for (std::size_t col = 0; col < filters_.size() && col < row.cells.size(); ++col) {
    if (filters_[col].empty()) continue;
    if (win::FoldCase(CellText(row.cells[col].value)).find(win::FoldCase(filters_[col])) == std::string::npos)
      return false;
  }
  return true;
}

// Works on pointers into rows_, which is sound only because the caller holds the lock throughout.
// The result is computed anew on each call, so callers that need it twice should keep it.
std::vector<RowId> GridModel::OrderedRowsLocked() const {
  // Filter, then group (groups in the order of their first row), then sort inside each group.
  std::vector<const RowData*> shown;
  shown.reserve(rows_.size());
  for (const auto& row : rows_)
    if (PassesFilterLocked(row)) shown.push_back(&row);

  if (sortColumn_ >= 0) {
    const int col = sortColumn_;
    const bool ascending = sortAscending_;
    // The sort is stable, so equal rows stay in the order they were added. Descending tests c > 0
    // instead of reversing the list, which keeps that true in both directions and gives false for
    // equal rows, as the sort requires.
    std::stable_sort(shown.begin(), shown.end(), [col, ascending](const RowData* a, const RowData* b) {
      int c = CompareCellValues(a->cells[col].value, b->cells[col].value);
      return ascending ? c < 0 : c > 0;
    });
  }

  std::vector<RowId> ordered;
  ordered.reserve(shown.size());
  if (groupColumn_ < 0) {
    for (const RowData* row : shown) ordered.push_back(row->id);
    return ordered;
  }
  // Group order follows the first row of each group in the order the rows were added, so a sort
  // reorders rows inside their groups but never the groups.
  std::map<std::string, std::size_t> groupRank;
  // Walks rows_ rather than the sorted list. Rows added as B, A, B rank B as 0 and A as 1; emplace
  // ignores the second B. If a filter hides the first B, A ranks 0 and B 1.
  for (const auto& row : rows_) {
    if (!PassesFilterLocked(row)) continue;
    groupRank.emplace(CellText(row.cells[groupColumn_].value), groupRank.size());
  }
  // Every shown row passed the same filter as the rows ranked above, so its caption has a rank and
  // the lookup adds no new one.
  std::vector<std::vector<RowId>> groups(groupRank.size());
  for (const RowData* row : shown)
    groups[groupRank[CellText(row->cells[groupColumn_].value)]].push_back(row->id);
  for (const auto& group : groups) ordered.insert(ordered.end(), group.begin(), group.end());
  return ordered;
}

std::vector<RowId> GridModel::GetOrderedRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  return OrderedRowsLocked();
}

// Turns the ordered rows into lines by cutting them into runs with the same caption. This relies
// on OrderedRowsLocked putting the rows of a group next to each other; otherwise one group would
// show several captions.
std::vector<DisplayLine> GridModel::BuildDisplay() const {
  std::lock_guard<std::mutex> guard(lock_);
  const std::vector<RowId> ordered = OrderedRowsLocked();
  std::vector<DisplayLine> lines;
  // The extra 8 leaves room for some captions and is no limit.
  lines.reserve(ordered.size() + 8);
  if (groupColumn_ < 0) {
    for (RowId id : ordered) lines.push_back(DisplayLine{false, id, {}, 0, false});
    return lines;
  }
  std::size_t i = 0;
  while (i < ordered.size()) {
    const std::string caption = CellText(FindLocked(ordered[i])->cells[groupColumn_].value);
    std::size_t end = i;
    while (end < ordered.size() && CellText(FindLocked(ordered[end])->cells[groupColumn_].value) == caption) ++end;
    const bool folded = folded_.count(caption) != 0;
    // The caption counts its rows even when folded. A group of 3 followed by a folded group of 2
    // gives 5 lines: a caption, 3 rows and a caption.
    lines.push_back(DisplayLine{true, 0, caption, end - i, folded});
    if (!folded)
      for (std::size_t k = i; k < end; ++k) lines.push_back(DisplayLine{false, ordered[k], {}, 0, false});
    i = end;
  }
  return lines;
}

// Walks the shown order, since selected_ is sorted by id. A selected row that no longer passes the
// filter, say after its value changed, is left out though IsSelected still reports it; rows in
// folded groups are included.
std::vector<RowId> GridModel::SelectionInOrderLocked() const {
  std::vector<RowId> result;
  if (selected_.empty()) return result;
  for (RowId id : OrderedRowsLocked())
    if (selected_.count(id)) result.push_back(id);
  return result;
}

void GridModel::ClearSelection() {
  std::unique_lock<std::mutex> lock(lock_);
  selected_.clear();
  Changed(lock);
}

bool GridModel::SetSelected(RowId row, bool selected) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!FindLocked(row)) return false;
  if (selected) {
    selected_.insert(row);
  } else {
    selected_.erase(row);
  }
  Changed(lock);
  return true;
}

bool GridModel::IsSelected(RowId row) const {
  std::lock_guard<std::mutex> guard(lock_);
  return selected_.count(row) != 0;
}

// Adds to the selection rather than replacing it.
void GridModel::SelectAll() {
  std::unique_lock<std::mutex> lock(lock_);
  for (RowId id : OrderedRowsLocked()) selected_.insert(id);
  Changed(lock);
}

std::vector<RowId> GridModel::GetSelectedRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  return SelectionInOrderLocked();
}

RowId GridModel::GetFirstSelectedRow() const {
  std::lock_guard<std::mutex> guard(lock_);
  auto rows = SelectionInOrderLocked();
  return rows.empty() ? 0 : rows.front();
}

// Counts only selected rows that pass the filter, so it agrees with GetSelectedRows and may be
// less than the size of selected_.
std::size_t GridModel::GetSelectedCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return SelectionInOrderLocked().size();
}

RowId GridModel::GetCaretRow() const {
  std::lock_guard<std::mutex> guard(lock_);
  return caret_;
}

// Moves the anchor too, so the next shift click starts its range here. The selection does not
// change, and an unknown row clears both.
void GridModel::SetCaretRow(RowId row) {
  std::unique_lock<std::mutex> lock(lock_);
  caret_ = FindLocked(row) ? row : 0;
  anchor_ = caret_;
  Changed(lock);
}

// A shift click leaves the anchor in place, so ranges pivot on it: with the anchor on the second
// row, shift clicks on the fifth and then the first select rows 2 to 5, then 1 to 2. Without a
// usable anchor, Shift is ignored.
bool GridModel::ClickRow(RowId row, bool ctrl, bool shift) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!FindLocked(row)) return false;
  const std::set<RowId> before = selected_;
  if (shift && anchor_ != 0 && FindLocked(anchor_)) {
    const std::vector<RowId> ordered = OrderedRowsLocked();
    auto a = std::find(ordered.begin(), ordered.end(), anchor_);
    auto b = std::find(ordered.begin(), ordered.end(), row);
    if (!ctrl) selected_.clear();
    // An anchor hidden by the filter has no place in the order, so only the clicked row is
    // selected.
    if (a != ordered.end() && b != ordered.end()) {
      // The anchor may lie below the clicked row; the loop needs the upper end first.
      if (a > b) std::swap(a, b);
      for (auto it = a; it <= b; ++it) selected_.insert(*it);
    } else {
      selected_.insert(row);
    }
  } else if (ctrl) {
    // erase returns 0 when the row was not selected, and only then is it inserted.
    if (!selected_.erase(row)) selected_.insert(row);
    anchor_ = row;
  } else {
    selected_.clear();
    selected_.insert(row);
    anchor_ = row;
  }
  caret_ = row;
  // Compared before Changed, because afterwards the lock is released and another thread may alter
  // selected_. A caret that moved without altering the selection does not count.
  const bool changed = before != selected_;
  Changed(lock);
  return changed;
}

// Finds the target row here and leaves selection, anchor and caret to ClickRow, whose result it
// returns.
bool GridModel::MoveCaret(int delta, bool shift) {
  std::unique_lock<std::mutex> lock(lock_);
  std::vector<RowId> shown;
  {
    // Rows of folded groups cannot be reached by keys.
    const std::vector<RowId> ordered = OrderedRowsLocked();
    for (RowId id : ordered) {
      if (groupColumn_ >= 0 && folded_.count(CellText(FindLocked(id)->cells[groupColumn_].value))) continue;
      shown.push_back(id);
    }
  }
  if (shown.empty()) return false;
  auto it = std::find(shown.begin(), shown.end(), caret_);
  // A caret that is unset or out of sight starts just outside the list: a delta of 1 from -1 lands
  // on the first row, and -1 from the size lands on the last.
  long pos = it == shown.end() ? (delta > 0 ? -1 : static_cast<long>(shown.size())) : it - shown.begin();
  // Steps past an end stop there: from position 2 of 5, a delta of 10 gives 12, cut to 4.
  pos = std::clamp<long>(pos + delta, 0, static_cast<long>(shown.size()) - 1);
  const RowId target = shown[static_cast<std::size_t>(pos)];
  // ClickRow takes the lock itself, so holding it here would deadlock. Should another thread
  // remove the target in between, ClickRow finds no such row and returns false.
  lock.unlock();
  return ClickRow(target, false, shift);
}

// Setting a listener does not call it. Changed may already have copied the previous one, so that
// one can still run shortly after this returns.
void GridModel::SetChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  listener_ = std::move(listener);
}

void GridModel::NotifyChanged() {
  std::unique_lock<std::mutex> lock(lock_);
  Changed(lock);
}

uint64_t GridModel::GetVersion() const {
  std::lock_guard<std::mutex> guard(lock_);
  return version_;
}

}  // namespace ui
