#pragma once
// The host of the restore console's long runs (export into PST files, save items, save
// attachments, and later the copies into live stores).
//
// Each run has three kinds of thread. The status page on the user-interface thread makes a host
// thread (CThreadExportPSTMultiple) suspended, picks the run's worker kind from a table, sets the
// worker's options and resumes the host. The host thread runs the worker dialog's modal loop: a
// window that never shows, so that the run has a message queue and a handle of its own. The
// dialog starts the worker procedure on a plain worker thread, which walks the source, writes the
// page's grid and status line (thread-safe models) and asks its questions through Prompt.
//
// The end, in this order: the procedure returns and the dialog's window is told so; the dialog
// waits while a stop question is open on the page, ends its modal loop, and the host thread
// deletes the worker. The derived worker releases its own things first (its slot pool waits for
// every copy thread), then the base posts WM_EXPORT_COMPLETE to the page: exactly one notice per
// run, after every thread of the run has ended. The page owns the host object and lets it go
// after that notice (the host waits for its thread in its destructor, so it cannot delete itself).
//
// The stop words live in CExportRunControl, shared by the page and the worker and outliving it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/MessageBoxTypes.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/workers/GridRowStatusColor.h"

// The run is over: from the worker procedure to its own dialog, and from the dialog's end to the
// page. Both parameters 0.
inline constexpr win::UINT WM_EXPORT_COMPLETE = win::WM_USER + 80;

// The stop state of a run.
inline constexpr int32_t kRunStateRun = 0;
inline constexpr int32_t kRunStateStop = 1;
inline constexpr int32_t kRunStatePaused = 2;  // while the page's stop question is open

// The process types of the worker kinds and their dialog templates.
inline constexpr int kProcessExportPstFiles = 1;
inline constexpr int kProcessSaveItems = 2;
inline constexpr int kProcessSaveAttachments = 3;
inline constexpr int kProcessLiveMultiMailbox = 4;
inline constexpr int kProcessLiveSingleMailbox = 5;

// The failure that ended a run before its end: one that no later item can get past (a full disk).
// The first one stays. The run then writes nothing more; what it did not write counts as failed,
// and the reason is what the run's rows and its end text name. Any thread may end a run and read
// why (a copy thread meets the full disk, the walk stops, the page shows the end).
class CRunEndReason {
 public:
  // True for the reason that stays (the first).
  bool End(const std::string& reason);
  // A new run of the same owner (a dialog that runs again) starts without one.
  void Clear();
  bool IsEnded() const { return m_ended.load(std::memory_order_acquire); }
  std::string Reason() const;

 private:
  std::atomic<bool> m_ended{false};
  mutable std::mutex m_lock;
  std::string m_reason;
};

// The stop words of one run. Shared (std::shared_ptr) by the status page and the worker dialog, so
// that the page may still write them while the worker is going away; atomics, no lock on the poll
// path.
class CExportRunControl {
 public:
  // 0 run, 1 stop, 2 paused; handed on to the forward (the backup store session's state).
  void SetStopProcessFlag(int32_t state);
  int32_t GetStopProcessState() const { return m_state.load(std::memory_order_acquire); }
  // StopRequested = 1, never reset during a run.
  void RequestWorkerStop() { m_stopRequested.store(true, std::memory_order_release); }
  bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
  // A worker starting a new folder goes on after a stop it set itself (the state goes from 1 back
  // to 0), but a pause in force stays: the stop question on the page is still open. A confirmed
  // stop stays in IsStopRequested either way.
  void ClearStopAtFolderStart();
  // The first state that is not "paused": 10 ms sleeps between the polls, the calling thread's
  // waiting messages handled instead of every fifth sleep, so a thread with windows keeps answering.
  int32_t WaitWhileWorkerPaused();
  // Where every state change is handed on (may be empty).
  void SetForward(std::function<void(int32_t)> forward);
  // Why the run ended before its end (a full disk), when it did; the page's end text names it.
  CRunEndReason EndReason;

 private:
  std::atomic<int32_t> m_state{kRunStateRun};
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_forwardLock;  // the forward is set before the run; the lock only keeps a late set safe
  std::function<void(int32_t)> m_forward;
};

// What a worker thread may ask of the user: answered on the user-interface thread (see
// MakeUiThreadPrompt); tests answer it directly. Returns ui::IDYES, IDNO, IDOK or IDCANCEL.
using WorkerPrompt =
    std::function<int(const std::string& text, const std::string& caption, ui::MsgButtons buttons)>;

// The answer of a question nobody can show: OK to a notice, Cancel or No to a question.
int DefaultPromptAnswer(ui::MsgButtons buttons);

// The page side: a prompt that runs `ask` on the user-interface thread and waits for its answer
// (a worker thread blocks in it; the user-interface thread keeps running). Without a
// user-interface thread `ask` runs on the calling thread; when that thread has gone away, the
// question gets DefaultPromptAnswer.
WorkerPrompt MakeUiThreadPrompt(WorkerPrompt ask);

// Base of the worker dialogs: the hidden window of a run on its host thread.
class CExportWorkerDialog {
 public:
  CExportWorkerDialog();
  // The derived worker's destructor and members go first (its slot pool waits for every copy
  // thread); then this posts WM_EXPORT_COMPLETE to PageWindow once DoModal has run (also when it
  // could not start the run), so the page always hears the end.
  virtual ~CExportWorkerDialog();
  CExportWorkerDialog(const CExportWorkerDialog&) = delete;
  CExportWorkerDialog& operator=(const CExportWorkerDialog&) = delete;

  // Set by the status page between SetProcessType and ResumeThread; not used before OnInitDialog.
  ui::SharedText* StatusTextWnd = nullptr;  // the page's status line
  ui::GridModel* StatusGrid = nullptr;      // the page's status grid
  win::HWND PageWindow{};                   // receives WM_EXPORT_COMPLETE
  WorkerPrompt Prompt;                      // the worker's message boxes
  std::shared_ptr<CExportRunControl> RunControl;  // made here; the page keeps a copy
  std::unique_ptr<CGridRowStatusColor> RowColor;  // made on StatusGrid by OnInitDialog

  void SetStopProcessFlag(int32_t state) { RunControl->SetStopProcessFlag(state); }
  void RequestWorkerStop() { RunControl->RequestWorkerStop(); }
  int32_t WaitWhileWorkerPaused() { return RunControl->WaitWhileWorkerPaused(); }
  int32_t GetStopProcessState() const { return RunControl->GetStopProcessState(); }
  bool IsStopRequested() const { return RunControl->IsStopRequested(); }
  // The hidden window; it exists on the host thread while the run lasts.
  win::HWND GetSafeHwnd() const { return m_window.m_hWnd; }

  // The modal loop, on the calling (host) thread: creates the window, OnInitDialog, then starts
  // the worker procedure and handles the thread's messages until the dialog ends. Returns
  // ui::IDOK after a run, ui::IDCANCEL when OnInitDialog refused to start one. Returns only after
  // the worker thread has ended.
  int DoModal();

 protected:
  // The dialog's preparation, on the host thread, before the worker starts. The base makes
  // RowColor; a derived worker calls it first, then prepares its own things (slot pool, per-run
  // state). False ends the dialog without a run. The worker thread starts after this returns.
  virtual bool OnInitDialog();
  // The run, on the worker thread. When it returns the base tells the dialog's window.
  virtual void ExportWorkerProc() = 0;
  // Messages of the hidden window, on the host thread; the base handles WM_EXPORT_COMPLETE.
  virtual win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  // The procedure's end: waits while the page's stop question is open, then ends the modal loop.
  void CloseWorkerOnComplete();
  void EndDialog(int result);

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CExportWorkerDialog& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
      return m_owner.OnMessage(message, wParam, lParam);
    }

   private:
    CExportWorkerDialog& m_owner;
  };

  Window m_window{*this};
  std::unique_ptr<win::CWinThread> m_workerThread;
  bool m_bRunStarted = false;
  bool m_bModalEnded = false;
  int m_nModalResult = 0;
};

// One worker kind: its process type, its class name, its dialog template and how to make it.
struct ExportWorkerKind {
  int processType = 0;
  const char* className = "";
  int templateId = 0;
  std::function<std::unique_ptr<CExportWorkerDialog>()> make;
};

// The worker kinds by process type. The console joins the workers' kinds in one table; tests
// build the table they need.
class CExportWorkerKinds {
 public:
  // False (and the table unchanged) when the type is already there or the kind has no factory.
  bool Add(ExportWorkerKind kind);
  const ExportWorkerKind* Find(int processType) const;

 private:
  std::vector<ExportWorkerKind> m_kinds;
};

// The host thread of one run. Make it, CreateThread(true), SetProcessType, set the worker's
// options, ResumeThread; the page keeps the object until WM_EXPORT_COMPLETE arrives and then
// destroys it (which waits for the thread's last steps). A host whose SetProcessType failed is
// destroyed without being resumed.
class CThreadExportPSTMultiple : public win::CWinThread {
 public:
  explicit CThreadExportPSTMultiple(const CExportWorkerKinds& kinds);
  ~CThreadExportPSTMultiple() override;

  // Stores the type and makes the worker object of that kind (no window yet); false, and no
  // worker, for a type outside the table. On the caller's thread, while the thread is suspended.
  bool SetProcessType(int processType);
  int GetProcessType() const { return m_nProcessType; }
  // The worker, for the page to set its options (dynamic_cast to the kind); null without one.
  CExportWorkerDialog* GetWorker() const { return m_pWorker.get(); }

 protected:
  bool InitInstance() override { return true; }
  // The worker dialog's modal loop, then the ordinary loop until the quit that the dialog's end
  // posts (a thread whose main window is gone ends).
  int Run() override;
  // Deletes the worker, which sends the page its completion notice.
  int ExitInstance() override;

 private:
  void DeleteWorkerDialogs();

  CExportWorkerKinds m_kinds;
  int m_nProcessType = kProcessExportPstFiles;
  std::unique_ptr<CExportWorkerDialog> m_pWorker;
};

// A run without a page window, for tests and benches: makes the host of `processType`, lets
// `setOptions` set the worker's options (grid, status line, prompt, the kind's own), runs it and
// handles the calling thread's messages until the page-side completion notice has arrived, then
// lets the host go. An empty Prompt answers DefaultPromptAnswer. `onCompletion` runs on the calling
// thread as each notice arrives (the moment a page would show its end).
struct ExportRunResult {
  bool started = false;  // false: the type is not in the table
  int completions = 0;   // the WM_EXPORT_COMPLETE notices the page got (1 for every run)
};
ExportRunResult RunExportHeadless(const CExportWorkerKinds& kinds, int processType,
                                  const std::function<void(CExportWorkerDialog&)>& setOptions,
                                  const std::function<void()>& onCompletion = nullptr);
