#pragma once
// The application object of the restore console and the program's entry.
//
// Options for the GUI tests (not offered to users):
//   --screenshots FOLDER  saves a picture of the main window into FOLDER once start-up is done, and ends
//   --test-log FILE       message boxes and the console's own dialogs are not shown but written to
//                         FILE ("box|caption|text", "dialog|title") and answered OK, No or Cancel;
//                         documents and web pages to open are written there too ("open|target"),
//                         and "title|<window text>" once start-up is done
#include <wx/timer.h>

#include <memory>
#include <string>

#include "platform/ui/wx/Kit.h"
#include "restore_console/app/VexmoorLogic.h"
#include "restore_console/app/wx/VexmoorWindows.h"
#include "restore_console/bindings/KelbrinWrapper.h"
#include "restore_console/bindings/LomvardWrapper.h"

class wxCmdLineParser;

class CVexmoorApp : public ui::KitApp, private IVexmoorStartupHost {
 public:
  CVexmoorApp(RestorePaneFactories factories, RestoreFrameHooks hooks);
  int OnRun() override;

  CKelbrinWrapper& GetKelbrinWrapper() { return kelbrin_; }
  CLomvardWrapper& GetLomvardWrapper() { return lomvard_; }
  CLomvardUnloadedWrapper& GetSecondLomvardWrapper() { return lomvardSecond_; }
  VexmoorLookSettings& LookSettings() { return looks_; }

 protected:
  bool OnKitInit() override;
  int OnKitExit() override;

 private:
  // IVexmoorStartupHost
  void SetApplicationName(const std::string& name) override;
  void ShowMessage(const std::string& text) override;
  bool CreateMainWindow() override;
  void ShowMainWindow() override;
  void RemoveLeftWorkingFiles() override;

  void TakeScreenshot();

  // The outside libraries' bindings, in the order the application object holds them.
  CKelbrinWrapper kelbrin_;
  CLomvardUnloadedWrapper lomvardSecond_;
  CLomvardWrapper lomvard_;
  VexmoorLookSettings looks_;
  CVexmoorDoc document_;

  RestorePaneFactories factories_;
  RestoreFrameHooks hooks_;
  std::unique_ptr<VexmoorStartup> startup_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<wxTimer> startupTimer_;  // made once wx runs
  int exitCode_ = 0;
};

// Runs the console with the panes and operations the program was built with; the exit code.
int RunRestoreConsole(int argc, char** argv, RestorePaneFactories factories, RestoreFrameHooks hooks);
