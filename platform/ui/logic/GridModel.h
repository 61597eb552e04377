#pragma once
// The data of a grid: columns, rows, cells with their colours, row checks, the group column, the
// sort order, the filter bar, folded groups and the selection, all under one lock.
//
// Any thread may change a model (the export workers fill the status grids they were lent while
// the user-interface thread paints them). Every change that asks for a redraw calls the change
// listener after the lock is released; the grid view turns those calls into one rebuild on the
// user-interface thread, however many arrive. Rows keep their id for life, so selection and
// checks stay with a row while it is sorted, filtered, grouped or joined by new rows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/logic/Colour.h"

namespace ui {

using RowId = uint64_t;  // 0 names no row

// An OLE date (days since 30 December 1899, local time) and whether it is valid.
struct GridDate {
  double value = 0.0;
  bool valid = false;
};

// Empty, text, a 32-bit integer or a date.
using CellValue = std::variant<std::monostate, std::string, int32_t, GridDate>;

// How date cells are shown: "Tue 03/05/2024 02:07 PM"; a zero or invalid date shows nothing.
inline constexpr const char* kGridDateFormat = "%a %m/%d/%Y %I:%M %p";

// The text a cell shows and that the filter bar and reports read.
std::string CellText(const CellValue& value);
// Orders two values the way a header click sorts: empty first; numbers by number; dates by date
// (zero and invalid dates first); texts without regard to case; mixed kinds by their shown text.
int CompareCellValues(const CellValue& a, const CellValue& b);

struct Cell {
  Cell() = default;
  Cell(CellValue v) : value(std::move(v)) {}  // NOLINT: a value is a plain cell
  CellValue value;
  int image = -1;  // index into the grid's row images; -1 for none
  OptionalRgb background;
  OptionalRgb foreground;
  bool readOnly = false;
  bool button = false;               // a button drawn in the cell at all times
  std::vector<std::string> choices;  // not empty: a drop-down whose value is one of these
};

struct GridColumn {
  std::string caption;
  int width = 100;          // pixels; 0 keeps the column out of sight while it still holds data
  bool fixedWidth = false;  // neither the user nor fitting to the grid's width changes it
  int headerImage = -1;     // an image shown in place of the caption; -1 for none
  bool path = false;        // texts are paths: one too long is cut in its middle (CutPathInTheMiddle)
  bool takesRoomLeft = false;  // in a grid not fitted, this column rather than the last takes the room left
  bool fitsText = false;  // never narrower than its longest text: a list of names shows whole, the grid scrolls
};

// One line the grid shows: a group caption or a row.
struct DisplayLine {
  bool group = false;
  RowId row = 0;          // row lines
  std::string caption;    // group lines: the group column's text of its rows
  std::size_t groupRows = 0;
  bool folded = false;
};

class GridModel {
 public:
  GridModel();
  GridModel(const GridModel&) = delete;
  GridModel& operator=(const GridModel&) = delete;

  // Columns. New columns are appended, shown last, and every row gets an empty cell for them.
  int InsertColumn(GridColumn column);
  int GetColumnCount() const;
  GridColumn GetColumn(int col) const;
  void SetColumnWidth(int col, int width);
  void SetColumnFixedWidth(int col, bool fixed);
  // order[i] is the column shown at position i. A list that is not a permutation of the columns
  // is refused (false).
  std::vector<int> GetColumnOrder() const;
  bool SetColumnOrder(const std::vector<int>& order);

  // Row check boxes and the three-state header check (0 none, 1 all, 2 some).
  void SetCheckBoxes(bool on);
  bool HasCheckBoxes() const;
  void SetHeaderCheck(int state);
  int GetHeaderCheck() const;

  // Groups by the text of a column; -1 for none. Groups show in the order of their first row.
  void SetGroupColumn(int col);
  int GetGroupColumn() const;
  void SetGroupFolded(const std::string& caption, bool folded);
  bool IsGroupFolded(const std::string& caption) const;

  // Sorting inside each group; -1 for insertion order.
  void SetSort(int col, bool ascending);
  // A header click: another column sorts ascending, the sorted column again reverses.
  void ToggleSort(int col);
  int GetSortColumn() const;
  bool IsSortAscending() const;

  // The filter bar: a row shows when the text of each column with a filter text contains that
  // text, without regard to case. Empty filter fields show the prompt.
  void SetFilterBar(bool on, std::string prompt);
  bool HasFilterBar() const;
  std::string GetFilterPrompt() const;
  void SetFilterText(int col, std::string text);
  // Empties every filter text ("Clear All Filters"): every row shows again.
  void ClearFilters();
  std::string GetFilterText(int col) const;

  // Rows. Without redraw the listener is not called, for long fills that end with NotifyChanged.
  RowId AddRow(bool redraw = true);
  RowId AddRow(std::vector<Cell> cells, bool redraw = true);
  bool RemoveRow(RowId row);
  void RemoveAllRows();
  std::size_t GetRowCount() const;
  std::vector<RowId> GetRows() const;  // in the order they were added
  RowId GetRowAt(std::size_t index) const;
  bool HasRow(RowId row) const;
  // The first row (in the order added) whose columns hold exactly these texts; 0 when none.
  RowId FindRow(const std::vector<std::pair<int, std::string>>& columnTexts) const;

  // Cells. Each returns false for a row or column that does not exist.
  bool SetCell(RowId row, int col, Cell cell);
  bool SetValue(RowId row, int col, CellValue value);
  // Raises a number cell by `delta` in one step under the lock (a cell without a number counts as
  // 0), so that threads counting into one row never lose a count.
  bool AddToNumber(RowId row, int col, int32_t delta);
  bool GetCell(RowId row, int col, Cell& cell) const;
  CellValue GetValue(RowId row, int col) const;
  std::string GetText(RowId row, int col) const;
  bool SetCellColours(RowId row, int col, OptionalRgb background, OptionalRgb foreground);
  bool SetRowColours(RowId row, OptionalRgb background, OptionalRgb foreground);
  bool GetRowColours(RowId row, OptionalRgb& background, OptionalRgb& foreground) const;
  // col -1 sets every cell of the row.
  bool SetReadOnly(RowId row, int col, bool readOnly);
  bool SetRowData(RowId row, uint64_t data);
  uint64_t GetRowData(RowId row) const;
  bool SetCheck(RowId row, int value);
  int GetCheck(RowId row) const;

  // What the grid shows, top to bottom: group captions and the rows of unfolded groups.
  std::vector<DisplayLine> BuildDisplay() const;
  // The rows that pass the filter, in the order shown (rows of folded groups included).
  std::vector<RowId> GetOrderedRows() const;

  // Selection, held here so that it survives rebuilds. Group lines are never selected.
  void ClearSelection();
  bool SetSelected(RowId row, bool selected);
  bool IsSelected(RowId row) const;
  void SelectAll();  // every row that passes the filter
  std::vector<RowId> GetSelectedRows() const;  // in the order shown
  RowId GetFirstSelectedRow() const;           // the top one; 0 when none
  std::size_t GetSelectedCount() const;
  RowId GetCaretRow() const;
  void SetCaretRow(RowId row);
  // A click on a row: alone it selects only that row; Ctrl toggles it; Shift selects the shown
  // rows from the anchor (the row last clicked without Shift) to it, added to the selection with
  // Ctrl. False when nothing changed.
  bool ClickRow(RowId row, bool ctrl, bool shift);
  // Arrow keys: the caret moves by delta shown rows and is selected alone (Shift: from the anchor).
  bool MoveCaret(int delta, bool shift);

  // The listener runs after every change made with redraw, outside the lock, on the thread that
  // made the change.
  void SetChangeListener(std::function<void()> listener);
  // Tells the listener now: the layout after rows were added without redraw.
  void NotifyChanged();
  // Counts changes; a view compares it to know whether it must rebuild.
  uint64_t GetVersion() const;

 private:
  struct RowData {
    RowId id = 0;
    std::vector<Cell> cells;
    OptionalRgb background;
    OptionalRgb foreground;
    uint64_t data = 0;
    int check = 0;
  };

  RowData* FindLocked(RowId row);
  const RowData* FindLocked(RowId row) const;
  std::vector<RowId> OrderedRowsLocked() const;
  bool PassesFilterLocked(const RowData& row) const;
  std::vector<RowId> SelectionInOrderLocked() const;
  void Changed(std::unique_lock<std::mutex>& lock, bool redraw = true);

  mutable std::mutex lock_;
  std::vector<GridColumn> columns_;
  std::vector<int> order_;
  std::vector<std::string> filters_;
  std::vector<RowData> rows_;
  std::unordered_map<RowId, std::size_t> index_;  // row id -> position in rows_
  RowId nextId_ = 1;
  bool checkBoxes_ = false;
  int headerCheck_ = 0;
  int groupColumn_ = -1;
  std::set<std::string> folded_;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  bool filterBar_ = false;
  std::string filterPrompt_;
  std::set<RowId> selected_;
  RowId caret_ = 0;
  RowId anchor_ = 0;
  uint64_t version_ = 0;
  std::function<void()> listener_;
};

}  // namespace ui
