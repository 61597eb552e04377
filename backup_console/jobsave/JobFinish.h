#pragma once
// Finish of the create-job wizard: the filled job definition becomes a stored job (its job file
// "VUVedo/<job id>.mmjob" and its entry in "VUVedo/JobList.dat"), and the status page's own logic.
//
// The order is what keeps the stores whole: the job list is read first (an existing list that
// cannot be read refuses the Finish before anything is written, so it is never replaced by a
// one-entry list), then the job file is written, then the list; the mailboxes record the job only
// when both are saved. Any failure keeps the wizard open with a text to show.
#include <cstdint>
#include <functional>
#include <string>

#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"

// The mailboxes page's recording of the new job on its ticked mailboxes (job name, job identifier).
using RecordJobAssociationsFn = std::function<void(const std::string& jobName, const std::string& jobId)>;

class CJobFinish {
 public:
  // newJobId makes the job's final identifier; the default is a new GUID text.
  explicit CJobFinish(std::function<std::string()> newJobId = {});

  // Stores the job. True: the job file and the list are written, the associations recorded and
  // `callerEntry` holds the new list entry (name, identifier, project, job file path). False: the
  // text to show is in message, the caller's entry is untouched, no association was recorded and
  // neither the job list nor a job file of the new identifier was left changed.
  bool Finish(JobDefinition& job, ST_JOB_NAME& callerEntry, const RecordJobAssociationsFn& recordAssociations,
              std::string& message);

 private:
  std::function<std::string()> m_newJobId;
};

// The status page (the wizard's last page) apart from its window.
namespace job_status_page {

inline constexpr char kPropertyColumnTitle[] = "Property";
inline constexpr char kValueColumnTitle[] = "Value";

// Becoming active: both of the job's dates become `now` (OLE date, local time); the returned
// wizard buttons are Back and Finish. The page then shows the job in its property list.
uint32_t OnSetActive(JobDefinition& job, double now);
// Back: the buttons become Back and Next.
uint32_t OnWizardBack();

}  // namespace job_status_page
