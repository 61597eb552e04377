#pragma once
// The kit's tab view: a strip of tabs drawn by the kit over a book of pages. Each tab may have a
// background colour of its own and the strip a font of its own; there are no close buttons. The
// owner hears before the active tab changes (and may refuse the change) and after it changed.
// The keyboard switches tabs as in the desktop's notebooks: Ctrl+PageDown and Ctrl+Tab to the
// next, Ctrl+PageUp and Ctrl+Shift+Tab to the one before (round at the ends), from anywhere in the
// view; the strip takes the focus by Tab (and when the page that held it is put away), shows it
// on the active tab, and Left, Right, Home and End move there.
#include <wx/panel.h>
#include <wx/simplebook.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/logic/Colour.h"

namespace ui {

class TabView : public wxPanel {
 public:
  TabView(wxWindow* parent, wxWindowID id = wxID_ANY);

  // The page becomes a child of the view's book: make it with GetBook() as its parent.
  wxWindow* GetBook() { return book_; }
  int AddPage(wxWindow* page, const std::string& label, OptionalRgb colour = std::nullopt);
  void RemoveAllPages();
  std::size_t GetPageCount() const { return tabs_.size(); }
  wxWindow* GetPage(int index) const;
  std::string GetLabel(int index) const;
  void SetTabColour(int index, OptionalRgb colour);
  void SetTabFont(const wxFont& font);

  int GetActive() const { return active_; }
  // False when the index does not exist or the owner refused the change.
  bool SetActive(int index);
  // The tab under a point of the strip (client coordinates), or -1.
  int TabAtPoint(const wxPoint& point) const;
  wxWindow* GetStrip() { return strip_; }

  // Before the change (false keeps the current tab), and after it with the new index.
  std::function<bool(int from, int to)> onChanging;
  std::function<void(int index)> onChanged;

 private:
  struct Tab {
    wxWindow* page = nullptr;
    std::string label;
    OptionalRgb colour;
  };
  void LayoutTabs();
  void PaintStrip(wxPaintEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnStripKey(wxKeyEvent& event);
  // The tab `step` away from the active one, round at the ends.
  void SwitchByKeys(int step);

  wxWindow* strip_ = nullptr;
  wxSimplebook* book_ = nullptr;
  std::vector<Tab> tabs_;
  std::vector<wxRect> rects_;
  int active_ = -1;
  wxFont font_;
};

}  // namespace ui
