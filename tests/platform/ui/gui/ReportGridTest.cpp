/*
 * Drives the report grid in a real frame with simulated mouse and keyboard input, then checks both
 * the wxGrid lines and the model behind them. The main fixture builds three rows in two groups
 * under a filter bar and keeps their row ids, because line numbers move whenever rows are sorted,
 * filtered or folded. Helpers turn grid cells and headers into screen points for the simulator,
 * and waits run the event loop until the grid has reacted. Two tests write to the shared model
 * from a worker thread, and a derived fixture adds drop-down cells. The last test builds its own
 * narrow grid.
 */
#include "platform/ui/wx/ReportGrid.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <thread>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

using ui::Cell;
using ui::GridColumn;
using ui::ReportGrid;
using ui::RowId;

// The frame owns the grid and the sizer, so the pointer is only good while the frame keeps its
// children. Layout sizes the grid at once, which the screen positions computed later rely on.
ReportGrid* MakeGrid(wxFrame* frame) {
  auto* grid = new ReportGrid(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  return grid;
}

// The centre of a grid cell on the screen.
wxPoint CellCentre(ReportGrid* grid, int row, int col) {
  wxGrid* g = grid->GetGrid();
  wxRect rect = g->CellToRect(row, col);
  int x, y;
  // CellToRect ignores scrolling, so the centre is first moved by the scroll offset and then
  // converted from the cell window, which does not include the header, to the screen.
  g->CalcScrolledPosition(rect.x + rect.width / 2, rect.y + rect.height / 2, &x, &y);
  return g->GetGridWindow()->ClientToScreen(wxPoint(x, y));
}

wxPoint HeaderCentre(ReportGrid* grid, int col) {
  wxGrid* g = grid->GetGrid();
  int x, y;
  const wxRect cell = g->CellToRect(0, col);
  g->CalcScrolledPosition(cell.x + cell.width / 2, 0, &x, &y);
  return g->GetGridColLabelWindow()->ClientToScreen(wxPoint(x, g->GetColLabelSize() / 2));
}

class ReportGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = gui_test::TestFrame("report grid", 900, 500);
    grid = MakeGrid(frame);
    auto& m = grid->Model();
    m.InsertColumn(GridColumn{"", 0, true, -1});  // the run caption: group column, hidden
    m.InsertColumn(GridColumn{"Mailbox Email", 200, false, -1});
    m.InsertColumn(GridColumn{"Total Items", 85, false, -1});
    m.InsertColumn(GridColumn{"Status", 150, false, -1});
    m.InsertColumn(GridColumn{"", 0, true, -1});  // a key column that only holds data
    // Rows with the same text in column 0 form a group, so the two "10:00:00" rows share a caption
    // and the waiting job gets its own.
    m.SetGroupColumn(0);
    m.SetFilterBar(true, "<all>");
    struct Row {
      const char* run;
      const char* mail;
      int total;
      const char* status;
    } rows[] = {{"Job \"Nightly\" backup at \"10:00:00\"", "b@example.com", 12, "Completed"},
                {"Job \"Nightly\" backup at \"10:00:00\"", "a@example.com", 3, "Running"},
                {"Job \"Nightly\" Waiting to Start", "c@example.com", 0, "Job is not Running"}};
    for (const auto& r : rows) {
      // The total is stored as a number, which lets the sorting test tell the orders apart: as
      // text, "12" would come before "3".
      RowId id = m.AddRow({Cell(std::string(r.run)), Cell(std::string(r.mail)), Cell(int32_t{r.total}),
                           Cell(std::string(r.status)), Cell(std::string("key-") + r.mail)},
                          false);
      ids.push_back(id);
    }
    m.SetCellColours(ids[0], 3, ui::RGB(25, 150, 27), ui::RGB(255, 255, 255));
    m.SetCellColours(ids[1], 3, ui::RGB(255, 255, 0), ui::RGB(0, 0, 0));
    grid->AdjustLayout();
    gui_test::Settle();
  }
  wxFrame* frame = nullptr;
  ReportGrid* grid = nullptr;
  std::vector<RowId> ids;
};

TEST_F(ReportGridTest, ShowsGroupsFilterBarAndHiddenColumns) {
  wxGrid* g = grid->GetGrid();
  // Filter bar, then two groups with their rows.
  ASSERT_EQ(g->GetNumberRows(), 1 + 1 + 2 + 1 + 1);
  // Hidden columns stay in wxGrid with width 0, so here a column has the same index in the grid
  // and in the model.
  EXPECT_EQ(g->GetNumberCols(), 5);
  EXPECT_EQ(g->GetColSize(0), 0);
  EXPECT_EQ(g->GetColSize(4), 0);
  EXPECT_EQ(g->GetColSize(1), 200);
  EXPECT_EQ(g->GetTable()->GetValue(2, 1), "b@example.com");
  EXPECT_EQ(g->GetTable()->GetValue(2, 2), "12");
  EXPECT_EQ(g->GetTable()->GetColLabelValue(3), "Status");
  int rows, cols;
  EXPECT_EQ(g->GetCellSize(1, 1, &rows, &cols), wxGrid::CellSpan_Main);  // the group caption spans the row
  // The caption starts in column 1, the first visible one, and spans columns 1 to 4.
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(g->GetCellBackgroundColour(2, 3).GetAsString(), wxColour(25, 150, 27).GetAsString());
  EXPECT_EQ(grid->LineOfRow(ids[2]), 4);
  EXPECT_FALSE(gui_test::Screenshot(frame, "report-grid").empty());

  // Typing into the filter bar filters the rows.
  g->GetTable()->SetValue(0, 1, "A@EXAMPLE");
  gui_test::Settle();
  // The bar, one caption and one row remain. The filter ignores letter case, and a group with no
  // matching row loses its caption too.
  EXPECT_EQ(g->GetNumberRows(), 1 + 1 + 1);
  EXPECT_EQ(grid->LineOfRow(ids[1]), 1);
}

TEST_F(ReportGridTest, MouseClicksSelectSortAndFold) {
  std::vector<RowId> clicked;
  int selectionChanges = 0;
  grid->onClick = [&](RowId row) { clicked.push_back(row); };
  grid->onSelectionChanged = [&] { ++selectionChanges; };
  wxUIActionSimulator mouse;

  ASSERT_TRUE(mouse.MouseMove(CellCentre(grid, 3, 1)));  // a@example.com
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked.back(), ids[1]);
  EXPECT_EQ(grid->Model().GetSelectedRows(), (std::vector<RowId>{ids[1]}));
  EXPECT_EQ(selectionChanges, 1);
  EXPECT_EQ(grid->GetGrid()->GetCellBackgroundColour(3, 1).GetAsString(),
            ui::ToColour(ui::ColoursOfLook(ui::GetCurrentLook()).selection).GetAsString());

  // A click on "Total Items" sorts inside the groups.
  ASSERT_TRUE(mouse.MouseMove(HeaderCentre(grid, 2)));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid->Model().GetSortColumn() == 2; }));
  EXPECT_EQ(grid->LineOfRow(ids[1]), 1);  // 3 before 12
  EXPECT_EQ(grid->Model().GetFirstSelectedRow(), ids[1]);  // the selection stayed with its row

  // A click on a group caption folds it.
  ASSERT_TRUE(mouse.MouseMove(CellCentre(grid, 1, 1)));
  ASSERT_TRUE(mouse.MouseClick());
  // What remains is the bar, the folded caption, and the other group's caption with its row.
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid->GetGrid()->GetNumberRows() == 1 + 1 + 2; }));
  EXPECT_EQ(grid->LineOfRow(ids[2]), 2);
}

// "Clear All Filters", clicked, empties every field of the filter bar: every row shows again.
TEST_F(ReportGridTest, ClearAllFiltersEmptiesTheFilterBar) {
  wxGrid* g = grid->GetGrid();
  // The button does not exist until it is asked for, so callers must expect null.
  EXPECT_EQ(grid->GetClearFiltersButton(), nullptr) << "only grids that ask for it have the button";
  grid->ShowClearFiltersButton(true);
  gui_test::Settle();
  wxButton* clear = grid->GetClearFiltersButton();
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->GetLabel(), "Clear All Filters");
  g->GetTable()->SetValue(0, 1, "a@example");
  // Two fields are filled so that clearing just one cannot pass. "run" alone matches a ("Running")
  // and c ("Job is not Running"), which would give five lines, not the six waited for below.
  g->GetTable()->SetValue(0, 3, "run");
  gui_test::Settle();
  ASSERT_EQ(g->GetNumberRows(), 1 + 1 + 1);
  wxUIActionSimulator mouse;
  const wxRect button = clear->GetScreenRect();
  ASSERT_TRUE(mouse.MouseMove(button.GetLeft() + button.GetWidth() / 2, button.GetTop() + button.GetHeight() / 2));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return g->GetNumberRows() == 1 + 1 + 2 + 1 + 1; }));
  EXPECT_EQ(grid->Model().GetFilterText(1), "");
  EXPECT_EQ(grid->Model().GetFilterText(3), "");
  // The bar's own cell must be empty as well as the model's filter, or the user would see a filter
  // that no longer applies.
  EXPECT_EQ(g->GetTable()->GetValue(0, 1), "");
  gui_test::Screenshot(frame, "report-grid-clear-filters");
}

TEST_F(ReportGridTest, CheckBoxesWithTheThreeStateHeader) {
  grid->EnableCheckBoxes(true);
  grid->Checks().UpdateHeaderCheck();
  gui_test::Settle();
  wxGrid* g = grid->GetGrid();
  // The check boxes take wxGrid column 0 and push the others one to the right, so the clicks below
  // on column 0 hit the boxes.
  EXPECT_EQ(g->GetNumberCols(), 6);
  wxUIActionSimulator mouse;
  int rowChecks = 0;
  grid->onRowCheck = [&](RowId) { ++rowChecks; };
  ASSERT_TRUE(mouse.MouseMove(CellCentre(grid, 2, 0)));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return rowChecks == 1; }));
  EXPECT_EQ(grid->Model().GetCheck(ids[0]), 1);
  // The header state is 2 while some but not all rows are checked, here one of three, and 1 once
  // all of them are.
  EXPECT_EQ(grid->Model().GetHeaderCheck(), 2);
  EXPECT_EQ(grid->Model().GetSelectedCount(), 0u);  // a check click does not select

  ASSERT_TRUE(mouse.MouseMove(HeaderCentre(grid, 0)));
  // A click on the mixed header checks every row and does not clear the one already checked.
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid->Model().GetHeaderCheck() == 1; }));
  EXPECT_TRUE(grid->Checks().IsAnyRowChecked());
  for (RowId id : ids) EXPECT_EQ(grid->Model().GetCheck(id), 1);
  gui_test::Screenshot(frame, "report-grid-checks");
}

TEST_F(ReportGridTest, AWorkerWritesAThousandCellsWhileTheGridRepaints) {
  auto& m = grid->Model();
  // The fixture's rows go away, so ids must not be used in this test.
  m.RemoveAllRows();
  m.SetGroupColumn(-1);
  std::vector<RowId> rows;
  for (int i = 0; i < 250; ++i) rows.push_back(m.AddRow(false));
  grid->AdjustLayout();
  std::atomic<bool> done{false};
  // The model is shared with the worker, as a status page lends its grid to the export worker.
  std::shared_ptr<ui::GridModel> shared = grid->SharedModel();
  // The worker holds its own reference to the model and its own copy of the row ids, but it uses
  // done by reference, so it must be joined before done goes out of scope.
  std::thread worker([shared, rows, &done] {
    for (int i = 0; i < 250; ++i) {
      // Three texts and one number for each of 250 rows make the thousand cells.
      for (int col = 1; col <= 3; ++col) shared->SetValue(rows[i], col, std::string("r") + std::to_string(i) + "c" + std::to_string(col));
      shared->SetValue(rows[i], 4, int32_t{i});
      // The row index is the red part, so each row has a colour that can be checked later; 249
      // still fits in a byte.
      shared->SetCellColours(rows[i], 3, ui::RGB(static_cast<uint8_t>(i), 0, 0), std::nullopt);
    }
    done = true;
  });
  // Meanwhile the user-interface thread keeps painting.
  int paints = 0;
  // Refresh only marks the window and Update paints it at once, so every check of the condition is
  // a real repaint in step with the worker's writes.
  ASSERT_TRUE(gui_test::RunUntil([&] {
    grid->GetGrid()->Refresh();
    grid->GetGrid()->Update();
    ++paints;
    return done.load();
  }, 20000));
  worker.join();
  // Lets the loop handle what the last writes left pending before the lines are compared.
  gui_test::Settle();
  EXPECT_GT(paints, 0);
  wxGridTableBase* table = grid->GetGrid()->GetTable();
  ASSERT_EQ(grid->GetGrid()->GetNumberRows(), 1 + 250);
  for (int i = 0; i < 250; ++i) {
    ASSERT_EQ(table->GetValue(1 + i, 1), wxString::Format("r%dc1", i));
    ASSERT_EQ(table->GetValue(1 + i, 3), wxString::Format("r%dc3", i));
    ASSERT_EQ(table->GetValue(1 + i, 4), wxString::Format("%d", i));
  }
  // Row 200 was given red 200, so a colour put on the wrong row would show here.
  EXPECT_EQ(grid->GetGrid()->GetCellBackgroundColour(1 + 200, 3).GetAsString(), wxColour(200, 0, 0).GetAsString());
}

TEST_F(ReportGridTest, TheModelOutlivesTheGridThatShowedIt) {
  std::shared_ptr<ui::GridModel> model = grid->SharedModel();
  std::atomic<bool> stop{false};
  // The captured shared pointer keeps the model alive after the grid is gone; the worker never
  // touches the grid itself.
  std::thread worker([model, &stop] {
    int i = 0;
    while (!stop) model->SetValue(model->GetRowAt(0), 1, std::to_string(i++));
  });
  // A condition that is never true makes this a plain 50 ms wait with the event loop running,
  // which gives the worker time to write.
  gui_test::RunUntil([] { return false; }, 50);
  // This deletes the grid at once, so the fixture's grid pointer is dangling from here on and only
  // the model may be used.
  frame->DestroyChildren();  // the page goes away while the worker still writes
  gui_test::RunUntil([] { return false; }, 50);
  stop = true;
  worker.join();
  gui_test::Settle();
  EXPECT_FALSE(model->GetText(model->GetRowAt(0), 1).empty());
}

}  // namespace

namespace {

// A drop-down cell on every row, the only cell the user may change, as in the job wizards' mailbox
// grid.
class ReportGridEditTest : public ReportGridTest {
 protected:
  void SetUp() override {
    // The base fixture must run first: it creates the grid, the model and the row ids used below.
    ReportGridTest::SetUp();
    auto& m = grid->Model();
    for (RowId id : ids) {
      for (int col : {1, 2}) {
        Cell cell;
        // GetCell fills a local copy, so the read-only mark takes effect only when the cell is
        // stored again.
        m.GetCell(id, col, cell);
        cell.readOnly = true;
        m.SetCell(id, col, cell);
      }
      Cell kind(std::string("User Mailbox"));
      kind.choices = {"User Mailbox", "Archive Mailbox", "Both"};
      // This replaces the status text of the base fixture: every row starts at "User Mailbox", the
      // first of its three choices.
      m.SetCell(id, 3, kind);
    }
    grid->SetEditable(true);
    grid->onCellEdited = [this](RowId row, int col) { edited.push_back({row, col}); };
    gui_test::Settle();
  }
  void Click(int line, int col) {
    ASSERT_TRUE(ui.MouseMove(CellCentre(grid, line, col)));
    ASSERT_TRUE(ui.MouseClick());
    gui_test::Settle();
  }
  // The editor may appear some time after the click or key, so it is waited for, up to three
  // seconds. Shown means that the control is visible; the tests use the enabled state to see that
  // an edit has ended.
  bool EditorShown() {
    return gui_test::RunUntil([this] { return grid->GetGrid()->IsCellEditControlShown(); }, 3000);
  }
  // Despite the shared name, ui:: still finds the namespace inside this fixture, because a name
  // before :: is never looked up as a variable.
  wxUIActionSimulator ui;
  std::vector<std::pair<RowId, int>> edited;
};

TEST_F(ReportGridEditTest, TheDropDownOpensByClickF2OrAltDownAndTakesAChoiceByKeys) {
  // Lines of the grid: 0 the filter bar, 1 a group caption, 2 and 3 its rows, 4 a caption, 5 a row.
  struct Way {
    const char* name;
    int line;
    RowId row;
    std::function<void()> open;
    bool listOpen;  // the choices are shown: a key picks there and Enter closes the list first
  } ways[] = {
      {"a click on the selected row's cell", 2, ids[0], [this] { Click(2, 3); }, false},
      {"F2", 3, ids[1], [this] { ui.Char(WXK_F2); }, false},
      {"Alt+Down", 5, ids[2], [this] { ui.Char(WXK_DOWN, wxMOD_ALT); }, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Column 1 is read-only, so this click opens no editor. F2 and Alt+Down then have to find
    // column 3, the row's one editable cell, by themselves.
    Click(way.line, 1);  // selects the row
    ASSERT_EQ(grid->Model().GetSelectedRows(), (std::vector<RowId>{way.row}));
    way.open();
    ASSERT_TRUE(EditorShown());
    // Every cell is painted again while the editor is up (its attributes are made anew).
    gui_test::Screenshot(frame, "report-grid-drop-down");
    // Two steps down from "User Mailbox" pass "Archive Mailbox" and reach "Both".
    ui.Char(WXK_DOWN);
    ui.Char(WXK_DOWN);
    // With the list open, the first Enter only takes the choice and closes the list; the second
    // ends the edit.
    if (way.listOpen) ui.Char(WXK_RETURN);
    ui.Char(WXK_RETURN);
    ASSERT_TRUE(gui_test::RunUntil([&] { return !edited.empty(); }));
    EXPECT_EQ(grid->Model().GetText(way.row, 3), "Both");
    EXPECT_EQ(edited, (std::vector<std::pair<RowId, int>>{{way.row, 3}}));
    EXPECT_FALSE(grid->GetGrid()->IsCellEditControlEnabled());
    // Without this, the next round's wait would end at once on the old entry.
    edited.clear();
  }
}

TEST_F(ReportGridEditTest, AnOpenEditorEndsByAClickElsewhereOrEscape) {
  Click(2, 1);
  // The row is already selected by the first click, so this second one opens the editor.
  Click(2, 3);
  ASSERT_TRUE(EditorShown());
  gui_test::Screenshot(frame, "report-grid-drop-down-open");
  // One step down shows "Archive Mailbox", which the click on the other row must keep.
  ui.Char(WXK_DOWN);
  gui_test::Settle();
  // A click on another row ends the edit with the choice shown and selects that row.
  Click(3, 1);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !edited.empty(); }));
  EXPECT_EQ(grid->Model().GetText(ids[0], 3), "Archive Mailbox");
  EXPECT_FALSE(grid->GetGrid()->IsCellEditControlShown());
  EXPECT_EQ(grid->Model().GetSelectedRows(), (std::vector<RowId>{ids[1]}));

  // Escape leaves the cell as it was.
  ui.Char(WXK_F2);
  ASSERT_TRUE(EditorShown());
  gui_test::Screenshot(frame, "report-grid-drop-down-open");
  ui.Char(WXK_DOWN);
  ui.Char(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !grid->GetGrid()->IsCellEditControlEnabled(); }));
  gui_test::Settle();
  EXPECT_EQ(grid->Model().GetText(ids[1], 3), "User Mailbox");
  // The one entry is from the edit ended by the click: Escape reports no edit.
  EXPECT_EQ(edited.size(), 1u);

  // A grid that is not editable opens nothing.
  grid->SetEditable(false);
  ui.Char(WXK_F2);
  gui_test::Settle();
  EXPECT_FALSE(grid->GetGrid()->IsCellEditControlEnabled());
}

}  // namespace

namespace {

// Texts as a user reads them in a narrow grid: every header whole in the font in use, a long path
// cut in its middle, and a cut status read whole by its tooltip or a double click.
TEST(ReportGridTexts, HeadersShowWholeAndCutTextsCanBeReadWhole) {
  wxFrame* frame = gui_test::TestFrame("report grid texts", 420, 300);
  ReportGrid* grid = MakeGrid(frame);
  auto& m = grid->Model();
  GridColumn file{"Backup File Name", 120};
  file.path = true;
  m.InsertColumn(file);
  // Both this width and the 60 of the next column are only requests: a column narrower than its
  // caption has to be widened.
  m.InsertColumn(GridColumn{"Exported Items", 30});
  m.InsertColumn(GridColumn{"Status", 60});
  const std::string path = "/home/admin/backups/Nightly/alice@contoso.example.com.pst";
  const std::string error = "Error found while reading the folder: the server closed the connection";
  const RowId row = m.AddRow({Cell(path), Cell(int32_t{120}), Cell(error)});
  const RowId done = m.AddRow({Cell(std::string("/b.pst")), Cell(int32_t{3}), Cell(std::string("Done"))});
  // The caption rule must hold in both modes. The grid is left fitted, and the tooltip and
  // double-click checks below run in that state.
  for (bool fitted : {false, true}) {
    SCOPED_TRACE(fitted ? "fitted to the grid's width" : "at their own widths");
    grid->FitColumnsToWidth(fitted);
    gui_test::Settle();
    // Captions are measured on the header window with the grid's label font, so the expected width
    // follows the font in use and not a fixed number.
    wxClientDC dc(grid->GetGrid()->GetGridColLabelWindow());
    dc.SetFont(grid->GetGrid()->GetLabelFont());
    for (int col = 0; col < 3; ++col) {
      const int caption = dc.GetTextExtent(ui::ToWx(m.GetColumn(col).caption)).GetWidth();
      // The 6 extra pixels leave some room around the caption.
      EXPECT_GE(grid->GetGrid()->GetColSize(col), caption + 6) << m.GetColumn(col).caption;
    }
  }
  gui_test::Screenshot(frame, "report-grid-cut-texts");
  EXPECT_EQ(grid->GetCellTooltip(row, 0), path);
  EXPECT_EQ(grid->GetCellTooltip(row, 2), error);
  // "Done" fits in its cell, and a text shown whole has no tooltip.
  EXPECT_EQ(grid->GetCellTooltip(done, 2), "");

  std::vector<ui::MessageBoxRequest> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    return static_cast<int>(ui::IDOK);
  });
  wxUIActionSimulator mouse;
  const auto doubleClick = [&](RowId r, int col) {
    // The cell is found by row id, so the filter bar and captions need not be counted.
    const wxRect cell = grid->CellScreenRect(r, col);
    ASSERT_TRUE(mouse.MouseMove(cell.GetPosition() + cell.GetSize() / 2));
    ASSERT_TRUE(mouse.MouseDblClick());
    gui_test::Settle();
  };
  doubleClick(row, 2);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes.front().text, error);
  // The box takes its title from the column's caption.
  EXPECT_EQ(boxes.front().caption, "Status");
  doubleClick(done, 2);  // shown whole: nothing to show
  // A grid whose double click opens something keeps it for that.
  std::vector<RowId> opened;
  grid->onDoubleClick = [&](RowId r) { opened.push_back(r); };
  doubleClick(row, 2);
  EXPECT_EQ(opened, std::vector<RowId>{row});
  // The count is still one, which covers both later double clicks: neither the whole text nor the
  // grid with its own handler opened a box.
  EXPECT_EQ(boxes.size(), 1u);
  // The hook refers to the local boxes, so it must be replaced before this test returns.
  ui::SetMessageBoxHook(previous);
}

}  // namespace
