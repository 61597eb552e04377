#pragma once
// The two report panes of the Backup Jobs page and the failed items dialog, on the screen. What
// they show is worked out by MailboxReportModel, FolderReportModel and LoadFailedItems; these
// classes bind that to a header strip, a report grid, a timer and the message boxes.
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

#include "backup_console/reports/FailedItemsReport.h"
#include "backup_console/reports/FolderReportModel.h"
#include "backup_console/reports/MailboxReportModel.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/ReportGrid.h"

class InfoBoxPanel;

// Header-strip commands of the report panes.
constexpr int kReportCommandRefresh = 32873;
constexpr int kReportCommandExport = 32874;

// The upper right pane of the Backup Jobs page: every run of the selected job, one row per mailbox.
class CDlgBackupJobMBReportDeshboard : public wxPanel, public IMailboxReportPane {
 public:
  CDlgBackupJobMBReportDeshboard(wxWindow* parent, IConsoleFrame& frame, InfoBoxCommandSink toPage);
  ~CDlgBackupJobMBReportDeshboard() override;

  wxWindow* Window() override { return this; }
  void ShowJob(const ST_JOB_NAME* job) override;
  // The page's Refresh: the rows go and the report is read again.
  void RefreshReport() override;
  void StopTimer() override;
  void StartTimer() override;
  // The page is going away: no refresh runs or starts any more.
  void DisableTimer();

  // A header-strip command (also what the tests click).
  void OnInfoBoxCommand(std::intptr_t command);
  void ExportReport();

  MailboxReportModel& Logic() { return *logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  InfoBoxPanel* Strip() { return strip_; }
  // Makes sure the scheduler runs before a header-strip command; tests put a stand-in here.
  std::function<void()> ensureScheduler;

 private:
  void LayoutPane();

  IConsoleFrame& frame_;
  InfoBoxCommandSink toPage_;
  InfoBoxPanel* strip_ = nullptr;
  ui::ReportGrid* grid_ = nullptr;
  std::unique_ptr<MailboxReportModel> logic_;
  wxTimer timer_;
};

// The lower right pane: the folders of the mailbox chosen in the mailbox report pane.
class CDlgBackupJobMBFolderReportDeshboard : public wxPanel, public IFolderReportPane {
 public:
  CDlgBackupJobMBFolderReportDeshboard(wxWindow* parent, InfoBoxCommandSink toPage);

  wxWindow* Window() override { return this; }
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override;
  // The page's Refresh: the rows go and the report is read again.
  void RefreshReport() override;
  void StopTimer() override {}  // the pane refreshes with the mailbox pane and has no timer

  void OnInfoBoxCommand(std::intptr_t command);
  void ExportReport();
  // The Failed Items button of a folder row.
  void ShowFailedItems(ui::RowId row);

  FolderReportModel& Logic() { return *logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  InfoBoxPanel* Strip() { return strip_; }
  std::function<void()> ensureScheduler;
  // Runs the failed items dialog; tests put a stand-in here. Returns false when the dialog had
  // nothing to show.
  std::function<bool(const FailedItemsSource&)> runFailedItemsDialog;

 private:
  void LayoutPane();

  InfoBoxCommandSink toPage_;
  InfoBoxPanel* strip_ = nullptr;
  ui::ReportGrid* grid_ = nullptr;
  std::unique_ptr<FolderReportModel> logic_;
};

// "Failed Items Report": the failed items of one folder, with Save Report.
class CDlgShowReport : public wxDialog {
 public:
  CDlgShowReport(wxWindow* parent, FailedItemsSource source);

  // Reads the files; false when there is nothing to show (the dialog is then not shown).
  bool LoadFailedItems();
  // Shows the dialog modally when it has something to show; wxID_CANCEL at once otherwise.
  int Run();
  void OnSaveReport();

  ui::ReportGrid* Grid() { return grid_; }
  wxStaticText* FolderText() { return folderText_; }

 private:
  FailedItemsSource source_;
  wxStaticText* folderText_ = nullptr;
  ui::ReportGrid* grid_ = nullptr;
};

// The factories the program joins the panes with.
ReportPaneFactories MakeReportPaneFactories();
