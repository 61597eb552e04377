#include "restore_console/export/pst/ExportToPstWorker.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

#include "common/filter/ExportFilterSetting.h"
#include "common/paths/PathFunctions.h"
#include "common/records/RDOItemInformation.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/TargetCopy.h"
#include "common/targets/PSTTarget.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/MessageBoxTypes.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

constexpr int kFolderOpenTries = 11;
constexpr int kSilentSplitTries = 5;

bool IsFile(const std::string& path) { return win::PathExists(path) && !win::IsExistingDirectory(path); }

}  // namespace

CDlgExportPSTMultipleInPSTFiles::CDlgExportPSTMultipleInPSTFiles() = default;

CDlgExportPSTMultipleInPSTFiles::~CDlgExportPSTMultipleInPSTFiles() {
  // The copy threads run this worker's copy: they end before it goes.
  JoinCopyThreads();
}

void CDlgExportPSTMultipleInPSTFiles::ExportWorkerProc() {
  CPSTTarget target;
  RunPSTExport(target);
}

// ------------------------------------------------------------------ stop words

void CDlgExportPSTMultipleInPSTFiles::StopRunItself() {
  m_nForcedStop = 1;
  m_bOwnStop = true;
  SetStopProcessFlag(1);
  RequestWorkerStop();
}

void CDlgExportPSTMultipleInPSTFiles::ClearOwnStopAtFolderStart() {
  // Only a stop this worker set itself goes, and only while nobody confirmed a stop; a pause in
  // force (the page's question is open) is never cleared here.
  if (!m_bOwnStop || IsStopRequested()) return;
  RunControl->ClearStopAtFolderStart();
  m_bOwnStop = false;
}

// ------------------------------------------------------------------ rows

std::string CDlgExportPSTMultipleInPSTFiles::ExportColumnText() const {
  return "From Source Mailbox \"" + m_strCurrentStoreName + "\" To Target PST \"" + m_strCurrentPSTPath + "\" ";
}

ui::RowId CDlgExportPSTMultipleInPSTFiles::AddStatusRow(const std::string& folderText, const std::string& status) {
  return CBackupCopyWorker::AddStatusRow(ExportColumnText(), folderText, status);
}

void CDlgExportPSTMultipleInPSTFiles::AddFailedRow(const std::string& error) {
  CBackupCopyWorker::AddFailedRow(ExportColumnText(), m_strCurrentStoreName, error);
}

void CDlgExportPSTMultipleInPSTFiles::FinishCurrentRow() {
  if (m_currentRow == 0 || StatusGrid == nullptr) {
    m_currentRow = 0;
    return;
  }
  const std::string status = StatusGrid->GetText(m_currentRow, kExportColStatus);
  if (status != kStatusRowRunning && status != kStatusRowCompleted && status != kStatusRowSkipped) {
    if (RowColor) RowColor->SetRowFailed(m_currentRow);
  } else if (m_nForcedStop == 0) {
    SetRowStatus(m_currentRow, kStatusRowCompleted);
    if (RowColor) RowColor->SetRowCompleted(m_currentRow);
  } else {
    SetRowStatus(m_currentRow, kStatusRowSkipped);
    if (RowColor) RowColor->SetRowSkipped(m_currentRow);
  }
  if (RowColor) RowColor->RestoreRowColumns(m_currentRow);
  m_currentRow = 0;
}

// ------------------------------------------------------------------ the run

bool CDlgExportPSTMultipleInPSTFiles::OpenTarget(const std::string& path, std::string& error) {
  // The profile option is handed over afresh each time: an open may fill it with a temporary
  // profile of its own, which is gone again once the store is open.
  std::string profile = ProfileName;
  return m_pTarget->OpenPSTTarget(path, m_strCurrentStoreName, error, 0, CreateUnicodePST != 0, PSTPassword, profile);
}

bool CDlgExportPSTMultipleInPSTFiles::RefusesExistingTarget(std::string& error) {
  if (SourceTree == nullptr) return false;
  const ui::TreeItem root = TreeRoot();
  for (ui::TreeItem child = root ? TreeFirstChild(root) : 0; child; child = TreeNextSibling(child)) {
    const std::string source = TreeText(child);
    if (!source.empty() && win::IsSameFile(source, ExistingPSTPath)) {
      // Writing into a backup file while it is read as the source would change the backup itself.
      error = "The PST file \"" + ExistingPSTPath +
              "\" is one of the backup files being exported and cannot receive the export.";
      return true;
    }
  }
  return false;
}

void CDlgExportPSTMultipleInPSTFiles::RunPSTExport(CPSTTarget& target) {
  m_pTarget = &target;
  if (!m_pSlotPool) PrepareRun();
  std::string error;

  if (!ExistingPSTPath.empty()) {
    std::string text = ExistingPSTPath;
    const std::size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot > 1) text.resize(dot);
    const std::size_t slash = text.rfind('/');
    if (slash != std::string::npos && slash > 1) {
      m_strCurrentStoreName = text.substr(slash + 1);
      TargetFolderPath = text.substr(0, slash);
    }
    bool opened = false;
    if (!RefusesExistingTarget(error)) opened = OpenTarget(ExistingPSTPath, error);
    m_strCurrentPSTPath = ExistingPSTPath;
    if (!opened) {
      if (Prompt) Prompt(error, std::string(), ui::MsgButtons::Ok);  // the application's caption
      WaitAllWorkerSlots();
      m_pTarget = nullptr;
      return;
    }
  }

  const ui::TreeItem root = SourceTree != nullptr ? TreeRoot() : 0;
  for (ui::TreeItem child = root ? TreeFirstChild(root) : 0; child; child = TreeNextSibling(child)) {
    if (ShouldEndWalk()) break;
    m_strCurrentStoreName = TreeText(child);
    if (TreeChecked(child) || TreeHasCheckedDescendant(child)) {
      TreeExpand(child);
    }
    if (!TreeHasCheckedDescendant(child) || !OpenSourceStore(child)) continue;
    // After a full disk no target is opened: the walk only counts what is not written.
    if (!ExistingPSTPath.empty() || !RunEndReason().empty()) {
      ExportStoreFolders(child);
      continue;
    }
    m_pTarget->ClosePSTTarget();
    std::string base = m_strCurrentStoreName;
    std::string ext = "pst";
    const std::string name = MakeUniqueItemFileName(TargetFolderPath, base, ext);
    error.clear();
    const bool opened = OpenTarget(name, error);
    m_strCurrentPSTPath = name;
    if (opened) {
      // A new file: what a full one said of the last backup file's folders is over.
      m_strFileNotWritten.clear();
      ExportStoreFolders(child);
    } else {
      if (error.empty()) error = "Failed to open  " + m_strCurrentPSTPath;
      // A target the disk had no room for: no later one has room either.
      if (IsNotEnoughDiskCode(m_pTarget->ErrorCode())) {
        error = DiskFullReason(error);
        RunControl->EndReason.End(error);
      }
      AddFailedRow(error);
      // The file's checked folders are not written: their items count as failed, with the reason.
      m_strFileNotWritten = error;
      ExportStoreFolders(child);
      m_strFileNotWritten.clear();
    }
  }

  WaitAllWorkerSlots();
  FinishCurrentRow();
  m_pTarget->ClosePSTTarget();
  JoinCopyThreads();
  m_pTarget = nullptr;
}

bool CDlgExportPSTMultipleInPSTFiles::OpenSourceStore(ui::TreeItem item) {
  return OpenBackupFileStore(item, ExportColumnText(), m_strCurrentStoreName, "Failed to open  " + m_strCurrentStoreName);
}

void CDlgExportPSTMultipleInPSTFiles::ExportStoreFolders(ui::TreeItem storeItem) {
  WaitAllWorkerSlots();
  for (ui::TreeItem child = TreeFirstChild(storeItem); child; child = TreeNextSibling(child)) {
    if (ShouldEndWalk()) break;
    ExportFolderTree(child);
  }
  WaitAllWorkerSlots();
}

void CDlgExportPSTMultipleInPSTFiles::ExportFolderTree(ui::TreeItem item) {
  // A folder's own items go before those of its sub-folders.
  if (TreeChecked(item)) ExportFolder(item, false);
  for (ui::TreeItem child = TreeFirstChild(item); child; child = TreeNextSibling(child)) {
    if (ShouldEndWalk()) break;
    ExportFolderTree(child);
  }
}

bool CDlgExportPSTMultipleInPSTFiles::ExportFolder(ui::TreeItem item, bool afterSplit) {
  if (!afterSplit) WaitAllWorkerSlots();
  m_currentFolderItem = item;
  bool folderNode = false;
  std::string path;
  std::string classes;
  ui::CallOnUiThread([&] {
    folderNode = SourceTree->IsFolderNode(item);
    if (folderNode) path = SourceTree->GetFolderPath(item, classes);
  });
  if (!folderNode || StoreSession == nullptr) return true;

  SetLastStatusText(std::string());
  FinishCurrentRow();
  const std::string folderText = m_strCurrentStoreName + "\\" + win::ReplaceAll(path, kStoreFolderSeparator, "\\");
  const std::string notWritten = !m_strFileNotWritten.empty() ? m_strFileNotWritten : RunEndReason();
  if (!notWritten.empty()) {
    // Nothing of the folder is written: no target folder is made, and its items count as failed.
    const ui::RowId row = AddStatusRow(folderText, notWritten);
    if (RowColor) RowColor->SetRowRunning(row);
    CountFolderNotWritten(row, path, notWritten);
    return true;
  }
  m_currentRow = AddStatusRow(folderText, kStatusRowCreating);
  if (RowColor) RowColor->SetRowRunning(m_currentRow);

  std::string error;
  const bool made = m_pTarget->CreatePSTTargetFolderPath(path + kStoreFolderSeparator, classes + kStoreFolderSeparator, error);
  SetRowStatus(m_currentRow, kStatusRowRunning);
  // A level the target could not make leaves it without a current folder: every copy would fail
  // without a word, so the folder fails here with the reason.
  if (!made || m_pTarget->FolderHelper.m_currentFolder.m_lpDispatch == nullptr) {
    if (error.empty()) error = m_pTarget->FolderHelper.m_errorText;
    if (error.empty()) error = kFailedToAccessFolder;
    if (IsNotEnoughDiskCode(m_pTarget->FolderHelper.m_errorCode)) {
      // The disk had no room for the folder: the run ends, and the folder's items are not written
      // (after a split, the item loop counts what is left of them in this row).
      error = DiskFullReason(error);
      RunControl->EndReason.End(error);
      if (afterSplit) {
        CountItemsNotWritten(m_currentRow, 0, error);
      } else {
        const ui::RowId row = m_currentRow;
        m_currentRow = 0;
        CountFolderNotWritten(row, path, error);
      }
      return false;
    }
    SetRowStatus(m_currentRow, error);
    if (RowColor) {
      RowColor->SetRowFailed(m_currentRow);
      RowColor->RestoreRowColumns(m_currentRow);
    }
    m_currentRow = 0;
    return false;
  }
  if (afterSplit) return true;

  m_nForcedStop = 0;
  ClearOwnStopAtFolderStart();
  BindStoreSession();

  COleDispatchDriver folder;
  bool opened = false;
  for (int attempt = 1; attempt <= kFolderOpenTries; ++attempt) {
    opened = StoreSession->StoreSessionOpenFolder(path + kStoreFolderSeparator, folder, kStoreFolderSeparator, error);
    if (opened) break;
    if (WaitWhileWorkerPaused() != 0) break;
    PauseFor(FolderOpenRetryMs);
  }
  if (opened) {
    ExportFolderItems(folder);
    error.clear();
  }
  EndSourceFolder(folder, error);
  return true;
}

void CDlgExportPSTMultipleInPSTFiles::ExportFolderItems(COleDispatchDriver& folder) {
  COleDispatchDriver items;
  const int32_t count = OpenFolderItems(folder, items);
  bool ended = false;
  for (int32_t index = 1; index <= count; ++index) {
    if (IsStopRequested() || WaitWhileWorkerPaused() != 0) break;
    if (m_bTargetFull && !GoOnAfterFullTarget(items, index, count)) {
      ended = true;
      break;
    }
    // A split that meets a full disk ends the run rather than stopping it.
    if (RunEndReason().empty() && !SplitToNextPST() && RunEndReason().empty()) {
      StopRunItself();
      break;
    }
    if (!RunEndReason().empty()) {
      // A copy met a full disk: the rest of the folder is not written.
      WaitAllWorkerSlots();
      CountItemsNotWritten(m_currentRow, count - index + 1, RunEndReason());
      break;
    }
    HandOutItem(items, index, false);
  }
  // The folder's last copies may have found the file full.
  if (!ended && !IsStopRequested() && RunEndReason().empty()) {
    WaitAllWorkerSlots();
    if (m_bTargetFull) GoOnAfterFullTarget(items, count + 1, count);
  }
  ReleaseDispatchSafe(items);
  // The folder's last copies met the full disk: its row says so too.
  if (!RunEndReason().empty() && m_currentRow != 0) {
    WaitAllWorkerSlots();
    CountItemsNotWritten(m_currentRow, 0, RunEndReason());
  }
}

void CDlgExportPSTMultipleInPSTFiles::HandOutItem(COleDispatchDriver& items, int32_t index, bool again) {
  CWorkerSlot& slot = GetFreeWorkerSlot();
  slot.m_event.ResetEvent();
  CallForObject(items, rdo::Items::Item, DISPATCH_METHOD, slot.m_item, {com::Variant(index)});
  slot.m_nSourceIndex = index;
  slot.m_bHandedOutAgain = again ? 1 : 0;
  ProcessSourceItem(slot);
}

bool CDlgExportPSTMultipleInPSTFiles::GoOnAfterFullTarget(COleDispatchDriver& items, int32_t next, int32_t count) {
  WaitAllWorkerSlots();
  std::vector<int32_t> again;
  std::string reason;
  {
    std::lock_guard lock(m_fullLock);
    again.swap(m_itemsForNextFile);
    reason = m_strTargetFullReason;
    m_strTargetFullReason.clear();
    m_bTargetFull = false;
  }
  if (SplitPSTEnabled == 0) {
    // The file takes nothing more: neither the rest of this folder nor its target's later folders.
    CountItemsNotWritten(m_currentRow, count - next + 1, reason);
    m_strFileNotWritten = reason;
    return false;
  }
  if (!SplitToNextPST(true)) {
    // No next file: the items that waited for it are not written either.
    const std::string why = RunEndReason().empty() ? reason : RunEndReason();
    CountItemsNotWritten(m_currentRow, static_cast<int32_t>(again.size()), why);
    if (RunEndReason().empty()) StopRunItself();
    return false;
  }
  // The items that found the last file full go into the new one first, before any other item is
  // handed out: copied beside new items, one could find the new file full as well, and an item
  // handed out again fails when it does.
  for (int32_t index : again) HandOutItem(items, index, true);
  if (!again.empty()) WaitAllWorkerSlots();
  return true;
}

void CDlgExportPSTMultipleInPSTFiles::ProcessSourceItem(CWorkerSlot& slot) {
  HandOutSlot(slot, m_pTarget);
  if (slot.m_item.m_lpDispatch == nullptr) {
    StartCopyThread(slot);  // counted as a failed item
    return;
  }

  ST_RDO_ITEM_INFORMATION record;
  ReadItemRecord(slot.m_item, record);
  win::PumpWaitingMessages();

  std::string key;
  std::string dateText;
  BuildItemKey(record, key, dateText);
  // An item with a message id is found again by it: its copy carries no stamp.
  std::string identity = dateText;
  if (key.empty()) identity += record.strSubjectPrefix + record.strSubject;

  const bool filtered = IsSkippedByFilter(record);
  win::PumpWaitingMessages();

  slot.m_bSkipped = filtered ? 1 : 0;
  slot.m_strItemKey = identity;
  slot.m_strSubject = record.strSubject;
  StartCopyThread(slot);
}

void CDlgExportPSTMultipleInPSTFiles::CopyItemThreadProc(CWorkerSlot* slot) {
  CSlotFreeGuard<CWorkerSlot> setFree(*slot);
  if (slot->m_bSkipped == 0 && slot->m_item.m_lpDispatch != nullptr && slot->m_pCopyTarget != nullptr) {
    if (const std::string ended = RunEndReason(); !ended.empty()) {
      slot->m_strError = ended;  // the disk is full: the copy is not tried
    } else {
      CRDOFolderHelper helper;
      auto* target = static_cast<CPSTTarget*>(slot->m_pCopyTarget);
      SCODE failureCode = S_OK;
      slot->m_bCopied = CreateItemInTarget(helper, slot->m_strItemKey, slot->m_item,
                                           target->FolderHelper.m_currentFolder, slot->m_strError, &failureCode)
                            ? 1
                            : 0;
      EndRunAtFullDisk(*slot, failureCode);
      if (slot->m_bCopied == 0 && IsStoreFullCode(failureCode)) {
        // The file is at its largest size: nothing of the item is in it. With splitting the item
        // goes into the next file (once: an item the next file cannot take either fails).
        slot->m_strError = StoreFullReason(slot->m_strError);
        std::lock_guard lock(m_fullLock);
        if (m_strTargetFullReason.empty()) m_strTargetFullReason = slot->m_strError;
        m_bTargetFull = true;
        if (SplitPSTEnabled != 0 && slot->m_bHandedOutAgain == 0) {
          m_itemsForNextFile.push_back(slot->m_nSourceIndex);
          return;  // counted when it is copied again
        }
      }
    }
  }

  CountCopyOutcome(*slot);
}

bool CDlgExportPSTMultipleInPSTFiles::SplitToNextPST(bool now) {
  if (SplitPSTEnabled == 0) return true;
  m_nLastPSTSize = GetFileSize64(m_strCurrentPSTPath);
  if (m_nLastPSTSize < 0) {
    // A file whose size cannot be read is no smaller than the limit: it may be gone, and items
    // copied on would be lost without a word.
    WaitAllWorkerSlots();
    SetRowStatus(m_currentRow, "Failed to read the size of the PST file \"" + m_strCurrentPSTPath + "\".");
    return false;
  }
  if (m_nLastPSTSize < SplitPSTSizeBytes && !now) return true;
  WaitAllWorkerSlots();

  std::string base = m_strCurrentStoreName;
  std::string ext = "pst";
  std::string name = MakeUniqueItemFileName(TargetFolderPath, base, ext);
  std::string error;
  bool opened = false;
  for (int attempt = 1;; ++attempt) {
    const bool existed = IsFile(name);
    error.clear();
    if (OpenTarget(name, error)) {
      opened = true;
      break;
    }
    // What this attempt left behind goes at once, also when the user gives up; a file that was
    // there before the attempt is someone else's and stays.
    if (!existed && IsFile(name)) DeleteFileIfExists(name);
    // A file the disk has no room for gets no room by trying again: the run ends.
    if (IsNotEnoughDiskCode(m_pTarget->ErrorCode())) {
      RunControl->EndReason.End(DiskFullReason(error));
      break;
    }
    if (attempt > kSilentSplitTries) {
      const int answer =
          Prompt ? Prompt(error + "\n\r\n\rDo you want to try again?", "Confirmation", ui::MsgButtons::YesNo) : ui::IDNO;
      if (answer != ui::IDYES) break;
    }
    PauseFor(SplitRetryMs);
    base = m_strCurrentStoreName;
    ext = "pst";
    name = MakeUniqueItemFileName(TargetFolderPath, base, ext);
  }
  m_strCurrentPSTPath = name;
  if (!opened) return false;
  return ExportFolder(m_currentFolderItem, true);
}
