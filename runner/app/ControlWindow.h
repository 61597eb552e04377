#pragma once
// The runner's hidden control window "RIDADO_EXPORT_<job id>_MAILBOX_MANAGER": other programs
// find the runner by it, steer its run state (code 1537) and ask for that state (code 1536, the
// answer being the job status file). Posted to itself, WM_USER+274 starts the run and
// WM_USER+272 ends the window.
#include <functional>
#include <memory>

#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"

constexpr win::UINT kRunnerStartMessage = win::WM_USER + 274;
constexpr win::UINT kRunnerCloseMessage = win::WM_USER + 272;
constexpr win::UINT WM_COMMAND = 0x0111;

// The buttons of the control window, as commands.
constexpr int kButtonStart = 1000;
constexpr int kButtonStop = 1001;
constexpr int kButtonPause = 1002;
constexpr int kButtonResume = 1003;

// Starts the run of the loaded job; the run posts kRunnerCloseMessage to the control window when
// it has ended. Returns the run's thread (kept by the window, not waited for), or null when the
// run could not start.
using JobRunStarter = std::function<std::unique_ptr<win::CWinThread>(win::HWND controlWindow)>;

class CDrevlinDlg : public win::CMessageWindow {
 public:
  explicit CDrevlinDlg(JobRunStarter starter);
  ~CDrevlinDlg() override;

  // Creates the window under the job's title and posts the start; false when a window of that
  // title exists already (the process then ends).
  bool OnInitDialog();
  // The window's modal loop: returns when the close handler has run.
  int DoModal();

  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

 private:
  void OnStart();
  void OnClose();
  void OnControlMessage(const win::COPYDATASTRUCT& data);

  JobRunStarter m_starter;
  std::unique_ptr<win::CWinThread> m_pRunThread;
};
