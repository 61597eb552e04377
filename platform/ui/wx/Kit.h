#pragma once
// Starting the kit in a wx program: the main thread becomes the user-interface thread and the wx
// main loop carries its message windows (posted and sent messages, timers, WM_COPYDATA from other
// programs) through the bridge below.
#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/messaging/MessageLoop.h"

namespace ui {

// Carries the user-interface thread's messages in the wx main loop: Wake (from any thread) asks
// the loop, once however often it is called, to handle everything waiting; the next timer of the
// thread is kept by a one-shot wx timer.
class MessageLoopBridge : public wxEvtHandler, public win::IMessageLoopHost {
 public:
  MessageLoopBridge();
  ~MessageLoopBridge() override;
  void Wake() override;
  // Handles the waiting messages now.
  void Pump();

 private:
  void OnTimer(wxTimerEvent& event);
  std::atomic<bool> pending_{false};
  wxTimer timer_;
};

// On the main thread after wx is initialised: takes the user-interface thread's role and installs
// the bridge and the image handlers. False when another thread has the role.
bool StartKit();
// Before wx is cleaned up.
void StopKit();

// A wx application with the kit started before OnKitInit and stopped after OnKitExit.
// The application object of a program with windows. It takes the options of a test run:
// "--screenshots FOLDER" (save pictures of the windows there and end) and "--test-log FILE"
// (answer every message box, modal dialog and document opening without showing it, and log each
// as a line "box|caption|text", "dialog|title" or "open|target").
class KitApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;

 protected:
  virtual bool OnKitInit() = 0;
  virtual int OnKitExit() { return 0; }

  const std::string& ScreenshotFolder() const { return screenshots_; }
  const std::string& TestLogFile() const { return testLog_; }
  // Nobody answers questions in a test run or while the pictures are taken: the hooks answer
  // them (OK, or No to a question; Cancel for a dialog) and log them.
  void InstallTestRunHooks();
  // Appends a line to the test log (nothing without one).
  void LogTestLine(const std::string& line) const;

 private:
  std::string screenshots_;
  std::string testLog_;
};

// Waits on the user-interface thread until the event is set or the time passes, while the windows
// keep painting and the thread's messages are handled. True when the event was set.
bool WaitPumping(win::CEvent& event, uint32_t timeoutMs);

// Runs the active event loop until done() holds or the time passes; false on time-out. For
// programs that must wait for a window to finish something (the gallery's pictures).
bool RunEventsUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// wx texts and our UTF-8 texts.
wxString ToWx(const std::string& text);
std::string FromWx(const wxString& text);

}  // namespace ui
