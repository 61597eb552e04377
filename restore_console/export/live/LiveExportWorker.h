#pragma once
// What the two workers of the restores into live mailboxes share: one status row per checked
// folder, the folder path made in the live target (16 tries), the target folder's duplicate index,
// the source folder opened in the backup store session, and each item read, filtered, tested
// against the index and handed to a copy thread (at most 30 at a time) that appends it to the
// target folder and counts it in the row.
//
// The single-store worker (run kind 5) writes every checked folder below one logged-on store; the
// mapped-mailbox worker (run kind 4) logs the target on to one mailbox after another, each with
// the checked folders of the backup PST file mapped to it.
//
// Threads: the walk and everything it calls run on the worker thread, which alone drives the live
// target (its folder walks and its duplicate index); the copy threads only append into the target
// folder. The check tree belongs to the user-interface thread and is read there; the grid and the
// status line are the page's thread-safe models.
//
// Identity: an item is known by its internet message id, else by its fallback identity (its
// dates, else its entry id in the backup, then its subject), which its copy carries as
// "RidadoID". The index learns an identity only once its copy has been appended, so an item whose
// copy failed is tried again; a second item of an identity whose copy is still under way waits
// for that copy's outcome.
//
// A target whose server stays away (a copy that failed all its tries on a lost connection, or a
// folder path that could not be made for that reason) stops the run: the row shows why, the items
// of the folder that were not appended count as failed, and the user is told once at the end.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "restore_console/export/run/BackupCopyWorker.h"
#include "restore_console/export/run/RunStatusTexts.h"

class CLiveMailboxTarget;

// The status grid's columns (the status pages make them); column 0 is the source folder (single
// store) or the pair label (mapped mailboxes), column 1 the target folder or the folder name.
enum LiveExportColumn : int {
  kLiveColFirst = kCopyColFirst,
  kLiveColFolder = kCopyColFolder,
  kLiveColItemCount = kCopyColItemCount,
  kLiveColProcessed = kCopyColProcessed,
  kLiveColFiltered = kCopyColFiltered,
  kLiveColFailed = kCopyColFailed,
  kLiveColStatus = kCopyColStatus,
};

// The row and end texts of a target whose server stays away.
inline constexpr char kLiveTargetLostRow[] = "The connection to the target mailbox was lost: ";
inline constexpr char kLiveTargetLostMessage[] =
    "The connection to the target mailbox was lost and could not be made again. The process has been "
    "stopped; the items that were not copied are counted as failed.";
// A row whose last item went well but which lost items on the way.
inline constexpr char kLiveRowCompletedWithFailures[] = "Completed with failed items";

class CLiveExportWorker : public CBackupCopyWorker {
 public:
  static constexpr int kFolderPathTries = 16;
  static constexpr int kItemFetchTries = 11;
  static constexpr int kItemCopyTries = 6;

  CLiveExportWorker();
  ~CLiveExportWorker() override;

  // --- options, set by the status page before the thread runs (and those of CBackupCopyWorker)
  CLiveMailboxTarget* Target = nullptr;

  // Pauses between the tries of a folder path, an item fetch and an item copy; tests shorten them.
  uint32_t FolderPathRetryMs = 2000;
  uint32_t ItemFetchRetryMs = 1000;
  uint32_t ItemCopyRetryMs = 1000;

  // The whole walk, on the calling thread (the worker procedure's body).
  virtual void RunExport() = 0;

  // What the run did, for tests and benches.
  int32_t ItemsFound() const { return m_nItemsFound.load(); }
  int32_t ItemsProcessed() const { return m_nItemsProcessed.load(); }
  int PeakCopyThreads() const { return m_nPeakCopies.load(); }
  bool TargetLost() const { return m_bTargetLost.load(); }

 protected:
  void ExportWorkerProc() override { RunExport(); }

  // The folder's own work after its row was added and painted running: the target path made
  // (both paths without their last separator), the duplicate index, the source folder read.
  void CopyIntoTargetFolder(const std::string& targetPath, const std::string& classPath,
                            const std::string& sourcePath);
  // A folder's own items before those of its sub-folders; the sub-folders whether or not the
  // folder itself was checked or could be made.
  void ExportFolderTree(ui::TreeItem item);
  virtual void ExportFolder(ui::TreeItem item) = 0;
  // Makes the backup PST file of the node the session's current store; a failed row otherwise.
  bool OpenSourceStore(ui::TreeItem node, const std::string& rowFirst, const std::string& rowFolder);
  // The end of the walk: every copy ended, the last row closed, the user told of a lost target.
  void FinishRun();

  // Also a lost target ends the walk.
  bool ShouldEndWalk() override;
  // Every copy of the folder has ended; what they appended no longer matters to the next index.
  void WaitAllWorkerSlots() override;

  void FinishCurrentRow();

 private:
  struct ItemIdentity {
    std::string messageId;
    std::string fallback;
    std::string Lookup() const { return fallback.empty() ? messageId : fallback; }
  };

  void CopyFolderItems(COleDispatchDriver& folder);
  void StartItemCopy(CWorkerSlot& slot);
  void CopyItemThreadProc(CWorkerSlot* slot) override;
  // The slot's place in the identity table (0 for a slot outside the pool, as never happens).
  std::size_t IdentityIndex(const CWorkerSlot& slot) const;

  // The duplicate bookkeeping, on the worker thread unless said otherwise.
  bool IsDuplicate(const ItemIdentity& identity);
  void RegisterAppended();
  // Copy threads: the copy's outcome is known.
  void CopyEnded(const ItemIdentity& identity, bool appended);

  // A lost target: a copy thread or the walk says so; the walk stops at its next step.
  void MarkTargetLost(const std::string& error);
  void StopForLostTarget(int32_t itemsLeft);

  std::array<ItemIdentity, kMaxWorkerSlots> m_slotIdentity;

  std::mutex m_identityLock;
  std::condition_variable m_identityChanged;
  std::unordered_map<std::string, int> m_inFlight;  // lookup identity -> copies under way
  std::vector<ItemIdentity> m_appended;             // appended since the walker last looked

  std::atomic<bool> m_bTargetLost{false};
  bool m_bLostReported = false;  // the walk has shown it in a row
  std::mutex m_lostLock;
  std::string m_strLostError;

  std::atomic<int> m_nCopiesNow{0};
  std::atomic<int> m_nPeakCopies{0};
};
