#include "restore_console/export/live/LiveExportWorker.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/filter/ExportFilterSetting.h"
#include "common/records/RDOItemInformation.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/TargetCopy.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

constexpr char kSourceStoreFailed[] = "Can not open target PST";

int32_t NumberIn(const ui::GridModel& grid, ui::RowId row, int col) {
  const ui::CellValue value = grid.GetValue(row, col);
  const auto* number = std::get_if<int32_t>(&value);
  return number ? *number : 0;
}

}  // namespace

CLiveExportWorker::CLiveExportWorker() = default;

CLiveExportWorker::~CLiveExportWorker() {
  // The copy threads run this worker's copy and use its identity table: they end before it goes.
  JoinCopyThreads();
}

bool CLiveExportWorker::ShouldEndWalk() {
  return IsStopRequested() || m_bTargetLost.load() || WaitWhileWorkerPaused() != 0;
}

// ------------------------------------------------------------------ rows

void CLiveExportWorker::FinishCurrentRow() {
  if (m_currentRow == 0 || StatusGrid == nullptr) {
    m_currentRow = 0;
    return;
  }
  const std::string status = StatusGrid->GetText(m_currentRow, kLiveColStatus);
  if (status != kStatusRowRunning && status != kStatusRowCompleted) {
    if (RowColor) RowColor->SetRowFailed(m_currentRow);
  } else if (NumberIn(*StatusGrid, m_currentRow, kLiveColFailed) > 0) {
    // The last item went well, but earlier ones were lost: the row must not read as a success.
    SetRowStatus(m_currentRow, kLiveRowCompletedWithFailures);
    if (RowColor) RowColor->SetRowFailed(m_currentRow);
  } else {
    SetRowStatus(m_currentRow, kStatusRowCompleted);
    if (RowColor) RowColor->SetRowCompleted(m_currentRow);
  }
  if (RowColor) RowColor->RestoreRowColumns(m_currentRow);
  m_currentRow = 0;
}

// ------------------------------------------------------------------ the walk

bool CLiveExportWorker::OpenSourceStore(ui::TreeItem node, const std::string& rowFirst, const std::string& rowFolder) {
  return OpenBackupFileStore(node, rowFirst, rowFolder, kSourceStoreFailed);
}

void CLiveExportWorker::ExportFolderTree(ui::TreeItem item) {
  if (TreeChecked(item)) ExportFolder(item);
  for (ui::TreeItem child : TreeChildren(item)) {
    if (ShouldEndWalk()) break;
    ExportFolderTree(child);
  }
}

void CLiveExportWorker::CopyIntoTargetFolder(const std::string& targetPath, const std::string& classPath,
                                             const std::string& sourcePath) {
  std::string error;
  bool made = false;
  for (int attempt = 1; attempt <= kFolderPathTries && !IsStopRequested(); ++attempt) {
    error.clear();
    made = Target->CreateLiveFolderPath(targetPath + kStoreFolderSeparator, classPath + kStoreFolderSeparator, error) &&
           Target->FolderHelper.m_currentFolder.m_lpDispatch != nullptr;
    // A folder the server refuses this logon, or refuses for good (a name it cannot hold), is
    // refused again: its answer goes on the row at once.
    if (made || attempt == kFolderPathTries || IsAccessRefusedText(error) || IsRefusedForGoodText(error)) break;
    PauseFor(FolderPathRetryMs);
    WaitWhileWorkerPaused();
  }
  SetRowStatus(m_currentRow, kStatusRowRunning);
  if (!made) {
    if (error.empty() && !IsStopRequested()) error = Target->FolderHelper.m_errorText;
    if (error.empty() && !IsStopRequested()) error = kFailedToAccessFolder;
    SetRowStatus(m_currentRow, error);
    if (RowColor && m_currentRow != 0) {
      RowColor->SetRowFailed(m_currentRow);
      RowColor->RestoreRowColumns(m_currentRow);
    }
    m_currentRow = 0;
    if (IsServerUnreachableText(error)) {
      MarkTargetLost(error);
      m_bLostReported = true;  // the folder's row says it already
    }
    return;
  }

  WaitWhileWorkerPaused();
  if (IsStopRequested()) return;  // the row still reads "Running" and closes "Completed"
  if (FilterSettings != nullptr && FilterSettings->nSkipDuplicates != 0) {
    win::PumpWaitingMessages();
    BuildDuplicateIndex(Target->FolderHelper);
    win::PumpWaitingMessages();
  } else {
    Target->FolderHelper.GetCurrentFolderItems();
  }

  // A folder's start never clears a pause or a stop.
  BindStoreSession();
  COleDispatchDriver folder;
  error.clear();
  if (StoreSession->StoreSessionOpenFolder(sourcePath + kStoreFolderSeparator, folder, kStoreFolderSeparator, error)) {
    CopyFolderItems(folder);
    error.clear();
  }
  EndSourceFolder(folder, error);
}

void CLiveExportWorker::CopyFolderItems(COleDispatchDriver& folder) {
  COleDispatchDriver items;
  const int32_t count = OpenFolderItems(folder, items);
  for (int32_t index = 1; index <= count; ++index) {
    if (IsStopRequested() || WaitWhileWorkerPaused() != 0) break;
    if (m_bTargetLost.load()) {
      StopForLostTarget(count - index + 1);
      break;
    }
    CWorkerSlot& slot = GetFreeWorkerSlot();
    slot.m_event.ResetEvent();
    for (int attempt = 1; attempt <= kItemFetchTries; ++attempt) {
      if (CallForObject(items, rdo::Items::Item, DISPATCH_METHOD, slot.m_item, {com::Variant(index)})) break;
      if (attempt == kItemFetchTries || WaitWhileWorkerPaused() != 0) break;
      PauseFor(ItemFetchRetryMs);
    }
    StartItemCopy(slot);
  }
  ReleaseDispatchSafe(items);
  // A target lost by the folder's last copies: the folder's row says so too.
  if (m_bTargetLost.load() && !m_bLostReported) {
    WaitAllWorkerSlots();
    StopForLostTarget(0);
  }
}

void CLiveExportWorker::StartItemCopy(CWorkerSlot& slot) {
  HandOutSlot(slot, Target);
  ItemIdentity& identity = m_slotIdentity[IdentityIndex(slot)];
  identity = ItemIdentity();
  if (slot.m_item.m_lpDispatch == nullptr) {
    StartCopyThread(slot);  // counted as a failed item
    return;
  }

  ST_RDO_ITEM_INFORMATION record;
  InitRDOItemInformation(record);
  const bool duplicates = SkipsDuplicates();
  ReadItemRecord(slot.m_item, record);
  if (record.strInternetMessageId.empty()) {
    // Dates and subject alone are shared by items made in the same second under one subject: a key
    // of the item's own keeps each apart. That is the entry id of the mailbox item the runner
    // backed it up from, which every backup of that item and every PST exported from one carries;
    // the item's entry id in its backup file differs from backup to backup, and stands in only
    // for an item that carries none (a PST another program wrote).
    const std::string sourceId = ReadSourceEntryId(slot.m_item);
    if (!sourceId.empty()) record.strEntryId = sourceId;
  }

  std::string dateText;
  BuildItemKey(record, identity.messageId, dateText);
  if (identity.messageId.empty()) {
    identity.fallback = dateText + record.strSubjectPrefix + record.strSubject;
    if (!record.strEntryId.empty() && dateText.find(record.strEntryId) == std::string::npos) {
      identity.fallback += " " + record.strEntryId;
    }
  }

  bool skip = IsSkippedByFilter(record);
  if (!skip && duplicates) skip = IsDuplicate(identity);
  win::PumpWaitingMessages();

  if (!skip && !identity.Lookup().empty()) {
    std::lock_guard<std::mutex> lock(m_identityLock);
    ++m_inFlight[identity.Lookup()];
  }
  slot.m_bSkipped = skip ? 1 : 0;
  slot.m_strItemKey = identity.fallback;
  slot.m_strSubject = record.strSubject;
  FreeRDOItemInformation(record);
  StartCopyThread(slot);
}

std::size_t CLiveExportWorker::IdentityIndex(const CWorkerSlot& slot) const {
  const int index = SlotIndex(slot);
  return index < 0 ? 0 : static_cast<std::size_t>(index);
}

void CLiveExportWorker::CopyItemThreadProc(CWorkerSlot* slot) {
  CSlotFreeGuard<CWorkerSlot> setFree(*slot);
  const ItemIdentity identity = m_slotIdentity[IdentityIndex(*slot)];
  auto* target = static_cast<CLiveMailboxTarget*>(slot->m_pCopyTarget);
  bool tried = false;
  if (slot->m_bSkipped == 0 && slot->m_item.m_lpDispatch != nullptr && target != nullptr) {
    tried = true;
    const int now = m_nCopiesNow.fetch_add(1) + 1;
    for (int peak = m_nPeakCopies.load(); now > peak && !m_nPeakCopies.compare_exchange_weak(peak, now);) {
    }
    for (int attempt = 1; attempt <= kItemCopyTries; ++attempt) {
      CRDOFolderHelper helper;
      std::string error;
      slot->m_bCopied =
          CreateItemInTarget(helper, slot->m_strItemKey, slot->m_item, target->FolderHelper.m_currentFolder, error) ? 1
                                                                                                                    : 0;
      slot->m_strError = error;
      if (slot->m_bCopied != 0 || attempt == kItemCopyTries || IsAccessRefusedText(error)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(ItemCopyRetryMs));
    }
  }
  if (tried) m_nCopiesNow.fetch_sub(1);
  if (slot->m_bSkipped == 0) CopyEnded(identity, slot->m_bCopied != 0);
  if (tried && slot->m_bCopied == 0 && IsServerUnreachableText(slot->m_strError)) MarkTargetLost(slot->m_strError);

  CountCopyOutcome(*slot);
}

// ------------------------------------------------------------------ duplicates

bool CLiveExportWorker::IsDuplicate(const ItemIdentity& identity) {
  const std::string lookup = identity.Lookup();
  if (lookup.empty()) return false;  // neither a message id nor a fallback: never a duplicate
  // A copy of the same identity still under way decides: appended, this one is a duplicate;
  // failed, this one is copied in its place.
  for (;;) {
    std::unique_lock<std::mutex> lock(m_identityLock);
    if (m_inFlight.find(lookup) == m_inFlight.end()) break;
    m_identityChanged.wait_for(lock, std::chrono::milliseconds(workers::kSlotWaitStepMs));
    lock.unlock();
    win::PumpWaitingMessages();
  }
  RegisterAppended();
  return Target->IsItemInTarget(identity.messageId, identity.fallback);
}

void CLiveExportWorker::RegisterAppended() {
  std::vector<ItemIdentity> appended;
  {
    std::lock_guard<std::mutex> lock(m_identityLock);
    appended.swap(m_appended);
  }
  for (const ItemIdentity& identity : appended) {
    RegisterCopiedItem(Target->FolderHelper, identity.messageId, identity.fallback);
  }
}

void CLiveExportWorker::CopyEnded(const ItemIdentity& identity, bool appended) {
  const std::string lookup = identity.Lookup();
  if (lookup.empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_identityLock);
    auto it = m_inFlight.find(lookup);
    if (it != m_inFlight.end() && --it->second <= 0) m_inFlight.erase(it);
    if (appended) m_appended.push_back(identity);
  }
  m_identityChanged.notify_all();
}

// ------------------------------------------------------------------ slots

void CLiveExportWorker::WaitAllWorkerSlots() {
  if (!m_pSlotPool) return;
  CBackupCopyWorker::WaitAllWorkerSlots();
  // The next folder's index is read from the server: what this one appended is in it already.
  std::lock_guard<std::mutex> lock(m_identityLock);
  m_appended.clear();
  m_inFlight.clear();
}

// ------------------------------------------------------------------ a lost target

void CLiveExportWorker::MarkTargetLost(const std::string& error) {
  {
    std::lock_guard<std::mutex> lock(m_lostLock);
    if (m_strLostError.empty()) m_strLostError = error;
  }
  m_bTargetLost.store(true);
}

void CLiveExportWorker::StopForLostTarget(int32_t itemsLeft) {
  WaitAllWorkerSlots();
  std::string error;
  {
    std::lock_guard<std::mutex> lock(m_lostLock);
    error = m_strLostError;
  }
  // What this folder still held was never appended: it counts as failed, never as copied.
  if (m_currentRow != 0 && StatusGrid != nullptr) CountItemsNotWritten(m_currentRow, itemsLeft, kLiveTargetLostRow + error);
  m_bLostReported = true;
}

void CLiveExportWorker::FinishRun() {
  WaitAllWorkerSlots();
  if (m_bTargetLost.load() && !m_bLostReported) StopForLostTarget(0);
  FinishCurrentRow();
  JoinCopyThreads();
  if (m_bTargetLost.load() && Prompt) Prompt(kLiveTargetLostMessage, std::string(), ui::MsgButtons::Ok);
}
