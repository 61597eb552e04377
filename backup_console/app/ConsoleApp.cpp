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

namespace {

void AppendLine(const std::string& file, const std::string& line) {
  if (std::FILE* out = std::fopen(file.c_str(), "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

}  // namespace

CRidadoWendrakeApp::CRidadoWendrakeApp(ConsolePageFactories factories)
    : factories_(std::move(factories)), startup_(std::make_unique<ConsoleStartup>()) {}

void CRidadoWendrakeApp::OnInitCmdLine(wxCmdLineParser& parser) {
  parser.AddOption(wxEmptyString, wxT("screenshots"), wxT("save a picture of each page into the folder and end"));
  parser.AddOption(wxEmptyString, wxT("test-log"), wxT("answer message boxes and log them into the file"));
}

bool CRidadoWendrakeApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  wxString value;
  if (parser.Found(wxT("screenshots"), &value)) screenshots_ = ui::FromWx(value);
  if (parser.Found(wxT("test-log"), &value)) testLog_ = ui::FromWx(value);
  return true;
}

void CRidadoWendrakeApp::InstallTestLog() {
  const std::string log = testLog_;
  ui::SetMessageBoxHook([log](const ui::MessageBoxRequest& request) {
    if (!log.empty()) AppendLine(log, "box|" + request.caption + "|" + request.text);
    return request.buttons == ui::MsgButtons::Ok ? ui::IDOK : ui::IDNO;
  });
  ui::SetModalHook([log](wxDialog& dialog) {
    if (!log.empty()) AppendLine(log, "dialog|" + ui::FromWx(dialog.GetTitle()));
    return static_cast<int>(wxID_CANCEL);
  });
  ui::SetOpenHook([log](const std::string& target, std::string&) {
    if (!log.empty()) AppendLine(log, "open|" + target);
    return true;
  });
}

bool CRidadoWendrakeApp::OnKitInit() {
  // Nobody answers questions in a test run or while the pictures are taken.
  if (!testLog_.empty() || !screenshots_.empty()) InstallTestLog();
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
    if (!testLog_.empty()) AppendLine(testLog_, "title|" + ui::FromWx(frame_->GetTitle()));
    if (!screenshots_.empty()) TakeScreenshots();
  });
}

void CRidadoWendrakeApp::TakeScreenshots() {
  std::filesystem::create_directories(screenshots_);
  int saved = 0;
  for (int tab = 0; tab < static_cast<int>(ConsoleTabs().size()); ++tab) {
    frame_->ActivateTab(tab);
    ui::RunEventsUntil([] { return false; }, 300);  // let the page paint
    std::string name = ConsoleTabs()[tab].label;
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string path = screenshots_ + "/quorvast-" + std::to_string(tab) + "-" + name + ".png";
    if (ui::SaveWindowImage(frame_, path)) {
      std::printf("%s\n", path.c_str());
      ++saved;
    }
  }
  exitCode_ = saved == static_cast<int>(ConsoleTabs().size()) ? 0 : 1;
  frame_->CloseWithoutAsking();
}

int RunConsole(int argc, char** argv, ConsolePageFactories factories) {
  wxApp::SetInstance(new CRidadoWendrakeApp(std::move(factories)));
  return wxEntry(argc, argv);
}
