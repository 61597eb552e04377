/*
 * Shows a GridModel in a wxGrid and turns clicks, keys, edits and column moves into calls on that
 * model. A handler changes the model, then Rebuild reads columns and lines from it again and tells
 * wxGrid how the counts changed; the table class answers for values and attributes when the grid
 * asks. Grid rows count the filter bar first, line indexes start after it, and display columns
 * count the check column first, so numbers must be converted between them. Changes the model
 * reports itself are posted to the user-interface thread and gathered into one Rebuild.
 */
#include "platform/ui/wx/ReportGrid.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "platform/ui/logic/ColumnLayout.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace ui {

namespace {
constexpr int kCheckColumnWidth = 24;
constexpr int kButtonWidth = 22;
}  // namespace

std::string GridCellText(const GridModel& model, RowId row, int col) { return model.GetText(row, col); }

namespace {
// wxGrid keeps the last cell's attributes; ours change with the model, so each rebuild drops it.
class KitGrid : public wxGrid {
 public:
  using wxGrid::wxGrid;
  void ForgetCachedAttributes() { ClearAttrCache(); }
};
}  // namespace

// Ties the model's listener to the control without keeping the control alive: the listener may run
// on a worker after the control is gone.
struct ReportGrid::Link {
  ReportGrid* grid = nullptr;  // user-interface thread only
  // Set by the first change and cleared as the posted rebuild starts: a burst of changes costs one
  // post, and a change that comes during the rebuild posts another.
  std::atomic<bool> pending{false};
};

// Holds no cell data: values and attributes are worked out from the owner's lines and model at
// each request. The row and column counts are the owner's, which changes them just before it sends
// the matching table message.
class ReportGrid::Table : public wxGridTableBase {
 public:
  explicit Table(ReportGrid& owner) : owner_(owner) {}
  ~Table() override {
    // Gives back the table's own reference; an attribute that still holds an editor keeps it alive
    // through its own.
    for (auto& [choices, editor] : choiceEditors_) editor->DecRef();
    if (numberEditor_) numberEditor_->DecRef();
  }
  int GetNumberRows() override { return owner_.shownRows_; }
  int GetNumberCols() override { return owner_.shownColumns_; }
  bool IsEmptyCell(int, int) override { return false; }
  bool CanHaveAttributes() override { return true; }

  // Gives the filter field its text and an editor its starting text. Data cells are painted from
  // the copy in their renderer, so captions and the check column can be empty here.
  wxString GetValue(int row, int col) override {
    const int modelCol = owner_.ModelColumnOf(col);
    if (row < owner_.FilterRows()) return modelCol < 0 ? wxString() : ToWx(owner_.model_->GetFilterText(modelCol));
    const DisplayLine* line = owner_.LineAt(row);
    if (!line || line->group || modelCol < 0) return wxString();
    return ToWx(owner_.model_->GetText(line->row, modelCol));
  }

  // Takes the text of a finished edit. A filter field goes to the model's filter; a data cell is
  // checked against the model again, and a text that does not fit leaves the old value.
  void SetValue(int row, int col, const wxString& value) override {
    const int modelCol = owner_.ModelColumnOf(col);
    if (modelCol < 0) return;
    if (row < owner_.FilterRows()) {
      owner_.model_->SetFilterText(modelCol, FromWx(value));
      return;
    }
    const DisplayLine* line = owner_.LineAt(row);
    if (!line || line->group) return;
    // The line points into lines_, which a Rebuild replaces, so the id is copied before the model
    // is changed.
    const RowId id = line->row;
    Cell cell;
    if (!owner_.model_->GetCell(id, modelCol, cell) || cell.readOnly) return;
    const std::string text = FromWx(value);
    if (std::holds_alternative<int32_t>(cell.value)) {
      long number = 0;
      // An empty text or one that is not a number ends the edit without a change.
      if (!value.ToLong(&number)) return;
      owner_.model_->SetValue(id, modelCol, static_cast<int32_t>(number));
    } else {
      // Where the cell has choices, a text outside them is dropped.
      if (!cell.choices.empty() && std::find(cell.choices.begin(), cell.choices.end(), text) == cell.choices.end())
        return;
      owner_.model_->SetValue(id, modelCol, text);
    }
    // The owner hears of the edit after the editor has closed.
    wxWeakRef<ReportGrid> weak(&owner_);
    // The weak reference covers a grid destroyed before the queued call runs.
    owner_.CallAfter([weak, id, modelCol] {
      if (weak && weak->onCellEdited) weak->onCellEdited(id, modelCol);
    });
  }

  // Row headers number the rows; the filter bar and group captions have none.
  wxString GetRowLabelValue(int row) override {
    const DisplayLine* line = owner_.LineAt(row);
    if (!line || line->group) return wxString();
    int number = 0;
    // Counts from the top at each request and goes on across groups. With the filter bar in row 0
    // and a caption in row 1, rows 2, 3 and 4 get 1, 2 and 3; a caption in row 5 is skipped and
    // row 6 gets 4.
    for (int i = owner_.FilterRows(); i <= row; ++i) {
      const DisplayLine* l = owner_.LineAt(i);
      if (l && !l->group) ++number;
    }
    return wxString::Format("%d", number);
  }

  wxString GetColLabelValue(int col) override {
    const int modelCol = owner_.ModelColumnOf(col);
    if (modelCol < 0) return wxString();
    GridColumn column = owner_.model_->GetColumn(modelCol);
    // A column with a header picture gives no label text; HeaderRenderer draws the picture
    // instead.
    return column.headerImage >= 0 ? wxString() : ToWx(column.caption);
  }

  wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) override;

 private:
  // wxGrid reaches a cell's editor through the cell's attributes each time it shows, hides or ends
  // it, and the attributes here are made anew for every request: an editor made with them would be
  // a fresh one, never created, when the grid hides the one it showed. So the editors are kept
  // here, one per list of choices and one for numbers, and lent to the attributes. The table goes
  // before the grid's windows do, so each editor can still destroy its control.
  wxGridCellEditor* EditorFor(const Cell& cell);

  ReportGrid& owner_;
  std::map<std::vector<std::string>, wxGridCellEditor*> choiceEditors_;
  wxGridCellEditor* numberEditor_ = nullptr;
};

// Draws every cell: the filter fields, group captions, check boxes, images, texts and buttons.
class CellRenderer : public wxGridCellStringRenderer {
 public:
  enum Kind { Filter, Group, Check, Data };
  // The renderer keeps copies of its text and picture, so it does not depend on the line or cell
  // it was made from. Copying a wxBitmap shares its pixels and is cheap.
  CellRenderer(Kind kind, std::string text, int image, const wxBitmap* bitmap, bool button, int check,
               bool groupFolded, const wxColour& promptColour, bool path = false)
      : kind_(kind), text_(std::move(text)), image_(image), bitmap_(bitmap ? *bitmap : wxBitmap()),
        button_(button), check_(check), folded_(groupFolded), prompt_(promptColour), path_(path) {}

  // Calls the base renderer two levels up, which just fills the background; the string renderer's
  // own Draw would also paint the table's value.
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col, bool) override {
    // Our colours are in the attribute; wx's own selection is off.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, false);
    SetTextColoursAndFont(grid, attr, dc, false);
    wxRect inner = rect;
    inner.Deflate(2, 1);
    switch (kind_) {
      case Filter: {
        // The typed filter comes from the table, since text_ holds the prompt here.
        const wxString value = grid.GetTable()->GetValue(row, col);
        if (value.empty()) {
          // The prompt only where it fits: narrow picture columns stay plain.
          if (dc.GetTextExtent(ToWx(text_)).GetWidth() > inner.width) break;
          dc.SetTextForeground(prompt_);
          grid.DrawTextRectangle(dc, ToWx(text_), inner, wxALIGN_LEFT, wxALIGN_CENTRE);
        } else {
          grid.DrawTextRectangle(dc, value, inner, wxALIGN_LEFT, wxALIGN_CENTRE);
        }
        break;
      }
      case Group: {
        wxFont font = dc.GetFont();
        font.MakeBold();
        dc.SetFont(font);
        const wxString mark = folded_ ? wxString::FromUTF8("\xE2\x96\xB8 ") : wxString::FromUTF8("\xE2\x96\xBE ");
        grid.DrawTextRectangle(dc, mark + ToWx(text_), inner, wxALIGN_LEFT, wxALIGN_CENTRE);
        break;
      }
      case Check: {
        const wxSize size = wxRendererNative::Get().GetCheckBoxSize(&grid);
        // Centres the box: 16 pixels in a column of 24 leave 4 on each side.
        wxRect box(rect.x + (rect.width - size.x) / 2, rect.y + (rect.height - size.y) / 2, size.x, size.y);
        wxRendererNative::Get().DrawCheckBox(&grid, dc, box, check_ == 1 ? static_cast<int>(wxCONTROL_CHECKED) : 0);
        break;
      }
      case Data: {
        const bool picture = bitmap_.IsOk() && !text_.empty();
        if (bitmap_.IsOk()) {
          // A picture without text is centred; one with text stands 2 pixels from the left edge. A
          // 16 pixel picture then puts the text at 2 + 16 + 4 = 22 pixels from the edge.
          const int x = text_.empty() ? rect.x + (rect.width - bitmap_.GetWidth()) / 2 : rect.x + 2;
          dc.DrawBitmap(bitmap_, x, rect.y + (rect.height - bitmap_.GetHeight()) / 2, true);
          if (picture) inner.x += bitmap_.GetWidth() + 4;
        }
        // The same room the cell's tooltip is measured against.
        inner.width = CellTextRoom(rect.width, picture ? bitmap_.GetWidth() : 0, button_ ? kButtonWidth : 0);
        int hAlign, vAlign;
        attr.GetAlignment(&hAlign, &vAlign);
        // A text the cell cuts shows that it goes on: a path loses its middle, another text its
        // end (the tooltip and a double click show it whole).
        wxString shown = ToWx(text_);
        // Both ways of cutting measure with the font already set in the drawing context. A text
        // with line breaks that is no path is passed on uncut.
        if (path_) {
          shown = ToWx(CutPathInTheMiddle(text_, inner.width, [&dc](const std::string& text) {
            return dc.GetTextExtent(ToWx(text)).GetWidth();
          }));
        } else if (text_.find('\n') == std::string::npos && dc.GetTextExtent(shown).GetWidth() > inner.width) {
          shown = wxControl::Ellipsize(shown, dc, wxELLIPSIZE_END, inner.width);
        }
        grid.DrawTextRectangle(dc, shown, inner, hAlign, wxALIGN_CENTRE);
        if (button_) {
          // Must stay the same rectangle as ReportGrid::ButtonRect, which decides whether a click
          // hit the button.
          wxRect button(rect.GetRight() - kButtonWidth, rect.y + 1, kButtonWidth, rect.height - 2);
          wxRendererNative::Get().DrawPushButton(&grid, dc, button, 0);
          dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
          dc.DrawLabel(wxT("..."), button, wxALIGN_CENTRE);
        }
        break;
      }
    }
  }

  wxGridCellRenderer* Clone() const override {
    // A renderer without a picture passes null, from which the constructor makes an empty bitmap
    // again.
    return new CellRenderer(kind_, text_, image_, bitmap_.IsOk() ? &bitmap_ : nullptr, button_, check_, folded_, prompt_,
                            path_);
  }

 private:
  Kind kind_;
  // The filter's prompt, the group's caption or the cell's text, depending on kind_.
  std::string text_;
  int image_;
  wxBitmap bitmap_;
  bool button_;
  // Read for check boxes alone: 1 draws a checked box, another value an empty one.
  int check_;
  bool folded_;
  wxColour prompt_;
  bool path_;
};

// Keeps just its display column and looks up the rest at each drawing, so a changed sort, order or
// header picture needs no new renderer, just a repaint of the label window.
class ReportGrid::HeaderRenderer : public wxGridColumnHeaderRendererDefault {
 public:
  HeaderRenderer(ReportGrid& owner, int displayColumn) : owner_(owner), col_(displayColumn) {}
  void DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value, const wxRect& rect, int horizAlign,
                 int vertAlign, int textOrientation) const override {
    const int modelCol = owner_.ModelColumnOf(col_);
    if (modelCol < 0) {
      // The three-state box: none, all or some rows checked.
      const int state = owner_.model_->GetHeaderCheck();
      // 1 means all rows checked and 2 some of them; another state draws the empty box.
      const int flags = state == 1 ? static_cast<int>(wxCONTROL_CHECKED) : (state == 2 ? static_cast<int>(wxCONTROL_UNDETERMINED) : 0);
      // The native renderer takes a non-const window, hence the casts.
      const wxSize size = wxRendererNative::Get().GetCheckBoxSize(const_cast<wxGrid*>(&grid));
      wxRect box(rect.x + (rect.width - size.x) / 2, rect.y + (rect.height - size.y) / 2, size.x, size.y);
      wxRendererNative::Get().DrawCheckBox(const_cast<wxGrid*>(&grid), dc, box, flags);
      return;
    }
    const GridColumn column = owner_.model_->GetColumn(modelCol);
    if (column.headerImage >= 0 && column.headerImage < static_cast<int>(owner_.headerImages_.size())) {
      const wxBitmap& image = owner_.headerImages_[column.headerImage];
      dc.DrawBitmap(image, rect.x + (rect.width - image.GetWidth()) / 2, rect.y + (rect.height - image.GetHeight()) / 2,
                    true);
    } else {
      wxRect text = rect;
      text.Deflate(3, 0);
      // A caption wider than its column starts at the left edge and is cut at the right.
      const int align = dc.GetTextExtent(value).GetWidth() > text.width ? static_cast<int>(wxALIGN_LEFT) : horizAlign;
      wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, text, align, vertAlign, textOrientation);
    }
    // Columns of 16 pixels or less have no room for the mark and stay without it.
    if (owner_.model_->GetSortColumn() == modelCol && rect.width > 16) {
      // A small triangle at the right edge: up for ascending, down for descending.
      const bool up = owner_.model_->IsSortAscending();
      const int cx = rect.GetRight() - 8, cy = rect.y + rect.height / 2;
      // For a header at 0,0 of 100 by 20 pixels, cx is 91 and cy is 10. Ascending puts the base
      // from 87 to 95 at y 12 and the tip at 91, 8; y grows downwards, so the tip points up.
      wxPoint points[3] = {{cx - 4, up ? cy + 2 : cy - 2}, {cx + 4, up ? cy + 2 : cy - 2}, {cx, up ? cy - 2 : cy + 2}};
      dc.SetBrush(wxBrush(dc.GetTextForeground()));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawPolygon(3, points);
    }
  }

 private:
  ReportGrid& owner_;
  int col_;
};

class ReportGrid::AttrProvider : public wxGridCellAttrProvider {
 public:
  explicit AttrProvider(ReportGrid& owner) : owner_(owner) {}
  const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int col) override {
    // Makes renderers up to the column asked for and keeps them when columns go. They sit behind
    // pointers, so a reference handed out earlier stays good when the vector grows.
    while (static_cast<int>(renderers_.size()) <= col) {
      renderers_.push_back(std::make_unique<HeaderRenderer>(owner_, static_cast<int>(renderers_.size())));
    }
    return *renderers_[col];
  }

 private:
  ReportGrid& owner_;
  std::vector<std::unique_ptr<HeaderRenderer>> renderers_;
};

// Builds a fresh attribute for each request. It starts read-only and is opened for filter fields
// and for cells that can be edited. The caller takes over the one reference it is born with.
wxGridCellAttr* ReportGrid::Table::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) {
  const LookColours look = ColoursOfLook(GetCurrentLook());
  auto* attr = new wxGridCellAttr;
  attr->SetReadOnly(true);
  const int modelCol = owner_.ModelColumnOf(col);
  const wxColour prompt(128, 128, 128);
  if (row < owner_.FilterRows()) {
    attr->SetBackgroundColour(ToColour(look.face));
    attr->SetTextColour(ToColour(look.windowText));
    attr->SetReadOnly(modelCol < 0);
    attr->SetRenderer(new CellRenderer(CellRenderer::Filter, modelCol < 0 ? std::string() : owner_.model_->GetFilterPrompt(),
                                       -1, nullptr, false, 0, false, prompt));
    return attr;
  }
  const DisplayLine* line = owner_.LineAt(row);
  // A row without a line gets the plain read-only attribute.
  if (!line) return attr;
  if (line->group) {
    attr->SetBackgroundColour(ToColour(look.group));
    attr->SetTextColour(ToColour(look.groupText));
    // One caption across the row, from its first shown column (hidden columns take no room).
    const int main = owner_.firstShownColumn_;
    // The first shown cell spans the rest of the row and each cell after it points back to it by a
    // negative offset. With first column 1 of 5, column 1 gets size 1 by 4 and column 3 gets 0,
    // -2. Hidden columns before it keep their own size.
    if (col == main) {
      attr->SetSize(1, owner_.shownColumns_ - main);
    } else if (col > main) {
      attr->SetSize(0, main - col);
    }
    const std::string caption = line->caption + " (" + std::to_string(line->groupRows) + ")";
    attr->SetRenderer(new CellRenderer(CellRenderer::Group, caption, -1, nullptr, false, 0, line->folded, prompt));
    return attr;
  }
  // Selection is the model's, not wxGrid's, so it has to be painted through the cell colours here.
  const bool selected = owner_.model_->IsSelected(line->row);
  OptionalRgb rowBack, rowFore;
  owner_.model_->GetRowColours(line->row, rowBack, rowFore);
  Cell cell;
  if (modelCol >= 0) owner_.model_->GetCell(line->row, modelCol, cell);
  // The cell's own colour comes first, then the row's, then the look's; the selection below
  // overrides all three.
  wxColour back = ToColour(cell.background.value_or(rowBack.value_or(look.window)));
  wxColour fore = ToColour(cell.foreground.value_or(rowFore.value_or(look.windowText)));
  if (selected) {
    back = ToColour(look.selection);
    fore = ToColour(look.selectionText);
  }
  attr->SetBackgroundColour(back);
  attr->SetTextColour(fore);
  if (modelCol < 0) {
    attr->SetRenderer(new CellRenderer(CellRenderer::Check, {}, -1, nullptr, false,
                                       owner_.model_->GetCheck(line->row), false, prompt));
    return attr;
  }
  if (std::holds_alternative<int32_t>(cell.value)) attr->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
  const wxBitmap* bitmap = nullptr;
  // An image number outside the list simply leaves the cell without a picture.
  if (cell.image >= 0 && cell.image < static_cast<int>(owner_.rowImages_.size())) bitmap = &owner_.rowImages_[cell.image];
  attr->SetRenderer(new CellRenderer(CellRenderer::Data, CellText(cell.value), cell.image, bitmap, cell.button, 0, false,
                                     prompt, owner_.model_->GetColumn(modelCol).path));
  if (owner_.editable_ && !cell.readOnly) {
    attr->SetReadOnly(false);
    if (wxGridCellEditor* editor = EditorFor(cell)) {
      // The attribute gives a reference back when it dies. Without this extra one, the shared
      // editor would be destroyed along with the first attribute that used it.
      editor->IncRef();
      attr->SetEditor(editor);
    }
  }
  return attr;
}

// The pointer returned stays the table's; whoever stores it must add a reference. Choices are
// looked at first, so a number cell that has them gets the drop-down.
wxGridCellEditor* ReportGrid::Table::EditorFor(const Cell& cell) {
  if (!cell.choices.empty()) {
    // A list not seen before gets a null entry, which this reference then fills; cells with equal
    // lists share one editor.
    wxGridCellEditor*& editor = choiceEditors_[cell.choices];
    if (!editor) {
      wxArrayString choices;
      for (const auto& choice : cell.choices) choices.Add(ToWx(choice));
      // False keeps the user from typing a text that is not in the list.
      editor = new wxGridCellChoiceEditor(choices, false);
    }
    return editor;
  }
  if (std::holds_alternative<int32_t>(cell.value)) {
    if (!numberEditor_) numberEditor_ = new wxGridCellNumberEditor();
    return numberEditor_;
  }
  return nullptr;  // text: the grid's own editor, which it keeps
}

// A null model is replaced by an empty one, so later code need not test model_. checks_ is built
// on *model_, so the class must declare model_ before it.
ReportGrid::ReportGrid(wxWindow* parent, wxWindowID id, std::shared_ptr<GridModel> model)
    : wxPanel(parent, id), model_(model ? std::move(model) : std::make_shared<GridModel>()), checks_(*model_),
      link_(std::make_shared<Link>()) {
  QV_UI_THREAD("a report grid");
  link_->grid = this;
  grid_ = new KitGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_SIMPLE);
  table_ = new Table(*this);
  table_->SetAttrProvider(new AttrProvider(*this));
  // The grid takes ownership of the table and deletes it. Its own selection is switched off
  // because the model keeps the selected rows.
  grid_->SetTable(table_, true, wxGrid::wxGridSelectNone);
  grid_->SetSelectionMode(wxGrid::wxGridSelectNone);
  // Width 0 hides the frame around the grid's cursor cell, which would look like a second
  // selection.
  grid_->SetCellHighlightPenWidth(0);
  grid_->SetCellHighlightROPenWidth(0);
  grid_->SetRowLabelSize(0);
  // Lets a column shrink to nothing; ApplyColumns sets a least width for each shown column itself.
  grid_->SetColMinimalAcceptableWidth(0);
  grid_->EnableDragRowSize(false);
  grid_->EnableDragColMove(true);
  grid_->DisableDragGridSize();
  grid_->SetDefaultRowSize(grid_->GetCharHeight() + 8, true);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid_, 1, wxEXPAND);
  SetSizer(sizer);

  grid_->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &ReportGrid::OnCellLeftClick, this);
  grid_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &ReportGrid::OnCellDoubleClick, this);
  grid_->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &ReportGrid::OnCellRightClick, this);
  grid_->Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &ReportGrid::OnLabelLeftClick, this);
  grid_->Bind(wxEVT_GRID_LABEL_LEFT_DCLICK, [](wxGridEvent&) {});  // no autosize on double clicks
  grid_->Bind(wxEVT_GRID_COL_SIZE, &ReportGrid::OnColumnSize, this);
  grid_->Bind(wxEVT_GRID_COL_MOVE, &ReportGrid::OnColumnMove, this);
  grid_->Bind(wxEVT_KEY_DOWN, &ReportGrid::OnKeyDown, this);
  grid_->GetGridWindow()->Bind(wxEVT_MOTION, &ReportGrid::OnGridMotion, this);
  grid_->GetGridWindow()->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    // Forgetting the cell makes the tip be set again when the pointer comes back to the same one.
    tipRow_ = tipCol_ = -1;
    event.Skip();
  });
  grid_->GetGridWindow()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
    // A right click below the last row still asks for the menu, with no row.
    int x, y;
    grid_->CalcUnscrolledPosition(event.GetX(), event.GetY(), &x, &y);
    const int row = grid_->YToRow(y);
    if (row == wxNOT_FOUND && onContextMenu) onContextMenu(0, grid_->GetGridWindow()->ClientToScreen(event.GetPosition()));
    event.Skip();
  });
  Bind(wxEVT_SIZE, &ReportGrid::OnSize, this);

  // The listener holds the link weakly, so a change reported after the grid and its link are gone
  // finds nothing and returns.
  std::weak_ptr<Link> weak = link_;
  model_->SetChangeListener([weak] {
    auto link = weak.lock();
    if (!link || link->pending.exchange(true)) return;
    // The posted call holds the link itself, so it can still test the grid pointer after the grid
    // has been destroyed.
    if (PostToUiThread([link] {
          link->pending = false;
          if (link->grid) link->grid->Rebuild();
        }))
      return;
    // Nothing was queued, so the flag must fall again; left set, it would swallow each later
    // change.
    link->pending = false;
    // Without the kit's loop (a program that did not start it) only the main thread may rebuild.
    if (!HasUiThread() && wxThread::IsMain() && link->grid) link->grid->Rebuild();
  });
  Rebuild();
}

ReportGrid::~ReportGrid() {
  // A rebuild still in the queue finds null here and does nothing. The model is shared and may
  // outlive the grid, so its listener is removed as well.
  link_->grid = nullptr;
  model_->SetChangeListener(nullptr);
}

void ReportGrid::EnableCheckBoxes(bool on) {
  QV_UI_THREAD("a report grid");
  model_->SetCheckBoxes(on);
  Rebuild();
}

void ReportGrid::FitColumnsToWidth(bool on) {
  fit_ = on;
  Rebuild();
}

void ReportGrid::SetEditable(bool editable) {
  editable_ = editable;
  grid_->EnableEditing(true);  // the filter bar is typed into either way
  Rebuild();                   // cells read-only or not: their attributes are made anew
}

void ReportGrid::ShowClearFiltersButton(bool on) {
  QV_UI_THREAD("a report grid");
  // Made at the first request and from then on just shown or hidden; switching it off before that
  // creates nothing.
  if (on && clearFilters_ == nullptr) {
    clearFilters_ = new wxButton(this, wxID_ANY, wxT("Clear All Filters"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    clearFilters_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_->ClearFilters(); });
    GetSizer()->Insert(0, clearFilters_, 0, wxBOTTOM, 2);
  }
  if (clearFilters_ != nullptr) clearFilters_->Show(on);
  Layout();
}

void ReportGrid::SetRowHeaderWidth(int width) { grid_->SetRowLabelSize(std::max(width, 0)); }

// Repaints without measuring: widths that depend on the pictures are worked out again by the next
// ApplyColumns.
void ReportGrid::SetRowImages(std::vector<wxBitmap> images) {
  rowImages_ = std::move(images);
  grid_->ForceRefresh();
}

void ReportGrid::SetHeaderImages(std::vector<wxBitmap> images) {
  headerImages_ = std::move(images);
  grid_->GetGridColLabelWindow()->Refresh();
}

void ReportGrid::AdjustLayout() {
  QV_UI_THREAD("a report grid");
  Rebuild();
}

// The answer -1 stands for the check column as well as for a column out of range. With a check
// column and order 2, 0, 1, display columns 0 to 3 give -1, 2, 0 and 1.
int ReportGrid::ModelColumnOf(int displayColumn) const {
  const int offset = checkColumn_ ? 1 : 0;
  if (displayColumn < offset) return -1;
  const std::vector<int> order = model_->GetColumnOrder();
  const int pos = displayColumn - offset;
  return pos < static_cast<int>(order.size()) ? order[pos] : -1;
}

// The reverse of ModelColumnOf: with the same order and check column, model column 0 is at display
// column 2. An unknown column gives -1.
int ReportGrid::DisplayColumnOf(int modelColumn) const {
  const std::vector<int> order = model_->GetColumnOrder();
  auto it = std::find(order.begin(), order.end(), modelColumn);
  if (it == order.end()) return -1;
  return static_cast<int>(it - order.begin()) + (checkColumn_ ? 1 : 0);
}

// Null for the filter bar, for rows past the end and for wxNOT_FOUND. The pointer is good until
// the next Rebuild replaces lines_.
const DisplayLine* ReportGrid::LineAt(int gridRow) const {
  const int line = gridRow - FilterRows();
  return (line >= 0 && line < static_cast<int>(lines_.size())) ? &lines_[line] : nullptr;
}

// Gives an index into lines_; add FilterRows() for the grid's row. A row not on display gives -1.
int ReportGrid::LineOfRow(RowId row) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!lines_[i].group && lines_[i].row == row) return static_cast<int>(i);
  return -1;
}

RowId ReportGrid::RowAtPoint(const wxPoint& point) const {
  int x, y;
  grid_->CalcUnscrolledPosition(point.x, point.y, &x, &y);
  const DisplayLine* line = LineAt(grid_->YToRow(y));
  // 0 stands for no row, which is how callers and callbacks here read it.
  return (line && !line->group) ? line->row : 0;
}

// Brings wxGrid's columns in line with the model: first their number, then the least width each
// needs, then the widths for the room there is. It leaves the rows alone, so a change of size can
// call it without a full Rebuild.
void ReportGrid::ApplyColumns() {
  // OnColumnSize ignores events while this is set, so widths worked out here are not stored in the
  // model as if the user had dragged them.
  applyingColumns_ = true;
  const int count = model_->GetColumnCount();
  const std::vector<int> order = model_->GetColumnOrder();
  const int shown = count + (checkColumn_ ? 1 : 0);
  if (shown > shownColumns_) {
    const int added = shown - shownColumns_;
    shownColumns_ = shown;
    wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_COLS_APPENDED, added);
    grid_->ProcessTableMessage(message);
  } else if (shown < shownColumns_) {
    const int removed = shownColumns_ - shown;
    shownColumns_ = shown;
    // Going from 7 columns to 5, shown is 5 and removed is 2: the two from position 5 on are
    // dropped. What remains takes its new meaning from the model's order.
    wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_COLS_DELETED, shown, removed);
    grid_->ProcessTableMessage(message);
  }
  std::vector<GridColumn> columns;
  for (int col : order) columns.push_back(model_->GetColumn(col));
  // No shown column is narrower than its header's caption in the font in use.
  std::vector<int> least;
  {
    wxClientDC dc(grid_->GetGridColLabelWindow());
    dc.SetFont(grid_->GetLabelFont());
    for (const auto& c : columns) {
      int caption = 0;
      if (c.headerImage >= 0 && c.headerImage < static_cast<int>(headerImages_.size())) {
        caption = headerImages_[c.headerImage].GetWidth();
      } else if (!c.caption.empty()) {
        caption = dc.GetTextExtent(ToWx(c.caption)).GetWidth();
      }
      least.push_back(LeastColumnWidth(caption));
    }
    // A column of names is as wide as its longest text, whichever rows the filter shows.
    dc.SetFont(grid_->GetDefaultCellFont());
    // Each distinct text is measured once: many rows read "Not Selected".
    std::map<std::string, int> measured;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Hidden columns are left out, which also saves a walk through all rows of the model.
      if (!columns[i].fitsText || columns[i].width <= 0) continue;
      for (RowId row : model_->GetRows()) {
        Cell cell;
        model_->GetCell(row, order[i], cell);
        const std::string text = GridCellText(*model_, row, order[i]);
        if (text.empty()) continue;
        auto found = measured.find(text);
        if (found == measured.end()) {
          wxCoord width = 0, height = 0;
          dc.GetMultiLineTextExtent(ToWx(text), &width, &height);
          found = measured.emplace(text, width).first;
        }
        // The least width can only grow here, so the header's need still holds when the texts are
        // short.
        least[i] = std::max(least[i],
                            CellWidthForText(found->second, ImageWidth(cell.image), cell.button ? kButtonWidth : 0));
      }
    }
  }
  // The starting widths, kept as they are while the grid has no size yet; a later size event runs
  // this again.
  std::vector<int> widths = WidenToLeast(columns, least);
  int available = grid_->GetClientSize().GetWidth() - grid_->GetRowLabelSize() - (checkColumn_ ? kCheckColumnWidth : 0);
  // The cell window already excludes the row labels, so just the check column comes off: 500
  // pixels leave 476. This replaces the estimate above when the window exists.
  if (grid_->GetGridWindow()) available = grid_->GetGridWindow()->GetClientSize().GetWidth() - (checkColumn_ ? kCheckColumnWidth : 0);
  if (available > 0) {
    if (fit_) {
      widths = FitColumnWidths(columns, available, least);
    } else {
      GiveRoomLeftToLastColumn(widths, columns, available);
    }
  }
  int d = 0;
  if (checkColumn_) {
    grid_->SetColSize(d, kCheckColumnWidth);
    grid_->DisableColResize(d);
    ++d;
  }
  shownWidths_ = widths;
  // -1 means none found yet. Without a check column, widths 0, 80, 120 make display column 1 the
  // first shown one, where GetAttr starts the group captions.
  firstShownColumn_ = checkColumn_ ? 0 : -1;
  for (std::size_t i = 0; i < columns.size(); ++i, ++d) {
    if (firstShownColumn_ < 0 && widths[i] > 0) firstShownColumn_ = d;
    // A width of 0 or less marks a hidden column, which keeps its number so that the column
    // conversions still hold.
    if (widths[i] <= 0) {
      grid_->HideCol(d);
    } else {
      grid_->SetColMinimalWidth(d, least[i]);  // nor does the user drag it narrower
      grid_->SetColSize(d, widths[i]);
    }
    if (columns[i].fixedWidth || columns[i].width <= 0) grid_->DisableColResize(d);
  }
  // With every column hidden, 0 keeps the value usable as a column number.
  if (firstShownColumn_ < 0) firstShownColumn_ = 0;
  applyingColumns_ = false;
}

// Brings the control in line with the model. The order matters: close the editor, drop old
// attributes, settle the columns, fetch the lines, then correct the number of rows. It can be
// called at any time on the user-interface thread, and pointers from LineAt are void afterwards.
void ReportGrid::Rebuild() {
  QV_UI_THREAD("a report grid");
  // Closing the editor stores its text through Table::SetValue, which has to happen while its row
  // and column still mean the cell it was opened on.
  if (grid_->IsCellEditControlEnabled()) grid_->DisableCellEditControl();
  const LookColours look = ColoursOfLook(GetCurrentLook());
  grid_->SetDefaultCellBackgroundColour(ToColour(look.window));
  grid_->SetDefaultCellTextColour(ToColour(look.windowText));
  grid_->SetLabelBackgroundColour(ToColour(look.header));
  grid_->SetLabelTextColour(ToColour(look.headerText));
  grid_->SetGridLineColour(ToColour(look.gridLine));

  // The cast holds because the constructor makes grid_ a KitGrid.
  static_cast<KitGrid*>(grid_)->ForgetCachedAttributes();
  // No painting takes place until EndBatch, so the grid is not drawn with counts and lines that
  // disagree.
  grid_->BeginBatch();
  const bool wantCheck = model_->HasCheckBoxes();
  if (wantCheck != checkColumn_) {
    checkColumn_ = wantCheck;
    // Column meanings shift: rebuild them from nothing.
    if (shownColumns_ > 0) {
      wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_COLS_DELETED, 0, shownColumns_);
      // From 0 the call to ApplyColumns below appends all columns again.
      shownColumns_ = 0;
      grid_->ProcessTableMessage(message);
    }
  }
  ApplyColumns();

  lines_ = model_->BuildDisplay();
  const bool wantFilter = model_->HasFilterBar();
  // Row meanings shift by one as well, so all rows are taken out before the flag changes and are
  // appended again below.
  if (wantFilter != filterBar_) {
    if (shownRows_ > 0) {
      wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, shownRows_);
      shownRows_ = 0;
      grid_->ProcessTableMessage(message);
    }
    filterBar_ = wantFilter;
  }
  // Ten lines under a filter bar make 11 grid rows.
  const int rows = static_cast<int>(lines_.size()) + FilterRows();
  if (rows > shownRows_) {
    const int added = rows - shownRows_;
    shownRows_ = rows;
    wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, added);
    grid_->ProcessTableMessage(message);
  } else if (rows < shownRows_) {
    const int removed = shownRows_ - rows;
    shownRows_ = rows;
    wxGridTableMessage message(table_, wxGRIDTABLE_NOTIFY_ROWS_DELETED, rows, removed);
    grid_->ProcessTableMessage(message);
  }
  // Freezing needs the row to exist. It keeps the filter fields in place while the rows scroll,
  // and is skipped when already in force.
  if (filterBar_ && grid_->GetNumberFrozenRows() != 1 && shownRows_ >= 1) grid_->FreezeTo(1, 0);
  if (!filterBar_ && grid_->GetNumberFrozenRows() != 0) grid_->FreezeTo(0, 0);
  grid_->EndBatch();
  grid_->ForceRefresh();
  grid_->GetGridColLabelWindow()->Refresh();
}

// A row inside a folded group has no line, so its group is unfolded and the grid rebuilt before
// the line is looked up. A row that still has none is left alone.
void ReportGrid::EnsureVisible(RowId row) {
  QV_UI_THREAD("a report grid");
  const int group = model_->GetGroupColumn();
  if (group >= 0) model_->SetGroupFolded(model_->GetText(row, group), false);
  Rebuild();
  const int line = LineOfRow(row);
  if (line < 0) return;
  // Hidden columns cannot be scrolled to, so the first one with a width is taken, or the last if
  // there is none.
  int col = 0;
  while (col < shownColumns_ - 1 && grid_->GetColSize(col) == 0) ++col;
  grid_->MakeCellVisible(line + FilterRows(), col);
}

void ReportGrid::OnGridMotion(wxMouseEvent& event) {
  event.Skip();
  int x, y;
  grid_->CalcUnscrolledPosition(event.GetX(), event.GetY(), &x, &y);
  const int row = grid_->YToRow(y), col = grid_->XToCol(x);
  // Set once per cell: setting the same tip again on every motion would restart its timer.
  if (row == tipRow_ && col == tipCol_) return;
  tipRow_ = row;
  tipCol_ = col;
  // Outside the cells row or column is wxNOT_FOUND, for which the text is empty and the tip is
  // taken away.
  const std::string tip = CellTooltipAt(row, col);
  wxWindow* window = grid_->GetGridWindow();
  if (tip.empty()) {
    window->UnsetToolTip();
  } else {
    window->SetToolTip(ToWx(tip));
  }
}

// Takes a grid row and a display column. The pointer's tip, the double click and GetCellTooltip
// share it, so they agree on the text. Filter fields, captions, check boxes and empty cells have
// none.
std::string ReportGrid::CellTooltipAt(int gridRow, int col) const {
  if (gridRow == wxNOT_FOUND || col == wxNOT_FOUND || gridRow < FilterRows()) return std::string();
  const DisplayLine* line = LineAt(gridRow);
  const int modelCol = ModelColumnOf(col);
  if (!line || line->group || modelCol < 0) return std::string();
  Cell cell;
  model_->GetCell(line->row, modelCol, cell);
  const std::string text = GridCellText(*model_, line->row, modelCol);
  if (text.empty()) return std::string();
  // The cell's rectangle, as the renderer gets it: the grid line is not the text's.
  const int room =
      CellTextRoom(grid_->CellToRect(gridRow, col).GetWidth(), ImageWidth(cell.image), cell.button ? kButtonWidth : 0);
  wxClientDC dc(grid_->GetGridWindow());
  dc.SetFont(grid_->GetDefaultCellFont());
  wxCoord width = 0, height = 0;
  dc.GetMultiLineTextExtent(ToWx(text), &width, &height);
  return CellTooltip(text, width, room);
}

// 0 for no image, a number outside the list or an invalid bitmap, so callers can add the result
// without a test.
int ReportGrid::ImageWidth(int image) const {
  if (image < 0 || image >= static_cast<int>(rowImages_.size()) || !rowImages_[image].IsOk()) return 0;
  return rowImages_[image].GetWidth();
}

// A negative model column asks for the row's check box. The cell is scrolled into view before its
// place is worked out, since scrolling moves it; a cell not on display gives an empty rectangle.
wxRect ReportGrid::CellScreenRect(RowId row, int modelColumn) {
  const int line = LineOfRow(row);
  const int col = modelColumn < 0 ? (checkColumn_ ? 0 : -1) : DisplayColumnOf(modelColumn);
  if (line < 0 || col < 0) return wxRect();
  grid_->MakeCellVisible(line + FilterRows(), col);
  const wxRect cell = grid_->CellToRect(line + FilterRows(), col);
  int x = 0, y = 0;
  grid_->CalcScrolledPosition(cell.x, cell.y, &x, &y);
  return wxRect(grid_->GetGridWindow()->ClientToScreen(wxPoint(x, y)), cell.GetSize());
}

std::string ReportGrid::GetCellTooltip(RowId row, int modelColumn) const {
  const int line = LineOfRow(row);
  const int col = DisplayColumnOf(modelColumn);
  if (line < 0 || col < 0) return std::string();
  return CellTooltipAt(line + FilterRows(), col);
}

// For a cell at x 100 and 80 wide, GetRight is 179, so the button covers 157 to 178.
wxRect ReportGrid::ButtonRect(const wxRect& cell) const {
  return wxRect(cell.GetRight() - kButtonWidth, cell.y + 1, kButtonWidth, cell.height - 2);
}

// The grid is rebuilt before the owner hears of the change, so the callback finds the new state on
// display.
void ReportGrid::SelectionChangedByUser() {
  Rebuild();
  if (onSelectionChanged) onSelectionChanged();
}

// Takes an index into lines_, not a grid row. A caption folds or unfolds its group and reports no
// click; a row reports one even when the selection stays as it was.
void ReportGrid::ClickLine(int lineIndex, bool ctrl, bool shift) {
  QV_UI_THREAD("a report grid");
  if (lineIndex < 0 || lineIndex >= static_cast<int>(lines_.size())) return;
  // A copy, because the rebuilds below replace lines_ and the row is still needed for onClick.
  const DisplayLine line = lines_[lineIndex];
  if (line.group) {
    model_->SetGroupFolded(line.caption, !line.folded);
    Rebuild();
    return;
  }
  if (model_->ClickRow(line.row, ctrl, shift)) {
    SelectionChangedByUser();
  } else {
    Rebuild();
  }
  if (onClick) onClick(line.row);
}

void ReportGrid::ClickHeader(int modelColumn) {
  QV_UI_THREAD("a report grid");
  model_->ToggleSort(modelColumn);
  Rebuild();
}

// The owner is told after the boxes have changed and been drawn, as with a row's box below.
void ReportGrid::ClickHeaderCheck() {
  QV_UI_THREAD("a report grid");
  checks_.HandleHeaderCheckClick();
  Rebuild();
  if (onHeaderCheck) onHeaderCheck();
}

void ReportGrid::ClickRowCheck(RowId row) {
  QV_UI_THREAD("a report grid");
  checks_.HandleRowCheckClick(row);
  Rebuild();
  if (onRowCheck) onRowCheck(row);
}

// The event is not skipped, so wxGrid's own cursor move and selection do not happen and are done
// here where wanted. The cases are tried in order: filter field, caption, check box, button,
// editing in place, then selecting.
void ReportGrid::OnCellLeftClick(wxGridEvent& event) {
  const int row = event.GetRow(), col = event.GetCol();
  const int modelCol = ModelColumnOf(col);
  if (row < FilterRows()) {
    if (modelCol >= 0) {
      grid_->SetGridCursor(row, col);
      grid_->EnableCellEditControl();
    }
    return;
  }
  const DisplayLine* line = LineAt(row);
  if (!line) return;
  if (line->group) {
    ClickLine(row - FilterRows());
    return;
  }
  if (modelCol < 0) {
    ClickRowCheck(line->row);
    return;
  }
  Cell cell;
  model_->GetCell(line->row, modelCol, cell);
  if (cell.button) {
    // wx gives a cell click's place in the whole grid's coordinates, labels included; the cell
    // rectangles are in the cell area's, unscrolled.
    const wxPoint inCells = event.GetPosition() - wxPoint(grid_->GetRowLabelSize(), grid_->GetColLabelSize());
    // With row labels 40 wide and column labels 22 high, a click at 190, 52 is at 150, 30 in the
    // cells; scrolled right by 100 pixels, that is 250, 30 in the whole table.
    int x, y;
    grid_->CalcUnscrolledPosition(inCells.x, inCells.y, &x, &y);
    if (ButtonRect(grid_->CellToRect(row, col)).Contains(x, y)) {
      // A press on the button neither selects the row nor starts an edit.
      if (onButton) onButton(line->row, modelCol);
      return;
    }
  }
  // A click on the one selected row's editable cell edits it; any other click selects.
  if (editable_ && !cell.readOnly && model_->IsSelected(line->row) && model_->GetSelectedCount() == 1 &&
      !event.ControlDown() && !event.ShiftDown()) {
    // So the first click on a row selects it, and a later one on the same row edits.
    EditCell(row, col, false);
    return;
  }
  // The grid's cursor follows the click, so that F2 edits the cell the user pointed at.
  if (editable_) grid_->SetGridCursor(row, col);
  ClickLine(row - FilterRows(), event.ControlDown(), event.ShiftDown());
}

void ReportGrid::OnCellDoubleClick(wxGridEvent& event) {
  const DisplayLine* line = LineAt(event.GetRow());
  const int modelCol = ModelColumnOf(event.GetCol());
  if (!line || line->group || modelCol < 0) return;
  // The owner's own use of the double click comes first and rules out the message box below.
  if (onDoubleClick) {
    onDoubleClick(line->row);
    return;
  }
  // A grid that has no use of its own for a double click shows there the whole text of a cell its
  // column cuts (a long error text in a status column), as its tooltip does.
  const std::string whole = CellTooltipAt(event.GetRow(), event.GetCol());
  if (whole.empty()) return;
  const std::string caption = model_->GetColumn(modelCol).caption;
  wxWeakRef<ReportGrid> weak(this);
  // Queued, so that the modal box opens after the click has been dealt with.
  CallAfter([weak, whole, caption] {
    if (weak) MessageBox(weak.get(), whole, caption, MsgButtons::Ok, MsgIcon::Information);
  });
}

// A click on an unselected row selects it alone first; on a selected row the whole selection
// stays, so a menu can act on several rows. A caption asks for the menu with row 0.
void ReportGrid::OnCellRightClick(wxGridEvent& event) {
  const DisplayLine* line = LineAt(event.GetRow());
  RowId row = 0;
  if (line && !line->group) {
    // Copied before the selection change below, whose rebuild makes the line pointer void.
    row = line->row;
    if (!model_->IsSelected(row)) {
      model_->ClickRow(row, false, false);
      SelectionChangedByUser();
    }
  }
  if (onContextMenu) onContextMenu(row, grid_->GetGridWindow()->ClientToScreen(event.GetPosition()));
}

void ReportGrid::OnLabelLeftClick(wxGridEvent& event) {
  // Column labels come with row -1; row labels and the corner are ignored.
  if (event.GetRow() != -1 || event.GetCol() < 0) return;
  const int modelCol = ModelColumnOf(event.GetCol());
  if (modelCol < 0) {
    ClickHeaderCheck();
  } else {
    ClickHeader(modelCol);
  }
}

void ReportGrid::OnColumnSize(wxGridSizeEvent& event) {
  if (applyingColumns_) return;
  const int modelCol = ModelColumnOf(event.GetRowOrCol());
  if (modelCol < 0) return;
  const int width = grid_->GetColSize(event.GetRowOrCol());
  // The dragged width goes into the model, from which ApplyColumns starts the next time. Fixed and
  // hidden columns keep theirs.
  if (!model_->GetColumn(modelCol).fixedWidth && width > 0) model_->SetColumnWidth(modelCol, width);
}

void ReportGrid::OnColumnMove(wxGridEvent& event) {
  // wx moves the column on screen after this event; the model's order then takes it over and the
  // grid's own order goes back to plain, so that column numbers keep meaning display positions.
  if (ModelColumnOf(event.GetCol()) < 0) {
    event.Veto();
    return;
  }
  wxWeakRef<ReportGrid> weak(this);
  CallAfter([weak] {
    if (!weak) return;
    ReportGrid* self = weak.get();
    const int offset = self->checkColumn_ ? 1 : 0;
    // Read before the model gets its new order, because display numbers still refer to this one.
    const std::vector<int> old = self->model_->GetColumnOrder();
    std::vector<std::pair<int, int>> byPos;
    // Pairs each column's new place with its model number. With order 2, 0, 1 and no check column,
    // dragging the first column to the end gives (2,2), (0,0), (1,1), which sorts to the order 0,
    // 1, 2.
    for (int d = offset; d < self->shownColumns_; ++d) byPos.push_back({self->grid_->GetColPos(d), old[d - offset]});
    std::sort(byPos.begin(), byPos.end());
    std::vector<int> order;
    for (const auto& p : byPos) order.push_back(p.second);
    // The check column is not in the pairs, so this also puts it back in front when another column
    // was dropped before it.
    self->grid_->ResetColPos();
    if (offset && self->grid_->GetColPos(0) != 0) self->grid_->ResetColPos();
    self->model_->SetColumnOrder(order);
    self->Rebuild();
  });
}

void ReportGrid::PlaceEditorInCell(int gridRow, int col) {
  // The queued second call may come when the editor has already closed.
  if (!grid_->IsCellEditControlShown()) return;
  // GetCellEditor adds a reference, which is given back at the end.
  wxGridCellEditor* editor = grid_->GetCellEditor(gridRow, col);
  wxWindow* control = editor ? editor->GetControl() : nullptr;
  if (control) {
    const wxRect cell = grid_->CellToRect(gridRow, col);
    int x = 0, y = 0;
    grid_->CalcScrolledPosition(cell.x, cell.y, &x, &y);
    const wxPoint wanted = grid_->GetGridWindow()->ClientToScreen(wxPoint(x, y));
    const wxPoint shown = control->GetScreenPosition();
    // Moves sideways by the difference alone: a control at 300 whose cell is at 400 goes 100 to
    // the right. Its height in the row is left as the grid set it.
    if (shown.x != wanted.x) control->Move(control->GetPosition() + wxPoint(wanted.x - shown.x, 0));
  }
  if (editor) editor->DecRef();
}

// Takes a grid row and a display column. False means that the grid did not open an editor there.
bool ReportGrid::EditCell(int gridRow, int col, bool openList) {
  grid_->SetGridCursor(gridRow, col);
  grid_->EnableCellEditControl();
  if (!grid_->IsCellEditControlEnabled()) return false;
  // In a grid scrolled sideways the toolkit takes the scroll off the editor's place twice: the
  // drop-down stood left of its cell by as much as the grid was scrolled. It is put on its cell,
  // where it is seen, now and once the scroll has settled.
  PlaceEditorInCell(gridRow, col);
  {
    wxWeakRef<ReportGrid> weak(this);
    CallAfter([weak, gridRow, col] {
      if (weak) weak->PlaceEditorInCell(gridRow, col);
    });
  }
  if (openList) {
    wxGridCellEditor* editor = grid_->GetCellEditor(gridRow, col);
    // Other editors have no list to open, so the cast fails and the request is ignored.
    if (auto* combo = editor ? dynamic_cast<wxComboBox*>(editor->GetControl()) : nullptr) {
      // Once the editor has settled in and holds the focus.
      wxWeakRef<wxComboBox> weak(combo);
      CallAfter([weak] {
        if (weak) weak->Popup();
      });
    }
    if (editor) editor->DecRef();
  }
  return true;
}

// Edits the row with the caret, or the first selected one without a caret. False when the grid is
// not editable, the row is not on display or no cell of it can be edited.
bool ReportGrid::EditCaretRow(bool openList) {
  if (!editable_) return false;
  const RowId caret = model_->GetCaretRow() ? model_->GetCaretRow() : model_->GetFirstSelectedRow();
  const int line = LineOfRow(caret);
  if (!caret || line < 0) return false;
  // Hidden columns, the check column, read-only cells and cells with a button are passed over.
  const auto editable = [&](int col) {
    const int modelCol = ModelColumnOf(col);
    Cell cell;
    return modelCol >= 0 && grid_->GetColSize(col) > 0 && model_->GetCell(caret, modelCol, cell) && !cell.readOnly &&
           !cell.button;
  };
  // The column the grid's cursor is in when that cell can be edited, else the row's first one.
  int col = grid_->GetGridCursorRow() == line + FilterRows() ? grid_->GetGridCursorCol() : -1;
  if (col < 0 || !editable(col)) {
    col = -1;
    for (int c = 0; c < shownColumns_ && col < 0; ++c)
      if (editable(c)) col = c;
  }
  return col >= 0 && EditCell(line + FilterRows(), col, openList);
}

void ReportGrid::OnKeyDown(wxKeyEvent& event) {
  // While an editor is open the keys belong to it, not to the row selection.
  if (grid_->IsCellEditControlEnabled()) {
    event.Skip();
    return;
  }
  const int key = event.GetKeyCode();
  // F2 edits the selected row's cell; Alt+Down does too and opens a drop-down's list, as the
  // desktop's drop-downs do.
  const bool altDown = (key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && event.AltDown() && !event.ControlDown();
  // When no cell can be edited the key goes on below, where Alt+Down with the ordinary arrow key
  // moves the caret like a plain Down.
  if ((key == WXK_F2 || altDown) && EditCaretRow(altDown)) return;
  int delta = 0;
  // Steps in rows for MoveCaret: ten for a page whatever the window's height, and a million for
  // Home and End.
  switch (key) {
    case WXK_UP: delta = -1; break;
    case WXK_DOWN: delta = 1; break;
    case WXK_PAGEUP: delta = -10; break;
    case WXK_PAGEDOWN: delta = 10; break;
    case WXK_HOME: delta = -1000000; break;
    case WXK_END: delta = 1000000; break;
    default: break;
  }
  if (delta != 0) {
    if (model_->MoveCaret(delta, event.ShiftDown())) SelectionChangedByUser();
    const RowId caret = model_->GetCaretRow();
    // The caret's row is brought into view even when the selection did not change; 0 means there
    // is no caret.
    if (caret) EnsureVisible(caret);
    return;
  }
  if (key == 'A' && event.ControlDown()) {
    model_->SelectAll();
    SelectionChangedByUser();
    return;
  }
  if (key == WXK_SPACE && checkColumn_ && model_->GetCaretRow()) {
    ClickRowCheck(model_->GetCaretRow());
    return;
  }
  // Enter is the window's: its default button, as in the desktop's lists (the grid's own cursor
  // move means nothing here).
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    auto* window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    auto* button = window ? dynamic_cast<wxButton*>(window->GetDefaultItem()) : nullptr;
    // Enter is used up here even if the window has no default button that can be pressed.
    if (button && button->IsShownOnScreen() && button->IsEnabled()) {
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->ProcessWindowEvent(click);
    }
    return;
  }
  event.Skip();
}

void ReportGrid::OnSize(wxSizeEvent& event) {
  event.Skip();
  // Fitted columns, or the last one's share of the room left, follow the grid's width.
  wxWeakRef<ReportGrid> weak(this);
  // Queued so that the sizer has given the inner grid its new size before the widths are worked
  // out from it.
  CallAfter([weak] {
    if (weak) weak->ApplyColumns();
  });
}

bool ReportGrid::SaveState(LayoutStore& store, const std::string& name) { return store.SaveGridState(name, *model_); }

bool ReportGrid::LoadState(const LayoutStore& store, const std::string& name) {
  const bool loaded = store.LoadGridState(name, *model_);
  // Runs whether or not a saved state was loaded, so the grid matches the model in both cases.
  Rebuild();
  return loaded;
}

}  // namespace ui
