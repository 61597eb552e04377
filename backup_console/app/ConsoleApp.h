#pragma once
// The application object of the backup console and the program's entry.
//
// Options for the GUI tests (not offered to users):
//   --screenshots FOLDER  shows each tab, saves a picture of each page into FOLDER and ends
//   --test-log FILE       message boxes are not shown but written to FILE ("box|caption|text") and
//                         answered OK or No; documents and web pages to open are written there
//                         too ("open|target"), and "title|<window text>" once start-up is done
#include <memory>
#include <string>

#include "backup_console/app/ConsoleLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/Kit.h"

class CMainFrame;

class CRidadoWendrakeApp : public ui::KitApp, private IStartupHost {
 public:
  explicit CRidadoWendrakeApp(ConsolePageFactories factories);
  int OnRun() override;

 protected:
  bool OnKitInit() override;
  int OnKitExit() override { return exitCode_; }

 private:
  // IStartupHost
  void SetApplicationName(const std::string& name) override;
  void ShowMessage(const std::string& text) override;
  bool CreateMainWindow() override;
  void ShowMainWindow() override;

  void TakeScreenshots();

  ConsolePageFactories factories_;
  std::unique_ptr<ConsoleStartup> startup_;
  CMainFrame* frame_ = nullptr;
  int exitCode_ = 0;
};

// Runs the console with the pages the program was built with; returns the exit code.
int RunConsole(int argc, char** argv, ConsolePageFactories factories);
