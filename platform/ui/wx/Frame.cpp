#include "platform/ui/wx/Frame.h"

#include <wx/display.h>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/SmallControls.h"

namespace ui {

DockManager::DockManager(wxFrame* frame) {
  QV_UI_THREAD("docking panes");
  manager_.SetManagedWindow(frame);
}

DockManager::~DockManager() { manager_.UnInit(); }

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
  manager_.AddPane(window, info);
  panes_[pane.name] = window;
}

bool DockManager::DockTo(const std::string& name, DockSide side) {
  wxAuiPaneInfo& info = manager_.GetPane(ToWx(name));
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
  switch (info.dock_direction) {
    case wxAUI_DOCK_RIGHT: return DockSide::Right;
    case wxAUI_DOCK_TOP: return DockSide::Top;
    case wxAUI_DOCK_BOTTOM: return DockSide::Bottom;
    default: return DockSide::Left;
  }
}

void DockManager::Update() { manager_.Update(); }

std::string DockManager::SaveLayout() { return FromWx(manager_.SavePerspective()); }

bool DockManager::LoadLayout(const std::string& layout) {
  if (layout.empty()) return false;
  return manager_.LoadPerspective(ToWx(layout), true);
}

StatusBar::StatusBar(wxWindow* parent, const std::vector<int>& widths) : wxStatusBar(parent, wxID_ANY) {
  SetFieldsCount(static_cast<int>(widths.size()), widths.data());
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
