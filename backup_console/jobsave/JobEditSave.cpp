/*
 * Turns the tabs' return codes into a go-on-or-stay outcome, and writes an edited job to its
 * stores step by step. SaveEditedJob returns early with a message and result 0 until the job file
 * and the list are both written; from then on the result is 1 and a later failure only adds a
 * warning.
 */
#include "backup_console/jobsave/JobEditSave.h"

#include "common/control/SchedulerLink.h"
#include "common/paths/PathFunctions.h"

namespace {

std::string WithReason(std::string text, const std::string& reason) {
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace

bool ScheduleRecordsEqual(const ScheduleRecord& a, const ScheduleRecord& b) {
  // The head's first two strings carry nothing the scheduler uses.
  ScheduleRecord left = a;
  // Working on copies leaves the callers' records alone, and blanking these strings lets the
  // record's own comparison cover the rest.
  ScheduleRecord right = b;
  left.reservedText1.clear();
  left.reservedText2.clear();
  right.reservedText1.clear();
  right.reservedText2.clear();
  return left == right;
}

EditApplyOutcome RunEditTabApplies(const std::vector<EditTabApply>& tabs) {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const EditTabApply& tab = tabs[i];
    if (i > 0 && !tab.windowExists) continue;
    // Calling an empty std::function would throw, so a tab without an apply is passed over.
    if (!tab.applyToJob) continue;
    const int result = tab.applyToJob();
    if (result == 1) continue;
    // Results 1, 0 give tab 1 to show; results 1, -1 give no tab.
    return {false, result == 0 ? static_cast<int>(i) : -1};
  }
  return {true, -1};
}

EditSaveResult SaveEditedJob(const EditSaveRequest& request) {
  EditSaveResult out;
  JobDefinition& job = *request.job;
  const std::string jobId = job.header.strJobId;
  // The identifier goes into the job file's path, so it is checked before a path is built from it.
  if (!IsValidJobId(jobId)) {
    out.message = kInvalidJobIdText;
    return out;
  }

  JobList list;
  std::string error;
  if (!LoadJobListForChange(list, error)) {
    out.message = WithReason("Can not read the job list \"" + GetJobListFilePath() + "\"; the job was not saved", error);
    return out;
  }

  job.header.dtModified = request.now;
  if (!SaveJobFile(jobId, job, error)) {
    out.message = WithReason("Can not save the job file \"" + GetJobFilePath(jobId) + "\"", error);
    return out;
  }

  // Matched by identifier: the name is what changes.
  for (auto& entry : list.m_jobs) {
    if (entry && entry->strJobId == jobId) entry->strJobName = job.header.strJobName;
  }
  if (!SaveJobListFile(GetJobListFilePath(), list, error)) {
    out.message = WithReason("The job file was saved, but not the job list \"" + GetJobListFilePath() + "\"", error);
    return out;
  }
  // The caller's entry is renamed only now, so after a failed save it keeps its old name.
  if (request.callerEntry) request.callerEntry->strJobName = job.header.strJobName;
  if (request.recordAssociations) request.recordAssociations(job.header.strJobName, jobId);
  out.result = 1;

  ScheduleRecord now;
  std::string ignored;
  LoadScheduleFile(job.header.strScheduleFilePath, now, ignored);  // gone or unreadable: the defaults
  // Without a stored schedule the comparison is against a default record: a job that had no
  // schedule and still has none counts as unchanged.
  const ScheduleRecord before = request.storedSchedule ? *request.storedSchedule : ScheduleRecord{};
  if (!ScheduleRecordsEqual(now, before)) {
    // The scheduler times the job afresh from its new schedule.
    SchedulerLink link;
    if (!link.RemoveJobEntry(jobId, error, request.schedulerWaitMs)) {
      out.message = WithReason(
          "The job was saved, but the scheduler's list \"" + GetSchedulerStateFilePath() + "\" could not be updated",
          error);
    }
  }
  return out;
}
