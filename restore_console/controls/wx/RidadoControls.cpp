#include "restore_console/controls/wx/RidadoControls.h"

#include <wx/dcclient.h>

CRidadoGroupStatic::CRidadoGroupStatic(wxWindow* parent, wxWindowID id, wxWindow* caption)
    : wxStaticBox(parent, id, caption) {}

void CRidadoGroupStatic::AttachCheckBox(wxWindow* dialog, int checkBoxId, int margin) {
  dialog_ = dialog;
  checkBoxId_ = checkBoxId;
  if (!dialog || checkBoxId < 1) return;
  wxWindow* check = dialog->FindWindow(checkBoxId);
  if (!check) return;
  const wxRect rect = check->GetRect();
  wxClientDC dc(this);
  dc.SetFont(check->GetFont());
  const int textWidth = dc.GetTextExtent(check->GetLabel()).GetWidth();
  const int width = AttachedCheckBoxWidth(textWidth, margin);
  if (check->GetParent() == this) {
    // The box's own caption: the toolkit places it on the caption line and gives it its room,
    // at least this width.
    check->SetMinSize(wxSize(width, -1));
  } else {
    check->SetSize(rect.GetX(), rect.GetY(), width, rect.GetHeight());
  }
  check->Raise();
  check->Refresh();
}

CaptionRadioPair MakeCaptionRadios(wxWindow* page, int firstId, const wxString& firstText, int firstBoxId,
                                   int secondId, const wxString& secondText, int secondBoxId) {
  CaptionRadioPair pair;
  // Made one after the other, so that they are one choice wherever their boxes stand.
  pair.first = new wxRadioButton(page, firstId, firstText, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  pair.second = new wxRadioButton(page, secondId, secondText);
  for (wxRadioButton* radio : {pair.first, pair.second}) radio->SetFont(radio->GetFont().Bold());
  pair.firstBox = new CRidadoGroupStatic(page, firstBoxId, pair.first);
  pair.secondBox = new CRidadoGroupStatic(page, secondBoxId, pair.second);
  pair.firstBox->AttachCheckBox(page, firstId, 20);
  pair.secondBox->AttachCheckBox(page, secondId, 20);
  return pair;
}

CStaticDescreption::CStaticDescreption(wxWindow* parent, wxWindowID id, std::shared_ptr<ui::SharedText> text)
    : ui::SharedLabel(parent, id, std::move(text)) {}

void CStaticDescreption::SetDescriptionFont(const wxFont& font) {
  font_ = font;
  SetFont(font_);
}

CUsefulSplitterWnd::CUsefulSplitterWnd(wxWindow* parent, wxWindowID id)
    : wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE) {
  // A press on a locked bar starts no drag, and moves over it show no split cursor.
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    if (!m_bLocked) event.Skip();
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    if (!m_bLocked) event.Skip();
  });
}

bool CUsefulSplitterWnd::OnSashPositionChange(int newSashPosition) {
  return !m_bLocked && wxSplitterWindow::OnSashPositionChange(newSashPosition);
}
