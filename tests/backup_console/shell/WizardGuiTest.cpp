// The wizard base on the screen, with a small two-step wizard derived from it as the job wizards
// will be: the caption panel follows the pages, keeps the colours of the look it was made under,
// and the buttons line up left of Cancel.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "backup_console/shell/RidadoPropertySheet.h"
#include "platform/ui/logic/Looks.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

// A page holds only its text and its place in the sequence. The text becomes a control in
// OnCreate, and the buttons are chosen in OnSetActive, which has to set them on every activation:
// coming Back to the first step must replace Back and Finish with Next.
class StepPage : public ui::KitPage {
 public:
  StepPage(std::string text, bool last) : text_(std::move(text)), last_(last) {}
  // The page is the parent of the text control, and a wxWidgets parent destroys its children, so
  // no pointer is kept.
  void OnCreate() override { new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text_), wxPoint(10, 10)); }
  void OnSetActive() override {
    GetWizard()->SetWizardButtons(last_ ? ui::PSWIZB_BACK | ui::PSWIZB_FINISH : ui::PSWIZB_NEXT);
  }

 private:
  std::string text_;
  bool last_;
};

// Pages are added in the constructor and captions in OnInitSheet. The two lists must agree in
// number and order, because the highlighted caption is checked by the page's place: page 1 goes
// with "Job Name", page 2 with "Mailboxes".
class TwoStepWizard : public CRidadoPropertySheet {
 public:
  explicit TwoStepWizard(bool help) {
    SetHelpButtonShown(help);
    AddPage(new StepPage("Name the job.", false));
    AddPage(new StepPage("Choose the mailboxes.", true));
  }
  // Counts the OnInitSheet calls. A second call would add both captions again.
  int inits = 0;

 protected:
  void OnInitSheet() override {
    ++inits;
    AddPageCaption("Job Name");
    AddPageCaption("Mailboxes");
    // Comes after both captions are added, so that the laid-out lines include them all.
    LayoutCaptionPanel();
  }
};

using gui_test::Owned;

// wxWidgets gives a child's rectangle relative to its parent, so places from two different sheets
// can be compared wherever the windows stand on the screen.
InfoBoxRect RectOf(wxWindow* window) {
  const wxRect r = window->GetRect();
  return InfoBoxRect{r.x, r.y, r.width, r.height};
}

// The initialisers are positional: help, cancel, finish, next, back. They share one type, so a
// changed field order in SheetButtonRects would still compile and swap the buttons silently.
SheetButtonRects ButtonsOf(ui::WizardSheet& sheet) {
  return SheetButtonRects{RectOf(sheet.HelpButton()), RectOf(sheet.CancelButton()), RectOf(sheet.FinishButton()),
                          RectOf(sheet.NextButton()), RectOf(sheet.BackButton())};
}

// The colour is read from the saved screenshot, so it is what was really painted. An unreadable
// image gives RGB(1, 2, 3), which matches none of the expected grounds, so the comparison fails
// instead of reading pixels from an invalid image.
ui::Rgb PanelGround(ui::WizardSheet& sheet, const std::string& name) {
  wxWindow* panel = sheet.GetCaptionPanel();
  const std::string path = gui_test::Screenshot(panel, name);
  wxImage image(path, wxBITMAP_TYPE_PNG);
  if (!image.IsOk()) return ui::RGB(1, 2, 3);
  const int x = 4, y = image.GetHeight() - 4;  // below the steps
  return ui::RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

class RidadoWizardTest : public ::testing::Test {
 protected:
  // The current look is shared by the whole process. GoogleTest runs TearDown after a failed
  // ASSERT too, so the next test starts from the default look in any case.
  void TearDown() override { ui::SetCurrentLook(ui::kLookOffice2016White); }
};

TEST_F(RidadoWizardTest, CaptionsFollowThePagesInTheLookOfTheirMaking) {
  // Must come before the wizard is made, because the panel keeps the colours of the look current
  // at that time.
  ASSERT_TRUE(ui::SetCurrentLook(ui::kLookOffice2016White));
  Owned<TwoStepWizard> wizard(new TwoStepWizard(false));
  wizard->StartModeless();
  gui_test::Settle();
  EXPECT_EQ(wizard->inits, 1);
  ASSERT_TRUE(wizard->GetCaptionPanel()->IsShown());
  EXPECT_EQ(wizard->GetCaptionPanel()->GetSize().x, 160);
  // Only the two filled lines are reported; the panel's blank slots are left out.
  EXPECT_EQ(wizard->GetShownCaptions(), (std::vector<std::string>{"    Job Name", "    Mailboxes"}));
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->GetHighlightedCaption() == 1; }));

  EXPECT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  EXPECT_EQ(wizard->GetHighlightedCaption(), 2);
  gui_test::Screenshot(wizard.get(), "wizard-base-step2");
  EXPECT_TRUE(wizard->Controller().Back());
  gui_test::Settle();
  EXPECT_EQ(wizard->GetHighlightedCaption(), 1);

  // Dark slate grey under the console's default look, and so it stays when the look changes.
  EXPECT_EQ(PanelGround(*wizard, "wizard-base-panel"), ui::RGB(47, 79, 79));
  ASSERT_TRUE(ui::SetCurrentLook(ui::kLookOffice2003));
  gui_test::Settle();
  EXPECT_EQ(PanelGround(*wizard, "wizard-base-panel-after-look-change"), ui::RGB(47, 79, 79));
  // The first wizard is still open while this one is made, so the old and the new colours exist
  // side by side. The expected ground is the one the colour table gives for kLookOffice2010Blue.
  Owned<TwoStepWizard> next(new TwoStepWizard(false));
  next->StartModeless();
  gui_test::Settle();
  EXPECT_EQ(PanelGround(*next, "wizard-base-panel-new-look"), ui::RGB(64, 110, 127));

  // Finish on the last step ends the wizard.
  EXPECT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  // The click is a made-up button event handed to the Finish button, whose handlers run before
  // ProcessWindowEvent returns. The wizard had gone Back to step 1, so Next is needed first to
  // reach the page that offers Finish.
  wxCommandEvent finish(wxEVT_BUTTON, wxID_OK);
  finish.SetEventObject(wizard->FinishButton());
  wizard->FinishButton()->ProcessWindowEvent(finish);
  gui_test::Settle();
  EXPECT_EQ(wizard->Controller().GetResult(), ui::SheetResult::Finished);
  EXPECT_FALSE(wizard->IsShown());
}

TEST_F(RidadoWizardTest, ButtonsLineUpLeftOfCancel) {
  for (bool help : {false, true}) {
    SCOPED_TRACE(help ? "with Help" : "without Help");
    // The kit's own wizard of the same size shows where the buttons stood before.
    Owned<ui::WizardSheet> plain(new ui::WizardSheet(nullptr, ""));
    plain->AddPage(new StepPage("one", false));
    plain->AddPage(new StepPage("two", true));
    plain->EnableCaptionPanel(true, 160);
    plain->Controller().ShowHelp(help);
    plain->StartModeless();
    Owned<TwoStepWizard> wizard(new TwoStepWizard(help));
    wizard->StartModeless();
    for (ui::WizardSheet* sheet : {static_cast<ui::WizardSheet*>(plain.get()), static_cast<ui::WizardSheet*>(wizard.get())}) {
      sheet->SetSize(760, 520);
      // Both sheets are already started when they are resized, so the derived wizard has to place
      // its buttons again for the new size.
      sheet->Layout();
    }
    gui_test::Settle();
    // Stops the test here, since button places are comparable only in client areas of equal size.
    ASSERT_EQ(plain->GetClientSize(), wizard->GetClientSize());

    const SheetButtonRects expected = PlaceSheetButtons(ButtonsOf(*plain), help);
    const SheetButtonRects actual = ButtonsOf(*wizard);
    EXPECT_EQ(actual.cancel, expected.cancel);
    EXPECT_EQ(actual.next, expected.next);
    EXPECT_EQ(actual.back, expected.back);
    EXPECT_EQ(wizard->HelpButton()->IsShown(), help);
    // Help's place is compared only when it is visible. Finish is left out because the page on
    // show is the first, which offers Next.
    if (help) {
      EXPECT_EQ(actual.help, expected.help);
    }
    gui_test::Screenshot(wizard.get(), help ? "wizard-base-help" : "wizard-base-no-help");
  }
}

}  // namespace
