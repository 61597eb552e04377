#pragma once
// Mailboxes of the test server (bernd@qv.test and chloe@qv.test unless told others) backed up once
// by the real runner for a whole test suite, one backup file each: the private folders the backup
// lives in, its files and its directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/outlook/rdo/Rdo.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace restore_test {

struct RunnerBackupWorld {
  // The program folder prepared with the runner, the item log and the report manager the build
  // made, then the backup with the job's folder filter (empty: every folder).
  void Run(const std::vector<std::string>& folderNames, const char* runner, const char* itemLog,
           const char* reportManager,
           const std::vector<std::string>& mailboxes = {"bernd@qv.test", "chloe@qv.test"}) {
    testing_support::PrepareRunnerWorld(program, runner, itemLog, reportManager);
    rdo::RegisterOutlookObjects();
    RunJob("Restore Test", folderNames, mailboxes);
  }
  // One more job's backup into the same backup directory, in the world Run prepared; `files` then
  // holds every PST file of the directory, of this job and the ones before.
  void RunJob(const std::string& jobName, const std::vector<std::string>& folderNames,
              const std::vector<std::string>& mailboxes) {
    testing_support::RunnerBackupJob job;
    job.backupRoot = program / "Sicherung";
    job.jobName = jobName;
    job.mailboxes = mailboxes;
    job.folderNames = folderNames;
    job.splitMegabytes = 1024;
    ok = testing_support::RunRunnerBackup(job, files, error);
    directory = job.backupRoot;
  }
  // Bernd's and Chloe's backup files (wrap in ASSERT_NO_FATAL_FAILURE: the backup may have failed).
  void TakeFiles(std::string& bernd, std::string& chloe) const {
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) (file.find("bernd") != std::string::npos ? bernd : chloe) = file;
    ASSERT_FALSE(bernd.empty() || chloe.empty());
  }

  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  std::vector<std::string> files;
  std::string directory, error;
  bool ok = false;
};

}  // namespace restore_test
