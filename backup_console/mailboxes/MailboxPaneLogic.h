#pragma once
// The logic of the project mailbox list pane (CDlgRightTopConnectO365Deshboard) without a
// display: the grid of the selected project's cached mailboxes, the six header-strip commands and
// their states, removal, CSV import and export. Lives on the user-interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/ui/logic/GridModel.h"

// Header-strip commands of the pane.
inline constexpr int kCmdAssignDelegate = 32873;
inline constexpr int kCmdRemoveDelegate = 32874;
inline constexpr int kCmdAddMailbox = 32876;
inline constexpr int kCmdImportCsv = 32877;
inline constexpr int kCmdRemoveMailboxes = 32878;
inline constexpr int kCmdExportCsv = 32879;

inline constexpr char kSelectMailboxText[] = "Please select at least one mailbox";
inline constexpr char kRemoveQuestionText[] = "Are you sure, you want to remove the selected mailboxes?";
inline constexpr char kAssociatedWithJobText[] = "Some Mailboxes are associated with the job.";
inline constexpr char kEmptyListText[] = "Mailbox List is Empty.";

// What the pane's logic asks of the window around it.
class IMailboxPaneHost : public ICsvFileHost {
 public:
  virtual void ShowMessage(const std::string& text) = 0;
  // Yes/No under "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // The modal dialogs; true when they end with OK.
  virtual bool RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) = 0;
  virtual bool RunAddMailboxDialog(ST_PROJECT_NAME& project) = 0;
  // Every command first makes sure the scheduler runs.
  virtual void EnsureSchedulerRunning() = 0;
  // The command states changed (IsCommandEnabled).
  virtual void CommandStatesChanged() {}
};

class CProjectMailboxPaneLogic {
 public:
  CProjectMailboxPaneLogic(std::shared_ptr<ui::GridModel> grid, IMailboxPaneHost& host);

  // Columns of the grid (headings, widths, hidden column 6) and its filter bar.
  static void SetupMailboxGrid(ui::GridModel& grid);

  // Shows the project's cached mailboxes; none (or a project without a cache path) empties the
  // grid. False when there is nothing to show.
  bool FillMailboxGrid(ST_PROJECT_NAME* project, std::string& errorText);
  void RefreshMailboxes();
  void OnInfoBoxCommand(int command);

  void RemoveSelectedMailboxes();
  void ImportMailboxes();
  void ExportMailboxes();

  bool IsCommandEnabled(int command) const;
  ST_PROJECT_NAME* GetProject() const { return project_; }
  ExchangeList& Mailboxes() { return mailboxes_; }
  ui::GridModel& Grid() { return *grid_; }

 private:
  void FillMailboxRow(ST_MAILBOX_DETAIL& record, ui::RowId row);
  void SetCommandsEnabled(std::initializer_list<int> commands, bool enabled);
  // Saves the list to the project's cache; a failure is shown with its text.
  void SaveMailboxes();

  std::shared_ptr<ui::GridModel> grid_;
  IMailboxPaneHost& host_;
  ST_PROJECT_NAME* project_ = nullptr;
  ExchangeList mailboxes_;
  bool loaded_ = false;  // the cache was read whole: only then may it be written back
  JobList jobs_;
  std::map<int, bool> enabled_;
};
