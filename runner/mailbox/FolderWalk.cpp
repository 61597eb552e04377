// The folder walk of a mailbox, the rotation of its PST files with their folder parts, and the
// retry queue worked off at each folder's end.
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "runner/app/RunnerJob.h"
#include "runner/filter/ItemFilter.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"
#include "common/session/FolderPath.h"

namespace {

constexpr const char kExcludedFolderText[] = "Excluded Folder";
constexpr const char kFolderProblemText[] = "There's a problem to access the folder.";
constexpr int kMaxFolderDepth = 256;

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What a read from the mail server last failed with: the text of a dispatch or OLE failure, and its
// code. A failure without a text (or a read that gave nothing) leaves both as they were.
struct ReadFailure {
  std::string text;
  SCODE code = S_OK;
};

// One call with an object result; false when it fails or gives none. The failure goes to
// `failure` when one is given.
bool TryObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
               std::initializer_list<com::Variant> args = {}, ReadFailure* failure = nullptr) {
  const CallOutcome outcome = CallForObject(on, dispid, kind, into, args);
  if (failure != nullptr && outcome.KeepText(&failure->text)) failure->code = outcome.code;
  return outcome && into.m_lpDispatch != nullptr;
}

template <class T>
bool TryRead(COleDispatchDriver& on, DISPID dispid, VARTYPE vt, T& value) {
  return CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, vt, &value); }).ok();
}

// A read repeated up to the attempt count (at least once), with a pause and a test whether the
// walk ends between tries.
template <class Read, class Ends>
bool Retried(int attempts, unsigned pauseMs, Read&& read, Ends&& ends) {
  for (int tries = 1;; ++tries) {
    if (read()) return true;
    if (tries >= attempts || ends()) return false;
    Sleep(pauseMs);
  }
}

}  // namespace

std::string NormalizeFolderClass(const std::string& folderClass) {
  const std::string upper = win::ReplaceAll(win::ToUpper(folderClass), "IPM.", "IPF.");
  for (const char* kind : {"IPF.TASK", "IPF.CONTACT", "IPF.APPOINT", "IPF.STICKY", "IPF.JOURNA"}) {
    if (upper.find(kind) != std::string::npos) return folderClass;
  }
  return "IPF.Note";
}

// ---------------------------------------------------------------------------------------------
// PST files.

void CDlgThreadExportMailbox::PutPstPathIntoRecords(const std::string& path) {
  // Named in the marker before the job file names it and before any copy goes into it.
  m_itemLog.AddToMarker(path);
  bool changed = false;
  {
    std::lock_guard lock(RunnerJobLock());
    changed = SetMailboxPstFileName(*m_pMailbox, path);
  }
  if (changed) SaveJobUnderMutex();
  m_report.m_mailboxRecord.pstFiles.AppendTextToField(path);
  m_report.m_folderRecord.SetPstFile(path);
  m_report.m_itemRecord.pstFile = path;
}

bool CDlgThreadExportMailbox::OpenMailboxPst(std::string& error) {
  switch (m_rotation.OpenFirst(*m_pMailbox, error)) {
    case CPstRotation::Opened::Yes:
      PutPstPathIntoRecords(m_rotation.CurrentPath());
      return true;
    case CPstRotation::Opened::Full: {
      const bool open = EnsurePstBelowSplitSize();
      if (!open) error = m_strLastPstError;
      return open;
    }
    case CPstRotation::Opened::No:
      break;
  }
  if (m_rotation.MetFullDisk()) {
    NoteDiskFull(error);
    if (DiskFull()) error = EndReason();  // the system's text, as the mailbox's status gives it
  }
  return false;
}

bool CDlgThreadExportMailbox::OpenNextPst(std::string& error) {
  if (!m_rotation.OpenNext(error)) {
    if (m_rotation.MetFullDisk()) NoteDiskFull(error);
    return false;
  }
  PutPstPathIntoRecords(m_rotation.CurrentPath());
  return true;
}

void CDlgThreadExportMailbox::WriteFolderPart(int32_t status) {
  m_report.m_folderRecord.status = status;
  m_report.WriteFolderRecord(m_strFolderRecordId);
}

bool CDlgThreadExportMailbox::CreateCurrentFolderInPst(std::string& error) {
  const std::string path = m_strCurrentFolderPath + kFolderPathSeparator;
  const std::string classes = m_strCurrentClassPath + kFolderPathSeparator;
  CRDOFolderHelper& helper = m_target.FolderHelper;
  for (int tries = 1;; ++tries) {
    helper.ReleaseFolderReferences();
    error.clear();
    // The copies need the items of the folder the path ends in; a walk that ended early leaves none.
    if (m_target.CreatePSTTargetFolderPath(path, classes, error) && helper.GetCurrentFolderItems()) return true;
    if (error.empty()) error = helper.m_errorText;
    if (tries >= AttemptCount() || WaitWhilePaused()) break;
    Sleep(g_mailboxTimings.folderRetryMs);
  }
  if (error.empty()) error = kFolderProblemText;
  return false;
}

bool CDlgThreadExportMailbox::EnsurePstBelowSplitSize() {
  // The items handed on and not copied yet go into the current file: with them it must still be
  // below the split size, else they are copied first and the file is looked at again.
  if (m_rotation.HasRoom(WaitingBytes())) return true;
  WaitAllItemSlots();
  if (m_rotation.HasRoom()) return true;
  ST_FOLDER_RUN_RECORD& folder = m_report.m_folderRecord;
  const bool folderOpen = !folder.FolderPath().IsEmpty();
  if (folderOpen) WriteFolderPart(WaitWhilePaused() ? kFolderStatusStopped : kFolderStatusCompleted);

  std::string error;
  if (!OpenNextPst(error)) {
    if (folderOpen) {
      // The folder goes on in no file: a part of its own says so.
      m_strFolderRecordId = CreateGUIDText();
      folder.SetFolderPath(m_strCurrentFolderPath);
      folder.SetPstFile(m_rotation.CurrentPath());
      folder.statusText.CopyTextToField(error);
      WriteFolderPart(kFolderStatusNotCreated);
      ++m_nFailedFolders;
    }
    m_strLastPstError = error;
    return false;
  }
  // A split before the first folder: there is no folder to continue in the new file.
  if (m_strCurrentFolderPath.empty()) return true;

  m_strFolderRecordId = CreateGUIDText();
  folder.status = kFolderStatusRunning;
  folder.SetFolderPath(m_strCurrentFolderPath);
  m_report.WriteFolderRecord(m_strFolderRecordId);
  m_report.m_itemRecord.folderPath = m_strCurrentFolderPath;
  if (!CreateCurrentFolderInPst(error)) {
    folder.statusText.CopyTextToField(error);
    WriteFolderPart(kFolderStatusNotCreated);
    ++m_nFailedFolders;
    m_strLastPstError = error;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The walk.

void CDlgThreadExportMailbox::WalkTopFolders(COleDispatchDriver& root) { ExportSubfolders(root, std::string(), std::string()); }

bool CDlgThreadExportMailbox::WalkEnds() { return WaitWhilePaused() || MailboxEnded() || DiskFull(); }

// Every folder below `parent`, each with its own subtree. A collection that cannot be read means
// folders are missing: the mailbox must not end as completed.
void CDlgThreadExportMailbox::ExportSubfolders(COleDispatchDriver& parent, const std::string& path,
                                               const std::string& classPath) {
  const int attempts = AttemptCount();
  const unsigned pause = g_mailboxTimings.readRetryMs;
  auto ends = [this] { return WalkEnds(); };
  // A read from the server: its outcome feeds the server's time limit.
  auto read = [this](COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
                     std::initializer_list<com::Variant> args) {
    ReadFailure failure;
    const bool ok = TryObject(on, dispid, kind, into, args, &failure);
    NoteSourceRead(ok, failure.text, failure.code);
    return ok;
  };
  COleDispatchDriver folders;
  int32_t count = 0;
  if (!Retried(attempts, pause, [&] { return read(parent, rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders, {}); }, ends) ||
      !Retried(attempts, pause, [&] { return TryRead(folders, rdo::Folders::Count, VT_I4, count); }, ends)) {
    if (!MailboxEnded()) ++m_nFailedFolders;
    count = 0;
  }
  for (int32_t i = 1; i <= count; ++i) {
    if (WalkEnds()) break;
    COleDispatchDriver folder;
    if (!Retried(attempts, pause, [&] {
          return read(folders, rdo::Folders::Item, DISPATCH_METHOD, folder, {com::Variant(i)});
        }, ends)) {
      if (!MailboxEnded()) ++m_nFailedFolders;
      continue;
    }
    ExportFolderTree(folder, path, classPath);
  }
  ReleaseDispatchSafe(folders);
}

void CDlgThreadExportMailbox::ExportPublicFolders() {
  WalkTopFolders(m_pSource->RootFolder());
  EndMailboxWalk();
}

void CDlgThreadExportMailbox::ExportFolderTree(COleDispatchDriver& folder, const std::string& path,
                                               const std::string& classPath) {
  WaitAllItemSlots();
  if (WalkEnds()) return;
  // A folder whose name cannot be had (a server's folder with an empty level in its path, as
  // "a//b") cannot be made in the PST: it is left out with its subtree and counts as a folder that
  // could not be read, so that the mailbox does not end as completed.
  std::string name;
  if (!Retried(AttemptCount(), g_mailboxTimings.readRetryMs,
               [&] { return TryRead(folder, rdo::Folder::Name, VT_BSTR, name); }, [this] { return WalkEnds(); })) {
    name.clear();
  }
  if (name.empty()) {
    if (!WalkEnds()) ++m_nFailedFolders;
    return;
  }
  // A folder path deeper than any store allows would be a loop in the source; it is not followed.
  if (CountSubString(path, kFolderPathSeparator) >= kMaxFolderDepth) {
    ++m_nFailedFolders;
    return;
  }
  const std::string folderPath = path.empty() ? name : path + kFolderPathSeparator + name;
  std::string folderClass;
  folderClass = TryRead(folder, rdo::Folder::FolderClass, VT_BSTR, folderClass) ? NormalizeFolderClass(folderClass)
                                                                                 : std::string("IPF.Note");
  const std::string folderClassPath = classPath.empty() ? folderClass : classPath + kFolderPathSeparator + folderClass;

  ExportFolderItems(folder, folderPath, folderClassPath);
  ExportSubfolders(folder, folderPath, folderClassPath);
}

void CDlgThreadExportMailbox::ExportFolderItems(COleDispatchDriver& folder, const std::string& path,
                                                const std::string& classPath) {
  WaitAllItemSlots();
  ST_FOLDER_RUN_RECORD& record = m_report.m_folderRecord;
  m_strFolderRecordId = CreateGUIDText();
  record.status = kFolderStatusRunning;
  record.SetFolderPath(path);
  m_report.WriteFolderRecord(m_strFolderRecordId);
  m_report.m_itemRecord.folderPath = path;

  if (IsFolderFilteredOut(Job().itemFilter, path)) {
    if (!record.FolderPath().IsEmpty()) {
      if (WaitWhilePaused()) {
        WriteFolderPart(kFolderStatusStopped);
      } else {
        record.statusText.CopyTextToField(kExcludedFolderText);
        WriteFolderPart(kFolderStatusExcluded);
      }
    }
    return;
  }

  std::string error;
  m_strCurrentFolderPath = path;
  m_strCurrentClassPath = classPath;
  // After a PST file that could not be opened, the next file is tried for this folder.
  if (!m_target.IsOpen() && !OpenNextPst(error)) {
    record.statusText.CopyTextToField(error.empty() ? std::string(kFolderProblemText) : error);
    WriteFolderPart(kFolderStatusNotCreated);
    ++m_nFailedFolders;
    return;
  }
  if (!CreateCurrentFolderInPst(error)) {
    record.statusText.CopyTextToField(error);
    WriteFolderPart(kFolderStatusNotCreated);
    ++m_nFailedFolders;
    return;
  }

  const int attempts = AttemptCount();
  const unsigned pause = g_mailboxTimings.readRetryMs;
  COleDispatchDriver items;
  int32_t count = 0;
  ReadFailure itemsFailure;
  const bool itemsRead = TryObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items, {}, &itemsFailure);
  NoteSourceRead(itemsRead, itemsFailure.text, itemsFailure.code);
  // The count is where a server first reads the folder: a folder it refuses this logon (no full
  // access to the mailbox) is refused again on every try, and the folder's part says why.
  const auto readCount = [&] {
    const CallOutcome outcome = CallAndCatch([&] { items.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &count); });
    if (!outcome) {
      outcome.KeepText(&itemsFailure.text);
      itemsFailure.code = outcome.code;
    }
    return outcome.ok();
  };
  if (!itemsRead || !Retried(attempts, pause, readCount, [&] {
        return WalkEnds() || IsAccessRefusedCode(itemsFailure.code);
      })) {
    count = 0;
    if (!MailboxEnded()) {
      ++m_nFailedFolders;
      if (IsAccessRefusedCode(itemsFailure.code) && m_strRefusal.empty()) m_strRefusal = itemsFailure.text;
      if (!record.FolderPath().IsEmpty()) {
        record.statusText.CopyTextToField(itemsFailure.text.empty() ? std::string(kFolderProblemText) : itemsFailure.text);
        WriteFolderPart(kFolderStatusNotCreated);
      }
      ReleaseDispatchSafe(items);
      return;
    }
  }
  bool partFailed = false;
  int32_t firstUnread = count + 1;  // the first item not handed on when the mailbox ends
  for (int32_t i = 1; i <= count; ++i) {
    if (WaitWhilePaused() || DiskFull()) break;
    if (MailboxEnded()) {
      firstUnread = i;
      break;
    }
    if (!EnsurePstBelowSplitSize()) {
      partFailed = true;
      break;
    }
    RetryQueuedItems();
    COleDispatchDriver item;
    ReadFailure readFailure;
    for (int tries = 1;; ++tries) {
      const bool read = TryObject(items, rdo::Items::Item, DISPATCH_METHOD, item, {com::Variant(i)}, &readFailure);
      NoteSourceRead(read, readFailure.text, readFailure.code);
      if (read || tries >= attempts || WalkEnds()) break;
      Sleep(pause);
    }
    if (item.m_lpDispatch == nullptr && MailboxEnded()) {
      firstUnread = i;  // not handed on: counted with the rest below
      break;
    }
    HandOverItem(item, readFailure.text);
  }
  // No item thread may still be inside the report lock when the collection goes.
  m_report.ReportLock().WaitUntilFree();
  ReleaseDispatchSafe(items);

  if (!partFailed && !DiskFull()) partFailed = !DrainRetryQueue();
  else RecordQueuedItemsAsFailed();
  WaitAllItemSlots();
  if (DiskFull() && !record.FolderPath().IsEmpty()) {
    // The folder's part ends where the disk filled up; the mailbox says why.
    record.statusText.CopyTextToField(EndReason());
    WriteFolderPart(kFolderStatusStopped);
    return;
  }
  if (MailboxEnded() && !WaitWhilePaused()) {
    RecordUnreadItemsAsFailed(firstUnread, count);
    if (!partFailed && !record.FolderPath().IsEmpty()) {
      record.statusText.CopyTextToField(EndReason());
      WriteFolderPart(kFolderStatusNotCreated);
    }
    return;
  }
  if (!partFailed && !record.FolderPath().IsEmpty()) {
    WriteFolderPart(WaitWhilePaused() ? kFolderStatusStopped : kFolderStatusCompleted);
  }
}

void CDlgThreadExportMailbox::RecordUnreadItemsAsFailed(int32_t first, int32_t count) {
  // Never read, so neither key nor subject is known: each still counts, and as none is logged, the
  // next run copies them.
  const std::string reason = EndReason();
  for (int32_t i = first; i <= count; ++i) {
    CReportLock& lock = m_report.ReportLock();
    lock.Lock();
    ++m_report.m_folderRecord.failed;
    ++m_report.m_mailboxRecord.failed;
    ST_ITEM_RUN_RECORD& record = m_report.m_itemRecord;
    record.entryId.clear();
    record.subject.clear();
    record.errorText = reason;
    record.result = kItemResultFailed;
    const CRunReport::PendingItemRecord pending = m_report.TakeItemRecord();
    lock.Unlock();
    CRunReport::WritePendingItemRecord(pending);
  }
}

// ---------------------------------------------------------------------------------------------
// Items whose copy met a lost connection or a full store.

bool CDlgThreadExportMailbox::QueueItemForRetry(const CWorkerSlot& slot) {
  return m_retryQueue.Add({slot.m_strEntryId, slot.m_strSubject, slot.m_strError}, AttemptCount());
}

void CDlgThreadExportMailbox::RetryQueuedItems() {
  // Asked before every item, and nearly always with nothing queued: then nothing is dispatched and
  // no item thread is waited for.
  if (m_retryQueue.Empty()) return;
  const std::deque<QueuedItem> entries = m_retryQueue.TakeAll();
  const int attempts = AttemptCount();
  for (const QueuedItem& entry : entries) {
    if (entry.entryId.empty()) continue;
    CWorkerSlot& slot = AcquireItemSlot();
    slot.m_event.ResetEvent();
    COleDispatchDriver item;
    std::string error;
    for (int tries = 1;; ++tries) {
      if (m_pSource) {
        error.clear();
        SCODE code = S_OK;
        m_pSource->GetSourceItem(item, entry.entryId, error, &code);
        NoteSourceRead(item.m_lpDispatch != nullptr, error, code);
      }
      if (item.m_lpDispatch != nullptr || tries >= attempts || WalkEnds()) break;
      Sleep(g_mailboxTimings.readRetryMs);
    }
    FillSlot(slot, item, item.m_lpDispatch != nullptr ? std::string() : error.empty() ? entry.error : error);
    // Known already; an item that cannot be had again is still recorded under its key.
    slot.m_strEntryId = entry.entryId;
    slot.m_strSubject = entry.subject;
    StartItemThread(slot);
  }
  m_report.ReportLock().WaitUntilFree();
}

bool CDlgThreadExportMailbox::DrainRetryQueue() {
  CRetryQueue::DrainSteps steps;
  steps.waitForItemThreads = [this] { WaitAllItemSlots(); };
  steps.walkEnds = [this] { return WalkEnds(); };
  steps.keepTarget = [this] { return EnsurePstBelowSplitSize(); };
  steps.retryAll = [this] { RetryQueuedItems(); };
  steps.recordFailed = [this](const QueuedItem& entry) { RecordQueuedItemAsFailed(entry); };
  return m_retryQueue.Drain(steps);
}

void CDlgThreadExportMailbox::RecordQueuedItemsAsFailed() {
  m_retryQueue.RecordAllAsFailed([this](const QueuedItem& entry) { RecordQueuedItemAsFailed(entry); });
}

void CDlgThreadExportMailbox::RecordQueuedItemAsFailed(const QueuedItem& entry) {
  CReportLock& lock = m_report.ReportLock();
  lock.Lock();
  ++m_report.m_folderRecord.failed;
  ++m_report.m_mailboxRecord.failed;
  ST_ITEM_RUN_RECORD& record = m_report.m_itemRecord;
  record.entryId = entry.entryId;
  record.subject = entry.subject;
  record.errorText = entry.error.empty() ? std::string("Network Error") : entry.error;
  record.result = kItemResultFailed;
  m_report.WriteItemRecord();
  lock.Unlock();
}

// ---------------------------------------------------------------------------------------------
// After a killed run: the item log catches up with the PST.

void CDlgThreadExportMailbox::ReconcileItemLogWithPst() {
  // The files the killed run copied into (its marker names them; a marker without names, of an
  // older run, names none) and the file the entry names, which that run was writing last.
  std::vector<std::string> files = m_itemLog.MarkedFiles();
  const std::string& start = m_rotation.StartPath();
  if (!start.empty() && std::find(files.begin(), files.end(), start) == files.end()) files.push_back(start);
  for (const std::string& path : files) {
    if (!win::PathExists(path)) continue;
    if (path == m_rotation.CurrentPath() && m_target.IsOpen()) {
      COleDispatchDriver root = m_target.RootFolder;
      m_itemLog.CatchUpWithPst(root);
      continue;
    }
    // A file the run went on from (it was full): the killed run's last copies may be in it too.
    CPSTTarget earlier;
    std::string error;
    std::string profile;
    if (earlier.OpenPSTTarget(path, m_rotation.BaseName(), error, 0, std::string(), profile)) {
      COleDispatchDriver root = earlier.RootFolder;
      m_itemLog.CatchUpWithPst(root);
    }
  }
}
