/*
 * Looks through the listed jobs for runs left unfinished and starts the report manager for them. A
 * pass reads the job list afresh; for a job that is not running, the first unfinished run folder
 * is looked up in the attempts map, which decides whether a start is due now or must wait. The map
 * is the only state carried from pass to pass, and it lives in memory, so a restarted checker
 * begins again with the first wait.
 */
#include "scheduler/JobChecker.h"

#include <algorithm>
#include <vector>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/reports/ReportFiles.h"
#include "scheduler/SchedulerTimings.h"

bool IsRunReportUnfinished(const std::string& jobReportFolder, const std::string& runFolderName) {
  const std::string path = jobReportFolder + "/" + runFolderName + "/JobReport.dat";
  if (!win::PathExists(path)) return false;
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  std::string ignored;
  LoadJobReportFile(path, report, ignored);  // what was read before a failure counts
  return std::any_of(report.mailboxes.begin(), report.mailboxes.end(), [](const auto& record) {
    return record->nStatus == kReportStatusWaiting || record->nStatus == kReportStatusRunning;
  });
}

// An empty function stands for the default, so a caller can replace the clock, the starter or
// both.
CJobChecker::CJobChecker(Clock clock, Starter starter) : m_clock(std::move(clock)), m_starter(std::move(starter)) {
  if (!m_clock) m_clock = [] { return std::chrono::steady_clock::now(); };
  if (!m_starter) m_starter = [](const std::string& jobId) {
    JobControl control;
    control.StartReportManager(jobId);
  };
}

void CJobChecker::CheckJobsPass() {
  JobList jobs;
  std::string ignored;
  LoadJobListFile(GetJobListFilePath(), jobs, ignored);
  for (const auto& entry : jobs.m_jobs) {
    if (!entry || entry->strJobName.empty() || !win::PathExists(entry->strJobFilePath)) continue;
    CheckJobReports(*entry);
  }
}

// Keys hold the job identifier up to the slash, so job "12" does not match "123/run". With an
// empty keep, all entries of the job go, since no key is empty.
void CJobChecker::ForgetJob(const std::string& jobId, const std::string& keep) {
  const std::string prefix = jobId + "/";
  for (auto it = m_attempts.begin(); it != m_attempts.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0 && it->first != keep)
      it = m_attempts.erase(it);
    else
      ++it;
  }
}

void CJobChecker::CheckJobReports(const ST_JOB_NAME& job) {
  const std::string& jobId = job.strJobId;
  JobControl control;
  // A job at work has waiting or running mailboxes as a matter of course; only a job at rest is
  // examined.
  if (!jobId.empty() && control.IsJobIdRunning(jobId, false)) return;
  // The identifier names the report folder: only a job identifier may.
  const std::string folder = win::TrimRightChars(GetReportFolderOfJob(jobId), "/");
  if (folder.empty()) return;
  std::vector<win::FolderEntry> entries;
  win::ListFolder(folder, entries);
  std::string unfinishedRun;
  for (const auto& entry : entries) {
    if (!entry.isDirectory) continue;
    if (IsRunReportUnfinished(folder, entry.name)) {
      unfinishedRun = entry.name;
      break;
    }
  }
  if (unfinishedRun.empty()) {
    ForgetJob(jobId, std::string());
    return;
  }
  const std::string key = jobId + "/" + unfinishedRun;
  // Entries for the job's other runs are dropped, so a different run that is now the first
  // unfinished one begins with the short wait.
  ForgetJob(jobId, key);
  const auto now = m_clock();
  auto found = m_attempts.find(key);
  if (found != m_attempts.end() && now < found->second.last + found->second.wait) return;

  const std::chrono::milliseconds first(g_schedulerTimings.checkerRetryMs);
  const std::chrono::milliseconds limit(g_schedulerTimings.checkerRetryLimitMs);
  Attempt& attempt = m_attempts[key];
  // The lookup result from before the insertion tells a first start from a repeated one. With a
  // first wait of 1 minute and a limit of 60, the waits are 1, 2, 4, 8, 16, 32 and then 60
  // minutes.
  attempt.wait = found == m_attempts.end() ? first : std::min(limit, attempt.wait * 2);
  attempt.last = now;
  // The attempt is noted before the start and the starter returns nothing, so a start that fails
  // waits just as long as one that works.
  m_starter(jobId);
}
