#pragma once
// What the report manager's threads share for the run they report on: the job (its identifier and
// its mailboxes), the job report in memory, the run folder, and JobReportLock, which every change
// and every save of the job report holds. One object per process; the job window, the mailbox
// windows and the temp-mode worker all reach the job report through it.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "common/jobs/JobDefinition.h"
#include "common/reports/ReportFiles.h"

class CReportRun {
 public:
  explicit CReportRun(std::string jobId) : m_jobId(std::move(jobId)) {}
  CReportRun(const CReportRun&) = delete;
  CReportRun& operator=(const CReportRun&) = delete;

  const std::string& JobId() const { return m_jobId; }
  // The job definition as LoadJobFile filled it; only its mailbox list is used. Loaded before the
  // threads start and not changed afterwards.
  JobDefinition& Job() { return m_job; }

  // The run folder, or empty while none is set.
  std::string RunFolder() const;
  // Sets the run folder when the path is a run folder of this job (see IsRunFolderOfJob); false,
  // and nothing changes, for any other path. An empty path clears it.
  bool SetRunFolder(const std::string& runFolder);

  // JobReportLock. Held while the job report or one of its records is read or changed and while
  // its file is written; never held while waiting for a window or a thread.
  std::mutex& JobReportLock() { return m_lock; }
  // The job report; touch it only while holding JobReportLock.
  ST_JOB_MAILBOXES_REPORT_DETAIL& Report() { return m_report; }

  // Writes the job report to the run's JobReport.dat while holding JobReportLock; false when no
  // run folder is set or the save failed.
  bool SaveJobReportLocked();
  // The same for a caller that holds JobReportLock already.
  bool SaveJobReportHeld();

  // The one mailbox window per mailbox key: true when the key was free and is now claimed (keys
  // compared trimmed, case ignored).
  bool ClaimMailboxKey(const std::string& key);
  void ReleaseMailboxKey(const std::string& key);

 private:
  const std::string m_jobId;
  JobDefinition m_job;
  mutable std::mutex m_lock;
  ST_JOB_MAILBOXES_REPORT_DETAIL m_report;
  std::string m_runFolder;
  std::mutex m_keysLock;
  std::set<std::string> m_openKeys;
};

// The current local time as an OLE date; 0 when it cannot be had.
DATE ReportNow();
