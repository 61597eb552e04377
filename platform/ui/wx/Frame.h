#pragma once
// Frame support: docking panes, the status bar with text panes and a link, and the window layout
// kept in the console's settings file.
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>

#include <functional>
#include <map>
#include <string>

#include "platform/ui/logic/LayoutStore.h"

namespace ui {

class LinkButton;

enum class DockSide { Left, Right, Top, Bottom };

struct DockPane {
  std::string name;     // the key of the pane in saved layouts
  std::string caption;  // "Backup List"
  DockSide side = DockSide::Left;
  wxSize size{200, 200};
  bool closable = false;
  bool floatable = false;
  bool movable = true;
};

// Docking panes around a centre window, on wxAuiManager.
class DockManager {
 public:
  explicit DockManager(wxFrame* frame);
  ~DockManager();
  DockManager(const DockManager&) = delete;
  DockManager& operator=(const DockManager&) = delete;

  void SetCentre(wxWindow* window);
  void AddPane(wxWindow* window, const DockPane& pane);
  // Moves a pane to a side (as the user may do by dragging it there).
  bool DockTo(const std::string& name, DockSide side);
  wxWindow* GetPane(const std::string& name) const;
  bool IsPaneShown(const std::string& name) const;
  std::string GetPaneCaption(const std::string& name) const;
  DockSide GetPaneSide(const std::string& name) const;
  // Applies the changes made since the last call.
  void Update();
  std::string SaveLayout();
  bool LoadLayout(const std::string& layout);
  wxAuiManager& Manager() { return manager_; }

 private:
  wxAuiManager manager_;
  std::map<std::string, wxWindow*> panes_;
};

// A status bar of text panes, one of which may hold a link.
class StatusBar : public wxStatusBar {
 public:
  // Widths as wxStatusBar takes them (negative: a share of the free room).
  StatusBar(wxWindow* parent, const std::vector<int>& widths);
  void SetPaneText(int pane, const std::string& text);
  std::string GetPaneText(int pane) const;
  LinkButton* SetLink(int pane, const std::string& text, const std::string& address);

 private:
  void PlaceLink();
  LinkButton* link_ = nullptr;
  int linkPane_ = -1;
};

// The frame's position, size and maximised state under the settings base; restored only onto a
// screen that shows at least part of it.
void SaveWindowPlacement(wxTopLevelWindow* window, LayoutStore& store, const std::string& name);
bool RestoreWindowPlacement(wxTopLevelWindow* window, const LayoutStore& store, const std::string& name);
// A main window placed as it was last, or at `size`, on the screen it starts on and within what
// that screen has room for (PlaceOnScreen).
void PlaceMainWindow(wxTopLevelWindow* window, const LayoutStore& store, const std::string& name, const wxSize& size);

// The settings file (a console's registry key) and base where this program's windows keep their
// splitters; without it, set at the program's start, splitters keep nothing.
void SetLayoutSettings(const std::string& registryKey, const std::string& base = "Settings");
// The splitter keeps the place the user moves its sash to under `name`, for the next start: once
// it first has its size it puts the sash where it was kept, or, with nothing kept (or a place that
// no longer fits), calls `placeFirst` (which may be empty: the splitter's own place stays).
void KeepSashPosition(wxSplitterWindow* splitter, const std::string& name, std::function<void()> placeFirst = {});

}  // namespace ui
