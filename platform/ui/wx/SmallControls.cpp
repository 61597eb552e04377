/*
 * Puts wx windows around state that lives beside them: item checks in a logic object, a number in
 * the edit's own text, a full OLE date behind a picker that shows half of it, a label's text in an
 * object shared between threads. User input changes that state first, the window is then refreshed
 * from it, and the caller's callback runs last. Changes through the combo's and the spin's setters
 * leave those callbacks silent. A text set on a worker thread reaches its label through a post to
 * the user-interface thread.
 */
#include "platform/ui/wx/SmallControls.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/valtext.h>
#include <wx/vlbox.h>

#include <algorithm>
#include <atomic>

#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace ui {

// ---- CheckCombo ------------------------------------------------------------------------------

class CheckCombo::ListPopup : public wxVListBox, public wxComboPopup {
 public:
  explicit ListPopup(CheckCombo& owner) : owner_(owner) {}

  // The default-constructed list box gets its window here, when the combo control asks for it.
  // None of the mouse handlers below calls Skip, so the list box's own handling of those events
  // does not run.
  bool Create(wxWindow* parent) override {
    if (!wxVListBox::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE)) return false;
    SetItemCount(owner_.logic_.GetCount());
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      // The item under the pointer flips; the list stays open for more.
      const int index = owner_.logic_.ItemAtPoint(static_cast<int>(GetVisibleRowsBegin()), event.GetY(), ItemHeight());
      if (index >= 0) {
        // The base class no longer moves the selection on a press, so it is moved here; the space
        // bar then acts on the row last clicked.
        SetSelection(index);
        owner_.ToggleByUser(index);
        RefreshRow(static_cast<size_t>(index));
      }
    });
    Bind(wxEVT_LEFT_UP, [](wxMouseEvent&) {});
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_SPACE) {
        const int index = GetSelection();
        if (index >= 0) {
          owner_.ToggleByUser(index);
          RefreshRow(static_cast<size_t>(index));
        }
        return;
      }
      // Closing with Escape undoes nothing: each flip was already applied by ToggleByUser. Keys
      // not handled here are skipped, so the arrows still move the selection.
      if (event.GetKeyCode() == WXK_ESCAPE || event.GetKeyCode() == WXK_RETURN) {
        Dismiss();
        return;
      }
      event.Skip();
    });
    return true;
  }
  wxWindow* GetControl() override { return this; }
  // The closed text cannot be turned back into checks, so text handed over by the combo control is
  // ignored; the checks live in the owner's logic_.
  void SetStringValue(const wxString&) override {}
  wxString GetStringValue() const override { return ToWx(owner_.logic_.GetClosedText()); }
  // The count is read again at each opening, because callers can reach the items through Logic()
  // without passing through AddItem and its Rebind.
  void OnPopup() override {
    SetItemCount(owner_.logic_.GetCount());
    Refresh();
  }
  // Tall enough for all rows plus 4 pixels, but for at least one row and at most maxHeight. With
  // 22-pixel rows, five items ask for 114 pixels and an empty list for 26.
  wxSize GetAdjustedSize(int minWidth, int, int maxHeight) override {
    const int height = static_cast<int>(owner_.logic_.GetCount()) * ItemHeight() + 4;
    return wxSize(minWidth, std::min(std::max(height, ItemHeight() + 4), maxHeight));
  }
  void Rebind() { SetItemCount(owner_.logic_.GetCount()); }

 protected:
  // One height for every row; drawing, hit testing and the popup's size all depend on it. A
  // character height of 16 gives 22.
  int ItemHeight() const { return GetCharHeight() + 6; }
  wxCoord OnMeasureItem(size_t) const override { return ItemHeight(); }
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    const int box = GetCharHeight() + 2;
    // The check box is centred in the row: with a character height of 16 it is 18 pixels high in a
    // row of 22, so it starts 2 pixels down. The const_cast is needed because the renderer takes a
    // non-const window and this method is const.
    wxRect check(rect.x + 3, rect.y + (rect.height - box) / 2, box, box);
    wxRendererNative::Get().DrawCheckBox(const_cast<ListPopup*>(this), dc, check,
                                         owner_.logic_.GetCheck(static_cast<int>(n)) ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    wxRect text = rect;
    text.x = check.GetRight() + 6;
    text.width = rect.GetRight() - text.x;
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    const wxString label = wxControl::Ellipsize(ToWx(owner_.logic_.GetItemText(n)), dc, wxELLIPSIZE_END, text.width);
    dc.DrawLabel(label, text, wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
  }

 private:
  CheckCombo& owner_;
};

CheckCombo::CheckCombo(wxWindow* parent, wxWindowID id)
    : wxComboCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCB_READONLY) {
  QV_UI_THREAD("a check combo");
  // SetPopupControl hands the popup to the combo control, which destroys it; popup_ is a plain
  // pointer for later calls. The call also runs ListPopup::Create, which reads logic_, already
  // constructed by then.
  popup_ = new ListPopup(*this);
  SetPopupControl(popup_);
}

int CheckCombo::AddItem(const std::string& text) {
  QV_UI_THREAD("a check combo");
  const int index = logic_.AddItem(text);
  popup_->Rebind();
  RefreshText();
  return index;
}

// A negative result from the logic leaves the closed text alone and goes back to the caller.
// onCheckChanged is not called for a change made here.
int CheckCombo::SetCheck(int index, bool checked) {
  QV_UI_THREAD("a check combo");
  const int result = logic_.SetCheck(index, checked);
  if (result >= 0) RefreshText();
  return result;
}

// Shared by the mouse and space bar handlers. The closed text is refreshed before the callback, so
// a handler that reads the control sees the new state; a refused toggle does neither.
void CheckCombo::ToggleByUser(int index) {
  QV_UI_THREAD("a check combo");
  if (!logic_.Toggle(index)) return;
  RefreshText();
  if (onCheckChanged) onCheckChanged(index);
}

void CheckCombo::RefreshText() {
  // SetText works on a read-only combo and leaves the popup alone, which SetValue would not.
  SetText(ToWx(logic_.GetClosedText()));
  Refresh();
}

// ---- NumSpin ---------------------------------------------------------------------------------

NumSpin::NumSpin(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  QV_UI_THREAD("a numeric spin");
  edit_ = new wxTextCtrl(this, wxID_ANY, wxT("0"), wxDefaultPosition, wxSize(60, -1), wxTE_RIGHT,
                         wxTextValidator(wxFILTER_DIGITS));
  arrows_ = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // The vetoes below keep the arrows at their starting position, and room on both sides of it lets
  // both directions go on raising events. With the default range starting at 0, the down arrow
  // would have nowhere to go.
  arrows_->SetRange(-1000000, 1000000);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(edit_, 1, wxEXPAND);
  sizer->Add(arrows_, 0, wxEXPAND);
  SetSizer(sizer);
  // The arrows' own position means nothing: the value lives in the edit.
  arrows_->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& event) {
    event.Veto();
    Spin(1);
  });
  arrows_->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& event) {
    event.Veto();
    Spin(-1);
  });
  edit_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_UP) {
      Spin(1);
    } else if (event.GetKeyCode() == WXK_DOWN) {
      Spin(-1);
    } else {
      event.Skip();
    }
  });
  // Runs for typing and for Spin, but not for SetValue, which changes the text without an event.
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (onChanged) onChanged();
  });
}

// The bounds and the step go to the logic alone; the text on show stays as it is until the next
// SetValue or Spin.
void NumSpin::SetRange(double lower, double upper) { logic_.SetRange(lower, upper); }
void NumSpin::SetStep(double step) { logic_.SetStep(step); }

void NumSpin::SetDecimals(int decimals) {
  logic_.SetDecimals(decimals);
  // The validator filters typing: 2 decimals select the numeric filter, 0 the digits filter. The
  // window keeps its own copy, so a temporary will do.
  edit_->SetValidator(wxTextValidator(decimals > 0 ? wxFILTER_NUMERIC : wxFILTER_DIGITS));
}

void NumSpin::SetValue(double value) {
  QV_UI_THREAD("a numeric spin");
  edit_->ChangeValue(ToWx(logic_.TextOf(value)));
}

// Parses whatever the edit holds now, half-typed text included. The parser is static and knows no
// bounds, so a typed number is not clamped here.
double NumSpin::GetValue() const { return NumSpinLogic::ValueOfText(FromWx(edit_->GetValue())); }

void NumSpin::Spin(int delta) {
  QV_UI_THREAD("a numeric spin");
  // Starts from the text, so a number just typed is the one stepped. SetValue, unlike ChangeValue,
  // raises the text event and so calls onChanged.
  edit_->SetValue(ToWx(logic_.Spin(FromWx(edit_->GetValue()), delta)));
}

// ---- Date and time pickers -------------------------------------------------------------------

namespace {

// An OLE date that is not valid shows as the current moment. Months count from 1 in OLE dates and
// from 0 in wx: March is 3 there and 2 here.
wxDateTime ToWxDate(const COleDateTime& value) {
  if (value.GetStatus() != COleDateTime::valid) return wxDateTime::Now();
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(value.GetDay()),
                    static_cast<wxDateTime::Month>(value.GetMonth() - 1), value.GetYear(),
                    static_cast<wxDateTime::wxDateTime_t>(value.GetHour()),
                    static_cast<wxDateTime::wxDateTime_t>(value.GetMinute()),
                    static_cast<wxDateTime::wxDateTime_t>(value.GetSecond()));
}

}  // namespace

namespace {

// The pickers' fields keep Enter for themselves; in a dialog it presses the default button, as it
// does in the dialog's other fields. Seen before the field sees the key.
void PassEnterToDefaultButton(wxWindow& picker) {
  picker.Bind(wxEVT_CHAR_HOOK, [&picker](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Looked up at each key press, since the default button may change after the picker is made. A
    // default item that is not a wxButton counts as none.
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&picker));
    auto* button = top ? dynamic_cast<wxButton*>(top->GetDefaultItem()) : nullptr;
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers() || !button || !button->IsEnabled() ||
        !button->IsShownOnScreen()) {
      // Skipping hands the key on to the field: other keys, Enter with a modifier, and Enter while
      // the button is missing, disabled or hidden.
      event.Skip();
      return;
    }
    // Built as the button's own click event, so handlers on the button or its parents see an
    // ordinary press. It is processed before this handler returns, and the field never gets the
    // key.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  });
}

}  // namespace

DatePicker::DatePicker(wxWindow* parent, wxWindowID id)
    : wxDatePickerCtrl(parent, id, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY),
      value_(COleDateTime::GetCurrentTime()) {
  wxDatePickerCtrl::SetValue(ToWxDate(value_));
  PassEnterToDefaultButton(*this);
}

void DatePicker::SetDateTime(const COleDateTime& value) {
  QV_UI_THREAD("a date picker");
  // Kept whole because the control shows no time of day; GetDateTime takes the time from here.
  value_ = value;
  wxDatePickerCtrl::SetValue(ToWxDate(value));
}

// Joins the date on show to the time in value_: a value at 14:30:00 with day 9 picked gives day 9
// at 14:30:00. If the control has no valid date, value_ comes back unchanged.
COleDateTime DatePicker::GetDateTime() const {
  const wxDateTime shown = GetValue();
  if (!shown.IsValid()) return value_;
  COleDateTime result;
  result.SetDateTime(shown.GetYear(), shown.GetMonth() + 1, shown.GetDay(), value_.GetHour(), value_.GetMinute(),
                     value_.GetSecond());
  return result;
}

TimePicker::TimePicker(wxWindow* parent, wxWindowID id)
    : wxTimePickerCtrl(parent, id, wxDefaultDateTime), value_(COleDateTime::GetCurrentTime()) {
  wxTimePickerCtrl::SetValue(ToWxDate(value_));
  PassEnterToDefaultButton(*this);
}

void TimePicker::SetDateTime(const COleDateTime& value) {
  QV_UI_THREAD("a time picker");
  value_ = value;
  wxTimePickerCtrl::SetValue(ToWxDate(value));
}

// The reverse of DatePicker: hours, minutes and seconds come from the control, the date from
// value_. If the control gives no time, value_ is returned as it stands.
COleDateTime TimePicker::GetDateTime() const {
  int hour = 0, minute = 0, second = 0;
  if (!GetTime(&hour, &minute, &second)) return value_;
  COleDateTime result;
  // OLE dates start at year 100, so an invalid value or an earlier year has no date to keep, and
  // the result is set from the time alone.
  if (value_.GetStatus() == COleDateTime::valid && value_.GetYear() >= 100) {
    result.SetDateTime(value_.GetYear(), value_.GetMonth(), value_.GetDay(), hour, minute, second);
  } else {
    result.SetTime(hour, minute, second);
  }
  return result;
}

// ---- Group boxes and links -------------------------------------------------------------------

wxStaticBox* MakeGroupBox(wxWindow* parent, const std::string& caption) {
  auto* box = new wxStaticBox(parent, wxID_ANY, ToWx(caption));
  box->SetFont(box->GetFont().Bold());
  return box;
}

wxStaticBox* MakeCheckGroupBox(wxWindow* parent, const std::string& caption, wxCheckBox** checkBox) {
  // The check box is the box's first line (GTK cannot take a check box as a frame's label).
  auto* box = new wxStaticBox(parent, wxID_ANY, wxEmptyString);
  auto* check = new wxCheckBox(box, wxID_ANY, ToWx(caption));
  check->SetFont(check->GetFont().Bold());
  // A caller with no use for the check box may pass null; the box owns it either way.
  if (checkBox) *checkBox = check;
  return box;
}

// The handler does not skip the event, which tells the wx control that the click was dealt with
// and keeps it from launching a browser as well.
LinkButton::LinkButton(wxWindow* parent, wxWindowID id, const std::string& text, const std::string& address)
    : wxHyperlinkCtrl(parent, id, ToWx(text), ToWx(address)) {
  // The kit opens the address itself, so that the desktop handler (and the tests' hook) decide.
  Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { Click(); });
}

void LinkButton::SetAddress(const std::string& address) { SetURL(ToWx(address)); }

std::string LinkButton::GetAddress() const { return FromWx(GetURL()); }

// The link is marked visited when the address opened, and a failed attempt clears the mark. The
// error text is dropped; callers get the result alone.
bool LinkButton::Click() {
  std::string error;
  const bool opened = OpenDocument(GetAddress(), error);
  SetVisited(opened);
  return opened;
}

// ---- SharedLabel -----------------------------------------------------------------------------

struct SharedLabel::Link {
  // Set to null when the label is destroyed. A queued update holds the Link itself, so it can
  // still look here after the label has gone.
  SharedLabel* label = nullptr;  // user-interface thread only
  // True from a text change until its update starts, so a burst of changes queues one update:
  // three texts set before it runs give one post, and the label shows the third.
  std::atomic<bool> pending{false};
};

// A null text gets the label a SharedText of its own, so text_ is never null afterwards.
SharedLabel::SharedLabel(wxWindow* parent, wxWindowID id, std::shared_ptr<SharedText> text)
    : wxStaticText(parent, id, wxEmptyString), text_(text ? std::move(text) : std::make_shared<SharedText>()),
      link_(std::make_shared<Link>()) {
  QV_UI_THREAD("a label");
  link_->label = this;
  SetLabel(ToWx(text_->Get()));
  // The text keeps the listener, so a strong pointer to the text inside it would form a cycle and
  // neither would be freed. The weak link also lets a late call find the label's Link gone.
  std::weak_ptr<Link> weak = link_;
  std::weak_ptr<SharedText> weakText = text_;
  text_->SetListener([weak, weakText] {
    auto link = weak.lock();
    if (!link || link->pending.exchange(true)) return;
    auto update = [link, weakText] {
      // Cleared before the text is read. A change that comes after the read then queues another
      // update; cleared afterwards, such a change could be missed.
      link->pending = false;
      auto text = weakText.lock();
      if (link->label && text) link->label->SetLabel(ToWx(text->Get()));
    };
    if (PostToUiThread(update)) return;
    // The post failed. With no user-interface thread set up, the main thread updates the label
    // directly; otherwise pending is cleared, or every later change would be taken for one already
    // queued.
    if (!HasUiThread() && wxThread::IsMain()) {
      update();
    } else {
      link->pending = false;
    }
  });
}

SharedLabel::~SharedLabel() {
  // Updates already queued find null and do nothing. The shared text may outlive the label, so its
  // listener is taken off too.
  link_->label = nullptr;
  text_->SetListener(nullptr);
}

// ---- CaptionBar ------------------------------------------------------------------------------

CaptionBar::CaptionBar(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  // The buffered paint DC needs this style; the system then erases nothing, and OnPaint has to
  // fill the whole area.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_container.DisableSelfFocus();  // a line of text, nothing to work with the keys
  SetFont(GetFont().Bold().Larger());
  // Measured after the font is set, since the height comes from the larger bold font: a character
  // height of 20 gives 32. The width is left to the sizer.
  SetMinSize(wxSize(-1, GetCharHeight() + 12));
  UseLookColours();
  Bind(wxEVT_PAINT, &CaptionBar::OnPaint, this);
}

void CaptionBar::SetText(const std::string& text) {
  QV_UI_THREAD("a caption bar");
  if (text == text_) return;
  text_ = text;
  Refresh();
}

void CaptionBar::SetColours(Rgb background, Rgb text) {
  // The window's own two colours are the store that OnPaint reads.
  SetBackgroundColour(ToColour(background));
  SetForegroundColour(ToColour(text));
  Refresh();
}

// Copies the look's colours as they are now; after a change of look it has to be called again.
void CaptionBar::UseLookColours() {
  const LookColours look = CurrentLookColours();
  SetColours(look.captionBar, look.captionBarText);
}

void CaptionBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  wxRect area = GetClientRect();
  // Leaves 8 pixels free at each side: a strip 300 wide has 284 for text. Ellipsize measures with
  // the DC's font, so the font has to be set before this point.
  area.Deflate(8, 0);
  dc.DrawLabel(wxControl::Ellipsize(ToWx(text_), dc, wxELLIPSIZE_END, area.width), area,
               wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
}

}  // namespace ui
