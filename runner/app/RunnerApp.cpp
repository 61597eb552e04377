#include "runner/app/RunnerApp.h"

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"
#include "runner/app/RunnerCommandLine.h"
#include "runner/app/RunnerJob.h"
#include "runner/itemlog/ItemLogLibrary.h"
#include "runner/pool/RunState.h"

int CDrevlinApp::InitInstance(const std::string& commandLine) {
  std::string jobName, jobId;
  SplitRunnerCommandLine(commandLine, jobName, jobId);
  // The identifier names the job file, the status file and the window: only a job identifier
  // (a GUID text in braces) is taken.
  if (jobName.empty() || jobId.empty() || !IsValidJobId(jobId)) return 0;
  const std::string title = GetRunnerWindowTitle(jobId);
  if (win::FindWindowByTitle(title)) return 0;
  win::NamedMutex instance;
  if (!instance.Create(title, false) || instance.AlreadyExisted()) return 0;

  CreateRunnerJob(jobName, jobId);
  norvick::LoadItemLogLibrary();
  {
    CDrevlinDlg window(m_starter);
    if (window.OnInitDialog()) window.DoModal();
    window.DestroyWindow();
  }
  norvick::UnloadItemLogLibrary();
  FreeRunnerJob();
  instance.Close();
  return RunnerExitStatus();
}
