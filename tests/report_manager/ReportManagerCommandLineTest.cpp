// The report manager's own command line: how the runner's start parameter is split again.
#include <gtest/gtest.h>

#include "report_manager/ReportManagerApp.h"

namespace {

// Checks how the report manager's start line falls into run folder, job id and flag. Each row
// holds a full line and the three texts expected from it; the loop splits it and compares them. A
// last check builds such a line from argv, so both directions agree on the quoted program path.
struct CommandLineCase {
  const char* line;
  const char* runFolder;
  const char* jobId;
  const char* flag;
};

TEST(ReportManagerCommandLine, OnlyTheLastTwoCommasSplitIt) {
  // In the fourth row the last comma cuts off "true", the one before it {J}, and the remaining
  // commas stay in the folder. Only lower-case temp yields an empty folder.
  const CommandLineCase cases[] = {
      {"\"/p/Corvane\" /p/MMReports/{J}/r,{J},FALSE", "/p/MMReports/{J}/r", "{J}", "false"},
      {"\"/p/Corvane\" temp,{J},TRUE", "", "{J}", "true"},
      {"\"/p/Corvane\" Temp,{J},TRUE", "Temp", "{J}", "true"},
      {"\"/p/Corvane\"  /p/a,b, c/r , {J} ,  TrUe ", "/p/a,b, c/r", "{J}", "true"},
      {"\"/p/x,y/Corvane\" temp,{J},TRUE", "", "{J}", "true"},
      {"/p/Corvane temp,{J},TRUE", "", "{J}", "true"},  // no quotes: no run folder
      {"\"/p/Corvane\" {J},TRUE", "{J}", "", "true"},  // no identifier: the program ends
      {"\"/p/Corvane\" temp,{J}", "", "", "{j}"},
      {",{J},TRUE", "", "", "true"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string runFolder, jobId, flag;
    SplitReportManagerCommandLine(c.line, runFolder, jobId, flag);
    EXPECT_EQ(runFolder, c.runFolder) << c.line;
    EXPECT_EQ(jobId, c.jobId) << c.line;
    EXPECT_EQ(flag, c.flag) << c.line;
  }
  const char* argv[] = {"/p/Corvane", "temp,{J},TRUE"};
  EXPECT_EQ(BuildReportManagerCommandLine(2, argv), "\"/p/Corvane\" temp,{J},TRUE");
}

}  // namespace
