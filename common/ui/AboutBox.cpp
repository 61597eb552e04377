/*
 * Builds the About box from the caller's AboutBoxTexts: a coloured banner, three text lines, three
 * links and an OK button, stacked in one vertical sizer. The struct is read only during
 * construction, and the divider lines are painted later from the window's size at that moment.
 */
#include "common/ui/AboutBox.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/Theme.h"

CDlgAboutVexmoor::CDlgAboutVexmoor(wxWindow* parent, const AboutBoxTexts& about)
    : wxDialog(parent, about.dialogId, ui::ToWx(about.caption)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* banner = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(420, 60));
  banner->SetBackgroundColour(ui::ToColour(ui::RGB(2, 112, 210)));
  auto* bannerText = new wxStaticText(banner, wxID_ANY, ui::ToWx(about.banner));
  bannerText->SetForegroundColour(*wxWHITE);
  bannerText->SetFont(bannerText->GetFont().Bold().Scaled(1.8f));
  auto* bannerSizer = new wxBoxSizer(wxVERTICAL);
  // Equal stretch above and below keeps the banner text vertically centred.
  bannerSizer->AddStretchSpacer();
  bannerSizer->Add(bannerText, 0, wxLEFT, 12);
  bannerSizer->AddStretchSpacer();
  banner->SetSizer(bannerSizer);
  sizer->Add(banner, 0, wxEXPAND);

  auto* body = new wxBoxSizer(wxVERTICAL);
  const std::string lines[3] = {about.product, about.version, about.copyright};
  for (int i = 0; i < 3; ++i) {
    auto* text = new wxStaticText(this, about.ids[i], ui::ToWx(lines[i]));
    if (about.boldTexts) text->SetFont(text->GetFont().Bold());
    // The last line gets 8 pixels beneath it instead of 4, which sets the links apart from the
    // text.
    body->Add(text, 0, wxBOTTOM, i == 2 ? 8 : 4);
  }
  body->Add(new ui::LinkButton(this, about.ids[3], about.webSite, about.webSite), 0, wxBOTTOM, 4);
  body->Add(new ui::LinkButton(this, about.ids[4], about.supportMail, "mailto:" + about.supportMail), 0, wxBOTTOM, 4);
  body->Add(new ui::LinkButton(this, about.ids[5], about.salesMail, "mailto:" + about.salesMail), 0, wxBOTTOM, 4);
  sizer->Add(body, 0, wxALL, 12);
  if (about.dividerLines) sizer->AddSpacer(20);
  sizer->Add(CreateButtonSizer(wxOK), 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(sizer);
  ui::ApplyLook(this);
  if (about.dividerLines) {
    // The positions are worked out at each paint: a client height of 300 puts the lines at y = 160
    // and y = 250.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize client = GetClientSize();
      dc.DrawLine(0, client.GetHeight() / 2 + 10, client.GetWidth(), client.GetHeight() / 2 + 10);
      dc.DrawLine(0, client.GetHeight() - 50, client.GetWidth(), client.GetHeight() - 50);
    });
  }
}
