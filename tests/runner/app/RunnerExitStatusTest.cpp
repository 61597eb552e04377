// The runner's exit status against the private mail server: a program that starts Brimsel and
// waits for it tells a run that copied from one in which some or all mailboxes failed. A backup
// directory nothing can be written into fails every mailbox, and the run's report says why in the
// system's words. Skipped without the test server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/reports/ReportFiles.h"
#include "platform/outlook/rdo/Rdo.h"
#include "runner/pool/RunState.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Env;

TEST(RunnerExitStatus, TellsACopyFromSomeOrEveryMailboxFailing) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  testing_support::ReadOnlyFolder readOnly;
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  const struct {
    const char* what;
    std::vector<std::string> mailboxes;
    bool readOnlyDirectory;
    int status;
  } cases[] = {
      {"every mailbox copied", {"chloe@qv.test"}, false, kRunnerExitDone},
      {"one of two mailboxes is not on the server", {"chloe@qv.test", "nobody@qv.test"}, false, kRunnerExitSomeFailed},
      {"the backup directory takes no files", {"chloe@qv.test"}, true, kRunnerExitNothingCopied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::RuntimeFolderScope runtime;
    testing_support::ConfigHomeScope config;
    testing_support::ProgramFolderScope program;
    testing_support::PrepareRunnerWorld(program, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);
    rdo::RegisterOutlookObjects();
    testing_support::RunnerBackupJob job;
    job.backupRoot = c.readOnlyDirectory ? readOnly.path() : program / "Sicherung";
    job.mailboxes = c.mailboxes;
    job.folderNames = {"Kalender"};
    int status = -1;
    std::string jobId;
    job.exitStatus = &status;
    job.jobId = &jobId;
    std::vector<std::string> files;
    std::string error;
    testing_support::RunRunnerBackup(job, files, error);
    EXPECT_EQ(status, c.status) << error;
    if (!c.readOnlyDirectory) continue;

    // The mailbox's report names the job folder that could not be made, and why.
    std::vector<std::string> runs;
    ListRunFolders(jobId, runs);
    ASSERT_EQ(runs.size(), 1u);
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    ASSERT_TRUE(LoadJobReportFile(GetJobReportFilePath(GetReportFolderOfJob(jobId) + "/" + runs[0]), report, error)) << error;
    ASSERT_EQ(report.mailboxes.size(), 1u);
    const std::string& message = report.mailboxes.front()->strMessage;
    EXPECT_EQ(report.mailboxes.front()->nStatus, kReportStatusFailed);
    EXPECT_NE(message.find("\"" + readOnly / job.jobName + "\" could not be made: "), std::string::npos) << message;
    EXPECT_TRUE(message.find("Read-only file system") != std::string::npos ||
                message.find("Permission denied") != std::string::npos)
        << message;
  }
}

}  // namespace
