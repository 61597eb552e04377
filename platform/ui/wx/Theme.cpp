/*
 * Converts between the kit's colours and wx's, paints the current look over a tree of windows, and
 * draws small marks and focus rectangles. The look is asked for afresh at each call, so after a
 * change of look a repaint or another ApplyLook is enough to pick it up.
 */
#include "platform/ui/wx/Theme.h"

#include <wx/dcmemory.h>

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
  // Only panels and top-level windows are descended into; children of other windows need a call of
  // their own.
  if (dynamic_cast<wxPanel*>(window) || dynamic_cast<wxTopLevelWindow*>(window)) {
    for (wxWindow* child : window->GetChildren()) ApplyLook(child);
  }
  window->Refresh();
}

wxBitmap MarkPicture(int size, const MarkPictureStyle& style, const wxString& mark) {
  wxBitmap bitmap(size, size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(style.background));
  dc.Clear();
  dc.SetBrush(wxBrush(style.fill));
  dc.SetPen(style.border.IsOk() ? wxPen(style.border) : *wxTRANSPARENT_PEN);
  dc.DrawRoundedRectangle(1, 1, size - 2, size - 2, style.radius);
  if (!mark.empty()) {
    // Bold returns a new font, so the shared stock font keeps its size.
    wxFont font = wxNORMAL_FONT->Bold();
    font.SetPixelSize(wxSize(0, style.textHeight > 0 ? style.textHeight : size - 4));
    dc.SetFont(font);
    dc.SetTextForeground(style.text);
    dc.DrawLabel(mark, wxRect(0, 0, size, size), wxALIGN_CENTRE);
  }
  // The bitmap must be released from the DC before others can use it.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// Leaves its pen and brush set in the DC; a caller that draws on must set its own.
void DrawFocusRectangle(wxDC& dc, const wxRect& rect, const wxColour& colour) {
  dc.SetPen(wxPen(colour, 1, wxPENSTYLE_DOT));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(rect);
}

}  // namespace ui
