#pragma once
// The two fetch-progress dialogs of the restore console, as plain classes: the folder fetch
// (CDlgGetFolderProgress) loads a backup PST file's folders into the folder tree, the item fetch
// (CDlgGetItemProgress) lists one folder's items into the item list. Each runs its read on a worker
// thread and keeps the stop state (0 run, 1 stop, 2 paused while the stop question is open) that the
// backup store session polls between items.
//
// The worker touches no window: the session sends tree changes, item records and counts to windows
// of the user-interface thread, and the worker's end (with its error text) arrives there as
// WM_PAGE_TASK_DONE. Message boxes are shown on the user-interface thread only. A "task done" that
// arrives while the stop question is open is held until the question is answered and then ends the
// dialog as cancelled.
//
// The wx dialogs (wx/FetchDialogs.h) show the caption, the bar and the count these classes keep
// and answer the hooks; RunFetchHeadless runs one without a window (tests, the bench).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/store/BackupStoreSession.h"

// Counts from the backup store session to the item dialog: wparam 1120 the folder's item count
// in lparam, 1121 one more item.
inline constexpr win::UINT WM_EXPORT_COUNT = WM_LIST_PROGRESS;
// A fetch worker's end, posted to its dialog (both parameters 0).
inline constexpr win::UINT WM_PAGE_TASK_DONE = win::WM_USER + 272;

// Source node types the fetch workers serve: a backup directory and a backup PST file node.
inline constexpr int32_t kSourceBackupDirectory = 17;
inline constexpr int32_t kSourceBackupPstFile = 25;
// The type a dialog has until its opener sets one; no worker runs for it.
inline constexpr int32_t kSourceUnset = 24;

inline constexpr int kFetchResultOk = 1;      // IDOK
inline constexpr int kFetchResultCancel = 2;  // IDCANCEL

inline constexpr const char kStopQuestion[] = "Would you like to stop the process?";

class CFetchProgressDialog {
 public:
  // What the dialog's window does for it on the user-interface thread.
  struct Hooks {
    std::function<bool()> askStop;                          // "Would you like to stop the process?": Yes
    std::function<void(const std::string&)> showError;      // a message box with the application's caption
    std::function<void(int result)> end;                    // close with kFetchResultOk or kFetchResultCancel
    std::function<void()> changed;                          // caption, bar or count text changed
  };

  virtual ~CFetchProgressDialog();
  CFetchProgressDialog(const CFetchProgressDialog&) = delete;
  CFetchProgressDialog& operator=(const CFetchProgressDialog&) = delete;

  // Set by the opener before the dialog starts.
  int32_t m_nStopProcessState = 0;
  CBackupStoreSession* m_pSession = nullptr;
  int32_t m_nSourceNodeType = kSourceUnset;
  Hooks m_hooks;

  // Stores the state and, for a backup-store source with a session, hands it to the session.
  void SetStopProcessFlag(int32_t state);

  // The dialog's start (OnInitDialog), on the user-interface thread: its window, its caption, its
  // timer and its worker.
  void Start();
  // Cancel, Escape and the close box: pause, ask, then stop or go on. The dialog stays open; it
  // closes only when the worker has ended.
  void Cancel();

  win::HWND GetSafeHwnd() const { return m_window.m_hWnd; }
  const std::string& GetCaption() const { return m_caption; }
  int GetProgressPos() const { return m_nProgressPos; }
  bool IsEnded() const { return m_bEnded; }
  int GetResult() const { return m_nResult; }
  win::CEvent& EndedEvent() { return m_endedEvent; }

 protected:
  CFetchProgressDialog() = default;

  bool IsStoreSource() const {
    return m_nSourceNodeType == kSourceBackupDirectory || m_nSourceNodeType == kSourceBackupPstFile;
  }
  // The steps of the start before the worker; true when a worker is to run.
  virtual bool OnStart() = 0;
  // The worker's read, on the worker thread; the error text is shown (or kept) on the UI thread.
  virtual void Work(std::string& error) = 0;
  // Shows the worker's error text (or keeps it) on the user-interface thread.
  virtual void ReportError(const std::string& error);
  virtual win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  virtual void OnEnd() {}
  void SetCaption(const std::string& caption);
  void SetProgressPos(int pos);
  void Changed();

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CFetchProgressDialog& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
      return m_owner.OnMessage(message, wParam, lParam);
    }

   private:
    CFetchProgressDialog& m_owner;
  };

  void OnTaskDone();
  void Finish(bool cancelled);

  Window m_window{*this};
  std::unique_ptr<win::CWinThread> m_worker;
  std::string m_workerError;  // written by the worker before it posts its end
  std::string m_caption;
  int m_nProgressPos = 0;
  bool m_bAsking = false;
  bool m_bDoneWhileAsking = false;
  bool m_bEnded = false;
  int m_nResult = 0;
  win::CEvent m_endedEvent{true};
};

// The stop state of a fetch dialog (the list dialogs keep theirs the same way).
int32_t GetProcessStopState(const CFetchProgressDialog& dialog);

// Loads the folders of one backup PST file node into the folder tree ("Fetching Folders").
class CGetFolderProgressLogic : public CFetchProgressDialog {
 public:
  ui::TreeModel* m_pTree = nullptr;
  ui::TreeItem m_hNode = 0;       // the backup PST file node
  bool m_bShowErrors = true;      // false: a failure goes to LastStatusText, not a message box

  static constexpr uintptr_t kTimerId = 1;
  static constexpr uint32_t kTimerPeriodMs = 400;
  // The activity bar's next position: 5 further, 99 instead of 100, back to 10 past that.
  static int NextTimerPos(int pos);

 protected:
  bool OnStart() override;
  void Work(std::string& error) override;
  void ReportError(const std::string& error) override;
  win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
  void OnEnd() override;

 private:
  bool m_bTimer = false;
};

// Lists one folder's items to the item list ("Fetching Items", "Item Found: <count>").
class CGetItemProgressLogic : public CFetchProgressDialog {
 public:
  win::HWND m_hNotifyWindow;      // the item list, which receives the records
  ui::TreeItem m_hFolderNode = 0;
  std::string m_strFolderPath;    // the folder's path with one separator appended
  std::string m_strSeparator = kStoreFolderSeparator;
  int32_t m_nTotal = 0;
  int32_t m_nCount = 0;
  int32_t m_nUnreadable = 0;  // items the folder lists that could not be read (a damaged file)

  std::string GetCountText() const { return std::to_string(m_nCount); }
  // The bar for `count` of `total` items: count * 100 / total while 0 < count < total (97 at most
  // past 99), else 0. 64-bit, so that no folder size overflows it.
  static int ProgressPosFor(int64_t count, int64_t total);

 protected:
  bool OnStart() override;
  void Work(std::string& error) override;
  win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
};

// Runs a fetch dialog to its end without a window, pumping the calling thread's messages (the
// user-interface thread's when there is one). Returns the dialog's result.
int RunFetchHeadless(CFetchProgressDialog& dialog);

// How the console runs the two dialogs modally: the wx dialogs in the program, headless in tests
// and the bench.
class IFetchDialogRunner {
 public:
  virtual ~IFetchDialogRunner() = default;
  virtual int RunFolderProgress(CGetFolderProgressLogic& dialog) = 0;
  virtual int RunItemProgress(CGetItemProgressLogic& dialog) = 0;
};

// The runner without windows: the stop question and the error boxes are answered by hooks (none:
// the question is answered No and errors are collected).
class CHeadlessFetchRunner : public IFetchDialogRunner {
 public:
  int RunFolderProgress(CGetFolderProgressLogic& dialog) override { return Run(dialog); }
  int RunItemProgress(CGetItemProgressLogic& dialog) override { return Run(dialog); }

  std::function<bool(CFetchProgressDialog&)> askStop;
  std::vector<std::string> errors;  // the texts the message boxes would have shown
  // Told when a dialog has started (its window exists), before its modal wait.
  std::function<void(CFetchProgressDialog&)> started;

 private:
  int Run(CFetchProgressDialog& dialog);
};
