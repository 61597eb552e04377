#pragma once
// What the wizard page tests share: a view that records the page's messages and status lines, a
// logon stand-in that records what was tried, and projects, backup directories and jobs made on
// disk in a private program folder.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/wizards/JobNamePageLogic.h"
#include "backup_console/wizards/WizardPageView.h"
#include "common/jobs/JobList.h"
#include "common/records/BackupDirectory.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "tests/backup_console/projects/ProjectsTestWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace wizards_test {

struct RecordingView : IWizardPageView {
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  std::string Last() const { return messages.empty() ? std::string() : messages.back(); }
  std::vector<std::string> messages;
  std::vector<std::string> statuses;
};

// Answers the logons as told and records each try ("profile:<name>", "user:<name>").
struct FakeLogon : IJobLogon {
  void ListProfiles(std::list<std::string>& names, std::string& defaultProfile) override {
    names = profiles;
    defaultProfile = defaultName;
  }
  bool LogonProfile(const std::string& profile, std::string& error) override {
    tries.push_back("profile:" + profile);
    error = errorText;
    return succeed;
  }
  bool LogonCredentials(const std::string& user, const std::string& password, std::string& error) override {
    tries.push_back("user:" + user + "/" + password);
    error = errorText;
    return succeed;
  }
  std::list<std::string> profiles;
  std::string defaultName;
  bool succeed = true;
  std::string errorText;
  std::vector<std::string> tries;
};

inline ST_PROJECT_NAME MakeProject(const std::string& name, const std::string& id, bool withCache) {
  ST_PROJECT_NAME project;
  project.strProjectName = name;
  project.strProjectId = id;
  project.strUserName = "admin@contoso.example";
  project.strPassword = "secret";
  project.strMailboxListPath = NewProjectMailboxListPath();
  if (withCache) {
    ExchangeList list;
    list.push_back(std::make_unique<ST_EXCHANGE>());
    std::string error;
    EXPECT_TRUE(SaveMailboxListFile(project.strMailboxListPath, list, error)) << error;
  }
  return project;
}

// The project list on disk, as the project tests write it.
using projects_test::WriteProjects;

inline void WriteDirectories(const std::vector<std::string>& paths) {
  CBackupDirectoryCatalog catalog;
  int n = 0;
  for (const auto& path : paths) {
    auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
    entry->strName = "Directory " + std::to_string(++n);
    entry->strIdentifier = "{00000000-0000-0000-0000-00000000000" + std::to_string(n) + "}";
    entry->strPath = path;
    catalog.AddEntry(std::move(entry));
  }
  std::string error;
  ASSERT_TRUE(catalog.Save(error)) << error;
}

inline void WriteJobs(const std::vector<std::string>& names) {
  JobList list;
  int n = 0;
  for (const auto& name : names) {
    auto entry = std::make_unique<ST_JOB_NAME>();
    entry->strJobName = name;
    entry->strJobId = "{11111111-0000-0000-0000-00000000000" + std::to_string(++n) + "}";
    list.m_jobs.push_back(std::move(entry));
  }
  std::string error;
  ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), list, error)) << error;
}

// A private program folder and configuration folder for one test.
class WizardsWorld : public ::testing::Test {
 protected:
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
};

}  // namespace wizards_test
