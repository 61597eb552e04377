#pragma once
// The worker of an export of backup folders into PST files (run kind 1). It walks the checked
// folders of the backup PST files of one backup directory on its worker thread, reads each item's
// header through the backup store session, runs the export filter on it and hands it to a copy
// thread (at most 30 at a time), which copies it into the current target PST, stamps it with its
// identity and counts it in the folder's status row.
//
// Targets: a new PST per backup file, named from the backup file's path in the target folder, or
// one existing PST for everything; either is split into further files once it reaches the size
// limit. The worker touches rows and the target only while no copy thread runs.
//
// Threads: the walk and everything it calls run on the worker thread; CopyItemThreadProc on the
// copy threads. The grid and the status line are the page's thread-safe models; the check tree
// belongs to the user-interface thread and is read there; questions go through Prompt.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "restore_console/export/run/ExportRun.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/workers/WorkerSlot.h"
#include "platform/ui/logic/TreeModel.h"

class CBackupStoreSession;
class CPSTTarget;
struct ST_EXPORT_FILTER_SETTING;
namespace restore {
class CSourceFolderTree;
}

// The columns of the export status grid (the page makes them).
enum ExportPstColumn : int {
  kExportColExport = 0,
  kExportColFolder = 1,
  kExportColItemCount = 2,
  kExportColProcessed = 3,
  kExportColFiltered = 4,
  kExportColFailed = 5,
  kExportColStatus = 6,
};


class CDlgExportPSTMultipleInPSTFiles : public CExportWorkerDialog {
 public:
  static constexpr int kProcessType = 1;
  static constexpr int kTemplateId = 291;
  static constexpr int kCopySlots = 30;

  CDlgExportPSTMultipleInPSTFiles();
  ~CDlgExportPSTMultipleInPSTFiles() override;

  // --- options, set by the status page before the thread runs
  CBackupStoreSession* StoreSession = nullptr;
  restore::CSourceFolderTree* SourceTree = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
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

  // The run state that OnInitDialog prepares (row colours, the slot pool, the stop state's way to
  // the store session). Tests that drive RunPSTExport without the host call it themselves.
  void PrepareRun();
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
  bool SplitToNextPST();
  CWorkerSlot& GetFreeWorkerSlot();
  void WaitAllWorkerSlots();

  // The run's counters and where it writes (read by tests after the run).
  int32_t TotalItemCount() const { return m_nTotalItemCount.load(); }
  int32_t ProcessedItemCount() const { return m_nProcessedItemCount.load(); }
  const std::string& CurrentPSTPath() const { return m_strCurrentPSTPath; }
  bool ForcedStop() const { return m_nForcedStop != 0; }

 protected:
  bool OnInitDialog() override;
  void ExportWorkerProc() override;
  // Opens (or makes) a target file under the current source's name; tests put failures in here.
  virtual bool OpenTarget(const std::string& path, std::string& error);

 private:
  void CopyItemThreadProc(CWorkerSlot* slot);
  void StartCopyThread(CWorkerSlot& slot);
  void JoinCopyThreads();
  bool ShouldEndWalk();
  void StopRunItself();
  void ClearOwnStopAtFolderStart();
  void ForwardStopState();
  bool RefusesExistingTarget(std::string& error);

  // Rows.
  ui::RowId AddStatusRow(const std::string& folderText, const std::string& status);
  void AddFailedRow(const std::string& error);
  void SetRowStatus(ui::RowId row, const std::string& status);
  void FinishCurrentRow();
  std::string ExportColumnText() const;

  // The check tree, read on the user-interface thread.
  ui::TreeItem TreeRoot();
  ui::TreeItem TreeFirstChild(ui::TreeItem item);
  ui::TreeItem TreeNextSibling(ui::TreeItem item);
  std::string TreeText(ui::TreeItem item);
  bool TreeChecked(ui::TreeItem item);
  bool TreeHasCheckedDescendant(ui::TreeItem item);

  void PauseFor(uint32_t ms);

  CPSTTarget* m_pTarget = nullptr;
  std::unique_ptr<CWorkerSlotPool> m_pSlotPool;
  std::unique_ptr<CPauseGate> m_pCounterLock;
  std::array<std::thread, kMaxWorkerSlots> m_copyThreads;
  std::string m_strCurrentStoreName;
  std::string m_strCurrentPSTPath;
  int64_t m_nLastPSTSize = 0;
  ui::TreeItem m_currentFolderItem = 0;
  ui::RowId m_currentRow = 0;
  int32_t m_nForcedStop = 0;
  bool m_bOwnStop = false;
  // Written by the worker thread; read by copy threads under the counter lock.
  std::atomic<int32_t> m_nTotalItemCount{0};
  std::atomic<int32_t> m_nProcessedItemCount{0};
};
