// The preview pane's window under a real display, over a real backup store session: the start page
// until an item is shown, the body tab's header and body, the attachment tab with its buttons and
// the focused pane, and the start page again when the selection is cleared.
#include <gtest/gtest.h>

#include <wx/sizer.h>

#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/TabView.h"
#include "restore_console/preview/ItemPreviewLoader.h"
#include "restore_console/preview/wx/PreviewPanel.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/preview/PreviewFixture.h"

namespace preview_test {
namespace {

TEST_F(PreviewTest, PaneShowsTheStartPageTheItemAndItsAttachments) {
  wxFrame* frame = gui_test::TestFrame("Item Preview", 900, 600);
  CQZPreviewView view(frame_, desktop_.Make());
  auto* panel = new CQZPreviewPanel(frame, view);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  gui_test::Settle();
  EXPECT_TRUE(panel->StartPage()->IsShown());
  EXPECT_FALSE(panel->Tabs()->IsShown());
  gui_test::Screenshot(frame, "restore_preview_start");

  CItemPreviewLoader loader(frame_, view);
  loader.PreviewItem(full_);
  gui_test::Settle();
  EXPECT_FALSE(panel->StartPage()->IsShown());
  EXPECT_TRUE(panel->Tabs()->IsShown());
  EXPECT_EQ(panel->SubjectLabel()->GetLabel().utf8_string(), "Quarterly figures");
  EXPECT_EQ(panel->SenderLabel()->GetLabel().utf8_string(), "Ann Sender");
  EXPECT_NE(panel->BodyView()->GetShownText().find("The figures are attached."), std::string::npos)
      << panel->BodyView()->GetShownText();
  EXPECT_EQ(panel->BodyView()->GetRefusedCount(), 0);
  gui_test::Screenshot(frame, "restore_preview_body");

  ASSERT_TRUE(panel->Tabs()->SetActive(kTabAttachment));
  gui_test::Settle();
  EXPECT_EQ(frame_.focused, restore::kPaneAttachmentGrid);
  EXPECT_FALSE(panel->OpenButton()->IsEnabled());
  EXPECT_TRUE(panel->SelectAllButton()->IsEnabled());
  panel->AttachmentGrid()->ClickLine(0);
  gui_test::Settle();
  EXPECT_TRUE(panel->OpenButton()->IsEnabled());
  EXPECT_TRUE(panel->SaveButton()->IsEnabled());
  EXPECT_TRUE(view.HasSelectedAttachment());
  view.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_SELECTALL);  // from the ribbon
  gui_test::Settle();
  EXPECT_FALSE(panel->SelectAllButton()->IsEnabled());
  gui_test::Screenshot(frame, "restore_preview_attachments");

  // Mail from a backup is shown as untrusted: its script never runs, its remote picture is refused.
  loader.PreviewItem(bare_);
  gui_test::Settle();
  const std::string shown = panel->BodyView()->GetShownText();
  EXPECT_NE(shown.find("Bare body."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ran"), std::string::npos) << shown;
  EXPECT_GE(panel->BodyView()->GetRefusedCount(), 1);
  EXPECT_EQ(panel->SubjectLabel()->GetLabel().utf8_string(), "Row subject");

  loader.PreviewItem({});
  gui_test::Settle();
  EXPECT_TRUE(panel->StartPage()->IsShown());
  EXPECT_FALSE(panel->Tabs()->IsShown());
  panel->Destroy();  // before the pane's logic goes
  gui_test::Settle();
}

}  // namespace
}  // namespace preview_test
