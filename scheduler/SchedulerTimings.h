#pragma once
// The periods of the scheduler and the job checker. A test shortens them through the environment,
// read once when the program starts (milliseconds, 1 to 3600000):
//   QUORVAST_WATCHDOG_MS       how often each program looks for the other's window (4000)
//   QUORVAST_CHECKER_RETRY_MS  the least time before the checker starts the report manager again
//                              for a run that the last one left unfinished (60000)
#include <cstdint>

struct SchedulerTimings {
  uint32_t passMs = 100;
  uint32_t watchdogMs = 4000;
  uint32_t checkerRetryMs = 60000;
  // The longest wait between two starts for the same unfinished run; each start doubles the wait.
  uint32_t checkerRetryLimitMs = 3600000;
};

extern SchedulerTimings g_schedulerTimings;

void LoadSchedulerTimingsFromEnvironment();
