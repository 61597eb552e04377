/*
 * Walks the checked folders of the source tree and hands each item that passes the filter to
 * SaveFilteredItem. RunSave takes the backup files in turn: each is prepared and opened,
 * WalkFolders goes down its tree, and SaveFolder gives one folder a status row and reads its
 * items. The tree is touched only inside CallOnUiThread. m_currentRow is the row that counts and
 * texts go to, with 0 for none. A full disk sets RunControl->EndReason, after which no more items
 * are fetched and the rest are counted as failed.
 */
#include "restore_console/export/disk/DiskSaveWorker.h"

#include <chrono>
#include <thread>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/disk/DiskSaveNames.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/fetch/LastStatusText.h"

namespace {

// An item whose fetch failed for a reason that may pass is tried this often.
constexpr int kFetchAttempts = 11;

}  // namespace

std::string FormatProcessedItemsText(int32_t processed, int32_t counted) {
  return "Process " + std::to_string(processed) + " of " + std::to_string(counted) + " Item";
}

CDiskSaveWorker::CDiskSaveWorker(const GridLayout& layout) : m_layout(layout) {}

CDiskSaveWorker::~CDiskSaveWorker() = default;

bool CDiskSaveWorker::OnInitDialog() {
  if (!CExportWorkerDialog::OnInitDialog()) return false;
  // The stop state goes on to the session, whose own waits poll it.
  if (CBackupStoreSession* session = StoreSession)
    RunControl->SetForward([session](int32_t state) { session->SetStoreSessionState(state); });
  if (RowColor) {
    RowColor->Reset();
    // The running columns end before the status column: with a first running column of 3 and a
    // status column of 7, columns 3 to 6 are added.
    for (int column = m_layout.firstRunningColumn; column < m_layout.statusColumn; ++column) RowColor->AddColumn(column);
    RowColor->SetStatusColumn(m_layout.statusColumn);
  }
  return true;
}

void CDiskSaveWorker::ExportWorkerProc() { RunSave(); }

win::LRESULT CDiskSaveWorker::OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == WM_EXPORT_PROGRESS) {
    // A count of zero or less is read as 1, so a message sent without a count stands for one item.
    OnExportProgress(wParam, lParam > 0 ? static_cast<int32_t>(lParam) : 1);
    return 0;
  }
  return CExportWorkerDialog::OnMessage(message, wParam, lParam);
}

void CDiskSaveWorker::RunSave() {
  ui::TreeItem root = 0;
  std::vector<ui::TreeItem> files;
  if (SourceTree != nullptr) {
    // The list is copied on the UI thread, so the loop below can run without holding on to the
    // tree.
    ui::CallOnUiThread([&] {
      root = SourceTree->Tree().GetRootItem();
      if (root) files = SourceTree->Tree().GetChildren(root);
    });
  }
  for (ui::TreeItem file : files) {
    if (IsStopRequested()) break;
    if (WaitWhileWorkerPaused() != kRunStateRun) break;
    bool hasChecked = false;
    ui::CallOnUiThread([&] {
      ui::TreeModel& tree = SourceTree->Tree();
      CurrentSourceText = tree.GetItemText(file);
      // The question about checked folders is asked again after the expansion, so that folders the
      // expansion adds are seen too.
      if (tree.GetCheck(file) || tree.HasCheckedDescendant(file)) SourceTree->ExpandSourceItem(file, false);
      hasChecked = tree.HasCheckedDescendant(file);
    });
    // A file without a checked folder below it is passed over: no target folder, no row.
    if (hasChecked && PrepareSourceFile(file)) WalkFolders(file);
  }
  // A folder's row is closed when the next folder starts; the last one has no successor and is
  // closed here, also after a stop.
  FinishCurrentRow();
}

bool CDiskSaveWorker::PrepareSourceFile(ui::TreeItem item) {
  std::string text;
  ui::CallOnUiThread([&] { text = SourceTree->Tree().GetItemText(item); });
  // After a full disk no level is made: the walk only counts what is not written.
  FileTargetFolder = RunEnded() ? TargetFolderPath : disk_save::MakeSourceFileTarget(TargetFolderPath, text);
  // For example, "<<SF>> - <<TF>>" with the source "/b/A.pst" and the target "/out/A-pst" becomes
  // "/b/A.pst - /out/A-pst".
  RowDescription = win::ReplaceAll(win::ReplaceAll(m_layout.rowDescription, "<<SF>>", text), "<<TF>>", FileTargetFolder);
  return OpenSourceStore(item);
}

bool CDiskSaveWorker::OpenSourceStore(ui::TreeItem item) {
  if (!item || StoreSession == nullptr) return false;
  std::string path;
  ui::CallOnUiThread([&] { path = SourceTree->Tree().GetItemText(item); });
  std::string error;
  const bool opened = StoreSession->OpenBackupStore(error, 0, path);
  if (!opened) {
    // The row shows the first text there is: the session's error, the last status text, or the
    // general sentence.
    if (error.empty()) error = GetLastStatusText();
    if (error.empty()) error = "Failed to open  " + CurrentSourceText;
    std::vector<ui::Cell> cells;
    cells.emplace_back(RowDescription);
    cells.emplace_back(CurrentSourceText);
    cells.emplace_back(std::string());
    for (int column = 3; column < m_layout.statusColumn; ++column) cells.emplace_back(0);
    cells.emplace_back(error);
    // This row is not stored in m_currentRow, so no item is ever counted in it.
    const ui::RowId row = AppendRow(std::move(cells));
    if (RowColor) {
      RowColor->SetRowRunning(row);
      RowColor->SetRowFailed(row);
      RowColor->RestoreRowColumns(row);
    }
  }
  // Cleared on success and failure alike, so that a later file's failure cannot pick up this
  // file's text.
  SetLastStatusText(std::string());
  return opened;
}

void CDiskSaveWorker::WalkFolders(ui::TreeItem item) {
  bool checked = false;
  std::vector<ui::TreeItem> children;
  ui::CallOnUiThread([&] {
    checked = SourceTree->Tree().GetCheck(item);
    children = SourceTree->Tree().GetChildren(item);
  });
  // A folder is saved before its children, and an unchecked folder is passed over while its
  // children are still visited.
  if (checked) SaveFolder(item);
  for (ui::TreeItem child : children) {
    // A stop returns from this level, and each level above meets the same test before its next
    // child, so the whole recursion unwinds.
    if (IsStopRequested() || WaitWhileWorkerPaused() != kRunStateRun) return;
    WalkFolders(child);
  }
}

void CDiskSaveWorker::SaveFolder(ui::TreeItem item) {
  if (StoreSession == nullptr) return;
  bool folderNode = false;
  std::string fromStore, below, classes;
  ui::CallOnUiThread([&] {
    const ui::TreeModel& tree = SourceTree->Tree();
    // The backup directory, a backup file (a child of the root) and a store's top folder hold no items.
    folderNode = SourceTree->IsFolderNode(item) && tree.GetParentItem(item) != tree.GetRootItem();
    if (!folderNode) return;
    // Two paths are needed: fromStore makes the target levels and the shown source, while `below`
    // is the one the session opens.
    fromStore = SourceTree->GetFolderPathFromStore(item);
    below = SourceTree->GetFolderPath(item, classes);
  });
  if (!folderNode) return;
  SetLastStatusText(std::string());
  // The previous folder's row must be closed before the new one becomes current, or its final
  // status would never be set.
  FinishCurrentRow();

  FolderTargetFolder = FileTargetFolder;
  std::string shown = FileTargetFolder;
  if (HierarchyByFolderName == 1 && !fromStore.empty() && !RunEnded()) {
    std::string relative;
    const std::string made = disk_save::MakeFolderPathTarget(FileTargetFolder, fromStore, relative);
    // The target moves only when every level could be made; otherwise the files go straight into
    // the backup file's folder, and the grid shows that folder.
    if (!made.empty()) {
      FolderTargetFolder = made;
      shown = relative;
    }
  }
  // Called when FolderTargetFolder is settled but no row is current yet.
  OnFolderStart();
  std::vector<ui::Cell> cells;
  cells.emplace_back(RowDescription);
  cells.emplace_back(disk_save::ShownSourceFolder(fromStore));
  cells.emplace_back(shown);
  for (int column = 3; column < m_layout.statusColumn; ++column) cells.emplace_back(0);
  cells.emplace_back(std::string(kStatusRowRunning));
  const ui::RowId row = AppendRow(std::move(cells));
  // From here on counts and failure texts go to this row, until FinishCurrentRow takes it back.
  m_currentRow = row;
  if (RowColor) RowColor->SetRowRunning(row);

  WaitWhileWorkerPaused();
  // A stop confirmed meanwhile: the folder is not read, and its row is finished with the run.
  if (IsStopRequested()) return;
  // Comes after the stop test above, so a stop requested by then has already ended the folder.
  RunControl->ClearStopAtFolderStart();
  // The session holds this window only while the folder is read; the handles are cleared again at
  // the end.
  StoreSession->SetStoreSessionWindows(GetSafeHwnd(), GetSafeHwnd());
  std::string error;
  COleDispatchDriver folder;
  if (StoreSession->StoreSessionOpenFolder(below + kStoreFolderSeparator, folder, kStoreFolderSeparator, error)) {
    SaveFolderItems(folder);
    // Text left over from an open that succeeded must not mark the row as failed.
    error.clear();
  }
  if (!error.empty()) {
    StatusGrid->SetValue(row, m_layout.statusColumn, error);
    if (RowColor) RowColor->SetRowFailed(row);
  }
  ReleaseDispatchSafe(folder);
  StoreSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
}

void CDiskSaveWorker::SaveFolderItems(COleDispatchDriver& folder) {
  COleDispatchDriver items;
  int32_t count = 0;
  if (CallForObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items) && items.m_lpDispatch != nullptr) {
    int32_t value = 0;
    if (CallAndCatch([&] { items.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &value); })) count = value;
  }
  // The collection is indexed from 1, so the last index is `count` itself.
  for (int32_t i = 1; i <= count; ++i) {
    if (WaitWhileWorkerPaused() != kRunStateRun) break;
    // With 10 items and the end seen at i = 4, count - i + 1 gives 7: items 4 to 10, as the fourth
    // has not been fetched yet.
    if (RunEnded()) {
      // A full disk: nothing more is written, and the rest of the folder counts as failed.
      CountNotWritten(count - i + 1);
      break;
    }
    COleDispatchDriver item;
    const CallOutcome fetched = FetchItem(items, i, item);
    // An item that could not be fetched goes through here as well, with the reason, so that it is
    // counted like the others.
    SaveFolderItem(item, fetched.text);
    ReleaseDispatchSafe(item);
  }
  ReleaseDispatchSafe(items);
}

CallOutcome CDiskSaveWorker::FetchItem(COleDispatchDriver& items, int32_t index, COleDispatchDriver& item) {
  CallOutcome fetched;
  // At most 11 tries with 10 waits between them. A stop ends the tries early, and the outcome of
  // the last try is returned.
  for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
    fetched = CallForObject(items, rdo::Items::Item, DISPATCH_METHOD, item, {index});
    if (fetched && item.m_lpDispatch != nullptr) break;
    // A damaged item of a backup file does not mend itself: only a failure that may pass is worth
    // another try.
    if (!IsPassingFailureCode(fetched.code) || attempt == kFetchAttempts ||
        WaitWhileWorkerPaused() != kRunStateRun)
      break;
    m_fetchRetries.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(ItemFetchRetryMs));
  }
  return fetched;
}

void CDiskSaveWorker::CountNotWritten(int32_t count) {
  // A zero must not be sent: OnMessage would read it as one item.
  if (count > 0) {
    SendProgress(EXPORT_ITEM_COUNTED, count);
    SendProgress(EXPORT_ITEM_FAILED, count);
  }
  const ui::RowId row = m_currentRow.load();
  if (row == 0 || StatusGrid == nullptr) return;
  // Replacing the running text is also what makes FinishCurrentRow close the row as failed.
  StatusGrid->SetValue(row, m_layout.statusColumn, RunEndReason());
  if (RowColor) RowColor->SetRowFailed(row);
}

void CDiskSaveWorker::NoteSaveFailure(const disk_save::SaveFailure& failure) {
  // The end of the run is recorded before the row is looked at, so it holds even when there is no
  // row to write to.
  if (failure.diskFull) RunControl->EndReason.End(failure.text);
  const ui::RowId row = m_currentRow.load();
  if (row == 0 || StatusGrid == nullptr || failure.text.empty()) return;
  StatusGrid->SetValue(row, m_layout.statusColumn, failure.text);
}

// Puts the running text back after an earlier item's failure, so a folder whose later items went
// well can still finish as completed. Once the run has ended nothing is changed, which keeps the
// reason on show.
void CDiskSaveWorker::NoteSaved() {
  const ui::RowId row = m_currentRow.load();
  if (row == 0 || StatusGrid == nullptr || RunEnded()) return;
  if (StatusGrid->GetText(row, m_layout.statusColumn) != kStatusRowRunning) {
    StatusGrid->SetValue(row, m_layout.statusColumn, std::string(kStatusRowRunning));
  }
}

std::string CDiskSaveWorker::RunEndReason() const {
  return RunControl->EndReason.IsEnded() ? RunControl->EndReason.Reason() : std::string();
}

void CDiskSaveWorker::FinishCurrentRow() {
  // Taking the row and leaving 0 is one atomic step, so a second call finds nothing to finish.
  const ui::RowId row = m_currentRow.exchange(0);
  if (!row || StatusGrid == nullptr) return;
  // The status text itself carries the outcome: still running means completed, and any other text
  // is a failure reason that stays as it is.
  if (StatusGrid->GetText(row, m_layout.statusColumn) == kStatusRowRunning) {
    StatusGrid->SetValue(row, m_layout.statusColumn, std::string(kStatusRowCompleted));
    if (RowColor) RowColor->SetRowCompleted(row);
  } else if (RowColor) {
    RowColor->SetRowFailed(row);
  }
  if (RowColor) RowColor->RestoreRowColumns(row);
}

ui::RowId CDiskSaveWorker::AppendRow(std::vector<ui::Cell> cells) {
  if (StatusGrid == nullptr) return 0;
  // A row has a cell for every column of the page's grid.
  const std::size_t columns = static_cast<std::size_t>(StatusGrid->GetColumnCount());
  if (cells.size() < columns) cells.resize(columns);
  return StatusGrid->AddRow(std::move(cells));
}

void CDiskSaveWorker::SaveFolderItem(COleDispatchDriver& item, const std::string& fetchError) {
  win::PumpWaitingMessages();
  if (item.m_lpDispatch == nullptr) {
    // An item that cannot be read is one of the folder's items all the same: counted once, failed.
    SendProgress(EXPORT_ITEM_COUNTED);
    SendProgress(EXPORT_ITEM_FAILED);
    // diskFull is false here: an item that cannot be read fails alone and does not end the run.
    NoteSaveFailure({fetchError.empty() ? std::string("The item could not be read") : fetchError, false});
    AfterItem();
    return;
  }
  ST_RDO_ITEM_INFORMATION header;
  InitRDOItemInformation(header);
  CBackupStoreSession::GetStoreItemHeader(item, header);
  win::PumpWaitingMessages();
  if (IsFilteredOut(header)) {
    SendProgress(EXPORT_ITEM_FILTERED);  // neither the item nor its attachments are read
    NoteSaved();
  } else {
    win::PumpWaitingMessages();
    SaveFilteredItem(item, header);
  }
  // Both branches come through here, so the header is freed once; the early return above leaves
  // before it exists.
  FreeRDOItemInformation(header);
  AfterItem();
}

// Besides answering, this counts the item, so it must be called exactly once for each: a second
// call would count it twice. The date text is not used, only the date that the same call fills in
// for the filter.
bool CDiskSaveWorker::IsFilteredOut(const ST_RDO_ITEM_INFORMATION& header) {
  std::string text;
  COleDateTime date;
  double raw = 0;
  GetItemDateText(header, text, date, raw, std::string());
  const bool skip = IsItemSkippedByFilter(FilterSettings, header.strMessageClass, header.strSenderName, date);
  win::PumpWaitingMessages();
  SendProgress(EXPORT_ITEM_COUNTED);
  return skip;
}

std::string CDiskSaveWorker::DateLevel(const std::string& folder, const ST_RDO_ITEM_INFORMATION& header) {
  if (HierarchyByMessageDate != 1) return folder;
  const std::string name = disk_save::DateLevelName(header, HierarchyDateFormat);
  if (name.empty()) return folder;  // an item without a date gets no date level
  const std::string level = disk_save::MakeNamedLevel(folder, name);
  // A level that cannot be made does not stop the save: the item goes into the folder above.
  return level.empty() ? folder : level;
}

void CDiskSaveWorker::SendProgress(win::WPARAM code, int32_t count) {
  // SendMessage returns only after the window has handled the message, so counts arrive in the
  // order they are sent.
  win::SendMessage(GetSafeHwnd(), WM_EXPORT_PROGRESS, code, static_cast<win::LPARAM>(count));
}

void CDiskSaveWorker::AfterItem() {
  // Runs after each item, so a requested stop becomes the run's stop state between items and not
  // in the middle of one.
  if (IsStopRequested()) SetStopProcessFlag(kRunStateStop);
}

void CDiskSaveWorker::IncrementCountCell(int column, int32_t count) {
  const ui::RowId row = m_currentRow.load();
  // A count that arrives while no row is current has no cell to go to and is dropped.
  if (!row || StatusGrid == nullptr) return;
  StatusGrid->AddToNumber(row, column, count);
}

void CDiskSaveWorker::ShowProcessedItems() {
  // With 3 processed of 10 counted the line reads "Process 3 of 10 Item"; a page without a status
  // line gets nothing.
  if (StatusTextWnd != nullptr) StatusTextWnd->Set(FormatProcessedItemsText(ItemsProcessed, ItemsCounted));
}
