#pragma once
// The header strip above the Backup Jobs page and its panes: a coloured box with a heading, a
// sub-heading and command buttons whose clicks are posted to the owner as WM_INFOBOX_COMMAND.
#include <wx/panel.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backup_console/shell/ConsolePages.h"

struct HeaderStripButton {
  std::intptr_t command = 0;
  std::string caption;
  std::string tooltip;
};

struct HeaderStripSetup {
  wxColour frameColour;
  std::string heading;
  std::string subHeading;
  wxColour headingColour;
  bool paneStyle = false;  // panes: a slim strip; pages: a tall one with the sub-heading
  std::vector<HeaderStripButton> buttons;
};

class JobsHeaderStrip : public wxPanel {
 public:
  // Every strip has the help button (32872) before its own buttons. A click posts the command
  // with `lParam` through `toOwner`.
  JobsHeaderStrip(wxWindow* parent, const HeaderStripSetup& setup, InfoBoxCommandSink toOwner, std::intptr_t lParam);
  // The button of a command, for the tests' clicks; null when the strip has none.
  wxWindow* ButtonOf(std::intptr_t command) const;

 private:
  std::vector<std::pair<std::intptr_t, wxWindow*>> buttons_;
};
