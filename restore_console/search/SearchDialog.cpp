#include "restore_console/search/SearchDialog.h"

#include <chrono>
#include <utility>

#include "common/session/ComErrorText.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win/Text.h"
#include "restore_console/search/match/SearchMatch.h"
#include "restore_console/store/BackupStoreSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often at most the search thread tells the counters while no hit comes.
constexpr auto kCounterEvery = std::chrono::milliseconds(100);

bool AnyEntries(const ST_SEARCH_TEXT_CRITERION& criterion) { return !criterion.entries.empty(); }

}  // namespace

bool NeedsSenderTest(const ST_SEARCH_CRITERIA& criteria) {
  return criteria.sender.bOn != 0 || AnyEntries(criteria.sender);
}

bool NeedsRecipientTest(const ST_SEARCH_CRITERIA& criteria) {
  const bool on = criteria.to.bOn != 0 || criteria.cc.bOn != 0 || criteria.bcc.bOn != 0;
  return on && (AnyEntries(criteria.to) || AnyEntries(criteria.cc) || AnyEntries(criteria.bcc));
}

bool NeedsAttachmentTest(const ST_SEARCH_CRITERIA& criteria) {
  const bool on = criteria.bAttachmentNamesOn != 0 || criteria.bAttachmentTypesOn != 0;
  return criteria.nAttachmentMode == kSearchWithAttachments && on &&
         (!criteria.attachmentNames.empty() || !criteria.attachmentTypes.empty());
}

bool PassesQuickFilters(const ST_SEARCH_CRITERIA& criteria, const ST_RDO_ITEM_INFORMATION& record) {
  if (criteria.nAttachmentMode == kSearchWithoutAttachments && record.bHasAttachments) return false;
  if (criteria.nAttachmentMode == kSearchWithAttachments && !record.bHasAttachments) return false;
  if (criteria.nReadStatus == kSearchReadItems && record.nUnread == 1) return false;
  if (criteria.nReadStatus == kSearchUnreadItems && record.nUnread != 1) return false;
  return true;
}

bool PassesRecordTests(const ST_SEARCH_CRITERIA& criteria, const ST_RDO_ITEM_INFORMATION& record) {
  if (!PassesQuickFilters(criteria, record)) return false;
  std::string dateText;
  COleDateTime date(0.0);
  double raw = 0.0;
  GetItemDateText(record, dateText, date, raw, kDefaultItemDateFormat);
  return MatchSearchItemProperty(&criteria, record.strMessageClass, record.strSubject, date) == 1;
}

std::string SearchCounterText(const char* text, uint32_t found, uint32_t examined) {
  std::string out = win::ReplaceAll(text, "<<S>>", std::to_string(found));
  return win::ReplaceAll(out, "<<T>>", std::to_string(examined));
}

// ------------------------------------------------------------------ the search thread's window

// Made on the search thread: the session's records arrive here by a send from that same thread,
// so each is tested where it was read, and only the hits travel on.
class CDlgSearch::Matcher : public win::CMessageWindow {
 public:
  Matcher(CDlgSearch& owner, CBackupStoreSession& session, const ST_SEARCH_CRITERIA& criteria)
      : m_owner(owner), m_session(session), m_criteria(criteria),
        m_bOpenItem(NeedsSenderTest(criteria) || NeedsRecipientTest(criteria) || NeedsAttachmentTest(criteria)) {}
  ~Matcher() override { DestroyWindow(); }

  SearchHitFolder folder;

  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message != WM_EXPORT_ITEM || lParam == 0 || wParam != kExportItemRecord) return 0;
    OnItemRecord(*reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam));
    return 0;
  }

  // The last hits and counters of a folder go out before the next one is listed.
  void Flush() {
    if (!m_hits.empty() || m_bCountsWaiting) {
      m_owner.Hand(std::move(m_hits));
      m_hits.clear();
      m_bCountsWaiting = false;
      m_lastHand = Clock::now();
    }
  }

 private:
  void OnItemRecord(const ST_RDO_ITEM_INFORMATION& listed) {
    // A listing that began just as the state changed has put the session back to running: the
    // dialog's state is handed on, so a pause waits and a confirmed stop ends the listing after
    // the item in hand.
    const int32_t state = m_owner.m_nRunState.load();
    if (m_session.GetStoreSessionState() != state) m_session.SetStoreSessionState(state);
    if (state == kSearchIdle) return;
    m_owner.m_nExamined.fetch_add(1);
    ST_RDO_ITEM_INFORMATION record = listed;
    if (Matches(record)) {
      m_owner.m_nFound.fetch_add(1);
      m_hits.push_back(PendingRow{MakeSearchRowCells(record, folder), folder.treeFolder});
      Flush();
      return;
    }
    m_bCountsWaiting = true;
    if (Clock::now() - m_lastHand >= kCounterEvery) Flush();
  }

  // The rows carry the table's columns only; what they lack is read from the item, for the hits
  // (their rows show it) and for a date test on a row with neither delivery nor submit time.
  bool Matches(ST_RDO_ITEM_INFORMATION& record) {
    COleDispatchDriver item;
    bool opened = false;
    bool completed = false;
    const auto open = [&] {
      if (!opened) {
        opened = true;
        std::string error;
        m_session.GetStoreItemByEntryID(item, record.strEntryId, error);
      }
      return item.m_lpDispatch != nullptr;
    };
    const auto complete = [&] {
      if (!completed && open()) CBackupStoreSession::CompleteStoreItemRecord(item, record);
      completed = true;
    };
    const bool dated = m_criteria.bDateOn != 0 && m_criteria.nDateCondition != kSearchDateNone;
    if (dated && record.dtReceivedTime == 0.0 && record.dtSentTime == 0.0 && PassesQuickFilters(m_criteria, record)) {
      complete();
    }
    bool passed = PassesRecordTests(m_criteria, record);
    // The tests that read the item: an item that cannot be found fails them.
    if (passed && m_bOpenItem) {
      passed = open();
      if (passed && NeedsSenderTest(m_criteria)) passed = MatchStoreItemSender(m_criteria, item) == 1;
      if (passed && NeedsRecipientTest(m_criteria)) passed = MatchStoreItemGeneral(m_criteria, item) == 1;
      if (passed && NeedsAttachmentTest(m_criteria)) passed = MatchStoreItemAttachments(m_criteria, item) == 1;
    }
    if (passed) complete();
    if (opened) ReleaseDispatchSafe(item);
    return passed;
  }

  CDlgSearch& m_owner;
  CBackupStoreSession& m_session;
  const ST_SEARCH_CRITERIA& m_criteria;
  const bool m_bOpenItem;
  std::vector<PendingRow> m_hits;
  bool m_bCountsWaiting = false;
  Clock::time_point m_lastHand = Clock::now();
};

// ------------------------------------------------------------------ the dialog

CDlgSearch::CDlgSearch(restore::IRestoreFrame* frame, ui::TreeModel& checkTree, ui::TreeModel* mainTree)
    : m_frame(frame), m_mainTree(mainTree), m_tree(checkTree), m_results(frame) {
  ResetSearchCriteria(m_criteria);
  m_window.Create();
}

CDlgSearch::~CDlgSearch() {
  // A dialog closes only while idle; should it go while a run is on, the run is stopped first.
  if (m_worker) {
    SetRunState(kSearchIdle);
    m_worker->Wait(UINT32_MAX);
  }
}

win::LRESULT CDlgSearch::Window::WindowProc(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == WM_SEARCH_TAKE) m_owner.TakePending();
  if (message == WM_SEARCH_DONE) m_owner.OnSearchDone();
  return 0;
}

void CDlgSearch::SetRunState(int32_t state) {
  m_nRunState.store(state);
  if (m_pSession) m_pSession->SetStoreSessionState(state);
}

void CDlgSearch::Changed() {
  if (m_hooks.changed) m_hooks.changed();
}

void CDlgSearch::OnInitDialog() {
  m_bAnimating = false;
  m_strCounterLabel.clear();
  m_strFolderLabel.clear();
  m_pSession = m_frame ? m_frame->GetStoreSessionOfItem(0) : nullptr;
  m_bCheckSubFolders = true;
  m_results.SetupColumns();
  m_tree.SetMainTree(m_mainTree, m_frame);
  m_bInitialised = true;
  SetRunState(kSearchIdle);
  UpdateControls();
  m_results.m_nSourceKind = m_nSourceKind;
  Changed();
}

void CDlgSearch::OnFillFolderTree() {
  m_tree.SetCheckSubFolders(m_bCheckSubFolders);
  m_tree.FillFromSource(true, 0);
  Changed();
}

void CDlgSearch::OnCheckSubFolders() {
  m_bCheckSubFolders = !m_bCheckSubFolders;
  m_tree.SetCheckSubFolders(m_bCheckSubFolders);
  Changed();
}

void CDlgSearch::UpdateControls() {
  const bool idle = m_nRunState.load() == kSearchIdle && !m_worker;
  m_controls.stop = !idle;
  m_controls.searchControls = idle;
  m_controls.resultButtons = idle && m_results.Model().GetRowCount() > 0;
  m_controls.closeBox = idle;
  m_results.EnableActions(idle);
}

void CDlgSearch::DisableAllControls() {
  m_controls.stop = false;
  m_controls.searchControls = false;
  m_controls.resultButtons = false;
  m_controls.closeBox = false;
}

void CDlgSearch::OnSearch() {
  if (m_worker || m_nRunState.load() != kSearchIdle) return;
  ResetSearchCriteria(m_criteria);
  m_nRowRefresh = 1;
  m_bFirstRowsShown = false;
  const auto tell = [this](const std::string& text) {
    if (m_hooks.showInfo) m_hooks.showInfo(text);
  };
  if (!m_tree.AnyItemChecked()) {
    tell(kSearchNoFolderChecked);
    return;
  }
  if (!m_tree.AnyFolderChecked()) {
    tell(kSearchStoreOnlyChecked);
    return;
  }
  m_general.FillCriteria(m_criteria);
  if (!m_itemProperty.FillCriteria(m_criteria, now ? now() : COleDateTime::GetCurrentTime(), tell)) return;
  m_attachment.FillCriteria(m_criteria);
  if (m_results.Model().GetRowCount() > 0) {
    if (!m_hooks.askYesNo || !m_hooks.askYesNo(kSearchRemoveResults)) return;
    m_results.Model().RemoveAllRows();
    m_results.Model().NotifyChanged();
  }

  std::vector<SearchBranchPlan> plan;
  BuildPlan(plan);
  m_nExamined = 0;
  m_nFound = 0;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pendingRows.clear();
    m_pendingFolder.clear();
    m_bFolderChanged = false;
  }
  m_bAnimating = true;
  m_strFolderLabel.clear();
  m_strCounterLabel = SearchCounterText(kSearchRunningCounter, 0, 0);
  SetRunState(kSearchRunning);
  m_endedEvent.ResetEvent();
  const win::HWND window = m_window.m_hWnd;
  ST_SEARCH_CRITERIA criteria = m_criteria;
  m_worker = win::BeginWorkerThread([this, window, plan = std::move(plan), criteria]() mutable {
    SearchThreadProc(std::move(plan), std::move(criteria));
    win::PostMessage(window, WM_SEARCH_DONE, 0, 0);
    return 0;
  });
  UpdateControls();
  Changed();
}

// The check tree belongs to the user-interface thread, so the folders of a run are taken from it
// before the run starts: each first-level node with a check at or below it gets its folders
// loaded, then its checked folder nodes in tree order, a folder before its sub-folders.
void CDlgSearch::BuildPlan(std::vector<SearchBranchPlan>& plan) {
  ui::TreeModel& tree = m_tree.Tree();
  const ui::TreeItem root = tree.GetRootItem();
  if (!root) return;
  for (ui::TreeItem node : tree.GetChildren(root)) {
    if (!tree.GetCheck(node) && !tree.HasCheckedDescendant(node)) continue;
    m_tree.ExpandSourceItem(node, false);
    SearchBranchPlan branch;
    PlanBranch(node, branch);
    plan.push_back(std::move(branch));
  }
}

void CDlgSearch::PlanBranch(ui::TreeItem node, SearchBranchPlan& branch) {
  ui::TreeModel& tree = m_tree.Tree();
  if (tree.GetCheck(node) && m_tree.IsFolderNode(node)) {
    std::string classes;
    SearchFolderStep step;
    step.path = m_tree.GetFolderPath(node, classes);
    step.folder.pathFromStore = m_tree.GetFolderPathFromStore(node);
    step.folder.treeFolder = static_cast<uint64_t>(m_tree.MainItemOf(node));
    if (!step.path.empty()) branch.folders.push_back(std::move(step));
  }
  for (ui::TreeItem child : tree.GetChildren(node)) {
    if (!tree.GetItemText(child).empty()) PlanBranch(child, branch);  // a placeholder is no folder
  }
}

int32_t CDlgSearch::WaitWhilePaused() const {
  int32_t state = m_nRunState.load();
  while (state == kSearchPaused) {
    win::PumpingSleep(10);
    state = m_nRunState.load();
  }
  return state;
}

void CDlgSearch::SearchThreadProc(std::vector<SearchBranchPlan> plan, ST_SEARCH_CRITERIA criteria) {
  if (!m_pSession) return;
  Matcher matcher(*this, *m_pSession, criteria);
  matcher.Create();
  for (const SearchBranchPlan& branch : plan) {
    if (WaitWhilePaused() != kSearchRunning) break;
    // The session must still be logged on for this branch.
    if (!m_pSession->IsLoggedOn()) continue;
    for (const SearchFolderStep& step : branch.folders) {
      if (WaitWhilePaused() != kSearchRunning) break;
      matcher.folder = step.folder;
      {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pendingFolder = step.folder.pathFromStore;
        m_bFolderChanged = true;
      }
      Hand({});
      m_pSession->SetStoreSessionWindows(matcher.m_hWnd, matcher.m_hWnd);
      // Every folder is listed through its contents table, whatever its size, with the columns
      // every contents table holds: an item is opened only for a hit or a criterion that needs it.
      std::string listError;
      m_pSession->ListStoreFolderItems(step.path + kStoreFolderSeparator, kStoreFolderSeparator, listError,
                                       kSearchTableListingLimit, true);
      m_pSession->SetStoreSessionWindows(win::HWND{}, win::HWND{});
      matcher.Flush();
    }
  }
  matcher.Flush();
}

void CDlgSearch::Hand(std::vector<PendingRow>&& rows) {
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (PendingRow& row : rows) m_pendingRows.push_back(std::move(row));
  }
  if (!m_bTakePosted.exchange(true)) win::PostMessage(m_window.m_hWnd, WM_SEARCH_TAKE, 0, 0);
}

void CDlgSearch::TakePending() {
  m_bTakePosted.store(false);
  std::vector<PendingRow> rows;
  bool folderChanged = false;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    rows.swap(m_pendingRows);
    folderChanged = m_bFolderChanged;
    folder = m_pendingFolder;
    m_bFolderChanged = false;
  }
  if (!m_worker) return;  // the run has ended; its last rows were taken then
  if (folderChanged) m_strFolderLabel = win::ReplaceAll(folder, kStoreFolderSeparator, "\\");
  AddRows(rows);
  m_strCounterLabel = SearchCounterText(kSearchRunningCounter, m_nFound.load(), m_nExamined.load());
  Changed();
}

void CDlgSearch::AddRows(std::vector<PendingRow>& rows) {
  for (PendingRow& row : rows) {
    m_results.AddResultRow(std::move(row.cells), row.treeFolder);
    ++m_nRowRefresh;
    if (!m_bFirstRowsShown) {
      if (m_hooks.adjustGridLayout) m_hooks.adjustGridLayout();
      if (m_nRowRefresh == kSearchEarlyRows) {
        m_bFirstRowsShown = true;
        m_nRowRefresh = 0;
      }
    } else if (m_nRowRefresh == kSearchLayoutEvery) {
      if (m_hooks.adjustGridLayout) m_hooks.adjustGridLayout();
      m_nRowRefresh = 0;
    }
  }
}

void CDlgSearch::OnSearchDone() {
  if (!m_worker) return;
  // The stop question runs a loop of its own: an end that arrives while it is open is held until
  // it has been answered.
  if (m_bAsking) {
    m_bDoneWhileAsking = true;
    return;
  }
  m_worker->Wait(UINT32_MAX);  // it has posted its end: only its return is left
  // The rows the thread handed last.
  std::vector<PendingRow> rows;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    rows.swap(m_pendingRows);
  }
  AddRows(rows);
  m_worker.reset();
  m_bAnimating = false;
  m_results.Model().NotifyChanged();
  if (m_hooks.adjustGridLayout) m_hooks.adjustGridLayout();
  m_strFolderLabel.clear();
  m_strCounterLabel = SearchCounterText(kSearchEndCounter, m_nFound.load(), m_nExamined.load());
  m_nLastExamined = m_nExamined.load();
  m_nLastFound = m_nFound.load();
  m_nExamined = 0;
  m_nFound = 0;
  const char* closing = m_nRunState.load() == kSearchIdle ? kSearchStoppedText : kSearchCompletedText;
  SetRunState(kSearchIdle);
  UpdateControls();
  Changed();
  m_endedEvent.SetEvent();
  if (m_hooks.showInfo) m_hooks.showInfo(closing);
}

void CDlgSearch::OnStop() {
  if (m_nRunState.load() != kSearchRunning) return;
  SetRunState(kSearchPaused);
  m_bAsking = true;
  const bool stop = m_hooks.askYesNo ? m_hooks.askYesNo(kSearchStopQuestion) : true;
  m_bAsking = false;
  if (stop) {
    SetRunState(kSearchIdle);
    DisableAllControls();
  } else {
    SetRunState(kSearchRunning);
  }
  Changed();
  if (m_bDoneWhileAsking) {
    m_bDoneWhileAsking = false;
    OnSearchDone();
  }
}

void CDlgSearch::OnClear() {
  if (m_worker) return;
  if (!m_hooks.askYesNo || !m_hooks.askYesNo(kSearchClearQuestion)) return;
  m_results.Model().RemoveAllRows();
  m_results.Model().NotifyChanged();
  m_strFolderLabel.clear();
  m_strCounterLabel.clear();
  UpdateControls();
  Changed();
}

void CDlgSearch::OnOK() {
  const int32_t state = m_nRunState.load();
  if (state == kSearchIdle && !m_worker) OnSearch();
  else if (state == kSearchRunning) OnStop();
}

void CDlgSearch::OnCancel() {
  const int32_t state = m_nRunState.load();
  if (state == kSearchIdle && !m_worker) {
    if (m_hooks.closeDialog) m_hooks.closeDialog();
  } else if (state == kSearchRunning) {
    OnStop();
  }
}
