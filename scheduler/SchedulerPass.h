#pragma once
// One pass of the scheduler: over the job list, leaving alone every job that is open for editing
// in the backup console, running, or run only by hand, it asks the due test about each other
// job's schedule and starts the runner of each job that falls due. Around this it reloads and
// writes back the bookkeeping file "Scheduler.sh" and writes the run log.
#include <functional>
#include <string>

#include "common/control/SchedulerLink.h"
#include "scheduler/RunLog.h"
#include "scheduler/ScheduleDue.h"

struct ST_JOB_NAME;
struct JobDefinition;

inline constexpr const char* kSchedulerMutexName = "Ridado_Quorvast_Scheduler_Instance";

class CSchedulerPass {
 public:
  // The clock gives the local time (whole seconds); the default is the system's.
  explicit CSchedulerPass(ScheduleRule::Clock clock = {});

  // One pass, with the run log decided at its start.
  void RunPass();
  void CheckAndStartJobs();
  void CheckJobSchedule(const ST_JOB_NAME& job, const COleDateTime& passTime);
  void StartJobIfDue(const JobDefinition& job);
  // True when the runner was found or started; false when the job is running (nothing is started)
  // or its runner could not be started, a failure that is logged.
  bool StartScheduledJob(const JobDefinition& job);

  CPassLog& Log() { return m_log; }
  ScheduleDueTest& DueTest() { return m_due; }

 private:
  CPassLog m_log;
  ScheduleDueTest m_due;
  LastScheduledTimeList m_bookkeeping;
};

// Whether "CU.ed" names the job (compared exactly, as far as the 511 characters the scheduler
// reads) and a living console holds it: the file of a console that died during the edit no longer
// keeps the job from its schedule.
bool IsJobInEdit(const std::string& jobId);

// Whether the path names a schedule file of the program folder: a plain file name directly in
// "<program folder>/SchData". The path comes from the job file; any other is never read or written.
bool IsScheduleFileOfProgram(const std::string& path);
