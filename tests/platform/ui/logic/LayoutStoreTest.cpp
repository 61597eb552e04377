/*
 * Saves window placement, docking text and grid state through a settings file and reads them back,
 * then feeds the store damaged entries and checks how a main window is fitted to a screen. The
 * first test writes in an inner block and reads through a second SettingsFile on the same path, so
 * the values travel by way of console.ini. The damage test writes raw strings under the section
 * and key names the store reads. The placement test needs no file: it calls PlaceOnScreen with a
 * table of saved placements and work areas.
 */
#include "platform/ui/logic/LayoutStore.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

TEST(LayoutStore, PlacementAndGridStateSurviveARestart) {
  testing_support::TempDir dir;
  {
    win::SettingsFile file(win::SettingsFile::AtPath{dir / "console.ini"});
    ui::LayoutStore store(file);
    EXPECT_TRUE(store.SavePlacement("MainFrame", ui::WindowPlacement{10, 20, 900, 700, true}));
    EXPECT_TRUE(store.SaveText("MainFrame", "Docking", "layout-text"));
    ui::GridModel grid;
    for (int w : {20, 200, 200, 0}) grid.InsertColumn(ui::GridColumn{"c", w, w != 200, -1});
    // Differs from the 200 the column is inserted with, so the check after loading can tell a
    // restored width from an initial one.
    grid.SetColumnWidth(1, 321);
    grid.SetColumnOrder({0, 2, 1, 3});
    grid.SetSort(2, false);
    EXPECT_TRUE(store.SaveGridState("ItemList", grid));
  }
  win::SettingsFile file(win::SettingsFile::AtPath{dir / "console.ini"});
  ui::LayoutStore store(file);
  ui::WindowPlacement p;
  ASSERT_TRUE(store.LoadPlacement("MainFrame", p));
  EXPECT_EQ(p.width, 900);
  EXPECT_TRUE(p.maximized);
  EXPECT_EQ(store.LoadText("MainFrame", "Docking"), "layout-text");
  EXPECT_FALSE(store.LoadPlacement("Other", p));

  ui::GridModel grid;
  // The same four columns have to be in place before the load, since a saved state is refused by a
  // grid with another set of columns.
  for (int w : {20, 200, 200, 0}) grid.InsertColumn(ui::GridColumn{"c", w, w != 200, -1});
  ASSERT_TRUE(store.LoadGridState("ItemList", grid));
  EXPECT_EQ(grid.GetColumn(1).width, 321);
  EXPECT_EQ(grid.GetColumn(3).width, 0);  // hidden data columns stay hidden
  EXPECT_EQ(grid.GetColumnOrder(), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(grid.GetSortColumn(), 2);
  EXPECT_FALSE(grid.IsSortAscending());

  ui::GridModel other;  // another set of columns ignores the saved state
  other.InsertColumn(ui::GridColumn{});
  EXPECT_FALSE(store.LoadGridState("ItemList", other));
}

TEST(LayoutStore, DamagedEntriesRestoreNothing) {
  testing_support::TempDir dir;
  win::SettingsFile file(win::SettingsFile::AtPath{dir / "console.ini"});
  ui::LayoutStore store(file);
  ui::WindowPlacement p{1, 2, 3, 4, false};
  // In order: nothing, too few fields, a zero in third place, letters, a last field that is
  // neither 0 nor 1, and one field too many.
  for (const char* bad : {"", "1,2,3", "1,2,0,5,0", "a,b,c,d,e", "1,2,3,4,7", "1,2,3,4,0,9"}) {
    file.WriteString("Settings-MainFrame", "Placement", bad);
    EXPECT_FALSE(store.LoadPlacement("MainFrame", p)) << bad;
  }
  EXPECT_EQ(p.x, 1);
  ui::GridModel grid;
  grid.InsertColumn(ui::GridColumn{});
  // With one column the only valid index is 0, so the 5 and the middle 1 point past it. The first
  // and last entries are short of a number or a whole part.
  for (const char* bad : {"x", "100;0;-1", "100;0;5,1", "100;1;-1,1", "100;0"}) {
    file.WriteString("Settings-G", "Columns", bad);
    EXPECT_FALSE(store.LoadGridState("G", grid)) << bad;
  }
}

// A main window takes the screen it gets: never larger than its work area, and on a first start
// on a small screen maximised.
TEST(WindowPlacement, TheMainWindowStaysWithinTheScreenItGets) {
  const ui::WindowPlacement screen1024{0, 0, 1024, 740, false};  // 1024 × 768 less a panel
  const ui::WindowPlacement screen1400{0, 27, 1400, 873, false};
  const auto same = [](const ui::WindowPlacement& a, const ui::WindowPlacement& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.maximized == b.maximized;
  };
  const ui::WindowPlacement big{100, 100, 1600, 1000, false};
  const ui::WindowPlacement kept{40, 60, 900, 600, false};
  // Centring in the 1400 wide area gives x = (1400 - 1200) / 2 = 100 and y = 27 + (873 - 800) / 2
  // = 63, halves dropped. A null saved pointer stands for a first start.
  const struct {
    const ui::WindowPlacement* saved;
    ui::WindowPlacement area;
    ui::WindowPlacement placed;
  } cases[] = {
      {nullptr, screen1400, {100, 63, 1200, 800, false}},  // the first start: centred
      {nullptr, screen1024, {0, 0, 1024, 740, true}},      // a smaller screen: all of it
      {&kept, screen1024, kept},                            // where the user left it
      {&big, screen1024, {0, 0, 1024, 740, false}},         // a placement of a bigger screen: cut to this one
      {&big, screen1400, {0, 27, 1400, 873, false}},
  };
  for (const auto& c : cases) {
    const ui::WindowPlacement placed = ui::PlaceOnScreen(c.saved, 1200, 800, c.area);
    EXPECT_TRUE(same(placed, c.placed)) << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height
                                        << (placed.maximized ? " maximised" : "");
  }
}

}  // namespace
