#include "backup_console/jobsave/JobFinish.h"

#include <memory>

#include "common/paths/PathFunctions.h"
#include "platform/ui/logic/PropertySheet.h"

namespace {

std::string WithReason(std::string text, const std::string& reason) {
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace

CJobFinish::CJobFinish(std::function<std::string()> newJobId) : m_newJobId(std::move(newJobId)) {
  if (!m_newJobId) m_newJobId = [] { return CreateGUIDText(); };
}

bool CJobFinish::Finish(JobDefinition& job, ST_JOB_NAME& callerEntry,
                        const RecordJobAssociationsFn& recordAssociations, std::string& message) {
  message.clear();
  JobList list;
  std::string error;
  if (!LoadJobListForChange(list, error)) {
    message = WithReason("Can not read the job list \"" + GetJobListFilePath() + "\"; the job was not saved", error);
    return false;
  }

  // The identifier made on the job name page is replaced: the job's files are named by this one.
  const std::string jobId = m_newJobId();
  job.header.strJobId = jobId;
  if (!SaveJobFile(jobId, job, error)) {
    message = WithReason("Can not save the job file \"" + GetJobFilePath(jobId) + "\"", error);
    return false;
  }

  auto entry = std::make_unique<ST_JOB_NAME>();
  entry->strJobName = job.header.strJobName;
  entry->strJobId = jobId;
  entry->strProjectId = job.header.strProjectId;
  entry->strJobFilePath = GetJobFilePath(jobId);
  const ST_JOB_NAME added = *entry;
  list.m_jobs.push_back(std::move(entry));
  if (!SaveJobListFile(GetJobListFilePath(), list, error)) {
    // A job file that no list names would be a job nobody sees and the next Finish would not
    // reuse: it goes, and the administrator can press Finish again.
    DeleteFileIfExists(GetJobFilePath(jobId));
    message = WithReason("Can not save the job list \"" + GetJobListFilePath() + "\"; the job was not saved", error);
    return false;
  }

  if (recordAssociations) recordAssociations(added.strJobName, jobId);
  callerEntry = added;
  return true;
}

namespace job_status_page {

uint32_t OnSetActive(JobDefinition& job, double now) {
  job.header.dtCreated = now;
  job.header.dtModified = now;
  return ui::PSWIZB_BACK | ui::PSWIZB_FINISH;
}

uint32_t OnWizardBack() { return ui::PSWIZB_BACK | ui::PSWIZB_NEXT; }

}  // namespace job_status_page
