#pragma once
// The worker of an export of backup folders into PST files (run kind 1). It walks the checked
// folders of the backup PST files of one backup directory on its worker thread, reads each item's
// header through the backup store session, runs the export filter on it and hands it to a copy
// thread (at most 30 at a time), which copies it into the current target PST, stamps it with its
// identity and counts it in the folder's status row.
//
// Targets: a new PST per backup file, named from the backup file's path in the target folder, or
// one existing PST for everything; either is split into further files once it reaches the size
// limit. A target file at its own largest size (an ANSI file's 2 GB) takes no more: with splitting
// the next file is opened and the items that found the file full are copied into it; without, the
// rest of the folder and of that target's folders is not written, with the reason. The worker
// touches rows and the target only while no copy thread runs.
//
// Threads: the walk and everything it calls run on the worker thread; CopyItemThreadProc on the
// copy threads. The grid and the status line are the page's thread-safe models; the check tree
// belongs to the user-interface thread and is read there; questions go through Prompt.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "restore_console/export/run/BackupCopyWorker.h"
#include "restore_console/export/run/RunStatusTexts.h"

class CPSTTarget;

// The columns of the export status grid (the page makes them).
enum ExportPstColumn : int {
  kExportColExport = kCopyColFirst,
  kExportColFolder = kCopyColFolder,
  kExportColItemCount = kCopyColItemCount,
  kExportColProcessed = kCopyColProcessed,
  kExportColFiltered = kCopyColFiltered,
  kExportColFailed = kCopyColFailed,
  kExportColStatus = kCopyColStatus,
};


class CDlgExportPSTMultipleInPSTFiles : public CBackupCopyWorker {
 public:
  static constexpr int kProcessType = 1;
  static constexpr int kTemplateId = 291;

  CDlgExportPSTMultipleInPSTFiles();
  ~CDlgExportPSTMultipleInPSTFiles() override;

  // --- options, set by the status page before the thread runs (and those of CBackupCopyWorker)
  std::string ExistingPSTPath;   // empty: a new PST per backup file
  std::string TargetFolderPath;  // folder of the new PSTs (existing mode: that file's folder)
  std::string PSTPassword;
  uint8_t CreateUnicodePST = 1;
  std::string ProfileName;       // always empty in this program
  int32_t SplitPSTEnabled = 0;
  int64_t SplitPSTSizeBytes = 0;

  // Pauses between the tries of a source folder that will not open (11 tries) and of a split file
  // that will not open; tests shorten them.
  uint32_t FolderOpenRetryMs = 1000;
  uint32_t SplitRetryMs = 500;

  // The whole run into `target` (the worker procedure's part between making and destroying it).
  void RunPSTExport(CPSTTarget& target);

  // The walk's steps, public for the tests of single steps.
  bool OpenSourceStore(ui::TreeItem item);
  void ExportStoreFolders(ui::TreeItem storeItem);
  void ExportFolderTree(ui::TreeItem item);
  // False only after a split, when the folder could not be made in the new file.
  bool ExportFolder(ui::TreeItem item, bool afterSplit);
  void ExportFolderItems(COleDispatchDriver& folder);
  void ProcessSourceItem(CWorkerSlot& slot);
  // Opens the next file of a split once the current one reached the split size, or at once with
  // `now` (the file is at its own largest size).
  bool SplitToNextPST(bool now = false);

  // The run's counters and where it writes (read by tests after the run).
  int32_t TotalItemCount() const { return m_nItemsFound.load(); }
  int32_t ProcessedItemCount() const { return m_nItemsProcessed.load(); }
  const std::string& CurrentPSTPath() const { return m_strCurrentPSTPath; }
  bool ForcedStop() const { return m_nForcedStop != 0; }

 protected:
  void ExportWorkerProc() override;
  // Opens (or makes) a target file under the current source's name; tests put failures in here.
  virtual bool OpenTarget(const std::string& path, std::string& error);

 private:
  void CopyItemThreadProc(CWorkerSlot* slot) override;
  void StopRunItself();
  void ClearOwnStopAtFolderStart();
  // After copies found the target file at its largest size, once every copy under way ended: with
  // splitting, the next file takes the folder and those items again (`items` are the folder's,
  // `next` the position the walk goes on from); without, what is left of the folder from `next` on
  // (of `count`), and of that target's later folders, is not written. False when the folder ends.
  bool GoOnAfterFullTarget(COleDispatchDriver& items, int32_t next, int32_t count);
  // Hands an item of the folder to a copy thread.
  void HandOutItem(COleDispatchDriver& items, int32_t index, bool again);
  bool RefusesExistingTarget(std::string& error);

  // Rows: column 0 names the source and the target file.
  ui::RowId AddStatusRow(const std::string& folderText, const std::string& status);
  void AddFailedRow(const std::string& error);
  void FinishCurrentRow();
  std::string ExportColumnText() const;

  CPSTTarget* m_pTarget = nullptr;
  std::string m_strCurrentStoreName;
  std::string m_strCurrentPSTPath;
  int64_t m_nLastPSTSize = 0;
  ui::TreeItem m_currentFolderItem = 0;
  int32_t m_nForcedStop = 0;
  bool m_bOwnStop = false;
  // Why nothing of the current backup file is written (its target could not be opened, or is full).
  std::string m_strFileNotWritten;
  // Copies that found the target file at its largest size: the reason, and (when splitting) the
  // positions of the items to copy into the next file. Set by the copy threads.
  std::atomic<bool> m_bTargetFull{false};
  std::mutex m_fullLock;
  std::string m_strTargetFullReason;
  std::vector<int32_t> m_itemsForNextFile;
};
