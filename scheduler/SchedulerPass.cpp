/*
 * Goes through the job list once per pass and starts the runner of each job found due. A job
 * passes through a chain of checks from cheap to costly: edit lock, running state, definition,
 * schedule file, due test. The due test writes the schedule file before the runner is launched, so
 * an occurrence is spent even when the launch fails. One due test object and one log serve all
 * jobs in turn.
 */
#include "scheduler/SchedulerPass.h"

#include <optional>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/process/NamedMutex.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr std::size_t kEditLockUnits = 511;

std::string Entry(const char* form, const std::string& jobName) { return win::ReplaceAll(form, "<J>", jobName); }

}  // namespace

bool IsJobInEdit(const std::string& jobId) {
  std::string text, ignored;
  LoadEditLockFile(text, ignored);
  // The identifier ends at the first NUL; without one, find returns npos and the whole text is
  // taken.
  const std::string held = win::Utf16Left(text.substr(0, text.find('\0')), kEditLockUnits);
  // The text alone does not count. The lock file must also be held at this moment, so an
  // identifier left behind in it blocks nothing.
  return !held.empty() && held == jobId && IsEditLockFileHeld();
}

// The prefix ends in a slash, so a sibling folder whose name merely begins the same does not
// match. What follows must be a single file name: "a.dat" passes, "sub/a.dat" and ".." do not.
bool IsScheduleFileOfProgram(const std::string& path) {
  const std::string prefix = win::TrimRightChars(GetExeFolderPath(), "/") + "/" + kScheduleFolderName + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = path.substr(prefix.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

CSchedulerPass::CSchedulerPass(ScheduleRule::Clock clock) : m_due(std::move(clock)) {}

void CSchedulerPass::RunPass() {
  m_log.EndPassLog();
  m_log.StartPassLog();
  CheckAndStartJobs();
  m_log.EndPassLog();
}

void CSchedulerPass::CheckAndStartJobs() {
  // One pass time serves as reference for all jobs. The due test measures lateness against the
  // current time instead, so slow starts early in the list count against the jobs after them.
  const COleDateTime passTime = m_due.Now();
  m_log.Log("Check And Start Job Fu Start");
  ClearLastScheduledTimeList(m_bookkeeping);
  // The console's edit takes a job's line out of the list meanwhile: the two take turns, so that
  // the pass never writes back a list from before that change. A mutex that cannot be opened does
  // not stop the pass.
  win::NamedMutex stateMutex;
  // Declared after the mutex and so destroyed before it. It lasts to the end of the method, which
  // covers the reading, the job checks and the writing back.
  std::optional<win::NamedMutexHolder> holder;
  if (stateMutex.Create(kSchedulerStateMutexName, false)) holder.emplace(stateMutex);
  // Must be asked before the save below creates the file. A missing file makes a failed read
  // harmless and the list is still saved; a file that exists but failed to read is left alone.
  const bool hadBookkeeping = win::PathExists(GetSchedulerStateFilePath());
  std::string ignored;
  const bool bookkeepingRead = LoadSchedulerStateFile(m_bookkeeping, ignored);

  JobList jobs;
  LoadJobListFile(GetJobListFilePath(), jobs, ignored);
  for (const auto& entry : jobs.m_jobs) {
    if (!entry || entry->strJobName.empty() || !win::PathExists(entry->strJobFilePath)) continue;
    CheckJobSchedule(*entry, passTime);
  }
  jobs.ResetJobList();
  // A list read only in part is not written back over the whole one.
  if (!hadBookkeeping || bookkeepingRead) SaveSchedulerStateFile(m_bookkeeping, ignored);
  m_log.Log("Check And Start Job Fu End");
}

void CSchedulerPass::CheckJobSchedule(const ST_JOB_NAME& job, const COleDateTime& passTime) {
  m_due.rule.SetReferenceTime(passTime);
  const std::string& name = job.strJobName;
  m_log.Log(Entry("***Start \"<J>\" Job Seduled Check", name));
  if (IsJobInEdit(job.strJobId)) {
    m_log.Log(Entry("*******\"<J>\" Job in Edit Mode", name));
    return;
  }
  JobControl control;
  if (control.IsJobRunning(&job, false)) {
    m_log.Log(Entry("*******\"<J>\" Job in Running Mode", name));
    return;
  }
  JobDefinition definition;
  std::string ignored;
  LoadJobFile(job.strJobId, definition, ignored);  // one that cannot be read starts nothing
  // Like the two returns above, this leaves the schedule file untouched. The noted run stays in
  // it, and the first pass that gets through judges that occurrence, which by then may be too late
  // to fire.
  if (definition.header.nRunManually == 1) {
    m_log.Log(Entry("*******\"<J>\" Job Run One Time", name));
    return;
  }
  StartJobIfDue(definition);
  m_log.Log(Entry("***Start \"<J>\" Job Seduled End", name));
}

void CSchedulerPass::StartJobIfDue(const JobDefinition& job) {
  const std::string& path = job.header.strScheduleFilePath;
  // The path is checked before the load because the due test writes back to the same file.
  if (path.empty() || !IsScheduleFileOfProgram(path) || !win::PathExists(path)) return;
  std::string text;
  if (!m_due.Load(path, text)) return;
  COleDateTime next(0.0);
  if (!m_due.IsScheduleDue(next)) return;
  StartScheduledJob(job);
}

// True means that nothing is left to do: the runner was launched, its window is already there, or
// there is no identifier to start. False means that the job is running or the launch failed.
bool CSchedulerPass::StartScheduledJob(const JobDefinition& job) {
  ST_JOB_NAME entry;
  entry.strJobName = job.header.strJobName;
  entry.strJobId = job.header.strJobId;
  JobControl control;
  if (entry.strJobId.empty()) return true;
  // Asked a second time, because the job may have been started by other means while its definition
  // and schedule were read.
  if (control.IsJobIdRunning(entry.strJobId, false)) return false;
  if (control.FindJobRunnerWindow(entry.strJobId)) return true;
  const win::Status started = control.LaunchJobRunner(&entry);
  if (started) return true;
  // The due run is spent (its schedule file says so): it must not pass unnoticed.
  std::string reason = started.text;
  if (reason.empty()) reason = "The runner's window did not appear.";
  m_log.LogFailure(Entry("*******\"<J>\" Job Not Started: ", entry.strJobName) + reason);
  return false;
}
