#pragma once
// One pass of the job checker: for every listed job that is not running (neither the runner's nor
// the report manager's window exists), the first run folder whose JobReport.dat still shows a
// mailbox waiting or running makes it start the job's report manager in temp mode, which
// finishes the job's earlier runs.
//
// A run that the report manager cannot finish would otherwise bring a start at every pass: the
// checker remembers the run it started for, and starts again for the same run only after a wait
// that begins at a minute and doubles with every start (up to an hour).
#include <chrono>
#include <functional>
#include <map>
#include <string>

struct ST_JOB_NAME;

inline constexpr const char* kCheckerMutexName = "Ridado_Quorvast_Job_Checker_Instance";

class CJobChecker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Starter = std::function<void(const std::string& jobId)>;

  // Defaults: the steady clock, and the report manager started with "temp,<job id>,TRUE".
  explicit CJobChecker(Clock clock = {}, Starter starter = {});

  void CheckJobsPass();
  void CheckJobReports(const ST_JOB_NAME& job);

 private:
  struct Attempt {
    std::chrono::steady_clock::time_point last;
    std::chrono::milliseconds wait{0};
  };
  void ForgetJob(const std::string& jobId, const std::string& keep);

  Clock m_clock;
  Starter m_starter;
  std::map<std::string, Attempt> m_attempts;  // by "<job id>/<run folder name>"
};

// Whether "<job report folder>/<run folder name>/JobReport.dat" holds a mailbox with status 1 or 2.
bool IsRunReportUnfinished(const std::string& jobReportFolder, const std::string& runFolderName);
