/*
 * Keeps the project's mailbox list, its grid rows and the set of usable commands in step.
 * FillMailboxGrid is the centre: it reads the list file, builds the rows and decides which
 * commands are enabled. Removing and importing change the list in memory, save it and then fill
 * again from the file, while the dialogs are followed by a refill when they report success. Grid
 * rows refer to records in the list, so the grid is emptied before records are released.
 */
#include "backup_console/mailboxes/MailboxPaneLogic.h"

#include <vector>

#include "backup_console/mailboxes/MailboxRows.h"
#include "platform/win/Text.h"

namespace {

// The list is reset first, so jobs from an earlier load do not linger. A failed read is not
// reported.
void LoadJobs(JobList& jobs) {
  jobs.ResetJobList();
  std::string ignored;
  LoadJobListFile(GetJobListFilePath(), jobs, ignored);
}

}  // namespace

CProjectMailboxPaneLogic::CProjectMailboxPaneLogic(std::shared_ptr<ui::GridModel> grid, IMailboxPaneHost& host)
    : grid_(std::move(grid)), host_(host) {
  // Each command starts disabled until a project's list has been filled in.
  for (int command : {kCmdAssignDelegate, kCmdRemoveDelegate, kCmdAddMailbox, kCmdImportCsv, kCmdRemoveMailboxes,
                      kCmdExportCsv})
    enabled_[command] = false;
}

void CProjectMailboxPaneLogic::SetupMailboxGrid(ui::GridModel& grid) {
  grid.InsertColumn({"Mailbox Name", 300});
  grid.InsertColumn({"Mailbox Email", 400});
  grid.InsertColumn({"Is Archive Mailbox", 150});
  // A mailbox in several jobs names each of them: the job columns are as wide as their longest list.
  for (const char* caption : {"Associated Job", "Associated Job (Archive Mailbox)"}) {
    ui::GridColumn jobs{caption, 200};
    jobs.fitsText = true;
    grid.InsertColumn(jobs);
  }
  grid.InsertColumn({"Delegate Status", 300});
  grid.InsertColumn({"", 0, true});
  grid.SetFilterBar(true, "<all>");
}

bool CProjectMailboxPaneLogic::IsCommandEnabled(int command) const {
  // Uses find because operator[] would insert an entry and cannot be called in a const method. An
  // unknown command counts as disabled.
  auto it = enabled_.find(command);
  return it != enabled_.end() && it->second;
}

void CProjectMailboxPaneLogic::SetCommandsEnabled(std::initializer_list<int> commands, bool enabled) {
  for (int command : commands) enabled_[command] = enabled;
}

// False means that no list could be shown. The error text stays empty when there is no project, no
// path or no entry in the list, and is left to the loader when the read fails.
bool CProjectMailboxPaneLogic::FillMailboxGrid(ST_PROJECT_NAME* project, std::string& errorText) {
  errorText.clear();
  LoadJobs(jobs_);
  SetCommandsEnabled({kCmdAssignDelegate, kCmdRemoveDelegate, kCmdAddMailbox, kCmdImportCsv, kCmdRemoveMailboxes,
                      kCmdExportCsv},
                     false);
  // The rows refer into the list: the grid is emptied before the list goes.
  grid_->RemoveAllRows();
  FreeExchangeList(mailboxes_);
  loaded_ = false;
  project_ = project;
  // Its destructor runs on each return below, so the buttons follow the new states on the early
  // exits too.
  struct Announce {
    IMailboxPaneHost& host;
    ~Announce() { host.CommandStatesChanged(); }
  } announce{host_};

  if (!project_ || project_->strMailboxListPath.empty()) return false;
  if (!LoadMailboxListFile(project_->strMailboxListPath, mailboxes_, errorText)) return false;
  loaded_ = true;
  // Adding and importing need no existing rows, so they are enabled as soon as the file has been
  // read.
  SetCommandsEnabled({kCmdAddMailbox, kCmdImportCsv}, true);
  if (mailboxes_.empty()) return false;
  ST_EXCHANGE& entry = *mailboxes_.front();
  int added = 0;
  for (auto& record : entry.mailboxes) {
    if (record->strDisplayName.empty() && record->strEmailAddress.empty()) continue;
    const ui::RowId row = grid_->AddRow(false);
    FillMailboxRow(*record, row);
    ++added;
  }
  grid_->NotifyChanged();
  // With no rows just Add and Import are usable; one row adds both delegate commands and the
  // export, and a second row adds Remove.
  if (added > 0) SetCommandsEnabled({kCmdAssignDelegate, kCmdRemoveDelegate, kCmdExportCsv}, true);
  if (added > 1) SetCommandsEnabled({kCmdRemoveMailboxes}, true);
  return true;
}

// Reads the file again, so changes made in memory are lost unless they were saved before.
void CProjectMailboxPaneLogic::RefreshMailboxes() {
  if (!project_) return;
  std::string ignored;
  FillMailboxGrid(project_, ignored);
}

void CProjectMailboxPaneLogic::FillMailboxRow(ST_MAILBOX_DETAIL& record, ui::RowId row) {
  FillMailboxRowCells(*grid_, row, record, jobs_);
}

void CProjectMailboxPaneLogic::OnInfoBoxCommand(int command) {
  host_.EnsureSchedulerRunning();
  switch (command) {
    case kCmdAssignDelegate:
    case kCmdRemoveDelegate:
    case kCmdAddMailbox: {
      if (!project_) {
        host_.ShowMessage(kNoProjectText);
        return;
      }
      const bool ok = command == kCmdAddMailbox
                          ? host_.RunAddMailboxDialog(*project_)
                          : host_.RunDelegateRightsDialog(*project_, command == kCmdRemoveDelegate ? 1 : 0);
      // The dialog was given the project and not this list, so its changes reach the grid by
      // reading the file again.
      if (ok) RefreshMailboxes();
      break;
    }
    case kCmdImportCsv:
      ImportMailboxes();
      break;
    case kCmdRemoveMailboxes:
      RemoveSelectedMailboxes();
      break;
    case kCmdExportCsv:
      ExportMailboxes();
      break;
    default:
      break;
  }
}

// The project must be set; both callers check it first.
void CProjectMailboxPaneLogic::SaveMailboxes() {
  // A list read only in part is never written back: the mailboxes not read would be lost.
  if (!loaded_ || project_->strMailboxListPath.empty()) return;
  std::string error;
  if (!SaveMailboxListFile(project_->strMailboxListPath, mailboxes_, error))
    host_.ShowMessage(error.empty() ? kMailboxListMissingText : error);
}

void CProjectMailboxPaneLogic::RemoveSelectedMailboxes() {
  if (!project_) {
    host_.ShowMessage(kNoProjectText);
    return;
  }
  // The selected records are collected first, because the selection goes when the rows are
  // removed.
  std::vector<ST_MAILBOX_DETAIL*> records;
  for (ui::RowId row : grid_->GetRows())
    if (grid_->IsSelected(row))
      if (ST_MAILBOX_DETAIL* record = GetRowMailbox(*grid_, row)) records.push_back(record);
  if (records.empty()) {
    host_.ShowMessage(kSelectMailboxText);
    return;
  }
  // One selected mailbox that belongs to a job, through either job list, is enough to put the
  // warning in front of the question.
  bool associated = false;
  for (const ST_MAILBOX_DETAIL* record : records)
    if (!record->strMailboxJobs.empty() || !record->strArchiveJobs.empty()) associated = true;
  const std::string question =
      associated ? std::string(kAssociatedWithJobText) + "\n\r" + kRemoveQuestionText : kRemoveQuestionText;
  if (!host_.AskConfirmation(question)) return;
  if (!loaded_ || mailboxes_.empty()) return;
  // The rows go before the records, which may be freed as they leave the list.
  grid_->RemoveAllRows();
  MailboxDetailList& list = mailboxes_.front()->mailboxes;
  // Matches by address in memory, so of two entries with the same name and email only the selected
  // one is removed.
  for (ST_MAILBOX_DETAIL* record : records)
    list.remove_if([record](const std::shared_ptr<ST_MAILBOX_DETAIL>& item) { return item.get() == record; });
  SaveMailboxes();
  RefreshMailboxes();
}

void CProjectMailboxPaneLogic::ImportMailboxes() {
  // Loaded afresh so that the rows added by the import show the current jobs.
  LoadJobs(jobs_);
  if (!project_) {
    host_.ShowMessage(kNoProjectText);
    return;
  }
  if (!loaded_ || mailboxes_.empty()) return;
  // The callback fills each new row the same way as FillMailboxGrid does, so the CSV code need not
  // know this pane's cells.
  const int taken =
      ImportMailboxCsvRows(*grid_, host_, *mailboxes_.front(),
                           [this](ST_MAILBOX_DETAIL& record, ui::RowId row) { FillMailboxRow(record, row); });
  // When no row was taken the file is left untouched.
  if (taken > 0) {
    SaveMailboxes();
    RefreshMailboxes();
  }
}

void CProjectMailboxPaneLogic::ExportMailboxes() {
  if (grid_->GetRowCount() == 0) {
    host_.ShowMessage(kEmptyListText);
    return;
  }
  CCsvMailboxFile csv;
  csv.m_pGrid = grid_.get();
  // Only these three columns are mapped for the file; the job and delegate status columns are left
  // out.
  csv.m_columnMap = {kColMailboxName, kColMailboxEmail, kColIsArchive};
  csv.BrowseAndWriteCsvFile(host_);
}
