#pragma once
// CDlgOpenScheduler: the invisible launcher of the schedule editor that the schedule pages run
// modally. Its worker thread finds or starts Tandrel and waits in the edit request while the
// console's windows stay disabled and keep painting; the launcher's own window exists only as a
// title, which the editor looks for as the owner of its dialog.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "backup_console/scheduling/ScheduleEditorLauncher.h"
#include "platform/win/messaging/MessageLoop.h"

class wxEventLoop;

class CDlgOpenScheduler {
 public:
  // An empty search title looks for the fresh editor's title.
  CDlgOpenScheduler(int32_t lookId, std::string searchTitle, std::string schedulePath);
  ~CDlgOpenScheduler();

  // Runs until the editor is done (or could not be reached, after its message box); with an empty
  // schedule path it ends at once without starting anything. Returns wxID_OK.
  int DoModal();

  const std::string& OwnTitle() const { return title_; }

 private:
  class TitleWindow : public win::CMessageWindow {
   public:
    win::LRESULT WindowProc(win::UINT, win::WPARAM, win::LPARAM) override { return 0; }
  };
  void OnLauncherDone();

  int32_t lookId_;
  std::string searchTitle_;
  std::string schedulePath_;
  std::string title_;
  TitleWindow window_;
  std::thread worker_;
  wxEventLoop* loop_ = nullptr;
  bool done_ = false;
};
