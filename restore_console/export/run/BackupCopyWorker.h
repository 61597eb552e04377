#pragma once
// What the workers share that copy the items of the checked folders of a backup directory into a
// target (the export into PST files and the restores into live mailboxes): their options, the
// check tree read on the user-interface thread, the status rows, the backup file made the store
// session's current store, each item's header read and filtered, and the copy threads (at most 30
// at a time, one slot each) that count each item's outcome in its folder's row and in the status
// line under the counter gate.
//
// Threads: the walk runs on the worker thread; CopyItemThreadProc on the copy threads. A derived
// worker joins its copy threads in its own destructor (they run its CopyItemThreadProc); the pool
// and the gate go after that, here.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/workers/WorkerSlot.h"

class CBackupStoreSession;
struct ST_EXPORT_FILTER_SETTING;
struct ST_RDO_ITEM_INFORMATION;
namespace restore {
class CSourceFolderTree;
}

// The columns of a copy run's status grid (the status pages make them): column 0 names the source
// (or the pair of a run), column 1 the folder, then the four counts and the status.
enum BackupCopyColumn : int {
  kCopyColFirst = 0,
  kCopyColFolder = 1,
  kCopyColItemCount = 2,
  kCopyColProcessed = 3,
  kCopyColFiltered = 4,
  kCopyColFailed = 5,
  kCopyColStatus = 6,
};

class CBackupCopyWorker : public CExportWorkerDialog {
 public:
  static constexpr int kCopySlots = 30;

  CBackupCopyWorker();
  ~CBackupCopyWorker() override;

  // --- options, set by the status page before the thread runs
  CBackupStoreSession* StoreSession = nullptr;
  restore::CSourceFolderTree* SourceTree = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;

  // The run state that OnInitDialog prepares (row colours, the slot pool, the stop state's way to
  // the store session). Tests that drive a walk without the host call it themselves.
  void PrepareRun();

  CWorkerSlot& GetFreeWorkerSlot();
  // Every copy handed out has ended.
  virtual void WaitAllWorkerSlots();

 protected:
  bool OnInitDialog() override;

  // The walk ends at its next step: a stop, or a state other than "run" after a pause.
  virtual bool ShouldEndWalk();
  void ForwardStopState();
  void PauseFor(uint32_t ms);

  // The check tree, read on the user-interface thread.
  ui::TreeItem TreeRoot();
  ui::TreeItem TreeFirstChild(ui::TreeItem item);
  ui::TreeItem TreeNextSibling(ui::TreeItem item);
  std::vector<ui::TreeItem> TreeChildren(ui::TreeItem item);
  std::string TreeText(ui::TreeItem item);
  bool TreeChecked(ui::TreeItem item);
  bool TreeHasCheckedDescendant(ui::TreeItem item);
  void TreeExpand(ui::TreeItem item);

  // Rows: the four counts start at 0.
  ui::RowId AddStatusRow(const std::string& first, const std::string& folder, const std::string& status);
  void AddFailedRow(const std::string& first, const std::string& folder, const std::string& status);
  void SetRowStatus(ui::RowId row, const std::string& status);
  static std::string ProgressText(int32_t processed, int32_t found);

  // Makes the backup PST file of the node the session's current store; otherwise a failed row with
  // the session's error, else the last status text, else `failedText`.
  bool OpenBackupFileStore(ui::TreeItem node, const std::string& rowFirst, const std::string& rowFolder,
                           const std::string& failedText);
  // A source folder is read with the store session bound to the worker's window. Binding starts
  // the session at "run": a pause in force must stay, so the current state goes to it again.
  void BindStoreSession();
  // The source folder's end: an error left fails the current row; the folder goes, the session
  // is unbound.
  void EndSourceFolder(COleDispatchDriver& folder, const std::string& error);
  // The folder's item collection and its count (0 when it cannot be read).
  int32_t OpenFolderItems(COleDispatchDriver& folder, COleDispatchDriver& items);

  // An item is handed out: counted as found, the slot pointed at the target, the grid, the status
  // line and the current row.
  void HandOutSlot(CWorkerSlot& slot, void* copyTarget);
  // The item's header: whole when a filter test or the duplicate check needs it, else its subject;
  // the entry id read when the header gave neither it nor a message id.
  void ReadItemRecord(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record);
  bool SkipsDuplicates() const;
  bool IsSkippedByFilter(const ST_RDO_ITEM_INFORMATION& record) const;

  // Copy threads, one a slot: the slot's last thread is joined before its next one starts.
  int SlotIndex(const CWorkerSlot& slot) const;  // -1: not a slot of the pool
  void StartCopyThread(CWorkerSlot& slot);
  void JoinCopyThreads();
  virtual void CopyItemThreadProc(CWorkerSlot* slot) = 0;
  // On a copy thread after its copy: the row's counts, the run's counter and the status line.
  void CountCopyOutcome(CWorkerSlot& slot);

  // Items the run did not write, counted in `row` as found and failed (with the run's counters
  // and the status line), the row's status `reason` in failed colours. While no copy runs.
  void CountItemsNotWritten(ui::RowId row, int32_t items, const std::string& reason);
  // A source folder nothing of which is written (a full disk ended the run, or the target of its
  // backup file could not be opened): its items, as the folder counts them, so counted in `row`.
  void CountFolderNotWritten(ui::RowId row, const std::string& sourcePath, const std::string& reason);
  // On a copy thread: a copy that met a full disk ends the run (no later copy could be written);
  // the slot's error becomes the system's words for it. True when it did.
  bool EndRunAtFullDisk(CWorkerSlot& slot, SCODE failureCode);
  // Why the run writes no more (a full disk met by any copy); empty while it writes.
  std::string RunEndReason() const;

  ui::RowId m_currentRow = 0;
  std::unique_ptr<CWorkerSlotPool> m_pSlotPool;
  std::unique_ptr<CPauseGate> m_pCounterLock;
  std::array<std::thread, kMaxWorkerSlots> m_copyThreads;
  // Written by the worker thread; read by copy threads under the counter lock.
  std::atomic<int32_t> m_nItemsFound{0};
  std::atomic<int32_t> m_nItemsProcessed{0};
};
