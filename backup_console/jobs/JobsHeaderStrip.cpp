/*
 * Builds a strip whose text column takes the spare width, with the buttons to its right. The
 * constructor does all the work: it lays out the labels, creates one button per specification and
 * records each in buttons_, the list that ButtonOf searches later. A click leaves the strip's own
 * state alone and goes through a copy of the owner's sink, with the lParam fixed at construction.
 */
#include "backup_console/jobs/JobsHeaderStrip.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "backup_console/jobs/BackupJobsRouting.h"
#include "platform/ui/wx/Kit.h"

JobsHeaderStrip::JobsHeaderStrip(wxWindow* parent, const HeaderStripSetup& setup, InfoBoxCommandSink toOwner,
                                 std::intptr_t lParam)
    : wxPanel(parent, wxID_ANY) {
  SetBackgroundColour(setup.frameColour);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, ui::ToWx(setup.heading));
  heading->SetForegroundColour(setup.headingColour);
  wxFont font = heading->GetFont();
  font.MakeBold();
  if (!setup.paneStyle) font.SetPointSize(font.GetPointSize() + 3);
  heading->SetFont(font);
  texts->Add(heading, 0, wxLEFT | wxTOP, 4);
  if (!setup.paneStyle && !setup.subHeading.empty()) {
    // The sub-heading's lines are joined by LF CR; the label wants plain line feeds.
    std::string sub;
    for (char c : setup.subHeading)
      if (c != '\r') sub.push_back(c);
    texts->Add(new wxStaticText(this, wxID_ANY, ui::ToWx(sub)), 0, wxLEFT | wxTOP, 4);
  }
  row->Add(texts, 1, wxEXPAND);
  std::vector<HeaderStripButton> all;
  all.push_back({kCmdHelp, "Help", "Click to open the Help"});
  all.insert(all.end(), setup.buttons.begin(), setup.buttons.end());
  for (const auto& spec : all) {
    auto* button = new wxButton(this, wxID_ANY, ui::ToWx(spec.caption), wxDefaultPosition, wxDefaultSize,
                                wxBU_EXACTFIT);
    button->SetToolTip(ui::ToWx(spec.tooltip));
    // The command is copied because `spec` refers into the local vector, which is gone when a
    // click arrives; the handler therefore captures values only.
    const std::intptr_t command = spec.command;
    button->Bind(wxEVT_BUTTON, [toOwner, command, lParam](wxCommandEvent&) {
      if (toOwner) toOwner(command, lParam);
    });
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    buttons_.emplace_back(command, button);
  }
  SetSizer(row);
}

wxWindow* JobsHeaderStrip::ButtonOf(std::intptr_t command) const {
  // The first match wins, so a setup button that reuses kCmdHelp is not found here: the built-in
  // help button was recorded before it.
  for (const auto& [id, window] : buttons_)
    if (id == command) return window;
  return nullptr;
}
