// The header strip and the console's pictures on the screen: what the user sees of a page strip
// and a pane strip, and clicks that reach the owner only after the click was handled.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "backup_console/shell/ConsoleImages.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "platform/ui/wx/Theme.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

using Command = std::pair<std::intptr_t, std::intptr_t>;

ui::Rgb PixelAt(const wxImage& image, int x, int y) {
  return ui::RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int Brightness(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  long sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) sum += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
  return static_cast<int>(sum / (image.GetWidth() * image.GetHeight()));
}

class InfoBoxGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = gui_test::TestFrame("header strips", 900, 200);
    auto record = [this](std::intptr_t command, std::intptr_t page) {
      received.emplace_back(command, page);
      clickHandled.push_back(!inClick);
    };

    CDlgRidadoInfoBox pageBox;
    pageBox.SetPageStyle(PostToOwner(frame, record), kJobsColour, "Create and Start Backup Jobs",
                         "Here, the user can Create/Edit/Delete backup jobs.\n\rThe user can also schedule them.");
    pageBox.AddButton(32873, 248, 249, "Create a Job", "Click to Create New Backup Job");
    pageBox.AddButton(32874, 250, 251, "Edit Job", "Click to Edit the selected Backup job");
    pageBox.AddButton(32876, 253, 254, "Delete Job", "Click to Delete the Selected Backup job");
    page = new InfoBoxPanel(frame, std::move(pageBox), wxPoint(0, 0), wxSize(900, 70));
    page->SetSize(900, page->GetStripHeight(900));

    CDlgRidadoInfoBox paneBox;
    paneBox.SetPaneStyle(PostToOwner(frame, record), kFilesColour, "Backup File List");
    paneBox.SetPageId(1072);
    paneBox.AddButton(32873, 303, 304, "Export", "Export Backup File List in HTML");
    pane = new InfoBoxPanel(frame, std::move(paneBox), wxPoint(0, 110), wxSize(900, 35));
    gui_test::Settle();
  }

  static constexpr ui::Rgb kJobsColour = ui::RGB(73, 220, 117);
  static constexpr ui::Rgb kFilesColour = ui::RGB(255, 215, 74);
  wxFrame* frame = nullptr;
  InfoBoxPanel* page = nullptr;
  InfoBoxPanel* pane = nullptr;
  std::vector<Command> received;
  std::vector<bool> clickHandled;  // per command: the click's handling had ended when it came
  bool inClick = false;
};

TEST_F(InfoBoxGuiTest, PageAndPaneStripsShowTheirSettings) {
  // Buttons in the order they were added, the last 14 pixels from the right edge.
  const wxRect a = page->GetButton(32873)->GetRect();
  const wxRect b = page->GetButton(32874)->GetRect();
  const wxRect c = page->GetButton(32876)->GetRect();
  EXPECT_EQ(c.GetRight() + 1, 900 - 14);
  EXPECT_LT(a.x, b.x);
  EXPECT_LT(b.x, c.x);
  EXPECT_EQ(page->GetButton(32873)->GetTooltipText(), "Create a Job");
  EXPECT_TRUE(page->GetButton(32873)->IsShown());
  EXPECT_FALSE(page->GetButton(32877)->IsShown());
  EXPECT_TRUE(page->GetHelpButton()->IsShown());
  EXPECT_EQ(page->GetHelpButton()->GetImage(), 206);
  EXPECT_EQ(page->GetHelpButton()->GetHotImage(), 205);
  EXPECT_NEAR(page->GetHeadingText()->GetFont().GetPixelSize().y, 20, 1);  // 20 pixels, as the toolkit rounds
  EXPECT_EQ(page->GetHeadingText()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(ui::FromColour(page->GetHeadingText()->GetForegroundColour()), ui::RGB(235, 59, 0));
  EXPECT_EQ(page->GetSubHeadingText()->GetLabel().Find('\r'), wxNOT_FOUND);
  EXPECT_EQ(page->GetHeadingText()->GetRect().GetRight() + 1, a.x - 10);

  // The pane shows only its heading, centred, starting where the help button would be.
  EXPECT_FALSE(pane->GetHelpButton()->IsShown());
  EXPECT_FALSE(pane->GetSubHeadingText()->IsShown());
  const wxRect heading = pane->GetHeadingText()->GetRect();
  EXPECT_EQ(heading.x, pane->GetHelpButton()->GetRect().x);
  EXPECT_NEAR(heading.y + heading.height / 2, 35 / 2, 1);
  EXPECT_EQ(pane->GetButton(32873)->GetRect().GetRight() + 1, 900 - 14);

  // A strip laid out before it has a height (a sizer's first pass) still shows its heading once
  // it has one.
  CDlgRidadoInfoBox lateBox;
  lateBox.SetPaneStyle(PostToOwner(frame, [](std::intptr_t, std::intptr_t) {}), kFilesColour, "Backup File List");
  auto* late = new InfoBoxPanel(frame, std::move(lateBox), wxPoint(0, 160), wxSize(900, 0));
  gui_test::Settle();
  late->SetSize(900, 35);
  gui_test::Settle();
  EXPECT_GT(late->GetHeadingText()->GetRect().height, 10);

  // Both lines of the page's sub heading show whole, above the frame, in the desktop's font.
  const int stripHeight = page->GetStripHeight(900);
  EXPECT_GE(stripHeight, 70);
  wxStaticText* sub = page->GetSubHeadingText();
  wxClientDC measure(sub);
  measure.SetFont(sub->GetFont());
  wxCoord textWidth = 0, textHeight = 0;
  measure.GetMultiLineTextExtent(sub->GetLabel(), &textWidth, &textHeight);
  EXPECT_GE(sub->GetRect().height, textHeight);
  EXPECT_LE(sub->GetRect().GetBottom() + 1, stripHeight - CDlgRidadoInfoBox::kFrameWidth);
  EXPECT_GE(sub->GetRect().y, page->GetHeadingText()->GetRect().GetBottom() + 1);

  // The page strip is white inside a 6-pixel frame; the pane strip is the frame colour throughout.
  const std::string pagePicture = gui_test::Screenshot(page, "infobox-page");
  const std::string panePicture = gui_test::Screenshot(pane, "infobox-pane");
  ASSERT_FALSE(pagePicture.empty());
  ASSERT_FALSE(panePicture.empty());
  wxImage pageImage(pagePicture, wxBITMAP_TYPE_PNG);
  wxImage paneImage(panePicture, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(pageImage.IsOk() && paneImage.IsOk());
  EXPECT_EQ(PixelAt(pageImage, 0, 0), kJobsColour);
  EXPECT_EQ(PixelAt(pageImage, 5, 40), kJobsColour);
  EXPECT_EQ(PixelAt(pageImage, 450, stripHeight - 4), kJobsColour);
  EXPECT_EQ(PixelAt(pageImage, 6, 40), ui::RGB(255, 255, 255));
  EXPECT_EQ(PixelAt(pageImage, 450, stripHeight - 7), ui::RGB(255, 255, 255));
  EXPECT_EQ(PixelAt(paneImage, 0, 0), kFilesColour);
  EXPECT_EQ(PixelAt(paneImage, 8, 17), kFilesColour);
  gui_test::Screenshot(frame, "infobox-strips");
}

// A sub heading of one long line breaks into more lines the narrower the strip, and the strip is as
// high as they need: every line shows whole above the frame, placed by its owner or by a sizer.
TEST_F(InfoBoxGuiTest, TheSubHeadingIsMeasuredAsItWrapsAtTheStripsWidth) {
  const std::string text =
      "Here, the user can connect Office 365 and fetch User/Archive Mailboxes to create Connection Project as "
      "well as user can Check Connection and Delete Office 365 Connection Project.";
  CDlgRidadoInfoBox box;
  box.SetPageStyle(PostToOwner(frame, [](std::intptr_t, std::intptr_t) {}), kJobsColour, "Connect Office 365", text);
  for (int id : {32873, 32874, 32876, 32877}) box.AddButton(id, 248, 249, "Button", "");
  auto* strip = new InfoBoxPanel(frame, std::move(box), wxPoint(0, 0), wxSize(1000, 70));
  const auto linesShownWhole = [&](int width) {
    strip->SetSize(0, 0, width, strip->GetStripHeight(width));
    gui_test::Settle();
    wxStaticText* sub = strip->GetSubHeadingText();
    wxClientDC measure(sub);
    measure.SetFont(sub->GetFont());
    wxCoord lineWidth = 0, height = 0;
    measure.GetMultiLineTextExtent(sub->GetLabel(), &lineWidth, &height);
    EXPECT_LE(lineWidth, sub->GetSize().x) << width;  // no line left for the toolkit to break again
    EXPECT_GE(sub->GetSize().y, height) << width;
    EXPECT_LE(sub->GetRect().GetBottom() + 1, strip->GetSize().y - CDlgRidadoInfoBox::kFrameWidth) << width;
    return static_cast<int>(sub->GetLabel().Freq('\n')) + 1;
  };
  const int wide = linesShownWhole(1000);
  const int narrow = linesShownWhole(560);
  EXPECT_GT(narrow, wide);
  EXPECT_GT(strip->GetStripHeight(560), strip->GetStripHeight(1000));
  gui_test::Screenshot(strip, "infobox-wrapped-narrow");
  strip->Destroy();

  // In a sizer the strip's least height follows its width.
  frame->DestroyChildren();
  CDlgRidadoInfoBox sized;
  sized.SetPageStyle(PostToOwner(frame, [](std::intptr_t, std::intptr_t) {}), kJobsColour, "Connect Office 365", text);
  auto* inSizer = new InfoBoxPanel(frame, std::move(sized), wxDefaultPosition, wxSize(-1, 70));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(inSizer, 0, wxEXPAND);
  sizer->AddStretchSpacer();
  frame->SetSizer(sizer);
  frame->SetSize(1000, 300);
  gui_test::Settle();
  const int tall = inSizer->GetSize().y;
  frame->SetSize(520, 300);
  ASSERT_TRUE(gui_test::RunUntil([&] { return inSizer->GetSize().y == inSizer->GetStripHeight(inSizer->GetSize().x); }));
  EXPECT_GT(inSizer->GetSize().y, tall);
}

TEST_F(InfoBoxGuiTest, AClickReachesTheOwnerAfterItWasHandled) {
  // A click handled right here: the owner hears of it only afterwards.
  CRidadoImageButton* edit = page->GetButton(32874);
  wxCommandEvent click(wxEVT_BUTTON, 32874);
  click.SetEventObject(edit);
  inClick = true;
  edit->ProcessWindowEvent(click);
  inClick = false;
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received, (std::vector<Command>{{32874, 0}}));

  // The user's click on the pane's button, under the mouse: hot picture, then the command with the
  // pane's page id.
  wxUIActionSimulator mouse;
  CRidadoImageButton* exportButton = pane->GetButton(32873);
  ASSERT_TRUE(mouse.MouseMove(gui_test::ScreenCentre(exportButton)));
  ASSERT_TRUE(gui_test::RunUntil([&] { return exportButton->IsHot(); }));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received.back(), (Command{32873, 1072}));
  EXPECT_EQ(clickHandled, (std::vector<bool>{true, true}));

  // The help button posts 32872; a disabled button posts nothing.
  ASSERT_TRUE(mouse.MouseMove(gui_test::ScreenCentre(page->GetHelpButton())));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received.back(), (Command{32872, 0}));
  page->GetButton(32873)->Enable(false);
  ASSERT_TRUE(mouse.MouseMove(gui_test::ScreenCentre(page->GetButton(32873))));
  ASSERT_TRUE(mouse.MouseClick());
  EXPECT_FALSE(gui_test::RunUntil([&] { return received.size() == 4; }, 300));
  gui_test::Screenshot(frame, "infobox-after-clicks");
}

TEST_F(InfoBoxGuiTest, CommandsToAGoneOwnerAreDropped) {
  auto* owner = new wxPanel(frame);
  int handled = 0;
  InfoBoxCommandSink sink = PostToOwner(owner, [&](std::intptr_t, std::intptr_t) { ++handled; });
  sink(32873, 0);
  owner->Destroy();
  gui_test::Settle();
  sink(32873, 0);
  gui_test::Settle();
  EXPECT_EQ(handled, 0);
}

TEST(ConsoleImages, PairsAndSizes) {
  struct Pair {
    int normal, hot, width, height;
  };
  // Help, a page-strip pair, a pane-strip pair, the tool box and a large dashboard picture.
  for (const Pair& p : {Pair{206, 205, 32, 32}, Pair{248, 249, 44, 44}, Pair{277, 276, 26, 26},
                        Pair{186, 183, 32, 32}, Pair{190, 191, 176, 132}}) {
    SCOPED_TRACE(p.normal);
    const wxBitmap normal = ConsoleImage(p.normal);
    const wxBitmap hot = ConsoleImage(p.hot);
    ASSERT_TRUE(normal.IsOk() && hot.IsOk());
    EXPECT_EQ(normal.GetSize(), wxSize(p.width, p.height));
    EXPECT_EQ(hot.GetSize(), normal.GetSize());
    EXPECT_GT(Brightness(hot), Brightness(normal));
    EXPECT_FALSE(DescribeConsoleImage(p.normal).hot);
    EXPECT_TRUE(DescribeConsoleImage(p.hot).hot);
  }
  // The job strip holds two 24-pixel images; an unknown id gives a neutral grey picture.
  EXPECT_EQ(ConsoleImage(kJobImageStrip).GetSize(), wxSize(48, 24));
  const wxBitmap unknown = ConsoleImage(12345);
  ASSERT_TRUE(unknown.IsOk());
  EXPECT_FALSE(DescribeConsoleImage(12345).known);
  const wxImage grey = unknown.ConvertToImage();
  EXPECT_EQ(PixelAt(grey, grey.GetWidth() / 2, grey.GetHeight() - 4), ui::RGB(128, 128, 128));
}

}  // namespace
