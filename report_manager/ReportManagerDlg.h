#pragma once
// The report manager's job window "Ridado_JOB_<job id>_Report_Manager": never shown, the target of
// the runner's two messages (1796 the run failed before its mailboxes started, 1797 the run
// ended), and the owner of timer 1002, which follows the runner's windows, opens a mailbox window
// per mailbox and writes the job report. When the runner has gone it gives the run its final
// report and ends. In temp mode a worker finishes the job's earlier runs instead.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/reports/ReportManagerMessage.h"

#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "report_manager/MailboxReport.h"

class CReportRun;

constexpr win::UINT kCloseJobMessage = win::WM_USER + 272;   // 1296
constexpr win::UINT kFinishRunMessage = win::WM_USER + 274;  // 1298
// Posted by the watch on the runner's process when that process has ended.
constexpr win::UINT kRunnerEndedMessage = win::WM_USER + 277;
// Gives every mailbox of the job that is still waiting or running its end for the run folder set:
// the state the runner left in the mailbox's state file when it finished the mailbox, else status 7
// with the start and end times that are missing set to now. The state files are deleted.
void CloseRemainingMailboxes(CReportRun& run);

class CRidadoMBReportManagerDlg : public win::CMessageWindow {
 public:
  CRidadoMBReportManagerDlg(CReportRun& run, bool tempMode);
  ~CRidadoMBReportManagerDlg() override;

  // False when the window must end at once (no job, or another report manager of the job).
  bool OnInitDialog();
  // Runs the window's loop until the window ends.
  int DoModal();
  // Waits for every mailbox window, deletes the pool, stops the timer and removes the run's
  // ItemLog folder (only when the window ran: one that ended at its start leaves the run to the
  // report manager that has it). Runs again harmlessly.
  void ReleaseRun();

  bool IsTempMode() const { return m_tempMode; }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

 private:
  void OnCopyData(const win::COPYDATASTRUCT& data);
  void OnRunFailed(const ReportManagerMessage& message);
  void OnRunEnded(const ReportManagerMessage& message);
  void OnRecordsWaiting(const ReportManagerMessage& message);
  // Once the runner has said the run ended, the end of its process is waited for (on a thread of
  // its own), and the tick that finds the runner gone comes then instead of up to 5 s later.
  void WatchRunnerEnd();
  void StopRunnerWatch();
  // Asks every mailbox window that follows the runner to look for it now.
  void WakeMailboxWindows();
  void OpenRunReport(const std::string& runFolder, const std::string& message);
  void OnTimer();
  void OnFinishRun(win::WPARAM wParam, win::LPARAM lParam);
  void OnCloseJob();
  // The final report of the current run, or in temp mode of the next earlier run.
  void RunFinalReport();
  int FinishStaleRuns();
  bool TakeNextRunFolderName(std::string& name);
  void ArmTimer();

  CReportRun& m_run;
  bool m_tempMode;
  int m_runnerPid = 0;
  bool m_timerArmed = false;
  bool m_closing = false;
  bool m_started = false;
  // The job window's thread dispatches messages while it waits for mailbox windows: a close that
  // arrives then waits until the handler that waits has finished.
  int m_busy = 0;
  bool m_closePending = false;
  class BusyScope;
  std::unique_ptr<MailboxSlotPool> m_pool;
  std::mutex m_namesLock;
  std::deque<std::string> m_runFolderNames;
  std::string m_jobReportFolder;
  std::unique_ptr<win::CWinThread> m_staleRunsThread;
  std::atomic<bool> m_stopWatch{false};
  std::unique_ptr<win::CWinThread> m_runnerWatch;
};
