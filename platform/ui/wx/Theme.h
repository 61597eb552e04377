#pragma once
// The current look applied to wx windows.
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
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

// A small picture drawn by the kit where a program has none of its own: a rounded square in a
// colour with a mark (a letter or sign) in its middle.
struct MarkPictureStyle {
  wxColour background = *wxWHITE;  // around the square
  wxColour fill;
  wxColour border;  // none when not valid
  wxColour text = *wxWHITE;
  int radius = 2;
  int textHeight = 0;  // pixels; 0: the square's size less 4
};
wxBitmap MarkPicture(int size, const MarkPictureStyle& style, const wxString& mark);

// The dotted rectangle of a control that holds the keyboard focus and draws itself (the theme's
// own focus drawing shows nothing on some of the desktop's themes).
void DrawFocusRectangle(wxDC& dc, const wxRect& rect, const wxColour& colour);

}  // namespace ui
