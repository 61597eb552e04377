#pragma once
// The launcher of the schedule editor without a display: finds the editor Tandrel by its window
// title or starts it, gives a freshly started editor the console's look (1431), then hands it the
// schedule file to edit (1433) and waits until the editor is done with it. Everything here runs on
// the launcher's worker thread; what the launcher's window must show goes through the services,
// which carry it to the user-interface thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/messaging/Messages.h"

class ScheduleEditorLauncher {
 public:
  struct Services {
    // The launcher's window title changed: the editor finds the owner of its dialog by it.
    std::function<void(const std::string& title)> setOwnTitle;
    // A message box with an OK button, on the user-interface thread.
    std::function<void(const std::string& text)> showError;
    // The console's application name.
    std::function<std::string()> applicationName;
  };

  ScheduleEditorLauncher(int32_t lookId, std::string searchTitle, std::string schedulePath, Services services);

  // The worker's whole run: find or start the editor, then send it the request and wait; the
  // error text in a message box when the editor cannot be reached. True when the request was sent
  // and the editor answered or went away.
  bool Run();

  // The editor's window: the search title, else the fresh editor's title. Null, with the "is not
  // running" text, when there is none.
  win::HWND FindScheduleEditorWindow();
  // As FindScheduleEditorWindow; when there is none and starting is allowed, starts the editor from
  // the program folder, waits for its window (20 searches, 300 ms apart, fewer when the started
  // program ends first) and sends 1431 to the window that came.
  win::HWND FindOrStartScheduleEditor(bool allowStart);
  // Sends 1433 to the editor and returns when the editor has handled it, or when its program or
  // window is gone. False when there was no editor to send to or the send failed.
  bool SendScheduleRequest();

  const std::string& ErrorText() const { return errorText_; }
  const std::string& OwnTitle() const { return ownTitle_; }
  void SetOwnTitle(const std::string& title) { ownTitle_ = title; }
  const std::string& SearchTitle() const { return searchTitle_; }

 private:
  int32_t lookId_;
  std::string searchTitle_;
  std::string ownTitle_;
  std::string applicationName_;
  std::string schedulePath_;
  std::string errorText_;
  win::HWND editorWindow_{};
  Services services_;
};
