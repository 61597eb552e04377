#pragma once
// The consoles' About box: a banner across the top, the product, version and copyright lines, the
// maker's web site and the support and sales addresses as links, and OK. Each console gives its
// own texts and control ids.
#include <wx/dialog.h>

#include <string>

struct AboutBoxTexts {
  std::string caption;
  std::string banner;     // the product's name in the banner
  std::string product;
  std::string version;
  std::string copyright;
  std::string webSite;
  std::string supportMail;
  std::string salesMail;
  int dialogId = wxID_ANY;
  // The controls: product, version and copyright lines, then the web, support and sales links.
  int ids[6] = {wxID_ANY, wxID_ANY, wxID_ANY, wxID_ANY, wxID_ANY, wxID_ANY};
  bool boldTexts = false;  // the three lines in the bold font
  // Two lines across the box: one at half the height plus 10 pixels, one 50 pixels above the
  // bottom edge.
  bool dividerLines = false;
};

class CDlgAboutVexmoor : public wxDialog {
 public:
  CDlgAboutVexmoor(wxWindow* parent, const AboutBoxTexts& about);
};
