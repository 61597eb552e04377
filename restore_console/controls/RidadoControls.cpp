/*
 * Adjusts stock wxWidgets controls: a text that resizes a check box found by id, a text with its
 * own font, and a splitter that swallows mouse events while locked.
 */
#include "restore_console/controls/RidadoControls.h"

#include <wx/dcclient.h>

CRidadoGroupStatic::CRidadoGroupStatic(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxStaticText(parent, id, label) {}

void CRidadoGroupStatic::AttachCheckBox(wxWindow* dialog, int checkBoxId, int margin) {
  dialog_ = dialog;
  checkBoxId_ = checkBoxId;
  if (!dialog || checkBoxId < 1) return;
  wxWindow* check = dialog->FindWindow(checkBoxId);
  if (!check) return;
  const wxRect rect = check->GetRect();  // in the dialog's client coordinates
  // The device context belongs to this text, so the check box's font must be set on it before
  // measuring, or the width would come from the wrong font.
  wxClientDC dc(this);
  dc.SetFont(check->GetFont());
  const int textWidth = dc.GetTextExtent(check->GetLabel()).GetWidth();
  // A text 90 wide with margin 20 gives 112; with margin 30 it gives 120.
  check->SetSize(rect.GetX(), rect.GetY(), AttachedCheckBoxWidth(textWidth, margin), rect.GetHeight());
  check->Refresh();
}

CStaticDescreption::CStaticDescreption(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxStaticText(parent, id, label) {}

void CStaticDescreption::SetDescriptionFont(const wxFont& font) {
  font_ = font;
  SetFont(font_);
}

CUsefulSplitterWnd::CUsefulSplitterWnd(wxWindow* parent, wxWindowID id)
    : wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE) {
  // A press on a locked bar starts no drag, and moves over it show no split cursor.
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    // Skip hands the event on to the splitter's own handler; without it the press ends here.
    if (!m_bLocked) event.Skip();
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    if (!m_bLocked) event.Skip();
  });
}

bool CUsefulSplitterWnd::OnSashPositionChange(int newSashPosition) {
  // A second guard: while locked, the base class is not even asked.
  return !m_bLocked && wxSplitterWindow::OnSashPositionChange(newSashPosition);
}
