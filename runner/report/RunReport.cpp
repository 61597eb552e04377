#include "runner/report/RunReport.h"

#include <mutex>
#include <thread>

#include "common/control/JobControl.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/Waits.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"

namespace {

std::mutex g_runFolderMutex;
std::string g_runFolder;

constexpr int kLooksAfterStart = 19;

std::string MissingProgramText() {
  return std::string("Can not find \"") + kReportManagerProgram + ".exe\". Please reinstall the software";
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

void CReportLock::Lock() { win::WaitForEvent(m_event, win::INFINITE); }  // takes the auto-reset signal

void CReportLock::Unlock() { m_event.SetEvent(); }

CRunReport::CRunReport() : m_pLock(new CReportLock()) {}

CRunReport::~CRunReport() {
  delete m_pLock;  // takes the lock first: no item thread is inside it any more
  m_pLock = nullptr;
}

void CRunReport::SetRunFolder(const std::string& runFolder) {
  m_itemRecord.runFolder = runFolder;
  m_folderRecord.runFolder.CopyTextToField(runFolder);
  m_mailboxRecord.runFolder.CopyTextToField(runFolder);
}

void CRunReport::WriteMailboxRecord() {
  m_strJobKey = m_mailboxRecord.jobId.GetText();
  m_strMailboxKey = m_mailboxRecord.mailboxKey.GetText();
  EnsureReportManager();
  std::string ignored;
  SaveRunRecordFile(GetMailboxRecordPath(GetRunnerRunFolder(), m_strMailboxKey), m_mailboxRecord, ignored);
}

void CRunReport::WriteFolderRecord(const std::string& name) {
  std::string fileName = name + ".folder";
  const std::string folder = GetItemLogMailboxFolder(GetRunnerRunFolder(), m_strMailboxKey);
  std::string ignored;
  SaveRunRecordFile(MakeUniqueAttachmentPath(folder, fileName), m_folderRecord, ignored);
}

void CRunReport::WriteItemRecord() { WritePendingItemRecord(TakeItemRecord()); }

CRunReport::PendingItemRecord CRunReport::TakeItemRecord() {
  m_strJobKey = m_itemRecord.jobId;
  m_strMailboxKey = m_itemRecord.mailboxKey;
  if (m_nItemFiles == 50) {
    EnsureReportManager();
    m_nItemFiles = 0;
  }
  ++m_nItemFiles;
  return PendingItemRecord{GetRunnerRunFolder(), m_itemRecord};
}

void CRunReport::WritePendingItemRecord(const PendingItemRecord& pending) {
  const std::string folder = GetItemLogMailboxFolder(pending.runFolder, pending.record.mailboxKey);
  std::string fileName = CreateGUIDText() + ".item";
  std::string ignored;
  SaveRunRecordFile(MakeUniqueAttachmentPath(folder, fileName), pending.record, ignored);
}

win::HWND CRunReport::FindReportManager() {
  m_strLastError.clear();
  if (m_strJobKey.empty()) return win::HWND{};
  const win::HWND window = win::FindWindowByTitle(GetReportManagerWindowTitle(m_strJobKey));
  if (window) return window;
  m_strLastError = MissingProgramText();
  return win::HWND{};
}

win::HWND CRunReport::EnsureReportManager() {
  if (const win::HWND window = FindReportManager()) return window;
  const std::string program = win::JoinPath(GetExeFolderPath(), kReportManagerProgram);
  if (!win::PathExists(program) || win::IsExistingDirectory(program)) {
    m_strLastError = MissingProgramText();
    return win::HWND{};
  }
  const std::string runFolder = GetRunnerRunFolder();
  const std::string commandLine = (runFolder.empty() ? std::string("temp") : runFolder) + "," + m_strJobKey + ",FALSE";
  std::string ignored;
  win::StartSuiteProgram(kReportManagerProgram, {commandLine}, nullptr, ignored);
  std::this_thread::sleep_for(std::chrono::milliseconds(s_lookIntervalMs));
  for (int look = 0; look < kLooksAfterStart; ++look) {
    if (const win::HWND window = FindReportManager()) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(s_lookIntervalMs));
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
