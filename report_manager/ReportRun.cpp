/*
 * Guards the run folder and job report with one lock and the claimed mailbox keys with another, so
 * claiming a key does not wait for a save.
 */
#include "report_manager/ReportRun.h"

#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"

std::string CReportRun::RunFolder() const {
  std::lock_guard lock(m_lock);
  return m_runFolder;
}

bool CReportRun::SetRunFolder(const std::string& runFolder) {
  if (!runFolder.empty() && !IsRunFolderOfJob(runFolder, m_jobId)) return false;
  std::lock_guard lock(m_lock);
  // A folder given as "a/run1/" is kept as "a/run1"; the job window compares this text exactly
  // with the folder in the runner's messages.
  m_runFolder = win::TrimRightChars(runFolder, "/");
  return true;
}

bool CReportRun::SaveJobReportLocked() {
  std::lock_guard lock(m_lock);
  return SaveJobReportHeld();
}

bool CReportRun::SaveJobReportHeld() {
  if (m_runFolder.empty()) return false;
  std::string ignored;
  return SaveJobReportFile(GetJobReportFilePath(m_runFolder), m_report, ignored);
}

bool CReportRun::ClaimMailboxKey(const std::string& key) {
  std::lock_guard lock(m_keysLock);
  // Test and claim are one step under the lock, so two threads cannot both get true for "Ab" and "
  // ab".
  return m_openKeys.insert(win::FoldCase(win::Trim(key))).second;
}

void CReportRun::ReleaseMailboxKey(const std::string& key) {
  std::lock_guard lock(m_keysLock);
  m_openKeys.erase(win::FoldCase(win::Trim(key)));
}

DATE ReportNow() {
  const COleDateTime now = COleDateTime::GetCurrentTime();
  return now.GetStatus() == COleDateTime::valid ? now.m_dt : 0.0;
}
