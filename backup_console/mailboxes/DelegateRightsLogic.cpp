/*
 * Runs the grant or removal of full access for the ticked mailboxes and keeps the dialog's state
 * while it goes. OnOK opens the session on the user-interface thread and then starts a worker,
 * which walks the rows, calls the client and writes each outcome into both the grid and the
 * mailbox record. When it is through, the worker posts a message to a hidden window, and
 * OnDelegateRightsDone joins it, saves the list and ends or re-enables the dialog. The two threads
 * meet in the stop state, which OnCancel sets and the worker reads between rows.
 */
#include "backup_console/mailboxes/DelegateRightsLogic.h"

#include <vector>

#include "backup_console/mailboxes/MailboxRows.h"
#include "platform/win/messaging/MessageLoop.h"

// Receives the worker's completion message. A posted message is handled on the thread that created
// the window, which takes the end of the run back to the user-interface thread.
class CDelegateRightsLogic::Window : public win::CMessageWindow {
 public:
  explicit Window(CDelegateRightsLogic& owner) : owner_(owner) {}
  ~Window() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == kDelegateRightsDoneMessage) owner_.OnDelegateRightsDone();
    return 0;
  }

 private:
  CDelegateRightsLogic& owner_;
};

CDelegateRightsLogic::CDelegateRightsLogic(ST_PROJECT_NAME* project, int32_t removeMode,
                                           IDelegateRightsClient& client, IDelegateRightsHost& host,
                                           std::shared_ptr<ui::GridModel> grid)
    : project_(project),
      removeMode_(removeMode),
      client_(client),
      host_(host),
      grid_(std::move(grid)),
      checks_(*grid_),
      window_(std::make_unique<Window>(*this)) {
  window_->Create();
}

CDelegateRightsLogic::~CDelegateRightsLogic() {
  if (worker_) {
    // State 1 also wakes a worker held in the pause of state 2; without it the wait below would
    // not end.
    SetStopState(1);
    worker_->Wait(0xFFFFFFFF);
    worker_.reset();
  }
  // The window goes after the worker, whose last act is to post to its handle.
  window_.reset();
}

// The order of the columns matters: the last one must have index 7, kColDelegateRunStatus. With a
// width of 760 the four columns that have a width get 190, 190, 188 and 188, together 756.
void CDelegateRightsLogic::SetupDelegateGrid(ui::GridModel& grid, int width) {
  grid.SetCheckBoxes(true);
  grid.InsertColumn({"Mailbox Name", width / 4});
  grid.InsertColumn({"Mailbox Email", width / 4});
  grid.InsertColumn({"Is Archive Mailbox", 0, true});
  grid.InsertColumn({"Associated Job", 0, true});
  grid.InsertColumn({"Associated Job (Archive Mailbox)", 0, true});
  grid.InsertColumn({"Delegate Status", width / 4 - 2});
  grid.InsertColumn({"", 0, true});
  grid.InsertColumn({"Status", width / 4 - 2});
}

std::string CDelegateRightsLogic::GetTitle() const {
  return removeMode_ == 1 ? "Remove Delegate Rights" : "Assign Delegate Rights";
}

void CDelegateRightsLogic::OnInitDialog() {
  jobs_.ResetJobList();
  std::string ignored;
  LoadJobListFile(GetJobListFilePath(), jobs_, ignored);
  FillDelegateGrid();
  host_.ControlsChanged();
}

void CDelegateRightsLogic::FillDelegateGrid() {
  if (!project_) return;
  // The rows go before the list is freed, because they refer to its records.
  grid_->RemoveAllRows();
  FreeExchangeList(mailboxes_);
  loaded_ = false;
  if (project_->strMailboxListPath.empty()) return;
  std::string error;
  if (!LoadMailboxListFile(project_->strMailboxListPath, mailboxes_, error)) {
    // Partly read: nothing is shown, so nothing is run on or written back.
    FreeExchangeList(mailboxes_);
    return;
  }
  loaded_ = true;
  if (mailboxes_.empty()) return;
  for (auto& record : mailboxes_.front()->mailboxes) {
    // A record with neither name nor address gets no row, but it stays in the list and is saved
    // with it.
    if (record->strDisplayName.empty() && record->strEmailAddress.empty()) continue;
    const ui::RowId row = grid_->AddRow(false);
    FillMailboxRowCells(*grid_, row, *record, jobs_);
    grid_->SetCheck(row, 0);
  }
  checks_.UpdateHeaderCheck();
  grid_->NotifyChanged();
}

void CDelegateRightsLogic::SetStopState(int state) {
  {
    std::lock_guard<std::mutex> lock(stopLock_);
    stopState_ = state;
  }
  // Wakes a worker waiting in GetDelegateStopState, which then looks at the new state.
  stopChanged_.notify_all();
}

// Blocks the caller while the state is 2, so the result is 0 (go on) or 1 (stop).
int CDelegateRightsLogic::GetDelegateStopState() {
  std::unique_lock<std::mutex> lock(stopLock_);
  stopChanged_.wait(lock, [this] { return stopState_ != 2; });
  return stopState_;
}

void CDelegateRightsLogic::OnOK() {
  if (worker_ && !finished_ && !idle_) return;  // a run is going
  // A stopped run leaves the state at 1; without this reset the next worker would return at its
  // first row.
  SetStopState(0);
  if (grid_->GetRowCount() == 0 || !checks_.IsAnyRowChecked()) {
    host_.ShowMessage(kCheckOneText);
    return;
  }
  if (!project_) return;
  // The rights are given to, or taken from, the same account that opens the session below.
  delegate_ = project_->strUserName;
  if (!client_.EnsureOstervalRunning()) return;
  std::string error;
  if (!client_.OpenOstervalSession(project_->strUserName, project_->strPassword, error, project_->strServer)) {
    host_.ShowMessage(error);
    return;
  }
  if (worker_) {
    worker_->Wait(0xFFFFFFFF);
    worker_.reset();
  }
  okEnabled_ = false;
  cancelText_ = "Stop";
  cancelEnabled_ = true;
  closeEnabled_ = true;
  // The run's flags are set before the thread starts, so the worker cannot record a failure that
  // is then cleared here.
  idle_ = false;
  failed_ = 0;
  finished_ = false;
  host_.ControlsChanged();
  worker_ = win::BeginWorkerThread([this] {
    DelegateRightsThread();
    return 0;
  });
}

void CDelegateRightsLogic::DelegateRightsThread() {
  ProcessCheckedDelegateRows();
  // If the stop question is still open after the last row, the worker waits here for the answer,
  // so the completion is not posted under an open question.
  GetDelegateStopState();
  win::PostMessage(window_->m_hWnd, kDelegateRightsDoneMessage, 0, 0);
}

void CDelegateRightsLogic::ProcessCheckedDelegateRows() {
  for (ui::RowId row : grid_->GetRows()) {
    // The stop state is read only between rows: a call to the client that has begun is finished,
    // and its outcome is recorded.
    if (GetDelegateStopState() == 1) return;
    if (grid_->GetCheck(row) != 1) continue;
    ST_MAILBOX_DETAIL* record = GetRowMailbox(*grid_, row);
    if (!record) continue;
    if (onRowStart) onRowStart(row);
    grid_->SetValue(row, kColDelegateRunStatus, std::string(removeMode_ == 1 ? kRemovingText : kAddingText));
    host_.ScrollRowIntoView(row);
    // The status cell's colours before the highlight come back to the row afterwards.
    ui::Cell before;
    // Read before the highlight is painted, otherwise the yellow would be taken for the row's own
    // colour.
    grid_->GetCell(row, kColDelegateRunStatus, before);
    for (int col = 0; col <= kColDelegateRunStatus; ++col)
      grid_->SetCellColours(row, col, kHighlightColour, ui::RGB(0, 0, 0));
    ProcessDelegateRow(row, *record);
    // Stops short of the run status column, which keeps the success or failure colour that
    // ProcessDelegateRow has just given it.
    for (int col = 0; col < kColDelegateRunStatus; ++col)
      grid_->SetCellColours(row, col, before.background, before.foreground);
    // The row shows the mailbox's delegate status as it is now, with its own colours: "Full
    // Delegate Rights" next to "Full Access Rights Added Successfully", not the status from before
    // the run until the dialog closes.
    SetDelegateStatusCell(*grid_, row, *record);
    if (onRowEnd) onRowEnd(row);
  }
}

// The error text decides the outcome, not the returned bool. On an error the record keeps its
// former delegate status.
void CDelegateRightsLogic::ProcessDelegateRow(ui::RowId row, ST_MAILBOX_DETAIL& record) {
  std::string error;
  if (removeMode_ == 1) {
    client_.RemoveFullAccessRights(delegate_, record.strEmailAddress, error);
    if (error.empty()) record.nDelegateStatus = kDelegateRightsRemoved;
  } else {
    client_.AddFullAccessRights(delegate_, record.strEmailAddress, error);
    if (error.empty()) record.nDelegateStatus = kDelegateRightsGranted;
  }
  if (!error.empty()) {
    failed_ = 1;
    grid_->SetValue(row, kColDelegateRunStatus, error);
  }
  const std::string status = grid_->GetText(row, kColDelegateRunStatus);
  // The cell's text picks the colour. After a grant without an error it still reads "Adding Full
  // Access Rights", so it becomes "Full Access Rights Added Successfully" in green; after an error
  // it holds the error text, matches none of the four phrases and turns red.
  if (status == kAddingText || status == kAddedText || status == kRemovingText || status == kRemovedText) {
    grid_->SetValue(row, kColDelegateRunStatus, std::string(removeMode_ == 1 ? kRemovedText : kAddedText));
    grid_->SetCellColours(row, kColDelegateRunStatus, kSuccessColour, kWhite);
  } else {
    grid_->SetCellColours(row, kColDelegateRunStatus, kFailureColour, kWhite);
  }
}

void CDelegateRightsLogic::OnDelegateRightsDone() {
  if (worker_) {
    worker_->Wait(0xFFFFFFFF);
    worker_.reset();
  }
  // Set for a stopped run too, so that Cancel then ends the dialog with 1.
  finished_ = true;
  // OnOK clears idle_ and an accepted stop sets it again, so here it tells a stopped run from one
  // that went through.
  host_.ShowMessage(idle_ ? kStoppedText : kCompletedText);
  // The statuses set during the run are kept, also for a stopped run; a list read only in part
  // is never written back.
  if (loaded_ && project_ && !project_->strMailboxListPath.empty()) {
    std::string error;
    if (!SaveMailboxListFile(project_->strMailboxListPath, mailboxes_, error))
      host_.ShowMessage(error.empty() ? kMailboxListMissingText : error);
  }
  okEnabled_ = true;
  cancelText_ = "Cancel";
  cancelEnabled_ = true;
  closeEnabled_ = true;
  host_.ControlsChanged();
  // After a stop or a failed row the dialog stays open, so the status of each row can still be
  // read.
  if (!idle_ && failed_ == 0) host_.EndDialog(1);
}

// The result depends on the phase: 1 once a run has ended, 2 when none was started, and during a
// run the question whether to stop it.
void CDelegateRightsLogic::OnCancel() {
  if (finished_) {
    host_.EndDialog(1);
    return;
  }
  if (idle_) {
    host_.EndDialog(2);
    return;
  }
  // Holds the worker before its next row while the question is open; "No" sets the state back to 0
  // and the run goes on.
  SetStopState(2);
  if (host_.AskConfirmation(kStopQuestionText)) {
    SetStopState(1);
    cancelText_ = "Cancel";
    // Both ways out stay disabled until OnDelegateRightsDone, because the worker may still be busy
    // with its current row.
    cancelEnabled_ = false;
    closeEnabled_ = false;
    idle_ = true;
    host_.ControlsChanged();
  } else {
    SetStopState(0);
  }
}
