#include "platform/ui/wx/Screenshot.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"

namespace ui {
namespace {

// Counts the paints of a window and of the windows inside it. A filter sees every event before it
// is handled, so no handler is bound to the windows and taken off again (wx leaves such handlers'
// places empty until their window next handles an event, and a window that handles a second event
// within the first then trips over them).
class PaintWatch : public wxEventFilter {
 public:
  explicit PaintWatch(wxWindow* window) : window_(window) { wxEvtHandler::AddFilter(this); }
  ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT) {
      auto* painted = dynamic_cast<wxWindow*>(event.GetEventObject());
      if (painted && (painted == window_ || window_->IsDescendant(painted))) {
        ++paints;
        lastPaint = std::chrono::steady_clock::now();
      }
    }
    return Event_Skip;
  }
  int paints = 0;
  std::chrono::steady_clock::time_point lastPaint;

 private:
  wxWindow* window_;
};

// GTK paints on its frame clock, not at once: repaint everything and run the loop until the
// windows have painted and no paint has come for a moment.
void WaitForPaint(wxWindow* window) {
  using Clock = std::chrono::steady_clock;
  PaintWatch watch(window);
  window->Refresh(true);
  const auto start = Clock::now();
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (Clock::now() - start < std::chrono::seconds(3)) {
    if (watch.paints > 0 && Clock::now() - watch.lastPaint > std::chrono::milliseconds(80)) break;
    if (loop) {
      loop->DispatchTimeout(20);
    } else if (wxTheApp) {
      wxTheApp->Yield(true);
    }
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
  }
}

// The test display has no window manager, so no window there has a title bar: a top-level
// window's picture gets its title on a band above it, as a desktop shows it, so that the
// pictures show what the user reads there too.
wxImage WithTitleBand(const wxImage& picture, const wxString& title) {
  constexpr int kBand = 26;
  wxBitmap bitmap(picture.GetWidth(), picture.GetHeight() + kBand, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(64, 64, 64)));
  dc.Clear();
  dc.DrawBitmap(wxBitmap(picture), 0, kBand);
  dc.SetFont(wxNORMAL_FONT->Bold());
  dc.SetTextForeground(*wxWHITE);
  const wxSize extent = dc.GetTextExtent(title);
  dc.DrawText(title, 8, (kBand - extent.GetHeight()) / 2);
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

}  // namespace

std::vector<wxSize> ScreenshotScreenSizes() { return {wxSize(1024, 768), wxSize(1400, 900)}; }

std::string ScreenSizeName(const wxSize& size) {
  return std::to_string(size.GetWidth()) + "x" + std::to_string(size.GetHeight());
}

bool SaveWindowImage(wxWindow* window, const std::string& path) {
  QV_UI_THREAD("a screenshot");
  if (!window || !window->IsShownOnScreen()) return false;
  WaitForPaint(window);
  const wxRect rect = window->GetScreenRect();
  if (rect.IsEmpty()) return false;
  // The pixels are read on a connection of our own: the toolkit's screen reads may answer from a
  // copy it made earlier.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes rootAttributes;
  XGetWindowAttributes(display, root, &rootAttributes);
  const wxRect visible = rect.Intersect(wxRect(0, 0, rootAttributes.width, rootAttributes.height));
  bool saved = false;
  if (!visible.IsEmpty()) {
    XImage* image = XGetImage(display, root, visible.x, visible.y, static_cast<unsigned>(visible.width),
                              static_cast<unsigned>(visible.height), AllPlanes, ZPixmap);
    if (image) {
      wxImage picture(visible.width, visible.height);
      for (int y = 0; y < visible.height; ++y) {
        for (int x = 0; x < visible.width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          picture.SetRGB(x, y, static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                         static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                         static_cast<unsigned char>(pixel & image->blue_mask));
        }
      }
      XDestroyImage(image);
      if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) picture = WithTitleBand(picture, top->GetTitle());
      saved = picture.SaveFile(ToWx(path), wxBITMAP_TYPE_PNG);
    }
  }
  XCloseDisplay(display);
  return saved;
}

}  // namespace ui
