#include "report_manager/ReportManagerApp.h"

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"
#include "common/reports/ReportFiles.h"
#include "report_manager/ReportManagerDlg.h"
#include "report_manager/ReportRun.h"
#include "common/reports/ReportTimings.h"

namespace {

// A save of a report takes milliseconds; the console may be saving a folder report at the start.
constexpr int64_t kLeftTemporaryReportAgeSeconds = 30;  // for the folder reports only

}  // namespace

std::string BuildReportManagerCommandLine(int argc, const char* const* argv) {
  std::string line = "\"" + std::string(argc > 0 && argv[0] ? argv[0] : "") + "\"";
  for (int i = 1; i < argc; ++i) line += " " + std::string(argv[i] ? argv[i] : "");
  return line;
}

void SplitReportManagerCommandLine(const std::string& commandLine, std::string& runFolder, std::string& jobId,
                                   std::string& flag) {
  runFolder.clear();
  jobId.clear();
  flag.clear();
  std::string text = commandLine;
  std::size_t comma = text.rfind(',');
  if (comma != std::string::npos && comma != 0) {
    flag = text.substr(comma + 1);
    text.resize(comma);
  }
  comma = text.rfind(',');
  if (comma != std::string::npos && comma != 0) {
    jobId = win::Trim(text.substr(comma + 1));
    text.resize(comma);
  }
  flag = win::Trim(win::ToLower(flag));
  const std::size_t quote = text.rfind('"');
  if (quote != std::string::npos && quote != 0) runFolder = win::Trim(text.substr(quote + 1));
  if (runFolder == "temp") runFolder.clear();
}

int RunReportManager(const std::string& commandLine) {
  LoadReportTimingsFromEnvironment();
  std::string runFolder, jobId, flag;
  SplitReportManagerCommandLine(commandLine, runFolder, jobId, flag);
  if (flag.empty() || jobId.empty()) return 0;
  // The identifier and the run folder name the files this program writes: they must be a job's.
  if (!IsValidJobId(jobId)) return 0;
  CReportRun run(jobId);
  if (!run.SetRunFolder(runFolder)) return 0;

  const std::string title = GetReportManagerWindowTitle(jobId);
  if (win::FindWindowByTitle(title)) return 0;
  win::NamedMutex instance;
  if (!instance.Create(title, false) || instance.AlreadyExisted()) return 0;

  // The job's reports are this program's alone while it holds the mutex: what a killed report
  // manager left half saved goes now.
  RemoveLeftTemporaryReportFiles(jobId, kLeftTemporaryReportAgeSeconds);

  std::string ignored;
  if (!LoadJobFile(jobId, run.Job(), ignored)) return 0;
  {
    CRidadoMBReportManagerDlg window(run, flag == "true");
    if (window.OnInitDialog()) window.DoModal();
    window.ReleaseRun();
    window.DestroyWindow();
  }
  instance.Close();
  return 0;
}
