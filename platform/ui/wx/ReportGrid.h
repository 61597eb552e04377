#pragma once
// The kit's grid: a wxGrid that shows a GridModel.
//
// The model holds the data and the rules (sorting, filter bar, groups, selection, checks); this
// control draws it, turns clicks and keys into model calls, and tells its owner what the user
// did. Any thread may change the model; the control rebuilds what it shows on the user-interface
// thread, once for any number of changes. The model can outlive the control (a worker keeps its
// shared pointer until it ends).
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/logic/CheckHeader.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/LayoutStore.h"

namespace ui {

class ReportGrid : public wxPanel {
 public:
  // A grid over a new model, or over the given one.
  ReportGrid(wxWindow* parent, wxWindowID id = wxID_ANY, std::shared_ptr<GridModel> model = nullptr);
  ~ReportGrid() override;

  GridModel& Model() { return *model_; }
  std::shared_ptr<GridModel> SharedModel() { return model_; }
  CheckHeader& Checks() { return checks_; }
  wxGrid* GetGrid() { return grid_; }

  // Row check boxes in a first column, with the three-state box in its header.
  void EnableCheckBoxes(bool on);
  // Unfixed columns share the grid's width in proportion to their widths.
  void FitColumnsToWidth(bool on);
  // A grid whose cells the user may edit where the model allows; report grids are read-only.
  void SetEditable(bool editable);
  // The row header: 0 hides it.
  void SetRowHeaderWidth(int width);
  // A "Clear All Filters" button above the grid, which empties every field of the filter bar.
  void ShowClearFiltersButton(bool on);
  wxButton* GetClearFiltersButton() { return clearFilters_; }
  // Images of cells (Cell::image) and of column headers (GridColumn::headerImage).
  void SetRowImages(std::vector<wxBitmap> images);
  void SetHeaderImages(std::vector<wxBitmap> images);

  // Shows the model as it is now (the layout after rows were added without redraw).
  void AdjustLayout();
  // Scrolls so that the row is in view (its group is unfolded first).
  void EnsureVisible(RowId row);
  // The shown line of a row (filter bar not counted); -1 when not shown.
  int LineOfRow(RowId row) const;
  // The row at a point of the grid's cell area (client coordinates of the grid window), or 0.
  RowId RowAtPoint(const wxPoint& point) const;
  // Where a row's cell is on the screen, scrolled into view first (column -1: its check box); empty
  // when the row is not shown. For the tests that click as a user does.
  wxRect CellScreenRect(RowId row, int modelColumn);
  // The tooltip the pointer gets over a cell: its whole text where the column shows it cut, else
  // empty (ui::CellTooltip).
  std::string GetCellTooltip(RowId row, int modelColumn) const;

  bool SaveState(LayoutStore& store, const std::string& name);
  bool LoadState(const LayoutStore& store, const std::string& name);

  // What the user did. Each runs on the user-interface thread.
  std::function<void()> onSelectionChanged;
  std::function<void(RowId)> onClick;         // any left click on a row, after the selection changed
  std::function<void(RowId)> onDoubleClick;
  std::function<void(RowId, const wxPoint& screen)> onContextMenu;  // row 0: empty space
  std::function<void(RowId, int col)> onButton;
  std::function<void(RowId)> onRowCheck;       // a row's box was clicked (the header is updated)
  std::function<void()> onHeaderCheck;         // the header's box was clicked (all rows changed)
  std::function<void(RowId, int col)> onCellEdited;

  // The user's actions, for the tests and the gallery that drive the grid through its API.
  void ClickLine(int line, bool ctrl = false, bool shift = false);
  void ClickHeader(int modelColumn);
  void ClickHeaderCheck();
  void ClickRowCheck(RowId row);

 private:
  class Table;
  class HeaderRenderer;
  class AttrProvider;
  struct Link;
  friend class Table;

  void Rebuild();
  void ApplyColumns();
  int DisplayColumnOf(int modelColumn) const;
  int ModelColumnOf(int displayColumn) const;  // -1 for the check column
  int FilterRows() const { return filterBar_ ? 1 : 0; }
  const DisplayLine* LineAt(int gridRow) const;
  wxRect ButtonRect(const wxRect& cell) const;

  void OnCellLeftClick(wxGridEvent& event);
  void OnCellDoubleClick(wxGridEvent& event);
  void OnCellRightClick(wxGridEvent& event);
  void OnLabelLeftClick(wxGridEvent& event);
  void OnColumnSize(wxGridSizeEvent& event);
  void OnColumnMove(wxGridEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  // Opens the editor of a cell (and the list of a drop-down); false when the cell takes no edit.
  void PlaceEditorInCell(int gridRow, int col);
  bool EditCell(int gridRow, int col, bool openList);
  bool EditCaretRow(bool openList);
  void OnGridMotion(wxMouseEvent& event);
  std::string CellTooltipAt(int gridRow, int displayColumn) const;
  // The width of a cell's picture (Cell::image); 0 for none.
  int ImageWidth(int image) const;
  void OnSize(wxSizeEvent& event);
  void SelectionChangedByUser();

  std::shared_ptr<GridModel> model_;
  CheckHeader checks_;
  std::shared_ptr<Link> link_;
  wxGrid* grid_ = nullptr;
  wxButton* clearFilters_ = nullptr;
  Table* table_ = nullptr;
  std::vector<DisplayLine> lines_;
  std::vector<int> shownWidths_;
  bool filterBar_ = false;
  bool checkColumn_ = false;
  bool fit_ = false;
  bool editable_ = false;
  std::vector<wxBitmap> rowImages_;
  std::vector<wxBitmap> headerImages_;
  int shownColumns_ = 0;
  int firstShownColumn_ = 0;
  int shownRows_ = 0;
  bool applyingColumns_ = false;
  int tipRow_ = -1;  // the cell whose tooltip the grid window holds
  int tipCol_ = -1;
};

// The text a grid cell shows, for reports and the tests.
std::string GridCellText(const GridModel& model, RowId row, int col);

}  // namespace ui
