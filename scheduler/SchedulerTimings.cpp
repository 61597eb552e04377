/*
 * Keeps the one shared set of periods, replaces two of them with what the environment reader
 * returns, and lifts the retry limit wherever it would fall below the retry wait.
 */
#include "scheduler/SchedulerTimings.h"

#include "common/reports/ReportTimings.h"

SchedulerTimings g_schedulerTimings;

void LoadSchedulerTimingsFromEnvironment() {
  g_schedulerTimings.watchdogMs = ReadTimingFromEnvironment("QUORVAST_WATCHDOG_MS", g_schedulerTimings.watchdogMs);
  g_schedulerTimings.checkerRetryMs =
      ReadTimingFromEnvironment("QUORVAST_CHECKER_RETRY_MS", g_schedulerTimings.checkerRetryMs);
  if (g_schedulerTimings.checkerRetryLimitMs < g_schedulerTimings.checkerRetryMs)
    g_schedulerTimings.checkerRetryLimitMs = g_schedulerTimings.checkerRetryMs;
}
