/*
 * Supplies the steps that an export worker's walk is built from: reading the check tree, opening a
 * backup file's store and folders, reading item headers, filtering, and passing items to copy
 * threads. PrepareRun has to come first, since it makes the slot pool and links stop and pause
 * states to the store session. For an item the walk takes a free slot, fills it through
 * HandOutSlot and starts its thread, which reports back through CountCopyOutcome. The walk and the
 * copy threads share the found and processed counters, the grid row and the last status text, with
 * the counter gate keeping their updates together.
 */
#include "restore_console/export/run/BackupCopyWorker.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "common/filter/ExportFilterSetting.h"
#include "common/records/RDOItemInformation.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/workers/GridRowStatusColor.h"

CBackupCopyWorker::CBackupCopyWorker() : m_pCounterLock(std::make_unique<CPauseGate>()) {
  // The status text and the stop flag are reached through free functions, not members, so what an
  // earlier run left there is cleared before this one starts.
  SetLastStatusText(std::string());
  SetStopProcessFlag(0);
}

CBackupCopyWorker::~CBackupCopyWorker() {
  // The copy threads end first, then the pool they free their slots in, then the lock they hold;
  // the base posts the completion notice to the page after that.
  JoinCopyThreads();
  m_pSlotPool.reset();
  m_pCounterLock.reset();
}

// Grid and session are each optional here. Calling it again keeps the existing color helper and
// pool and only resets the colors and the link to the session.
void CBackupCopyWorker::PrepareRun() {
  if (StatusGrid != nullptr) {
    if (!RowColor) RowColor = std::make_unique<CGridRowStatusColor>(*StatusGrid);
    RowColor->Reset();
    for (int col = kCopyColFirst; col <= kCopyColFailed; ++col) RowColor->AddColumn(col);
    RowColor->SetStatusColumn(kCopyColStatus);
  }
  if (!m_pSlotPool) m_pSlotPool = std::make_unique<CWorkerSlotPool>(kCopySlots);
  if (StoreSession != nullptr) {
    CBackupStoreSession* session = StoreSession;
    // The lambda keeps its own copy of the session pointer, so that session must stay alive as
    // long as states can be forwarded to it.
    RunControl->SetForward([session](int32_t state) { session->SetStoreSessionState(state); });
    ForwardStopState();
  }
}

bool CBackupCopyWorker::OnInitDialog() {
  if (!CExportWorkerDialog::OnInitDialog()) return false;
  PrepareRun();
  return true;
}

// ------------------------------------------------------------------ stop words

bool CBackupCopyWorker::ShouldEndWalk() { return IsStopRequested() || WaitWhileWorkerPaused() != 0; }

void CBackupCopyWorker::ForwardStopState() {
  if (StoreSession != nullptr) StoreSession->SetStoreSessionState(RunControl->GetStopProcessState());
}

// Messages are handled only after the whole sleep, and a stop does not shorten it, so callers
// should keep the pauses short and test for a stop themselves.
void CBackupCopyWorker::PauseFor(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  win::PumpWaitingMessages();
}

// ------------------------------------------------------------------ the check tree

ui::TreeItem CBackupCopyWorker::TreeRoot() {
  // Without a tree the result is 0, and TreeChildren answers 0 with an empty list. The other tree
  // helpers use SourceTree unchecked, so a walk must begin here.
  ui::TreeItem item = 0;
  if (SourceTree != nullptr) ui::CallOnUiThread([&] { item = SourceTree->Tree().GetRootItem(); });
  return item;
}

ui::TreeItem CBackupCopyWorker::TreeFirstChild(ui::TreeItem item) {
  ui::TreeItem child = 0;
  ui::CallOnUiThread([&] { child = SourceTree->Tree().GetChildItem(item); });
  return child;
}

ui::TreeItem CBackupCopyWorker::TreeNextSibling(ui::TreeItem item) {
  ui::TreeItem next = 0;
  ui::CallOnUiThread([&] { next = SourceTree->Tree().GetNextSiblingItem(item); });
  return next;
}

// Fetches all children in one trip to the user-interface thread, so the caller loops over a copy
// of the list and not over the live tree.
std::vector<ui::TreeItem> CBackupCopyWorker::TreeChildren(ui::TreeItem item) {
  std::vector<ui::TreeItem> children;
  if (item != 0) ui::CallOnUiThread([&] { children = SourceTree->Tree().GetChildren(item); });
  return children;
}

std::string CBackupCopyWorker::TreeText(ui::TreeItem item) {
  std::string text;
  ui::CallOnUiThread([&] { text = SourceTree->Tree().GetItemText(item); });
  return text;
}

bool CBackupCopyWorker::TreeChecked(ui::TreeItem item) {
  bool checked = false;
  ui::CallOnUiThread([&] { checked = SourceTree->Tree().GetCheck(item); });
  return checked;
}

bool CBackupCopyWorker::TreeHasCheckedDescendant(ui::TreeItem item) {
  bool checked = false;
  ui::CallOnUiThread([&] { checked = SourceTree->Tree().HasCheckedDescendant(item); });
  return checked;
}

void CBackupCopyWorker::TreeExpand(ui::TreeItem item) {
  ui::CallOnUiThread([&] { SourceTree->ExpandSourceItem(item, false); });
}

// ------------------------------------------------------------------ rows

ui::RowId CBackupCopyWorker::AddStatusRow(const std::string& first, const std::string& folder,
                                          const std::string& status) {
  // Row 0 stands for "no row" throughout; the functions that write to a row test for it, so a run
  // without a grid still counts its items.
  if (StatusGrid == nullptr) return 0;
  std::vector<ui::Cell> cells(kCopyColStatus + 1);
  cells[kCopyColFirst] = ui::CellValue(first);
  cells[kCopyColFolder] = ui::CellValue(folder);
  // The number cells start as a 32-bit zero because CountCopyOutcome and CountItemsNotWritten
  // later add to them in place.
  for (int col = kCopyColItemCount; col <= kCopyColFailed; ++col) cells[col] = ui::CellValue(int32_t{0});
  cells[kCopyColStatus] = ui::CellValue(status);
  const ui::RowId row = StatusGrid->AddRow(std::move(cells));
  StatusGrid->SetCaretRow(row);
  return row;
}

// For a source that never gets as far as being walked: the row passes through running and failed
// at once and does not become m_currentRow.
void CBackupCopyWorker::AddFailedRow(const std::string& first, const std::string& folder, const std::string& status) {
  const ui::RowId row = AddStatusRow(first, folder, status);
  if (row == 0 || !RowColor) return;
  RowColor->SetRowRunning(row);
  RowColor->SetRowFailed(row);
  RowColor->RestoreRowColumns(row);
}

void CBackupCopyWorker::SetRowStatus(ui::RowId row, const std::string& status) {
  if (StatusGrid != nullptr && row != 0) StatusGrid->SetValue(row, kCopyColStatus, status);
}

std::string CBackupCopyWorker::ProgressText(int32_t processed, int32_t found) {
  return "Process " + std::to_string(processed) + " of " + std::to_string(found) + " Item";
}

// ------------------------------------------------------------------ the walk

bool CBackupCopyWorker::OpenBackupFileStore(ui::TreeItem node, const std::string& rowFirst,
                                            const std::string& rowFolder, const std::string& failedText) {
  if (StoreSession == nullptr) return false;
  std::string error;
  const bool opened = StoreSession->OpenBackupStore(error, 0, TreeText(node));
  if (!opened) {
    // The reason is taken from the first source that has one: the session's error, then the last
    // status text, then the caller's general text. This must be read before the text is cleared
    // below.
    if (error.empty()) error = GetLastStatusText();
    if (error.empty()) error = failedText;
    AddFailedRow(rowFirst, rowFolder, error);
  }
  // CountCopyOutcome writes a status only when it differs from this text, so a leftover from
  // opening the store could keep the first status out of the row.
  SetLastStatusText(std::string());
  return opened;
}

// Needs a session. EndSourceFolder and CountFolderNotWritten take the windows away again once the
// folder is done.
void CBackupCopyWorker::BindStoreSession() {
  StoreSession->SetStoreSessionWindows(GetSafeHwnd(), GetSafeHwnd());
  ForwardStopState();
}

// An empty error leaves the row's status and color as they are; the folder is released and the
// windows are cleared either way.
void CBackupCopyWorker::EndSourceFolder(COleDispatchDriver& folder, const std::string& error) {
  if (!error.empty() && m_currentRow != 0) {
    SetRowStatus(m_currentRow, error);
    if (RowColor) RowColor->SetRowFailed(m_currentRow);
  }
  ReleaseDispatchSafe(folder);
  StoreSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
}

// A folder whose items or count cannot be read gives 0, the same as an empty one. The caller
// releases `items`.
int32_t CBackupCopyWorker::OpenFolderItems(COleDispatchDriver& folder, COleDispatchDriver& items) {
  int32_t count = 0;
  CallForObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
  if (items.m_lpDispatch != nullptr) {
    CallAndCatch([&] { items.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &count); });
  }
  return count;
}

// ------------------------------------------------------------------ items

void CBackupCopyWorker::HandOutSlot(CWorkerSlot& slot, void* copyTarget) {
  // Counted before the copy thread is started, so the processed number cannot run ahead of the
  // found number in the progress text.
  m_nItemsFound.fetch_add(1);
  win::PumpWaitingMessages();
  slot.m_pCopyTarget = copyTarget;
  slot.m_hOwnerWindow = GetSafeHwnd();
  slot.m_pProgressLabel = StatusTextWnd;
  slot.m_pGrid = StatusGrid;
  // The slot carries its own copy of the row, so the copy thread counts into the right row without
  // reading m_currentRow.
  slot.m_nGridRow = m_currentRow;
}

bool CBackupCopyWorker::SkipsDuplicates() const {
  return FilterSettings != nullptr && FilterSettings->nSkipDuplicates != 0;
}

// The full header is read only when the filter or the duplicate check needs it; otherwise the
// lighter subject read will do.
void CBackupCopyWorker::ReadItemRecord(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  if (IsExportFilterOn(FilterSettings) || SkipsDuplicates()) {
    CBackupStoreSession::GetStoreItemHeader(item, record);
  } else {
    CBackupStoreSession::GetStoreItemSubjectInfo(item, record);
  }
  if (record.strInternetMessageId.empty() && record.strEntryId.empty()) {
    // The entry id of an item read for its subject only: it keeps the identity of an item without
    // a message id and without dates apart from every other item of its subject.
    std::string value;
    if (CallAndCatch([&] { item.InvokeHelper(rdo::Item::EntryId, DISPATCH_PROPERTYGET, VT_BSTR, &value); })) {
      record.strEntryId = value;
    }
  }
}

bool CBackupCopyWorker::IsSkippedByFilter(const ST_RDO_ITEM_INFORMATION& record) const {
  std::string dateShown;
  COleDateTime itemDate;
  double raw = 0.0;
  GetItemDateText(record, dateShown, itemDate, raw, kDefaultItemDateFormat);
  // Only the date value matters here; the formatted text and the raw number are by-products of
  // GetItemDateText.
  return IsItemSkippedByFilter(FilterSettings, record.strMessageClass, record.strSenderName, itemDate);
}

// ------------------------------------------------------------------ copy threads

CWorkerSlot& CBackupCopyWorker::GetFreeWorkerSlot() { return m_pSlotPool->AcquireFreeSlot(); }

void CBackupCopyWorker::WaitAllWorkerSlots() {
  if (m_pSlotPool) m_pSlotPool->WaitUntilAllFree();
}

// Finds the slot by its address. The index also picks the slot's thread in m_copyThreads; -1 means
// the slot is not from this pool.
int CBackupCopyWorker::SlotIndex(const CWorkerSlot& slot) const {
  for (int index = 0; index < kMaxWorkerSlots; ++index) {
    if (&m_pSlotPool->GetSlot(index) == &slot) return index;
  }
  return -1;
}

void CBackupCopyWorker::StartCopyThread(CWorkerSlot& slot) {
  const int found = SlotIndex(slot);
  if (found < 0) return;
  const auto index = static_cast<std::size_t>(found);
  // The slot is free again only after its last thread's last act: that thread is at its end.
  if (m_copyThreads[index].joinable()) m_copyThreads[index].join();
  try {
    // Assigning to a std::thread that is still joinable ends the program, hence the join above.
    // The call is virtual, so the derived worker's copy procedure runs.
    m_copyThreads[index] = std::thread(&CBackupCopyWorker::CopyItemThreadProc, this, &slot);
  } catch (const std::system_error&) {
    CopyItemThreadProc(&slot);  // no thread to be had: the copy runs here
  }
}

void CBackupCopyWorker::JoinCopyThreads() {
  for (std::thread& thread : m_copyThreads) {
    if (thread.joinable()) thread.join();
  }
}

void CBackupCopyWorker::CountCopyOutcome(CWorkerSlot& slot) {
  // The gate is held to the end, so the numbers in the progress text and the compare-and-set of
  // the status text are not mixed up between copy threads.
  CPauseGatePass pass(*m_pCounterLock);
  ui::GridModel* grid = slot.m_pGrid;
  const ui::RowId row = slot.m_nGridRow;
  if (grid != nullptr && row != 0) grid->AddToNumber(row, kCopyColItemCount, 1);
  // fetch_add returns the old value: with 7 processed and 12 found, this gives 8 and the label
  // reads "Process 8 of 12 Item".
  const int32_t processed = m_nItemsProcessed.fetch_add(1) + 1;
  if (slot.m_pProgressLabel != nullptr) slot.m_pProgressLabel->Set(ProgressText(processed, m_nItemsFound.load()));
  if (grid != nullptr && row != 0) {
    // Skipped is tested first, so an item counts in exactly one of the filtered, processed and
    // failed columns.
    if (slot.m_bSkipped != 0) {
      grid->AddToNumber(row, kCopyColFiltered, 1);
    } else if (slot.m_bCopied != 0) {
      grid->AddToNumber(row, kCopyColProcessed, 1);
    } else {
      grid->AddToNumber(row, kCopyColFailed, 1);
    }
    std::string text = kStatusRowRunning;
    if (slot.m_bCopied == 0 && !slot.m_strError.empty()) text = slot.m_strError;
    // Repeated identical errors write the cell once; the next copied item puts the running text
    // back.
    if (text != GetLastStatusText()) {
      grid->SetValue(row, kCopyColStatus, text);
      SetLastStatusText(text);
    }
  }
}

// ------------------------------------------------------------------ what is not written

void CBackupCopyWorker::CountItemsNotWritten(ui::RowId row, int32_t items, const std::string& reason) {
  // Found and processed grow by the same amount: 5 items at 10 of 10 give 15 of 15. With no items
  // the row is still marked failed with the reason.
  if (items > 0) {
    CPauseGatePass pass(*m_pCounterLock);
    m_nItemsFound.fetch_add(items);
    const int32_t processed = m_nItemsProcessed.fetch_add(items) + items;
    if (StatusTextWnd != nullptr) StatusTextWnd->Set(ProgressText(processed, m_nItemsFound.load()));
    if (StatusGrid != nullptr && row != 0) {
      StatusGrid->AddToNumber(row, kCopyColItemCount, items);
      StatusGrid->AddToNumber(row, kCopyColFailed, items);
    }
  }
  if (row == 0) return;
  SetRowStatus(row, reason);
  if (RowColor) RowColor->SetRowFailed(row);
}

void CBackupCopyWorker::CountFolderNotWritten(ui::RowId row, const std::string& sourcePath, const std::string& reason) {
  int32_t count = 0;
  if (StoreSession != nullptr) {
    BindStoreSession();
    std::string error;
    COleDispatchDriver folder;
    // The folder is opened just to learn its item count. If that fails the count stays 0 and the
    // row shows only the reason.
    if (StoreSession->StoreSessionOpenFolder(sourcePath + kStoreFolderSeparator, folder, kStoreFolderSeparator, error)) {
      COleDispatchDriver items;
      count = OpenFolderItems(folder, items);
      ReleaseDispatchSafe(items);
    }
    ReleaseDispatchSafe(folder);
    StoreSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
  }
  CountItemsNotWritten(row, count, reason);
  if (RowColor && row != 0) RowColor->RestoreRowColumns(row);
}

// Acts only on an item that was not copied and failed with a disk-full code. It rewrites the
// slot's error, so it has to run before CountCopyOutcome for the row to show that reason.
bool CBackupCopyWorker::EndRunAtFullDisk(CWorkerSlot& slot, SCODE failureCode) {
  if (slot.m_bCopied != 0 || !IsNotEnoughDiskCode(failureCode)) return false;
  slot.m_strError = DiskFullReason(slot.m_strError);
  RunControl->EndReason.End(slot.m_strError);
  return true;
}

std::string CBackupCopyWorker::RunEndReason() const {
  return RunControl->EndReason.IsEnded() ? RunControl->EndReason.Reason() : std::string();
}
