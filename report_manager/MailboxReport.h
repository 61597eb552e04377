#pragma once
// The mailbox report windows of the report manager: one hidden window per mailbox of the run, on a
// thread of its own, that takes over what the runner writes into the mailbox's progress folder
// "<run folder>/ItemLog/<mailbox key>":
//  - every ".item" file becomes a count of the mailbox's record in the job report and of its
//    folder record in "<run folder>/<mailbox key>.dat", and a failed item also a line of the
//    folder's failed-item log;
//  - every ".folder" file gives a folder its final state and counts;
//  - while the runner works on the mailbox, the text its state file "ItemLog/<mailbox key>.mb"
//    holds (why opening the mailbox is tried again) is the mailbox's message in the job report;
//  - when the runner's window for the mailbox has gone, that state file gives the mailbox its
//    final state.
// At most 30 windows exist at a time (MailboxSlotPool) and at most one per mailbox key.
// Besides its timer, a window takes in what the runner wrote when the runner says so (every 50
// item files and at every change of the mailbox's state, through the job window), at most once a
// second, and then saves the job report, so that the console shows the counts while the mailbox
// runs rather than only a while after it.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "report_manager/ProgressFiles.h"
#include "common/reports/ReportFiles.h"

class CReportRun;

enum class MailboxReportMode : uint8_t {
  Normal = 0,  // follows the runner's mailbox window, scanning every few seconds
  Final = 1,   // one scan, then the close: the runner is done with the mailbox
};

inline constexpr const char* kMailboxReportWindowTitle = "Ridado_Job_MB_<<MN>>_Report_Manager";
inline constexpr const char* kRunnerMailboxWindowTitle = "Ridado_Job_MB_<<MN>>_JOB_RUN_Manager";
// Posted to a mailbox window when the runner has written records for it (wParam, lParam 0).
constexpr win::UINT kRecordsWaitingMessage = win::WM_USER + 275;
// Posted to a normal-mode mailbox window: look for the runner's mailbox window now rather than at
// the next tick (the job window's final report, once the runner has ended).
constexpr win::UINT kCheckRunnerMessage = win::WM_USER + 276;
std::string GetMailboxReportWindowTitle(const std::string& key);
std::string GetRunnerMailboxWindowTitle(const std::string& key);

// What a mailbox window does, without the window: tests drive it over folders of progress files.
class CMailboxReport {
 public:
  CMailboxReport(CReportRun& run, std::string key, MailboxReportMode mode);
  ~CMailboxReport();
  CMailboxReport(const CMailboxReport&) = delete;
  CMailboxReport& operator=(const CMailboxReport&) = delete;

  // Trims the key and claims it; false (the window ends) for an empty key, a text that is not a
  // mailbox key, or a key that has its window already. Then loads the mailbox's folder report.
  bool Init();
  // Takes over the progress folder: the running mailbox's text, every item file, then every
  // folder file; the folder report is saved once at the end when the scan changed it. True when
  // it took in anything.
  bool ScanProgressFolder();
  // Saves the folder report and, when the runner finished the mailbox, puts the mailbox's final
  // state into the job report, saves it and deletes the state file. Runs once.
  void CloseMailbox();
  // Saves the job report when the mailbox has its record there (a key without one changes
  // nothing of the job report).
  void SaveJobReport();

  const std::string& Key() const { return m_key; }
  MailboxReportMode Mode() const { return m_mode; }
  const FolderReportList& Folders() const { return m_folders; }

 private:
  void ProcessItemFile(const std::string& folder, const std::string& name);
  void ProcessFolderFile(const std::string& folder, const std::string& name);
  void CountFolderItem();
  void CountMailboxItem();
  void TrackBackupFile(const std::string& text);
  void RecordFailedItem();
  // The text of a mailbox the runner still works on, into its record (normal mode only); true
  // when the record changed.
  bool TakeRunningText();
  bool HasReportRecord();
  void SaveFolderReport();
  bool m_foldersChanged = false;

  CReportRun& m_run;
  std::string m_key;
  MailboxReportMode m_mode;
  bool m_claimed = false;
  bool m_closed = false;
  std::string m_runFolder;
  std::string m_currentBackupFile;  // trimmed and lower-cased
  std::string m_runningText;        // the running mailbox's text last taken
  ItemResultRecord m_item;
  FolderReportList m_folders;
};

class MailboxSlotPool;

// The hidden window "Ridado_Job_MB_<key>_Report_Manager" on its own thread. WM_USER+272 closes the
// mailbox, WM_USER+274 scans; in normal mode timer 1003 scans every few seconds while the runner's
// mailbox window exists, then closes.
class CDlgMailboxReport : public win::CMessageWindow {
 public:
  // `takeWaiting`: the runner said records wait; a normal-mode window takes them in at once.
  CDlgMailboxReport(CReportRun& run, std::string key, MailboxReportMode mode, bool takeWaiting = false);
  ~CDlgMailboxReport() override;

  // False when the window must end at once.
  bool OnInitDialog();
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
  // Waits for the final-mode scan thread; called on the window's thread before it ends.
  void JoinScanThread();

 private:
  void OnTimer();
  void OnRecordsWaiting();
  void TakeWaitingRecords();
  void OnCloseMailbox();
  void EndWindow();

  CMailboxReport m_report;
  bool m_timerArmed = false;
  bool m_waitTimerArmed = false;   // timer 1004: the records the runner said are waiting
  bool m_takeWaitingAtStart = false;
  std::chrono::steady_clock::time_point m_lastTake{};
  bool m_ended = false;
  std::unique_ptr<win::CWinThread> m_scanThread;
};

// One slot's thread: runs its mailbox window until the window ends, then frees the slot.
class CThreadExportSingleLiveMailbox : public win::CWinThread {
 public:
  CThreadExportSingleLiveMailbox(CReportRun& run, std::string key, MailboxReportMode mode, win::CEvent& slot,
                                 bool takeWaiting = false);
  ~CThreadExportSingleLiveMailbox() override;

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  CReportRun& m_run;
  std::string m_key;
  MailboxReportMode m_mode;
  win::CEvent& m_slot;
  bool m_takeWaiting;
  std::unique_ptr<CDlgMailboxReport> m_window;
};

// The 30 slots of mailbox windows. Waits for slots keep the waiting thread's messages flowing,
// so a job window that waits still answers the runner.
class MailboxSlotPool {
 public:
  static constexpr std::size_t kSlots = 30;

  MailboxSlotPool();
  // Waits until every window has ended.
  ~MailboxSlotPool();
  MailboxSlotPool(const MailboxSlotPool&) = delete;
  MailboxSlotPool& operator=(const MailboxSlotPool&) = delete;

  // Opens a mailbox window on a free slot, waiting for one as long as needed (in 200 ms steps,
  // dispatching the calling thread's messages in between). A key that is not a mailbox key opens
  // nothing. Returns when the window's thread runs. `takeWaiting`: see CDlgMailboxReport.
  void OpenMailboxReportWindow(CReportRun& run, const std::string& key, MailboxReportMode mode,
                               bool takeWaiting = false);
  // Waits, the same way, until every window has ended.
  void WaitAllIdle();

 private:
  std::size_t AcquireSlot();

  std::array<std::unique_ptr<win::CEvent>, kSlots> m_events;
  std::mutex m_threadsLock;
  std::array<std::unique_ptr<win::CWinThread>, kSlots> m_threads;
};
