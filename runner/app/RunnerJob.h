#pragma once
// The job the runner process runs: its job-name record and job definition, made at start and
// freed when the control window closes; and the job file's re-save that the mailbox threads ask
// for after they added a PST file to their mailbox entry.
#include <mutex>
#include <string>

#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"

// The process's job; null outside the life of the control window.
ST_JOB_NAME* RunnerJobName();
JobDefinition* RunnerJobDefinition();
void CreateRunnerJob(const std::string& jobName, const std::string& jobId);
void FreeRunnerJob();

// Held around every change of a mailbox entry during the run and around the re-save, so that a
// save writes each entry either before or after a change, never half-changed.
std::mutex& RunnerJobLock();

// The name of the mutex that orders the re-saves of every runner process.
inline constexpr const char* kJobSaveMutexName = "UpdateQuorvastJob1212";

// Rewrites the process's job file under the named mutex (waiting for it in 400 ms steps as long as
// another holder has it). Failures are not reported.
void SaveJobUnderMutex();
