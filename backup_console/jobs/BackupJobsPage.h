#pragma once
// The Backup Jobs page of the backup console and its two left panes: the job list with the job
// commands, and the selected job's property list. The right column holds the report panes made
// by the factories the page is given.
#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>

#include "backup_console/jobs/BackupJobsRouting.h"
#include "backup_console/jobs/JobListPaneLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/PropertyList.h"

class wxSplitterWindow;
class InfoBoxPanel;
struct JobDefinition;

// The dialogs of the job commands: the kit's message boxes (answered by the kit's hooks in
// tests), owned by `owner`; the job wizards through `sheets`, and through the frame (which says they
// are not part of this build) where a runner is empty.
JobListPaneUi MakeKitJobListUi(wxWindow* owner, IConsoleFrame& frame, const JobSheetRunners& sheets = {});

// The job list box: one row per job, the job picture (image 1 of the job image strip) before its
// name, rows 2 pixels taller than the picture above and below.
class CJobListBox : public wxVListBox {
 public:
  explicit CJobListBox(wxWindow* parent);
  void SetNames(const std::vector<std::string>& names);
  const std::vector<std::string>& Names() const { return names_; }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;

 private:
  std::vector<std::string> names_;
  wxBitmap picture_;
};

// The job list pane: the list of jobs and every job command.
class CDlgBackupJobNameDeshboard : public wxPanel, public IJobCommands {
 public:
  CDlgBackupJobNameDeshboard(wxWindow* parent, IConsoleFrame& frame, InfoBoxCommandSink toPage,
                             const JobSheetRunners& sheets = {});

  JobListPaneLogic& Logic() { return *logic_; }
  bool AnyJobExists() const { return logic_->AnyJobExists(); }
  CJobListBox* ListBox() { return list_; }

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

  InfoBoxPanel* header_ = nullptr;
  CJobListBox* list_ = nullptr;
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
  InfoBoxPanel* header_ = nullptr;
  CRidadoJobPropList* list_ = nullptr;
};

// The page.
class CDlgBackupJobDeshboard : public wxPanel, public IBackupJobsPage {
 public:
  CDlgBackupJobDeshboard(wxWindow* parent, IConsoleFrame& frame, const ReportPaneFactories& reports,
                         const JobSheetRunners& sheets = {});
  ~CDlgBackupJobDeshboard() override;

  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool enabled) override;
  bool AnyJobExists() override { return jobList_->AnyJobExists(); }
  void CreateJob() override { jobList_->CreateJob(); }
  void StopJobTimers() override;
  void StartReportTimer() override;
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override;

  // WM_INFOBOX_COMMAND as it arrives on the user-interface thread (posted by the strips and
  // the panes).
  std::intptr_t OnInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam);

  CDlgBackupJobNameDeshboard* JobListPane() { return jobList_; }
  CDlgBackupJobPropertyDeshboard* PropertyPane() { return properties_; }
  InfoBoxPanel* HeaderStrip() { return header_; }
  wxSplitterWindow* ColumnsSplitter() { return columns_; }
  IMailboxReportPane* MailboxReportPane() { return mailboxReport_.get(); }

 private:
  void OnSize(wxSizeEvent& event);

  IConsoleFrame& frame_;
  InfoBoxPanel* header_ = nullptr;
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
    ReportPaneFactories reports, JobSheetRunners sheets = {});
