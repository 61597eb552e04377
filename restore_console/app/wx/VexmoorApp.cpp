#include "restore_console/app/wx/VexmoorApp.h"

#include <wx/cmdline.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstdio>
#include <filesystem>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Screenshot.h"

namespace {

// The main window is shown for about half a second before the start-up message.
constexpr int kStartupDelayMs = 500;

}  // namespace

CVexmoorApp::CVexmoorApp(RestorePaneFactories factories, RestoreFrameHooks hooks)
    : factories_(std::move(factories)), hooks_(std::move(hooks)), startup_(std::make_unique<VexmoorStartup>()) {}

bool CVexmoorApp::OnKitInit() {
  // Nobody answers questions in a test run or while the picture is taken.
  if (!TestLogFile().empty() || !ScreenshotFolder().empty()) InstallTestRunHooks();
  switch (startup_->InitInstance(*this)) {
    case VexmoorStartup::Result::Running:
      return true;
    case VexmoorStartup::Result::AnotherInstance:
    case VexmoorStartup::Result::WindowFailed:
      exitCode_ = 1;
      return false;
  }
  return false;
}

int CVexmoorApp::OnKitExit() {
  // The Kelbrin library stays loaded; its session ends here. The Lomvard bindings end their own.
  kelbrin_.ClosePSTSession();
  // The frame and its sessions are gone: nothing holds the working files any more.
  if (hooks_.removeWorkingFiles) hooks_.removeWorkingFiles();
  return exitCode_;
}

void CVexmoorApp::RemoveLeftWorkingFiles() {
  if (hooks_.removeWorkingFiles) hooks_.removeWorkingFiles();
}

int CVexmoorApp::OnRun() {
  const int code = ui::KitApp::OnRun();
  return exitCode_ != 0 ? exitCode_ : code;
}

void CVexmoorApp::SetApplicationName(const std::string& name) {
  SetAppName(ui::ToWx(name));
  SetAppDisplayName(ui::ToWx(name));
  ui::SetApplicationName(name);
}

void CVexmoorApp::ShowMessage(const std::string& text) { ui::MessageBox(nullptr, text); }

bool CVexmoorApp::CreateMainWindow() {
  VexmoorAppServices services;
  services.openPstSession = [this](std::string& error) { return kelbrin_.OpenPSTSession(error); };
  services.lookSettings = &looks_;
  frame_ = new CMainFrame(factories_, hooks_, std::move(services));
  SetTopWindow(frame_);
  return true;
}

void CVexmoorApp::ShowMainWindow() {
  frame_->Show();
  frame_->Update();
  // WM_USER+16, half a second after the window was shown: the loop keeps painting meanwhile.
  startupTimer_ = std::make_unique<wxTimer>();
  startupTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    frame_->OnStartup();
    LogTestLine("title|" + ui::FromWx(frame_->GetTitle()));
    if (!ScreenshotFolder().empty()) TakeScreenshot();
  });
  startupTimer_->StartOnce(kStartupDelayMs);
}

void CVexmoorApp::TakeScreenshot() {
  std::filesystem::create_directories(ScreenshotFolder());
  exitCode_ = 0;
  for (const wxSize& screen : ui::ScreenshotScreenSizes()) {
    // The window as it fills a screen of that size.
    frame_->SetSize(0, 0, screen.GetWidth(), screen.GetHeight());
    ui::RunEventsUntil([] { return false; }, 300);  // let the panes paint
    const std::string path = ScreenshotFolder() + "/pellorin-" + ui::ScreenSizeName(screen) + "-main.png";
    if (ui::SaveWindowImage(frame_, path)) {
      std::printf("%s\n", path.c_str());
    } else {
      exitCode_ = 1;
    }
  }
  frame_->CloseWithoutAsking();
}

int RunRestoreConsole(int argc, char** argv, RestorePaneFactories factories, RestoreFrameHooks hooks) {
  wxApp::SetInstance(new CVexmoorApp(std::move(factories), std::move(hooks)));
  return wxEntry(argc, argv);
}
