#pragma once
// What the save-items and save-attachments workers share: the walk over the checked folders of a
// backup directory's PST files, one status row per folder, the counters the worker's own window
// keeps, and the stop and pause polls. Each worker adds what it does with one item.
//
// The walk runs on the worker thread. The source tree belongs to the user-interface thread and is
// read there (SendToUiThread); the status grid and the status lines are the kit's thread-safe
// models. Progress goes to the worker's hidden window as WM_EXPORT_PROGRESS, sent synchronously,
// so the counters and count cells change on that window's thread alone and are up to date before
// the worker goes on.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/filter/ExportFilterSetting.h"
#include "common/records/RDOItemInformation.h"
#include "common/session/CallAndCatch.h"
#include "platform/com/DispatchDriver.h"
#include "restore_console/export/disk/DiskSaveNames.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"

// From a save worker's thread to its own window; wParam one of the codes below, lParam how many
// items it tells of (0 is taken as 1).
inline constexpr win::UINT WM_EXPORT_PROGRESS = win::WM_USER + 83;
inline constexpr win::WPARAM EXPORT_ITEM_COUNTED = 1120;      // an item examined
inline constexpr win::WPARAM EXPORT_ITEM_SAVED = 1121;        // an item written (attachments: one that had some)
inline constexpr win::WPARAM EXPORT_ATTACHMENT_SAVED = 1122;  // an attachment written
inline constexpr win::WPARAM EXPORT_ITEM_FAILED = 1127;       // an item not written
inline constexpr win::WPARAM EXPORT_ITEM_FILTERED = 1129;     // an item left out by the filter

// "Process <<S>> of <<T>> Item".
std::string FormatProcessedItemsText(int32_t processed, int32_t counted);

class CDiskSaveWorker : public CExportWorkerDialog {
 public:
  ~CDiskSaveWorker() override;

  // Options, set by the status page before the run. The session, the filter settings and the
  // tree belong to the wizard and outlive the run.
  CBackupStoreSession* StoreSession = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
  restore::CSourceFolderTree* SourceTree = nullptr;
  std::string TargetFolderPath;
  int32_t HierarchyByMessageDate = 0;
  std::string HierarchyDateFormat;
  int32_t HierarchyByFolderName = 0;

  // The run's counters, written by the worker's window only: T, items examined, and S, items
  // saved or left out by the filter.
  int32_t ItemsCounted = 0;
  int32_t ItemsProcessed = 0;

  // The pause between the tries of an item whose fetch failed for a reason that may pass (a file
  // held by another program); tests shorten it.
  uint32_t ItemFetchRetryMs = 1000;
  // How often a fetch was tried again in this run.
  int32_t ItemFetchRetries() const { return m_fetchRetries.load(); }

 protected:
  // The worker's grid: the status column and the count columns.
  struct GridLayout {
    int statusColumn = 7;
    int firstRunningColumn = 1;  // the columns painted while a row runs, up to the status column
    const char* rowDescription = "";  // with <<SF>> (the backup file) and <<TF>> (its target)
  };
  explicit CDiskSaveWorker(const GridLayout& layout);

  bool OnInitDialog() override;
  void ExportWorkerProc() override;
  win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

  // On the worker's window: one progress code for `count` items.
  virtual void OnExportProgress(win::WPARAM code, int32_t count) = 0;
  // On the worker thread: what the worker writes of one item of the current folder that was
  // fetched and passed the filter.
  virtual void SaveFilteredItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header) = 0;
  // On the worker thread, when a folder's row starts.
  virtual void OnFolderStart() {}

  // The item's date level below `folder`, when dates are asked for and the item has one; else `folder`.
  std::string DateLevel(const std::string& folder, const ST_RDO_ITEM_INFORMATION& header);
  void SendProgress(win::WPARAM code, int32_t count = 1);
  // On the worker thread: a file that was not written, and why. Its reason becomes the folder
  // row's status (a later item that is written or left out by the filter sets it back to running,
  // as the copy runs' rows show their last item); a full disk ends the run, and nothing more is
  // tried.
  void NoteSaveFailure(const disk_save::SaveFailure& failure);
  void NoteSaved();
  // Why the run writes no more (a full disk); empty while it writes.
  std::string RunEndReason() const;
  // On the worker thread, after an item: whether the run has ended and the item's loop is to stop.
  bool RunEnded() const { return RunControl->EndReason.IsEnded(); }
  // After an item: a confirmed stop puts the state back to stop (a folder's start cleared it).
  void AfterItem();
  // On the worker's window: the count cell of the current row, plus `count`.
  void IncrementCountCell(int column, int32_t count = 1);
  void ShowProcessedItems();
  ui::RowId GetCurrentRow() const { return m_currentRow.load(); }

  std::string CurrentSourceText;
  std::string RowDescription;
  std::string FileTargetFolder;
  std::string FolderTargetFolder;

 private:
  void RunSave();
  bool PrepareSourceFile(ui::TreeItem item);
  bool OpenSourceStore(ui::TreeItem item);
  void WalkFolders(ui::TreeItem item);
  void SaveFolder(ui::TreeItem item);
  void SaveFolderItems(COleDispatchDriver& folder);
  // Item i of the collection; a fetch that failed for a reason that may pass (CallAndCatch.h
  // IsPassingFailureCode) is tried again, up to 11 times; a damaged item, which stays damaged, once.
  CallOutcome FetchItem(COleDispatchDriver& items, int32_t index, COleDispatchDriver& item);
  // One item (empty when it could not be fetched, `fetchError` why): counted, its header read,
  // the filter asked, then handed to the worker.
  void SaveFolderItem(COleDispatchDriver& item, const std::string& fetchError);
  // Items the run does not write (a full disk ended it): counted as examined and failed, the
  // current row's status the reason.
  void CountNotWritten(int32_t count);
  bool IsFilteredOut(const ST_RDO_ITEM_INFORMATION& header);
  void FinishCurrentRow();
  ui::RowId AppendRow(std::vector<ui::Cell> cells);

  GridLayout m_layout;
  std::atomic<ui::RowId> m_currentRow{0};
  std::atomic<int32_t> m_fetchRetries{0};
};
