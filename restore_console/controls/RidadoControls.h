#pragma once
// Three small controls of the restore console's export, save and import dialogs: a group-box text
// that carries a check box, a description text with a font of its own, and a splitter whose bars
// can be locked.
#include <wx/font.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include "restore_console/controls/ControlRules.h"

class CRidadoGroupStatic : public wxStaticText {
 public:
  CRidadoGroupStatic(wxWindow* parent, wxWindowID id, const wxString& label);
  // Sizes the dialog's check box `checkBoxId` to its text (measured in the check box's own font)
  // plus the margin, at its place and height. A null dialog or an id below 1 changes nothing.
  void AttachCheckBox(wxWindow* dialog, int checkBoxId, int margin);

 private:
  wxWindow* dialog_ = nullptr;
  int checkBoxId_ = 0;
};

class CStaticDescreption : public wxStaticText {
 public:
  CStaticDescreption(wxWindow* parent, wxWindowID id, const wxString& label);
  // The control keeps the font for as long as it lives.
  void SetDescriptionFont(const wxFont& font);

 private:
  wxFont font_;
};

class CUsefulSplitterWnd : public wxSplitterWindow {
 public:
  CUsefulSplitterWnd(wxWindow* parent, wxWindowID id = wxID_ANY);
  // While locked the bars cannot be dragged and the split cursor is not shown. Locked after
  // construction.
  bool m_bLocked = true;

 protected:
  bool OnSashPositionChange(int newSashPosition) override;
};
