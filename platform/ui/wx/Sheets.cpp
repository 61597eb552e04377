/*
 * Shows wizards and tabbed property sheets as dialogs whose rules live in a controller. Buttons,
 * tabs and the close box only ask the controller; its listener then brings the widgets into line
 * with the page and states it holds. Each page sits behind a slot that passes the controller's
 * calls on and makes the page's window late. Pages are added first, then RunModal or StartModeless
 * starts the controller and shows the dialog. Slots, book pages and the controller's pages share
 * one index, so they must be added together and in the same order.
 */
#include "platform/ui/wx/Sheets.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/weakref.h>

#include <algorithm>

#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace ui {

// A page's place in a sheet: an empty container until the page is first shown, then the page's
// window inside it. The controllers talk to the slot, which makes the window before the page's
// own OnCreate runs.
struct PageSlotBase : IPropertyPage {
  // Handed over by the caller without a window. The slot owns it until OnCreate gives it a parent;
  // from then on the container does.
  KitPage* page = nullptr;
  // A child of the book from the start, so the book has all its pages before their contents exist.
  wxPanel* container = nullptr;
  // A page never shown has no window, so no parent destroys it: the sheet does.
  ~PageSlotBase() override {
    // A page with a parent is destroyed along with that window; deleting it here too would free it
    // twice.
    if (page && !page->GetParent()) delete page;
  }
  // The window must exist before the page's own OnCreate, which can then put controls in it. The
  // last Layout is needed because the sizer was set before those controls were there.
  void OnCreate() override {
    page->Create(container, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(page, 1, wxEXPAND);
    container->SetSizer(sizer);
    page->OnCreate();
    container->Layout();
  }
  void OnSetActive() override { page->OnSetActive(); }
  bool OnKillActive() override { return page->OnKillActive(); }
  WizardMove OnWizardNext() override { return page->OnWizardNext(); }
  WizardMove OnWizardBack() override { return page->OnWizardBack(); }
  bool OnWizardFinish() override { return page->OnWizardFinish(); }
  bool OnApply() override { return page->OnApply(); }
  void OnCancel() override { page->OnCancel(); }
};

// The caption is kept so that AddPage can hand the caption panel the whole list again.
struct WizardSheet::Slot : PageSlotBase {
  std::string caption;
};

struct TabbedSheet::Slot : PageSlotBase {};

// ---- CaptionPanel ------------------------------------------------------------------------------

CaptionPanel::CaptionPanel(wxWindow* parent, int width) : wxPanel(parent, wxID_ANY) {
  // wxAutoBufferedPaintDC requires this style; OnPaint clears the whole area itself, so nothing is
  // erased beforehand.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_container.DisableSelfFocus();  // it only shows where the wizard is; the keys are the pages'
  SetWidth(width);
  const LookColours look = CurrentLookColours();
  SetColours(look.accent, look.accentText, look.window, look.windowText);
  Bind(wxEVT_PAINT, &CaptionPanel::OnPaint, this);
}

void CaptionPanel::SetCaptions(std::vector<std::string> captions) {
  captions_ = std::move(captions);
  FitCaptions();
  Refresh();
}

// The width is a lower limit: longer captions still widen the panel.
void CaptionPanel::SetWidth(int width) {
  width_ = width;
  FitCaptions();
}

void CaptionPanel::FitCaptions() {
  // Never narrower than its longest step in the current step's bold face: no step is cut.
  wxClientDC dc(this);
  // Must be the same face OnPaint uses for the current step, else the measure would not hold for
  // it.
  dc.SetFont(GetFont().Italic().Bold());
  int widest = 0;
  for (const std::string& caption : captions_) widest = std::max(widest, dc.GetTextExtent(ToWx(caption)).GetWidth());
  // With a width of 160, a longest step of 200 pixels gives 200 plus both margins; short steps
  // leave it at 160. The height of -1 stays free.
  SetMinSize(wxSize(std::max(width_, widest + kTextLeft + kTextRight), -1));
  if (GetParent()) GetParent()->Layout();
}

// Steps count from 1, and 0 highlights none. With three captions 2 marks the second, while 4 or -1
// becomes 0. Update paints right away instead of waiting for the next paint event.
void CaptionPanel::Highlight(int n) {
  highlighted_ = (n >= 1 && n <= static_cast<int>(captions_.size())) ? n : 0;
  Refresh();
  Update();
}

void CaptionPanel::SetColours(Rgb background, Rgb text, Rgb highlightBackground, Rgb highlightText) {
  background_ = background;
  text_ = text;
  highlightBackground_ = highlightBackground;
  highlightText_ = highlightText;
  Refresh();
}

void CaptionPanel::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(ToColour(background_)));
  dc.Clear();
  const wxFont normal = GetFont().Italic();
  const wxFont bold = normal.Bold();
  const int lineHeight = GetCharHeight() + 8;
  int y = 12;
  const int width = GetClientSize().GetWidth();
  // With a character height of 16 a line is 24 high and the next starts 30 lower: at 12, 42, 72.
  for (std::size_t i = 0; i < captions_.size(); ++i, y += lineHeight + 6) {
    const bool current = static_cast<int>(i) + 1 == highlighted_;
    wxRect line(0, y, width, lineHeight);
    if (current) {
      dc.SetBrush(wxBrush(ToColour(highlightBackground_)));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(line);
    }
    dc.SetFont(current ? bold : normal);
    dc.SetTextForeground(ToColour(current ? highlightText_ : text_));
    // The highlight spans the full width; only the text is set in by the margins. It is shortened
    // with dots if the panel was given less than its minimum width.
    line.x += kTextLeft;
    line.width -= kTextLeft + kTextRight;
    dc.DrawLabel(wxControl::Ellipsize(ToWx(captions_[i]), dc, wxELLIPSIZE_END, line.width), line,
                 wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
  }
}

// ---- WizardSheet -------------------------------------------------------------------------------

WizardSheet::WizardSheet(wxWindow* parent, const std::string& title)
    : wxDialog(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  QV_UI_THREAD("a wizard");
  captions_ = new CaptionPanel(this, 160);
  captions_->Hide();
  // A book without tabs: the user cannot pick a page, so the controller alone decides which one
  // shows.
  book_ = new wxSimplebook(this, wxID_ANY);
  back_ = new wxButton(this, wxID_BACKWARD, wxT("< &Back"));
  next_ = new wxButton(this, wxID_FORWARD, wxT("&Next >"));
  finish_ = new wxButton(this, wxID_OK, wxT("&Finish"));
  cancel_ = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
  help_ = new wxButton(this, wxID_HELP, wxT("&Help"));
  help_->Hide();
  finish_->Hide();

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(captions_, 0, wxEXPAND);
  top->Add(book_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(back_, 0, wxRIGHT, 4);
  buttons->Add(next_, 0, wxRIGHT, 4);
  buttons->Add(finish_, 0, wxRIGHT, 4);
  buttons->Add(cancel_, 0, wxRIGHT, 10);
  buttons->Add(help_, 0, wxRIGHT, 4);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 1, wxEXPAND);
  sizer->Add(new wxStaticLine(this), 0, wxEXPAND);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizer(sizer);
  SetMinSize(wxSize(640, 460));

  back_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { controller_.Back(); });
  next_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { controller_.Next(); });
  // The handlers of Finish and Cancel do not skip the event, so the dialog's own closing on these
  // ids does not run. The sheet ends only when the controller agrees.
  finish_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (controller_.Finish()) End();
  });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (controller_.Cancel()) End();
  });
  help_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (onHelp) onHelp();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // A close that cannot be vetoed ends the sheet without asking the controller; its result is
    // then not Finished, and a modal run ends with wxID_CANCEL.
    if (!event.CanVeto() || controller_.Close()) {
      End();
    } else {
      event.Veto();
    }
  });
  controller_.SetListener([this] { Apply(); });
  // A posted request takes effect after the event that made it.
  controller_.SetPostHook([this] {
    // The dialog may be destroyed between the request and the call; the weak reference is then
    // null and nothing is touched.
    wxWeakRef<WizardSheet> weak(this);
    CallAfter([weak] {
      if (weak) weak->controller_.FlushPosted();
    });
  });
}

// Both callbacks hold this, so they are taken off before the members go. The slots are destroyed
// with the members, before the base class destroys the child windows, so a slot asking its page
// for a parent still finds a live page.
WizardSheet::~WizardSheet() {
  controller_.SetListener(nullptr);
  controller_.SetPostHook(nullptr);
}

void WizardSheet::AddPage(KitPage* page, const std::string& caption) {
  auto slot = std::make_unique<Slot>();
  slot->page = page;
  slot->caption = caption;
  slot->container = new wxPanel(book_, wxID_ANY);
  page->wizard_ = this;
  book_->AddPage(slot->container, ToWx(caption), false);
  // The controller gets a plain pointer. It stays good when the slot moves into slots_, because
  // only the unique_ptr moves, not the slot.
  controller_.AddPage(slot.get());
  slots_.push_back(std::move(slot));
  std::vector<std::string> captions;
  for (const auto& s : slots_) captions.push_back(s->caption);
  captions_->SetCaptions(captions);
}

void WizardSheet::EnableCaptionPanel(bool enable, int width) {
  captions_->SetWidth(width);
  captions_->Show(enable);
  Layout();
}

KitPage* WizardSheet::GetPage(std::size_t index) const { return index < slots_.size() ? slots_[index]->page : nullptr; }

// A negative index means no page is active, as before the start, and gives null.
KitPage* WizardSheet::GetActivePage() const {
  const int active = controller_.GetActiveIndex();
  return active >= 0 ? slots_[static_cast<std::size_t>(active)]->page : nullptr;
}

// The controller's listener: copies its button states and active page to the widgets. It asks the
// controller for nothing but its present state, so it may run any number of times.
void WizardSheet::Apply() {
  const WizardButtonStates& states = controller_.GetButtons();
  back_->Enable(states.backEnabled);
  next_->Show(states.nextShown);
  next_->Enable(states.nextEnabled);
  finish_->Show(states.finishShown);
  finish_->Enable(states.finishEnabled);
  cancel_->SetLabel(ToWx(states.cancelText));
  cancel_->Enable(states.cancelEnabled);
  help_->Show(states.helpShown);
  // Enter presses Next, or Finish where it stands in Next's place, as the desktop's default button
  // does; a disabled one takes no Enter.
  wxButton* forward = states.finishShown ? finish_ : next_;
  if (forward->IsShown() && forward->IsEnabled()) {
    if (GetDefaultItem() != forward) forward->SetDefault();
  } else if (GetDefaultItem()) {
    SetDefaultItem(nullptr);
  }
  // The title-bar close button follows the close command where the window manager allows.
  EnableCloseButton(states.closeEnabled);
  const int active = controller_.GetActiveIndex();
  // Compared before the book is switched, because the answer also decides below where the focus
  // goes.
  const bool pageChanged = active >= 0 && book_->GetSelection() != active;
  // ChangeSelection, unlike SetSelection, sends no page events.
  if (pageChanged) book_->ChangeSelection(static_cast<size_t>(active));
  // The index counts from 0 and the steps from 1; no active page, -1, becomes 0 and highlights
  // none.
  captions_->Highlight(active + 1);
  // Buttons may have been shown, hidden or given a longer label, so their row is placed anew. The
  // focus is settled after this, once the controls are in their final state.
  if (GetSizer()) Layout();
  if (pageChanged) {
    FocusPage(*slots_[static_cast<std::size_t>(active)]);
  } else {
    // A button greyed with the focus on it ("Stop" once a run has ended) leaves the keys nowhere.
    KeepFocusInWindow(*this);
  }
}

void WizardSheet::FocusPage(Slot& slot) {
  // The new page's first control takes the focus (the one it left went with the old page), unless
  // the page gave it to one of its own; a page without controls leaves it to the default button.
  wxWindow* focus = FindFocus();
  if (focus && slot.container->IsDescendant(focus)) return;
  if (wxWindow* first = FirstControlTakingFocus(slot.container)) {
    first->SetFocus();
  } else if (wxWindow* button = GetDefaultItem()) {
    button->SetFocus();
  }
}

// EndModal is valid only while a modal loop runs. Where a hook answered in place of the loop,
// IsModal is false and the sheet is only hidden. A modeless sheet is hidden too, not destroyed:
// that is left to its owner.
void WizardSheet::End() {
  if (modal_ && IsModal()) {
    EndModal(controller_.GetResult() == SheetResult::Finished ? wxID_OK : wxID_CANCEL);
  } else {
    Hide();
  }
}

SheetResult WizardSheet::RunModal() {
  // Started before Fit, so that the controls of a page made on starting count in the dialog's
  // size.
  controller_.Start();
  Fit();
  Centre();
  modal_ = true;
  ShowModalDialog(*this);  // a test run's modal hook answers for it
  modal_ = false;
  // The controller's result is returned, not the dialog's return code, which a hook may have
  // supplied.
  return controller_.GetResult();
}

// Returns at once, while the sheet is still open; the outcome is known only when the controller's
// result is no longer Running.
void WizardSheet::StartModeless() {
  controller_.Start();
  Fit();
  FocusFirstControlOnceShown(*this);
  Show();
}

// Goes through the close event, with a veto allowed, as the title bar's button does. True needs
// both a close that was not vetoed and a controller that has finished.
bool WizardSheet::CloseWindow() {
  QV_UI_THREAD("a wizard");
  return Close(false) && controller_.GetResult() != SheetResult::Running;
}

// ---- TabbedSheet -------------------------------------------------------------------------------

TabbedSheet::TabbedSheet(wxWindow* parent, const std::string& title)
    : wxDialog(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  QV_UI_THREAD("a property sheet");
  notebook_ = new wxNotebook(this, wxID_ANY);
  auto* ok = new wxButton(this, wxID_OK, wxT("OK"));
  auto* cancel = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
  ok->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(cancel, 0);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(notebook_, 1, wxEXPAND | wxALL, 8);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);
  SetMinSize(wxSize(560, 420));
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressOk(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); });
  // The event is not skipped, so wx's own close handling stays out: a refused cancel leaves the
  // sheet open, an accepted one goes through End.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { PressCancel(); });
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
    // A switch made by the listener was already decided by the controller; asking it again here
    // would call SetActivePage from within itself.
    if (switching_) return;
    // The event's selection is the tab being opened. If the controller refuses to leave the
    // present page, the veto keeps the notebook on it.
    if (!controller_.SetActivePage(event.GetSelection())) event.Veto();
  });
  controller_.SetListener([this] {
    const int active = controller_.GetActiveIndex();
    // Also serves SelectTab and any move the controller makes itself; when the notebook already
    // shows the page nothing is done.
    if (active >= 0 && notebook_->GetSelection() != active) {
      switching_ = true;
      notebook_->ChangeSelection(static_cast<size_t>(active));
      switching_ = false;
    }
  });
}

// The listener uses the notebook through this, so it must not be called once the sheet is being
// destroyed.
TabbedSheet::~TabbedSheet() { controller_.SetListener(nullptr); }

// The slot owns the page until its window is made, as in the wizard. The notebook, controller and
// slots_ each append once, which keeps a tab's number valid in all three.
void TabbedSheet::AddPage(KitPage* page, const std::string& label) {
  auto slot = std::make_unique<Slot>();
  slot->page = page;
  slot->container = new wxPanel(notebook_, wxID_ANY);
  page->sheet_ = this;
  notebook_->AddPage(slot->container, ToWx(label), false);
  controller_.AddPage(slot.get());
  slots_.push_back(std::move(slot));
}

KitPage* TabbedSheet::GetPage(std::size_t index) const { return index < slots_.size() ? slots_[index]->page : nullptr; }

// False means the controller refused, and the sheet stays open with its pages as they are.
bool TabbedSheet::PressOk() {
  QV_UI_THREAD("a property sheet");
  if (!controller_.Ok()) return false;
  End();
  return true;
}

bool TabbedSheet::PressCancel() {
  QV_UI_THREAD("a property sheet");
  if (!controller_.Cancel()) return false;
  End();
  return true;
}

// Asks the controller, not the notebook, so a page can refuse as it can when the user clicks a
// tab; the listener then turns the tab.
bool TabbedSheet::SelectTab(int index) {
  QV_UI_THREAD("a property sheet");
  return controller_.SetActivePage(index);
}

void TabbedSheet::End() {
  if (modal_ && IsModal()) {
    // Any result other than Ok is reported to the modal caller as wxID_CANCEL.
    EndModal(controller_.GetResult() == SheetResult::Ok ? wxID_OK : wxID_CANCEL);
  } else {
    Hide();
  }
}

SheetResult TabbedSheet::RunModal() {
  // As in the wizard, the start precedes Fit so that a page made by it is measured.
  controller_.Start();
  Fit();
  Centre();
  modal_ = true;
  ShowModalDialog(*this);  // a test run's modal hook answers for it
  modal_ = false;
  return controller_.GetResult();
}

void TabbedSheet::StartModeless() {
  controller_.Start();
  Fit();
  FocusFirstControlOnceShown(*this);
  Show();
}

}  // namespace ui
