/*
 * Draws a row of tabs by hand and keeps a wxSimplebook showing the active one's page. Tabs and
 * their rectangles run in parallel by position: adding a page, changing the font or resizing the
 * strip measures them again, and both painting and hit testing read the result. Clicks, strip keys
 * and the view-wide shortcuts all end in SetActive, which asks the owner, switches the book,
 * repaints and then reports. The first page added becomes active without that round, so the
 * owner's callbacks stay silent for it.
 */
#include "platform/ui/wx/TabView.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace ui {

TabView::TabView(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  QV_UI_THREAD("a tab view");
  font_ = GetFont();
  strip_ = new wxWindow(this, wxID_ANY);
  // wxAutoBufferedPaintDC in PaintStrip requires this style, which also keeps the background from
  // being erased before a paint.
  strip_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  strip_->SetMinSize(wxSize(-1, GetCharHeight() + 14));
  book_ = new wxSimplebook(this, wxID_ANY);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(strip_, 0, wxEXPAND);
  sizer->Add(book_, 1, wxEXPAND);
  SetSizer(sizer);
  strip_->Bind(wxEVT_PAINT, &TabView::PaintStrip, this);
  strip_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    LayoutTabs();
    strip_->Refresh();
    event.Skip();
  });
  strip_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    const int tab = TabAtPoint(event.GetPosition());
    if (tab >= 0) SetActive(tab);
  });
  strip_->Bind(wxEVT_KEY_DOWN, &TabView::OnStripKey, this);
  // PaintStrip draws the focus rectangle, so gaining or losing the focus needs a repaint.
  for (const auto kind : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS}) {
    strip_->Bind(kind, [this](wxFocusEvent& event) {
      strip_->Refresh();
      event.Skip();
    });
  }
  // Before the focused control sees the key, wherever it is inside the view.
  Bind(wxEVT_CHAR_HOOK, &TabView::OnCharHook, this);
}

void TabView::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  int step = 0;
  if (modifiers == wxMOD_CONTROL && (key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN || key == WXK_TAB)) step = 1;
  if (modifiers == wxMOD_CONTROL && (key == WXK_PAGEUP || key == WXK_NUMPAD_PAGEUP)) step = -1;
  if (modifiers == (wxMOD_CONTROL | wxMOD_SHIFT) && key == WXK_TAB) step = -1;
  // With fewer than two tabs the key is passed on, so the focused control still gets it; otherwise
  // it is consumed here.
  if (step == 0 || tabs_.size() < 2) {
    event.Skip();
    return;
  }
  SwitchByKeys(step);
}

void TabView::OnStripKey(wxKeyEvent& event) {
  if (event.HasAnyModifiers() || tabs_.empty()) {
    event.Skip();
    return;
  }
  const int last = static_cast<int>(tabs_.size()) - 1;
  switch (event.GetKeyCode()) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: if (active_ > 0) SetActive(active_ - 1); break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: if (active_ < last) SetActive(active_ + 1); break;
    case WXK_HOME: case WXK_NUMPAD_HOME: SetActive(0); break;
    case WXK_END: case WXK_NUMPAD_END: SetActive(last); break;
    default: event.Skip(); break;
  }
}

void TabView::SwitchByKeys(int step) {
  const int count = static_cast<int>(tabs_.size());
  // A C++ remainder keeps the sign, hence the added count: with 3 tabs, one step back from tab 0
  // gives -1, plus 3 is 2, the last tab.
  SetActive(((active_ + step) % count + count) % count);
}

int TabView::AddPage(wxWindow* page, const std::string& label, OptionalRgb colour) {
  QV_UI_THREAD("a tab view");
  tabs_.push_back(Tab{page, label, colour});
  book_->AddPage(page, ToWx(label), false);
  LayoutTabs();
  if (active_ < 0) {
    active_ = 0;
    book_->ChangeSelection(0);
  }
  strip_->Refresh();
  return static_cast<int>(tabs_.size()) - 1;
}

void TabView::RemoveAllPages() {
  QV_UI_THREAD("a tab view");
  // Destroys the page windows as well, so pointers obtained from GetPage are dead after this.
  book_->DeleteAllPages();
  tabs_.clear();
  rects_.clear();
  active_ = -1;
  strip_->Refresh();
}

wxWindow* TabView::GetPage(int index) const {
  return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[index].page : nullptr;
}

std::string TabView::GetLabel(int index) const {
  return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[index].label : std::string();
}

void TabView::SetTabColour(int index, OptionalRgb colour) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  tabs_[index].colour = colour;
  strip_->Refresh();
}

void TabView::SetTabFont(const wxFont& font) {
  font_ = font;
  wxClientDC dc(strip_);
  dc.SetFont(font_);
  strip_->SetMinSize(wxSize(-1, dc.GetCharHeight() + 14));
  Layout();
  // Layout resizes the strip only when its height changes, but a new font also changes the label
  // widths, so the tabs are measured again in either case.
  LayoutTabs();
  strip_->Refresh();
}

bool TabView::SetActive(int index) {
  QV_UI_THREAD("a tab view");
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return false;
  if (index == active_) return true;
  // Nothing has been changed yet, so a refusal leaves nothing to undo.
  if (onChanging && !onChanging(active_, index)) return false;
  // The focus goes with a page that is put away; the strip takes it then, so that the keys go on
  // working here (a focus nowhere takes none).
  wxWindow* focus = FindFocus();
  const bool focusOnPage = focus && book_->IsDescendant(focus);
  active_ = index;
  book_->ChangeSelection(static_cast<size_t>(index));
  strip_->Refresh();
  if (focusOnPage) strip_->SetFocus();
  if (onChanged) onChanged(index);
  return true;
}

int TabView::TabAtPoint(const wxPoint& point) const {
  for (std::size_t i = 0; i < rects_.size(); ++i)
    if (rects_[i].Contains(point)) return static_cast<int>(i);
  return -1;
}

void TabView::LayoutTabs() {
  rects_.clear();
  wxClientDC dc(strip_);
  dc.SetFont(font_);
  const int height = strip_->GetClientSize().GetHeight();
  int x = 2;
  for (const auto& tab : tabs_) {
    // Leaves 14 pixels on each side of the label: a 40 pixel text gives 68, so the first tab spans
    // 2 to 70 and the next starts at 72.
    const int width = dc.GetTextExtent(ToWx(tab.label)).GetWidth() + 28;
    rects_.emplace_back(x, 3, width, std::max(height - 3, 1));
    x += width + 2;
  }
}

void TabView::PaintStrip(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(strip_);
  const LookColours look = CurrentLookColours();
  dc.SetBackground(wxBrush(ToColour(look.face)));
  dc.Clear();
  if (rects_.size() != tabs_.size()) LayoutTabs();
  dc.SetFont(font_);
  const wxSize size = strip_->GetClientSize();
  dc.SetPen(wxPen(ToColour(look.gridLine)));
  dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const bool active = static_cast<int>(i) == active_;
    wxRect rect = rects_[i];
    // Lowers only this copy, not the area that takes clicks. In a strip 30 high, y 3 and height 27
    // become y 7 and height 23: the top sinks by 4, the bottom stays at 30.
    if (!active) rect.Deflate(0, 2), rect.Offset(0, 2);
    const Rgb fill = tabs_[i].colour.value_or(active ? look.window : look.header);
    dc.SetBrush(wxBrush(ToColour(fill)));
    dc.SetPen(wxPen(ToColour(active ? look.accent : look.gridLine), active ? 2 : 1));
    // The extra 4 pixels push the lower rounded corners below the strip, where they are clipped.
    dc.DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height + 4, 4);
    // Dark tab colours get light text.
    const int brightness = (fill.r * 299 + fill.g * 587 + fill.b * 114) / 1000;
    // Full green weighs 149 and gets black text; full blue weighs 29 and gets white.
    dc.SetTextForeground(brightness < 128 ? *wxWHITE : *wxBLACK);
    dc.DrawLabel(ToWx(tabs_[i].label), rect, wxALIGN_CENTRE);
    if (active && strip_->HasFocus()) DrawFocusRectangle(dc, wxRect(rect).Deflate(4, 3), dc.GetTextForeground());
  }
}

}  // namespace ui
