#pragma once
// What the mailbox tests share: a host that records what the windows would show and answers the
// file choosers, a private program folder with a project and its mailbox cache, and a loop for the
// test thread (which plays the user-interface thread).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/Text.h"
#include "tests/support/TestSupport.h"

namespace mailboxes_test {

struct MailboxSpec {
  MailboxSpec(std::string n, std::string a, int32_t ar = 0, std::string j = "", std::string aj = "", int32_t ds = 0)
      : name(std::move(n)), address(std::move(a)), archive(ar), jobs(std::move(j)), archiveJobs(std::move(aj)),
        delegateStatus(ds) {}
  std::string name;
  std::string address;
  int32_t archive = 0;
  std::string jobs;
  std::string archiveJobs;
  int32_t delegateStatus = 0;
};

inline ExchangeList MakeList(const std::vector<MailboxSpec>& specs) {
  ExchangeList list;
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = "Office 365";
  for (const MailboxSpec& s : specs) {
    auto r = std::make_unique<ST_MAILBOX_DETAIL>();
    r->strDisplayName = s.name;
    r->strEmailAddress = s.address;
    r->nHasArchive = s.archive;
    r->strMailboxJobs = s.jobs;
    r->strArchiveJobs = s.archiveJobs;
    r->nDelegateStatus = s.delegateStatus;
    entry->mailboxes.push_back(std::move(r));
  }
  list.push_back(std::move(entry));
  return list;
}

inline void WriteCache(const std::string& path, const std::vector<MailboxSpec>& specs) {
  ExchangeList list = MakeList(specs);
  std::string error;
  ASSERT_TRUE(SaveMailboxListFile(path, list, error)) << error;
}

inline ExchangeList ReadCache(const std::string& path) {
  ExchangeList list;
  std::string error;
  EXPECT_TRUE(LoadMailboxListFile(path, list, error)) << error;
  return list;
}

// Adds a job of this name and identifier to the program folder's job list.
inline void AddJobToList(const std::string& name, const std::string& id) {
  JobList jobs;
  std::string error;
  LoadJobListFile(GetJobListFilePath(), jobs, error);
  auto job = std::make_unique<ST_JOB_NAME>();
  job->strJobName = name;
  job->strJobId = id;
  jobs.m_jobs.push_back(std::move(job));
  ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), jobs, error)) << error;
}

// Two jobs with the long names a tenant's backups get, in the job list.
struct TwoLongNamedJobs {
  TwoLongNamedJobs() {
    AddJobToList("Nightly backup of the sales team", nightly);
    AddJobToList("Weekly backup of the sales team", weekly);
  }
  const std::string nightly = "{11111111-1111-1111-1111-111111111111}";
  const std::string weekly = "{22222222-2222-2222-2222-222222222222}";
  const std::string names = "\"Nightly backup of the sales team\",\"Weekly backup of the sales team\"";
};

// A project of a private program folder with its own mailbox cache.
class ProjectWorld {
 public:
  ProjectWorld() {
    project.strProjectName = "Tenant";
    project.strUserName = "admin@example.com";
    project.strPassword = " secret ";
    project.strServer = "https://mail.example.com";
    project.strMailboxListPath = NewProjectMailboxListPath();
  }
  testing_support::ProgramFolderScope folder;
  ST_PROJECT_NAME project;
};

class RecordingCsvHost : public ICsvFileHost {
 public:
  void ShowCsvMessage(const std::string& text) override { messages.push_back(text); }
  bool ChooseCsvFile(bool save, std::string& path) override {
    chooserSaves.push_back(save);
    if (chosenPath.empty()) return false;
    path = chosenPath;
    return true;
  }
  bool ConfirmCsvReplace(const std::string& path) override {
    replaceQuestions.push_back(path);
    return replace;
  }
  std::vector<std::string> messages;
  std::vector<std::string> replaceQuestions;
  bool replace = true;
  std::vector<bool> chooserSaves;
  std::string chosenPath;
};

// Waits for the event while the test thread's messages (the worker's completion) are handled.
inline bool WaitPumping(win::CEvent& event, uint32_t timeoutMs = 20000) {
  return win::WaitForEvent(event, timeoutMs, true) == win::WAIT_OBJECT_0;
}

}  // namespace mailboxes_test
