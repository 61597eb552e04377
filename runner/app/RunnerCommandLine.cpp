/*
 * Joins the runner's arguments into one command line and takes such a line apart again into job
 * name and job identifier. The split works from the right, so a job name may itself contain
 * commas.
 */
#include "runner/app/RunnerCommandLine.h"

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string BuildRunnerCommandLine(int argc, const char* const* argv) {
  std::string line = "\"" + std::string(argc > 0 && argv[0] ? argv[0] : "") + "\"";
  for (int i = 1; i < argc; ++i) line += " " + std::string(argv[i] ? argv[i] : "");
  return line;
}

void SplitRunnerCommandLine(const std::string& commandLine, std::string& jobName, std::string& jobId) {
  std::string text = commandLine;
  jobName.clear();
  jobId.clear();
  // From "C:\r.exe" Mail, old,{id} the last comma gives {id}; the line is cut there, and the text
  // after the last quote gives "Mail, old".
  const std::size_t comma = text.rfind(',');
  if (comma != std::string::npos && comma != 0) {
    jobId = text.substr(comma + 1);
    text.resize(comma);
  }
  const std::size_t quote = text.rfind('"');
  if (quote != std::string::npos && quote != 0) {
    jobName = Trim(text.substr(quote + 1));
    text.resize(quote);
  }
}
