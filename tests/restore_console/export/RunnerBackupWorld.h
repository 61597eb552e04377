#pragma once
// Mailboxes of the test server (bernd@qv.test and chloe@qv.test unless told others) backed up once
// by the real runner for a whole test suite, one backup file each: the private folders the backup
// lives in, its files and its directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/outlook/pst/messaging/PstStore.h"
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

// Messages per folder path ("Inbox", "Kunden\\Москва") of a PST that hold messages, through our
// engine.
inline std::map<std::string, int32_t> FolderCounts(const std::string& path) {
  std::map<std::string, int32_t> counts;
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << path << ": " << error;
  if (!store) return counts;
  std::map<pst::NID, std::string> paths;
  store->WalkFolders(
      store->IpmSubtree(),
      [&](const pst::FolderInfo& folder, int) {
        const auto parent = paths.find(folder.parent);
        const std::string name =
            parent == paths.end() ? folder.displayName : parent->second + "\\" + folder.displayName;
        paths[folder.nid] = name;
        if (folder.contentCount > 0) counts[name] = folder.contentCount;
        return true;
      },
      error);
  return counts;
}

}  // namespace restore_test
