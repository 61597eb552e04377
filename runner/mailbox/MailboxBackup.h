#pragma once
// The backup of one mailbox entry of a job run. Each mailbox runs on a thread of its own with a
// hidden window, "Ridado_Job_MB_<mailbox key>_JOB_RUN_Manager", that anchors it in the process:
// the window owns the mailbox's item thread pool, its run report, its item log (CMailboxItemLog),
// its retry queue (CRetryQueue), its mailbox source and its backup PST target with the rotation of
// its files (CPstRotation); the run hands it the job it belongs to. Its worker thread opens the item log, the mailbox
// store and the mailbox's current backup PST, walks the folders into the PST (a new PST file when
// the split size is reached) and hands every item to an item thread, which filters it, looks it
// up in the item log, copies it and records the outcome. When the worker ends, the window writes
// the mailbox's final status and goes, and the mailbox gives its slot of the job run back.
//
// Threads and what they share: the job's session (its objects lock inside), the run state (read
// without a lock), the job definition (this mailbox's own entry is changed only by its worker, under
// the job lock, and the job file re-saved under the runners' mutex). Within a mailbox, the report
// lock serialises every item result, counter and item-log call of the item threads; the retry queue
// has its own lock; the worker changes the copy target and writes folder records only while no item
// thread runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/jobs/JobDefinition.h"
#include "common/records/MailboxDetail.h"
#include "common/records/RDOItemInformation.h"
#include "platform/win/SpinLock.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "runner/logon/JobOutlookSession.h"
#include "runner/logon/LiveMailboxSource.h"
#include "runner/mailbox/CopyWidth.h"
#include "runner/mailbox/MailboxItemLog.h"
#include "runner/mailbox/PstRotation.h"
#include "runner/mailbox/RetryQueue.h"
#include "runner/pool/WorkerSlot.h"
#include "runner/report/RunReport.h"
#include "common/targets/PSTTarget.h"

// The window's close message: posted by the worker when it has ended.
constexpr win::UINT kMailboxDoneMessage = win::WM_USER + 272;
// The window's stop button, as a command.
constexpr int kMailboxStopButton = 1000;

// "Ridado_Job_MB_<mailbox key>_JOB_RUN_Manager".
std::string GetMailboxWindowTitle(const std::string& mailboxKey);

// A folder's container class as the PST folder gets it: kept when it names a task, contact,
// appointment, sticky-note or journal folder ("IPM." taken as "IPF."), else "IPF.Note".
std::string NormalizeFolderClass(const std::string& folderClass);

// How long the steps wait between tries; tests shorten them.
struct MailboxTimings {
  unsigned readRetryMs = 1000;   // reads of folders, collections and items
  unsigned openRetryMs = 1000;   // opening the mailbox store
  unsigned folderRetryMs = 500;  // making a folder path in the PST
  unsigned copyRetryMs = 1000;   // copy attempts of one item
  // How long reading from the mail server may keep failing on a lost connection or a refused
  // logon before the mailbox ends as failed, instead of trying every item on in turn.
  unsigned serverAwayLimitMs = 120000;
};
extern MailboxTimings g_mailboxTimings;

// Takes QUORVAST_SERVER_AWAY_MS (milliseconds, 1 to 3600000) from the environment as the server's
// time limit, so that the program's tests need not wait minutes; any other value keeps the default.
void LoadMailboxTimingsFromEnvironment();


// What a mailbox's record says while opening its store is tried again after `failedTries` of
// `attempts` tries failed with `error` (the record is still running).
std::string OpenRetryText(int failedTries, int attempts, const std::string& error);

// The start of a mailbox's failure text when the server refused the logon the mailbox's folders.
inline constexpr char kMailboxRefusedText[] =
    "The server refused access to the mailbox (grant the project user full access to it): ";

class CDlgThreadExportMailbox : public win::CMessageWindow {
 public:
  // The slot of the job run's mailbox pool is set free when this object goes, as its last act.
  // `job` is the job the entry belongs to (it outlives the mailbox; the entry is changed only under
  // the job lock); without one the mailbox backs up by an empty job.
  CDlgThreadExportMailbox(win::HWND runWindow, CWorkerSlot* mailboxSlot, ST_MAILBOX_DETAIL* mailbox,
                          CJobOutlookSession* session, const JobDefinition* job);
  ~CDlgThreadExportMailbox() override;

  // Takes the window title, writes the first mailbox record, makes the item pool and starts the
  // worker; false when the mailbox is not to be backed up here (no entry or key, or another
  // runner has the mailbox's window), in which case nothing has been touched.
  bool OnInitDialog();
  // OnInitDialog, then the window's loop until the close handler has run.
  int DoModal();
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

  // The worker's whole work.
  void BackupMailbox();
  // The close handler: the final mailbox status, the item log disconnected, the loop ended.
  void OnMailboxDone();
  // The stop button: the close handler waits for the worker, which waits for its item threads.
  void OnStop();

  // The item log, called by the item threads with the report lock held. A lookup holds while the
  // run is paused, and finds nothing during a stop.
  bool IsItemInItemLog(const std::string& entryId) { return m_itemLog.Contains(entryId); }
  void AddItemToItemLog(const ST_RDO_ITEM_INFORMATION& item) { m_itemLog.Add(item.strSubject, item.strEntryId); }

  // Enters into the item log the newest items of the PST the entry named at the start (the file a
  // killed run was writing) that carry their source's entry identifier but are not logged, so
  // that what the PST holds is not copied again.
  void ReconcileItemLogWithPst();

  void SetStoppedStatus();
  void SetFailedStatus(const std::string& text);

  // Ends the mailbox as failed (5) with the reason, whatever thread finds it: the walk reads and
  // hands on nothing more, what was not copied is recorded as failed (never logged, so the next
  // run copies it), and the final status carries the reason before the counts. The first reason
  // stands.
  void EndMailboxWithFailure(const std::string& reason);
  bool MailboxEnded() const { return m_endKind.load() == kEndedServerAway; }
  std::string EndReason() const;
  // What a read from the mail server gave: a success starts the server's time limit over; a
  // failure that says the server cannot be reached (by its code, else by its text) starts it, and
  // once the limit has passed without a success the mailbox ends with the reason.
  void NoteSourceRead(bool ok, const std::string& error, SCODE code);

  // A free item slot, cleared; waits (handling the thread's messages) as long as it takes.
  CWorkerSlot& AcquireItemSlot();
  // Hands an item the walk has read (none when its read failed, with the read's error text) to an
  // item thread: into a free slot, else among the waiting items; waits (handling the thread's
  // messages) only while those are full.
  void HandOverItem(COleDispatchDriver& item, const std::string& readError);
  // An item thread's end of an item: the next waiting item goes into its slot (true), or, with
  // none waiting, the slot is set free as the thread's last touch of it (false).
  bool TakeNextItem(CWorkerSlot& slot);
  // Returns when every item thread has ended, all slots cleared.
  void WaitAllItemSlots();

  // The folder walk and the PST rotation.
  bool OpenMailboxPst(std::string& error);
  bool EnsurePstBelowSplitSize();
  void ExportFolderTree(COleDispatchDriver& folder, const std::string& path, const std::string& classPath);
  void ExportSubfolders(COleDispatchDriver& parent, const std::string& path, const std::string& classPath);
  void ExportFolderItems(COleDispatchDriver& folder, const std::string& path, const std::string& classPath);
  void ExportPublicFolders();
  // Hands every item of the retry queue to the item threads again.
  void RetryQueuedItems();

  // The item results. Look up: whether the item's entry identifier is in the item log. Record:
  // writes the outcome the slot holds (always false).
  enum class ResultMode { LookUp, Record };
  bool RecordItemResult(CWorkerSlot* slot, const ST_RDO_ITEM_INFORMATION& item, ResultMode mode);
  // Puts an item whose copy met a lost connection or a full store at the end of the retry queue;
  // false when it has been queued as often as the job's attempt count allows (it is then
  // recorded as failed) or has no entry identifier.
  bool QueueItemForRetry(const CWorkerSlot& slot);

  // A save failed for want of disk space: the walk ends at once and the mailbox with status 5 and
  // the system's text (the first one noted). Called by the item threads.
  // The item that met it is neither logged nor counted failed; EndReason() gives the text.
  void NoteDiskFull(const std::string& errorText);
  bool DiskFull() const { return m_endKind.load() == kEndedDiskFull; }

  CRunReport& Report() { return m_report; }
  std::size_t RetryQueueLength() { return m_retryQueue.Size(); }
  const ST_MAILBOX_DETAIL* Mailbox() const { return m_pMailbox; }
  const std::string& CurrentPstPath() const { return m_rotation.CurrentPath(); }
  // The job the mailbox belongs to (an empty one when it was given none).
  const JobDefinition& Job() const;
  bool HasJob() const { return m_pJob != nullptr; }

 private:
  // Whether the walk is to go no further: a stop was asked for or the mailbox has ended.
  bool WalkEnds();
  // The items of the folder from `first` on that were never handed on, each recorded as failed
  // with the mailbox's end reason.
  void RecordUnreadItemsAsFailed(int32_t first, int32_t count);
  void WalkTopFolders(COleDispatchDriver& root);
  void EndMailboxWalk();
  bool OpenNextPst(std::string& error);
  void PutPstPathIntoRecords(const std::string& path);
  bool CreateCurrentFolderInPst(std::string& error);
  void WriteFolderPart(int32_t status);
  // Works the retry queue off at the end of a folder; false when the PST could not go on.
  bool DrainRetryQueue();
  void RecordQueuedItemAsFailed(const QueuedItem& entry);
  void RecordQueuedItemsAsFailed();
  void StartItemThread(CWorkerSlot& slot);
  // Ends every item thread (each finishes the item it was given first) and joins it.
  void EndItemThreads();
  std::string IncompleteText() const;
  int AttemptCount() const;

  const JobDefinition* m_pJob;
  CRetryQueue m_retryQueue;

  std::string m_strFolderRecordId;
  std::string m_strCurrentFolderPath;
  std::string m_strCurrentClassPath;
  bool m_bDatabaseReady = false;
  bool m_bMailboxRecordOpen = true;
  std::unique_ptr<CWorkerSlotPool> m_pItemPool;
  CWorkerSlot* m_pMailboxSlot;
  ST_MAILBOX_DETAIL* m_pMailbox;
  CJobOutlookSession* m_pSession;
  CPSTTarget m_target;
  CPstRotation m_rotation;
  std::unique_ptr<CLiveMailboxSource> m_pSource;
  std::string m_strLastPstError;
  CRunReport m_report;

  win::HWND m_hRunWindow;
  std::unique_ptr<win::CWinThread> m_pWorker;
  // An item thread per slot, started with the slot's first item and kept for the next ones until
  // the walk ends: threads started and ended by the thousand cost the kernel more than their
  // items, and every new thread may take another of the allocator's heaps, each of which keeps its
  // own high-water mark of message buffers, so that the runner's memory grew with the mailbox.
  struct ItemThread {
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;  // an item was handed over and not begun yet
    bool quit = false;
    std::unique_ptr<win::CWinThread> thread;
  };
  std::map<CWorkerSlot*, std::unique_ptr<ItemThread>> m_itemThreads;  // started and joined by the worker
  // Items the walk has read while every item slot was busy, in the walk's order. An item thread
  // that ends an item takes the next of them into its own slot instead of setting the slot free,
  // so neither the walk nor the item threads wait for each other item by item: with a slot handed
  // over per item, the walk slept until a slot came free and the slot's thread until the walk
  // handed it the next item, four context switches a message of small mail, and a slot stood idle
  // while its thread was woken. The walk waits only while they are full, until half of them have
  // gone. A slot is set free only while none wait, and an item waits only while no slot is free
  // (both decided under m_handLock), so every slot free means none waits. Their bytes are bounded
  // as well, so that the big messages of a folder are not held here side by side.
  struct WaitingItem {
    COleDispatchDriver item;  // none: its read failed
    std::string readError;
    uint64_t bytes = 0;
  };
  // The walk, woken when half of them have gone, hands on a run of items each time it wakes.
  static constexpr std::size_t kWaitingItems = 128;
  static constexpr uint64_t kWaitingBytes = uint64_t(4) << 20;
  void FillSlot(CWorkerSlot& slot, COleDispatchDriver& item, const std::string& readError);
  uint64_t WaitingBytes();
  win::CAdaptiveRecursiveMutex m_handLock;  // held for a hand-over: waiters spin first
  std::deque<WaitingItem> m_waiting;  // under m_handLock
  uint64_t m_waitingBytes = 0;        // under m_handLock
  bool m_walkWaits = false;           // under m_handLock: the walk waits for room
  // The first slots of the pool that items are handed to (under m_handLock). A slot past them
  // ends its item and takes no waiting one.
  CCopyWidth m_copyWidth{1};          // under m_handLock
  bool IsOpenSlot(CWorkerSlot& slot);
  win::CEvent m_roomEvent{false, false};
  std::string m_strMailboxKey;
  CMailboxItemLog m_itemLog;
  // Folders (or parts of them) whose items could not all be handed to the copy, so that the
  // mailbox does not end as if everything had been copied.
  int m_nFailedFolders = 0;
  // The first refusal of a folder by the server (no rights to the mailbox), as it answered.
  std::string m_strRefusal;

  // The mailbox's end before its walk was done, and why; the first reason stands. A server that
  // stays away ends it with what was not copied counted failed, a full disk without.
  enum EndKind : int { kNotEnded, kEndedServerAway, kEndedDiskFull };
  void EndEarly(EndKind kind, const std::string& reason);
  std::atomic<int> m_endKind{kNotEnded};
  mutable std::mutex m_endLock;
  std::string m_strEndReason;  // under m_endLock
  // Since when reads from the server have failed as unreachable; unset while they work.
  std::optional<std::chrono::steady_clock::time_point> m_sourceAwaySince;
};

// The item thread's entry: filters the item of the slot, looks it up in the item log, copies it
// into the target's current folder with up to the attempt count of tries, records the outcome and
// sets the slot free as its last act.
int ItemCopyThreadProc(CWorkerSlot* slot);
// ItemCopyThreadProc without the slot's freeing: the mailbox's item threads take the next waiting
// item into the same slot after it (CDlgThreadExportMailbox::TakeNextItem).
void CopyItemOfSlot(CWorkerSlot* slot);

// Starts the backup of one mailbox on a thread of its own, for the job run. The threads are kept
// here and joined when they have ended (and all of them when this object goes).
class CMailboxBackupThreads {
 public:
  CMailboxBackupThreads() = default;
  ~CMailboxBackupThreads();
  CMailboxBackupThreads(const CMailboxBackupThreads&) = delete;
  CMailboxBackupThreads& operator=(const CMailboxBackupThreads&) = delete;

  // The job run's mailbox starter for an entry of `job`; false when the session is not a job
  // session or no thread could be made (the run then frees the slot itself).
  bool Start(win::HWND runWindow, CWorkerSlot& slot, const JobDefinition& job, ST_MAILBOX_DETAIL& mailbox,
             IJobSession& session);

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<win::CWinThread>> m_threads;
};
