// The header strip's logic: the buttons an owner asks for, the click rule and the layout.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "backup_console/shell/InfoBox.h"

namespace {

constexpr int kA = 32873;
constexpr int kB = 32874;
constexpr int kC = 32876;

// The controls' places as the strip's window makes them: every button exists, 44 pixels square
// unless a test sizes it, the help button 32 pixels.
InfoBoxGeometry Current() {
  InfoBoxGeometry g;
  g.help = {10, 8, 32, 32};
  g.heading = {50, 7, 600, 26};
  g.subHeading = {50, 36, 600, 30};
  g.buttons[CDlgRidadoInfoBox::kHelpCommand] = g.help;
  for (int id : CDlgRidadoInfoBox::kCommandButtons) g.buttons[id] = {0, 0, 44, 44};
  return g;
}

TEST(InfoBoxButtons, NewestFirstAndAtMostEight) {
  CDlgRidadoInfoBox box;
  EXPECT_TRUE(box.AddButton(kA, 248, 249, "A", "first"));
  EXPECT_TRUE(box.AddButton(kB, 250, 251, "B", "second"));
  EXPECT_EQ(box.GetCommandIds(), (std::vector<int>{kB, kA}));
  ASSERT_EQ(box.GetPendingButtons().size(), 2u);
  EXPECT_EQ(box.GetPendingButtons()[0].commandId, kB);
  EXPECT_EQ(box.GetPendingButtons()[0].image, 250);
  EXPECT_EQ(box.GetPendingButtons()[0].hotImage, 251);
  EXPECT_EQ(box.GetPendingButtons()[0].description, "second");

  for (int i = 0; i < 6; ++i) EXPECT_TRUE(box.AddButton(32877 + i, 1, 2, "", ""));
  EXPECT_FALSE(box.AddButton(32881, 9, 9, "ninth", "ignored"));
  EXPECT_EQ(box.GetCommandIds().size(), 8u);
  EXPECT_EQ(box.GetCommandIds().back(), kA);
  EXPECT_EQ(box.GetPendingButtons().front().commandId, 32882);

  // The window takes the pending buttons once; buttons cannot be added after that.
  EXPECT_FALSE(box.IsLaidOut());
  EXPECT_EQ(box.TakePendingButtons().size(), 8u);
  EXPECT_TRUE(box.IsLaidOut());
  EXPECT_TRUE(box.GetPendingButtons().empty());
  EXPECT_FALSE(box.AddButton(kC, 1, 2, "late", ""));
  EXPECT_EQ(box.GetCommandIds().size(), 8u);
}

TEST(InfoBoxButtons, StylesOfPagesAndPanes) {
  CDlgRidadoInfoBox page;
  page.SetPageStyle(nullptr, ui::RGB(73, 220, 117), "Heading", "Sub");
  EXPECT_TRUE(page.IsHelpShown() && page.IsHeadingShown() && page.IsSubHeadingShown());
  EXPECT_FALSE(page.GetFill());
  EXPECT_EQ(page.GetHeadingColour(), ui::RGB(235, 59, 0));
  EXPECT_EQ(page.GetSubHeadingColour(), ui::RGB(0, 0, 0));
  EXPECT_EQ(page.GetFrameColour(), ui::RGB(73, 220, 117));

  CDlgRidadoInfoBox pane;
  pane.SetPaneStyle(nullptr, ui::RGB(255, 215, 74), "Backup File List");
  EXPECT_FALSE(pane.IsHelpShown());
  EXPECT_TRUE(pane.IsHeadingShown());
  EXPECT_FALSE(pane.IsSubHeadingShown());
  EXPECT_TRUE(pane.GetFill());
  EXPECT_EQ(pane.GetHeadingColour(), ui::RGB(0, 0, 0));
  EXPECT_EQ(pane.GetSubHeading(), "");

  CDlgRidadoInfoBox fresh;  // defaults before SetHeader
  EXPECT_TRUE(fresh.GetFill());
  EXPECT_EQ(fresh.GetFrameColour(), ui::RGB(111, 125, 0));
  EXPECT_TRUE(fresh.IsHelpShown() && fresh.IsHeadingShown() && fresh.IsSubHeadingShown());
}

TEST(InfoBoxClicks, ReachTheOwnerWithCommandAndPageId) {
  std::vector<std::pair<std::intptr_t, std::intptr_t>> sent;
  CDlgRidadoInfoBox box;
  EXPECT_FALSE(box.Click(kA));  // no owner: nothing is sent

  box.SetPaneStyle([&](std::intptr_t w, std::intptr_t l) { sent.emplace_back(w, l); }, ui::RGB(1, 2, 3), "H");
  box.SetPageId(-2);  // a signed value, widened
  EXPECT_TRUE(box.Click(kA));
  EXPECT_TRUE(box.Click(CDlgRidadoInfoBox::kHelpCommand));
  EXPECT_FALSE(box.Click(32875));  // not a button of the strip
  EXPECT_EQ(sent, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{kA, -2}, {32872, -2}}));
}

TEST(InfoBoxLayout, ButtonsStandInAddedOrderEndingFourteenFromTheRight) {
  CDlgRidadoInfoBox box;
  box.AddButton(kA, 0, 0, "", "");
  box.AddButton(40000, 0, 0, "", "");  // no such control: skipped
  box.AddButton(kB, 0, 0, "", "");
  box.AddButton(kC, 0, 0, "", "");
  box.TakePendingButtons();
  InfoBoxGeometry current = Current();
  current.buttons[kA] = {0, 0, 40, 30};
  current.buttons[kB] = {0, 0, 30, 20};
  current.buttons[kC] = {0, 0, 50, 41};

  const InfoBoxGeometry g = box.Layout(current, 700, 70);
  const InfoBoxRect a = g.buttons.at(kA), b = g.buttons.at(kB), c = g.buttons.at(kC);
  EXPECT_EQ(c.Right(), 700 - 14);
  EXPECT_EQ(b.Right(), c.x - 7);
  EXPECT_EQ(a.Right(), b.x - 7);
  EXPECT_EQ((std::vector<int>{a.y, b.y, c.y}), (std::vector<int>{20, 25, 15}));  // centred: 35 - h/2
  EXPECT_EQ(a.width, 40);
  EXPECT_FALSE(g.buttons.count(40000));
  // Buttons nobody added keep their places.
  EXPECT_EQ(g.buttons.at(32881), current.buttons.at(32881));
  // The texts end 10 pixels before the leftmost button.
  EXPECT_EQ(g.heading.Right(), a.x - 10);
  EXPECT_EQ(g.subHeading.Right(), a.x - 10);
}

TEST(InfoBoxLayout, WithoutButtonsTheTextsReachTheRightEdge) {
  CDlgRidadoInfoBox box;
  box.TakePendingButtons();
  const InfoBoxGeometry g = box.Layout(Current(), 500, 70);
  EXPECT_EQ(g.heading.Right(), 490);
  EXPECT_EQ(g.help, (InfoBoxRect{10, 19, 32, 32}));  // square, centred vertically
}

// Texts by show commands, fill flag and height; one button of 44 pixels in a 700-pixel strip
// leaves the texts ending at 632.
struct TextCase {
  const char* name;
  bool help, heading, sub, fill;
  int cy;
  InfoBoxRect heading_, sub_;
};

class InfoBoxTextLayout : public ::testing::TestWithParam<TextCase> {};

TEST_P(InfoBoxTextLayout, PlacesHeadingAndSubHeading) {
  const TextCase& t = GetParam();
  CDlgRidadoInfoBox box;
  box.SetHeader(nullptr, ui::RGB(1, 2, 3), "H", "S", ui::RGB(0, 0, 0), t.fill);
  box.SetHelpShow(t.help ? CDlgRidadoInfoBox::kShow : CDlgRidadoInfoBox::kHide);
  box.SetHeadingShow(t.heading ? CDlgRidadoInfoBox::kShow : CDlgRidadoInfoBox::kHide);
  box.SetSubHeadingShow(t.sub ? CDlgRidadoInfoBox::kShow : CDlgRidadoInfoBox::kHide);
  box.AddButton(kA, 0, 0, "", "");
  box.TakePendingButtons();
  const InfoBoxGeometry g = box.Layout(Current(), 700, t.cy);
  EXPECT_EQ(g.heading, t.heading_) << t.name;
  EXPECT_EQ(g.subHeading, t.sub_) << t.name;
}

const InfoBoxRect kHeadingUnmoved{50, 7, 600, 26};
const InfoBoxRect kSubUnmoved{50, 36, 600, 30};

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoBoxTextLayout,
    ::testing::Values(
        // Page style: heading keeps its height, the sub heading under it ends clear of the frame.
        TextCase{"page", true, true, true, false, 70, {50, 7, 582, 26}, {50, 36, 582, 25}},
        TextCase{"page filled", true, true, true, true, 70, {50, 7, 582, 26}, {50, 36, 582, 31}},
        // Without the sub heading the heading is centred; without help the texts start at its place.
        TextCase{"pane", false, true, false, true, 35, {10, 4, 622, 26}, kSubUnmoved},
        TextCase{"heading centred", true, true, false, false, 70, {50, 22, 582, 26}, kSubUnmoved},
        TextCase{"heading in a low strip", true, true, false, true, 20, {50, 0, 582, 20}, kSubUnmoved},
        TextCase{"no help", false, true, true, false, 70, {10, 7, 622, 26}, {10, 36, 622, 25}},
        // A sub heading alone sits 2 pixels down, or as low as it fits when space is short.
        TextCase{"sub heading alone", true, false, true, true, 70, kHeadingUnmoved, {50, 2, 582, 65}},
        TextCase{"sub heading alone, low", true, false, true, true, 31, kHeadingUnmoved, {50, 1, 582, 27}},
        TextCase{"nothing shown", false, false, false, true, 70, kHeadingUnmoved, kSubUnmoved}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The fitting height shows the texts whole at the place Layout gives them, and is the least such
// height: one pixel less would cut the sub heading's last line (or the heading).
TEST(InfoBoxLayout, TheFittingHeightShowsEveryLineOfTheTexts) {
  struct Case {
    const char* name;
    bool heading, sub, fill;
    int headingHeight, subHeight, least;
  } cases[] = {
      {"page, two lines in a large font", true, true, false, 26, 40, 70},
      {"page, two lines that fit in 70", true, true, false, 26, 20, 70},
      {"filled strip", true, true, true, 30, 34, 35},
      {"pane heading", true, false, true, 40, 0, 35},
      {"white strip, heading only", true, false, false, 60, 0, 35},
      {"sub heading alone", false, true, true, 26, 80, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgRidadoInfoBox box;
    box.SetHeader(nullptr, ui::RGB(1, 2, 3), "H", "line one\n\rline two", ui::RGB(0, 0, 0), c.fill);
    box.SetHeadingShow(c.heading ? CDlgRidadoInfoBox::kShow : CDlgRidadoInfoBox::kHide);
    box.SetSubHeadingShow(c.sub ? CDlgRidadoInfoBox::kShow : CDlgRidadoInfoBox::kHide);
    box.TakePendingButtons();
    InfoBoxGeometry current = CDlgRidadoInfoBox::InitialGeometry(32, c.headingHeight);
    current.subHeading.height = c.subHeight;
    const int height = box.FittingHeight(c.headingHeight, c.subHeight, c.least);
    EXPECT_GE(height, c.least);
    const auto fits = [&](int cy) {
      const InfoBoxGeometry g = box.Layout(current, 700, cy);
      const int frame = c.fill ? 0 : CDlgRidadoInfoBox::kFrameWidth;
      bool whole = true;
      if (c.heading) whole = whole && g.heading.height >= c.headingHeight && g.heading.y >= frame;
      if (c.sub) whole = whole && g.subHeading.height >= c.subHeight && g.subHeading.Bottom() <= cy - frame;
      return whole;
    };
    EXPECT_TRUE(fits(height));
    if (height > c.least) {
      EXPECT_FALSE(fits(height - 1));
    }
  }
}

}  // namespace
