#pragma once
// Three small controls of the restore console's export, save and import dialogs: a group box whose
// caption line carries the group's radio button or check box, a description text with a font of
// its own (a page's progress line, which the page's worker threads may set), and a splitter whose
// bars can be locked.
#include <wx/font.h>
#include <wx/radiobut.h>
#include <wx/splitter.h>
#include <wx/statbox.h>

#include <memory>

#include "platform/ui/logic/SharedText.h"
#include "platform/ui/wx/SmallControls.h"
#include "restore_console/controls/ControlRules.h"

class CRidadoGroupStatic : public wxStaticBox {
 public:
  // The group box of `caption` (the group's radio button or check box, a child of `parent`), which
  // stands on the box's caption line in place of a text. Radio buttons made one after the other
  // (the first with wxRB_GROUP) stay one choice when each becomes the caption of its own box.
  CRidadoGroupStatic(wxWindow* parent, wxWindowID id, wxWindow* caption);
  // Sizes the dialog's check box `checkBoxId` to its text (measured in the check box's own font)
  // plus the margin, at its place and height, and brings it to the top; the box's own caption
  // window is given that width as its least, the toolkit placing it on the caption line. A null
  // dialog or an id below 1 changes nothing.
  void AttachCheckBox(wxWindow* dialog, int checkBoxId, int margin);

 protected:
#ifdef __WXGTK__
  // A caption that is a window has no text for a keyboard mnemonic to point from.
  bool GTKWidgetNeedsMnemonic() const override { return false; }
#endif

 private:
  wxWindow* dialog_ = nullptr;
  int checkBoxId_ = 0;
};

// The two radio buttons of a page's one choice, each in the kit's bold font and the caption of its
// own group box (the boxes' ids as the pages' templates give them), attached with a margin of 20.
struct CaptionRadioPair {
  wxRadioButton* first = nullptr;
  wxRadioButton* second = nullptr;
  CRidadoGroupStatic* firstBox = nullptr;
  CRidadoGroupStatic* secondBox = nullptr;
};
CaptionRadioPair MakeCaptionRadios(wxWindow* page, int firstId, const wxString& firstText, int firstBoxId,
                                   int secondId, const wxString& secondText, int secondBoxId);

class CStaticDescreption : public ui::SharedLabel {
 public:
  CStaticDescreption(wxWindow* parent, wxWindowID id, std::shared_ptr<ui::SharedText> text);
  // The control keeps the font for as long as it lives.
  void SetDescriptionFont(const wxFont& font);

 private:
  wxFont font_;
};

class CUsefulSplitterWnd : public wxSplitterWindow {
 public:
  // A splitter whose window is not made (yet).
  CUsefulSplitterWnd() = default;
  CUsefulSplitterWnd(wxWindow* parent, wxWindowID id = wxID_ANY);
  // While locked the bars cannot be dragged and the split cursor is not shown. Locked after
  // construction.
  bool m_bLocked = true;

 protected:
  bool OnSashPositionChange(int newSashPosition) override;
};
