#include "platform/ui/wx/Theme.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace ui {

wxColour ToColour(Rgb rgb) { return wxColour(rgb.r, rgb.g, rgb.b); }

Rgb FromColour(const wxColour& colour) { return RGB(colour.Red(), colour.Green(), colour.Blue()); }

LookColours CurrentLookColours() { return ColoursOfLook(GetCurrentLook()); }

void ApplyLook(wxWindow* window) {
  if (!window) return;
  const LookColours look = CurrentLookColours();
  const bool plain = dynamic_cast<wxPanel*>(window) || dynamic_cast<wxStaticText*>(window) ||
                     dynamic_cast<wxStaticBox*>(window) || dynamic_cast<wxCheckBox*>(window) ||
                     dynamic_cast<wxRadioButton*>(window) || dynamic_cast<wxTopLevelWindow*>(window);
  if (plain) {
    window->SetBackgroundColour(ToColour(look.face));
    window->SetForegroundColour(ToColour(look.text));
  }
  if (dynamic_cast<wxPanel*>(window) || dynamic_cast<wxTopLevelWindow*>(window)) {
    for (wxWindow* child : window->GetChildren()) ApplyLook(child);
  }
  window->Refresh();
}

}  // namespace ui
