// The restore console's small controls as wx windows: a check box on a group box's caption line
// takes its text's width plus the margin, two radios on the captions of two boxes are one choice
// under the mouse, and a locked splitter does not follow a drag on its bar.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "restore_console/controls/wx/RidadoControls.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

// The width is the text's plus the margin: a check box of the dialog is sized so at its place, the
// box's own caption is asked for at least that room (the toolkit places it on the caption line).
TEST(RidadoControls, AnAttachedCheckBoxIsItsTextWidthPlusTheMarginAndNothingElseChanges) {
  wxFrame* frame = gui_test::TestFrame("group static");
  auto* dialog = new wxPanel(frame);
  auto* caption = new wxCheckBox(dialog, 1001, wxT("Include sub-folders"));
  auto* group = new CRidadoGroupStatic(dialog, wxID_ANY, caption);
  EXPECT_EQ(caption->GetParent(), group) << "the check box stands on the box's caption line";
  auto* check = new wxCheckBox(dialog, 1002, wxT("Exclude sub-folders"), wxPoint(30, 40), wxSize(400, 24));
  for (wxCheckBox* box : {caption, check}) box->SetFont(box->GetFont().Bold());  // measured in its own font
  auto width = [](wxCheckBox* box) {
    wxClientDC dc(box);
    dc.SetFont(box->GetFont());
    return dc.GetTextExtent(box->GetLabel()).GetWidth();
  };
  const std::pair<int, int> table[] = {{0, 22}, {20, 22}, {21, 21}, {40, 40}};
  for (const auto& [margin, extra] : table) {
    group->AttachCheckBox(dialog, 1002, margin);
    EXPECT_EQ(check->GetSize().GetWidth(), width(check) + extra) << margin;
    EXPECT_EQ(check->GetPosition(), wxPoint(30, 40)) << margin;
    EXPECT_EQ(check->GetSize().GetHeight(), 24) << margin;
    group->AttachCheckBox(dialog, 1001, margin);
    EXPECT_EQ(caption->GetMinSize().GetWidth(), width(caption) + extra) << margin;
  }
  const wxRect before = check->GetRect();
  const wxSize least = caption->GetMinSize();
  group->AttachCheckBox(nullptr, 1002, 60);
  group->AttachCheckBox(dialog, 0, 60);
  group->AttachCheckBox(nullptr, 1001, 60);
  EXPECT_EQ(check->GetRect(), before);
  EXPECT_EQ(caption->GetMinSize(), least);
}

// Two radios of one choice, each the caption of its own box: a click on either, with the mouse,
// leaves only it checked.
TEST(RidadoControls, CaptionRadiosOfTwoBoxesStayOneChoice) {
  wxFrame* frame = gui_test::TestFrame("caption radios", 500, 300);
  auto* page = new wxPanel(frame);
  auto* first = new wxRadioButton(page, 1083, wxT("Migrate to default store"), wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP);
  auto* second = new wxRadioButton(page, 1084, wxT("Migrate to selected mailbox"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (wxRadioButton* radio : {first, second}) {
    auto* group = new CRidadoGroupStatic(page, wxID_ANY, radio);
    EXPECT_EQ(radio->GetParent(), group);
    auto* box = new wxStaticBoxSizer(group, wxVERTICAL);
    box->Add(new wxTextCtrl(page, wxID_ANY), 0, wxALL, 8);
    sizer->Add(box, 0, wxEXPAND | wxALL, 8);
  }
  page->SetSizer(sizer);
  second->SetValue(true);
  frame->Show();
  frame->Layout();
  gui_test::Settle();
  ASSERT_TRUE(gui_test::Click(first));
  EXPECT_TRUE(first->GetValue());
  EXPECT_FALSE(second->GetValue());
  ASSERT_TRUE(gui_test::Click(second));
  EXPECT_FALSE(first->GetValue());
  EXPECT_TRUE(second->GetValue());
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
