#pragma once
// What the project tests share: projects and their mailbox caches made directly on disk in a
// private program folder, and a private configuration folder for the password protection key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/win/Files.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace projects_test {

// A cache of one "Office 365" entry with the given addresses; jobs of the first mailbox when given.
inline ExchangeList MakeMailboxList(const std::vector<std::string>& addresses, const std::string& mailboxJobs = "") {
  ExchangeList list;
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = "Office 365";
  for (const auto& address : addresses) {
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    mailbox->strDisplayName = address.substr(0, address.find('@'));
    mailbox->strEmailAddress = address;
    entry->mailboxes.push_back(std::move(mailbox));
  }
  if (!mailboxJobs.empty() && !entry->mailboxes.empty()) entry->mailboxes.front()->strMailboxJobs = mailboxJobs;
  list.push_back(std::move(entry));
  return list;
}

inline ST_PROJECT_NAME MakeProject(const std::string& name, const std::string& id, bool withCache,
                                   const std::string& mailboxJobs = "") {
  ST_PROJECT_NAME project;
  project.strProjectName = name;
  project.strProjectId = id;
  project.strServer = "https://outlook.office365.com";
  project.strUserName = "admin@contoso.example";
  project.strPassword = "secret";
  project.strMailboxListPath = NewProjectMailboxListPath();
  project.dtCreated = 46000.5;
  project.dtModified = 46001.25;
  if (withCache) {
    std::string error;
    EXPECT_TRUE(SaveMailboxListFile(project.strMailboxListPath, MakeMailboxList({"alice@contoso.example"}, mailboxJobs),
                                    error))
        << error;
  }
  return project;
}

inline void WriteProjects(const std::vector<ST_PROJECT_NAME>& projects) {
  ProjectList holder;
  for (const auto& project : projects) holder.projects.push_back(std::make_unique<ST_PROJECT_NAME>(project));
  std::string error;
  ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), holder, error)) << error;
}

inline std::vector<std::string> ProjectNamesOnDisk() {
  ProjectList holder;
  std::string error;
  LoadProjectListFile(GetProjectListFilePath(), holder, error);
  std::vector<std::string> names;
  for (const auto& project : holder.projects) names.push_back(project->strProjectName);
  return names;
}

// A private program folder and configuration folder for one test.
class ProjectsWorld : public ::testing::Test {
 protected:
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
};

}  // namespace projects_test
