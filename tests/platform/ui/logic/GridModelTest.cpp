#include "platform/ui/logic/GridModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/logic/CheckBoxGrid.h"
#include "platform/ui/logic/CheckHeader.h"
#include "platform/ui/logic/ColumnLayout.h"
#include "platform/win/OleDateTime.h"

namespace {

using ui::Cell;
using ui::CellValue;
using ui::GridDate;
using ui::GridModel;
using ui::RowId;

GridDate Date(int y, int mo, int d, int h, int mi) {
  return GridDate{COleDateTime(y, mo, d, h, mi, 0).m_dt, true};
}

// A grid with the given columns and one row per list of values.
struct Grid {
  GridModel model;
  std::vector<RowId> rows;
  explicit Grid(int columns) {
    for (int i = 0; i < columns; ++i) model.InsertColumn(ui::GridColumn{"c" + std::to_string(i), 100, false, -1});
  }
  RowId Add(std::vector<CellValue> values) {
    std::vector<Cell> cells;
    for (auto& v : values) cells.push_back(Cell{v});
    rows.push_back(model.AddRow(std::move(cells)));
    return rows.back();
  }
  // The texts of one column, top to bottom, with group captions as "[caption]".
  std::vector<std::string> Shown(int col) const {
    std::vector<std::string> out;
    for (const auto& line : model.BuildDisplay())
      out.push_back(line.group ? "[" + line.caption + "]" : model.GetText(line.row, col));
    return out;
  }
};

TEST(GridCells, ShownTextOfEachKind) {
  struct Case {
    CellValue value;
    std::string text;
  } cases[] = {
      {std::monostate{}, ""},
      {std::string("Inbox"), "Inbox"},
      {int32_t{-42}, "-42"},
      {Date(2024, 3, 5, 14, 7), "Tue 03/05/2024 02:07 PM"},
      {GridDate{0.0, true}, ""},                       // a zero date means none
      {GridDate{COleDateTime(2024, 3, 5, 0, 0, 0).m_dt, false}, ""},  // invalid
  };
  for (const auto& c : cases) EXPECT_EQ(ui::CellText(c.value), c.text);
}

// Threads counting into one row's cells (a run's copy threads) lose no count; a cell that holds no
// number starts from 0; a row or column that does not exist is refused.
TEST(GridCells, CountsAddedFromManyThreadsAreAllKept) {
  Grid g(3);
  const RowId row = g.Add({0, std::string("Running"), CellValue{}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) g.model.AddToNumber(row, 0, 1);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g.model.GetText(row, 0), "4000");
  EXPECT_TRUE(g.model.AddToNumber(row, 1, 2));
  EXPECT_TRUE(g.model.AddToNumber(row, 2, 1));
  EXPECT_EQ(g.model.GetText(row, 1), "2");
  EXPECT_EQ(g.model.GetText(row, 2), "1");
  EXPECT_FALSE(g.model.AddToNumber(row + 99, 0, 1));
  EXPECT_FALSE(g.model.AddToNumber(row, 3, 1));
}

TEST(GridSort, OrdersByKindNotByShownText) {
  Grid g(3);
  g.Add({int32_t{10}, Date(2023, 12, 1, 9, 0), std::string("beta")});
  g.Add({int32_t{2}, Date(2024, 1, 15, 9, 0), std::string("Alpha")});
  g.Add({std::monostate{}, GridDate{}, std::string("gamma")});
  g.Add({int32_t{-5}, Date(2022, 6, 30, 23, 59), std::string("ALPHA")});

  g.model.SetSort(0, true);
  EXPECT_EQ(g.Shown(0), (std::vector<std::string>{"", "-5", "2", "10"}));
  // "Fri 06/30/2022" < "Fri 12/01/2023" < "Mon 01/15/2024" as dates, not as texts.
  g.model.SetSort(1, true);
  EXPECT_EQ(g.Shown(2), (std::vector<std::string>{"gamma", "ALPHA", "beta", "Alpha"}));
  // Case-insensitive; equal folded texts keep a stable, byte-wise order.
  g.model.SetSort(2, true);
  EXPECT_EQ(g.Shown(2), (std::vector<std::string>{"ALPHA", "Alpha", "beta", "gamma"}));
  g.model.ToggleSort(2);
  EXPECT_FALSE(g.model.IsSortAscending());
  EXPECT_EQ(g.Shown(2), (std::vector<std::string>{"gamma", "beta", "Alpha", "ALPHA"}));
  g.model.ToggleSort(0);  // another column starts ascending
  EXPECT_TRUE(g.model.IsSortAscending());
  EXPECT_EQ(g.model.GetSortColumn(), 0);
}

TEST(GridGroups, GroupsKeepTheOrderOfTheirFirstRowAndFold) {
  Grid g(2);
  g.model.SetGroupColumn(0);
  g.Add({std::string("Run 2"), std::string("b@x")});
  g.Add({std::string("Waiting"), std::string("z@x")});
  g.Add({std::string("Run 2"), std::string("a@x")});
  g.Add({std::string("Run 1"), std::string("c@x")});
  EXPECT_EQ(g.Shown(1), (std::vector<std::string>{"[Run 2]", "b@x", "a@x", "[Waiting]", "z@x", "[Run 1]", "c@x"}));

  // Sorting reorders rows inside their groups, never the groups.
  g.model.SetSort(1, true);
  EXPECT_EQ(g.Shown(1), (std::vector<std::string>{"[Run 2]", "a@x", "b@x", "[Waiting]", "z@x", "[Run 1]", "c@x"}));

  g.model.SetGroupFolded("Run 2", true);
  auto lines = g.model.BuildDisplay();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].folded);
  EXPECT_EQ(lines[0].groupRows, 2u);
  // Rows of a folded group still count for selection, but keys skip them.
  EXPECT_EQ(g.model.GetOrderedRows().size(), 4u);
  g.model.SetCaretRow(g.rows[1]);
  g.model.MoveCaret(-1, false);
  EXPECT_EQ(g.model.GetFirstSelectedRow(), g.rows[1]);
}

TEST(GridFilter, EveryFilledFieldMustMatchWithoutRegardToCase) {
  Grid g(2);
  g.Add({std::string("Anna Smith"), std::string("Quarterly report")});
  g.Add({std::string("Bob"), std::string("REPORT draft")});
  g.Add({std::string("anna"), std::string("Lunch")});
  g.model.SetFilterText(0, "ANNA");  // ignored while the filter bar is off
  EXPECT_EQ(g.Shown(0).size(), 3u);

  g.model.SetFilterBar(true, "<all>");
  EXPECT_EQ(g.model.GetFilterPrompt(), "<all>");
  g.model.SetFilterText(0, "ANNA");
  EXPECT_EQ(g.Shown(0), (std::vector<std::string>{"Anna Smith", "anna"}));
  g.model.SetFilterText(1, "report");
  EXPECT_EQ(g.Shown(0), (std::vector<std::string>{"Anna Smith"}));
  g.model.SetFilterText(0, "");
  EXPECT_EQ(g.Shown(0), (std::vector<std::string>{"Anna Smith", "Bob"}));
}

TEST(GridFilter, RowsTheFilterHidesLeaveTheSelection) {
  Grid g(1);
  RowId a = g.Add({std::string("keep")});
  RowId b = g.Add({std::string("drop")});
  g.model.SetFilterBar(true, "<all>");
  g.model.SelectAll();
  g.model.SetFilterText(0, "ke");
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{a}));
  EXPECT_FALSE(g.model.IsSelected(b));
  g.model.SetFilterText(0, "");
  g.model.SelectAll();
  EXPECT_EQ(g.model.GetSelectedCount(), 2u);
}

TEST(GridSelection, ClicksFollowTheShownOrder) {
  Grid g(1);
  for (int v : {30, 10, 20, 40}) g.Add({int32_t{v}});
  g.model.SetSort(0, true);  // shown: 10 20 30 40
  const RowId r10 = g.rows[1], r20 = g.rows[2], r30 = g.rows[0], r40 = g.rows[3];

  EXPECT_TRUE(g.model.ClickRow(r20, false, false));
  EXPECT_TRUE(g.model.ClickRow(r40, false, true));  // Shift: 20..40 in shown order
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{r20, r30, r40}));
  EXPECT_TRUE(g.model.ClickRow(r30, true, false));  // Ctrl toggles
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{r20, r40}));
  EXPECT_TRUE(g.model.ClickRow(r10, true, false));
  EXPECT_EQ(g.model.GetFirstSelectedRow(), r10);  // the top one, not the first clicked

  g.model.ClickRow(r40, false, false);
  EXPECT_FALSE(g.model.ClickRow(r40, false, false));  // the same row again changes nothing
  g.model.MoveCaret(-1, false);
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{r30}));
  g.model.MoveCaret(-5, true);  // clamps at the top, Shift keeps the anchor
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{r10, r20, r30}));

  g.model.RemoveRow(r10);
  EXPECT_EQ(g.model.GetSelectedRows(), (std::vector<RowId>{r20, r30}));
  g.model.RemoveAllRows();
  EXPECT_EQ(g.model.GetFirstSelectedRow(), 0u);
  EXPECT_EQ(g.model.GetCaretRow(), 0u);
}

TEST(GridRows, CellsColoursChecksAndLookups) {
  Grid g(4);
  RowId r = g.Add({std::string("key-1"), int32_t{3}, std::monostate{}, std::string("run_1")});
  g.Add({std::string("key-2"), int32_t{4}, std::monostate{}, std::string("run_1")});
  EXPECT_EQ(g.model.FindRow({{0, "key-1"}, {3, "run_1"}}), r);
  EXPECT_EQ(g.model.FindRow({{0, "key-1"}, {3, "run_2"}}), 0u);
  EXPECT_EQ(g.model.FindRow({{9, "x"}}), 0u);

  EXPECT_TRUE(g.model.SetCellColours(r, 2, ui::RGB(25, 150, 27), ui::RGB(255, 255, 255)));
  Cell cell;
  ASSERT_TRUE(g.model.GetCell(r, 2, cell));
  EXPECT_EQ(*cell.background, ui::RGB(25, 150, 27));
  EXPECT_FALSE(g.model.SetValue(r, 4, int32_t{1}));  // no such column
  EXPECT_FALSE(g.model.SetValue(999, 0, int32_t{1}));  // no such row
  EXPECT_TRUE(g.model.SetReadOnly(r, -1, true));
  ASSERT_TRUE(g.model.GetCell(r, 3, cell));
  EXPECT_TRUE(cell.readOnly);

  // A column added later gives every row an empty cell.
  g.model.InsertColumn(ui::GridColumn{"late", 0, true, -1});
  EXPECT_EQ(g.model.GetText(r, 4), "");
  EXPECT_TRUE(g.model.SetValue(r, 4, std::string("hidden data")));
  EXPECT_EQ(g.model.GetText(r, 4), "hidden data");
  EXPECT_TRUE(g.model.SetColumnOrder({4, 0, 1, 2, 3}));
  EXPECT_FALSE(g.model.SetColumnOrder({0, 0, 1, 2, 3}));
  EXPECT_EQ(g.model.GetColumnOrder().front(), 4);
}

TEST(GridNotifications, RedrawCallsTheListenerOutsideTheLock) {
  Grid g(1);
  int calls = 0;
  std::size_t seenRows = 0;
  g.model.SetChangeListener([&] {
    ++calls;
    seenRows = g.model.GetRowCount();  // would deadlock if called under the lock
  });
  g.model.AddRow(false);
  g.model.AddRow(false);
  EXPECT_EQ(calls, 0);
  const uint64_t version = g.model.GetVersion();
  g.model.NotifyChanged();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenRows, 2u);
  g.model.SetValue(g.model.GetRowAt(0), 0, std::string("x"));
  EXPECT_EQ(calls, 2);
  EXPECT_GT(g.model.GetVersion(), version);
}

TEST(GridConcurrency, WritersOnManyThreadsLoseNoUpdate) {
  Grid g(4);
  constexpr int kRows = 250;
  std::vector<RowId> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(g.model.AddRow(false));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) (void)g.model.BuildDisplay();
  });
  std::vector<std::thread> writers;
  for (int col = 0; col < 4; ++col)
    writers.emplace_back([&, col] {
      for (int i = 0; i < kRows; ++i) g.model.SetValue(rows[i], col, int32_t{i * 10 + col});
    });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  for (int i = 0; i < kRows; ++i)
    for (int col = 0; col < 4; ++col) ASSERT_EQ(g.model.GetText(rows[i], col), std::to_string(i * 10 + col));
}

// The three-state header, driven as the user does.
class CheckHeaderTest : public ::testing::Test {
 protected:
  Grid g{2};
  ui::CheckHeader header{g.model};
  void AddRows(int n) {
    for (int i = 0; i < n; ++i) g.Add({std::string("row")});
  }
  std::vector<int> Checks() {
    std::vector<int> v;
    for (RowId r : g.model.GetRows()) v.push_back(g.model.GetCheck(r));
    return v;
  }
};

TEST_F(CheckHeaderTest, EmptyGridHeaderClickShowsAllChecked) {
  EXPECT_EQ(header.UpdateHeaderCheck(), 0);
  header.HandleHeaderCheckClick();
  EXPECT_EQ(g.model.GetHeaderCheck(), 1);
  EXPECT_FALSE(header.IsAnyRowChecked());
}

TEST_F(CheckHeaderTest, SomeCheckedThenHeaderChecksAllThenUnchecksAll) {
  AddRows(3);
  header.UpdateHeaderCheck();
  header.HandleRowCheckClick(g.rows[0]);
  EXPECT_EQ(g.model.GetHeaderCheck(), 2);
  header.HandleHeaderCheckClick();
  EXPECT_EQ(Checks(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(g.model.GetHeaderCheck(), 1);
  header.HandleHeaderCheckClick();
  EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(g.model.GetHeaderCheck(), 0);
}

TEST_F(CheckHeaderTest, HeaderClickAfterAnUncheckUnchecksAll) {
  AddRows(3);
  header.CheckAllRows(1);
  header.UpdateHeaderCheck();
  header.HandleRowCheckClick(g.rows[1]);
  EXPECT_EQ(g.model.GetHeaderCheck(), 2);
  EXPECT_EQ(header.GetLastCheckValue(), 0);
  header.HandleHeaderCheckClick();
  EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(!header.IsAnyRowChecked());
}

TEST_F(CheckHeaderTest, NewRowsTakeTheLastValue) {
  struct Case {
    bool someChecked;  // the last UpdateHeaderCheck found some rows checked (last value 2) or none (0)
    std::vector<int> newChecks;
  } cases[] = {{true, {1, 1}}, {false, {0, 0}}};
  for (const auto& c : cases) {
    g.model.RemoveAllRows();
    header.UpdateHeaderCheck();
    AddRows(2);
    header.CheckNewRows(0);
    if (c.someChecked) g.model.SetCheck(g.model.GetRowAt(0), 1);
    header.UpdateHeaderCheck();
    EXPECT_EQ(header.GetLastCheckValue(), c.someChecked ? 2 : 0);
    AddRows(2);
    header.CheckNewRows(2);
    auto checks = Checks();
    EXPECT_EQ(std::vector<int>(checks.begin() + 2, checks.end()), c.newChecks);
    EXPECT_EQ(header.GetKnownRowCount(), 4u);
  }
}

// The check-box grid's dependent control: enabled only while the first selected row's second cell
// holds the integer 11, and looked at again only when that row changes.
TEST(DependentControl, FollowsTheFirstSelectedRowsSecondCell) {
  Grid g{2};
  const RowId builtIn = g.Add({std::string("IPM.Note"), int32_t{10}});
  const RowId added = g.Add({std::string("IPM.Custom"), int32_t{11}});
  const RowId text = g.Add({std::string("IPM.Text"), std::string("11")});
  ui::DependentControlRule rule(g.model);
  std::vector<bool> calls;
  rule.UpdateDependentControl();  // no control set: nothing
  rule.SetDependentControl([&](bool enable) { calls.push_back(enable); });
  const struct {
    RowId select;
    std::vector<bool> calls;
  } cases[] = {
      {added, {true}},
      {added, {true}},  // the same row again: not looked at
      {builtIn, {true, false}},
      {text, {true, false, false}},
      {added, {true, false, false, true}},
      {0, {true, false, false, true, false}},  // nothing selected
  };
  for (const auto& c : cases) {
    g.model.ClearSelection();
    if (c.select) g.model.SetSelected(c.select, true);
    rule.UpdateDependentControl();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(rule.GetLastEvaluatedRow(), c.select);
  }
}

TEST(ColumnFit, UnlockedColumnsShareTheWidthInProportion) {
  std::vector<ui::GridColumn> cols = {
      {"Importance", 20, true, 1}, {"From", 200, false, -1}, {"Subject", 200, false, -1},
      {"Date/Time", 200, false, -1}, {"Message Class", 0, true, -1}, {"Deleted Status", 80, false, -1}};
  auto w = ui::FitColumnWidths(cols, 20 + 1360);
  EXPECT_EQ(w, (std::vector<int>{20, 400, 400, 400, 0, 160}));
  w = ui::FitColumnWidths(cols, 20 + 681);  // rounding goes to the last shared column
  EXPECT_EQ(w[0], 20);
  EXPECT_EQ(w[1] + w[2] + w[3] + w[5], 681);
  EXPECT_EQ(ui::FitColumnWidths(cols, 10), (std::vector<int>{20, 200, 200, 200, 0, 80}));
}

// No shown column is narrower than its header's caption: fitted or not, and when the others give up
// what it takes beyond its share.
TEST(ColumnFit, NoColumnGoesBelowItsHeadersCaption) {
  std::vector<ui::GridColumn> cols = {{"Mailbox Name", 164}, {"Mailbox Email", 194}, {"Hidden", 0, true},
                                      {"Backup Mailbox/Archive", 194}, {"Associated Job", 194}};
  const std::vector<int> least = {110, 120, 0, 190, 130};
  // Room enough: the proportional shares, every one above its least.
  EXPECT_EQ(ui::FitColumnWidths(cols, 746 * 2, least), (std::vector<int>{328, 388, 0, 388, 388}));
  // 560 pixels: "Backup Mailbox/Archive" would get 146 and takes its 190; the others share the rest.
  const std::vector<int> narrow = ui::FitColumnWidths(cols, 560, least);
  EXPECT_EQ(narrow[3], 190);
  EXPECT_EQ(narrow[0] + narrow[1] + narrow[4], 370);
  for (std::size_t i = 0; i < cols.size(); ++i) EXPECT_GE(narrow[i], least[i]) << i;
  // Less than the least widths together: each keeps its least, and the grid scrolls.
  EXPECT_EQ(ui::FitColumnWidths(cols, 300, least), (std::vector<int>{110, 120, 0, 190, 130}));
  // Not fitted: each shown column widened to its least, hidden ones stay hidden.
  EXPECT_EQ(ui::WidenToLeast(cols, {200, 100, 50, 300, 0}), (std::vector<int>{200, 194, 0, 300, 194}));
  // A grid not fitted gives the room left at its right to its last shown column that is not fixed.
  std::vector<int> widths = {200, 194, 0, 300, 194};
  ui::GiveRoomLeftToLastColumn(widths, cols, 1000);
  EXPECT_EQ(widths, (std::vector<int>{200, 194, 0, 300, 306}));
  ui::GiveRoomLeftToLastColumn(widths, cols, 900);  // none left: as they are
  EXPECT_EQ(widths[4], 306);
  // A column that asks for the room takes it in the last one's place (the attachment grid's name
  // before its size); a hidden or fixed one never does.
  std::vector<ui::GridColumn> attachments = {{"", 20, true}, {"Name", 100}, {"Type", 80}, {"Size", 80}, {"", 0, true}};
  attachments[1].takesRoomLeft = true;
  attachments[4].takesRoomLeft = true;
  std::vector<int> attachmentWidths = {20, 100, 80, 80, 0};
  ui::GiveRoomLeftToLastColumn(attachmentWidths, attachments, 900);
  EXPECT_EQ(attachmentWidths, (std::vector<int>{20, 720, 80, 80, 0}));
  EXPECT_EQ(ui::LeastColumnWidth(0), 0);
  EXPECT_GT(ui::LeastColumnWidth(100), 100);
}

// A path cut to its room keeps its start and its last part, with "…" where the middle went.
TEST(PathCut, TheMiddleGoesAndTheFileNameStays) {
  // Every character 7 pixels wide, "…" too.
  const auto width = [](const std::string& text) {
    int characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return 7 * characters;
  };
  const std::string path = "/home/admin/backups/Nightly/alice@contoso.example.com.pst";  // 57 characters
  const struct {
    int characters;
    std::string shown;
  } cases[] = {
      {57, path},
      {60, path},
      {45, "/home/a\xE2\x80\xA6Nightly/alice@contoso.example.com.pst"},
      {33, "/\xE2\x80\xA6y/alice@contoso.example.com.pst"},
      // The file name alone does not fit: it is cut in its middle.
      {20, "alice@cont\xE2\x80\xA6" "e.com.pst"},
  };
  for (const auto& c : cases) {
    const std::string shown = ui::CutPathInTheMiddle(path, 7 * c.characters, width);
    EXPECT_EQ(shown, c.shown) << c.characters;
    EXPECT_LE(width(shown), 7 * c.characters) << c.characters;
  }
  // A status row's source: the store's path, then the folder, which shows.
  const std::string row = "/backups/alpha/one.pst\\Top of Personal Folders\\Inbox";
  const std::string shown = ui::CutPathInTheMiddle(row, 7 * 24, width);
  EXPECT_EQ(shown.substr(0, 4), "/bac");
  EXPECT_EQ(shown.substr(shown.size() - 6), "\\Inbox");
  EXPECT_LE(width(shown), 7 * 24);
}

// A cell's tooltip carries its whole text exactly where the cell cuts it.
TEST(CellTooltip, TheWholeTextWhereTheCellCutsIt) {
  // A 150-pixel status cell leaves 146 pixels; with the failed-items button 122; a picture of 16
  // before the text takes 20 more.
  EXPECT_EQ(ui::CellTextRoom(150, 0, 0), 146);
  EXPECT_EQ(ui::CellTextRoom(150, 0, 22), 122);
  EXPECT_EQ(ui::CellTextRoom(150, 16, 22), 102);
  EXPECT_EQ(ui::CellTextRoom(20, 16, 22), 0);
  // A column that fits its text leaves, less the grid line, the text and a pixel of air.
  for (int picture : {0, 16})
    for (int button : {0, 22}) EXPECT_EQ(ui::CellTextRoom(ui::CellWidthForText(300, picture, button) - 1, picture, button), 301);
  const struct {
    const char* text;
    int textWidth, room;
    bool tip;
  } cases[] = {
      {"Completed", 60, 146, false},
      {"Network lost while the folder was read", 260, 146, true},
      {"Exactly as wide", 146, 146, false},
      {"One pixel more", 147, 146, true},
      {"two\nlines", 30, 146, true},  // a one-line row shows only the first
      {"", 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::CellTooltip(c.text, c.textWidth, c.room), c.tip ? std::string(c.text) : std::string()) << c.text;
  }
}

}  // namespace
