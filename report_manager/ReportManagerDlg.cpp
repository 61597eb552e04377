#include "report_manager/ReportManagerDlg.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/StoreFiles.h"
#include "common/control/JobControl.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "report_manager/ReportRun.h"
#include "common/reports/ReportTimings.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr uintptr_t kJobTimer = 1002;
constexpr win::WPARAM kNoteRunnerParam = 100;

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool IsUnfinished(int32_t status) { return status == kReportStatusWaiting || status == kReportStatusRunning; }

bool RunnerWindowExists(const std::string& jobId) {
  return bool(win::FindWindowByTitle(GetRunnerWindowTitle(jobId)));
}

// The mailbox entries of the job whose keys may name files, each with its trimmed key.
std::vector<std::pair<const ST_MAILBOX_DETAIL*, std::string>> UsableMailboxes(CReportRun& run) {
  std::vector<std::pair<const ST_MAILBOX_DETAIL*, std::string>> mailboxes;
  for (const auto& entry : run.Job().mailboxes) {
    if (!entry) continue;
    const std::string key = win::Trim(entry->strMailboxKey);
    if (IsValidMailboxKey(key)) mailboxes.emplace_back(entry.get(), key);
  }
  return mailboxes;
}

// The record of the entry's key, made (status 1) when the report has none. Lock held.
ST_MAILBOX_REPORT_DETAIL* FindOrAddRecord(CReportRun& run, const ST_MAILBOX_DETAIL* entry, const std::string& key,
                                          bool* added = nullptr) {
  if (ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(run.Report(), key)) return record;
  if (added) *added = true;
  return AddMailboxReportFromDetail(run.Report(), entry);
}

}  // namespace

class CRidadoMBReportManagerDlg::BusyScope {
 public:
  explicit BusyScope(CRidadoMBReportManagerDlg& dlg) : m_dlg(dlg) { ++m_dlg.m_busy; }
  ~BusyScope() {
    if (--m_dlg.m_busy == 0 && m_dlg.m_closePending) {
      m_dlg.m_closePending = false;
      win::PostMessage(m_dlg.m_hWnd, kCloseJobMessage, 0, 0);
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CRidadoMBReportManagerDlg& m_dlg;
};

void CloseRemainingMailboxes(CReportRun& run) {
  const std::string runFolder = run.RunFolder();
  if (runFolder.empty()) return;
  for (const auto& [entry, key] : UsableMailboxes(run)) {
    const std::string statePath = GetMailboxProgressFilePath(runFolder, key);
    std::lock_guard lock(run.JobReportLock());
    ST_MAILBOX_REPORT_DETAIL* record = FindOrAddRecord(run, entry, key);
    if (record == nullptr) continue;
    if (record->nStatus == kReportStatusCompleted) {
      DeleteFileIfPresent(statePath);
      continue;
    }
    MailboxProgressRecord progress;
    std::string ignored;
    if (LoadMailboxProgressFile(statePath, progress, ignored) && progress.startTime != 0.0 && progress.endTime != 0.0) {
      record->nStatus = progress.status;
      record->dtStart = progress.startTime;
      record->dtEnd = progress.endTime;
      record->strMessage = progress.failureText.GetText();
    }
    if (IsUnfinished(record->nStatus)) {
      record->nStatus = kReportStatusClosed;
      const DATE now = ReportNow();
      if (record->dtStart == 0.0) record->dtStart = now;
      if (record->dtEnd == 0.0) record->dtEnd = now;
    }
    DeleteFileIfPresent(statePath);
  }
}

CRidadoMBReportManagerDlg::CRidadoMBReportManagerDlg(CReportRun& run, bool tempMode)
    : m_run(run), m_tempMode(tempMode) {}

CRidadoMBReportManagerDlg::~CRidadoMBReportManagerDlg() {
  StopRunnerWatch();
  m_staleRunsThread.reset();
  ReleaseRun();
}

bool CRidadoMBReportManagerDlg::OnInitDialog() {
  const std::string& jobId = m_run.JobId();
  if (jobId.empty()) return false;
  m_pool = std::make_unique<MailboxSlotPool>();
  const std::string title = GetReportManagerWindowTitle(jobId);
  if (win::FindWindowByTitle(title)) return false;
  if (!Create(title) || !IsTitleRegistered()) return false;
  m_started = true;

  if (RunnerWindowExists(jobId))
    m_tempMode = false;
  else if (m_run.RunFolder().empty())
    m_tempMode = true;
  OnFinishRun(kNoteRunnerParam, kNoteRunnerParam);

  if (m_tempMode) {
    std::vector<std::string> names;
    m_jobReportFolder = ListRunFolders(jobId, names);
    {
      std::lock_guard lock(m_namesLock);
      m_runFolderNames.assign(names.begin(), names.end());
    }
    m_staleRunsThread = win::BeginWorkerThread([this] { return FinishStaleRuns(); });
  } else {
    OpenRunReport(std::string(), std::string());
  }
  return true;
}

int CRidadoMBReportManagerDlg::DoModal() { return win::RunMessageLoop(); }

win::LRESULT CRidadoMBReportManagerDlg::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  switch (message) {
    case win::WM_COPYDATA:
      if (lParam) OnCopyData(*reinterpret_cast<const win::COPYDATASTRUCT*>(lParam));
      return 0;
    case kCloseJobMessage:
      OnCloseJob();
      return 0;
    case kFinishRunMessage:
      OnFinishRun(wParam, lParam);
      return 0;
    case win::WM_TIMER:
      if (wParam == kJobTimer) OnTimer();
      return 0;
    case kRunnerEndedMessage:
      // The tick that finds the runner gone, now (only while the report follows the runner).
      if (m_timerArmed) OnTimer();
      return 0;
    default:
      // WM_CLOSE among others: only the close handler ends the window.
      return 0;
  }
}

void CRidadoMBReportManagerDlg::OnCopyData(const win::COPYDATASTRUCT& data) {
  if (data.lpData == nullptr ||
      (data.dwData != kRunFailedCode && data.dwData != kRunEndedCode && data.dwData != kRecordsWaitingCode))
    return;
  ReportManagerMessage message;
  if (!ReportManagerMessage::FromBytes(data.lpData, data.cbData, message)) return;
  // Only the runner of this job reports on this job's run.
  if (!win::EqualsNoCase(win::Trim(message.jobId), m_run.JobId())) return;
  if (data.dwData == kRunFailedCode)
    OnRunFailed(message);
  else if (data.dwData == kRunEndedCode)
    OnRunEnded(message);
  else
    OnRecordsWaiting(message);
}

void CRidadoMBReportManagerDlg::OnRunFailed(const ReportManagerMessage& message) {
  {
    std::lock_guard lock(m_run.JobReportLock());
    ResetJobReport(m_run.Report());
  }
  if (m_run.RunFolder().empty()) m_run.SetRunFolder(message.runFolder);  // refused unless a run folder of the job
  const std::string runFolder = m_run.RunFolder();
  {
    std::lock_guard lock(m_run.JobReportLock());
    std::string ignored;
    if (!runFolder.empty()) LoadJobReportFile(GetJobReportFilePath(runFolder), m_run.Report(), ignored);
    for (const auto& [entry, key] : UsableMailboxes(m_run)) {
      ST_MAILBOX_REPORT_DETAIL* record = FindOrAddRecord(m_run, entry, key);
      if (record == nullptr) continue;
      if (IsUnfinished(record->nStatus)) {
        switch (message.value) {
          case 1: record->nStatus = kReportStatusCompleted; break;
          case 2: record->nStatus = kReportStatusFailed; break;
          case 3: record->nStatus = kReportStatusRunning; break;
          default: break;
        }
      }
      record->strMessage = message.text;
    }
    m_run.SaveJobReportHeld();
  }
  win::PostMessage(m_hWnd, kCloseJobMessage, 0, 0);
}

void CRidadoMBReportManagerDlg::OnRunEnded(const ReportManagerMessage& message) {
  if (!m_tempMode && m_run.RunFolder() == message.runFolder) WatchRunnerEnd();
  if (!m_run.RunFolder().empty()) return;
  if (!m_run.SetRunFolder(message.runFolder) || m_run.RunFolder().empty()) return;
  // Started before the run had a folder, this window would otherwise wait for nothing and keep the
  // run's report open for good: with the folder known it follows the runner to the end like any other.
  if (!m_tempMode) OpenRunReport(std::string(), std::string());
}

void CRidadoMBReportManagerDlg::OnRecordsWaiting(const ReportManagerMessage& message) {
  // Only for the run this window follows, and a mailbox of its job.
  if (m_tempMode || m_closing || !m_pool || m_run.RunFolder().empty() || message.runFolder != m_run.RunFolder()) return;
  const std::string key = win::Trim(message.text);
  bool ofJob = false;
  for (const auto& [entry, mailboxKey] : UsableMailboxes(m_run)) ofJob = ofJob || win::EqualsNoCase(mailboxKey, key);
  if (!ofJob) return;
  if (const win::HWND window = win::FindWindowByTitle(GetMailboxReportWindowTitle(key))) {
    win::PostMessage(window, kRecordsWaitingMessage, 0, 0);
    return;
  }
  // No window follows the mailbox yet (the job timer has not come since the mailbox started): one
  // is opened now, as the tick would open it, and takes the records in at once.
  if (!win::FindWindowByTitle(GetRunnerMailboxWindowTitle(key))) return;
  BusyScope busy(*this);
  m_pool->OpenMailboxReportWindow(m_run, key, MailboxReportMode::Normal, true);
}

void CRidadoMBReportManagerDlg::WatchRunnerEnd() {
  if (m_runnerWatch || m_runnerPid <= 0 || m_closing) return;
  const int pid = m_runnerPid;
  const win::HWND self = m_hWnd;
  m_runnerWatch = win::BeginWorkerThread([this, pid, self] {
    // In short waits, so that a close does not wait for a runner that lingers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_reportTimings.runnerEndWaitMs);
    while (!m_stopWatch && std::chrono::steady_clock::now() < until) {
      if (win::WaitForProcess(pid, 100) != win::ProcessWaitResult::Timeout) {
        if (!m_stopWatch) win::PostMessage(self, kRunnerEndedMessage, 0, 0);
        break;
      }
    }
    return 0;
  });
}

void CRidadoMBReportManagerDlg::StopRunnerWatch() {
  m_stopWatch = true;
  m_runnerWatch.reset();
}

void CRidadoMBReportManagerDlg::WakeMailboxWindows() {
  for (const auto& [entry, key] : UsableMailboxes(m_run)) {
    if (const win::HWND window = win::FindWindowByTitle(GetMailboxReportWindowTitle(key)))
      win::PostMessage(window, kCheckRunnerMessage, 0, 0);
  }
}

void CRidadoMBReportManagerDlg::OpenRunReport(const std::string& runFolder, const std::string& message) {
  if (m_run.RunFolder().empty()) m_run.SetRunFolder(runFolder);
  const std::string folder = m_run.RunFolder();
  if (folder.empty()) return;
  {
    std::lock_guard lock(m_run.JobReportLock());
    ResetJobReport(m_run.Report());
    std::string ignored;
    LoadJobReportFile(GetJobReportFilePath(folder), m_run.Report(), ignored);
    bool changed = false;
    for (const auto& [entry, key] : UsableMailboxes(m_run)) {
      ST_MAILBOX_REPORT_DETAIL* record = FindOrAddRecord(m_run, entry, key, &changed);
      if (record == nullptr) continue;
      if (!message.empty()) {
        record->strMessage = message;
        changed = true;
      }
    }
    if (changed) m_run.SaveJobReportHeld();
  }
  ArmTimer();
}

void CRidadoMBReportManagerDlg::ArmTimer() {
  if (m_closing) return;
  m_timerArmed = win::SetTimer(m_hWnd, kJobTimer, g_reportTimings.pollMs);
}

void CRidadoMBReportManagerDlg::OnTimer() {
  win::KillTimer(m_hWnd, kJobTimer);
  m_timerArmed = false;
  if (m_closing || !m_pool) return;
  BusyScope busy(*this);
  std::vector<std::string> keys;
  {
    std::lock_guard lock(m_run.JobReportLock());
    for (const auto& record : m_run.Report().mailboxes) keys.push_back(record->strMailboxKey);
  }
  for (const std::string& key : keys) {
    const bool runnerHasMailbox = bool(win::FindWindowByTitle(GetRunnerMailboxWindowTitle(win::Trim(key))));
    m_pool->OpenMailboxReportWindow(m_run, key, runnerHasMailbox ? MailboxReportMode::Normal : MailboxReportMode::Final);
  }
  m_run.SaveJobReportLocked();
  if (RunnerWindowExists(m_run.JobId())) {
    ArmTimer();
    return;
  }
  RunFinalReport();
  win::PostMessage(m_hWnd, kCloseJobMessage, 0, 0);
}

void CRidadoMBReportManagerDlg::OnFinishRun(win::WPARAM wParam, win::LPARAM lParam) {
  if (wParam == kNoteRunnerParam && lParam == static_cast<win::LPARAM>(kNoteRunnerParam)) {
    const win::HWND runner = win::FindWindowByTitle(GetRunnerWindowTitle(m_run.JobId()));
    m_runnerPid = runner ? win::GetWindowProcessId(runner) : 0;
    return;
  }
  BusyScope busy(*this);
  RunFinalReport();
}

bool CRidadoMBReportManagerDlg::TakeNextRunFolderName(std::string& name) {
  std::lock_guard lock(m_namesLock);
  if (m_runFolderNames.empty()) return false;
  name = m_runFolderNames.front();
  m_runFolderNames.pop_front();
  return true;
}

void CRidadoMBReportManagerDlg::RunFinalReport() {
  if (m_run.JobId().empty() || !m_pool) return;
  if (m_tempMode) {
    Sleep(g_reportTimings.finalScanDelayMs);
    if (m_jobReportFolder.empty()) m_jobReportFolder = GetReportFolderOfJob(m_run.JobId());
    std::string name;
    if (!TakeNextRunFolderName(name)) return;
    if (!m_run.SetRunFolder(m_jobReportFolder + "/" + name)) return;
    std::lock_guard lock(m_run.JobReportLock());
    ResetJobReport(m_run.Report());
    std::string ignored;
    LoadJobReportFile(GetJobReportFilePath(m_run.RunFolder()), m_run.Report(), ignored);
  }
  const std::string runFolder = m_run.RunFolder();
  if (runFolder.empty()) return;
  // Windows that still follow the runner close now, not at their next tick.
  if (!m_tempMode) WakeMailboxWindows();
  for (const auto& [entry, key] : UsableMailboxes(m_run)) {
    {
      std::lock_guard lock(m_run.JobReportLock());
      if (FindOrAddRecord(m_run, entry, key) == nullptr) continue;
    }
    m_pool->OpenMailboxReportWindow(m_run, key, MailboxReportMode::Final);
  }
  m_pool->WaitAllIdle();
  CloseRemainingMailboxes(m_run);
  m_run.SaveJobReportLocked();
  if (m_tempMode) DeleteFolderTree(runFolder, "ItemLog");
}

int CRidadoMBReportManagerDlg::FinishStaleRuns() {
  const std::string& jobId = m_run.JobId();
  if (RunnerWindowExists(jobId)) {
    while (true) {
      {
        std::lock_guard lock(m_namesLock);
        if (m_runFolderNames.empty()) break;
      }
      RunFinalReport();
    }
    win::PostMessage(m_hWnd, kCloseJobMessage, 0, 0);
    return 0;
  }
  std::string name;
  while (TakeNextRunFolderName(name)) {
    if (m_jobReportFolder.empty()) m_jobReportFolder = GetReportFolderOfJob(jobId);
    if (!m_run.SetRunFolder(m_jobReportFolder + "/" + name)) continue;
    const std::string runFolder = m_run.RunFolder();
    bool unfinished = false;
    std::vector<std::string> keys;
    {
      std::lock_guard lock(m_run.JobReportLock());
      ResetJobReport(m_run.Report());
      std::string ignored;
      LoadJobReportFile(GetJobReportFilePath(runFolder), m_run.Report(), ignored);
      // From the first mailbox the run left unfinished on, every mailbox gets its final look.
      for (const auto& record : m_run.Report().mailboxes) {
        if (IsUnfinished(record->nStatus) || record->nStatus == kReportStatusClosed) unfinished = true;
        if (unfinished) keys.push_back(record->strMailboxKey);
      }
    }
    for (const std::string& key : keys) m_pool->OpenMailboxReportWindow(m_run, key, MailboxReportMode::Final);
    m_pool->WaitAllIdle();
    CloseRemainingMailboxes(m_run);
    std::lock_guard lock(m_run.JobReportLock());
    const DATE now = ReportNow();
    for (const auto& record : m_run.Report().mailboxes) {
      if (IsUnfinished(record->nStatus)) record->nStatus = kReportStatusClosed;
      if (record->dtStart == 0.0) record->dtStart = now;
      if (record->dtEnd == 0.0) record->dtEnd = now;
    }
    // A run whose mailboxes had all ended is left as it was.
    if (unfinished) m_run.SaveJobReportHeld();
  }
  {
    std::lock_guard lock(m_run.JobReportLock());
    ResetJobReport(m_run.Report());
  }
  win::PostMessage(m_hWnd, kCloseJobMessage, 0, 0);
  return 0;
}

void CRidadoMBReportManagerDlg::OnCloseJob() {
  if (m_closing) return;
  if (m_busy > 0) {
    m_closePending = true;
    return;
  }
  m_closing = true;
  StopRunnerWatch();
  Sleep(g_reportTimings.closeDelayMs);
  m_staleRunsThread.reset();  // it has posted this message as its last act, or finishes its runs first
  ReleaseRun();
  if (m_runnerPid > 0 && !RunnerWindowExists(m_run.JobId())) {
    // A runner that took its window down is closing its PST files and item logs, which can take a
    // while for a big mailbox: it is given time to end by itself, then asked, and only a runner
    // that still lingers is killed, as it would hold the job. Only a process that still runs the
    // suite's runner is touched (the id may have been given to another); one that has ended
    // already costs no wait.
    win::EndSuiteProcess(m_runnerPid, {kRunnerProgram}, g_reportTimings.runnerTermWaitMs,
                         g_reportTimings.runnerEndWaitMs);
  }
  win::PostQuitMessage(0);
}

void CRidadoMBReportManagerDlg::ReleaseRun() {
  if (m_pool) {
    m_pool->WaitAllIdle();
    m_pool.reset();
  }
  if (m_timerArmed) {
    win::KillTimer(m_hWnd, kJobTimer);
    m_timerArmed = false;
  }
  if (m_started) DeleteFolderTree(m_run.RunFolder(), "ItemLog");
}
