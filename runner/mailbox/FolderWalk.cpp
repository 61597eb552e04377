// The folder walk of a mailbox and the rotation of its PST files.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"
#include "runner/app/RunnerJob.h"
#include "runner/filter/ItemFilter.h"
#include "runner/itemcopy/ItemCopy.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"
#include "runner/session/ComErrorText.h"
#include "runner/target/FolderPath.h"

namespace {

constexpr const char kExcludedFolderText[] = "Excluded Folder";
constexpr const char kFolderProblemText[] = "There's a problem to access the folder.";
// Items copied at the same time at most; the newest items of a folder that a killed run may have
// saved without logging them are among this many of its last rows, twice over for safety.
constexpr int32_t kReconciledRowsPerFolder = 2 * kMaxWorkerSlots;
constexpr int kMaxFolderDepth = 256;

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One call with an object result; false when it fails or gives none. A dispatch failure's text
// goes to `error` when one is given.
bool TryObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
               std::initializer_list<com::Variant> args = {}, std::string* error = nullptr) {
  LPDISPATCH result = nullptr;
  try {
    on.InvokeHelper(dispid, kind, VT_DISPATCH, &result, args);
  } catch (COleDispatchException* e) {
    const std::string text = GetDispatchErrorText(e);
    if (error) *error = text;
    return false;
  } catch (COleException* e) {
    const std::string text = GetOleErrorText(e);
    if (error) *error = text;
    return false;
  } catch (...) {
    return false;
  }
  into.AttachDispatch(result);
  return result != nullptr;
}

template <class T>
bool TryRead(COleDispatchDriver& on, DISPID dispid, VARTYPE vt, T& value) {
  try {
    on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, vt, &value);
    return true;
  } catch (COleDispatchException* e) {
    GetDispatchErrorText(e);
  } catch (COleException* e) {
    GetOleErrorText(e);
  } catch (...) {
  }
  return false;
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

// The job's folder of the backup directory, made when missing; empty when the job names no backup
// directory to write into.
std::string JobPstFolder(const JobDefinition& job) {
  const std::string& directory = job.backupDirectory.strPath;
  if (directory.empty() || directory[0] != '/') return std::string();
  return CreateFolderChain(directory, job.header.strJobName);
}

// A name cleaned to be one path step: no separators or characters a file name cannot hold, never
// made of dots only.
std::string CleanNameStep(const std::string& name) {
  std::string clean = StripInvalidNameChars(name);
  if (!clean.empty() && clean.find_first_not_of('.') == std::string::npos) clean.clear();
  return clean;
}

}  // namespace

std::string SourceEntryIdPropertyName() {
  static const std::string name = [] {
    win::Guid publicStrings{};
    win::ParseGuidText("{00020329-0000-0000-C000-000000000046}", publicStrings);
    return rdo::StringDasl(publicStrings, "RidadoSourceEntryID");
  }();
  return name;
}

std::string GetMailboxPstBaseName(const ST_MAILBOX_DETAIL& mailbox) {
  std::string base;
  if (!mailbox.strBackupPstName.empty()) {
    // The name comes from the job file: only its last step counts.
    const std::string& stored = mailbox.strBackupPstName;
    const std::size_t slash = stored.find_last_of("/\\");
    base = CleanNameStep(slash == std::string::npos ? stored : stored.substr(slash + 1));
  }
  if (base.empty()) {
    std::string name = mailbox.strEmailAddress;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    for (char& c : name) {
      if (c == '.' || c == '@') c = '_';
    }
    const char* wrap = mailbox.strMailboxKind.empty()                         ? "Mailbox("
                       : mailbox.strMailboxKind == kMailboxKindPublicFolder ? "PublicFolder("
                                                                              : "ArchiveMailbox(";
    base = CleanNameStep(wrap + name + ")");
  }
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pst") == 0) base.erase(base.size() - 4);
  if (base.empty() || base.find_first_not_of('.') == std::string::npos) base = "Mailbox()";
  return base;
}

bool SetMailboxPstFileName(ST_MAILBOX_DETAIL& mailbox, const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash != std::string::npos && slash > 0 ? path.substr(slash + 1) : path;
  if (name.empty()) return false;
  const bool changed = name != mailbox.strBackupPstName;
  mailbox.strBackupPstName = name;
  return changed;
}

std::string NormalizeFolderClass(const std::string& folderClass) {
  const std::string upper = win::ReplaceAll(win::ToUpper(folderClass), "IPM.", "IPF.");
  for (const char* kind : {"IPF.TASK", "IPF.CONTACT", "IPF.APPOINT", "IPF.STICKY", "IPF.JOURNA"}) {
    if (upper.find(kind) != std::string::npos) return folderClass;
  }
  return "IPF.Note";
}

int64_t GetPstSplitLimit(const JobSettings& settings) {
  const int64_t megabytes = static_cast<int64_t>(settings.nSplitSize) * (settings.nSplitUnit == kSplitUnitGigabytes ? 1024 : 1);
  return megabytes * 1048576;
}

// ---------------------------------------------------------------------------------------------
// PST files.

void CDlgThreadExportMailbox::PutPstPathIntoRecords(const std::string& path) {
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
  m_strPstBaseName = GetMailboxPstBaseName(*m_pMailbox);
  const std::string folder = JobPstFolder(Job());
  if (folder.empty()) {
    error = "The job names no backup directory for its PST files.";
    return false;
  }
  const std::string path = win::JoinPath(folder, m_strPstBaseName + ".pst");
  m_strCurrentPstPath = path;
  m_strStartPstPath = path;
  int64_t size = win::PathExists(path) ? GetFileSize64(path) : 0;
  if (size >= GetPstSplitLimit(Job().settings)) {
    const bool open = EnsurePstBelowSplitSize();
    if (!open) error = m_strLastPstError;
    return open;
  }
  std::string profile;
  if (!m_target.OpenPSTTarget(path, m_strPstBaseName, error, 0, std::string(), profile)) {
    if (itemcopy::HasNotEnoughDiskCode(error)) {
      NoteDiskFull(error);
      if (DiskFull()) error = EndReason();  // the system's text, as the mailbox's status gives it
    }
    return false;
  }
  PutPstPathIntoRecords(path);
  return true;
}

bool CDlgThreadExportMailbox::OpenNextPst(std::string& error) {
  const std::string folder = JobPstFolder(Job());
  if (folder.empty()) {
    error = "The job names no backup directory for its PST files.";
    return false;
  }
  std::string name = m_strPstBaseName;
  std::string extension = "pst";
  const std::string next = MakeUniqueItemFileName(folder, name, extension);
  m_strCurrentPstPath = next;
  std::string profile;
  if (!m_target.OpenPSTTarget(next, m_strPstBaseName, error, 0, std::string(), profile)) {
    if (itemcopy::HasNotEnoughDiskCode(error)) NoteDiskFull(error);
    return false;
  }
  PutPstPathIntoRecords(next);
  return true;
}

void CDlgThreadExportMailbox::WriteFolderPart(int32_t status) {
  m_report.m_folderRecord.status = status;
  m_report.WriteFolderRecord(m_strFolderRecordId);
}

bool CDlgThreadExportMailbox::CreateCurrentFolderInPst(std::string& error) {
  const std::string path = m_strCurrentFolderPath + kFolderPathSeparator;
  const std::string classes = m_strCurrentClassPath + kFolderPathSeparator;
  CRDOFolderHelper& helper = m_target.FolderHelper();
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
  if (!m_strCurrentPstPath.empty() && m_target.IsOpen()) {
    const int64_t size = GetFileSize64(m_strCurrentPstPath);
    if (size >= 0 && size < GetPstSplitLimit(Job().settings)) return true;
  }
  WaitAllItemSlots();
  ST_FOLDER_RUN_RECORD& folder = m_report.m_folderRecord;
  const bool folderOpen = !folder.FolderPath().IsEmpty();
  if (folderOpen) WriteFolderPart(WaitWhilePaused() ? kFolderStatusStopped : kFolderStatusCompleted);

  std::string error;
  if (!OpenNextPst(error)) {
    if (folderOpen) {
      // The folder goes on in no file: a part of its own says so.
      m_strFolderRecordId = CreateGUIDText();
      folder.SetFolderPath(m_strCurrentFolderPath);
      folder.SetPstFile(m_strCurrentPstPath);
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
    std::string error;
    const bool ok = TryObject(on, dispid, kind, into, args, &error);
    NoteSourceRead(ok, error);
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
  std::string itemsError;
  const bool itemsRead = TryObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items, {}, &itemsError);
  NoteSourceRead(itemsRead, itemsError);
  if (!itemsRead || !Retried(attempts, pause, [&] { return TryRead(items, rdo::Items::Count, VT_I4, count); },
                             [this] { return WalkEnds(); })) {
    if (!MailboxEnded()) ++m_nFailedFolders;
    count = 0;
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
    RetryQueuedItems(folder);
    CWorkerSlot& slot = AcquireItemSlot();
    slot.m_event.ResetEvent();
    slot.m_pReport = &m_report;
    slot.m_strError.clear();
    COleDispatchDriver item;
    std::string readError;
    for (int tries = 1;; ++tries) {
      const bool read = TryObject(items, rdo::Items::Item, DISPATCH_METHOD, item, {com::Variant(i)}, &readError);
      NoteSourceRead(read, readError);
      if (read || tries >= attempts || WalkEnds()) break;
      Sleep(pause);
    }
    if (item.m_lpDispatch == nullptr && MailboxEnded()) {
      slot.m_event.SetEvent();  // not handed on: counted with the rest below
      firstUnread = i;
      break;
    }
    slot.m_strError = readError;
    slot.m_item.AttachDispatch(item.DetachDispatch());
    slot.m_pCopyTarget = &m_target;
    slot.m_pOwnerDialog = this;
    slot.m_hOwnerWindow = m_hWnd;
    StartItemThread(slot);
  }
  // No item thread may still be inside the report lock when the collection goes.
  m_report.ReportLock().Lock();
  m_report.ReportLock().Unlock();
  ReleaseDispatchSafe(items);

  if (!partFailed && !DiskFull()) partFailed = !DrainRetryQueue(folder);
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
  if (slot.m_strEntryId.empty()) return false;
  std::lock_guard lock(m_retryLock);
  int& queued = m_retryCounts[slot.m_strEntryId];
  if (queued >= std::max(1, AttemptCount())) return false;
  ++queued;
  m_retryQueue.push_back({slot.m_strEntryId, slot.m_strSubject, slot.m_strError});
  return true;
}

void CDlgThreadExportMailbox::RetryQueuedItems(COleDispatchDriver& /*folder*/) {
  std::deque<QueuedItem> entries;
  {
    std::lock_guard lock(m_retryLock);
    entries.swap(m_retryQueue);
  }
  const int attempts = AttemptCount();
  for (const QueuedItem& entry : entries) {
    if (entry.entryId.empty()) continue;
    CWorkerSlot& slot = AcquireItemSlot();
    slot.m_event.ResetEvent();
    slot.m_pReport = &m_report;
    COleDispatchDriver item;
    std::string error;
    for (int tries = 1;; ++tries) {
      if (m_pSource) {
        error.clear();
        m_pSource->GetSourceItem(item, entry.entryId, error);
        NoteSourceRead(item.m_lpDispatch != nullptr, error);
      }
      if (item.m_lpDispatch != nullptr || tries >= attempts || WalkEnds()) break;
      Sleep(g_mailboxTimings.readRetryMs);
    }
    slot.m_strError = item.m_lpDispatch != nullptr ? std::string() : error.empty() ? entry.error : error;
    slot.m_item.AttachDispatch(item.DetachDispatch());
    // Known already; an item that cannot be had again is still recorded under its key.
    slot.m_strEntryId = entry.entryId;
    slot.m_strSubject = entry.subject;
    slot.m_pCopyTarget = &m_target;
    slot.m_pOwnerDialog = this;
    slot.m_hOwnerWindow = m_hWnd;
    StartItemThread(slot);
  }
  m_report.ReportLock().Lock();
  m_report.ReportLock().Unlock();
}

bool CDlgThreadExportMailbox::DrainRetryQueue(COleDispatchDriver& folder) {
  bool targetKept = true;
  for (;;) {
    WaitAllItemSlots();
    {
      std::lock_guard lock(m_retryLock);
      if (m_retryQueue.empty()) break;
    }
    if (WalkEnds()) {
      RecordQueuedItemsAsFailed();
      break;
    }
    if (!EnsurePstBelowSplitSize()) {
      targetKept = false;
      RecordQueuedItemsAsFailed();
      break;
    }
    RetryQueuedItems(folder);
  }
  std::lock_guard lock(m_retryLock);
  m_retryCounts.clear();
  return targetKept;
}

void CDlgThreadExportMailbox::RecordQueuedItemsAsFailed() {
  std::deque<QueuedItem> entries;
  {
    std::lock_guard lock(m_retryLock);
    entries.swap(m_retryQueue);
  }
  for (const QueuedItem& entry : entries) {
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
}

// ---------------------------------------------------------------------------------------------
// After a killed run: the item log catches up with the PST.

namespace {

void ReconcileFolder(CDlgThreadExportMailbox& mailbox, COleDispatchDriver& folder, int depth) {
  COleDispatchDriver items;
  COleDispatchDriver table;
  if (TryObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items) &&
      TryObject(items, rdo::Items::Table, DISPATCH_PROPERTYGET, table)) {
    const std::string sql = "SELECT \"" + SourceEntryIdPropertyName() + "\", \"" + rdo::PropTagDasl(0x0037001F) +
                            "\" FROM Table";
    COleDispatchDriver result;
    com::Ref<ado::Recordset> rows;
    if (TryObject(table, rdo::Table::RunSQL, DISPATCH_METHOD, result, {com::Variant(sql)})) {
      rows = ado::QueryRecordset(result.m_lpDispatch);
    }
    try {
      if (rows) {
        const int32_t count = rows->RecordCount();
        if (count > 0) rows->MoveFirst();
        for (int32_t row = 0; row < count && !rows->IsEOF(); ++row, rows->MoveNext()) {
          if (row < count - kReconciledRowsPerFolder) continue;
          const com::Variant source = rows->FieldValue(com::Variant(int16_t{0}));
          if (source.vt() != VT_BSTR || source.ToText().empty()) continue;
          ST_RDO_ITEM_INFORMATION item;
          item.strEntryId = source.ToText();
          const com::Variant subject = rows->FieldValue(com::Variant(int16_t{1}));
          if (subject.vt() == VT_BSTR) item.strSubject = subject.ToText();
          if (!mailbox.IsItemInItemLog(item.strEntryId)) mailbox.AddItemToItemLog(item);
        }
      }
    } catch (COleDispatchException* e) {
      GetDispatchErrorText(e);
    } catch (COleException* e) {
      GetOleErrorText(e);
    } catch (...) {
    }
    CloseRecordsetSafe(rows);
  }
  if (depth >= kMaxFolderDepth) return;
  COleDispatchDriver folders;
  int32_t count = 0;
  if (!TryObject(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders) ||
      !TryRead(folders, rdo::Folders::Count, VT_I4, count)) {
    return;
  }
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver sub;
    if (TryObject(folders, rdo::Folders::Item, DISPATCH_METHOD, sub, {com::Variant(i)})) {
      ReconcileFolder(mailbox, sub, depth + 1);
    }
  }
}

}  // namespace

void CDlgThreadExportMailbox::ReconcileItemLogWithPst() {
  if (m_strStartPstPath.empty() || !win::PathExists(m_strStartPstPath)) return;
  if (m_strStartPstPath == m_strCurrentPstPath && m_target.IsOpen()) {
    COleDispatchDriver root = m_target.RootFolder();
    ReconcileFolder(*this, root, 0);
    return;
  }
  // The file was full: the run goes on in the next one, but the killed run wrote into this one.
  CPSTTarget earlier;
  std::string error;
  std::string profile;
  if (earlier.OpenPSTTarget(m_strStartPstPath, m_strPstBaseName, error, 0, std::string(), profile)) {
    COleDispatchDriver root = earlier.RootFolder();
    ReconcileFolder(*this, root, 0);
  }
}
