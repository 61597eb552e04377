#pragma once
// What the folder report pane shows: one row per folder (and backup file) of the mailbox chosen
// in the mailbox report pane, from the mailbox's folder report of that run. When the mailbox has
// ended while some of its folders still say Waiting or Running, those folders get the mailbox's
// final status, and the folder report is written back with it. A plain class over the pane's
// grid model.
#include <cstdint>
#include <string>

#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/logic/GridModel.h"
#include "common/reports/ReportFiles.h"

enum FolderReportColumn : int {
  kFdColFile = 0,  // the backup file: group column and row key
  kFdColName,      // the folder path with "\" between the names
  kFdColTotal,
  kFdColExported,
  kFdColFiltered,
  kFdColFailed,    // the failed count, with the button that shows the failed items
  kFdColAlready,
  kFdColStatus,
  kFdColPath,      // the folder path as stored: row key
};

// What the failed items button asks for.
struct FailedItemsRequest {
  bool any = false;  // false: "Failed Items not found" without opening the dialog
  std::string folderPath;
  std::string runFolder;
  std::string mailboxKey;
};

class FolderReportModel {
 public:
  explicit FolderReportModel(ui::GridModel& grid) : grid_(grid) {}

  void SetupColumns();
  void ShowMailboxFolders(const MailboxFoldersRequest& request);
  // The page's Refresh: every row goes, then the report is read again.
  void Reload();
  void RefreshReport();
  void UpdateFolderRow(ST_FOLDER_REPORT_DETAIL& record);
  void ApplyMailboxStatus(ST_FOLDER_REPORT_DETAIL& record);
  FailedItemsRequest FailedItemsOf(ui::RowId row) const;

  // "Folder Backup Report of "<mailbox>" of "<job>"".
  std::string ExportTitle() const;
  const FolderReportList& Records() const { return records_; }
  const std::string& RunFolder() const { return runFolder_; }
  const std::string& MailboxKey() const { return key_; }
  // The failure of the last write-back, for the tests; empty when it succeeded or none was needed.
  const std::string& LastWriteError() const { return writeError_; }

 private:
  ui::GridModel& grid_;
  FolderReportList records_;
  std::string carriedText_;
  int32_t carriedStatus_ = 0;
  std::string key_;
  std::string jobName_;
  std::string mailbox_;
  std::string runFolder_;
  bool writeBack_ = false;
  std::string writeError_;
};
