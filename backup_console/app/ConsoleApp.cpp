/*
 * Ties the wx application object to the console's start-up order. OnKitInit runs ConsoleStartup
 * with this object as its host, and the start-up calls back to name the application, make the
 * frame and show it. Showing posts one call for the running event loop, which finishes the frame
 * and, in a screenshot run, walks through the tabs and closes. A refused start and the screenshot
 * run share exitCode_, which outranks the loop's own result.
 */
#include "backup_console/app/ConsoleApp.h"

#include <wx/cmdline.h>
#include <wx/init.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "backup_console/app/ConsoleWindows.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Screenshot.h"
#include "platform/ui/wx/TabView.h"

CRidadoWendrakeApp::CRidadoWendrakeApp(ConsolePageFactories factories)
    : factories_(std::move(factories)), startup_(std::make_unique<ConsoleStartup>()) {}

bool CRidadoWendrakeApp::OnKitInit() {
  // Nobody answers questions in a test run or while the pictures are taken.
  if (!TestLogFile().empty() || !ScreenshotFolder().empty()) InstallTestRunHooks();
  switch (startup_->InitInstance(*this)) {
    case ConsoleStartup::Result::Running:
      return true;
    case ConsoleStartup::Result::AnotherInstance:
      exitCode_ = 1;
      return false;
    case ConsoleStartup::Result::WindowFailed:
      exitCode_ = 1;
      return false;
  }
  return false;
}

int CRidadoWendrakeApp::OnRun() {
  const int code = ui::KitApp::OnRun();
  return exitCode_ != 0 ? exitCode_ : code;
}

void CRidadoWendrakeApp::SetApplicationName(const std::string& name) {
  SetAppName(ui::ToWx(name));
  SetAppDisplayName(ui::ToWx(name));
  ui::SetApplicationName(name);
}

void CRidadoWendrakeApp::ShowMessage(const std::string& text) { ui::MessageBox(nullptr, text); }

bool CRidadoWendrakeApp::CreateMainWindow() {
  // The frame ends itself with Destroy in its close handler, so frame_ must not be deleted here.
  frame_ = new CMainFrame(factories_);
  SetTopWindow(frame_);
  return true;
}

void CRidadoWendrakeApp::ShowMainWindow() {
  frame_->Show();
  frame_->SetTitle(ui::ToWx(kMainFrameTitle));
  frame_->Update();
  // The first message after start-up, handled once the loop runs.
  CallAfter([this] {
    frame_->OnStartupDone();
    LogTestLine("title|" + ui::FromWx(frame_->GetTitle()));
    if (!ScreenshotFolder().empty()) TakeScreenshots();
  });
}

void CRidadoWendrakeApp::TakeScreenshots() {
  std::filesystem::create_directories(ScreenshotFolder());
  int saved = 0;
  const std::vector<wxSize> screens = ui::ScreenshotScreenSizes();
  for (const wxSize& screen : screens) {
    // The window as it fills a screen of that size.
    frame_->SetSize(0, 0, screen.GetWidth(), screen.GetHeight());
    for (int tab = 0; tab < static_cast<int>(ConsoleTabs().size()); ++tab) {
      frame_->ActivateTab(tab);
      // The condition never holds, so events run for the full limit of 300.
      ui::RunEventsUntil([] { return false; }, 300);  // let the page paint
      std::string name = ConsoleTabs()[tab].label;
      // "Connect Office 365" becomes "connect-office-365". The cast to unsigned char keeps
      // std::tolower within its allowed range.
      for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string path = ScreenshotFolder() + "/quorvast-" + ui::ScreenSizeName(screen) + "-" +
                               std::to_string(tab) + "-" + name + ".png";
      if (ui::SaveWindowImage(frame_, path)) {
        std::printf("%s\n", path.c_str());
        ++saved;
      }
    }
  }
  // With 4 tabs and 3 screen sizes, 12 pictures must be saved; 11 give exit code 1.
  exitCode_ = saved == static_cast<int>(ConsoleTabs().size() * screens.size()) ? 0 : 1;
  frame_->CloseWithoutAsking();
}

int RunConsole(int argc, char** argv, ConsolePageFactories factories) {
  // wx owns the object from here and deletes it. It must be set before wxEntry, which would
  // otherwise look for an application factory.
  wxApp::SetInstance(new CRidadoWendrakeApp(std::move(factories)));
  return wxEntry(argc, argv);
}
