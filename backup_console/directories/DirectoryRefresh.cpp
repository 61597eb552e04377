/*
 * Brings the directory grid and the backup file grid into step with the catalogue entries and the
 * disk. Both halves work by mark and sweep: SyncDirectoryRows and RescanBackupFiles note in seen_
 * what they come across, then remove the rows that were not noted. They share seen_, so they must
 * run one after the other. stopRequest_ is polled between steps, and a stop during marking skips
 * the sweep, because a partly filled seen_ would condemn rows that are still valid.
 */
#include "backup_console/directories/DirectoryRefresh.h"

#include <cstdint>
#include <vector>

#include "common/HardDiskManager.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

// Insertion order gives the column indexes, so it must match DirectoryGridColumn. The third
// column, captioned as the directory's size, is filled with the drive's free space.
void SetupDirectoryGridColumns(ui::GridModel& grid) {
  grid.InsertColumn({"Backup Directory Name", 100});
  grid.InsertColumn({"Backup Directory Path", 150, false, -1, true});
  grid.InsertColumn({"Backup Directory Size", 70});
  grid.InsertColumn({"Backup Consumed Size", 70});
}

void SetupBackupFileGridColumns(ui::GridModel& grid) {
  grid.InsertColumn({"Backup PST files name", 350, false, -1, true});
  grid.InsertColumn({"Backup file Size", 500});
  grid.SetFilterBar(true, "<all>");
}

// Reverses the cast UpdateDirectoryRow makes when it stores the entry's address as row data. The
// pointer is good only while the catalogue keeps that entry.
ST_BACKUP_DIRECTORY_NAME* DirectoryOfRow(const ui::GridModel& grid, ui::RowId row) {
  if (row == 0 || !grid.HasRow(row)) return nullptr;
  return reinterpret_cast<ST_BACKUP_DIRECTORY_NAME*>(static_cast<uintptr_t>(grid.GetRowData(row)));
}

std::string DirectoryKey(const std::string& path) { return win::ToLower(win::Trim(path)); }

CDirectoryRefreshState::CDirectoryRefreshState(std::shared_ptr<ui::GridModel> directoryGrid,
                                               std::shared_ptr<ui::GridModel> fileGrid)
    : directoryGrid_(std::move(directoryGrid)), fileGrid_(std::move(fileGrid)) {}

bool CDirectoryRefreshState::SyncDirectoryRows(const BackupDirectoryList& entries) {
  // A request left over from an earlier pass would otherwise end this one at its first entry.
  stopRequest_ = false;
  seen_.clear();
  bool added = false;
  for (const auto& entry : entries) {
    if (stopRequest_) break;
    // " C:/Backup " and "c:/backup" both give the key "c:/backup", so the second of them is
    // skipped.
    const std::string key = DirectoryKey(entry->strPath);
    // The same folder listed twice (other letter case, other blanks) is shown once.
    if (key.empty() || seen_.count(key)) continue;
    if (UpdateDirectoryRow(*entry)) added = true;
    seen_.insert(key);
  }
  if (stopRequest_) return false;

  // Removal is a second step, so the row list does not change while it is walked. A row with a
  // blank path also goes, since an empty key is never put in seen_.
  std::vector<ui::RowId> gone;
  for (ui::RowId row : directoryGrid_->GetRows()) {
    if (!seen_.count(DirectoryKey(directoryGrid_->GetText(row, kDirColPath)))) gone.push_back(row);
  }
  for (ui::RowId row : gone) {
    if (stopRequest_) break;
    directoryGrid_->RemoveRow(row);
  }
  seen_.clear();
  return added;
}

bool CDirectoryRefreshState::UpdateDirectoryRow(const ST_BACKUP_DIRECTORY_NAME& entry) {
  // The catalogue is searched by path alone, the grid below by name and path. After the grid was
  // emptied, the entry is therefore still found and reused, and no second copy is added.
  ST_BACKUP_DIRECTORY_NAME* known = catalog_ ? catalog_->FindByPath(entry.strPath) : nullptr;

  const std::string name = win::ToLower(entry.strName);
  const std::string path = win::ToLower(entry.strPath);
  // Row id 0 stands for "no row", here as in DirectoryOfRow.
  ui::RowId row = 0;
  for (ui::RowId candidate : directoryGrid_->GetRows()) {
    if (stopRequest_) return false;
    if (win::ToLower(directoryGrid_->GetText(candidate, kDirColName)) == name &&
        win::ToLower(directoryGrid_->GetText(candidate, kDirColPath)) == path) {
      row = candidate;
      break;
    }
  }

  std::vector<ui::Cell> cells(4);
  const bool isNew = row == 0;
  if (isNew) {
    // A directory read afresh from the file that the pane's catalogue does not hold yet: the row
    // needs an entry that lives as long as the catalogue does.
    if (!known && catalog_) {
      // The entry passed in may belong to a temporary list, so the row must not point at it. From
      // here on known is the pointer AddEntry returns.
      auto copy = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
      CopyBackupDirectory(*copy, entry);
      known = catalog_->AddEntry(std::move(copy));
    }
    cells[kDirColName] = ui::Cell(entry.strName);
    cells[kDirColPath] = ui::Cell(entry.strPath);
  }

  // A stop that arrives after the search skips the slow measuring, yet a new row is still added
  // below, with its two size cells left empty for a later pass.
  if (!stopRequest_) {
    if (onMeasureDirectory) onMeasureDirectory(entry.strPath);
    CHardDiskManager disk;
    const std::string freeSpace = disk.GetFreeSpaceText(entry.strPath);
    // The folder walk has to come before FormatSizeText, which takes no path and formats what this
    // object has collected.
    disk.CollectFolderSizes(entry.strPath, {"pst"});
    const std::string consumed = disk.FormatSizeText();
    if (isNew) {
      cells[kDirColFreeSpace] = ui::Cell(freeSpace);
      cells[kDirColConsumed] = ui::Cell(consumed);
    } else {
      // An existing row gets only its size cells rewritten; its name, path and row data stay as
      // they were.
      directoryGrid_->SetValue(row, kDirColFreeSpace, freeSpace);
      directoryGrid_->SetValue(row, kDirColConsumed, consumed);
    }
  }
  if (!isNew) return false;
  row = directoryGrid_->AddRow(std::move(cells));
  directoryGrid_->SetRowData(row, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(known)));
  return true;
}

bool CDirectoryRefreshState::RescanBackupFiles() {
  if (listedDirectory_.empty()) return false;
  seen_.clear();
  // Trailing slashes go because the scan joins names with its own "/": "D:/Mail/" becomes
  // "D:/Mail", and a file there "D:/Mail/a.pst".
  const std::string folder = win::TrimRightChars(listedDirectory_, "/");
  if (folder.empty()) return false;
  ScanFolderForPst(folder);
  if (stopRequest_) return false;

  std::vector<ui::RowId> gone;
  for (ui::RowId row : fileGrid_->GetRows()) {
    if (!seen_.count(fileGrid_->GetText(row, kFileColPath))) gone.push_back(row);
  }
  for (ui::RowId row : gone) {
    if (stopRequest_) break;
    fileGrid_->RemoveRow(row);
  }
  return true;
}

void CDirectoryRefreshState::ScanFolderForPst(const std::string& folder) {
  std::vector<win::FolderEntry> entries;
  // A folder that cannot be listed marks nothing, so the sweep drops the rows of the files below
  // it.
  if (!win::ListFolder(folder, entries)) return;
  for (const auto& entry : entries) {
    if (stopRequest_) return;
    const std::string path = folder + "/" + entry.name;
    if (entry.isDirectory) {
      ScanFolderForPst(win::TrimRightChars(path, "/"));
    } else {
      UpdateBackupFileRow(path);
    }
  }
}

void CDirectoryRefreshState::UpdateBackupFileRow(const std::string& path) {
  // The test takes the text after the last dot of the whole path, trimmed and lower-cased: "a.PST"
  // passes, "a.pst.bak" does not.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || win::ToLower(win::Trim(path.substr(dot + 1))) != "pst") return;

  const std::string key = win::ToLower(path);
  ui::RowId row = 0;
  for (ui::RowId candidate : fileGrid_->GetRows()) {
    if (win::ToLower(fileGrid_->GetText(candidate, kFileColPath)) == key) {
      row = candidate;
      break;
    }
  }
  win::FileAttributes attributes;
  // A file whose attributes cannot be read is still listed, with size 0.
  const int64_t size = win::GetFileAttributes(path, attributes) ? static_cast<int64_t>(attributes.size) : 0;
  CHardDiskManager disk;
  const std::string sizeText = disk.FormatSizeWithUnit(size);
  if (row == 0) {
    fileGrid_->AddRow({ui::Cell(path), ui::Cell(sizeText)});
  } else {
    // The row was matched without regard to case, but the sweep compares exact text. Writing the
    // path as scanned makes the cell equal to what goes into seen_.
    fileGrid_->SetValue(row, kFileColPath, path);
    fileGrid_->SetValue(row, kFileColSize, sizeText);
  }
  seen_.insert(path);
}
