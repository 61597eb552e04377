#pragma once
// The frame the item-list action dialogs share (save attachments, save items, export into a PST
// file, export into Office 365), as a plain class: the selected rows collected when the dialog
// opens, the stop state, the one worker thread of a run that walks the rows and finds each item
// again in the backup store by its entry id, the progress texts and the end of a run. Each dialog
// derives from it and adds its options, its checks before a run and its write step.
//
// The worker touches no window and no grid cell it was not lent: it posts WM_EDB_COUNTS and
// WM_PAGE_TASK_DONE to the dialog's message window, and the dialog changes its state on the
// user-interface thread. No handler pumps messages: the stop question and the message boxes are
// the view's (hooks), and an end that arrives while the stop question is open waits for the answer.
// The wx dialogs (wx/) only show what this class keeps; tests drive it without a display.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/RDOItemInformation.h"
#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/itemlist/ListActionRequest.h"
#include "restore_console/shell/RestoreShell.h"

class CBackupStoreSession;

// Progress from a list-action worker to its dialog (posted). The item save and the exports carry
// the rows done in wparam; the attachment save says in wparam which counter lparam carries.
inline constexpr win::UINT WM_EDB_COUNTS = win::WM_USER + 275;
inline constexpr win::WPARAM kEdbCountRowsDone = 1313;
inline constexpr win::WPARAM kEdbCountAttachmentsSaved = 1314;
// The end of a list-action run (posted, both parameters 0); the fetch dialogs use the same code.
inline constexpr win::UINT WM_LIST_TASK_DONE = win::WM_USER + 272;

// Stop states: 0 a run goes on, 1 no run (or the run is told to stop), 2 paused while the stop
// question is open.
inline constexpr int32_t kListRunGoing = 0;
inline constexpr int32_t kListRunIdle = 1;
inline constexpr int32_t kListRunPaused = 2;

// Cells the frame reads: the hidden entry id and the subject (the item grid's and the search
// result grid's first columns), and the search result grid's folder path with "<<VSFOLDERTag>>"
// between the levels ("Create Folder Name").
inline constexpr int kListColSubject = 4;
inline constexpr int kListColEntryId = 7;
inline constexpr int kListColCreateFolderName = 19;

inline constexpr char kListProgressTemplate[] = "Process <<S>> of <<T>> Item";
inline constexpr char kListStopQuestion[] = "Would you like to stop the process?";
inline constexpr char kListSelectFolderPath[] = "Please Select Folder Path";
inline constexpr char kListBrowseTitle[] = "Please select the target folder";
inline constexpr char kListEndDone[] = "Process completed successfully";
inline constexpr char kListEndStopped[] = "Process has been stopped by the user";
inline constexpr char kListEndFailed[] = "Process completed with errors";

// The date patterns of the save dialogs' "Message Date" list, in list order.
inline constexpr const char* kListDatePatterns[] = {
    "%d-%m-%y", "%d-%m-%Y", "%m-%d-%y", "%m-%d-%Y", "%A, %B %d, %Y", "%A, %B %d, %y",
};

// "Process <<S>> of <<T>> Item".
std::string FormatListProgressText(int32_t done, int32_t total);
// The bar: done * 100 / total while 0 < done < total, else 0.
int ListProgressPos(int32_t done, int32_t total);

class CListActionDialog {
 public:
  // What the dialog's window does for it, on the user-interface thread.
  struct Hooks {
    std::function<bool()> askStop;                        // the stop question: true for Yes
    std::function<void(const std::string&)> showMessage;  // a message box with the application's caption
    std::function<void()> changed;                        // texts, bar or control states changed
  };

  CListActionDialog(const restore::ListActionRequest& request, restore::IRestoreFrame* frame);
  virtual ~CListActionDialog();
  CListActionDialog(const CListActionDialog&) = delete;
  CListActionDialog& operator=(const CListActionDialog&) = delete;

  Hooks m_hooks;

  // OnInitDialog: the opening time, the store session of the tree's selected item, the grid (list
  // mode: the item grid the request names), the dialog's own controls, the selected rows.
  void InitDialog();
  // OnOK ("Start"): the dialog's checks, then one run over the collected rows. False when the
  // checks refused (their message was shown) or a run is already going.
  bool Start();
  // OnCancel (Cancel, Escape, the close box): true when the dialog may close now (no run). During
  // a run: pause, ask, then stop or go on; the dialog stays.
  bool Cancel();

  // What the view shows.
  int32_t GetStopState() const { return m_nStopProcessState.load(); }
  bool IsRunning() const { return m_bRunning; }
  const std::string& GetProgressText() const { return m_strProgressText; }
  int GetProgressPos() const { return m_nProgressPos; }
  const std::string& GetEndText() const { return m_strEndText; }
  // The option controls and "Start" are enabled while no run goes on; the bar shows during one.
  bool ControlsEnabled() const { return !m_bRunning; }
  const COleDateTime& GetOpenedAt() const { return m_openedAt; }
  const std::vector<ui::RowId>& GetSelectedRows() const { return m_rows; }
  int32_t GetTotal() const { return m_nTotal; }
  bool FromSearchResults() const { return m_request.fromSearchResults; }
  CBackupStoreSession* GetStoreSession() const { return m_pSession; }
  // Set when a run has ended and its end text is known (tests wait for it).
  win::CEvent& RunEndedEvent() { return m_runEnded; }
  win::HWND GetSafeHwnd() const { return m_window.m_hWnd; }

 protected:
  // The dialog's own parts. UI thread unless said otherwise.
  virtual void FillControls() {}
  // The checks of "Start"; a refusal shows its message and returns false.
  virtual bool CheckOptions() { return true; }
  // The preparation after the frame's start steps (the save dialogs' run folder).
  virtual void PrepareRun() {}
  // Worker thread, before the first row: false ends the run at once (nothing can be written).
  virtual bool BeginWork() { return true; }
  // Worker thread: what the dialog writes of one item found by its entry id. False when the item
  // was not written (it counts as failed).
  virtual bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) = 0;
  // Worker thread: how the rows-done count is posted (the attachment save tags it).
  virtual void PostRowsDone(int32_t done);
  // UI thread: one WM_EDB_COUNTS; the frame's own handles a rows-done count.
  virtual void OnCounts(win::WPARAM wParam, win::LPARAM lParam);
  // UI thread: the end text from the failure count and whether the user stopped the run; a
  // dialog adds its own counts of what failed (", attachments not saved: 2") to the failed items.
  virtual std::string MakeEndText(bool stopped) const;
  virtual std::string FailureDetails() const { return std::string(); }
  // UI thread: before a run starts and after it ended (counters of the dialog's own).
  virtual void OnRunStarting() {}
  // UI thread: the worker of a run has returned, before the end text is made (the exports close
  // their target here).
  virtual void OnRunEnded() {}

  // For the derived dialogs.
  // Worker thread: a write that met a full disk ends the run (no later write has room either):
  // no further row is tried, the rows left count as failed, and the end text begins with `text`.
  void EndRunAtFullDisk(const std::string& text) { m_endReason.End(text); }
  // Why a row was not written, in the system's or the objects' words: the end text names the
  // first one of a run. The run's preparation (UI thread, before the worker starts) and its one
  // worker note; the end reads it once the worker has been joined.
  void NoteFailure(const std::string& text) {
    if (m_strFirstFailure.empty()) m_strFirstFailure = text;
  }
  void OnRowsDone(int32_t done);
  void Post(win::WPARAM wParam, win::LPARAM lParam);
  void Changed();
  void ShowMessage(const std::string& text);
  // A cell of a row of the result grid (worker thread: the grid is not refilled while the dialog
  // is open, and its model takes reads under its lock).
  std::string RowText(ui::RowId row, int column) const;
  restore::IRestoreFrame* Frame() const { return m_pFrame; }

  restore::ListActionRequest m_request;
  const ui::GridModel* m_pResultGrid = nullptr;
  CBackupStoreSession* m_pSession = nullptr;
  COleDateTime m_openedAt;
  // Items that were not written in this run (not found, not saved); the worker writes it before
  // it posts its end.
  int32_t m_nFailed = 0;

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CListActionDialog& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

   private:
    CListActionDialog& m_owner;
  };

  void CollectSelectedRows();
  // Search results: the backup file of each row's folder (the row's data is the folder's node in
  // the folder tree), so that each item is looked up in its own store; empty for a row without a
  // node, which keeps the current store.
  void FindRowStores();
  void WorkerLoop();
  void WaitWhilePaused();
  void OnTaskDone();
  void FinishRun();
  void SetStopState(int32_t state);

  restore::IRestoreFrame* m_pFrame = nullptr;
  Window m_window{*this};
  std::unique_ptr<win::CWinThread> m_worker;
  std::vector<ui::RowId> m_rows;
  std::vector<std::string> m_rowStores;  // per collected row, search results only
  int32_t m_nTotal = 0;
  std::atomic<int32_t> m_nStopProcessState{kListRunIdle};
  win::CEvent m_resumed{true, true};  // set while the worker need not wait
  win::CEvent m_runEnded{true, false};
  bool m_bRunning = false;
  bool m_bAsking = false;
  bool m_bDoneWhileAsking = false;
  std::string m_strProgressText;
  int m_nProgressPos = 0;
  std::string m_strEndText;
  std::string m_strFirstFailure;
  CRunEndReason m_endReason;
};

// Runs a dialog's run to its end without a window: Start, then the calling thread's messages are
// pumped until the run has ended. False when the run did not start.
bool RunListActionHeadless(CListActionDialog& dialog);
