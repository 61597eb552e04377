#pragma once
// The GUI tests' world: wx started once on the main thread (which becomes the user-interface
// thread), a frame to put controls in, and waits that run the event loop until something has
// happened or a time limit passes.
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/toplevel.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class ReportGrid;
class TreeView;
}  // namespace ui

namespace gui_test {

// Runs the event loop until done() holds; false when timeoutMs passed first.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop until nothing is waiting (pending calls, repaints, idle handlers).
void Settle();
// A shown top-level frame for one test, destroyed at the end of the test.
wxFrame* TestFrame(const std::string& title = "test", int width = 800, int height = 600);
// Runs the event loop until the display shows a popup window (a tooltip, a menu: a mapped window
// the window manager does not handle); false when timeoutMs passed first.
bool WaitForPopupWindow(int timeoutMs = 3000);
// Saves a picture of the window under the build folder's "screenshots" folder; returns its path.
std::string Screenshot(wxWindow* window, const std::string& name);

// The real pointer and keyboard, as a user works them (XTest on the test display). Each returns once
// the display took the action and the loop has run; false when the display refused it.
wxPoint ScreenCentre(wxWindow* window);
bool ClickAt(const wxPoint& screen);
// A real click of the left mouse button in the middle of the shown window: the pointer is moved
// there first and the loop settled after the click. False when the window is not on the screen or
// the display refused an event.
bool Click(wxWindow* window);
// A cell of a kit grid (column -1: the row's check box), scrolled into view first.
bool ClickCell(ui::ReportGrid& grid, uint64_t row, int modelColumn);
// A part of a shown tree item: its check box (wxTREE_HITTEST_ONITEMSTATEICON), its expand button
// (wxTREE_HITTEST_ONITEMBUTTON) or its text (wxTREE_HITTEST_ONITEMLABEL); false when the item
// does not show that part.
bool ClickTreeItem(ui::TreeView& tree, uint64_t item, int part);
// A key with wxMOD_* modifiers, to the window that has the focus.
bool PressKey(int keyCode, int modifiers = 0);
// Types the text (ASCII) into the window that has the focus, key by key.
bool TypeText(const std::string& text);
// No window manager runs on the test display, so a window that maps has the keyboard only if the
// toolkit's own request for it arrived and no other window of the display took it since; now and
// then one of them fails, and the keyboard stays with whatever lies under the pointer, often
// nothing. A desktop's window manager gives a new window the keyboard; this does the same where
// the window does not have it.
void GiveKeyboardIfMissing(wxTopLevelWindow& window);
// Answers the next box shown on the screen under this title (a kit message box without the hook)
// with a key, as a user does: while the box's own loop runs, the box gets the keyboard once it is
// shown, and the key a moment later. Lives as long as the test waits for the answer.
class KeyForNextBox {
 public:
  KeyForNextBox(std::string title, int keyCode);
  ~KeyForNextBox();
  bool Pressed() const { return pressed_; }

 private:
  void Look();
  std::string title_;
  int keyCode_;
  bool focused_ = false;
  bool pressed_ = false;
  std::unique_ptr<wxTimer> timer_;
};

// Shows a dialog as the programs do (ui::ShowModalDialog) and, once it is up, works it as a user
// does: `work` gets the control that holds the focus then (null when none in the dialog holds it).
// A dialog the work left open is ended with Cancel. Returns the dialog's result.
int ShowModalAndWork(wxDialog& dialog, const std::function<void(wxWindow* focused)>& work);

// Windows of a test, destroyed (and the loop settled) when their holder goes.
struct Destroyer {
  void operator()(wxWindow* window) const {
    window->Destroy();
    Settle();
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Destroyer>;

}  // namespace gui_test
