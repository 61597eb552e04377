#pragma once
// Backup PST files written by the real runner: Brimsel runs one job over mailboxes of the private
// mail server that ./test.sh starts, as a scheduled run would, so that the restore side's tests
// read what the backup side really writes.
//
// The caller provides the world the runner needs: a private program folder holding Brimsel,
// Norvick.Dll and Corvane (ProgramFolderScope::Install), a private runtime folder
// (RuntimeFolderScope) and the mail account settings of the test server
// (WriteMailAccountSettingsForTestServer). The job's project user is the server's administrator.
#include <string>
#include <vector>

namespace testing_support {

class ProgramFolderScope;

// The world a runner's backup needs in `program`: the runner, the item log and the report manager
// (the files the build made) installed under the suite's names, and the test server's mail account
// settings written.
void PrepareRunnerWorld(const ProgramFolderScope& program, const char* runner, const char* itemLog,
                        const char* reportManager);

struct RunnerBackupJob {
  std::string backupRoot;                // the backup directory; the PSTs go to <root>/<job name>
  std::string jobName = "Restore Test";
  std::vector<std::string> mailboxes;    // addresses of users of the test server
  std::vector<std::string> folderNames;  // the job's folder filter ("Inbox", "Projekte\\Sub"); empty: all
  int splitMegabytes = 0;                // 0: the job's default split size
  // Given, the runner's exit status goes there and any status is taken; else a status but 0 fails.
  int* exitStatus = nullptr;
  // The job's identifier, for the caller that reads the run's reports.
  std::string* jobId = nullptr;
};

// The project file with one project, whose user and password the runner logs on with.
bool SaveRunnerProject(const std::string& projectId, const std::string& user, const std::string& password,
                       std::string& error);

// Saves the job and the project, runs Brimsel to its end and waits for the report manager it
// started. True with every PST file of the run (sorted), false with a text.
bool RunRunnerBackup(const RunnerBackupJob& job, std::vector<std::string>& pstFiles, std::string& error);

}  // namespace testing_support
