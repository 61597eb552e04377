#include "runner/report/RunReport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/control/JobControl.h"
#include "platform/win/Files.h"
#include "platform/win/SpinLock.h"
#include "platform/win/Text.h"
#include "platform/win/Waits.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"

namespace {

std::mutex g_runFolderMutex;
std::string g_runFolder;

constexpr int kLooksAfterStart = 19;
constexpr uint32_t kLookStepMs = 10;

std::string MissingProgramText() {
  return std::string("Can not find \"") + kReportManagerProgram + ".exe\". Please reinstall the software";
}

// The report manager this process started last and has not seen the window of yet: its job and
// when it was started. Any report of the process that does not find the window while a start is
// that recent waits for it instead of starting another.
struct PendingStart {
  std::mutex lock;
  std::string jobKey;
  std::chrono::steady_clock::time_point at{};
};
PendingStart& Pending() {
  static PendingStart pending;
  return pending;
}

}  // namespace

uint32_t CRunReport::s_lookIntervalMs = 300;

void SetRunnerRunFolder(const std::string& runFolder) {
  std::lock_guard lock(g_runFolderMutex);
  g_runFolder = runFolder;
}

std::string GetRunnerRunFolder() {
  std::lock_guard lock(g_runFolderMutex);
  return g_runFolder;
}

CReportLock::CReportLock() { m_event.SetEvent(); }

CReportLock::~CReportLock() {
  Lock();
  Unlock();
}

void CReportLock::Lock() {
  // The item threads hold it for the item log's lookup or insert, some ten microseconds at a time,
  // and four of them may queue: a taker spins up to 100 µs, taking it the moment it is free (the
  // auto-reset signal), before it sleeps. Spinning until it looked free and only then waiting let
  // every other spinner sleep behind the one that took it.
  const auto take = [this] { return m_event.IsSet() && win::WaitForEvent(m_event, 0) == win::WAIT_OBJECT_0; };
  if (take() || win::SpinUntil(take, std::chrono::microseconds(100))) return;
  win::WaitForEvent(m_event, win::INFINITE);
}

void CReportLock::Unlock() { m_event.SetEvent(); }

void CReportLock::WaitUntilFree() {
  if (m_event.IsSet()) return;
  Lock();
  Unlock();
}

CRunReport::CRunReport() : m_pLock(new CReportLock()) {}

CRunReport::~CRunReport() {
  delete m_pLock;  // takes the lock first: no item thread is inside it any more
  m_pLock = nullptr;
  m_items->Publish();
}

void CRunReport::SetRunFolder(const std::string& runFolder) {
  m_itemRecord.runFolder = runFolder;
  m_folderRecord.runFolder.CopyTextToField(runFolder);
  m_mailboxRecord.runFolder.CopyTextToField(runFolder);
}

void CRunReport::WriteMailboxRecord() {
  m_strJobKey = m_mailboxRecord.jobId.GetText();
  m_strMailboxKey = m_mailboxRecord.mailboxKey.GetText();
  const win::HWND reportManager = EnsureReportManager();
  // The items counted in the record are in named files before it.
  m_items->Publish();
  std::string ignored;
  const std::string runFolder = GetRunnerRunFolder();
  if (SaveRunRecordFile(GetMailboxRecordPath(runFolder, m_strMailboxKey), m_mailboxRecord, ignored) && reportManager)
    SendRecordsWaiting(reportManager, m_strJobKey, m_strMailboxKey, runFolder, true);
}

void CRunReport::SendRecordsWaiting(win::HWND window, const std::string& jobKey, const std::string& mailboxKey,
                                    const std::string& runFolder, bool wait) {
  const std::string payload = ReportManagerMessage{jobKey, mailboxKey, runFolder, 1}.ToBytes();
  const auto size = static_cast<uint32_t>(payload.size());
  if (!wait) {
    win::PostCopyData(window, kRecordsWaitingCode, payload.data(), size);
    return;
  }
  win::LRESULT ignored = 0;
  win::SendCopyData(window, kRecordsWaitingCode, payload.data(), size, &ignored);
}

void CRunReport::WriteFolderRecord(const std::string& name) {
  // The folder's items are in named files before its record: it must not overtake them.
  m_items->Publish();
  std::string fileName = name + ".folder";
  const std::string folder = GetItemLogMailboxFolder(GetRunnerRunFolder(), m_strMailboxKey);
  std::string ignored;
  SaveRunRecordFile(MakeUniqueAttachmentPath(folder, fileName), m_folderRecord, ignored);
}

void CRunReport::WriteItemRecord() { WritePendingItemRecord(TakeItemRecord()); }

CRunReport::PendingItemRecord CRunReport::TakeItemRecord() {
  // The keys are the mailbox record's already: they are only read while another item thread may
  // be looking after the report manager with them.
  if (m_strJobKey != m_itemRecord.jobId) m_strJobKey = m_itemRecord.jobId;
  if (m_strMailboxKey != m_itemRecord.mailboxKey) m_strMailboxKey = m_itemRecord.mailboxKey;
  CRunReport* lookAfter = nullptr;
  if (m_nItemFiles == 50) {
    lookAfter = this;
    m_nItemFiles = 0;
  }
  ++m_nItemFiles;
  return PendingItemRecord{GetRunnerRunFolder(), m_itemRecord, m_items.get(), lookAfter, m_reportManager.load()};
}

void CRunReport::WritePendingItemRecord(const PendingItemRecord& pending) {
  if (pending.batch == nullptr) return;
  win::HWND reportManager = pending.reportManager;
  if (pending.lookAfter) {
    if (const win::HWND found = pending.lookAfter->LookAfterReportManager()) reportManager = found;
  }
  const bool published = pending.batch->Add(pending.runFolder, pending.record.mailboxKey,
                                            RunRecordBytes(pending.record), pending.lookAfter != nullptr);
  // The notice is handed over without waiting for the report manager to read the records: the
  // item thread goes on with its next item meanwhile.
  if (published && reportManager)
    SendRecordsWaiting(reportManager, pending.record.jobId, pending.record.mailboxKey, pending.runFolder, false);
}

win::HWND CRunReport::FindReportManager() {
  std::lock_guard lock(m_linkMutex);
  return FindReportManagerLinked();
}

win::HWND CRunReport::EnsureReportManager() {
  std::lock_guard lock(m_linkMutex);
  return EnsureReportManagerLinked();
}

win::HWND CRunReport::LookAfterReportManager() {
  std::lock_guard lock(m_linkMutex);
  // The report manager found last is taken while it plainly is still there (its window's socket
  // and its process), without a round trip to it for every fiftieth item; else it is looked for,
  // and started when gone.
  const win::HWND known = m_reportManager.load();
  if (known && !m_strJobKey.empty() &&
      win::WindowStillHoldsTitle(known, GetReportManagerWindowTitle(m_strJobKey))) {
    m_strLastError.clear();
    return known;
  }
  return EnsureReportManagerLinked();
}

win::HWND CRunReport::FindReportManagerLinked() {
  m_strLastError.clear();
  if (m_strJobKey.empty()) return win::HWND{};
  const win::HWND window = win::FindWindowByTitle(GetReportManagerWindowTitle(m_strJobKey));
  if (window) return window;
  m_strLastError = MissingProgramText();
  return win::HWND{};
}

win::HWND CRunReport::FoundReportManagerLinked(win::HWND window) {
  m_reportManager = window;
  PendingStart& pending = Pending();
  std::lock_guard lock(pending.lock);
  if (pending.jobKey == m_strJobKey) pending.jobKey.clear();
  return window;
}

std::chrono::steady_clock::time_point CRunReport::StartReportManagerLinked() {
  // A start of this job's report manager that is still within its looks is waited for, not made
  // again.
  const auto looks = std::chrono::milliseconds(s_lookIntervalMs) * (kLooksAfterStart + 1);
  const auto now = std::chrono::steady_clock::now();
  PendingStart& pending = Pending();
  {
    std::lock_guard lock(pending.lock);
    if (!m_strJobKey.empty() && pending.jobKey == m_strJobKey && now < pending.at + looks) return pending.at + looks;
  }
  const std::string program = win::JoinPath(GetExeFolderPath(), kReportManagerProgram);
  if (!win::PathExists(program) || win::IsExistingDirectory(program)) {
    m_strLastError = MissingProgramText();
    return {};
  }
  const std::string runFolder = GetRunnerRunFolder();
  const std::string commandLine = (runFolder.empty() ? std::string("temp") : runFolder) + "," + m_strJobKey + ",FALSE";
  std::string ignored;
  win::StartSuiteProgram(kReportManagerProgram, {commandLine}, nullptr, ignored);
  std::lock_guard lock(pending.lock);
  pending.jobKey = m_strJobKey;
  pending.at = now;
  return now + looks;
}

win::HWND CRunReport::StartReportManager() {
  std::lock_guard lock(m_linkMutex);
  if (const win::HWND window = FindReportManagerLinked()) return FoundReportManagerLinked(window);
  StartReportManagerLinked();
  return win::HWND{};
}

win::HWND CRunReport::EnsureReportManagerLinked() {
  if (const win::HWND window = FindReportManagerLinked()) return FoundReportManagerLinked(window);
  // The window is looked for until it is there, within the time the 300 ms looks of the suite's
  // runner allow in all (a first wait and 19 looks, about 6 s, from the start), but every few
  // milliseconds: the run goes on as soon as the report manager answers instead of at the next
  // fixed look.
  const auto until = StartReportManagerLinked();
  const auto step = std::chrono::milliseconds(std::min<uint32_t>(kLookStepMs, s_lookIntervalMs));
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(step);
    if (const win::HWND window = FindReportManagerLinked()) return FoundReportManagerLinked(window);
  }
  return win::HWND{};
}

void CRunReport::Send(uint32_t code, const std::string& text, int32_t value) {
  // Found, or else started (EnsureReportManager looks first itself).
  win::HWND window = EnsureReportManager();
  if (!window) return;
  const std::string payload = ReportManagerMessage{m_strJobKey, text, GetRunnerRunFolder(), value}.ToBytes();
  win::LRESULT ignored = 0;
  win::SendCopyData(window, code, payload.data(), static_cast<uint32_t>(payload.size()), &ignored);
}

void CRunReport::SendJobEnd(const std::string& jobKey) {
  m_strJobKey = jobKey;
  Send(kRunEndedCode, std::string(), 1);
}

void CRunReport::SendJobState(const std::string& jobKey, const std::string& text) {
  m_strJobKey = jobKey;
  Send(kRunFailedCode, text, 2);
}
