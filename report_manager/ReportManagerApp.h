#pragma once
// The report manager program: Corvane "<run folder or temp>,<job identifier>,<TRUE or FALSE>",
// one process per job.
#include <string>

// The command line as the system gives it to a program: the program path in double quotes, then
// the arguments joined by blanks.
std::string BuildReportManagerCommandLine(int argc, const char* const* argv);

// Only the last two commas split the line, so a run folder may hold commas: the flag follows the
// last one (trimmed, lower-cased), the job identifier the one before (trimmed); the run folder is
// what follows the last double quote (the end of the program path), trimmed, and "temp" gives
// none. A mark that is missing or is the first character leaves its value empty.
void SplitReportManagerCommandLine(const std::string& commandLine, std::string& runFolder, std::string& jobId,
                                   std::string& flag);

// The whole life of the process; returns its exit code. Ends at once, without a window, for a
// command line without flag or valid job identifier, a run folder that is not one of the job's,
// a second report manager of the job, and a job file that cannot be read.
int RunReportManager(const std::string& commandLine);
