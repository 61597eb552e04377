#pragma once
// The kit's small controls: check combo, numeric spin, date and time pickers, group boxes, link
// buttons, labels that worker threads may set, and the caption bar.
#include <wx/checkbox.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/logic/Colour.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/logic/SmallControls.h"
#include "platform/win/OleDateTime.h"

namespace ui {

// A drop-down list whose items carry check boxes. A click on an item (or the space bar) flips its
// check and leaves the list open; the closed field shows the checked items joined by the list
// separator.
class CheckCombo : public wxComboCtrl {
 public:
  CheckCombo(wxWindow* parent, wxWindowID id = wxID_ANY);
  CheckComboLogic& Logic() { return logic_; }
  int AddItem(const std::string& text);
  int SetCheck(int index, bool checked);
  bool GetCheck(int index) const { return logic_.GetCheck(index); }
  // What the closed field shows (and what reading the control's text gives).
  std::string GetClosedText() const { return logic_.GetClosedText(); }
  // A check flipped by the user, as a click on the open list does.
  void ToggleByUser(int index);
  // Every check the user changes.
  std::function<void(int index)> onCheckChanged;

 private:
  class ListPopup;
  void RefreshText();
  CheckComboLogic logic_;
  ListPopup* popup_ = nullptr;
};

// A number edit with up and down arrows: between bounds, by a step, never wrapping. With no
// decimals the edit takes digits only.
class NumSpin : public wxPanel {
 public:
  NumSpin(wxWindow* parent, wxWindowID id = wxID_ANY);
  void SetRange(double lower, double upper);
  void SetStep(double step);
  void SetDecimals(int decimals);
  void SetValue(double value);
  double GetValue() const;
  wxTextCtrl* GetEdit() { return edit_; }
  // An arrow as the user presses it: +1 up, -1 down.
  void Spin(int delta);
  std::function<void()> onChanged;

 private:
  NumSpinLogic logic_;
  wxTextCtrl* edit_ = nullptr;
  wxSpinButton* arrows_ = nullptr;
};

// A date picker (short date) whose value is an OLE date: it changes the date and keeps the time
// of day the value held.
class DatePicker : public wxDatePickerCtrl {
 public:
  DatePicker(wxWindow* parent, wxWindowID id = wxID_ANY);
  void SetDateTime(const COleDateTime& value);
  COleDateTime GetDateTime() const;

 private:
  COleDateTime value_;
};

// A time picker whose value is an OLE date: it changes the time of day and keeps the date.
class TimePicker : public wxTimePickerCtrl {
 public:
  TimePicker(wxWindow* parent, wxWindowID id = wxID_ANY);
  void SetDateTime(const COleDateTime& value);
  COleDateTime GetDateTime() const;

 private:
  COleDateTime value_;
};

// A group box with a bold caption.
wxStaticBox* MakeGroupBox(wxWindow* parent, const std::string& caption);
// A group box led by a check box (made as the box's child; put it first in the box's sizer).
wxStaticBox* MakeCheckGroupBox(wxWindow* parent, const std::string& caption, wxCheckBox** checkBox);

// A link showing a text and opening an address with the desktop's handler ("mailto:" included).
class LinkButton : public wxHyperlinkCtrl {
 public:
  LinkButton(wxWindow* parent, wxWindowID id, const std::string& text, const std::string& address);
  void SetAddress(const std::string& address);
  std::string GetAddress() const;
  // A click as the user makes it; false when the address could not be opened.
  bool Click();
};

// A label that shows a text any thread may set; it repaints on the user-interface thread.
class SharedLabel : public wxStaticText {
 public:
  SharedLabel(wxWindow* parent, wxWindowID id, std::shared_ptr<SharedText> text);
  ~SharedLabel() override;
  std::shared_ptr<SharedText> Text() { return text_; }

 private:
  struct Link;
  std::shared_ptr<SharedText> text_;
  std::shared_ptr<Link> link_;
};

// A strip with one line of text in its own colours, across the top of a frame's client area.
class CaptionBar : public wxPanel {
 public:
  CaptionBar(wxWindow* parent, wxWindowID id = wxID_ANY);
  void SetText(const std::string& text);
  std::string GetText() const { return text_; }
  void SetColours(Rgb background, Rgb text);
  // The colours of the current look.
  void UseLookColours();

 private:
  void OnPaint(wxPaintEvent& event);
  std::string text_;
};

}  // namespace ui
