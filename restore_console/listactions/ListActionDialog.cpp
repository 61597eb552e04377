#include "restore_console/listactions/ListActionDialog.h"

#include <map>
#include <unordered_set>

#include "common/session/ComErrorText.h"
#include "platform/win/Text.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/store/BackupStoreSession.h"

static_assert(kListColSubject == kColSubject && kListColEntryId == kColEntryId,
              "the frame reads the item grid's own columns");

namespace {

// How long the paused worker sleeps between looks at the stop state when no answer wakes it.
constexpr uint32_t kPausePollMs = 300;

}  // namespace

std::string FormatListProgressText(int32_t done, int32_t total) {
  return win::ReplaceAll(win::ReplaceAll(kListProgressTemplate, "<<S>>", std::to_string(done)), "<<T>>",
                         std::to_string(total));
}

int ListProgressPos(int32_t done, int32_t total) {
  if (done <= 0 || total <= 0 || done >= total) return 0;
  return static_cast<int>(int64_t{done} * 100 / total);
}

CListActionDialog::CListActionDialog(const restore::ListActionRequest& request, restore::IRestoreFrame* frame)
    : m_request(request), m_pFrame(frame) {}

CListActionDialog::~CListActionDialog() {
  // The view closes only without a run; a worker still returning is waited for, never left behind.
  if (m_worker) m_worker->Wait(UINT32_MAX);
}

win::LRESULT CListActionDialog::Window::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == WM_EDB_COUNTS) {
    m_owner.OnCounts(wParam, lParam);
  } else if (message == WM_LIST_TASK_DONE) {
    m_owner.OnTaskDone();
  }
  return 0;
}

void CListActionDialog::InitDialog() {
  if (!m_window.m_hWnd) m_window.Create();
  m_openedAt = COleDateTime::GetCurrentTime();
  // The session with the store of the tree's selected item made current; none when that item lies
  // outside every backup PST file, and a run then writes nothing.
  if (m_pFrame != nullptr) m_pSession = m_pFrame->GetStoreSessionOfItem(0);
  m_pResultGrid = m_request.grid;
  FillControls();
  CollectSelectedRows();
  m_strProgressText.clear();
  m_nProgressPos = 0;
  Changed();
}

void CListActionDialog::CollectSelectedRows() {
  m_rows.clear();
  if (m_pResultGrid == nullptr) return;
  // In the grid's row order: the selected rows the grid shows (a row its filter hides is left out).
  const std::vector<ui::RowId> shown = m_pResultGrid->GetOrderedRows();
  const std::unordered_set<ui::RowId> shownSet(shown.begin(), shown.end());
  for (const ui::RowId row : m_pResultGrid->GetRows())
    if (m_pResultGrid->IsSelected(row) && shownSet.count(row) != 0) m_rows.push_back(row);
}

bool CListActionDialog::Start() {
  if (m_bRunning) return false;
  if (!CheckOptions()) return false;
  if (m_worker) {
    m_worker->Wait(UINT32_MAX);
    m_worker.reset();
  }
  SetStopState(kListRunGoing);
  m_bRunning = true;
  m_bDoneWhileAsking = false;
  m_nTotal = static_cast<int32_t>(m_rows.size());
  m_nFailed = 0;
  m_endReason.Clear();
  m_strFirstFailure.clear();
  m_strProgressText = FormatListProgressText(0, m_nTotal);
  m_nProgressPos = 0;
  m_strEndText.clear();
  m_runEnded.ResetEvent();
  FindRowStores();
  OnRunStarting();
  PrepareRun();
  Changed();
  m_worker = win::BeginWorkerThread([this] {
    WorkerLoop();
    return 0;
  });
  if (!m_worker) {
    // No thread: nothing runs, and the dialog must not wait for an end that never comes.
    m_nFailed = m_nTotal;
    win::PostMessage(m_window.m_hWnd, WM_LIST_TASK_DONE, 0, 0);
  }
  return true;
}

void CListActionDialog::FindRowStores() {
  m_rowStores.assign(m_rows.size(), std::string());
  if (!m_request.fromSearchResults || m_pFrame == nullptr || m_pResultGrid == nullptr || m_pSession == nullptr) return;
  // Results may come from several backup files; the session has one current store. Asking the
  // frame for a node's session makes that node's file current, which names the file.
  std::map<uint64_t, std::string> storeOfNode;
  bool switched = false;
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const uint64_t node = m_pResultGrid->GetRowData(m_rows[i]);
    if (node == 0) continue;
    auto found = storeOfNode.find(node);
    if (found == storeOfNode.end()) {
      CBackupStoreSession* session = m_pFrame->GetStoreSessionOfItem(static_cast<ui::TreeItem>(node));
      switched = true;
      found = storeOfNode.emplace(node, session == m_pSession ? session->CurrentStorePath() : std::string()).first;
    }
    m_rowStores[i] = found->second;
  }
  if (!switched) return;
  // The store of the tree's selected item is current again, as the dialog found it, and is the
  // store of the rows without a node.
  m_pFrame->GetStoreSessionOfItem(0);
  const std::string selected = m_pSession->CurrentStorePath();
  for (std::string& store : m_rowStores)
    if (store.empty()) store = selected;
}

void CListActionDialog::SetStopState(int32_t state) {
  m_nStopProcessState.store(state);
  if (state == kListRunPaused) {
    m_resumed.ResetEvent();
  } else {
    m_resumed.SetEvent();
  }
}

void CListActionDialog::WaitWhilePaused() {
  // On the worker thread: nothing to dispatch here, so the wait pumps nothing.
  while (m_nStopProcessState.load() == kListRunPaused) win::WaitForEvent(m_resumed, kPausePollMs, false);
}

void CListActionDialog::WorkerLoop() {
  const win::HWND window = m_window.m_hWnd;
  int32_t failed = 0;
  if (m_pSession == nullptr || m_pResultGrid == nullptr || !BeginWork()) {
    // Nothing can be written: every row is a failure the end text must not hide.
    m_nFailed = m_nTotal;
    win::PostMessage(window, WM_LIST_TASK_DONE, 0, 0);
    return;
  }
  int32_t done = 0;
  while (done < m_nTotal) {
    WaitWhilePaused();
    if (m_nStopProcessState.load() != kListRunGoing) break;
    if (m_endReason.IsEnded()) {
      // A full disk: the rows left are not written.
      failed += m_nTotal - done;
      done = m_nTotal;
      PostRowsDone(done);
      break;
    }
    const ui::RowId row = m_rows[static_cast<std::size_t>(done)];
    ++done;
    if (!m_pResultGrid->HasRow(row)) {
      ++failed;
      PostRowsDone(done);
      continue;
    }
    const std::string entryId = RowText(row, kListColEntryId);
    std::string error;
    // Search results: the row's own store (an empty path keeps the current one).
    if (m_request.fromSearchResults &&
        !m_pSession->OpenBackupStore(error, 0, m_rowStores[static_cast<std::size_t>(done - 1)])) {
      NoteFailure(error);
      ++failed;
      PostRowsDone(done);
      continue;
    }
    COleDispatchDriver item;
    if (!m_pSession->GetStoreItemByEntryID(item, entryId, error)) {
      // Not found: no file, but the count still moves so it never falls behind.
      NoteFailure(error);
      ++failed;
      PostRowsDone(done);
      continue;
    }
    ST_RDO_ITEM_INFORMATION header;
    InitRDOItemInformation(header);
    CBackupStoreSession::GetStoreItemHeader(item, header);
    if (!WriteItem(item, header, row)) ++failed;
    ReleaseDispatchSafe(item);
    FreeRDOItemInformation(header);
    PostRowsDone(done);
  }
  m_nFailed = failed;
  win::PostMessage(window, WM_LIST_TASK_DONE, 0, 0);
}

void CListActionDialog::PostRowsDone(int32_t done) { Post(static_cast<win::WPARAM>(done), 0); }

void CListActionDialog::Post(win::WPARAM wParam, win::LPARAM lParam) {
  win::PostMessage(m_window.m_hWnd, WM_EDB_COUNTS, wParam, lParam);
}

void CListActionDialog::OnCounts(win::WPARAM wParam, win::LPARAM) { OnRowsDone(static_cast<int32_t>(wParam)); }

void CListActionDialog::OnRowsDone(int32_t done) {
  m_nProgressPos = ListProgressPos(done, m_nTotal);
  m_strProgressText = FormatListProgressText(done, m_nTotal);
  Changed();
}

bool CListActionDialog::Cancel() {
  if (!m_bRunning) return true;
  // A stop already answered Yes: the worker ends at its next row and the end follows.
  if (m_bAsking || m_nStopProcessState.load() == kListRunIdle) return false;
  SetStopState(kListRunPaused);
  m_bAsking = true;
  const bool stop = m_hooks.askStop ? m_hooks.askStop() : true;
  m_bAsking = false;
  SetStopState(stop ? kListRunIdle : kListRunGoing);
  if (m_bDoneWhileAsking) {
    // The run ended while the question was open; its end was held until now.
    m_bDoneWhileAsking = false;
    FinishRun();
  }
  return false;
}

void CListActionDialog::OnTaskDone() {
  if (!m_bRunning) return;
  if (m_bAsking) {
    m_bDoneWhileAsking = true;
    return;
  }
  FinishRun();
}

std::string CListActionDialog::MakeEndText(bool stopped) const {
  const std::string reason = m_endReason.Reason();
  std::string text = stopped             ? std::string(kListEndStopped)
                     : !reason.empty() ? kStatusEndEnded + reason
                     : m_nFailed > 0   ? std::string(kListEndFailed)
                                       : std::string(kListEndDone);
  if (m_nFailed > 0) {
    text += " (failed items: " + std::to_string(m_nFailed) + FailureDetails() + ")";
    // A count alone leaves the user guessing: the first failure says why, as the system said it
    // (a full disk is named at the front already).
    if (reason.empty() && !m_strFirstFailure.empty()) text += ": " + m_strFirstFailure;
  }
  return text;
}

void CListActionDialog::FinishRun() {
  if (m_worker) {
    m_worker->Wait(UINT32_MAX);  // it has posted its end: only its return is left
    m_worker.reset();
  }
  // Search results may have made another backup file current: the tree's selection rules again.
  if (m_request.fromSearchResults && m_pFrame != nullptr && m_pSession != nullptr) m_pFrame->GetStoreSessionOfItem(0);
  OnRunEnded();
  const bool stopped = m_nStopProcessState.load() == kListRunIdle;
  m_strEndText = MakeEndText(stopped);
  SetStopState(kListRunIdle);
  m_bRunning = false;
  m_nProgressPos = 0;
  Changed();
  m_runEnded.SetEvent();
  ShowMessage(m_strEndText);
}

void CListActionDialog::Changed() {
  if (m_hooks.changed) m_hooks.changed();
}

void CListActionDialog::ShowMessage(const std::string& text) {
  if (m_hooks.showMessage) m_hooks.showMessage(text);
}

std::string CListActionDialog::RowText(ui::RowId row, int column) const {
  return m_pResultGrid == nullptr ? std::string() : m_pResultGrid->GetText(row, column);
}

bool RunListActionHeadless(CListActionDialog& dialog) {
  if (!dialog.Start()) return false;
  while (!dialog.RunEndedEvent().IsSet()) win::WaitForEvent(dialog.RunEndedEvent(), 100, true);
  return true;
}
