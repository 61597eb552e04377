#pragma once
// What the Backup Jobs tests share: jobs written with the stores' own code into the current
// (private) program folder, a console frame that records what it was asked, and answers to the
// kit's message boxes.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/shell/ConsolePages.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/ProjectList.h"
#include "platform/ui/wx/Dialogs.h"
#include "common/paths/PathFunctions.h"

namespace jobs_test {

inline constexpr char kProjectId[] = "{99999999-9999-4999-8999-999999999999}";

// The project every test job uses: its sign-in goes to a closed port on loopback, so the runner's
// logon keeps failing (attempts apart) without reaching any server.
inline void SaveProject(uint8_t accountKind = kProjectAccountMultipleUsers) {
  ProjectList projects;
  auto project = std::make_unique<ST_PROJECT_NAME>();
  project->strProjectName = "Contoso";
  project->strProjectId = kProjectId;
  project->strServer = "https://mail.example.org/";
  project->strUserName = "admin@example.org";
  project->strPassword = "geheim";
  project->nAccountKind = accountKind;
  project->dtCreated = 45000.5;
  project->dtModified = 45001.75;
  projects.projects.push_back(std::move(project));
  std::string error;
  SaveProjectListFile(GetProjectListFilePath(), projects, error);
}

// Writes the job file and appends the job to the job list file.
inline void SaveJob(JobDefinition& job) {
  std::string error;
  SaveJobFile(job.header.strJobId, job, error);
  JobList list;
  LoadJobListFile(GetJobListFilePath(), list, error);
  auto entry = std::make_unique<ST_JOB_NAME>();
  entry->strJobName = job.header.strJobName;
  entry->strJobId = job.header.strJobId;
  entry->strProjectId = job.header.strProjectId;
  entry->strJobFilePath = GetJobFilePath(job.header.strJobId);
  list.m_jobs.push_back(std::move(entry));
  SaveJobListFile(GetJobListFilePath(), list, error);
}

// A listed job of the test project with its own identifier; `attempts` logon tries, 500 ms apart.
inline std::string SaveSimpleJob(const std::string& name, int attempts = 10, int runManually = 0) {
  JobDefinition job;
  job.header.strJobName = name;
  job.header.strJobId = CreateGUIDText();
  job.header.strProjectId = kProjectId;
  job.header.nRunManually = runManually;
  job.settings.nOffice365Attempts = attempts;
  SaveJob(job);
  return job.header.strJobId;
}

class RecordingFrame : public IConsoleFrame {
 public:
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void SetListedDirectory(const std::string&) override {}
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string& what) override { notAvailable.push_back(what); }
  void ShowHelpFile(const std::string& topic) override { helpTopics.push_back(topic); }
  std::vector<std::string> notAvailable;
  std::vector<std::string> helpTopics;
};

// Answers the kit's message boxes for the life of the object: questions from the queue of answers
// (no when it is empty), every box recorded as "caption|text".
class MessageBoxAnswers {
 public:
  MessageBoxAnswers() {
    previous_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      shown.push_back(request.caption + "|" + request.text);
      if (request.buttons != ui::MsgButtons::YesNo) return static_cast<int>(ui::IDOK);
      if (answers.empty()) return static_cast<int>(ui::IDNO);
      const bool yes = answers.front();
      answers.pop_front();
      return static_cast<int>(yes ? ui::IDYES : ui::IDNO);
    });
  }
  ~MessageBoxAnswers() { ui::SetMessageBoxHook(previous_); }
  MessageBoxAnswers(const MessageBoxAnswers&) = delete;
  MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

  std::deque<bool> answers;
  std::vector<std::string> shown;

 private:
  ui::MessageBoxHook previous_;
};

}  // namespace jobs_test
