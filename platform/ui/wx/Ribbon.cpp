/*
 * Builds a wxRibbonBar, with an application button at its left and a row of plain buttons at its
 * right, out of commands known by their ids. The owner adds categories, then panels, then buttons,
 * and calls Realize at the end, which measures what was added. Panel and tab-row buttons share one
 * map, entries_, keyed by command id, which also holds the state and text last shown. Clicks and
 * chosen menu items go to the command table, and UpdateStates then brings the buttons into line
 * with it, as it also does on idle.
 */
#include "platform/ui/wx/Ribbon.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/Theme.h"

namespace ui {

// The command table is kept by reference and asked on idle, so it must outlive the ribbon.
Ribbon::Ribbon(wxWindow* parent, CommandTable& commands) : wxPanel(parent, wxID_ANY), commands_(commands) {
  QV_UI_THREAD("a ribbon");
  appButton_ = new wxButton(this, wxID_ANY, wxString::FromUTF8("\xE2\x98\xB0"), wxDefaultPosition, wxSize(36, 28));
  appButton_->SetToolTip(wxT("Application menu"));
  appButton_->Hide();
  bar_ = new wxRibbonBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS);
  // Empty until AddTabRowButton puts a button in it.
  tabRow_ = new wxBoxSizer(wxHORIZONTAL);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(appButton_, 0, wxALIGN_TOP | wxALL, 2);
  sizer->Add(bar_, 1, wxEXPAND);
  sizer->Add(tabRow_, 0, wxALIGN_TOP | wxALL, 2);
  SetSizer(sizer);

  const LookColours look = CurrentLookColours();
  bar_->GetArtProvider()->SetColourScheme(ToColour(look.face), ToColour(look.accent), ToColour(look.header));

  // The event carries the id given to AddButton, which is the command's id, so it needs no
  // translation.
  bar_->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& event) { ClickButton(event.GetId()); });
  bar_->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED,
             [this](wxRibbonButtonBarEvent& event) { ClickDropdown(event.GetId()); });
  appButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClickApplicationMenu(); });
  // Skip passes the idle event on, so that wx still does its own idle work.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    UpdateStates();
    event.Skip();
  });
}

// A given image is returned as it is and the size is ignored; the size counts only for the made
// picture. At 32 pixels that one gets a corner radius of 5 and a text height of 19, both rounded
// down.
wxBitmap Ribbon::ImageFor(const RibbonButton& button, int size) const {
  if (button.image.IsOk()) return button.image;
  // A picture from the label's first letter, in the look's accent colour.
  const LookColours look = CurrentLookColours();
  MarkPictureStyle style;
  style.background = ToColour(look.face);
  style.fill = ToColour(look.accent);
  style.text = ToColour(look.accentText);
  style.radius = size / 6;
  style.textHeight = size * 3 / 5;
  // An empty label gives "?", so the button still has a picture.
  return MarkPicture(size, style, button.label.empty() ? wxString("?") : ToWx(button.label).Left(1).Upper());
}

namespace {

// Pixels beside a panel's caption, both sides together, as the ribbon's art draws them.
constexpr int kPanelCaptionMargin = 12;

// A panel's buttons: as wide as they need, or as its caption does where that is wider (the panel
// takes its buttons' size, and would cut its caption to it).
class PanelButtons : public wxRibbonButtonBar {
 public:
  using wxRibbonButtonBar::wxRibbonButtonBar;
  // Stays 0, which widens nothing, until Realize has measured the caption.
  int leastWidth = 0;
  // The minimum, best and next smaller sizes are all widened, since the panel's layout may ask for
  // any of them; one left out would let the panel shrink below its caption.
  wxSize GetMinSize() const override { return Widened(wxRibbonButtonBar::GetMinSize()); }

 protected:
  wxSize DoGetBestSize() const override { return Widened(wxRibbonButtonBar::DoGetBestSize()); }
  wxSize DoGetNextSmallerSize(wxOrientation direction, wxSize relative) const override {
    return Widened(wxRibbonButtonBar::DoGetNextSmallerSize(direction, relative));
  }

 private:
  // Raises the width only: 40 by 70 with a leastWidth of 72 becomes 72 by 70, while a width of 90
  // stays 90.
  wxSize Widened(wxSize size) const {
    size.x = std::max(size.x, leastWidth);
    return size;
  }
};

}  // namespace

// The index returned is the key for AddPanel, GetCategoryName and ActivateCategory. The page is a
// child window of the bar, which destroys it; pages_ only points to it.
int Ribbon::AddCategory(const std::string& name) {
  pages_.push_back(new wxRibbonPage(bar_, wxID_ANY, ToWx(name)));
  return static_cast<int>(pages_.size()) - 1;
}

// An unknown category gives -1, which AddButton in turn ignores, so buttons meant for such a panel
// are not added.
int Ribbon::AddPanel(int category, const std::string& name) {
  if (category < 0 || category >= static_cast<int>(pages_.size())) return -1;
  auto* panel = new wxRibbonPanel(pages_[category], wxID_ANY, ToWx(name), wxNullBitmap, wxDefaultPosition,
                                  wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
  auto* bar = new PanelButtons(panel);
  // The frame's status bar shows the description of the button the pointer is on.
  bar->Bind(wxEVT_MOTION, [this, bar](wxMouseEvent& event) {
    // Skipped first, so that the bar's own hover handling still runs.
    event.Skip();
    // The bar marks its hovered button after this handler: the button is found by its place.
    int under = 0;
    // Only entries of this bar are asked for a rectangle, as an id is known just to the bar that
    // holds it. Between buttons nothing matches and the id stays 0, which clears the prompt.
    for (const auto& [id, entry] : entries_)
      if (entry.bar == bar && bar->GetItemRect(id).Contains(event.GetPosition())) under = id;
    ShowStatusPrompt(under);
  });
  bar->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    event.Skip();
    ShowStatusPrompt(0);
  });
  // Each element is a PanelButtons, held by its base type; the cast in Realize relies on it.
  panels_.push_back(bar);
  return static_cast<int>(panels_.size()) - 1;
}

void Ribbon::AddButton(int panel, const RibbonButton& button) {
  if (panel < 0 || panel >= static_cast<int>(panels_.size())) return;
  wxRibbonButtonBar* bar = panels_[panel];
  const wxBitmap image = ImageFor(button, 32);
  const wxString help = ToWx(button.description.empty() ? button.tooltip : button.description);
  // A hybrid button has two parts: its main part sends the clicked event and runs the button's own
  // id, its arrow sends the drop-down event and opens the menu.
  if (button.dropdown.empty()) {
    bar->AddButton(button.id, ToWx(button.label), image, help);
  } else {
    bar->AddHybridButton(button.id, ToWx(button.label), image, help);
  }
  // The entry starts as enabled with its own label, which is what the new button shows, so the
  // first UpdateStates changes only what differs. Adding the same id again replaces the entry, and
  // the earlier button then gets no more updates.
  entries_[button.id] = Entry{bar, nullptr, button, true, button.label};
}

void Ribbon::AddTabRowButton(const RibbonButton& button) {
  auto* control = new wxButton(this, wxID_ANY, ToWx(button.label), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  if (!button.tooltip.empty())
    control->SetToolTip(ToWx(button.tooltip + (button.description.empty() ? "" : "\n" + button.description)));
  // The id is copied, because the caller's button may be gone by the time of a click. Unlike a
  // hybrid button, the whole control opens the menu when there is a drop-down, and its own id is
  // not run.
  control->Bind(wxEVT_BUTTON, [this, id = button.id](wxCommandEvent&) {
    const Entry& entry = entries_.at(id);
    if (entry.button.dropdown.empty()) {
      ClickButton(id);
    } else {
      ClickDropdown(id);
    }
  });
  tabRow_->Add(control, 0, wxLEFT, 2);
  entries_[button.id] = Entry{nullptr, control, button, true, button.label};
}

void Ribbon::SetApplicationMenu(std::vector<MenuItemSpec> items) {
  appMenu_ = std::move(items);
  appButton_->Show(!appMenu_.empty());
  Layout();
}

void Ribbon::Realize() {
  QV_UI_THREAD("a ribbon");
  // A panel is never narrower than its caption: its buttons take at least the caption's width.
  wxClientDC dc(bar_);
  dc.SetFont(bar_->GetArtProvider()->GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
  // This must come before the bar's Realize, which lays the panels out by the sizes their buttons
  // report. A caption 60 pixels wide makes its buttons at least 72 wide.
  for (wxRibbonButtonBar* buttons : panels_) {
    const int caption = dc.GetTextExtent(buttons->GetParent()->GetLabel()).GetWidth() + kPanelCaptionMargin;
    static_cast<PanelButtons*>(buttons)->leastWidth = caption;
  }
  bar_->Realize();
  UpdateStates();
  Layout();
  // Before the bar is shown its panels report folded sizes: its height is the tallest button row,
  // the panel captions and the category tabs.
  int buttons = 0;
  for (wxRibbonButtonBar* panel : panels_) buttons = std::max(buttons, panel->GetBestSize().GetHeight());
  const int text = GetCharHeight();
  // With a text height of 16 and a tallest row of 70, the height is 70 + 26 + 30 + 12 = 138; a row
  // lower than 64 would count as 64. The width of -1 leaves the width free.
  SetMinSize(wxSize(-1, std::max(buttons, 32 + 2 * text) + (text + 10) + (text + 14) + 12));
}

int Ribbon::GetCategoryCount() const { return static_cast<int>(pages_.size()); }

std::string Ribbon::GetCategoryName(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? FromWx(pages_[index]->GetLabel()) : std::string();
}

bool Ribbon::ActivateCategory(int index) {
  QV_UI_THREAD("a ribbon");
  if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
  return bar_->SetActivePage(static_cast<size_t>(index));
}

// The bar's page numbers match pages_, since AddCategory alone makes pages and appends to both.
int Ribbon::GetActiveCategory() const { return bar_->GetActivePage(); }

// Runs on each idle event, so a panel button is touched only where the answer differs from the one
// kept in its entry; laying the bar out each time would be wasted work.
void Ribbon::UpdateStates() {
  for (auto& [id, entry] : entries_) {
    const CommandUi state = commands_.Query(id);
    // An empty text from the table means the button's own label, so a changed text goes back once
    // the table stops giving one.
    const std::string text = state.text.empty() ? entry.button.label : state.text;
    if (entry.bar) {
      if (state.enabled != entry.enabled) entry.bar->EnableButton(id, state.enabled);
      if (text != entry.text) {
        entry.bar->SetButtonText(id, ToWx(text));
        // A new text may need another width, so the bar's buttons are laid out again.
        entry.bar->Realize();
      }
    } else if (entry.tabRowButton) {
      // A button with a drop-down stays usable: its menu holds the commands.
      entry.tabRowButton->Enable(state.enabled || !entry.button.dropdown.empty());
      if (text != entry.text) entry.tabRowButton->SetLabel(ToWx(text));
    }
    // Keeps the command's own state: IsButtonEnabled can say false for a tab-row button that stays
    // usable for its menu.
    entry.enabled = state.enabled;
    entry.text = text;
  }
}

bool Ribbon::IsButtonEnabled(int id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.enabled;
}

std::string Ribbon::GetButtonText(int id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? std::string() : it->second.text;
}

// States are refreshed at once, not at the next idle, so a caller sees the command's effect on the
// buttons as soon as this returns.
bool Ribbon::ClickButton(int id) {
  QV_UI_THREAD("a ribbon");
  const bool ran = commands_.Execute(id);
  UpdateStates();
  return ran;
}

wxRect Ribbon::GetButtonScreenRect(int id) const {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return wxRect();
  if (it->second.tabRowButton) return it->second.tabRowButton->GetScreenRect();
  wxRibbonButtonBar* bar = it->second.bar;
  // The bar of a category that is not active is not shown on the screen, and gives an empty
  // rectangle.
  if (bar == nullptr || !bar->IsShownOnScreen()) return wxRect();
  const wxRect rect = bar->GetItemRect(id);
  return wxRect(bar->ClientToScreen(rect.GetPosition()), rect.GetSize());
}

// promptShown_ is the id whose description is in the status bar, 0 for none. Motion events come in
// numbers, and the first test drops those that stay on the same button.
void Ribbon::ShowStatusPrompt(int id) {
  if (id == promptShown_) return;
  auto* frame = wxDynamicCast(wxGetTopLevelParent(this), wxFrame);
  if (frame == nullptr) return;
  const auto it = entries_.find(id);
  const std::string text = it == entries_.end() ? std::string() : it->second.button.description;
  // Only buttons with a description take the status bar; leaving one gives it back.
  if (text.empty()) {
    // Done only after a prompt was shown, so that the frame's own text is not disturbed by a
    // pointer that merely crosses the ribbon.
    if (promptShown_ != 0) frame->DoGiveHelp(wxString(), false);
    promptShown_ = 0;
    return;
  }
  frame->DoGiveHelp(ToWx(text), true);
  promptShown_ = id;
}

// The menu opens at the lower left corner of the given window, or at the pointer when there is
// none. A choice of 0 counts as nothing chosen and runs nothing.
bool Ribbon::RunMenu(const std::vector<MenuItemSpec>& items, wxWindow* at) {
  const wxPoint screen = at ? at->ClientToScreen(wxPoint(0, at->GetSize().GetHeight())) : wxGetMousePosition();
  const int chosen = ShowPopupMenu(this, items, &commands_, screen);
  const bool ran = chosen != 0 && commands_.Execute(chosen);
  UpdateStates();
  return ran;
}

bool Ribbon::ClickDropdown(int id) {
  QV_UI_THREAD("a ribbon");
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.button.dropdown.empty()) return false;
  // A tab-row button's menu opens under that button, a panel button's under the left end of the
  // whole bar.
  return RunMenu(it->second.button.dropdown,
                 it->second.tabRowButton ? static_cast<wxWindow*>(it->second.tabRowButton) : static_cast<wxWindow*>(bar_));
}

bool Ribbon::ClickApplicationMenu() {
  QV_UI_THREAD("a ribbon");
  if (appMenu_.empty()) return false;
  return RunMenu(appMenu_, appButton_);
}

}  // namespace ui
