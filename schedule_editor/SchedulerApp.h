#pragma once
// The schedule editor Tandrel: the application object and its hidden host window, which the
// backup console finds by title and drives with the look command and the edit request. A copy of
// the program serves one edit request and ends.
#include <string>

#include "platform/ui/wx/Kit.h"
#include "platform/win/messaging/MessageLoop.h"
#include "schedule_editor/SchedulerHost.h"

// The test aid of the process tests: with TANDREL_TEST_ANSWER set ("ok" or "cancel") nobody sits at
// the screen, so the schedule dialog is answered without being shown (OK saves the file as the
// button does) and message boxes get their first answer; with TANDREL_TEST_LOG naming a file, every
// look command, request and answer is appended to it as one line; with TANDREL_TEST_CLOCK_SHIFT
// (seconds, -86400 to 86400) beside an answer, the dialog's clock runs that far ahead, so that its
// default schedule falls due within a test's reach. Unset, all three do nothing.
inline constexpr const char* kTestAnswerVariable = "TANDREL_TEST_ANSWER";
inline constexpr const char* kTestLogVariable = "TANDREL_TEST_LOG";
inline constexpr const char* kTestClockShiftVariable = "TANDREL_TEST_CLOCK_SHIFT";

class CRidadoSchedulerGUIDlg : public win::CMessageWindow, public ISchedulerHostServices {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

  void SetWindowTitle(const std::string& title) override;
  void SetApplicationName(const std::string& name) override;
  void RunScheduleDialog(const std::string& path, const std::string& ownerTitle) override;
  void PostClose() override;
};

class CRidadoSchedulerGUIApp : public ui::KitApp {
 protected:
  bool OnKitInit() override;
  int OnKitExit() override;

 private:
  CRidadoSchedulerGUIDlg host_;
};

// Appends one line to the test log when there is one.
void AppendTestLog(const std::string& line);
