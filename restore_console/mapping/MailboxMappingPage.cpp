/*
 * Pairs the checked source mailboxes with mailboxes of a target list and tests the pairs by
 * opening each target on a worker thread. Entering the page rebuilds the grid from the source tree
 * and maps rows by name; the user then corrects them by dialog or by typing, and validation or
 * Next looks the shown names up again. A row's shown target name and its paired record are
 * separate things that have to be kept in step. m_nValidationState steers the worker (running,
 * paused, idle as the wish to stop), while validating_ stays set until the end message is handled,
 * so after a stop the two differ for a while.
 */
#include "restore_console/mapping/MailboxMappingPage.h"

#include <algorithm>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/mapping/MapMailboxes.h"
#include "restore_console/wizards/SourceFolderPage.h"

namespace restore {

namespace {

// Names and addresses are compared in this form, so " Jane Doe " and "jane doe" are the same
// mailbox.
std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

// Source kinds that name the first column.
constexpr int kKindBackupDirectory = 17;
constexpr int kKindBackupPstFile = 25;
constexpr int kKindOstDirectory = 18;
constexpr int kKindOstFile = 26;

// Kinds 17 and 25 give "PST File", 18 and 26 "OST/PST File"; any other kind, such as the 0 passed
// when there is no source page, gives "Source Mailbox".
std::string SourceColumnTitle(int sourceKind) {
  if (sourceKind == kKindBackupDirectory || sourceKind == kKindBackupPstFile) return "PST File";
  if (sourceKind == kKindOstDirectory || sourceKind == kKindOstFile) return "OST/PST File";
  return "Source Mailbox";
}

// The outcomes PaintValidation takes. kPaintPlain has no case of its own there: it falls to the
// default branch, which resets the validation cell instead of setting a row state.
enum ValidationPaint { kPaintPlain = 0, kPaintRunning = 1, kPaintGood = 2, kPaintFailed = 3 };

}  // namespace

// Returns the first record in list order whose display name or address equals `key`, or null. A
// non-empty `secondKey` must also equal strReserved5, which tells apart records that share a name.
std::shared_ptr<ST_MAILBOX_DETAIL> FindMailboxInList(const ST_EXCHANGE* entry, const std::string& key,
                                                     const std::string& secondKey) {
  if (!entry) return nullptr;
  const std::string first = Folded(key);
  const std::string second = Folded(secondKey);
  for (const auto& record : entry->mailboxes) {
    if (!record) continue;
    const std::string name = Folded(record->strDisplayName);
    // An archive row carries its owner's address, which stands for the mailbox itself (listed
    // after its archive): an archive is found by its own name only.
    const std::string address = GetArchiveOwner(*record).empty() ? Folded(record->strEmailAddress) : std::string();
    // An empty address must not count, or an empty key would match every archive row, whose
    // address was blanked just above.
    const bool byKey = name == first || (!address.empty() && address == first);
    if (second.empty() ? byKey : (byKey && Folded(record->strReserved5) == second)) return record;
  }
  return nullptr;
}

// colours_ is built on the model inside grid_, so grid_ has to be constructed first. m_ownTarget
// is the page's own second list, searched after the chosen target's; the destructor clears it.
CExportMultipleMailboxInLiveMappingPage::CExportMultipleMailboxInLiveMappingPage(IMappingPageView& view)
    : view_(view), colours_(grid_.Model()) {
  InitExchangeEntry(m_ownTarget);
  colours_.SetStatusColumn(kColMapValidation);
}

CExportMultipleMailboxInLiveMappingPage::~CExportMultipleMailboxInLiveMappingPage() {
  // The wizard does not close while a validation runs; should the page go all the same, the
  // thread is told to stop and is waited for, handling what it sends meanwhile.
  closing_ = true;
  // Idle makes the row walk break before its next row. closing_ is set earlier so that the end
  // message, handled during the join, returns before it touches the view.
  m_nValidationState.store(kValidationIdle);
  JoinValidationThread();
  // Comes after the join, because the worker looks records up in this list.
  ClearExchangeMailboxes(m_ownTarget);
}

void CExportMultipleMailboxInLiveMappingPage::OnInitDialog() {
  hintText = kMappingHint;
  // The worker's end message goes to this window, so it must exist before OnValidateTarget copies
  // its handle for the thread. The test keeps a repeated call from creating it twice.
  if (!window_.m_hWnd) window_.Create();
  statusText->Set(std::string());
}

// Removes the rows on each call but makes the columns on the first one only.
void CExportMultipleMailboxInLiveMappingPage::SetupMappingColumns(int sourceKind) {
  grid_.Clear();
  ui::GridModel& model = grid_.Model();
  // The model keeps its columns once made: the source kind of one wizard never changes.
  if (!columnsMade_) {
    model.SetCheckBoxes(true);
    // The order of insertion numbers the columns, so kColMapSource, kColMapTarget and
    // kColMapValidation have to agree with it.
    model.InsertColumn({SourceColumnTitle(sourceKind), 120});
    model.InsertColumn({"Target Mailbox", 120});
    model.InsertColumn({"Target Validation", 100});
    model.InsertColumn({"Main hTreeItem", 0, true});
    model.InsertColumn({"Current hTreeItem", 0, true});
    model.InsertColumn({"Target Mailbox Pointer", 0, true});
    model.SetFilterBar(true, "<all>");
    columnsMade_ = true;
  }
}

// Does its work only while m_bRefill is set. OnWizardNext clears the flag, so a return from a
// later page shows the user's mapping as it was; leaving by Back does not clear it, and the next
// entry maps everything afresh.
void CExportMultipleMailboxInLiveMappingPage::OnSetActive() {
  if (!m_bRefill) return;
  CSourceFolderPage* source = sourcePage ? sourcePage() : nullptr;
  SetupMappingColumns(source ? source->sourceKind : 0);

  IMailboxTargetListPage* target = TargetPage();
  // With a server list the current target is chosen by OnTargetServerChanged below; without one
  // the target page names it directly.
  m_bServerList = target && target->HasServerList();
  m_pCurrentTarget = (target && !m_bServerList) ? target->GetCurrentTargetExchange() : nullptr;

  ui::GridModel& model = grid_.Model();
  if (source) {
    const ui::TreeModel& tree = source->tree.Tree();
    // One row per top-level item of the source tree, not per folder; an item with nothing checked
    // beneath it gets no row.
    for (ui::TreeItem item : tree.GetChildren(tree.GetRootItem())) {
      if (!tree.HasCheckedDescendant(item)) continue;
      grid_.AddSourceRow(tree.GetItemText(item), source->tree.MainItemOf(item), item, false);
    }
  }
  // Every row of the rebuilt grid starts checked.
  for (ui::RowId row : model.GetRows()) model.SetCheck(row, 1);
  model.SetHeaderCheck(model.GetRowCount() > 0 ? 1 : 0);
  model.NotifyChanged();

  serverChoiceShown = false;
  serverNames.clear();
  serverSelection = -1;
  if (m_bServerList) {
    serverChoiceShown = true;
    CLiveMailboxTarget* live = target->GetLiveTarget();
    // Preselects the server whose name equals the live session's identity, in any letter case:
    // identity "EX02" among "ex01" and "Ex02" gives selection 1. Without a match the first name is
    // taken, and without names the selection stays -1.
    const std::string identity = win::ToUpper(live ? live->GetLiveSessionIdentity() : std::string());
    if (ExchangeList* list = target->GetTargetExchangeList()) {
      for (const auto& entry : *list)
        if (entry) serverNames.push_back(entry->strName);
    }
    for (std::size_t i = 0; i < serverNames.size() && serverSelection < 0; ++i)
      if (win::ToUpper(serverNames[i]) == identity) serverSelection = static_cast<int>(i);
    if (serverSelection < 0 && !serverNames.empty()) serverSelection = 0;
    view_.ServerChoiceChanged();
    // Maps the rows itself, which is why AutoMapAllRows is called only in the other branch.
    OnTargetServerChanged(serverSelection);
  } else {
    view_.ServerChoiceChanged();
    AutoMapAllRows();
  }
}

// Drops each row's shown target and record, hand-made choices included, since they belong to the
// former server's list, then maps all rows by name again. A selection outside serverNames leaves
// no current target, and the mapping then finds nothing.
void CExportMultipleMailboxInLiveMappingPage::OnTargetServerChanged(int selection) {
  if (IsValidating()) return;  // the rows are the validation's until it ends
  serverSelection = selection;
  for (ui::RowId row : grid_.Model().GetRows()) {
    grid_.Model().SetValue(row, kColMapTarget, std::string());
    grid_.SetTarget(row, nullptr);
  }
  m_pCurrentTarget = nullptr;
  if (!m_bServerList) return;
  const std::string chosen =
      (selection >= 0 && selection < static_cast<int>(serverNames.size())) ? serverNames[selection] : std::string();
  IMailboxTargetListPage* target = TargetPage();
  ExchangeList* list = target ? target->GetTargetExchangeList() : nullptr;
  if (!chosen.empty() && list) {
    for (const auto& entry : *list) {
      // serverNames leaves null entries out, so a position in it need not be the position in the
      // list; the entry is found by name, the first one if two share it.
      if (entry && entry->strName == chosen) {
        m_pCurrentTarget = entry.get();
        break;
      }
    }
  }
  AutoMapAllRows();
}

// Searches the current target's list and then m_ownTarget, so a match in the chosen list wins.
// Without a current target neither list is searched.
std::shared_ptr<ST_MAILBOX_DETAIL> CExportMultipleMailboxInLiveMappingPage::FindRowTarget(const std::string& text,
                                                                                        bool fromSource) const {
  if (!m_pCurrentTarget || text.empty()) return nullptr;
  std::string key = Folded(text);
  // A source row "Mailbox - Jane Doe" is folded to "mailbox - jane doe"; cutting the prefix and
  // trimming leaves "jane doe". The pattern is lower case, so the folding has to come first.
  if (fromSource) key = win::Trim(win::ReplaceAll(key, "mailbox -", ""));
  std::shared_ptr<ST_MAILBOX_DETAIL> found = FindMailboxInList(m_pCurrentTarget, key, std::string());
  if (!found) found = FindMailboxInList(&m_ownTarget, key, std::string());
  return found;
}

// On success the cell takes the record's own display name, so a row typed as an address shows the
// name afterwards. On failure nothing changes, an existing pairing included.
bool CExportMultipleMailboxInLiveMappingPage::MapRowToTarget(const std::string& text, ui::RowId row,
                                                             bool fromSource) {
  std::shared_ptr<ST_MAILBOX_DETAIL> found = FindRowTarget(text, fromSource);
  if (!found) return false;
  grid_.Model().SetValue(row, kColMapTarget, found->strDisplayName);
  grid_.SetTarget(row, found);
  return true;
}

// The record the row was paired with when the validation began, as long as the cell still shows
// exactly its name. If two mailboxes are called "Jane Doe" and the user picked the second, a
// lookup by name would return the first; this brings the second back.
std::shared_ptr<const ST_MAILBOX_DETAIL> CExportMultipleMailboxInLiveMappingPage::HeldTargetShown(
    const std::string& text, ui::RowId row) const {
  auto held = heldTargets_.find(row);
  if (held != heldTargets_.end() && held->second && held->second->strDisplayName == text) return held->second;
  return nullptr;
}

// The held record goes before the lookup by name. Once a validation has finished heldTargets_ is
// empty, so CountUsableRows gets the lookup alone.
bool CExportMultipleMailboxInLiveMappingPage::MapRowAgain(const std::string& text, ui::RowId row) {
  if (std::shared_ptr<const ST_MAILBOX_DETAIL> held = HeldTargetShown(text, row)) {
    grid_.SetTarget(row, std::move(held));
    return true;
  }
  return MapRowToTarget(text, row, true);
}

void CExportMultipleMailboxInLiveMappingPage::AutoMapAllRows() {
  for (ui::RowId row : grid_.Model().GetRows()) MapRowToTarget(grid_.Model().GetText(row, kColMapSource), row, true);
}

// Cuts the selection down to this row, because OnMapMailbox takes the first selected row in grid
// order, which could otherwise be one further up. Row 0 stands for no row.
void CExportMultipleMailboxInLiveMappingPage::OnGridRowDoubleClick(ui::RowId row) {
  if (IsValidating() || row == 0 || !grid_.Model().HasRow(row)) return;
  grid_.Model().ClearSelection();
  grid_.Model().SetSelected(row, true);
  OnMapMailbox();
}

void CExportMultipleMailboxInLiveMappingPage::OnMapMailbox() {
  if (IsValidating()) return;
  ui::GridModel& model = grid_.Model();
  const std::vector<ui::RowId> selected = model.GetSelectedRows();
  // The first selected row in grid order.
  ui::RowId row = 0;
  for (ui::RowId candidate : model.GetRows()) {
    if (std::find(selected.begin(), selected.end(), candidate) != selected.end()) {
      row = candidate;
      break;
    }
  }
  if (row == 0) {
    view_.ShowMessage(kMappingCheckOne);
    return;
  }
  CDlgMapMailboxes dialog;
  dialog.m_strSourceName = model.GetText(row, kColMapSource);
  dialog.m_pTargetEntry = m_pCurrentTarget;
  dialog.m_pOwnTargetEntry = &m_ownTarget;
  // A cancelled dialog or an empty choice leaves the row and its pairing untouched.
  if (!view_.RunMapMailboxes(dialog) || dialog.m_strChosenTarget.empty()) return;
  // The very record of the chosen row, found by its name and address: among mailboxes of one
  // name the name alone would always give the first.
  if (m_pCurrentTarget) {
    const std::string name = Folded(dialog.m_strChosenTarget);
    const std::string address = Folded(dialog.m_strChosenAddress);
    for (const ST_EXCHANGE* entry : {static_cast<const ST_EXCHANGE*>(m_pCurrentTarget),
                                     static_cast<const ST_EXCHANGE*>(&m_ownTarget)}) {
      for (const auto& record : entry->mailboxes) {
        if (record && Folded(record->strDisplayName) == name && Folded(record->strEmailAddress) == address) {
          model.SetValue(row, kColMapTarget, record->strDisplayName);
          grid_.SetTarget(row, record);
          return;
        }
      }
    }
  }
  // The fallback when no record has both the chosen name and address. The choice is a target's
  // name, not a source row's text, so no "mailbox -" is cut from it.
  MapRowToTarget(dialog.m_strChosenTarget, row, false);
}

// An edit ends the pairing, or the row would keep a mailbox other than the one it shows; the old
// validation result goes with it. Text equal to the paired record's name counts as no edit. The
// new text is looked up later, by validation or Next.
void CExportMultipleMailboxInLiveMappingPage::OnTargetCellEdited(ui::RowId row) {
  if (IsValidating() || !grid_.Model().HasRow(row)) return;
  const std::shared_ptr<const ST_MAILBOX_DETAIL> paired = grid_.GetTarget(row);
  if (paired && paired->strDisplayName == grid_.Model().GetText(row, kColMapTarget)) return;
  ClearRowTarget(row);
  SetValidationText(row, std::string());
  PaintValidation(row, kPaintPlain);
}

bool CExportMultipleMailboxInLiveMappingPage::AnyRowChecked() const {
  const ui::GridModel& model = grid_.Model();
  for (ui::RowId row : model.GetRows())
    if (model.GetCheck(row) == 1) return true;
  return false;
}

// Stops at the first checked row that has a target or a name that can be found, so a true result
// says nothing about the rows after it.
bool CExportMultipleMailboxInLiveMappingPage::HasPairableCheckedRow() {
  ui::GridModel& model = grid_.Model();
  for (ui::RowId row : model.GetRows()) {
    if (model.GetCheck(row) != 1) continue;
    if (grid_.HasTarget(row)) return true;
    const std::string typed = model.GetText(row, kColMapTarget);
    if (typed.empty()) continue;
    // The lookup only tests the shown name: the row is left unpaired as it was, only its shown
    // name may be normalised.
    const bool found = MapRowToTarget(typed, row, true);
    grid_.SetTarget(row, nullptr);
    if (found) return true;
  }
  return false;
}

void CExportMultipleMailboxInLiveMappingPage::SetValidationText(ui::RowId row, const std::string& text) {
  grid_.Model().SetValue(row, kColMapValidation, text);
}

void CExportMultipleMailboxInLiveMappingPage::PaintValidation(ui::RowId row, int outcome) {
  switch (outcome) {
    case kPaintRunning:
      colours_.SetRowRunning(row);
      break;
    case kPaintGood:
      colours_.SetRowCompleted(row);
      break;
    case kPaintFailed:
      colours_.SetRowFailed(row);
      break;
    default:
      grid_.Model().SetCellColours(row, kColMapValidation, std::nullopt, std::nullopt);
      break;
  }
}

void CExportMultipleMailboxInLiveMappingPage::ClearRowTarget(ui::RowId row) { grid_.SetTarget(row, nullptr); }

// Moves the checked rows' pairings into heldTargets_, locks the page and starts the worker, then
// returns while that still runs. OnValidationFinished unlocks the page.
void CExportMultipleMailboxInLiveMappingPage::OnValidateTarget() {
  if (IsValidating()) return;
  if (!view_.AskConfirmation(kMappingValidateQuestion)) return;
  if (!AnyRowChecked()) {
    view_.ShowMessage(kMappingCheckOne);
    return;
  }
  if (!HasPairableCheckedRow()) {
    view_.ShowMessage(kMappingMapOne);
    return;
  }
  m_nValidationState.store(kValidationIdle);
  IMailboxTargetListPage* target = TargetPage();
  m_pLiveTarget = target ? target->GetLiveTarget() : nullptr;
  // This return has to come before validating_ is set, because it is the worker's end message that
  // clears the flag again.
  if (!m_pLiveTarget) return;
  m_pTargetPage = target;

  JoinValidationThread();  // the one before has sent its end; only its return is left
  // Both values are set before the thread starts: the row walk breaks at once in any state but
  // running, and the page's handlers must already refuse changes.
  m_nValidationState.store(kValidationRunning);
  validating_.store(true);
  validationEnded_.ResetEvent();
  view_.EnableMappingControls(false);
  view_.SetWizardCancel(true, "Stop");
  view_.PostWizardButtons(ui::PSWIZB_DISABLEDFINISH);
  ui::GridModel& model = grid_.Model();
  heldTargets_.clear();
  for (ui::RowId row : model.GetRows()) {
    if (model.GetCheck(row) != 1) continue;
    SetValidationText(row, std::string());
    PaintValidation(row, kPaintPlain);
    // With the pairing taken off, a row that ends up paired has passed, and one with neither
    // pairing nor validation text was not reached. OnValidationFinished tells them apart by this.
    if (auto held = grid_.GetTarget(row)) heldTargets_[row] = std::move(held);
    ClearRowTarget(row);
  }
  m_strCurrentTargetName = GetCurrentTargetName();
  const win::HWND window = window_.m_hWnd;
  thread_ = win::BeginWorkerThread([this, window] {
    ValidationThreadProc();
    // Synchronous: the page has taken the end before the thread returns.
    win::SendMessage(window, WM_PAGE_TASK_DONE, 0, 0);
    return 0;
  });
}

void CExportMultipleMailboxInLiveMappingPage::ValidationThreadProc() { ValidateMappedRows(); }

// Holds the worker between two rows while the stop question is open and returns the state that
// ended the pause: running goes on, idle stops. A mailbox already being opened is not interrupted.
// Waits in steps of 10 ms and pumps messages at every fourth, about every 40 ms.
int32_t CExportMultipleMailboxInLiveMappingPage::WaitWhileValidationPaused() {
  int sleeps = 0;
  while (m_nValidationState.load() == kValidationPaused) {
    win::PumpingSleep(10);
    if (++sleeps % 4 == 0) win::PumpWaitingMessages();
  }
  return m_nValidationState.load();
}

// Runs after the rows' pairings were taken off, so it finds each record as MapRowAgain will, held
// one first. It must be the same object, since refusals are looked up by the record's pointer.
FullAccessRefusals CExportMultipleMailboxInLiveMappingPage::GrantFullAccessToCheckedRows() {
  // The mailbox each checked row will be opened as, found as the walk below finds it.
  std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>> mailboxes;
  ui::GridModel& model = grid_.Model();
  for (ui::RowId row : model.GetRows()) {
    if (model.GetCheck(row) != 1) continue;
    const std::string typed = model.GetText(row, kColMapTarget);
    std::shared_ptr<const ST_MAILBOX_DETAIL> mailbox = HeldTargetShown(typed, row);
    if (!mailbox) mailbox = FindRowTarget(typed, true);
    if (mailbox) mailboxes.push_back(std::move(mailbox));
  }
  if (mailboxes.empty() || !m_pTargetPage) return {};
  return m_pTargetPage->GrantFullAccess(mailboxes);
}

// The worker's walk in grid order. A checked row is paired again, opened and tested for adding
// items, and keeps its pairing only when all three succeed.
void CExportMultipleMailboxInLiveMappingPage::ValidateMappedRows() {
  statusText->Set(kMappingValidating);
  ui::GridModel& model = grid_.Model();
  // The rights first, for every checked row at once (the user may have asked for them).
  const FullAccessRefusals refused = GrantFullAccessToCheckedRows();
  for (ui::RowId row : model.GetRows()) {
    if (WaitWhileValidationPaused() != kValidationRunning) break;
    if (model.GetCheck(row) != 1) continue;
    const std::string typed = model.GetText(row, kColMapTarget);
    if (typed.empty()) {
      SetValidationText(row, std::string());
      PaintValidation(row, kPaintPlain);
      ClearRowTarget(row);
      continue;
    }
    SetValidationText(row, kMappingInProgress);
    PaintValidation(row, kPaintRunning);
    std::string error;
    uint8_t opened = 0;
    // If no record is found, `opened` stays 0 and `error` stays empty, so the row ends with the
    // general kMappingInvalidMailbox text.
    if (MapRowAgain(typed, row)) {
      opened = m_pLiveTarget->OpenTargetMailbox(error, parentWindow, grid_.GetTarget(row), m_strCurrentTargetName);
    }
    // A mailbox that opens may still refuse this logon its folders (no full access).
    if (opened == 1 && !m_pLiveTarget->CheckTargetCanAddItems(error)) {
      opened = 0;
      error = kMappingRefusedMailbox + error;
    }
    if (opened != 1) {
      // A grant that failed explains a mailbox that cannot be used better than what follows it.
      const auto refusal = refused.find(grid_.GetTarget(row).get());
      if (refusal != refused.end()) error = kFullAccessNotGranted + refusal->second;
    }
    if (opened == 1) {
      SetValidationText(row, kMappingValidMailbox);
      PaintValidation(row, kPaintGood);
    } else {
      ClearRowTarget(row);
      SetValidationText(row, error.empty() ? std::string(kMappingInvalidMailbox) : error);
      PaintValidation(row, kPaintFailed);
    }
  }
  statusText->Set(std::string());
}

void CExportMultipleMailboxInLiveMappingPage::OnValidationFinished() {
  if (closing_) {
    // The end of a validation that the page's own destruction stopped: no window is left to tell.
    validating_.store(false);
    return;
  }
  // Idle here means a confirmed stop: a walk that ran to its end leaves the state at running, or
  // at paused if the stop question is still open. It is read before the reset below because the
  // closing message depends on it.
  const bool stopped = m_nValidationState.load() == kValidationIdle;
  // Rows a stopped validation did not reach keep the target they were paired with.
  for (const auto& [row, held] : heldTargets_) {
    // Skips the rows the walk dealt with: a good one is paired, a failed one has its text, and
    // giving that one its record back would undo the result.
    if (grid_.HasTarget(row) || !grid_.Model().GetText(row, kColMapValidation).empty()) continue;
    if (held && grid_.Model().GetText(row, kColMapTarget) == held->strDisplayName) grid_.SetTarget(row, held);
  }
  heldTargets_.clear();
  m_nValidationState.store(kValidationIdle);
  validating_.store(false);
  m_pLiveTarget = nullptr;
  m_pTargetPage = nullptr;
  view_.PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
  view_.EnableMappingControls(true);
  view_.SetWizardCancel(true, "Cancel");
  view_.EnableWizardClose(true);
  validationEnded_.SetEvent();
  // Comes last, when the state, the buttons and the event are all at rest.
  view_.ShowMessage(stopped ? kMappingValidationStopped : kMappingValidationDone);
}

// True lets the wizard close. While the state is not idle the worker is paused for the question
// and the result is false for either answer: even after a yes, the wizard waits for the worker's
// end.
bool CExportMultipleMailboxInLiveMappingPage::QueryCancel() {
  if (m_nValidationState.load() == kValidationIdle) return true;
  m_nValidationState.store(kValidationPaused);
  const bool stop = view_.AskConfirmation(kMappingStopQuestion);
  // The validation may have ended while the question was open (after its last row it no longer
  // waits): its end has put the page at rest, and the answer must not start it up again.
  if (!IsValidating()) return false;
  if (stop) {
    m_nValidationState.store(kValidationIdle);
    OnValidationStopConfirmed();
  } else {
    m_nValidationState.store(kValidationRunning);
  }
  return false;
}

// The state is idle already although the worker may still be opening a mailbox, so QueryCancel
// would now let the wizard go. Cancel and the window's close are therefore switched off until
// OnValidationFinished turns them on again.
void CExportMultipleMailboxInLiveMappingPage::OnValidationStopConfirmed() {
  view_.SetWizardCancel(false, "Cancel");
  view_.EnableWizardClose(false);
}

// Does nothing without a thread, so it may be called before the first validation.
void CExportMultipleMailboxInLiveMappingPage::JoinValidationThread() {
  if (!thread_) return;
  // Pumping: the thread's last act is a message sent to this thread.
  thread_->Wait(UINT32_MAX, true);
  thread_.reset();
}

// Pairs the checked rows that still lack a target and returns how many hold one; `checkedCount`
// gets all checked rows. With three checked, one paired, one showing a known name and one an
// unknown name, the count is 3 and the result 2.
int CExportMultipleMailboxInLiveMappingPage::CountUsableRows(int& checkedCount) {
  checkedCount = 0;
  int usable = 0;
  ui::GridModel& model = grid_.Model();
  for (ui::RowId row : model.GetRows()) {
    if (model.GetCheck(row) != 1) continue;
    ++checkedCount;
    if (grid_.HasTarget(row)) {
      ++usable;
      continue;
    }
    // A row without a target is exported only once it holds one: its shown name is looked up
    // again, whatever the validation said or whether it ran at all.
    const std::string typed = model.GetText(row, kColMapTarget);
    // Recognised by the exact general text. A row that failed with a reason of its own keeps that
    // text when its name is found again.
    const bool wasInvalid = model.GetText(row, kColMapValidation) == kMappingInvalidMailbox;
    if (typed.empty()) {
      if (wasInvalid) {
        SetValidationText(row, std::string());
        PaintValidation(row, kPaintPlain);
      }
      continue;
    }
    if (MapRowAgain(typed, row)) {
      ++usable;
      if (wasInvalid) {
        SetValidationText(row, kMappingFoundInList);
        PaintValidation(row, kPaintGood);
      }
    } else {
      SetValidationText(row, kMappingNotFoundInList);
      PaintValidation(row, kPaintFailed);
    }
  }
  return usable;
}

// A page set in m_nBackPage (0 or more) wins. Otherwise a list kind above 3 goes back to the
// profile page; kinds up to 3, or no target page, go to the target page.
ui::WizardMove CExportMultipleMailboxInLiveMappingPage::OnWizardBack() {
  if (m_nBackPage >= 0) return ui::WizardMove::Page(m_nBackPage);
  IMailboxTargetListPage* target = TargetPage();
  if (target && target->GetTargetListKind() > 3) return ui::WizardMove::Page(kMultiWizardProfilePage);
  return ui::WizardMove::Page(kMultiWizardTargetPage);
}

ui::WizardMove CExportMultipleMailboxInLiveMappingPage::OnWizardNext() {
  if (IsValidating()) return ui::WizardMove::Refuse();
  if (!AnyRowChecked()) {
    view_.ShowMessage(kMappingCheckOne);
    return ui::WizardMove::Refuse();
  }
  if (!HasPairableCheckedRow()) {
    view_.ShowMessage(kMappingMapOne);
    return ui::WizardMove::Refuse();
  }
  int checked = 0;
  const int usable = CountUsableRows(checked);
  if (usable == 0) {
    view_.ShowMessage(kMappingMapOne);
    return ui::WizardMove::Refuse();
  }
  // With 4 rows checked and 3 usable the user is asked whether to go on; with 4 of 4 there is no
  // question.
  if (usable < checked && !view_.AskConfirmation(kMappingNotValidated)) return ui::WizardMove::Refuse();
  m_bRefill = false;
  return ui::WizardMove::Next();
}

}  // namespace restore
