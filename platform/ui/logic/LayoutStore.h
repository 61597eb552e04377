#pragma once
// The window layout kept in a console's settings file, under the settings base "Settings": the
// frame's placement, the docking layout and the grids' column state. Saved when a window closes,
// restored when it is made again. A missing or damaged entry restores nothing.
#include <string>

#include "platform/ui/logic/GridModel.h"
#include "platform/win/Settings.h"

namespace ui {

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// Where a main window goes on the screen it starts on (workArea: the screen less its panels): its
// saved placement, cut to the work area and moved into it; without one, `width` × `height` cut to
// the work area and centred there, maximised when the work area is smaller than that either way.
// A saved placement that lies on no screen is given as none.
WindowPlacement PlaceOnScreen(const WindowPlacement* saved, int width, int height, const WindowPlacement& workArea);

class LayoutStore {
 public:
  explicit LayoutStore(win::SettingsFile& settings, std::string base = "Settings");

  bool SavePlacement(const std::string& window, const WindowPlacement& placement);
  // False when nothing usable was saved (then the placement is left as it is).
  bool LoadPlacement(const std::string& window, WindowPlacement& placement) const;

  bool SaveText(const std::string& window, const std::string& entry, const std::string& text);
  std::string LoadText(const std::string& window, const std::string& entry) const;

  // Column widths, column order and sort of a grid; a saved state for another set of columns is
  // ignored.
  bool SaveGridState(const std::string& grid, const GridModel& model);
  bool LoadGridState(const std::string& grid, GridModel& model) const;

 private:
  std::string Section(const std::string& window) const;
  win::SettingsFile& settings_;
  std::string base_;
};

}  // namespace ui
