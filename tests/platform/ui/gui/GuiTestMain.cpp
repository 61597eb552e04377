// The main program of the GUI tests: wx is started by a test environment, so that listing the
// tests (at build time) needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/TreeView.h"
#include "tests/support/TestSupport.h"
#include "platform/ui/wx/Screenshot.h"
#include "tests/platform/ui/gui/GuiTest.h"

// Last: its macros (None, Status, ...) would stand in the way of the headers above.
#include <X11/Xlib.h>

namespace gui_test {
namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

wxEventLoopBase* g_loop = nullptr;
wxFrame* g_frame = nullptr;

void Pump(int ms) {
  if (g_loop) g_loop->DispatchTimeout(static_cast<unsigned long>(ms));
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    // A failed wx check is a test failure, never a dialog.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE() << "wx check failed at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
    });
    wxApp::SetInstance(new TestApp);
    static int argc = 1;
    static char name[] = "ui_gui_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    loop_ = std::make_unique<wxEventLoop>();
    wxEventLoopBase::SetActive(loop_.get());
    g_loop = loop_.get();
    ASSERT_TRUE(ui::StartKit());
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    Settle();
    ui::StopKit();
    Settle();
    g_loop = nullptr;
    wxEventLoopBase::SetActive(nullptr);
    loop_.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
  }

 private:
  std::unique_ptr<wxEventLoopBase> loop_;
  bool started_ = false;
};

// Each test gets a fresh frame; what it made is destroyed with it.
class FrameCleaner : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_frame) {
      g_frame->Destroy();
      g_frame = nullptr;
      Settle();
    }
  }
};

// The shown windows straight below the root, topmost first, until visit returns true; whether
// one did.
bool AnyShownTopLevel(Display* display, const std::function<bool(Window, const XWindowAttributes&)>& visit) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes;
    found = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            visit(children[i], attributes);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(5);
  }
  return true;
}

void Settle() {
  for (int i = 0; i < 20; ++i) Pump(0);
}

wxFrame* TestFrame(const std::string& title, int width, int height) {
  if (g_frame) g_frame->Destroy();
  g_frame = new wxFrame(nullptr, wxID_ANY, ui::ToWx(title), wxPoint(0, 0), wxSize(width, height));
  g_frame->Show();
  Settle();
  return g_frame;
}

bool WaitForPopupWindow(int timeoutMs) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto popupShown = [display] {
    return AnyShownTopLevel(display, [](Window, const XWindowAttributes& attributes) {
      return attributes.override_redirect && attributes.width > 1 && attributes.height > 1;
    });
  };
  const bool shown = RunUntil(popupShown, timeoutMs);
  XCloseDisplay(display);
  return shown;
}

wxPoint ScreenCentre(wxWindow* window) { return window->GetScreenRect().GetPosition() + window->GetSize() / 2; }

bool ClickAt(const wxPoint& screen) {
  wxUIActionSimulator simulator;
  if (!simulator.MouseMove(screen) || !RunUntil([&] { return wxGetMousePosition() == screen; }, 2000)) return false;
  const bool clicked = simulator.MouseClick();
  Settle();
  return clicked;
}

bool Click(wxWindow* window) {
  if (!window || !window->IsShownOnScreen()) return false;
  // GTK may not have placed a window laid out a moment ago yet (wx then gives the place its sizer
  // chose, which inside a group box lies above where the control is drawn), and places it once
  // events come: the pointer goes over the window first, and the click lands where it is then.
  wxUIActionSimulator simulator;
  simulator.MouseMove(ScreenCentre(window));
  Settle();
  return ClickAt(ScreenCentre(window));
}

bool ClickCell(ui::ReportGrid& grid, uint64_t row, int modelColumn) {
  const wxRect cell = grid.CellScreenRect(row, modelColumn);
  return !cell.IsEmpty() && ClickAt(cell.GetPosition() + cell.GetSize() / 2);
}

bool TypeText(const std::string& text) {
  wxUIActionSimulator simulator;
  const bool typed = simulator.Text(text.c_str());
  Settle();
  return typed;
}

bool ClickTreeItem(ui::TreeView& tree, uint64_t item, int part) {
  const wxTreeItemId id = tree.WxItemOf(item);
  wxRect row;
  if (!id.IsOk() || !tree.IsVisible(id) || !tree.GetBoundingRect(id, row, false)) return false;
  // The row's parts lie left to right (button, check box, picture, text): the first point of the
  // row in the part is clicked a few pixels further in.
  const int y = row.y + row.height / 2;
  for (int x = 0; x < tree.GetClientSize().GetWidth(); ++x) {
    int flags = 0;
    if (tree.HitTest(wxPoint(x, y), flags) == id && (flags & part)) return ClickAt(tree.ClientToScreen(wxPoint(x + 4, y)));
  }
  return false;
}

bool PressKey(int keyCode, int modifiers) {
  wxUIActionSimulator simulator;
  const bool pressed = simulator.Char(keyCode, modifiers);
  Settle();
  return pressed;
}

namespace {

// The topmost shown window of that title (an owner may share its dialog's title).
Window FindTopLevelByTitle(Display* display, const std::string& title) {
  Window found = 0;
  AnyShownTopLevel(display, [&](Window window, const XWindowAttributes&) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      if (title == name) found = window;
      XFree(name);
    }
    return found != 0;
  });
  return found;
}

}  // namespace

void GiveKeyboardIfMissing(wxTopLevelWindow& window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const Window own = FindTopLevelByTitle(display, ui::FromWx(window.GetTitle()));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (own && focus != own) {
    XSetInputFocus(display, own, RevertToParent, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
}

KeyForNextBox::KeyForNextBox(std::string title, int keyCode)
    : title_(std::move(title)), keyCode_(keyCode), timer_(std::make_unique<wxTimer>()) {
  timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
  timer_->Start(50);
}

KeyForNextBox::~KeyForNextBox() { timer_->Stop(); }

void KeyForNextBox::Look() {
  if (pressed_) return;
  if (focused_) {
    // A tick after the keyboard came: the box has taken it and shows its default button.
    timer_->Stop();
    wxUIActionSimulator simulator;
    pressed_ = simulator.Char(keyCode_);
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  if (const Window box = FindTopLevelByTitle(display, title_)) {
    XSetInputFocus(display, box, RevertToParent, CurrentTime);
    XSync(display, False);
    focused_ = true;
  }
  XCloseDisplay(display);
}

int ShowModalAndWork(wxDialog& dialog, const std::function<void(wxWindow* focused)>& work) {
  dialog.CallAfter([&dialog, &work] {
    Settle();  // the dialog is up
    GiveKeyboardIfMissing(dialog);
    wxWindow* focused = nullptr;
    RunUntil([&] {
      focused = wxWindow::FindFocus();
      return focused && dialog.IsDescendant(focused);
    });
    work(focused && dialog.IsDescendant(focused) ? focused : nullptr);
    if (!RunUntil([&] { return !dialog.IsModal(); }, 3000)) dialog.EndModal(wxID_CANCEL);
  });
  return ui::ShowModalDialog(dialog);
}

std::string Screenshot(wxWindow* window, const std::string& name) {
  const std::string folder = QV_SCREENSHOT_FOLDER;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name + ".png";
  Settle();
  return ui::SaveWindowImage(window, path) ? path : std::string();
}

}  // namespace gui_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new gui_test::WxEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new gui_test::FrameCleaner);
  return RUN_ALL_TESTS();
}
