#pragma once
// The refresh of the Backup Directory page: what one pass does to the two grids.
//
// The directory grid follows the catalogue and shows, for every directory, its drive's free space
// and the total size of its PST files; the backup file grid lists every PST file below the
// selected directory. A pass runs on a worker thread and writes the grid models directly (they
// take every change under their lock and the views repaint on the user-interface thread). The
// user-interface thread touches the grids, the catalogue and the listed directory only after it
// has asked a running pass to stop and has seen it end.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "common/records/BackupDirectory.h"
#include "platform/ui/logic/GridModel.h"

// Columns of the directory grid. A row's data is the address of its catalogue entry.
enum DirectoryGridColumn : int {
  kDirColName = 0,
  kDirColPath = 1,
  kDirColFreeSpace = 2,
  kDirColConsumed = 3,
};
// Columns of the backup file grid.
enum BackupFileGridColumn : int {
  kFileColPath = 0,
  kFileColSize = 1,
};

// Captions, widths, sorting and filter bar of the two grids.
void SetupDirectoryGridColumns(ui::GridModel& grid);
void SetupBackupFileGridColumns(ui::GridModel& grid);

// The catalogue entry a directory grid row stands for; null when none.
ST_BACKUP_DIRECTORY_NAME* DirectoryOfRow(const ui::GridModel& grid, ui::RowId row);

// The key under which a path is compared: trimmed at both ends and lower-cased.
std::string DirectoryKey(const std::string& path);

class CDirectoryRefreshState {
 public:
  CDirectoryRefreshState(std::shared_ptr<ui::GridModel> directoryGrid, std::shared_ptr<ui::GridModel> fileGrid);
  CDirectoryRefreshState(const CDirectoryRefreshState&) = delete;
  CDirectoryRefreshState& operator=(const CDirectoryRefreshState&) = delete;

  ui::GridModel& DirectoryGrid() { return *directoryGrid_; }
  ui::GridModel& FileGrid() { return *fileGrid_; }

  // The catalogue whose entries the directory rows refer to (not owned); null until set.
  void SetCatalog(CBackupDirectoryCatalog* catalog) { catalog_ = catalog; }
  CBackupDirectoryCatalog* GetCatalog() const { return catalog_; }

  // Puts the grid in step with the entries: one row per distinct path key (the first entry of a
  // key wins), sizes refreshed, rows of paths no longer listed removed. Clears the stop request
  // first. True when rows were added; false also when a stop was asked for.
  bool SyncDirectoryRows(const BackupDirectoryList& entries);
  // The entry's row (found by its name and path, without regard to case) is made when missing and
  // its two size cells refreshed. True when a row was added.
  bool UpdateDirectoryRow(const ST_BACKUP_DIRECTORY_NAME& entry);
  // Lists every PST file below the listed directory and drops rows of files no longer there.
  // False when there is no listed directory or a stop was asked for.
  bool RescanBackupFiles();

  const std::string& GetListedDirectory() const { return listedDirectory_; }
  void SetListedDirectory(const std::string& path) { listedDirectory_ = path; }

  // Asked by the user-interface thread; only shortens the running pass.
  void RequestStop() { stopRequest_ = true; }
  bool IsStopRequested() const { return stopRequest_; }
  // A pass that synchronises nothing still lists the files.
  void ClearStopRequest() { stopRequest_ = false; }
  std::atomic<bool>& SyncBusy() { return syncBusy_; }
  std::atomic<bool>& PassBusy() { return passBusy_; }

  // Called on the worker before a directory's sizes are measured; lets a watcher hold a pass at a
  // known point.
  std::function<void(const std::string& path)> onMeasureDirectory;

 private:
  void ScanFolderForPst(const std::string& folder);
  void UpdateBackupFileRow(const std::string& path);

  std::shared_ptr<ui::GridModel> directoryGrid_;
  std::shared_ptr<ui::GridModel> fileGrid_;
  CBackupDirectoryCatalog* catalog_ = nullptr;
  std::string listedDirectory_;
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> syncBusy_{false};
  std::atomic<bool> passBusy_{false};
  std::set<std::string> seen_;
};
