#pragma once
// The search dialog (CDlgSearch) as a plain class: the check tree of the store's folders, the
// three criteria pages, the result grid, the counters and labels, the run state, and the search
// run itself. The wx dialog (wx/SearchDialog.h) shows what this class holds and forwards the
// buttons, keys and the close box.
//
// A run has two threads. The user-interface thread owns the dialog: it checks the choices, fills
// the criteria, plans the folders to search from the check tree, adds the result rows and answers
// the buttons. One search thread lists each planned folder through the backup store session and
// tests every item there: the session sends each record to a window of the search thread itself,
// so the tests (and the opening of an item when a sender, recipient or attachment criterion needs
// it) never wait for the user-interface thread, and no item handler pumps messages. Matching rows
// and the counters go to the user-interface thread in a queue; one posted message at a time says
// there is something to take, so a run of many hits costs few messages.
//
// The run state (1 idle, 0 running, 2 paused while the stop question is open) is written by the
// user-interface thread and read by the search thread and, through the session, before every item.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/search/SearchPages.h"
#include "restore_console/search/SearchResultList.h"
#include "restore_console/search/match/SearchCriteria.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/SourceFolderTree.h"

class CBackupStoreSession;

inline constexpr char kSearchDialogTitle[] = "Search";
inline constexpr char kSearchNoFolderChecked[] = "Please select at least one folder from folder list.";
inline constexpr char kSearchStoreOnlyChecked[] = "You are selecting Store name, Please select atleast one folder";
inline constexpr char kSearchRemoveResults[] =
    "All previously searched results will be removed.\nAre you sure you want to continue search?";
inline constexpr char kSearchStopQuestion[] = "Would you like to stop the search now?";
inline constexpr char kSearchClearQuestion[] = "Are you sure you want to clear searched Item list?";
inline constexpr char kSearchStoppedText[] = "Process has been stopped by the user";
inline constexpr char kSearchCompletedText[] = "Search process has been completed successfully";
inline constexpr char kSearchRunningCounter[] = "<<S>> of <<T>> Items found";
inline constexpr char kSearchEndCounter[] = "<<S>> Item(s) Found";

// Run states.
inline constexpr int32_t kSearchRunning = 0;
inline constexpr int32_t kSearchIdle = 1;
inline constexpr int32_t kSearchPaused = 2;

// The search lists every folder through its contents table, whatever its size.
inline constexpr int32_t kSearchTableListingLimit = INT32_MAX;

// The result rows are laid out one by one for the first rows of a run, then every this many.
inline constexpr int32_t kSearchEarlyRows = 40;
inline constexpr int32_t kSearchLayoutEvery = 2000;

// One folder a run lists: its path below the store level (what the session opens), its path from
// the store level on (what the result rows show) and its node in the main folder tree.
struct SearchFolderStep {
  std::string path;
  SearchHitFolder folder;
};
// The folders of one first-level node of the check tree, in the order they are searched.
struct SearchBranchPlan {
  std::vector<SearchFolderStep> folders;
};

// Whether an item needs opening for a criterion (the record alone answers the others).
bool NeedsSenderTest(const ST_SEARCH_CRITERIA& criteria);
bool NeedsRecipientTest(const ST_SEARCH_CRITERIA& criteria);
bool NeedsAttachmentTest(const ST_SEARCH_CRITERIA& criteria);
// The attachment-kind and read-state tests on the record: an unread of -1 (table listings) is read.
bool PassesQuickFilters(const ST_SEARCH_CRITERIA& criteria, const ST_RDO_ITEM_INFORMATION& record);
// The tests that need only the record: quick filters, then message class, subject and date.
bool PassesRecordTests(const ST_SEARCH_CRITERIA& criteria, const ST_RDO_ITEM_INFORMATION& record);
// "<<S>> of <<T>> Items found" / "<<S>> Item(s) Found".
std::string SearchCounterText(const char* text, uint32_t found, uint32_t examined);

class CDlgSearch {
 public:
  // What the dialog's window does for it, on the user-interface thread.
  struct Hooks {
    std::function<void(const std::string&)> showInfo;  // information box with the application's title
    std::function<bool(const std::string&)> askYesNo;  // caption "Confirmation": true for Yes
    std::function<void()> changed;                     // labels, control states or the animation changed
    std::function<void()> adjustGridLayout;            // the result grid lays out its rows again
    std::function<void()> closeDialog;                 // Cancel while idle
  };

  // `checkTree` is the model of the dialog's folder check tree; `mainTree` the Backup List's tree.
  CDlgSearch(restore::IRestoreFrame* frame, ui::TreeModel& checkTree, ui::TreeModel* mainTree);
  ~CDlgSearch();
  CDlgSearch(const CDlgSearch&) = delete;
  CDlgSearch& operator=(const CDlgSearch&) = delete;

  // Set by the opener before the dialog starts (17 for a backup directory).
  int32_t m_nSourceKind = 0;
  Hooks m_hooks;

  // The dialog's start: the session of the tree's selection (which makes its store current), the
  // result columns, idle. The window then fills the check tree (OnFillFolderTree) once it shows.
  void OnInitDialog();
  void OnFillFolderTree();

  void OnCheckSubFolders();
  void OnSearch();
  void OnStop();
  void OnClear();
  // Enter and Escape (and the close box): idle starts a search / closes; running asks to stop;
  // paused does nothing.
  void OnOK();
  void OnCancel();

  // What the window shows.
  struct ControlStates {
    bool stop = false;
    bool searchControls = true;  // Check/Uncheck Sub Folders, Search, the check tree, the criteria tab
    bool resultButtons = false;  // Clear, Save Item, Save Attchment, Export in PST, Export in Office 365
    bool closeBox = true;
  };
  ControlStates GetControlStates() const { return m_controls; }
  bool IsAnimating() const { return m_bAnimating; }
  const std::string& FolderLabel() const { return m_strFolderLabel; }
  const std::string& CounterLabel() const { return m_strCounterLabel; }
  int32_t GetRunState() const { return m_nRunState.load(); }
  bool CheckSubFolders() const { return m_bCheckSubFolders; }
  bool IsRunning() const { return m_worker != nullptr; }
  // The counters of the last run that ended: items examined (T) and found (S).
  uint32_t LastExamined() const { return m_nLastExamined; }
  uint32_t LastFound() const { return m_nLastFound; }
  // Set when a run has ended (its end handled); reset when the next starts.
  win::CEvent& EndedEvent() { return m_endedEvent; }
  // The search thread's own end (before the dialog has handled it); null while no run is on.
  win::CEvent* SearchThreadEndedEvent() { return m_worker ? &m_worker->EndedEvent() : nullptr; }

  restore::CSourceFolderTree& Tree() { return m_tree; }
  CQZSearchItemList& Results() { return m_results; }
  CDlgSearchGen& GeneralPage() { return m_general; }
  CDlgSearchAddvanced& ItemPropertyPage() { return m_itemProperty; }
  CDlgSearchAttachment& AttachmentPage() { return m_attachment; }
  const ST_SEARCH_CRITERIA& Criteria() const { return m_criteria; }
  CBackupStoreSession* Session() const { return m_pSession; }
  // The message-class picker of "Add" on the Item Property page.
  std::function<bool(std::string& classes)> pickMessageClasses;
  // The moment a search takes as "now" (the tests fix it); unset, the clock.
  std::function<COleDateTime()> now;

  // Messages of the dialog's window.
  static constexpr win::UINT WM_SEARCH_TAKE = win::WM_USER + 276;  // rows and counters are waiting
  static constexpr win::UINT WM_SEARCH_DONE = win::WM_USER + 272;  // the search thread's end
  win::HWND GetSafeHwnd() const { return m_window.m_hWnd; }

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CDlgSearch& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

   private:
    CDlgSearch& m_owner;
  };
  struct PendingRow {
    std::vector<ui::Cell> cells;
    uint64_t treeFolder = 0;
  };
  class Matcher;

  void SetRunState(int32_t state);
  void UpdateControls();
  void DisableAllControls();
  void Changed();
  void BuildPlan(std::vector<SearchBranchPlan>& plan);
  void PlanBranch(ui::TreeItem node, SearchBranchPlan& branch);
  // Search thread.
  void SearchThreadProc(std::vector<SearchBranchPlan> plan, ST_SEARCH_CRITERIA criteria);
  int32_t WaitWhilePaused() const;
  void Hand(std::vector<PendingRow>&& rows);
  void NoteCounters();
  // User-interface thread.
  void TakePending();
  void AddRows(std::vector<PendingRow>& rows);
  void OnSearchDone();

  restore::IRestoreFrame* m_frame;
  ui::TreeModel* m_mainTree;
  restore::CSourceFolderTree m_tree;
  CQZSearchItemList m_results;
  CDlgSearchGen m_general;
  CDlgSearchAddvanced m_itemProperty;
  CDlgSearchAttachment m_attachment;
  ST_SEARCH_CRITERIA m_criteria;
  CBackupStoreSession* m_pSession = nullptr;

  std::atomic<int32_t> m_nRunState{kSearchIdle};
  bool m_bCheckSubFolders = true;
  bool m_bInitialised = false;
  bool m_bFirstRowsShown = false;
  int32_t m_nRowRefresh = 1;
  bool m_bAnimating = false;
  bool m_bAsking = false;            // the stop question is open
  bool m_bDoneWhileAsking = false;   // the run's end arrived meanwhile
  std::string m_strFolderLabel;
  std::string m_strCounterLabel;
  ControlStates m_controls;

  // Shared with the search thread.
  std::mutex m_pendingLock;
  std::vector<PendingRow> m_pendingRows;
  std::string m_pendingFolder;
  bool m_bFolderChanged = false;
  std::atomic<bool> m_bTakePosted{false};
  std::atomic<uint32_t> m_nExamined{0};
  std::atomic<uint32_t> m_nFound{0};
  uint32_t m_nLastExamined = 0;
  uint32_t m_nLastFound = 0;

  win::CEvent m_endedEvent{true};
  Window m_window{*this};
  std::unique_ptr<win::CWinThread> m_worker;
};
