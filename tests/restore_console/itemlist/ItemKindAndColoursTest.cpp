// The item kind codes of message classes and the status grids' row colourer.
#include <gtest/gtest.h>

#include "restore_console/itemlist/ItemKind.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

TEST(ItemKind, MessageClassTable) {
  const struct {
    const char* messageClass;
    int unread, read;
  } cases[] = {
      {"", 1, 1},
      {"ipm.note", 0, 1},
      {"REPORT.IPM.NOTE.NDR", 0, 1},
      {"IPM.Post", 0, 1},
      {"IPM.Note.Meeting", 0, 1},  // the note row comes before the meeting row
      {"IPM.TaskRequest", 14, 14},
      {"IPM.Schedule.Meeting.Request", 7, 7},
      {"IPM.Appointment", 7, 7},
      {"X.MEETING", 7, 7},
      {"IPM.DistList", 18, 18},
      {"IPM.StickyNote", 11, 11},
      {"IPM.Activity", 10, 10},
      {"IPM.Contact", 17, 17},
      {"IPM.Contact.IPM.Task", 17, 17},  // the first row wins
      {"IPM.Document.Word", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItemKindFromMessageClass(c.messageClass, false), c.unread) << c.messageClass;
    EXPECT_EQ(ItemKindFromMessageClass(c.messageClass, true), c.read) << c.messageClass;
  }
}

class RowColoursTest : public ::testing::Test {
 protected:
  RowColoursTest() {
    for (int i = 0; i < 3; ++i) grid.InsertColumn({"c" + std::to_string(i), 50});
    a = grid.AddRow();
    b = grid.AddRow();
  }
  std::pair<ui::OptionalRgb, ui::OptionalRgb> Colours(ui::RowId row, int col) {
    ui::Cell cell;
    grid.GetCell(row, col, cell);
    return {cell.background, cell.foreground};
  }
  ui::GridModel grid;
  ui::RowId a = 0, b = 0;
  const ui::OptionalRgb none = std::nullopt;
  const ui::OptionalRgb yellow = ui::RGB(255, 255, 0), black = ui::RGB(0, 0, 0), white = ui::RGB(255, 255, 255);
};

TEST_F(RowColoursTest, RunningThenEndStates) {
  CGridRowStatusColor colours(grid);
  // No status column yet: the end states change nothing.
  colours.SetRowCompleted(a);
  colours.SetRowFailed(a);
  colours.SetRowSkipped(a);
  EXPECT_EQ(Colours(a, 2), std::make_pair(none, none));

  colours.AddColumn(0);
  colours.AddColumn(7);  // beyond the row's cells: skipped
  colours.SetStatusColumn(2);
  colours.SetRowRunning(0);  // no row: nothing
  colours.SetRowRunning(a);
  EXPECT_EQ(Colours(a, 2), std::make_pair(yellow, black));
  EXPECT_EQ(Colours(a, 0), std::make_pair(yellow, black));
  EXPECT_EQ(Colours(a, 1), std::make_pair(none, none));
  EXPECT_EQ(colours.GetSavedBackground(), -1) << "the status cell had the default colours";
  colours.RestoreRowColumns(a);
  EXPECT_EQ(Colours(a, 0), std::make_pair(none, none));
  EXPECT_EQ(Colours(a, 2), std::make_pair(yellow, black)) << "the status cell stays until its end state";

  const struct {
    void (CGridRowStatusColor::*set)(ui::RowId);
    ui::Rgb background;
  } ends[] = {{&CGridRowStatusColor::SetRowCompleted, ui::RGB(25, 150, 27)},
              {&CGridRowStatusColor::SetRowFailed, ui::RGB(172, 25, 61)},
              {&CGridRowStatusColor::SetRowSkipped, ui::RGB(37, 113, 235)}};
  for (const auto& end : ends) {
    (colours.*end.set)(a);
    EXPECT_EQ(Colours(a, 2), std::make_pair(ui::OptionalRgb(end.background), white));
    EXPECT_EQ(Colours(a, 0), std::make_pair(none, none));
  }

  // The saved pair belongs to the colourer: running b after a, restoring a gives a's extra
  // columns b's former status colours (a's skipped blue had been saved from... b's default here).
  grid.SetCellColours(b, 2, ui::RGB(1, 2, 3), ui::RGB(4, 5, 6));
  colours.SetRowRunning(a);
  colours.SetRowRunning(b);
  colours.RestoreRowColumns(a);
  EXPECT_EQ(Colours(a, 0), std::make_pair(ui::OptionalRgb(ui::RGB(1, 2, 3)), ui::OptionalRgb(ui::RGB(4, 5, 6))));

  colours.Reset();
  colours.SetRowCompleted(b);
  EXPECT_EQ(Colours(b, 2), std::make_pair(yellow, black)) << "after Reset no status column is set";
  EXPECT_EQ(CGridRowStatusColor::ToRgb({0.1, 0.59, 0.106, 1}), ui::RGB(26, 150, 27));
  EXPECT_EQ(CGridRowStatusColor::ToRgb({-0.5, 1.5, 0.5, 1}), ui::RGB(0, 255, 128));
}

}  // namespace
