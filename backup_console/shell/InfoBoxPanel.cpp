#include "backup_console/shell/InfoBoxPanel.h"

#include <algorithm>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/textwrapper.h>
#include <wx/tooltip.h>
#include <wx/weakref.h>

#include "backup_console/shell/ConsoleImages.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

// ---- CRidadoImageButton ------------------------------------------------------------------------

namespace {
wxWindowID WindowIdFor(int commandId) { return commandId > 0 && commandId < 32767 ? commandId : wxID_ANY; }
// Pixels the kit's wrapping keeps clear of the sub heading's right edge.
constexpr int kWrapMargin = 4;
// Below this room the sub heading is not broken into lines.
constexpr int kLeastWrapWidth = 120;
}  // namespace

CRidadoImageButton::CRidadoImageButton(wxWindow* parent, int commandId, const wxPoint& pos)
    : wxControl(parent, WindowIdFor(commandId), pos, wxDefaultSize, wxBORDER_NONE), commandId_(commandId) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_HAND));
  Bind(wxEVT_PAINT, &CRidadoImageButton::OnPaint, this);
  // Each event changes the state, and the button repaints when its look changed.
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
    const auto before = state_.GetLook();
    state_.PointerEntered();
    RepaintIfChanged(before);
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    const auto before = state_.GetLook();
    state_.PointerLeft();
    RepaintIfChanged(before);
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    const auto before = state_.GetLook();
    state_.PointerMoved(GetClientRect().Contains(event.GetPosition()));
    RepaintIfChanged(before);
    event.Skip();
  });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { state_.Pressed(); });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { state_.Pressed(); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    if (state_.Released(GetClientRect().Contains(event.GetPosition()))) SendClick();
  });
  Bind(wxEVT_KEY_DOWN, &CRidadoImageButton::OnKey, this);
  // The focus rectangle comes and goes with the focus.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    Refresh();
    event.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    Refresh();
    event.Skip();
  });
  // The dialog a click opened held the pointer; the button heard nothing of where it went.
  ui::CallAfterEachModalDialog(this, [this] { LookAgainWherePointerIs(); });
}

void CRidadoImageButton::SendClick() {
  wxCommandEvent command(wxEVT_BUTTON, commandId_);
  command.SetEventObject(this);
  ProcessWindowEvent(command);
}

void CRidadoImageButton::OnKey(wxKeyEvent& event) {
  // Space clicks the button that has the focus; Enter stays the window's (its default button), so
  // that a page whose first control is a strip button still goes on by Enter.
  const int key = event.GetKeyCode();
  const bool press = key == WXK_SPACE || key == WXK_NUMPAD_SPACE;
  if (!press || event.HasAnyModifiers() || !IsEnabled()) {
    event.Skip();
    return;
  }
  SendClick();
}

bool CRidadoImageButton::PointerInside(const wxPoint& screenPosition) const {
  return IsShownOnScreen() && GetScreenRect().Contains(screenPosition);
}

void CRidadoImageButton::LookAgainWherePointerIs() {
  const auto before = state_.GetLook();
  state_.Resync(PointerInside(wxGetMousePosition()));
  RepaintIfChanged(before);
}

void CRidadoImageButton::RepaintIfChanged(ImageButtonState::Look before) {
  if (state_.GetLook() != before) Refresh();
}

void CRidadoImageButton::SetImageButtonLook(int image, int hotImage) {
  image_ = image;
  hotImage_ = hotImage;
  normal_ = ConsoleImage(image);
  hotBitmap_ = ConsoleImage(hotImage);
  disabled_ = normal_.ConvertToDisabled();
  const wxSize size = normal_.GetSize();
  SetMinSize(size);
  SetSize(size);
  InvalidateBestSize();
  Refresh();
}

void CRidadoImageButton::SetTooltip(const std::string& text, const std::string& description) {
  tooltipText_ = text;
  tooltipDescription_ = description;
  std::string tip = text;
  if (!description.empty()) tip += tip.empty() ? description : "\n" + description;
  if (tip.empty()) {
    UnsetToolTip();
  } else {
    SetToolTip(ui::ToWx(tip));
  }
}

void CRidadoImageButton::DoEnable(bool enable) {
  wxControl::DoEnable(enable);
  state_.SetEnabled(enable);
  // Enabled again (a modal dialog has ended, or the owner enabled it): the pointer may have come
  // or gone meanwhile.
  if (enable) state_.Resync(PointerInside(wxGetMousePosition()));
  Refresh();
}

wxSize CRidadoImageButton::DoGetBestClientSize() const {
  return normal_.IsOk() ? normal_.GetSize() : wxSize(16, 16);
}

void CRidadoImageButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  // The button has no ground of its own: the strip's colour shows around the picture.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const ImageButtonState::Look look = state_.GetLook();
  const wxBitmap& picture = look == ImageButtonState::Look::Disabled
                                ? disabled_
                                : (look == ImageButtonState::Look::Hot && hotBitmap_.IsOk() ? hotBitmap_ : normal_);
  if (!picture.IsOk()) return;
  const wxSize client = GetClientSize();
  dc.DrawBitmap(picture, (client.x - picture.GetWidth()) / 2, (client.y - picture.GetHeight()) / 2, true);
  if (HasFocus()) ui::DrawFocusRectangle(dc, wxRect(client), ui::ToColour(ui::CurrentLookColours().windowText));
}

// ---- InfoBoxPanel ------------------------------------------------------------------------------

std::string InfoBoxLines(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // "\n\r" and "\r\n" are one line break; a lone "\r" is one too.
      const bool afterBreak = i > 0 && text[i - 1] == '\n';
      const bool beforeBreak = i + 1 < text.size() && text[i + 1] == '\n';
      if (!afterBreak && !beforeBreak) lines += '\n';
      continue;
    }
    lines += c;
  }
  return lines;
}

InfoBoxPanel::InfoBoxPanel(wxWindow* parent, CDlgRidadoInfoBox box, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      box_(std::move(box)) {
  QV_UI_THREAD("a header strip");
  SetBackgroundColour(box_.GetFill() ? ui::ToColour(box_.GetFrameColour()) : *wxWHITE);
  Bind(wxEVT_PAINT, &InfoBoxPanel::OnPaint, this);

  help_ = new CRidadoImageButton(this, CDlgRidadoInfoBox::kHelpCommand);
  help_->SetImageButtonLook(CDlgRidadoInfoBox::kHelpImage, CDlgRidadoInfoBox::kHelpHotImage);
  help_->SetTooltip(box_.GetHelpTooltip(), box_.GetHelpDescription());
  help_->Show(box_.IsHelpShown());
  buttons_[CDlgRidadoInfoBox::kHelpCommand] = help_;

  const wxFont headingFont(wxFontInfo(wxSize(0, 20)).Family(wxFONTFAMILY_SWISS).Bold());
  wxClientDC measure(this);
  measure.SetFont(headingFont);
  const int headingHeight = measure.GetCharHeight() + 2;
  const InfoBoxGeometry initial = CDlgRidadoInfoBox::InitialGeometry(help_->GetSize().x, headingHeight);
  help_->Move(initial.help.x, initial.help.y);

  heading_ = new wxStaticText(this, 1081, ui::ToWx(InfoBoxLines(box_.GetHeading())),
                              wxPoint(initial.heading.x, initial.heading.y),
                              wxSize(initial.heading.width, initial.heading.height),
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  heading_->SetFont(headingFont);
  heading_->SetForegroundColour(ui::ToColour(box_.GetHeadingColour()));
  heading_->Show(box_.IsHeadingShown());
  subHeading_ = new wxStaticText(this, 1082, ui::ToWx(InfoBoxLines(box_.GetSubHeading())),
                                 wxPoint(initial.subHeading.x, initial.subHeading.y),
                                 wxSize(initial.subHeading.width, initial.subHeading.height), wxST_NO_AUTORESIZE);
  subHeading_->SetForegroundColour(ui::ToColour(box_.GetSubHeadingColour()));
  subHeading_->Show(box_.IsSubHeadingShown());

  subHeadingText_ = subHeading_->GetLabel();
  askedHeight_ = size.y;
  headingHeight_ = std::max(headingHeight, heading_->GetBestSize().y);
  leastHeight_ = box_.FittingHeight(headingHeight_, 0, size.y);
  SetMinSize(wxSize(-1, leastHeight_));

  for (int id : CDlgRidadoInfoBox::kCommandButtons) {
    auto* button = new CRidadoImageButton(this, id);
    button->Hide();
    buttons_[id] = button;
  }
  for (const ST_BUTTON_INFO& info : box_.TakePendingButtons()) {
    CRidadoImageButton* button = GetButton(info.commandId);
    if (!button) continue;  // not a button of the strip: it never shows
    button->SetImageButtonLook(info.image, info.hotImage);
    button->Show();
    button->SetTooltip(info.tooltip, info.description);
  }
  for (const auto& [id, button] : buttons_) {
    const int commandId = id;
    button->Bind(wxEVT_BUTTON, [this, commandId](wxCommandEvent&) { OnButton(commandId); });
  }
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    LayoutStrip();
    Refresh();
    event.Skip();
  });
  LayoutStrip();
}

InfoBoxGeometry InfoBoxPanel::CurrentGeometry() const {
  const auto rectOf = [](wxWindow* window) {
    const wxRect r = window->GetRect();
    return InfoBoxRect{r.x, r.y, r.width, r.height};
  };
  InfoBoxGeometry current;
  current.help = rectOf(help_);
  current.heading = rectOf(heading_);
  // A strip laid out before it had a height squeezed its heading to nothing; the heading's own
  // height is that of its text, whatever an earlier layout left.
  current.heading.height = std::max(current.heading.height, heading_->GetBestSize().y);
  current.subHeading = rectOf(subHeading_);
  for (const auto& [id, button] : buttons_) current.buttons[id] = rectOf(button);
  return current;
}

wxString InfoBoxPanel::WrappedSubHeading(int width) const {
  // Broken by the kit before the toolkit would: the strip then knows the lines it shows. A word
  // wider than the room stays whole on its own line. A strip not laid out yet (a few pixels wide)
  // keeps the text's own lines: broken there, it would ask for a height it never needs.
  if (width < kLeastWrapWidth) return subHeadingText_;
  class Lines : public wxTextWrapper {
   public:
    wxString text;

   protected:
    void OnOutputLine(const wxString& line) override { text += line; }
    void OnNewLine() override { text += '\n'; }
  } lines;
  lines.Wrap(subHeading_, subHeadingText_, width);
  return lines.text;
}

int InfoBoxPanel::GetStripHeight(int width) const {
  if (!box_.IsSubHeadingShown() || subHeadingText_.empty()) return box_.FittingHeight(headingHeight_, 0, askedHeight_);
  const InfoBoxGeometry next = box_.Layout(CurrentGeometry(), width, askedHeight_);
  // The toolkit's label may measure a few pixels wider than the kit's wrapping did.
  const wxString shown = WrappedSubHeading(next.subHeading.width - kWrapMargin);
  wxClientDC measure(subHeading_);
  measure.SetFont(subHeading_->GetFont());
  wxCoord textWidth = 0, textHeight = 0;
  measure.GetMultiLineTextExtent(shown, &textWidth, &textHeight);
  return box_.FittingHeight(headingHeight_, textHeight, askedHeight_);
}

CRidadoImageButton* InfoBoxPanel::GetButton(int commandId) const {
  auto it = buttons_.find(commandId);
  return it == buttons_.end() ? nullptr : it->second;
}

void InfoBoxPanel::OnButton(int commandId) {
  // Posted: the owner handles the command after the click has been handled (it may destroy the
  // strip), and not at all when the strip is gone by then.
  CallAfter([this, commandId] { box_.Click(commandId); });
}

void InfoBoxPanel::LayoutStrip() {
  if (!box_.IsLaidOut()) return;
  const InfoBoxGeometry current = CurrentGeometry();
  const wxSize client = GetClientSize();
  const InfoBoxGeometry next = box_.Layout(current, client.x, client.y);
  if (box_.IsSubHeadingShown() && client.x > 0) {
    const wxString shown = WrappedSubHeading(next.subHeading.width - kWrapMargin);
    if (shown != subHeading_->GetLabel()) subHeading_->SetLabel(shown);
    // A sizer gives the strip the height its text needs at this width; a change lays the parent
    // out again (owners that place the strip themselves ask GetStripHeight in their layout).
    const int least = GetStripHeight(client.x);
    if (least != leastHeight_) {
      leastHeight_ = least;
      SetMinSize(wxSize(-1, least));
      if (wxWindow* parent = GetParent()) {
        wxWeakRef<wxWindow> weak(parent);
        CallAfter([weak] {
          if (weak) weak->SendSizeEvent();
        });
      }
    }
  }
  const auto place = [](wxWindow* window, const InfoBoxRect& r) { window->SetSize(r.x, r.y, r.width, r.height); };
  if (box_.IsHelpShown()) place(help_, next.help);
  for (const auto& [id, rect] : next.buttons) {
    if (!(rect == current.buttons.at(id))) place(buttons_.at(id), rect);
  }
  if (box_.IsHeadingShown()) place(heading_, next.heading);
  if (box_.IsSubHeadingShown()) place(subHeading_, next.subHeading);
}

void InfoBoxPanel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (box_.GetFill()) return;  // the background colour is the frame colour
  // White inside, a frame of the frame colour 6 pixels wide along the client edges.
  const wxSize size = GetClientSize();
  const int frame = CDlgRidadoInfoBox::kFrameWidth;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetBrush(wxBrush(ui::ToColour(box_.GetFrameColour())));
  dc.DrawRectangle(0, 0, size.x, frame);
  dc.DrawRectangle(0, size.y - frame, size.x, frame);
  dc.DrawRectangle(0, 0, frame, size.y);
  dc.DrawRectangle(size.x - frame, 0, frame, size.y);
}

InfoBoxCommandSink PostToOwner(wxEvtHandler* owner, std::function<void(std::intptr_t, std::intptr_t)> handler) {
  wxWeakRef<wxEvtHandler> weak(owner);
  return [weak, handler = std::move(handler)](std::intptr_t wParam, std::intptr_t lParam) {
    if (!weak) return;
    weak->CallAfter([weak, handler, wParam, lParam] {
      if (weak && handler) handler(wParam, lParam);
    });
  };
}
