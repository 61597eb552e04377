#pragma once
// A picture of a window as it is on the screen, for the gallery and the GUI tests.
#include <wx/window.h>

#include <string>
#include <vector>

namespace ui {

// Paints the window, then saves what the screen shows of it as a PNG file. A top-level window's
// picture carries its title on a dark band above it, as a desktop's title bar shows it (the test
// display has no window manager to draw one). False when the window is not shown or the file
// cannot be written.
bool SaveWindowImage(wxWindow* window, const std::string& path);

// The screens the programs' picture runs (--screenshots) show their main windows on: a small one
// and a common desktop's. A window that reads well on both reads well between them.
std::vector<wxSize> ScreenshotScreenSizes();
// "1024x768": how a picture's file name tells its screen.
std::string ScreenSizeName(const wxSize& size);

}  // namespace ui
