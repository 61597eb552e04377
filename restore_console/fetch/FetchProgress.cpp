/*
 * Runs one read of the backup store on a worker thread and ends its dialog on the window's thread.
 * Start creates the window before the worker, which needs a handle to post to. Work fills the
 * error text, and the posted WM_PAGE_TASK_DONE leads to Finish, which joins the worker, reports
 * the error and signals the end. Cancel only changes the stop state shared with the session, so a
 * dialog with a worker does not finish before that worker's message has come.
 */
#include "restore_console/fetch/FetchProgress.h"

#include <utility>

#include "restore_console/fetch/LastStatusText.h"

// ------------------------------------------------------------------ the common frame

CFetchProgressDialog::~CFetchProgressDialog() {
  // The worker has posted its end before the dialog closes; this only waits for it to return.
  if (m_worker) m_worker->Wait(UINT32_MAX);
}

int32_t GetProcessStopState(const CFetchProgressDialog& dialog) { return dialog.m_nStopProcessState; }

// The dialog's own copy decides in OnTaskDone whether the end counts as cancelled; the session's
// copy is what reaches the read on the worker thread.
void CFetchProgressDialog::SetStopProcessFlag(int32_t state) {
  m_nStopProcessState = state;
  if (IsStoreSource() && m_pSession != nullptr) m_pSession->SetStoreSessionState(state);
}

void CFetchProgressDialog::Start() {
  if (!m_window.m_hWnd) m_window.Create();
  const bool run = OnStart();
  Changed();
  if (!run || m_pSession == nullptr) {
    // Nothing to read for this source: the dialog ends at once instead of waiting for a worker
    // that never comes.
    win::PostMessage(m_window.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
    return;
  }
  const win::HWND window = m_window.m_hWnd;
  m_worker = win::BeginWorkerThread([this, window] {
    std::string error;
    Work(error);
    // Stored before the post, and read by Finish only after it has waited for the thread, so the
    // text needs no lock.
    m_workerError = error;
    win::PostMessage(window, WM_PAGE_TASK_DONE, 0, 0);
    return 0;
  });
}

void CFetchProgressDialog::Cancel() {
  // A second Cancel while the question is open returns here, so two questions never compete for
  // the stop state.
  if (m_bEnded || m_bAsking) return;
  SetStopProcessFlag(kStoreSessionPause);
  m_bAsking = true;
  // Without an askStop hook the answer counts as Yes; CHeadlessFetchRunner sets one that answers
  // No by default.
  const bool stop = m_hooks.askStop ? m_hooks.askStop() : true;
  m_bAsking = false;
  SetStopProcessFlag(stop ? kStoreSessionStop : kStoreSessionRun);
  // The worker ended while the question was open: its end was held, and now closes the dialog as
  // cancelled whatever the answer was.
  if (m_bDoneWhileAsking) Finish(true);
}

win::LRESULT CFetchProgressDialog::OnMessage(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == WM_PAGE_TASK_DONE) OnTaskDone();
  return 0;
}

void CFetchProgressDialog::OnTaskDone() {
  if (m_bEnded) return;
  if (m_bAsking) {
    m_bDoneWhileAsking = true;
    return;
  }
  // A worker that completes its read after a Yes still ends the dialog as cancelled, since the
  // state and not the read's outcome decides.
  Finish(m_nStopProcessState != kStoreSessionRun);
}

void CFetchProgressDialog::ReportError(const std::string& error) {
  if (m_hooks.showError) m_hooks.showError(error);
}

void CFetchProgressDialog::Finish(bool cancelled) {
  if (m_bEnded) return;
  // Comes before the error is shown, so that the folder dialog's timer no longer moves the bar
  // behind a message box.
  OnEnd();
  if (m_worker) m_worker->Wait(UINT32_MAX);  // it has posted its end: only its return is left
  if (!m_workerError.empty()) ReportError(m_workerError);
  // Puts the session back to run, so that a stop asked for here does not carry over into its next
  // read.
  SetStopProcessFlag(kStoreSessionRun);
  m_bEnded = true;
  // Set before the event and the end hook, because whoever they wake reads the result at once.
  m_nResult = cancelled ? kFetchResultCancel : kFetchResultOk;
  m_endedEvent.SetEvent();
  if (m_hooks.end) m_hooks.end(m_nResult);
}

void CFetchProgressDialog::SetCaption(const std::string& caption) { m_caption = caption; }

void CFetchProgressDialog::SetProgressPos(int pos) { m_nProgressPos = pos; }

void CFetchProgressDialog::Changed() {
  if (m_hooks.changed) m_hooks.changed();
}

int CHeadlessFetchRunner::Run(CFetchProgressDialog& dialog) {
  // The hooks must be in place before Start. They refer to this runner, so it has to outlive the
  // dialog's run.
  dialog.m_hooks.askStop = [this, &dialog] { return askStop ? askStop(dialog) : false; };
  dialog.m_hooks.showError = [this](const std::string& text) { errors.push_back(text); };
  dialog.Start();
  if (started) started(dialog);
  while (!dialog.IsEnded()) win::WaitForEvent(dialog.EndedEvent(), 100, true);
  return dialog.GetResult();
}

int RunFetchHeadless(CFetchProgressDialog& dialog) {
  dialog.Start();
  while (!dialog.IsEnded()) win::WaitForEvent(dialog.EndedEvent(), 100, true);
  return dialog.GetResult();
}

// ------------------------------------------------------------------ folders

int CGetFolderProgressLogic::NextTimerPos(int pos) {
  // From 0 the bar goes 5, 10 and so on to 95, then 99 in place of 100; the next step, 104, is
  // past 99 and falls back to 10. It never looks full, as the amount of work is not known.
  const int next = pos + 5;
  if (next == 100) return 99;
  if (next > 99) return 10;
  return next;
}

bool CGetFolderProgressLogic::OnStart() {
  // Drops the text of an earlier failure, so that one found after this load belongs to it.
  SetLastStatusText("");
  const bool run = IsStoreSource();
  if (run) SetStopProcessFlag(kStoreSessionRun);
  // Set even when no worker will run: Finish calls OnEnd in that case too, and the timer is killed
  // there.
  m_bTimer = win::SetTimer(GetSafeHwnd(), kTimerId, kTimerPeriodMs);
  SetCaption("Fetching Folders");
  return run && m_pTree != nullptr;
}

void CGetFolderProgressLogic::Work(std::string& error) {
  error.clear();
  // The session holds this window only for the length of the read. The handles are taken back at
  // the end on failure too, as the window goes away with the dialog.
  m_pSession->SetStoreSessionWindows(GetSafeHwnd(), GetSafeHwnd());
  // An empty path only confirms the session is open: the opener made the file's store current.
  bool ok = m_pSession->OpenBackupStore(error, 0, "");
  if (ok) ok = m_pSession->RefreshStoreFolderTree(m_pTree, m_hNode, error);
  // Finish reports any text that is not empty, so a successful load must leave none.
  if (ok) error.clear();
  m_pSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
}

void CGetFolderProgressLogic::ReportError(const std::string& error) {
  if (m_bShowErrors) {
    CFetchProgressDialog::ReportError(error);
  } else {
    SetLastStatusText(error);
  }
}

win::LRESULT CGetFolderProgressLogic::OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == win::WM_TIMER && wParam == kTimerId) {
    SetProgressPos(NextTimerPos(GetProgressPos()));
    Changed();
    return 0;
  }
  return CFetchProgressDialog::OnMessage(message, wParam, lParam);
}

void CGetFolderProgressLogic::OnEnd() {
  if (m_bTimer) win::KillTimer(GetSafeHwnd(), kTimerId);
  m_bTimer = false;
}

// ------------------------------------------------------------------ items

int CGetItemProgressLogic::ProgressPosFor(int64_t count, int64_t total) {
  // With 150 items the 37th gives 3700 / 150 = 24 and the 149th gives 99; the 150th puts the bar
  // back to 0. A total not yet known is 0 and keeps the bar at 0 as well.
  if (total <= 0 || count <= 0 || count >= total) return 0;
  const int64_t pos = count * 100 / total;
  return pos > 99 ? 97 : static_cast<int>(pos);
}

bool CGetItemProgressLogic::OnStart() {
  SetStopProcessFlag(kStoreSessionRun);
  SetCaption("Fetching Items");
  return IsStoreSource();
}

void CGetItemProgressLogic::Work(std::string& error) {
  error.clear();
  m_pSession->SetStoreSessionWindows(m_hNotifyWindow, GetSafeHwnd());
  // A listing that read its folder keeps a text only when items of it could not be read: shown.
  if (m_pSession->OpenBackupStore(error, 0, "") &&
      m_pSession->ListStoreFolderItems(m_strFolderPath, m_strSeparator, error)) {
    // Set only when the listing succeeded; after a failure it keeps its starting 0.
    m_nUnreadable = m_pSession->LastListingUnreadable();
  }
  m_pSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
}

win::LRESULT CGetItemProgressLogic::OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  // The counters change only here, on the window's thread, so the worker and the display never
  // share them.
  if (message == WM_EXPORT_COUNT) {
    if (wParam == kListProgressStart) {
      m_nTotal = static_cast<int32_t>(lParam);
    } else if (wParam == kListProgressStep) {
      ++m_nCount;
      SetProgressPos(ProgressPosFor(m_nCount, m_nTotal));
      Changed();
    }
    return 0;
  }
  return CFetchProgressDialog::OnMessage(message, wParam, lParam);
}
