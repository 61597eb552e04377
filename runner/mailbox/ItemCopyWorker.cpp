// The item threads of a mailbox: filter, item-log lookup, copy with retries, and the outcome.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/session/CallAndCatch.h"
#include "common/session/TargetCopy.h"
#include "platform/outlook/rdo/Rdo.h"
#include "runner/filter/ItemFilter.h"
#include "runner/itemcopy/ItemCopy.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"

namespace {

bool StopState() { return RunState.load() == kRunStateStop; }

// In builds with the C library's allocator (the sanitizers' builds), after every 5,000 item results
// of the process the allocator gives the pages of the memory freed meanwhile back to the system
// (about 10 ms). The messages of every size that the threads make and free leave holes in the heaps
// that keep their pages: a heap only shrinks from its top on its own, and the runner's memory grew
// with the mailbox (at 50,000 messages, 150 to 180 MB against 100 to 110 MB). jemalloc's own thread
// gives freed pages back as it goes (main.cpp).
void GiveBackFreedMemoryNow() {
#if !QV_RUNNER_JEMALLOC
  constexpr unsigned kItemsPerGiveBack = 5000;
  static std::atomic<unsigned> results{0};
  if (++results % kItemsPerGiveBack != 0) return;
  malloc_trim(0);
#endif
}

}  // namespace

int ItemCopyThreadProc(CWorkerSlot* slot) {
  if (slot == nullptr) return 0;
  // Every way out sets the slot free, as the very last act: nothing of it is touched afterwards.
  CSlotFreeGuard<CWorkerSlot> freeSlot(*slot);
  CopyItemOfSlot(slot);
  return 0;
}

void CopyItemOfSlot(CWorkerSlot* slot) {
  CDlgThreadExportMailbox* mailbox = slot->m_pOwnerDialog;
  if (mailbox == nullptr || !mailbox->HasJob()) return;
  const JobDefinition* job = &mailbox->Job();

  int32_t result = itemcopy::kNotCopied;
  SCODE failureCode = S_OK;  // of the failure the slot's error text tells of
  {
    ST_RDO_ITEM_INFORMATION item;
    InitRDOItemInformation(item);
    const bool hasItem = slot->m_item.m_lpDispatch != nullptr;
    if (hasItem) {
      const bool skipped = FilterItem(job->itemFilter, slot->m_item, item);
      const bool found = !skipped && mailbox->RecordItemResult(slot, item, CDlgThreadExportMailbox::ResultMode::LookUp);
      slot->m_bSkipped = skipped ? 1 : 0;
      slot->m_bFound = found ? 1 : 0;
      slot->m_strEntryId = item.strEntryId;
      slot->m_strSubject = item.strSubject;
    }
    const bool toCopy = hasItem && !slot->m_bSkipped && !slot->m_bFound;
    if (toCopy && (StopState() || mailbox->DiskFull())) return;

    if (toCopy) {
      COleDispatchDriver* target = slot->m_pCopyTarget ? &slot->m_pCopyTarget->FolderHelper.m_currentItems : nullptr;
      const std::string sourceId = item.strEntryId;
      itemcopy::CopyExtras extras;
      // Each copy carries its source's key, so that a killed run's last copies are found again.
      if (!sourceId.empty()) {
        extras.beforeSave = [&sourceId](COleDispatchDriver& copy) {
          copy.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                            {com::Variant(SourceEntryIdDaslName()), com::Variant(sourceId)});
        };
      }
      const int attempts = job->settings.nMapiAttempts;
      for (int made = 1;; ++made) {
        slot->m_strError.clear();
        result = itemcopy::CopyItemToFolder(RunState, sourceId, slot->m_item, target, slot->m_strError, &extras);
        failureCode = extras.failureCode;
        // What counts is whether the copy stands saved in the PST: a copy whose save failed is not
        // there, and a saved one is there whatever an earlier step reported.
        if (extras.saved) result = itemcopy::kCopied;
        else if (result == itemcopy::kCopied) result = itemcopy::kNotCopied;
        if (result != itemcopy::kNotCopied || StopState() || mailbox->MailboxEnded() || made >= attempts) break;
        if (IsNotEnoughDiskCode(failureCode)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_mailboxTimings.copyRetryMs));
      }
      if (result == itemcopy::kCopiedWithStoreError) {
        if (mailbox->QueueItemForRetry(*slot)) return;
        result = itemcopy::kNotCopied;  // queued as often as allowed: recorded as failed
      }
    }
    slot->m_bExported = result == itemcopy::kCopied ? 1 : 0;
    if (!slot->m_bExported && StopState()) return;
    // A full disk ends the mailbox; the item is neither logged nor failed, so the next run, with
    // room again, copies it.
    if (!slot->m_bExported && IsNotEnoughDiskCode(failureCode)) {
      mailbox->NoteDiskFull(slot->m_strError);
      return;
    }
    mailbox->RecordItemResult(slot, item, CDlgThreadExportMailbox::ResultMode::Record);
  }
}

bool CDlgThreadExportMailbox::RecordItemResult(CWorkerSlot* slot, const ST_RDO_ITEM_INFORMATION& item,
                                               ResultMode mode) {
  if (slot == nullptr) return false;
  CReportLock& lock = m_report.ReportLock();
  lock.Lock();
  if (mode == ResultMode::LookUp) {
    const bool found = IsItemInItemLog(item.strEntryId);
    lock.Unlock();
    return found;
  }
  ST_FOLDER_RUN_RECORD& folder = m_report.m_folderRecord;
  ST_MAILBOX_RUN_RECORD& box = m_report.m_mailboxRecord;
  int32_t code = kItemResultFailed;
  std::string error;
  if (slot->m_bSkipped) {
    code = kItemResultFiltered;
    ++folder.filtered;
    ++box.filtered;
  } else if (slot->m_bFound) {
    code = kItemResultAlreadyExported;
    ++folder.alreadyExported;
    ++box.alreadyExported;
  } else if (slot->m_bExported) {
    code = kItemResultExported;
    ++folder.exported;
    ++box.exported;
    AddItemToItemLog(item);
  } else {
    error = slot->m_strError.empty() ? std::string("Network Error") : slot->m_strError;
    ++folder.failed;
    ++box.failed;
  }
  ST_ITEM_RUN_RECORD& record = m_report.m_itemRecord;
  record.entryId = slot->m_strEntryId;
  record.subject = slot->m_strSubject;
  record.errorText = error;
  record.result = code;
  const CRunReport::PendingItemRecord pending = m_report.TakeItemRecord();
  lock.Unlock();
  CRunReport::WritePendingItemRecord(pending);
  GiveBackFreedMemoryNow();
  return false;
}
