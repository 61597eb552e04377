#pragma once
// The Backup Jobs page of the backup console and its two left panes: the job list with the job
// commands, and the selected job's property list. The right column holds the report panes made
// by the factories the page is given.
#include <wx/panel.h>

#include <functional>
#include <memory>

#include "backup_console/jobs/BackupJobsRouting.h"
#include "backup_console/jobs/JobListPaneLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/PropertyList.h"

class wxListBox;
class wxSplitterWindow;
class JobsHeaderStrip;
struct JobDefinition;

// The dialogs of the job commands: the kit's message boxes (answered by the kit's hooks in
// tests), owned by `owner`; the job wizards through the frame, which says they are not part of
// this build.
JobListPaneUi MakeKitJobListUi(wxWindow* owner, IConsoleFrame& frame);

// The job list pane: the list of jobs and every job command.
class CDlgBackupJobNameDeshboard : public wxPanel, public IJobCommands {
 public:
  CDlgBackupJobNameDeshboard(wxWindow* parent, IConsoleFrame& frame, InfoBoxCommandSink toPage);

  JobListPaneLogic& Logic() { return *logic_; }
  bool AnyJobExists() const { return logic_->AnyJobExists(); }
  wxListBox* ListBox() { return list_; }

  void CreateJob() override { logic_->CreateJob(); }
  void EditSelectedJob() override { logic_->EditSelectedJob(); }
  void RemoveSelectedJob() override { logic_->RemoveSelectedJob(); }
  void StartSelectedJob() override { logic_->StartSelectedJob(); }
  void StopSelectedJob() override { logic_->StopSelectedJob(); }
  void ForceStopSelectedJob() override { logic_->ForceStopSelectedJob(); }
  void RefreshJobList() override { logic_->RefreshJobList(logic_->GetSelectedJob()); }
  const ST_JOB_NAME* ResolveSelectionNotice(std::intptr_t wParam) override {
    return logic_->ResolveSelectionNotice(wParam);
  }

 private:
  void ShowList(const std::vector<std::string>& names, int selected);

  JobsHeaderStrip* header_ = nullptr;
  wxListBox* list_ = nullptr;
  std::unique_ptr<JobListPaneLogic> logic_;
};

// The kit's property list showing one job.
class CRidadoJobPropList : public ui::PropertyList {
 public:
  explicit CRidadoJobPropList(wxWindow* parent);
  void ShowJob(const JobDefinition& job);
};

// The job property pane.
class CDlgBackupJobPropertyDeshboard : public wxPanel, public IJobPropertyView {
 public:
  CDlgBackupJobPropertyDeshboard(wxWindow* parent, InfoBoxCommandSink toPage);
  void ShowJob(const ST_JOB_NAME* job) override;
  CRidadoJobPropList* PropertyList() { return list_; }

 private:
  JobsHeaderStrip* header_ = nullptr;
  CRidadoJobPropList* list_ = nullptr;
};

// The page.
class CDlgBackupJobDeshboard : public wxPanel, public IBackupJobsPage {
 public:
  CDlgBackupJobDeshboard(wxWindow* parent, IConsoleFrame& frame, const ReportPaneFactories& reports);
  ~CDlgBackupJobDeshboard() override;

  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool enabled) override;
  bool AnyJobExists() override { return jobList_->AnyJobExists(); }
  void CreateJob() override { jobList_->CreateJob(); }
  void StopJobTimers() override;
  void StartReportTimer() override;
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override;

  // WM_INFOBOX_COMMAND as it arrives on the user-interface thread.
  std::intptr_t OnInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam);
  // Posts a WM_INFOBOX_COMMAND to the page: handled after the current event.
  void PostInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam);

  CDlgBackupJobNameDeshboard* JobListPane() { return jobList_; }
  CDlgBackupJobPropertyDeshboard* PropertyPane() { return properties_; }

 private:
  void OnSize(wxSizeEvent& event);

  IConsoleFrame& frame_;
  JobsHeaderStrip* header_ = nullptr;
  wxSplitterWindow* columns_ = nullptr;
  wxSplitterWindow* left_ = nullptr;
  wxSplitterWindow* right_ = nullptr;
  CDlgBackupJobNameDeshboard* jobList_ = nullptr;
  CDlgBackupJobPropertyDeshboard* properties_ = nullptr;
  std::unique_ptr<IMailboxReportPane> mailboxReport_;
  std::unique_ptr<IFolderReportPane> folderReport_;
  BackupJobsRoutes routes_;
  bool layoutEnabled_ = true;
  bool initialised_ = false;
};

std::function<std::unique_ptr<IBackupJobsPage>(wxWindow*, IConsoleFrame&)> MakeBackupJobsPageFactory(
    ReportPaneFactories reports);
