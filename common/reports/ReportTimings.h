#pragma once
// How often the report manager looks at the runner and its progress files. The values are those
// the programs run with; a test shortens the polling period through the environment variable
// QUORVAST_REPORT_POLL_MS (milliseconds, 1 to 3600000), read once when the program starts.
#include <cstdint>

struct ReportManagerTimings {
  uint32_t pollMs = 5000;          // the job window's timer 1002 and the mailbox windows' timer 1003
  uint32_t closeDelayMs = 100;     // before the job window releases the run
  uint32_t finalScanDelayMs = 100; // before a final-mode scan, and between earlier runs in temp mode
  uint32_t runnerEndWaitMs = 30000; // a runner whose window has gone, to end by itself at the close
  uint32_t runnerTermWaitMs = 10000; // then, after SIGTERM, before it is killed
};

extern ReportManagerTimings g_reportTimings;

void LoadReportTimingsFromEnvironment();

// A period in milliseconds from the environment: the variable's value when it is a whole number
// from 1 to 3600000, else the fallback.
uint32_t ReadTimingFromEnvironment(const char* name, uint32_t fallback);
