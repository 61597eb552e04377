/*
 * Fills a grid from the folder report file of one mailbox in one run. ShowMailboxFolders stores
 * what to show and works out which final status the mailbox can hand down. RefreshReport then
 * loads the records, passes each through UpdateFolderRow, and saves the file if ApplyMailboxStatus
 * changed a record. The carried status serves one refresh and is then cleared, so it must be set
 * before RefreshReport runs.
 */
#include "backup_console/reports/FolderReportModel.h"

#include "backup_console/reports/ReportCells.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Text.h"

void FolderReportModel::SetupColumns() {
  const struct {
    const char* caption;
    int width;
  } columns[] = {{"", 0},
                 {"Folder Name", 450},
                 {"Total Items", 130},
                 {"Exported Items", 130},
                 {"Filtered Items", 130},
                 {"Failed Items", 130},
                 {"Already Exported Items", 160},
                 {"Status", 300},
                 {"", 0}};
  // A column's index is its place in this array, so the captions must stay in the order of
  // FolderReportColumn.
  for (const auto& c : columns) grid_.InsertColumn(ui::GridColumn{c.caption, c.width, c.width == 0, -1});
  grid_.SetGroupColumn(kFdColFile);
  grid_.SetFilterBar(true, "<all>");
}

std::string FolderReportModel::ExportTitle() const {
  const std::string title = win::ReplaceAll("Folder Backup Report of \"<<M>>\" of \"<<J>>\"", "<<J>>", jobName_);
  return win::ReplaceAll(title, "<<M>>", mailbox_);
}

void FolderReportModel::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  writeBack_ = false;
  carriedText_.clear();
  carriedStatus_ = 0;
  // A mailbox that has ended hands its final state to folders that never got one.
  const std::string& status = request.mailboxStatusText;
  // An empty or blank text passes this test too, but leaves carriedStatus_ at 0, so no folder is
  // changed. A non-blank text that matches none of the cases below counts as a failure and becomes
  // the message of the unfinished folders.
  if (status != "Waiting" && status != "Running") {
    carriedText_ = status;
    if (status == "Completed") {
      carriedStatus_ = kReportStatusCompleted;
    } else if (status == "Process Stopped by user") {
      carriedStatus_ = kReportStatusStopped;
    } else if (status == "Job exe explicitly closed, or job has been stopped by the user.") {
      carriedStatus_ = kReportStatusClosed;
    } else if (!win::Trim(status).empty()) {
      carriedStatus_ = kReportStatusFailed;
    }
  }
  // Rows stay only if the same mailbox of the same run is shown again. The test must come before
  // the fields are overwritten, or it would compare the request with itself.
  const bool keep = request.keep && request.key == key_ && request.runFolder == runFolder_;
  key_ = request.key;
  jobName_ = request.jobName;
  mailbox_ = request.mailboxName;
  runFolder_ = request.runFolder;
  if (!keep) grid_.RemoveAllRows();
  RefreshReport();
}

void FolderReportModel::Reload() {
  grid_.RemoveAllRows();
  RefreshReport();
}

void FolderReportModel::RefreshReport() {
  records_.clear();
  writeError_.clear();
  // The key names the files read and written here; it comes from a report file, so only a
  // mailbox key is taken.
  if (key_.empty() || runFolder_.empty() || !IsValidMailboxKey(key_)) return;
  const std::string path = GetFolderReportFilePath(runFolder_, key_);
  std::string error;
  LoadFolderReportFile(path, records_, error);
  for (auto& record : records_) UpdateFolderRow(*record);
  if (writeBack_ && !records_.empty()) {
    // A failed write is not shown: the next refresh carries the status over again.
    SaveFolderReportFile(path, records_, writeError_);
  }
  // From here on a Reload shows the statuses as the file holds them, until ShowMailboxFolders sets
  // a new one to carry.
  writeBack_ = false;
  carriedText_.clear();
  carriedStatus_ = 0;
}

void FolderReportModel::UpdateFolderRow(ST_FOLDER_REPORT_DETAIL& record) {
  // Backup file and stored path form the key together, so a folder that occurs in two backup files
  // gets two rows.
  ui::RowId row = grid_.FindRow({{kFdColFile, record.strBackupFile}, {kFdColPath, record.strFolderPath}});
  const bool added = row == 0;
  if (added) {
    row = grid_.AddRow(false);
    grid_.SetValue(row, kFdColFile, record.strBackupFile);
    grid_.SetValue(row, kFdColName, GetFolderDisplayPath(record.strFolderPath));
    grid_.SetValue(row, kFdColPath, record.strFolderPath);
    ui::Cell failed(int32_t{record.nFailed});
    failed.button = true;
    grid_.SetCell(row, kFdColFailed, failed);
  } else {
    grid_.SetValue(row, kFdColFailed, record.nFailed);
  }
  grid_.SetValue(row, kFdColExported, record.nExported);
  grid_.SetValue(row, kFdColFiltered, record.nFiltered);
  grid_.SetValue(row, kFdColAlready, record.nAlreadyExported);
  // The total is the sum of the four counts: 10 exported, 2 failed, 3 filtered and 5 already
  // exported give 20.
  grid_.SetValue(row, kFdColTotal, record.nExported + record.nFailed + record.nFiltered + record.nAlreadyExported);
  // Must come before the status cell is set, so that the row shows the carried status in this same
  // refresh.
  ApplyMailboxStatus(record);
  SetStatusCell(grid_, row, kFdColStatus, record.nStatus, record.strMessage);
  grid_.SetReadOnly(row, -1, true);
  if (added) grid_.NotifyChanged();
}

void FolderReportModel::ApplyMailboxStatus(ST_FOLDER_REPORT_DETAIL& record) {
  // A blank status text carries nothing: a folder never takes "not running" from its mailbox.
  if (carriedStatus_ == 0) return;
  // A folder that already has a final status keeps it; this relies on the unfinished statuses
  // being numbered below kReportStatusCompleted.
  if (record.nStatus >= kReportStatusCompleted) return;
  record.nStatus = carriedStatus_;
  if (carriedStatus_ == kReportStatusFailed) record.strMessage = carriedText_.empty() ? std::string("Error") : carriedText_;
  writeBack_ = true;
}

FailedItemsRequest FolderReportModel::FailedItemsOf(ui::RowId row) const {
  FailedItemsRequest request;
  const ui::CellValue value = grid_.GetValue(row, kFdColFailed);
  // A cell that holds no int32_t gives a null pointer here, which counts as no failed items.
  const auto* count = std::get_if<int32_t>(&value);
  request.any = count && *count > 0;
  request.folderPath = grid_.GetText(row, kFdColPath);
  request.runFolder = runFolder_;
  request.mailboxKey = key_;
  return request;
}
