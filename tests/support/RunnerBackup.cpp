/*
 * Runs one backup job with the real runner and collects the PST files it leaves. The project and
 * job files are saved first, because the runner is started with no more than the job's name and
 * identifier. The parent then waits for the runner with a time limit, judges its exit status,
 * waits for the report manager's window to go and only then searches the backup folder. A step
 * that fails returns false with a text in the error argument.
 */
#include "tests/support/RunnerBackup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/paths/PathFunctions.h"
#include "common/records/ProjectList.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Polls every 20 ms, as waitpid has no time limit of its own. At the limit the child is killed and
// then waited for without WNOHANG, so that no zombie stays behind; the result is false even though
// status is filled.
bool WaitFor(pid_t pid, std::chrono::seconds limit, int& status) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

}  // namespace

bool SaveRunnerProject(const std::string& projectId, const std::string& user, const std::string& password,
                       std::string& error) {
  ProjectList projects;
  auto project = std::make_unique<ST_PROJECT_NAME>();
  project->strProjectName = "Test server";
  project->strProjectId = projectId;
  project->strUserName = user;
  project->strPassword = password;
  projects.projects.push_back(std::move(project));
  return SaveProjectListFile(GetProjectListFilePath(), projects, error);
}

bool RunRunnerBackup(const RunnerBackupJob& job, std::vector<std::string>& pstFiles, std::string& error) {
  // Cleared before anything can fail, so an early return leaves no files of a former run in the
  // list.
  pstFiles.clear();
  // The project file and the job's header must carry the same identifier, which ties the job to
  // its logon data.
  const std::string projectId = "{7E570000-2222-4333-8444-555566667777}";
  if (!SaveRunnerProject(projectId, Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error)) return false;

  const std::string jobId = CreateGUIDText();
  // Handed out before the job is saved and run, so the caller has it even when a later step fails.
  if (job.jobId) *job.jobId = jobId;
  JobDefinition definition;
  definition.header.strJobName = job.jobName;
  definition.header.strJobId = jobId;
  definition.header.strProjectId = projectId;
  definition.backupDirectory.strPath = job.backupRoot;
  std::error_code e;
  fs::create_directories(job.backupRoot, e);
  definition.settings.nMailboxThreads = 2;
  definition.settings.nItemThreads = 2;
  definition.settings.nOffice365Attempts = 3;
  definition.settings.nMapiAttempts = 3;
  if (job.splitMegabytes > 0) {
    definition.settings.nSplitUnit = kSplitUnitMegabytes;
    definition.settings.nSplitSize = job.splitMegabytes;
  }
  if (!job.folderNames.empty()) {
    definition.itemFilter.bFoldersOn = true;
    definition.itemFilter.bFoldersInclude = true;
    definition.itemFilter.folderNames = job.folderNames;
  }
  for (const std::string& address : job.mailboxes) {
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    mailbox->strDisplayName = address.substr(0, address.find('@'));
    mailbox->strEmailAddress = address;
    mailbox->strMailboxKey = CreateGUIDText();
    definition.mailboxes.push_back(std::move(mailbox));
  }
  if (!SaveJobFile(jobId, definition, error)) return false;

  const std::string program = win::GetProgramFolder() + "/Brimsel";
  // Name and identifier form a single argument, joined by a comma. No shell is involved, so the
  // space in "Restore Test" needs no quoting.
  const std::string parameter = job.jobName + "," + jobId;
  // The strings are built before the fork, which leaves the child nothing but execl. If that
  // fails, _exit ends the child with 127 without running the test process's exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), parameter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    error = "Brimsel could not be started";
    return false;
  }
  int status = 0;
  if (!WaitFor(pid, std::chrono::seconds(120), status)) {
    error = "Brimsel did not end within two minutes";
    return false;
  }
  // Set before the check below, so the caller also learns of a run that ended by a signal, as -1.
  if (job.exitStatus) *job.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // An end by signal fails in either case; an exit code other than 0 fails only when the caller
  // did not ask for it.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !job.exitStatus)) {
    // This is the raw wait status, not the exit code: on Linux exit code 1 reads as 256 here.
    error = "Brimsel ended with status " + std::to_string(status);
    return false;
  }
  // The report manager finishes the run's report and ends by itself.
  const std::string title = GetReportManagerWindowTitle(jobId);
  // The window's disappearance is the sign that the report manager has ended. The title is looked
  // up every 50 ms for up to 20 s.
  for (const auto end = Clock::now() + std::chrono::seconds(20); win::FindWindowByTitle(title);) {
    if (Clock::now() > end) {
      if (win::HWND window = win::FindWindowByTitle(title)) {
        // The process is killed only for a positive id, because kill reads 0 as the caller's
        // process group and -1 as every process it may signal.
        if (int other = win::GetWindowProcessId(window); other > 0) ::kill(other, SIGKILL);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A folder that cannot be opened sets e and gives an empty walk, which ends in the error below.
  // The extension is compared with case, so ".PST" would not count.
  for (const auto& entry : fs::recursive_directory_iterator(job.backupRoot, e)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pst") pstFiles.push_back(entry.path().string());
  }
  std::sort(pstFiles.begin(), pstFiles.end());
  if (pstFiles.empty()) error = "the run wrote no PST file";
  // A run whose exit status was accepted still gives false when it left no PST file, so a caller
  // that expects a failing run reads exitStatus, not this result.
  return !pstFiles.empty();
}

// Install's assertions leave only Install itself: after a failed one the test is marked as failed,
// but the remaining steps here still run.
void PrepareRunnerWorld(const ProgramFolderScope& program, const char* runner, const char* itemLog,
                        const char* reportManager) {
  program.Install("Brimsel", runner);
  program.Install("Norvick.Dll", itemLog);
  program.Install("Corvane", reportManager);
  WriteMailAccountSettingsForTestServer();
}

}  // namespace testing_support
