#pragma once
// The current look applied to wx windows.
#include <wx/colour.h>
#include <wx/window.h>

#include "platform/ui/logic/Looks.h"

namespace ui {

wxColour ToColour(Rgb rgb);
Rgb FromColour(const wxColour& colour);
// The colours of the look that is current now.
LookColours CurrentLookColours();
// Gives the window and its panels, texts and boxes the current look's face and text colours.
// Edits, lists and the kit's own controls keep theirs (they follow the look themselves).
void ApplyLook(wxWindow* window);

}  // namespace ui
