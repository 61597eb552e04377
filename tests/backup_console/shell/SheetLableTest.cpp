// The wizard base's logic: the caption panel's colours, lines and highlight, and the buttons.
#include <gtest/gtest.h>

#include <string>

#include "backup_console/shell/SheetLable.h"
#include "platform/ui/logic/Looks.h"

namespace {

using ui::RGB;

// Each row gives the three colours that vary by look. The same four fields are then checked for
// looks the table does not know, so a look that gains a row in SheetLableColoursOfLook has to move
// from the lower list to this one.
TEST(SheetLableColours, FollowTheLook) {
  struct Case {
    int look;
    ui::Rgb background, text, highlightText;
  };
  for (const Case& c : {Case{ui::kLookWindowsNative, RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 139)},
                        Case{ui::kLookOffice2010Blue, RGB(64, 110, 127), RGB(255, 255, 255), RGB(0, 0, 139)},
                        Case{ui::kLookOffice2016Black, RGB(75, 75, 75), RGB(255, 255, 255), RGB(0, 0, 0)},
                        Case{ui::kLookOffice2010Silver, RGB(192, 192, 192), RGB(0, 0, 0), RGB(0, 0, 205)},
                        Case{ui::kLookVS2010, RGB(169, 169, 169), RGB(0, 0, 0), RGB(0, 0, 139)},
                        Case{ui::kLookVS2017Light, RGB(169, 169, 169), RGB(0, 0, 205), RGB(124, 252, 0)},
                        Case{ui::kLookVS2017Dark, RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 139)},
                        Case{ui::kLookOffice2016White, RGB(47, 79, 79), RGB(250, 240, 230), RGB(0, 0, 0)},
                        Case{ui::kLookOffice2016DarkGray, RGB(169, 169, 169), RGB(255, 255, 255), RGB(0, 0, 0)},
                        Case{ui::kLookOffice2016Colorful, RGB(169, 169, 169), RGB(0, 0, 205), RGB(0, 0, 0)}}) {
    SCOPED_TRACE(c.look);
    const SheetLableColours colours = SheetLableColoursOfLook(c.look);
    EXPECT_EQ(colours.background, c.background);
    EXPECT_EQ(colours.text, c.text);
    EXPECT_EQ(colours.highlightText, c.highlightText);
    // This is no column of the table because the ten rows share it. The fallback has RGB(0, 0, 0)
    // here, so the line also proves that a row was found for the look.
    EXPECT_EQ(colours.highlightBackground, RGB(248, 248, 255));
  }
  // A look without a row keeps the panel's own colours.
  for (int look : {9, 16, 17, 18, static_cast<int>(ui::kLookCustom)}) {
    const SheetLableColours colours = SheetLableColoursOfLook(look);
    EXPECT_EQ(colours.background, RGB(0, 0, 255)) << look;
    EXPECT_EQ(colours.text, RGB(255, 255, 255)) << look;
    EXPECT_EQ(colours.highlightBackground, RGB(0, 0, 0)) << look;
  }
}

// LayoutCaptions gives one line per slot, not one per caption. Six names fill indexes 0 to 5
// behind a four-space indent, and the slots after them come back empty.
TEST(SheetLableCaptions, LinesAreIndentedAndAtMostTwelve) {
  CRidadoSheetLable six(ui::kLookOffice2016White);
  for (const char* step : {"Job Name", "Profile", "Mailboxes", "Folders", "Schedule", "Status"}) six.AddCaption(step);
  const auto lines = six.LayoutCaptions();
  EXPECT_EQ(lines[0], "    Job Name");
  EXPECT_EQ(lines[5], "    Status");
  for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i;

  CRidadoSheetLable many(ui::kLookOffice2016White);
  // The third of fourteen names is empty, yet it keeps its slot: "Step 12" still lands at index
  // 11. If empty names were dropped, index 11 would hold "Step 13" and the highlight numbers would
  // no longer match the steps.
  for (int i = 1; i <= 14; ++i) many.AddCaption(i == 3 ? "" : "Step " + std::to_string(i));
  const auto manyLines = many.LayoutCaptions();
  EXPECT_EQ(manyLines[2], "");  // an empty name stays hidden
  EXPECT_EQ(manyLines[11], "    Step 12");
}

TEST(SheetLableCaptions, HighlightOnlyKnownStepsOnceInitialised) {
  CRidadoSheetLable lable(ui::kLookOffice2016White);
  for (int i = 1; i <= 13; ++i) lable.AddCaption("Step " + std::to_string(i));
  // Step 1 exists, so the 0 comes only from the missing SetInitialised call. HighlightCaption
  // returns the step it highlighted, or 0 for none.
  EXPECT_EQ(lable.HighlightCaption(1), 0);  // the panel is not ready yet
  lable.SetInitialised();
  struct Case {
    int n, highlighted;
  };
  // The cases run in order on one panel. After 12 is highlighted, 13 is refused although a
  // thirteenth caption was added, and the current caption drops to 0 instead of staying at 12. The
  // closing 2 shows that refusals do not block later calls.
  for (const Case& c : {Case{1, 1}, Case{12, 12}, Case{13, 0}, Case{0, 0}, Case{-1, 0}, Case{2, 2}}) {
    EXPECT_EQ(lable.HighlightCaption(c.n), c.highlighted) << c.n;
    EXPECT_EQ(lable.GetCurrentCaption(), c.highlighted) << c.n;
  }

  CRidadoSheetLable two(ui::kLookOffice2016White);
  two.AddCaption("A");
  two.AddCaption("B");
  two.SetInitialised();
  // Three is within the twelve lines but above the two captions added, so both limits hold and the
  // smaller one decides.
  EXPECT_EQ(two.HighlightCaption(3), 0);  // beyond the steps
}

TEST(SheetButtons, LineUpLeftOfCancel) {
  SheetButtonRects kit;
  // Finish is 70 wide and Next 80, so a placement that aligned left edges instead of right ones
  // would show up in the checks.
  kit.back = {300, 420, 80, 30};
  kit.next = {384, 420, 80, 30};
  kit.finish = {468, 420, 70, 30};
  kit.cancel = {542, 420, 80, 30};
  kit.help = {632, 420, 60, 30};

  // Without Help: Cancel 5 left and 6 up; Next (or Finish) and Back 10 pixels apart to its left.
  const SheetButtonRects hidden = PlaceSheetButtons(kit, false);
  EXPECT_EQ(hidden.cancel, (InfoBoxRect{537, 414, 80, 30}));
  EXPECT_EQ(hidden.next.Right(), 537 - 10);
  // Next and Finish share a right edge and overlap: Next covers 447 to 527 and Finish 457 to 527.
  // Back is measured from Next's left edge, so it ends at 437 whichever of the two is visible.
  EXPECT_EQ(hidden.finish.Right(), 537 - 10);
  EXPECT_EQ(hidden.back.Right(), hidden.next.x - 10);
  EXPECT_EQ(hidden.back.y, 414);
  EXPECT_EQ(hidden.back.width, 80);

  // With Help: Help 5 left, Cancel 10 left of it.
  const SheetButtonRects shown = PlaceSheetButtons(kit, true);
  // Help moves from 632 to 627, and the others are then chained from it. Cancel ends at 617, so
  // its left edge is again 537; here that follows from Help's place and not from Cancel's own 542.
  EXPECT_EQ(shown.help, (InfoBoxRect{627, 414, 60, 30}));
  EXPECT_EQ(shown.cancel.Right(), 627 - 10);
  EXPECT_EQ(shown.next.Right(), shown.cancel.x - 10);
}

}  // namespace
