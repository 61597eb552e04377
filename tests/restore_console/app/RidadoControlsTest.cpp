// The restore console's small controls as wx windows: a check box attached to a group-box text
// takes its text's width plus the margin, and a locked splitter does not follow a drag on its bar.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "restore_console/controls/RidadoControls.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

TEST(RidadoControls, AnAttachedCheckBoxIsItsTextWidthPlusTheMarginAndNothingElseChanges) {
  wxFrame* frame = gui_test::TestFrame("group static");
  auto* dialog = new wxPanel(frame);
  auto* group = new CRidadoGroupStatic(dialog, wxID_ANY, wxT("Filter"));
  auto* check = new wxCheckBox(dialog, 1001, wxT("Include sub-folders"), wxPoint(30, 40), wxSize(400, 24));
  check->SetFont(check->GetFont().Bold());  // measured in the check box's own font
  wxClientDC dc(check);
  dc.SetFont(check->GetFont());
  const int text = dc.GetTextExtent(check->GetLabel()).GetWidth();
  const std::pair<int, int> table[] = {{0, 22}, {20, 22}, {21, 21}, {40, 40}};
  for (const auto& [margin, extra] : table) {
    group->AttachCheckBox(dialog, 1001, margin);
    EXPECT_EQ(check->GetSize().GetWidth(), text + extra) << margin;
    EXPECT_EQ(check->GetPosition(), wxPoint(30, 40)) << margin;
    EXPECT_EQ(check->GetSize().GetHeight(), 24) << margin;
  }
  const wxRect before = check->GetRect();
  group->AttachCheckBox(nullptr, 1001, 60);
  group->AttachCheckBox(dialog, 0, 60);
  EXPECT_EQ(check->GetRect(), before);
}

TEST(RidadoControls, ALockedSplitterKeepsItsBarWhereItIs) {
  // One drag on the bar of a splitter in a fresh window (two presses on one bar in a row would
  // make a double click); the bar's position afterwards.
  auto dragBar = [](bool locked) {
    wxFrame* frame = gui_test::TestFrame("splitter", 600, 400);
    auto* splitter = new CUsefulSplitterWnd(frame);
    splitter->m_bLocked = locked;
    splitter->SplitVertically(new wxPanel(splitter), new wxPanel(splitter), 200);
    frame->Show();
    frame->SendSizeEvent();
    gui_test::Settle();
    splitter->SetSashPosition(200);
    gui_test::Settle();
    wxUIActionSimulator mouse;
    const wxPoint bar = splitter->ClientToScreen(wxPoint(200 + splitter->GetSashSize() / 2, 100));
    mouse.MouseMove(bar);
    gui_test::Settle();
    mouse.MouseDown();
    gui_test::Settle();
    mouse.MouseMove(bar + wxPoint(120, 0));
    gui_test::Settle();
    mouse.MouseUp();
    gui_test::Settle();
    return splitter->GetSashPosition();
  };
  EXPECT_GT(dragBar(false), 260);
  EXPECT_EQ(dragBar(true), 200);
}

}  // namespace
