#include "common/reports/ReportTimings.h"

#include <cstdlib>
#include <string>

ReportManagerTimings g_reportTimings;

uint32_t ReadTimingFromEnvironment(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || value < 1 || value > 3600000) return fallback;
  return static_cast<uint32_t>(value);
}

void LoadReportTimingsFromEnvironment() {
  g_reportTimings.pollMs = ReadTimingFromEnvironment("QUORVAST_REPORT_POLL_MS", g_reportTimings.pollMs);
}
