/*
 * Holds the process's one job in two file-local pointers and rewrites its job file. Creating or
 * freeing the job destroys the previous objects, so pointers taken from the getters must not be
 * kept across either call. A save passes two locks, one between processes and one between this
 * process's threads.
 */
#include "runner/app/RunnerJob.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/win/process/NamedMutex.h"

namespace {

std::unique_ptr<ST_JOB_NAME> g_jobName;
std::unique_ptr<JobDefinition> g_jobDefinition;

}  // namespace

ST_JOB_NAME* RunnerJobName() { return g_jobName.get(); }
JobDefinition* RunnerJobDefinition() { return g_jobDefinition.get(); }

void CreateRunnerJob(const std::string& jobName, const std::string& jobId) {
  g_jobName = std::make_unique<ST_JOB_NAME>();
  g_jobName->strJobName = jobName;
  g_jobName->strJobId = jobId;
  g_jobDefinition = std::make_unique<JobDefinition>();
}

void FreeRunnerJob() {
  g_jobDefinition.reset();
  g_jobName.reset();
}

std::mutex& RunnerJobLock() {
  static std::mutex lock;
  return lock;
}

void SaveJobUnderMutex() {
  if (!g_jobName || !g_jobDefinition) return;
  // The existence of the named object is the lock: nobody waits on it, a second creator sees
  // "already exists" and tries again later.
  win::NamedMutex mutex;
  mutex.Create(kJobSaveMutexName, false);
  while (mutex.IsOpen() && mutex.AlreadyExisted()) {
    // This handle would itself keep the named object alive, so it is closed before the wait.
    mutex.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    mutex.Create(kJobSaveMutexName, false);
  }
  std::string ignored;
  // Taken only after the wait, so threads changing mailbox entries are not blocked during the 400
  // ms sleeps.
  std::lock_guard lock(RunnerJobLock());
  SaveJobFile(g_jobName->strJobId, *g_jobDefinition, ignored);
}
