// The preview pane's window under a real display, over a real backup store session: the start page
// until an item is shown, the body tab's header and body, each tab placed to its size with a
// screenshot, the attachment tab with its buttons and the focused pane, and the start page again
// when the selection is cleared.
#include <gtest/gtest.h>

#include <unistd.h>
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
  {
    // The summary fills the page but for the margins and is wrapped to that width.
    const wxRect summary = panel->SummaryLabel()->GetRect();
    const wxSize page = panel->StartPage()->GetClientSize();
    EXPECT_EQ(summary.GetWidth(), page.GetWidth() - 2 * summary.GetX());
    EXPECT_EQ(summary.GetHeight(), page.GetHeight() - summary.GetY() - 10);
    EXPECT_NE(panel->SummaryLabel()->GetLabel().Find("Search Items:"), wxNOT_FOUND);
  }
  gui_test::Screenshot(frame, "restore_preview_start");

  // A header alone changes nothing on screen; its body brings it.
  view.SetItemHeader("Header only", "Nobody", "Bob", "today", {});
  gui_test::Settle();
  EXPECT_EQ(panel->SubjectLabel()->GetLabel(), "");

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
  {
    const wxSize client = panel->BodyView()->GetParent()->GetClientSize();
    EXPECT_EQ(panel->BodyView()->GetRect(), wxRect(20, 60, client.GetWidth() - 40, client.GetHeight() - 70));
    // Right clicks in the body stop there: no menu, nothing reaches the pane.
    int menus = 0;
    panel->Bind(wxEVT_CONTEXT_MENU, [&](wxContextMenuEvent&) { ++menus; });
    for (wxEventType type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK}) {
      wxMouseEvent click(type);
      click.SetEventObject(panel->BodyView());
      EXPECT_TRUE(panel->BodyView()->ProcessWindowEvent(click));
    }
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, panel->BodyView()->GetId());
    menu.SetEventObject(panel->BodyView());
    panel->BodyView()->ProcessWindowEvent(menu);
    EXPECT_EQ(menus, 0);
  }
  gui_test::Screenshot(frame, "restore_preview_body");

  ASSERT_TRUE(panel->Tabs()->SetActive(kTabItemProperty));
  gui_test::Settle();
  gui_test::Screenshot(frame, "restore_preview_properties");

  ASSERT_TRUE(panel->Tabs()->SetActive(kTabRecipient));
  gui_test::Settle();
  {
    const wxSize client = panel->RecipientGrid()->GetParent()->GetClientSize();
    EXPECT_EQ(panel->RecipientGrid()->GetRect(), wxRect(10, 10, client.GetWidth() - 20, client.GetHeight() - 20));
  }
  gui_test::Screenshot(frame, "restore_preview_recipients");

  ASSERT_TRUE(panel->Tabs()->SetActive(kTabAttachment));
  gui_test::Settle();
  EXPECT_EQ(frame_.focused, restore::kPaneAttachmentGrid);
  {
    const wxSize client = panel->AttachmentGrid()->GetParent()->GetClientSize();
    const wxRect open = panel->OpenButton()->GetRect();
    EXPECT_EQ(open.GetPosition(), wxPoint(client.GetWidth() - open.GetWidth() - 10, 10));
    EXPECT_EQ(panel->SelectAllButton()->GetPosition(), wxPoint(open.GetX(), 2 * open.GetHeight() + 30));
    EXPECT_EQ(panel->AttachmentGrid()->GetRect(), wxRect(10, 10, open.GetX() - 20, client.GetHeight() - 20));
    // The name takes the room the pane leaves the columns; the type and the size keep theirs.
    ui::ReportGrid* grid = panel->AttachmentGrid();
    const ui::RowId first = grid->Model().GetRowAt(0);
    const int name = grid->CellScreenRect(first, 1).GetWidth();
    const int type = grid->CellScreenRect(first, 2).GetWidth();
    const int size = grid->CellScreenRect(first, 3).GetWidth();
    EXPECT_GT(name, 2 * size) << name << " and " << size;
    EXPECT_NEAR(type, 80, 2);
    EXPECT_NEAR(size, 80, 2);  // the cell less its grid line
  }
  EXPECT_FALSE(panel->OpenButton()->IsEnabled());
  EXPECT_TRUE(panel->SelectAllButton()->IsEnabled());
  panel->AttachmentGrid()->ClickLine(0);
  gui_test::Settle();
  EXPECT_TRUE(panel->OpenButton()->IsEnabled());
  EXPECT_TRUE(panel->SaveButton()->IsEnabled());
  EXPECT_TRUE(view.HasCheckedAttachment());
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

  // The item's own picture, named three times, comes from the body's archive, and the "&" of the
  // sender's name stays a character.
  loader.PreviewItem(pictured_);
  ASSERT_TRUE(panel->Tabs()->SetActive(kTabItemBody));
  gui_test::Settle();
  EXPECT_EQ(panel->SenderLabel()->GetLabelText().utf8_string(), "Ann & Bob");
  EXPECT_EQ(panel->BodyView()->GetShownPartCount(), 3);
  EXPECT_EQ(panel->BodyView()->GetRefusedCount(), 0);
  EXPECT_NE(panel->BodyView()->GetShownText().find("Our logo:"), std::string::npos);
  gui_test::Screenshot(frame, "restore_preview_pictures");

  // What cannot be shown says why in the body's place: a body file too large for the preview, and
  // a note of the loader.
  const std::string big = Path("big.mht");
  testing_support::WriteFileText(big, "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(ui::kMaxBodyFileSize + 1)), 0);
  view.ShowItemBody(big);
  gui_test::Settle();
  EXPECT_NE(panel->BodyView()->GetShownText().find("too large to be shown"), std::string::npos)
      << panel->BodyView()->GetShownText();
  view.ShowItemBody(big, "The body of this item cannot be shown: no room");
  gui_test::Settle();
  EXPECT_NE(panel->BodyView()->GetShownText().find("no room"), std::string::npos);

  loader.PreviewItem({});
  gui_test::Settle();
  EXPECT_TRUE(panel->StartPage()->IsShown());
  EXPECT_FALSE(panel->Tabs()->IsShown());
  panel->Destroy();  // before the pane's logic goes
  gui_test::Settle();
}

}  // namespace
}  // namespace preview_test
