#include "restore_console/export/run/ExportRun.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/ui/logic/UiThread.h"
#include "platform/win/Waits.h"

// ------------------------------------------------------------------ run control

bool CRunEndReason::End(const std::string& reason) {
  std::lock_guard guard(m_lock);
  if (m_ended.load(std::memory_order_relaxed)) return false;
  m_reason = reason;
  m_ended.store(true, std::memory_order_release);
  return true;
}

void CRunEndReason::Clear() {
  std::lock_guard guard(m_lock);
  m_reason.clear();
  m_ended.store(false, std::memory_order_release);
}

std::string CRunEndReason::Reason() const {
  std::lock_guard guard(m_lock);
  return m_reason;
}

void CExportRunControl::SetStopProcessFlag(int32_t state) {
  m_state.store(state, std::memory_order_release);
  std::function<void(int32_t)> forward;
  {
    std::lock_guard<std::mutex> hold(m_forwardLock);
    forward = m_forward;
  }
  if (forward) forward(state);
}

void CExportRunControl::ClearStopAtFolderStart() {
  int32_t expected = kRunStateStop;
  if (m_state.compare_exchange_strong(expected, kRunStateRun, std::memory_order_acq_rel)) {
    std::function<void(int32_t)> forward;
    {
      std::lock_guard<std::mutex> hold(m_forwardLock);
      forward = m_forward;
    }
    if (forward) forward(kRunStateRun);
  }
}

int32_t CExportRunControl::WaitWhileWorkerPaused() {
  int polls = 0;
  for (;;) {
    const int32_t state = GetStopProcessState();
    if (state != kRunStatePaused) return state;
    if (++polls == 5) {
      polls = 0;
      win::PumpWaitingMessages();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void CExportRunControl::SetForward(std::function<void(int32_t)> forward) {
  std::lock_guard<std::mutex> hold(m_forwardLock);
  m_forward = std::move(forward);
}

// ------------------------------------------------------------------ prompts

int DefaultPromptAnswer(ui::MsgButtons buttons) {
  switch (buttons) {
    case ui::MsgButtons::Ok:
      return ui::IDOK;
    case ui::MsgButtons::OkCancel:
      return ui::IDCANCEL;
    case ui::MsgButtons::YesNo:
    case ui::MsgButtons::YesNoCancel:
      return ui::IDNO;
  }
  return ui::IDCANCEL;
}

WorkerPrompt MakeUiThreadPrompt(WorkerPrompt ask) {
  return [ask = std::move(ask)](const std::string& text, const std::string& caption, ui::MsgButtons buttons) {
    if (!ask) return DefaultPromptAnswer(buttons);
    if (!ui::HasUiThread() || ui::IsUiThread()) return ask(text, caption, buttons);
    int answer = DefaultPromptAnswer(buttons);
    if (!ui::SendToUiThread([&] { answer = ask(text, caption, buttons); })) return DefaultPromptAnswer(buttons);
    return answer;
  };
}

// ------------------------------------------------------------------ worker dialog

CExportWorkerDialog::CExportWorkerDialog() : RunControl(std::make_shared<CExportRunControl>()) {
  SetStopProcessFlag(kRunStateRun);
}

CExportWorkerDialog::~CExportWorkerDialog() {
  // DoModal joins the worker thread before it returns; a dialog destroyed another way still must
  // not leave the procedure running on a dead object.
  if (m_workerThread) m_workerThread.reset();
  if (m_bRunStarted && PageWindow != win::HWND{}) win::PostMessage(PageWindow, WM_EXPORT_COMPLETE, 0, 0);
}

bool CExportWorkerDialog::OnInitDialog() {
  if (StatusGrid) RowColor = std::make_unique<CGridRowStatusColor>(*StatusGrid);
  return true;
}

win::LRESULT CExportWorkerDialog::OnMessage(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == WM_EXPORT_COMPLETE) CloseWorkerOnComplete();
  return 0;
}

void CExportWorkerDialog::CloseWorkerOnComplete() {
  // A run that ends while the page asks whether to stop closes only once the user has answered, so
  // that the page's end text can follow the answer.
  WaitWhileWorkerPaused();
  EndDialog(ui::IDOK);
}

void CExportWorkerDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bModalEnded = true;
}

int CExportWorkerDialog::DoModal() {
  m_bModalEnded = false;
  m_nModalResult = 0;
  // From here on the page gets its notice, also when the run cannot start: it waits for nothing else.
  m_bRunStarted = true;
  if (!m_window.Create()) return ui::IDCANCEL;
  if (!OnInitDialog()) {
    m_window.DestroyWindow();
    return ui::IDCANCEL;
  }
  const win::HWND self = GetSafeHwnd();
  m_workerThread = win::BeginWorkerThread([this, self] {
    ExportWorkerProc();
    win::PostMessage(self, WM_EXPORT_COMPLETE, 0, 0);
    return 0;
  });
  bool quit = false;
  int quitCode = 0;
  while (!m_bModalEnded) {
    win::MSG msg;
    if (!win::GetMessage(msg)) {
      // Someone asked the host thread to end in the middle of a run: the run still ends first.
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    win::DispatchMessage(msg);
  }
  // The procedure has posted its end (or the loop was quit); it ends right after. Its thread is
  // waited for here so that nothing of the run outlives the modal loop but the copy threads, which
  // the derived worker's slot pool waits for.
  if (m_workerThread) {
    m_workerThread->Wait(win::INFINITE, true);
    m_workerThread.reset();
  }
  m_window.DestroyWindow();
  if (quit) {
    win::PostQuitMessage(quitCode);
    if (!m_bModalEnded) EndDialog(ui::IDCANCEL);
  }
  return m_nModalResult;
}

// ------------------------------------------------------------------ kinds

bool CExportWorkerKinds::Add(ExportWorkerKind kind) {
  if (!kind.make || Find(kind.processType)) return false;
  m_kinds.push_back(std::move(kind));
  return true;
}

const ExportWorkerKind* CExportWorkerKinds::Find(int processType) const {
  for (const ExportWorkerKind& kind : m_kinds) {
    if (kind.processType == processType) return &kind;
  }
  return nullptr;
}

// ------------------------------------------------------------------ host thread

CThreadExportPSTMultiple::CThreadExportPSTMultiple(const CExportWorkerKinds& kinds) : m_kinds(kinds) {}

CThreadExportPSTMultiple::~CThreadExportPSTMultiple() {
  // The thread runs this object's Run and ExitInstance: wait for it before the members go.
  Join();
  DeleteWorkerDialogs();
}

bool CThreadExportPSTMultiple::SetProcessType(int processType) {
  m_nProcessType = processType;
  DeleteWorkerDialogs();
  const ExportWorkerKind* kind = m_kinds.Find(processType);
  if (!kind) return false;
  m_pWorker = kind->make();
  return m_pWorker != nullptr;
}

int CThreadExportPSTMultiple::Run() {
  // Without a worker there is no run and nothing would ever end the loop: the thread ends at once.
  if (m_pWorker) m_pWorker->DoModal();
  // The worker dialog was the thread's main window; with it gone the thread quits.
  win::PostQuitMessage(0);
  return win::CWinThread::Run();
}

int CThreadExportPSTMultiple::ExitInstance() {
  DeleteWorkerDialogs();
  return win::CWinThread::ExitInstance();
}

void CThreadExportPSTMultiple::DeleteWorkerDialogs() { m_pWorker.reset(); }

// ------------------------------------------------------------------ headless run

namespace {

class HeadlessPage : public win::CMessageWindow {
 public:
  HeadlessPage() { Create(); }
  ~HeadlessPage() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == WM_EXPORT_COMPLETE) {
      ++completions;
      if (onCompletion) onCompletion();
      done.SetEvent();
    }
    return 0;
  }
  int completions = 0;
  std::function<void()> onCompletion;
  win::CEvent done{true, false};
};

}  // namespace

ExportRunResult RunExportHeadless(const CExportWorkerKinds& kinds, int processType,
                                  const std::function<void(CExportWorkerDialog&)>& setOptions,
                                  const std::function<void()>& onCompletion) {
  ExportRunResult result;
  HeadlessPage page;
  page.onCompletion = onCompletion;
  auto host = std::make_unique<CThreadExportPSTMultiple>(kinds);
  if (!host->CreateThread(true)) return result;
  if (!host->SetProcessType(processType)) return result;  // destroyed unresumed: it runs nothing
  CExportWorkerDialog& worker = *host->GetWorker();
  worker.PageWindow = page.m_hWnd;
  if (setOptions) setOptions(worker);
  if (!worker.Prompt) {
    worker.Prompt = [](const std::string&, const std::string&, ui::MsgButtons buttons) {
      return DefaultPromptAnswer(buttons);
    };
  }
  result.started = true;
  host->ResumeThread();
  while (win::WaitForEvent(page.done, win::INFINITE, true) != win::WAIT_OBJECT_0) {
  }
  host.reset();
  // A second notice would have been posted before the host thread ended: take it in too.
  win::PumpWaitingMessages();
  result.completions = page.completions;
  return result;
}
