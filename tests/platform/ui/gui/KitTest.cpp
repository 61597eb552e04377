// The kit's application support under a real wx main loop: message windows, timers and sends from
// workers carried by the loop (also inside modal loops), message boxes, choosers and documents.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/Files.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

class RecordingWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) override {
    if (message == win::WM_TIMER) ++ticks;
    if (message == win::WM_USER + 7) {
      ++posted;
      lastValue = static_cast<int>(wParam);
    }
    if (message == win::WM_USER + 8) return static_cast<win::LRESULT>(wParam) + 1;
    return 0;
  }
  std::atomic<int> ticks{0};
  std::atomic<int> posted{0};
  std::atomic<int> lastValue{0};
};

TEST(KitLoop, PostedMessagesAndTimersOfTheUiThreadRunInTheWxLoop) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create());
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) win::PostMessage(window.m_hWnd, win::WM_USER + 7, i, 0);
  });
  worker.join();
  ASSERT_TRUE(gui_test::RunUntil([&] { return window.posted == 50; }));
  EXPECT_EQ(window.lastValue, 50);  // in order

  ASSERT_TRUE(win::SetTimer(window.m_hWnd, 3, 20));
  ASSERT_TRUE(gui_test::RunUntil([&] { return window.ticks >= 3; }, 3000));
  win::KillTimer(window.m_hWnd, 3);
  window.DestroyWindow();
}

TEST(KitLoop, AWorkerSendsToTheUiThreadWhileAModalDialogRuns) {
  // As a fetch dialog's worker inserts tree nodes: the sends are handled inside the modal loop.
  RecordingWindow window;
  ASSERT_TRUE(window.Create());
  wxDialog dialog(nullptr, wxID_ANY, wxT("Fetching Items"));
  std::atomic<int> inserted{0};
  win::LRESULT answer = 0;
  std::thread worker;
  dialog.CallAfter([&] {
    worker = std::thread([&] {
      for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ui::SendToUiThread([&] {
          EXPECT_TRUE(ui::IsUiThread());
          ++inserted;
        }));
      answer = win::SendMessage(window.m_hWnd, win::WM_USER + 8, 41, 0);
      // The end is posted, as the worker's "task done" message is.
      ui::PostToUiThread([&] { dialog.EndModal(wxID_OK); });
    });
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  worker.join();
  EXPECT_EQ(inserted, 20);
  EXPECT_EQ(answer, 42);
  window.DestroyWindow();
}

TEST(KitLoop, APumpingWaitKeepsTheUiThreadServingSends) {
  win::CEvent done(true);
  std::atomic<int> served{0};
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) ui::SendToUiThread([&] { ++served; });
    done.SetEvent();
  });
  EXPECT_TRUE(ui::WaitPumping(done, 5000));
  worker.join();
  EXPECT_EQ(served, 10);
  win::CEvent never(true);
  EXPECT_FALSE(ui::WaitPumping(never, 30));
}

// An entry of a popup menu that the pointer is on shows its prompt in the frame's status bar, as
// the frame's own menus do; when the menu closes the frame's text is back.
TEST(KitMenus, ThePromptOfThePointedEntryShowsInTheStatusBar) {
  wxFrame* frame = gui_test::TestFrame("menus", 600, 400);
  frame->CreateStatusBar();
  frame->SetStatusText("Ready");
  auto* owner = new wxPanel(frame);
  frame->SendSizeEvent();
  gui_test::Settle();
  std::vector<ui::MenuItemSpec> items(2);
  items[0].id = 101;
  items[0].text = "Eml";
  items[0].prompt = "Save Selected Item in EML Format\nEML";
  items[1].id = 102;
  items[1].text = "Other";
  const wxPoint at = owner->ClientToScreen(wxPoint(40, 40));
  // While the menu is open: the pointer goes onto its first entry (moved a little each tick, so
  // that the menu hears it once it is up), the status bar is read, and Escape closes the menu.
  wxUIActionSimulator input;
  std::string seen;
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    if (!seen.empty() || ticks > 100) {
      timer.Stop();
      input.Char(WXK_ESCAPE);
      return;
    }
    if (ticks >= 3) input.MouseMove(at.x + 30 + ticks % 2, at.y + 12);
    if (ui::FromWx(frame->GetStatusBar()->GetStatusText(0)) != "Ready") seen = ui::FromWx(frame->GetStatusBar()->GetStatusText(0));
  });
  timer.Start(50);
  EXPECT_EQ(ui::ShowPopupMenu(owner, items, nullptr, at), 0);
  timer.Stop();
  EXPECT_EQ(seen, "Save Selected Item in EML Format");
  gui_test::Settle();
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
}

TEST(KitDialogs, MessageBoxesCarryTheApplicationsCaption) {
  ui::SetApplicationName("Ridado Test Console");
  std::vector<ui::MessageBoxRequest> seen;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    seen.push_back(request);
    return request.buttons == ui::MsgButtons::YesNo ? ui::IDNO : ui::IDOK;
  });
  EXPECT_EQ(ui::MessageBox(nullptr, "Another instance running."), ui::IDOK);
  EXPECT_FALSE(ui::AskConfirmation(nullptr, "Are you sure, want to close the application?"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Ridado Test Console");
  EXPECT_EQ(seen[0].buttons, ui::MsgButtons::Ok);
  EXPECT_EQ(seen[1].caption, "Confirmation");
  EXPECT_EQ(seen[1].buttons, ui::MsgButtons::YesNo);
  ui::SetMessageBoxHook(previous);
}

// Enter in a confirmation presses its default button, Yes unless the box was asked with No as its
// default: the box on the screen, the key from the keyboard.
TEST(KitDialogs, EnterInAConfirmationPressesItsDefaultButton) {
  wxFrame* owner = gui_test::TestFrame("owner", 300, 200);
  auto previous = ui::SetMessageBoxHook(nullptr);
  for (bool noIsDefault : {false, true}) {
    SCOPED_TRACE(noIsDefault ? "No is the default" : "Yes is the default");
    gui_test::KeyForNextBox enter("Confirmation", WXK_RETURN);
    const bool yes = ui::AskConfirmation(owner, "Would you wish to add mailbox manually?", noIsDefault);
    EXPECT_TRUE(enter.Pressed());
    EXPECT_EQ(yes, !noIsDefault);
  }
  ui::SetMessageBoxHook(previous);
}

TEST(KitDialogs, ChoosersAndDocumentsGoThroughTheirHooks) {
  std::vector<ui::ChooserRequest> requests;
  auto previous = ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    requests.push_back(request);
    if (request.kind == ui::ChooserRequest::SaveFile) return false;  // the user cancels
    path = "/chosen";
    return true;
  });
  std::string path = "/start";
  EXPECT_TRUE(ui::ChooseFolder(nullptr, "Please select the target folder", path));
  EXPECT_EQ(path, "/chosen");
  ui::ChooserRequest save;
  save.kind = ui::ChooserRequest::SaveFile;
  save.filter = "HTML Files (*.html)|*.html";
  path = "/kept";
  EXPECT_FALSE(ui::ChooseFile(nullptr, save, path));
  EXPECT_EQ(path, "/kept");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, "Please select the target folder");
  EXPECT_EQ(requests[0].folder, "/start");
  ui::SetChooserHook(previous);

  std::vector<std::string> opened;
  auto previousOpen = ui::SetOpenHook([&](const std::string& target, std::string&) {
    opened.push_back(target);
    return true;
  });
  std::string error;
  EXPECT_TRUE(ui::OpenDocument("mailto:support@example.com", error));
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:support@example.com"}));
  ui::SetOpenHook(previousOpen);
  // Without the hook a missing document is reported, never run: in a message box, and to the
  // caller.
  std::vector<std::string> boxes;
  auto previousBoxes = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDOK;
  });
  EXPECT_FALSE(ui::OpenDocument("/nonexistent/report.html", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(boxes, std::vector<std::string>{error});
  ui::SetMessageBoxHook(previousBoxes);
}

// The opener starts, finds no program for the document and ends: the user is told what could not
// be opened, on the user-interface thread, once the opener's end is known.
TEST(KitDialogs, AnOpenerThatFindsNoHandlerSaysWhatCouldNotBeOpened) {
  testing_support::FailingOpenerScope noHandler(3);
  std::vector<std::string> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    EXPECT_TRUE(ui::IsUiThread());
    boxes.push_back(request.text);
    return ui::IDOK;
  });
  std::string error;
  EXPECT_TRUE(ui::OpenDocument("https://support.example/ask", error)) << error;
  EXPECT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }, 20000));
  EXPECT_EQ(boxes, std::vector<std::string>{"Cannot open https://support.example/ask: no program is set up to open it."});
  ui::SetMessageBoxHook(previous);
}

}  // namespace

namespace {

// Works the desktop's real chooser once it is up, as a user does, and ends it should the keys
// reach nothing. wx tells of a chooser twice (as a chooser and as a dialog): it is worked once.
class ChooserUser : public wxModalDialogHook {
 public:
  explicit ChooserUser(std::function<void(wxDialog&)> work) : work_(std::move(work)) { Register(); }
  ~ChooserUser() override { Unregister(); }
  std::string message;  // the chooser's title
  std::string startFolder;  // a file chooser's

 protected:
  int Enter(wxDialog* dialog) override {
    if (dialog == seen_) return wxID_NONE;
    seen_ = dialog;
    dialog->CallAfter([this, dialog] {
      gui_test::Settle();
      if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
        message = ui::FromWx(files->GetMessage());
        startFolder = ui::FromWx(files->GetDirectory());
      } else if (auto* folders = dynamic_cast<wxDirDialog*>(dialog)) {
        message = ui::FromWx(folders->GetMessage());
      }
      work_(*dialog);
      if (!gui_test::RunUntil([&] { return !dialog->IsModal(); }, 3000)) dialog->EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<void(wxDialog&)> work_;
  wxDialog* seen_ = nullptr;
};

void TypeAndEnter(const std::string& text) {
  wxUIActionSimulator keys;
  keys.Text(text.c_str());
  gui_test::Settle();
  gui_test::RunUntil([] { return false; }, 300);  // the chooser completes what it was given
  gui_test::PressKey(WXK_RETURN);
}

class KitChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WriteFileText(dir / "backup.pst", "!BDN");
    testing_support::WriteFileText(dir / "notes.txt", "text");
    ASSERT_TRUE(win::CreateDirectory(dir / "elsewhere"));
    testing_support::WriteFileText(dir / "elsewhere/typed.pst", "!BDN");
  }
  // The merge's chooser of sources: the suite's own filter, in the test's folder.
  std::vector<std::string> ChoosePstFiles() {
    ui::ChooserRequest request;
    request.kind = ui::ChooserRequest::OpenFile;
    request.filter = "*.PST|*.PST";
    request.folder = dir.path();
    std::vector<std::string> paths;
    EXPECT_TRUE(ui::ChooseFiles(nullptr, request, paths));
    return paths;
  }
  testing_support::TempDir dir;
  testing_support::FolderVariableScope home{"HOME"};
};

TEST_F(KitChoosers, TheFileChooserListsEveryCaseOfItsPatternAndHasATitle) {
  // The first file listed is taken: with a filter of the letter case as written, none would be.
  // The chooser lists the folder in the background, so Down goes again until a file is selected.
  ChooserUser user([](wxDialog& dialog) {
    auto& files = dynamic_cast<wxFileDialog&>(dialog);
    for (int press = 0; press < 10 && files.GetCurrentlySelectedFilename().empty(); ++press) {
      gui_test::PressKey(WXK_DOWN);
      gui_test::RunUntil([&] { return !files.GetCurrentlySelectedFilename().empty(); }, 500);
    }
    gui_test::PressKey(WXK_RETURN);
  });
  EXPECT_EQ(ChoosePstFiles(), std::vector<std::string>{dir / "backup.pst"});
  EXPECT_EQ(user.message, "Open");
  EXPECT_EQ(user.startFolder, dir.path());
}

TEST_F(KitChoosers, APathTypedIntoTheChooserIsTakenAsTyped) {
  ChooserUser user([this](wxDialog&) { TypeAndEnter(dir / "elsewhere/typed.pst"); });
  EXPECT_EQ(ChoosePstFiles(), std::vector<std::string>{dir / "elsewhere/typed.pst"});
}

// Open at once takes the folder the chooser is in: the field's, or the home for an empty field (in
// the desktop's list of recent files Open would take nothing). A typed path is taken too.
TEST_F(KitChoosers, TheFolderChooserStartsAtTheFieldsFolderOrHomeAndTakesATypedPath) {
  const std::string title = "Please select the target folder";
  const struct {
    std::string field;
    std::string typed;
    std::string chosen;
  } cases[] = {
      {"", "", home.path()},
      {dir / "elsewhere", "", dir / "elsewhere"},
      {dir / "elsewhere/not-made-yet", "", dir / "elsewhere"},
      {"", dir / "elsewhere", dir / "elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " " + c.typed);
    ChooserUser user([&c](wxDialog&) {
      if (c.typed.empty()) {
        gui_test::PressKey(WXK_RETURN);
      } else {
        TypeAndEnter(c.typed);
      }
    });
    std::string path = c.field;
    EXPECT_TRUE(ui::ChooseFolder(nullptr, title, path));
    EXPECT_EQ(path, c.chosen);
    EXPECT_EQ(user.message, title);
  }
}

}  // namespace
