/*
 * Docks panes around a centre window, runs a status bar that can carry one link, and saves and
 * restores the places of windows and splitters. DockManager hands its work to wxAuiManager: panes
 * are added first, and Update then makes them appear. Window placements go through the LayoutStore
 * the caller passes in. Splitter places go through a settings file that SetLayoutSettings names
 * once for the program, and KeepSashPosition reads it when the splitter first has a real size and
 * writes it when the sash is moved.
 */
#include "platform/ui/wx/Frame.h"

#include <wx/display.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/SmallControls.h"

namespace ui {

DockManager::DockManager(wxFrame* frame) {
  QV_UI_THREAD("docking panes");
  manager_.SetManagedWindow(frame);
}

// UnInit takes the manager's event handler off the frame. Without it the frame would go on sending
// events to a destroyed manager.
DockManager::~DockManager() { manager_.UnInit(); }

// The centre is not entered in panes_, so GetPane("centre") gives null although the wxAui lookups
// by that name find it.
void DockManager::SetCentre(wxWindow* window) {
  manager_.AddPane(window, wxAuiPaneInfo().Name("centre").CenterPane().PaneBorder(false));
}

namespace {

wxAuiPaneInfo& Side(wxAuiPaneInfo& info, DockSide side) {
  switch (side) {
    case DockSide::Left: return info.Left();
    case DockSide::Right: return info.Right();
    case DockSide::Top: return info.Top();
    case DockSide::Bottom: return info.Bottom();
  }
  return info;
}

}  // namespace

void DockManager::AddPane(wxWindow* window, const DockPane& pane) {
  wxAuiPaneInfo info;
  // The least size is 80 by 60, or the pane's own size where that is smaller: the default 200x200
  // gives 80x60, while a 50x40 pane keeps 50x40.
  info.Name(ToWx(pane.name))
      .Caption(ToWx(pane.caption))
      .CaptionVisible(true)
      .BestSize(pane.size)
      .MinSize(wxSize(std::min(pane.size.x, 80), std::min(pane.size.y, 60)))
      .CloseButton(pane.closable)
      .Floatable(pane.floatable)
      .Movable(pane.movable)
      .Gripper(false);
  Side(info, pane.side);
  // The manager copies the pane info, and nothing shows until Update() is called, so several panes
  // can be added with one layout pass.
  manager_.AddPane(window, info);
  panes_[pane.name] = window;
}

bool DockManager::DockTo(const std::string& name, DockSide side) {
  wxAuiPaneInfo& info = manager_.GetPane(ToWx(name));
  // An unknown name yields wxAui's shared null pane, so the check has to come before Side() writes
  // to the info.
  if (!info.IsOk()) return false;
  Side(info, side);
  manager_.Update();
  return true;
}

wxWindow* DockManager::GetPane(const std::string& name) const {
  auto it = panes_.find(name);
  return it == panes_.end() ? nullptr : it->second;
}

bool DockManager::IsPaneShown(const std::string& name) const {
  const wxAuiPaneInfo& info = const_cast<wxAuiManager&>(manager_).GetPane(ToWx(name));
  return info.IsOk() && info.IsShown();
}

std::string DockManager::GetPaneCaption(const std::string& name) const {
  const wxAuiPaneInfo& info = const_cast<wxAuiManager&>(manager_).GetPane(ToWx(name));
  return info.IsOk() ? FromWx(info.caption) : std::string();
}

DockSide DockManager::GetPaneSide(const std::string& name) const {
  const wxAuiPaneInfo& info = const_cast<wxAuiManager&>(manager_).GetPane(ToWx(name));
  // The centre pane and an unknown name both end in the default, Left. A caller that must tell
  // them apart has to check the pane first.
  switch (info.dock_direction) {
    case wxAUI_DOCK_RIGHT: return DockSide::Right;
    case wxAUI_DOCK_TOP: return DockSide::Top;
    case wxAUI_DOCK_BOTTOM: return DockSide::Bottom;
    default: return DockSide::Left;
  }
}

void DockManager::Update() { manager_.Update(); }

std::string DockManager::SaveLayout() { return FromWx(manager_.SavePerspective()); }

// Saved panes are matched by name, so add the panes before loading. An empty text means nothing
// was saved and leaves the arrangement alone; otherwise the layout is applied at once.
bool DockManager::LoadLayout(const std::string& layout) {
  if (layout.empty()) return false;
  return manager_.LoadPerspective(ToWx(layout), true);
}

StatusBar::StatusBar(wxWindow* parent, const std::vector<int>& widths) : wxStatusBar(parent, wxID_ANY) {
  SetFieldsCount(static_cast<int>(widths.size()), widths.data());
  // The link is a child window that the bar does not lay out itself, so it is placed again on
  // every resize. Skip() lets the bar's own size handling run as well.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    PlaceLink();
    event.Skip();
  });
}

void StatusBar::SetPaneText(int pane, const std::string& text) {
  QV_UI_THREAD("a status bar");
  SetStatusText(ToWx(text), pane);
}

std::string StatusBar::GetPaneText(int pane) const { return FromWx(GetStatusText(pane)); }

LinkButton* StatusBar::SetLink(int pane, const std::string& text, const std::string& address) {
  // One link is made on the first call and reused: a later call with another pane moves it there.
  // The bar is its parent and deletes it.
  if (!link_) link_ = new LinkButton(this, wxID_ANY, text, address);
  link_->SetLabel(ToWx(text));
  link_->SetAddress(address);
  linkPane_ = pane;
  PlaceLink();
  return link_;
}

void StatusBar::PlaceLink() {
  if (!link_ || linkPane_ < 0) return;
  wxRect rect;
  if (!GetFieldRect(linkPane_, rect)) return;
  const wxSize best = link_->GetBestSize();
  // Two pixels are left free on each side and the link is centred in height. A field at x 300, y 0
  // of 100x24 with a best size of 60x16 puts the link at 302, 4.
  link_->SetSize(rect.x + 2, rect.y + (rect.height - best.y) / 2, std::min(best.x, rect.width - 4), best.y);
}

void SaveWindowPlacement(wxTopLevelWindow* window, LayoutStore& store, const std::string& name) {
  QV_UI_THREAD("a window placement");
  WindowPlacement placement;
  placement.maximized = window->IsMaximized();
  // The size it has when not maximised, so that restoring and un-maximising behave.
  const wxRect rect = placement.maximized ? wxRect(window->GetPosition(), window->GetSize()) : window->GetRect();
  placement.x = rect.x;
  placement.y = rect.y;
  placement.width = rect.width;
  placement.height = rect.height;
  store.SavePlacement(name, placement);
}

void PlaceMainWindow(wxTopLevelWindow* window, const LayoutStore& store, const std::string& name, const wxSize& size) {
  QV_UI_THREAD("a window placement");
  // The screen of the saved placement: the one that holds its middle, else one it reaches into; a
  // placement on no screen (one gone since) counts as none.
  WindowPlacement saved;
  int screen = wxNOT_FOUND;
  if (store.LoadPlacement(name, saved)) {
    const wxRect rect(saved.x, saved.y, saved.width, saved.height);
    // The middle decides: a window at x 1900, 400 wide, has its middle at 2100 and so belongs to
    // the second of two 1920-wide screens. If the middle is on no screen, the loop takes the first
    // screen the rectangle touches.
    screen = wxDisplay::GetFromPoint(rect.GetTopLeft() + rect.GetSize() / 2);
    for (unsigned i = 0; i < wxDisplay::GetCount() && screen == wxNOT_FOUND; ++i)
      if (wxDisplay(i).GetGeometry().Intersects(rect)) screen = static_cast<int>(i);
  }
  const bool hasSaved = screen != wxNOT_FOUND;
  if (!hasSaved) screen = wxDisplay::GetFromWindow(window);
  // The client area leaves out the desktop's panels. When not even the window's own screen is
  // known, the first screen is used.
  const wxRect area = wxDisplay(screen == wxNOT_FOUND ? 0u : static_cast<unsigned>(screen)).GetClientArea();
  const WindowPlacement placed = PlaceOnScreen(hasSaved ? &saved : nullptr, size.GetWidth(), size.GetHeight(),
                                               WindowPlacement{area.x, area.y, area.width, area.height, false});
  // The size is set before maximising, so un-maximising has a size to return to.
  window->SetSize(placed.x, placed.y, placed.width, placed.height);
  if (placed.maximized) window->Maximize();
}

namespace {

struct LayoutSettings {
  std::string key;
  std::string base = "Settings";
};

// The settings are built on first use. An empty key means that splitters keep nothing.
LayoutSettings& Layouts() {
  static LayoutSettings settings;
  return settings;
}

// All splitters of the program share this one window name in the store, so each needs a splitter
// name of its own.
constexpr char kSplitterWindow[] = "Splitters";

}  // namespace

void SetLayoutSettings(const std::string& registryKey, const std::string& base) {
  QV_UI_THREAD("the layout settings");
  Layouts() = LayoutSettings{registryKey, base};
}

namespace {

// The kept place when it still fits the splitter's length, else -1.
int KeptSashPosition(wxSplitterWindow* splitter, const std::string& name) {
  const LayoutSettings& layouts = Layouts();
  if (layouts.key.empty() || !splitter->IsSplit()) return -1;
  win::SettingsFile settings(layouts.key);
  const LayoutStore store(settings, layouts.base);
  const std::string text = store.LoadText(kSplitterWindow, name);
  char* end = nullptr;
  const long position = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "250px" stops at "p" and is refused. Empty text needs its own
  // test, since strtol would read it as 0 and stop at the end.
  if (text.empty() || *end != '\0') return -1;
  const wxSize size = splitter->GetClientSize();
  const int length = splitter->GetSplitMode() == wxSPLIT_VERTICAL ? size.GetWidth() : size.GetHeight();
  const int least = splitter->GetMinimumPaneSize();
  // Both panes must keep their minimum. With a length of 800, a minimum of 100 and a sash of 5,
  // places from 100 to 695 are taken.
  if (position < least || position > length - least - splitter->GetSashSize()) return -1;
  return static_cast<int>(position);
}

}  // namespace

void KeepSashPosition(wxSplitterWindow* splitter, const std::string& name, std::function<void()> placeFirst) {
  QV_UI_THREAD("a splitter");
  // Only the user's moves are kept: the owner's first placing and the gravity's are no choices.
  splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [name](wxSplitterEvent& event) {
    event.Skip();
    const LayoutSettings& layouts = Layouts();
    if (layouts.key.empty()) return;
    win::SettingsFile settings(layouts.key);
    LayoutStore store(settings, layouts.base);
    store.SaveText(kSplitterWindow, name, std::to_string(event.GetSashPosition()));
  });
  // The flag is shared because the handler's own captures are const. It lets the first usable size
  // place the sash and later ones pass by.
  auto placed = std::make_shared<bool>(false);
  splitter->Bind(wxEVT_SIZE, [splitter, name, placeFirst = std::move(placeFirst), placed](wxSizeEvent& event) {
    event.Skip();
    const wxSize size = event.GetSize();
    // Sizes of 1 or less come before the real layout, and an unsplit splitter has no sash yet.
    // Both cases wait for a later size event.
    if (*placed || !splitter->IsSplit() || size.GetWidth() <= 1 || size.GetHeight() <= 1) return;
    *placed = true;
    // After the splitter's own handling of its first size.
    wxWeakRef<wxSplitterWindow> weak(splitter);
    splitter->CallAfter([weak, name, placeFirst] {
      // The call runs later from the event loop, when the splitter may already be gone.
      if (!weak) return;
      const int kept = KeptSashPosition(weak.get(), name);
      if (kept >= 0) {
        weak->SetSashPosition(kept);
      } else if (placeFirst) {
        placeFirst();
      }
    });
  });
}

// Unlike PlaceMainWindow, the saved rectangle is used unchanged, and touching any screen is
// enough. On false the window has not been moved, so the caller must place it.
bool RestoreWindowPlacement(wxTopLevelWindow* window, const LayoutStore& store, const std::string& name) {
  QV_UI_THREAD("a window placement");
  WindowPlacement placement;
  if (!store.LoadPlacement(name, placement)) return false;
  const wxRect rect(placement.x, placement.y, placement.width, placement.height);
  bool onScreen = false;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
    if (wxDisplay(i).GetGeometry().Intersects(rect)) onScreen = true;
  if (!onScreen) return false;
  window->SetSize(rect);
  if (placement.maximized) window->Maximize();
  return true;
}

}  // namespace ui
