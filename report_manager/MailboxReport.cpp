/*
 * Takes the progress files that a runner leaves for one mailbox and turns them into counts, states
 * and messages in the mailbox's folder report and in the run's shared job report. MailboxSlotPool
 * waits for a free slot and starts a thread there, the thread opens a CDlgMailboxReport, and that
 * window's timers and messages drive the scans of a CMailboxReport. In Normal mode the window
 * scans until the runner's window is gone; otherwise one scan on a worker thread is enough, and
 * both ways end in CloseMailbox. The job report is shared between mailboxes, so records in it are
 * looked up and changed only under JobReportLock, while the folder list and the current item
 * belong to the mailbox alone.
 */
#include "report_manager/MailboxReport.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/StoreFiles.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "report_manager/ReportRun.h"
#include "common/reports/ReportTimings.h"

namespace {

constexpr win::UINT kCloseMailboxMessage = win::WM_USER + 272;
constexpr win::UINT kScanMessage = win::WM_USER + 274;
constexpr uintptr_t kMailboxTimer = 1003;
constexpr uintptr_t kWaitingRecordsTimer = 1004;
// The runner says every 50 item files that records wait; they are taken in at most this often.
constexpr std::chrono::milliseconds kWaitingRecordsSlice{1000};
// A wait that runs out is simply repeated, so this is the length of one round and not a limit on
// waiting for a slot.
constexpr uint32_t kSlotWaitMs = 200;

// Form for comparing backup file names: " Mail.PST" and "mail.pst" both become "mail.pst" and
// count as the same file.
std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

// A failed-item log of the run: "<run folder>/<GUID>.if". The index file names its logs, and it is
// a file other programs may change, so a path of any other form is never read or written.
bool IsFailedItemLogOfRun(const std::string& runFolder, const std::string& path) {
  // The slash belongs to the prefix, so a sibling such as "<run folder>2/x.if" does not match. A
  // further slash in the rest has to get past the key check below.
  const std::string prefix = runFolder + "/";
  if (path.size() <= prefix.size() + 3 || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = path.substr(prefix.size());
  if (name.size() < 3 || name.compare(name.size() - 3, 3, ".if") != 0) return false;
  return IsValidMailboxKey(name.substr(0, name.size() - 3));
}

// The counters come in by reference so that a folder and its mailbox sort a result by the same
// rule. One item raises at most one of the four.
void AddCount(int32_t result, int32_t& exported, int32_t& failed, int32_t& filtered, int32_t& alreadyExported) {
  switch (result) {
    case kItemResultCopied: ++exported; break;
    case kItemResultFailedCopy: ++failed; break;
    case kItemResultLeftOut: ++filtered; break;
    case kItemResultInItemLog: ++alreadyExported; break;
    default: break;  // counts nowhere
  }
}

}  // namespace

// The title identifies the window: OnInitDialog looks it up to avoid opening a second one for the
// same key.
std::string GetMailboxReportWindowTitle(const std::string& key) {
  return win::ReplaceAll(kMailboxReportWindowTitle, "<<MN>>", key);
}

// OnTimer looks for this title and takes the runner to be at work on the mailbox for as long as
// such a window exists.
std::string GetRunnerMailboxWindowTitle(const std::string& key) {
  return win::ReplaceAll(kRunnerMailboxWindowTitle, "<<MN>>", key);
}

// ---------------------------------------------------------------------------------------------
// CMailboxReport

CMailboxReport::CMailboxReport(CReportRun& run, std::string key, MailboxReportMode mode)
    : m_run(run), m_key(std::move(key)), m_mode(mode) {}

// Only a claim that Init obtained is given back; otherwise a refused second report would free the
// key that the first one still holds.
CMailboxReport::~CMailboxReport() {
  if (m_claimed) m_run.ReleaseMailboxKey(m_key);
}

// Must succeed before anything else is called. The key is trimmed before it is claimed, so claim,
// release, file names and window titles all use the same text. Without a run folder it still
// succeeds, and later scans find nothing to do.
bool CMailboxReport::Init() {
  m_key = win::Trim(m_key);
  // The key names the mailbox's files and windows: nothing but a key may do that.
  if (m_key.empty() || !IsValidMailboxKey(m_key)) return false;
  if (!m_run.ClaimMailboxKey(m_key)) return false;
  m_claimed = true;
  m_runFolder = m_run.RunFolder();
  if (!m_runFolder.empty()) {
    std::string ignored;
    // Counting goes on from the folder counts already saved. A file that cannot be loaded is no
    // reason to refuse the mailbox.
    LoadFolderReportFile(GetFolderReportFilePath(m_runFolder, m_key), m_folders, ignored);
  }
  return true;
}

// The lock is gone again when this returns, so the answer is only a hint; code that changes the
// record looks it up anew under its own lock.
bool CMailboxReport::HasReportRecord() {
  std::lock_guard lock(m_run.JobReportLock());
  return FindMailboxReportByKey(m_run.Report(), m_key) != nullptr;
}

void CMailboxReport::SaveFolderReport() {
  m_foldersChanged = false;
  if (m_runFolder.empty()) return;
  std::string ignored;
  SaveFolderReportFile(GetFolderReportFilePath(m_runFolder, m_key), m_folders, ignored);
}

// Copies the runner's current message into the job report and returns true only when something
// changed there. Ended or non-running states are left to CloseMailbox.
bool CMailboxReport::TakeRunningText() {
  if (m_mode != MailboxReportMode::Normal || m_runFolder.empty()) return false;
  MailboxProgressRecord progress;
  std::string ignored;
  if (!LoadMailboxProgressFile(GetMailboxProgressFilePath(m_runFolder, m_key), progress, ignored)) return false;
  if (progress.status != kReportStatusRunning || progress.endTime != 0.0) return false;
  const std::string text = progress.failureText.GetText();
  if (text == m_runningText) return false;
  std::lock_guard lock(m_run.JobReportLock());
  ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(m_run.Report(), m_key);
  // A record that is already final keeps its message. m_runningText stays as it was, so it always
  // names the text last put into the report.
  if (record == nullptr || (record->nStatus != kReportStatusWaiting && record->nStatus != kReportStatusRunning))
    return false;
  if (!text.empty()) {
    record->nStatus = kReportStatusRunning;
    if (record->dtStart == 0.0) record->dtStart = progress.startTime;
    record->strMessage = text;
  } else if (record->strMessage == m_runningText) {
    record->strMessage.clear();  // what the runner said is over; a message of another step stays
  }
  m_runningText = text;
  return true;
}

// Returns whether there was anything to take in, which TakeWaitingRecords uses to decide on a
// save. The folder list and m_item have no lock, so scans of one mailbox must not overlap: the
// window's thread runs them in Normal mode, the worker thread runs the one started for the other
// modes.
bool CMailboxReport::ScanProgressFolder() {
  if (m_mode == MailboxReportMode::Final)
    std::this_thread::sleep_for(std::chrono::milliseconds(g_reportTimings.finalScanDelayMs));
  if (m_runFolder.empty()) return false;
  bool took = TakeRunningText();
  const std::string folder = m_runFolder + "/ItemLog/" + m_key;
  if (!win::IsExistingDirectory(folder)) return took;

  // Items first: a folder's final counts must not be overtaken by items counted after them.
  for (const char* mark : {".item", ".folder"}) {
    std::vector<win::FolderEntry> entries;
    // Leaving the loop also skips the folder pass: when the items could not be listed, final
    // folder counts must not be taken in ahead of them.
    if (!win::ListFolder(folder, entries)) break;
    for (const auto& entry : entries) {
      if (entry.isDirectory) continue;
      // A file still being written waits for a later scan. Item batches are the exception, because
      // their complete records can be used while the file grows; mark[1] is 'i' only in the
      // ".item" pass.
      if (IsFileBeingWritten(entry.name) && !(mark[1] == 'i' && IsItemBatchFile(entry.name))) continue;
      if (entry.name.find(mark) == std::string::npos) continue;
      took = true;
      if (mark[1] == 'i')
        ProcessItemFile(folder, entry.name);
      else
        ProcessFolderFile(folder, entry.name);
    }
  }
  // Once a scan rather than once an item: a scan takes in thousands of items at the end of a big
  // mailbox, and the file of a scan holds every count the items of the scan gave.
  if (m_foldersChanged) SaveFolderReport();
  return took;
}

void CMailboxReport::ProcessItemFile(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  std::vector<ItemResultRecord> records;
  std::string ignored;
  ReadItemResultFile(path, records, ignored);  // what was read whole counts, also when the rest was not
  for (ItemResultRecord& record : records) {
    // m_item is the hand-over to the two counting methods and the methods they call, so it must be
    // filled before either of them runs.
    m_item = std::move(record);
    CountFolderItem();
    CountMailboxItem();
  }
}

// The failure is logged before the folder's state is checked, so a late failed item still reaches
// the log even when the folder's counts are closed.
void CMailboxReport::CountFolderItem() {
  if (m_item.result == kItemResultFailedCopy) RecordFailedItem();
  TrackBackupFile(m_item.pstFile);
  // Folder path and backup file together form the key: a folder that is spread over two backup
  // files gets two entries with separate counts.
  ST_FOLDER_REPORT_DETAIL* folder = FindFolderReport(m_folders, m_item.folderPath, m_item.pstFile);
  if (folder == nullptr) {
    m_folders.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
    // The list holds pointers to the entries, so this address stays valid when the list grows.
    folder = m_folders.back().get();
    folder->strFolderPath = m_item.folderPath;
    folder->strBackupFile = m_item.pstFile;
  } else if (folder->nStatus == kReportStatusCompleted) {
    return;  // the folder's final counts are in; a late item does not change them
  }
  AddCount(m_item.result, folder->nExported, folder->nFailed, folder->nFiltered, folder->nAlreadyExported);
  m_foldersChanged = true;
}

void CMailboxReport::CountMailboxItem() {
  {
    std::lock_guard lock(m_run.JobReportLock());
    ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(m_run.Report(), m_key);
    // A final record is not reopened: a late item neither sets it back to running nor changes its
    // totals.
    if (record == nullptr || record->nStatus == kReportStatusCompleted || record->nStatus == kReportStatusFailed)
      return;
    record->nStatus = kReportStatusRunning;
    AddCount(m_item.result, record->nExported, record->nFailed, record->nFiltered, record->nAlreadyExported);
  }
  // Called after the block has released the job report lock, because TrackBackupFile takes that
  // lock itself.
  TrackBackupFile(m_item.pstFile);
}

// Adds the backup file to the mailbox's record when it differs from the last one seen, and fills
// in a missing start time from the runner's progress file.
void CMailboxReport::TrackBackupFile(const std::string& text) {
  bool needStart = false;
  {
    std::lock_guard lock(m_run.JobReportLock());
    ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(m_run.Report(), m_key);
    if (record == nullptr) return;
    if (Folded(text) != m_currentBackupFile) {
      AddBackupFileName(*record, text);
      m_currentBackupFile = Folded(text);
    }
    needStart = record->dtStart == 0.0;
  }
  // Once a start time is known the progress file is no longer read for every item. The read
  // happens without the lock, so other mailboxes are not held up by it.
  if (!needStart || m_runFolder.empty()) return;
  MailboxProgressRecord progress;
  std::string ignored;
  if (!LoadMailboxProgressFile(GetMailboxProgressFilePath(m_runFolder, m_key), progress, ignored)) return;
  if (progress.startTime == 0.0) return;
  std::lock_guard lock(m_run.JobReportLock());
  // Looked up again because the lock was released in between and the earlier pointer may no longer
  // be valid.
  if (ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(m_run.Report(), m_key)) {
    record->dtStart = progress.startTime;
    record->nStatus = kReportStatusRunning;
  }
}

// Failed items are kept on two levels: an index file gives each folder path (strText1) its log
// file (strText2), and the log lists subject and error text of each item.
void CMailboxReport::RecordFailedItem() {
  if (!HasReportRecord() || m_runFolder.empty()) return;
  std::string ignored;
  const std::string indexPath = GetFailedItemPathFile(m_runFolder, m_key);
  FailedItemList index;
  LoadFailedItemList(indexPath, index, ignored);
  std::string logPath;
  ST_FAILED_ITEMS_DETAIL* entry = FindFailedItemPath(index, m_item.folderPath);
  // An entry whose path does not have the form of a log of this run keeps its place in the index
  // but gets a new log path below.
  if (entry != nullptr && IsFailedItemLogOfRun(m_runFolder, entry->strText2)) {
    logPath = entry->strText2;
  } else {
    logPath = NewFailedItemLogPath(m_runFolder);
    if (entry == nullptr) {
      index.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
      entry = index.back().get();
      entry->strText1 = m_item.folderPath;
    }
    entry->strText2 = logPath;
    // The index is written before the log, so the log can be found from the moment it exists.
    SaveFailedItemList(indexPath, index, ignored);
  }
  FailedItemList log;
  LoadFailedItemList(logPath, log, ignored);
  auto line = std::make_unique<ST_FAILED_ITEMS_DETAIL>();
  line->strText1 = m_item.subject;
  line->strText2 = m_item.errorText;
  // The log is read, extended by one line and written as a whole, so earlier failures of the
  // folder stay in it.
  log.push_back(std::move(line));
  SaveFailedItemList(logPath, log, ignored);
}

void CMailboxReport::ProcessFolderFile(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  if (!win::PathExists(path)) return;
  FolderProgressRecord progress;
  std::string ignored;
  // A file that cannot be read stays in the folder and is tried again by the next scan.
  if (!ReadFolderProgressFile(path, progress, ignored)) return;
  const std::string& folderPath = progress.FolderPath().GetText();
  const std::string& backupFile = progress.PstFile().GetText();
  ST_FOLDER_REPORT_DETAIL* record = FindFolderReport(m_folders, folderPath, backupFile);
  if (record == nullptr) {
    m_folders.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
    record = m_folders.back().get();
    record->strFolderPath = folderPath;
    record->strBackupFile = backupFile;
  }
  // Final counts replace the ones gathered from items instead of adding to them: 40 exported items
  // counted so far and a final 42 give 42. The completed state then makes CountFolderItem ignore
  // later items.
  if (progress.status == kReportStatusCompleted || progress.status == kReportStatusFailed) {
    record->strMessage = progress.statusText.GetText();
    record->nExported = progress.exported;
    record->nFailed = progress.failed;
    record->nFiltered = progress.filtered;
    record->nAlreadyExported = progress.alreadyExported;
    record->nStatus = progress.status;
  }
  m_foldersChanged = true;
  DeleteFileIfPresent(path);
  TrackBackupFile(backupFile);
}

void CMailboxReport::SaveJobReport() {
  // Without a record the scans changed nothing in the job report, so there is nothing to write.
  if (HasReportRecord()) m_run.SaveJobReportLocked();
}

// Moves the runner's closing state into the job report, at most once per object. It expects the
// last scan to be over, since it saves the folder list as that scan left it.
void CMailboxReport::CloseMailbox() {
  if (m_closed) return;
  m_closed = true;
  SaveFolderReport();
  if (m_runFolder.empty()) return;
  const std::string statePath = GetMailboxProgressFilePath(m_runFolder, m_key);
  MailboxProgressRecord progress;
  std::string ignored;
  if (!LoadMailboxProgressFile(statePath, progress, ignored)) return;
  const bool started = progress.startTime != 0.0;
  const bool ended = progress.endTime != 0.0;
  const bool going = progress.status == kReportStatusWaiting || progress.status == kReportStatusRunning;
  if (started && ended && going) return;
  if (!started || !ended) {
    // A state without both times is taken over only when its status is final; a mailbox that is
    // waiting, running or not running keeps its record and its progress file.
    if (going || progress.status == kReportStatusNotRunning) return;
    if (!started)
      progress.startTime = ReportNow();
    else
      progress.endTime = ReportNow();
  }
  bool saved = false;
  {
    std::lock_guard lock(m_run.JobReportLock());
    ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(m_run.Report(), m_key);
    if (record == nullptr) return;
    record->nStatus = progress.status;
    record->dtStart = progress.startTime;
    record->dtEnd = progress.endTime;
    record->strMessage = progress.failureText.GetText();
    // Saved while the lock is still held, so the file gets exactly the state set above and no
    // half-made change of another mailbox.
    saved = m_run.SaveJobReportHeld();
  }
  // Only once the state is in the job report may the file that carried it go.
  if (saved) DeleteFileIfPresent(statePath);
}

// ---------------------------------------------------------------------------------------------
// CDlgMailboxReport

CDlgMailboxReport::CDlgMailboxReport(CReportRun& run, std::string key, MailboxReportMode mode, bool takeWaiting)
    : m_report(run, std::move(key), mode), m_takeWaitingAtStart(takeWaiting) {}

CDlgMailboxReport::~CDlgMailboxReport() {
  // The worker uses this object and its report, so it has to finish before any member is
  // destroyed.
  JoinScanThread();
  if (m_timerArmed) win::KillTimer(m_hWnd, kMailboxTimer);
  if (m_waitTimerArmed) win::KillTimer(m_hWnd, kWaitingRecordsTimer);
}

// False means there is no window to run. The key is claimed first, and a claim made before a later
// step fails is given back by the destructor of m_report.
bool CDlgMailboxReport::OnInitDialog() {
  if (!m_report.Init()) return false;
  const std::string title = GetMailboxReportWindowTitle(m_report.Key());
  if (win::FindWindowByTitle(title)) return false;
  if (!Create(title)) return false;
  if (m_report.Mode() == MailboxReportMode::Normal) {
    m_timerArmed = win::SetTimer(m_hWnd, kMailboxTimer, g_reportTimings.pollMs);
    // Posted, so the first take runs from the message loop and not inside the window's start.
    if (m_takeWaitingAtStart) win::PostMessage(m_hWnd, kRecordsWaitingMessage, 0, 0);
  } else {
    const win::HWND self = m_hWnd;
    // The scan sleeps and reads files, so it runs beside the message loop. Closing is only posted,
    // which leaves CloseMailbox to the window's thread after the scan is complete.
    m_scanThread = win::BeginWorkerThread([this, self] {
      m_report.ScanProgressFolder();
      win::PostMessage(self, kCloseMailboxMessage, 0, 0);
      return 0;
    });
  }
  return true;
}

void CDlgMailboxReport::JoinScanThread() { m_scanThread.reset(); }

win::LRESULT CDlgMailboxReport::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) {
  switch (message) {
    case win::WM_TIMER:
      if (wParam == kMailboxTimer) OnTimer();
      if (wParam == kWaitingRecordsTimer) TakeWaitingRecords();
      return 0;
    case kRecordsWaitingMessage:
      OnRecordsWaiting();
      return 0;
    case kCheckRunnerMessage:
      // The runner has ended: the window's tick comes now (only a window that follows the runner
      // has one; a final-mode window is closing by itself).
      if (m_timerArmed) OnTimer();
      return 0;
    case kCloseMailboxMessage:
      OnCloseMailbox();
      return 0;
    case kScanMessage:
      m_report.ScanProgressFolder();
      return 0;
    default:
      // WM_COPYDATA among others: the window takes no messages of the runner.
      return 0;
  }
}

void CDlgMailboxReport::OnTimer() {
  // The timer is stopped for the length of the scan, so ticks cannot pile up behind a slow one. It
  // is armed again only while the runner's window exists, and a closing window therefore ignores
  // kCheckRunnerMessage.
  win::KillTimer(m_hWnd, kMailboxTimer);
  m_timerArmed = false;
  m_report.ScanProgressFolder();
  if (win::FindWindowByTitle(GetRunnerMailboxWindowTitle(m_report.Key()))) {
    m_timerArmed = win::SetTimer(m_hWnd, kMailboxTimer, g_reportTimings.pollMs);
    return;
  }
  // The runner is done with the mailbox: what it wrote last is taken over before the close.
  m_report.ScanProgressFolder();
  win::PostMessage(m_hWnd, kCloseMailboxMessage, 0, 0);
}

// Limits how often waiting records are taken in. The first message after a quiet second is served
// at once, later ones share a single timer, and while that is armed further messages are dropped
// because its take covers them.
void CDlgMailboxReport::OnRecordsWaiting() {
  // Only a window that follows the runner takes records in between its ticks; a final-mode one
  // has its scan under way and closes.
  if (m_ended || m_report.Mode() != MailboxReportMode::Normal || m_waitTimerArmed) return;
  const auto since = std::chrono::steady_clock::now() - m_lastTake;
  if (since >= kWaitingRecordsSlice) {
    TakeWaitingRecords();
    return;
  }
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitingRecordsSlice - since);
  // If the last take was 300 ms ago, the timer runs 700 ms. A rest below one millisecond is cut to
  // 0 by the cast and raised to 1.
  m_waitTimerArmed = win::SetTimer(m_hWnd, kWaitingRecordsTimer, static_cast<uint32_t>(std::max<int64_t>(1, rest.count())));
}

void CDlgMailboxReport::TakeWaitingRecords() {
  if (m_waitTimerArmed) {
    // The timer would keep firing; stopping it here makes it a single shot and lets
    // OnRecordsWaiting arm it again.
    win::KillTimer(m_hWnd, kWaitingRecordsTimer);
    m_waitTimerArmed = false;
  }
  if (m_ended) return;
  // Set before the scan, so the slice runs from the start of one take to the start of the next.
  m_lastTake = std::chrono::steady_clock::now();
  // What was taken in reaches the job report's file at once: the console reads only the file.
  if (m_report.ScanProgressFolder()) m_report.SaveJobReport();
}

// Both timers are stopped before the final state is taken over, so no further scan is started by a
// tick after the close.
void CDlgMailboxReport::OnCloseMailbox() {
  if (m_ended) return;
  if (m_timerArmed) {
    win::KillTimer(m_hWnd, kMailboxTimer);
    m_timerArmed = false;
  }
  if (m_waitTimerArmed) {
    win::KillTimer(m_hWnd, kWaitingRecordsTimer);
    m_waitTimerArmed = false;
  }
  m_report.CloseMailbox();
  EndWindow();
}

void CDlgMailboxReport::EndWindow() {
  // Messages still in the queue find this flag and do nothing: no second close and no further take
  // of waiting records.
  m_ended = true;
  win::PostQuitMessage(0);
}

// ---------------------------------------------------------------------------------------------
// CThreadExportSingleLiveMailbox

CThreadExportSingleLiveMailbox::CThreadExportSingleLiveMailbox(CReportRun& run, std::string key,
                                                               MailboxReportMode mode, win::CEvent& slot,
                                                               bool takeWaiting)
    : m_run(run), m_key(std::move(key)), m_mode(mode), m_slot(slot), m_takeWaiting(takeWaiting) {}

// Joined here and not left to the base class, because the running thread uses members of this
// class that are gone by the time the base destructor runs.
CThreadExportSingleLiveMailbox::~CThreadExportSingleLiveMailbox() { Join(); }

bool CThreadExportSingleLiveMailbox::InitInstance() {
  // Created on the new thread, so the window's messages and timers are served by that thread's own
  // loop.
  m_window = std::make_unique<CDlgMailboxReport>(m_run, m_key, m_mode, m_takeWaiting);
  return m_window->OnInitDialog();
}

int CThreadExportSingleLiveMailbox::ExitInstance() {
  if (m_window) {
    // The worker goes first because it still scans through the window object and posts to the
    // window; only then may the window be destroyed.
    m_window->JoinScanThread();
    m_window->DestroyWindow();
    m_window.reset();  // releases the key
  }
  m_slot.SetEvent();  // the slot is free only when nothing of the window is left
  return 0;
}

// ---------------------------------------------------------------------------------------------
// MailboxSlotPool

MailboxSlotPool::MailboxSlotPool() {
  for (auto& event : m_events) event = std::make_unique<win::CEvent>(false, true);
}

MailboxSlotPool::~MailboxSlotPool() {
  // Every window has to report its slot free before the threads are dropped. They hold references
  // to the pool's events, so they must be joined while those still exist.
  WaitAllIdle();
  std::lock_guard lock(m_threadsLock);
  for (auto& thread : m_threads) thread.reset();
}

// A set event stands for a free slot. Blocks until one is free and returns its index: a result of
// WAIT_OBJECT_0 + 2 gives slot 2, while a timeout lies outside the range and starts another round.
std::size_t MailboxSlotPool::AcquireSlot() {
  std::array<win::CEvent*, kSlots> events{};
  for (std::size_t i = 0; i < kSlots; ++i) events[i] = m_events[i].get();
  while (true) {
    const uint32_t result = win::WaitForEvents(events, false, kSlotWaitMs, true);
    if (result < win::WAIT_OBJECT_0 + kSlots) return result - win::WAIT_OBJECT_0;  // taken: reset by the wait
  }
}

void MailboxSlotPool::OpenMailboxReportWindow(CReportRun& run, const std::string& key, MailboxReportMode mode,
                                              bool takeWaiting) {
  const std::string trimmed = win::Trim(key);
  // Checked before a slot is taken: no thread would be started for a bad key, and so nothing would
  // set the slot's event again.
  if (!IsValidMailboxKey(trimmed)) return;
  const std::size_t slot = AcquireSlot();
  std::unique_ptr<win::CWinThread> previous;
  {
    std::lock_guard lock(m_threadsLock);
    // Only moved out under the lock; the join that follows can take time and must not block other
    // users of the thread list.
    previous = std::move(m_threads[slot]);
  }
  previous.reset();  // that window ended before its slot came free: this only joins its thread
  auto thread = std::make_unique<CThreadExportSingleLiveMailbox>(run, trimmed, mode, *m_events[slot], takeWaiting);
  // Created suspended and then resumed, so the thread object is complete before its code starts to
  // run.
  thread->CreateThread(true);
  thread->ResumeThread();
  std::lock_guard lock(m_threadsLock);
  m_threads[slot] = std::move(thread);
}

void MailboxSlotPool::WaitAllIdle() {
  std::array<win::CEvent*, kSlots> events{};
  for (std::size_t i = 0; i < kSlots; ++i) events[i] = m_events[i].get();
  // Succeeds only when all slots are free at the same moment, not one after the other.
  while (win::WaitForEvents(events, true, kSlotWaitMs, true) != win::WAIT_OBJECT_0) {
  }
  // The wait has taken all the slots, so they are handed back; without this the next AcquireSlot
  // would wait forever.
  for (auto* event : events) event->SetEvent();
}
