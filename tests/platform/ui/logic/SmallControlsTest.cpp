/*
 * Checks the logic behind several small controls as plain objects: a number spinner, a check
 * combo, the colour looks, a property list and a command table with its menus. Most tests set up a
 * local object, call it and compare the returned text, index or flag. Two touch state of the whole
 * process, the LC_ALL variable and the current look, and put it back before they end. Listeners
 * and handlers capture locals by reference.
 */
#include "platform/ui/logic/SmallControls.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/PropertyListModel.h"

namespace {

TEST(NumSpin, ArrowsStopAtTheBoundsAndNeverWrap) {
  ui::NumSpinLogic spin;
  spin.SetRange(1, 100);
  spin.SetStep(1);
  spin.SetDecimals(0);
  // Text is read up to the first character that is not part of the number, so "12xy" counts as 12
  // and becomes 13. Text without a number ends at the lower bound. A typed 150 lies above the
  // range and comes back as 100 even on an upward step.
  struct Case {
    std::string text;
    int delta;
    std::string result;
  } cases[] = {
      {"7", 1, "8"},   {"100", 1, "100"}, {"1", -1, "1"},   {" 42 ", -1, "41"},
      {"", 1, "1"},    {"abc", -1, "1"},  {"12xy", 1, "13"}, {"150", 1, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(spin.Spin(c.text, c.delta), c.result) << "'" << c.text << "'";
  // Positions count the steps from the lower bound: (100 - 1) / 1 = 99, and 50 sits at 50 - 1 =
  // 49. Values outside the range take the nearest end.
  EXPECT_EQ(spin.GetPositions(), 99);
  EXPECT_EQ(spin.PositionOf(0), 0);
  EXPECT_EQ(spin.PositionOf(50), 49);
  EXPECT_EQ(spin.PositionOf(500), 99);
  spin.SetStep(0.001);
  spin.SetRange(0, 1000);
  // A step of 0.001 over 0 to 1000 would need 1,000,000 positions; the count is capped at 32767.
  EXPECT_EQ(spin.GetPositions(), 32767);
  spin.SetDecimals(2);
  EXPECT_EQ(spin.TextOf(2.5), "2.50");
}

TEST(CheckCombo, ClosedTextJoinsTheCheckedItemsInListOrder) {
  ui::CheckComboLogic combo;
  combo.SetListSeparator(",");
  for (const char* m : {"January", "February", "March"}) combo.AddItem(m);
  EXPECT_EQ(combo.GetClosedText(), "");
  // SetCheck answers with the index it changed, or -1 when there is no such item. March is checked
  // before January so that list order and checking order differ.
  EXPECT_EQ(combo.SetCheck(2, true), 2);
  EXPECT_EQ(combo.SetCheck(0, true), 0);
  EXPECT_EQ(combo.GetClosedText(), "January, March");
  EXPECT_EQ(combo.SetCheck(7, true), -1);
  combo.SetListSeparator(";  ");  // trailing blanks go, one comes back
  EXPECT_EQ(combo.GetClosedText(), "January; March");
  combo.SetListSeparator("   ");  // nothing left: ";"
  // The result tells whether the item exists, not its new check: January was checked, is now
  // cleared, and the call still returns true.
  EXPECT_TRUE(combo.Toggle(0));
  EXPECT_FALSE(combo.Toggle(3));
  EXPECT_EQ(combo.GetClosedText(), "March");
  // A click inside the open list: items 20 pixels high, scrolled by one.
  EXPECT_EQ(combo.ItemAtPoint(1, 25, 20), 2);
  // Row 45 / 20 = 2 plus the scroll offset 1 gives index 3, one past the last of three items. The
  // point above gives 25 / 20 = 1, plus 1, so item 2.
  EXPECT_EQ(combo.ItemAtPoint(1, 45, 20), -1);  // below the last item
}

// The user's locale is the environment's (LC_ALL first): a decimal comma makes the list separator ";".
TEST(CheckCombo, LocaleSeparatorFollowsTheDecimalSeparator) {
  const char* before = std::getenv("LC_ALL");
  // Copied at once, because a later setenv may invalidate the pointer getenv returned. After this,
  // the pointer serves only to tell whether the variable was set.
  const std::string previous = before ? before : "";
  const struct {
    const char* locale;
    const char* separator;
  } cases[] = {{"de_DE.UTF-8", ";"}, {"C", ","}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(ui::LocaleListSeparator(), c.separator)
        << "(the locale de_DE.UTF-8 comes from scripts/install-deps.sh)";
    // A new combo takes it: two checked items are joined by it.
    ui::CheckComboLogic combo;
    // The separator is taken when the combo is made, so it has to be constructed after the
    // variable is changed.
    combo.SetCheck(combo.AddItem("a"), true);
    combo.SetCheck(combo.AddItem("b"), true);
    EXPECT_EQ(combo.GetClosedText(), std::string("a") + c.separator + " b");
  }
  // A variable that was absent is removed again, not left behind as an empty one.
  if (before)
    ::setenv("LC_ALL", previous.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

TEST(Looks, EveryConsoleLookHasAScheme) {
  for (int look : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 9999}) {
    EXPECT_TRUE(ui::IsKnownLook(look)) << look;
    EXPECT_FALSE(ui::LookName(look).empty()) << look;
  }
  EXPECT_FALSE(ui::IsKnownLook(9));
  EXPECT_TRUE(ui::ColoursOfLook(28).dark);
  EXPECT_FALSE(ui::ColoursOfLook(27).dark);
  EXPECT_EQ(ui::ColoursOfLook(28).captionBar, ui::RGB(75, 75, 75));

  // No look has the number -1, so it shows that the refused look 9 did not reach the listener.
  int heard = -1;
  const int id = ui::AddLookListener([&](int look) { heard = look; });
  // The current look is shared by the whole process, so it is kept here and set again at the end.
  const int before = ui::GetCurrentLook();
  EXPECT_FALSE(ui::SetCurrentLook(9));
  EXPECT_EQ(heard, -1);
  EXPECT_TRUE(ui::SetCurrentLook(23));
  EXPECT_EQ(heard, 23);
  EXPECT_EQ(ui::GetCurrentLook(), 23);
  ui::SetCustomLookColour(ui::RGB(193, 222, 192));
  EXPECT_EQ(ui::ColoursOfLook(9999).accent, ui::RGB(193, 222, 192));
  // The listener refers to a local variable and must be gone before the test returns. Removing it
  // before the look is restored also lets the last check show that it hears nothing more.
  ui::RemoveLookListener(id);
  ui::SetCurrentLook(before);
  EXPECT_EQ(heard, 23);
}

TEST(PropertyList, EditsReachOnlyEditableRowsWithAllowedValues) {
  ui::PropertyListModel model;
  const auto general = model.AddGroup("General");
  model.AddProperty(general, ui::PropertyRow{"Job Name", std::string("Nightly"), false, {}, {}});
  model.AddProperty(general, ui::PropertyRow{"Item Thread Count", int32_t{4}, true, {}, {}});
  model.AddProperty(general, ui::PropertyRow{"Kind", std::string("User Mailbox"), true, {"User Mailbox", "Archive Mailbox"}, {}});
  std::vector<std::size_t> edited;
  model.SetEditListener([&](std::size_t, std::size_t row) { edited.push_back(row); });
  EXPECT_FALSE(model.EditValue(general, 0, std::string("Other")));   // read-only
  // The new value must be of the type the row already holds; a string is not converted to a
  // number.
  EXPECT_FALSE(model.EditValue(general, 1, std::string("5")));       // wrong kind
  EXPECT_TRUE(model.EditValue(general, 1, int32_t{5}));
  EXPECT_FALSE(model.EditValue(general, 2, std::string("Both")));    // not a choice
  EXPECT_TRUE(model.EditValue(general, 2, std::string("Archive Mailbox")));
  // Refused edits are not reported: row 0 is missing, and rows 1 and 2 appear once although each
  // was tried twice.
  EXPECT_EQ(edited, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(ui::PropertyText(model.Find("General", "Item Thread Count")->value), "5");
  EXPECT_EQ(model.Find("General", "Missing"), nullptr);
  EXPECT_EQ(model.AddProperty(7, ui::PropertyRow{}), -1);
  model.RemoveAll();
  EXPECT_TRUE(model.GetGroups().empty());
}

TEST(Commands, UpdateHandlersDecideStateAndTextAndGuardExecution) {
  ui::CommandTable table;
  int runs = 0;
  bool treeHasSelection = false;
  table.SetHandler(32870, [&] { ++runs; });
  // The handler runs again on each query, so the table needs no word when the selection changes.
  table.SetUpdateHandler(32870, [&](ui::CommandUi& ui) {
    ui.enabled = treeHasSelection;
    ui.text = treeHasSelection ? "Refresh Items" : "Refresh";
  });
  EXPECT_FALSE(table.Query(32870).enabled);
  EXPECT_EQ(table.Query(32870).text, "Refresh");
  // Execute asks the update handler first. The run count of 1 further down confirms that this
  // refused call did not reach the command.
  EXPECT_FALSE(table.Execute(32870));
  treeHasSelection = true;
  EXPECT_EQ(table.Query(32870).text, "Refresh Items");
  EXPECT_TRUE(table.Execute(32870));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(table.Query(1).enabled);  // no handler: disabled
  table.SetHandler(57665, [] {});
  EXPECT_TRUE(table.Query(57665).enabled);

  // A context menu shows each entry as the table says when it opens.
  const std::vector<ui::MenuItemSpec> menu = {
      ui::MenuItemSpec{32870, "Refresh", {}, false}, ui::MenuItemSpec::Separator(),
      ui::MenuItemSpec::Popup("Save Item", {ui::MenuItemSpec{1, "Msg", {}, false}}),
      ui::MenuItemSpec{57665, "Exit", {}, false}};
  // The menu comes back as a flat list: four top entries plus the one inside the popup make five.
  // The child follows its popup directly and is marked by depth 1.
  const auto shown = ui::ResolveMenu(menu, &table);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].text, "Refresh Items");
  EXPECT_TRUE(shown[0].enabled);
  EXPECT_TRUE(shown[1].separator);
  EXPECT_TRUE(shown[2].popup);
  EXPECT_EQ(shown[3].depth, 1);
  EXPECT_FALSE(shown[3].enabled);  // no handler
  EXPECT_EQ(shown[4].text, "Exit");
  // Without a table there is nobody to ask, so plain entries are enabled, even command 1, which
  // the table had disabled.
  for (const auto& item : ui::ResolveMenu(menu, nullptr)) {
    if (!item.separator && !item.popup) {
      EXPECT_TRUE(item.enabled);
    }
  }
}

}  // namespace
