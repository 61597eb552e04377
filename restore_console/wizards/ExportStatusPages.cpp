/*
 * Follows one export run for a status page, from its start to its end text. The state goes from
 * Created to Running, to Holding while a stop question is open, to Stopping once a stop is
 * confirmed, and to Finished; the buttons depend on it alone. Finish counts the failures in the
 * grid and puts them into words. An end that arrives while Holding is kept back until
 * SetStopProcessFlag or StopProcess settles the question, and its text is then fetched with
 * TakeDeferredEndText.
 */
#include "restore_console/wizards/ExportStatusPages.h"

#include <algorithm>
#include <cctype>

namespace restore {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the mark is not
// replaced again. `what` must not be empty, since an empty mark matches at each position and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Adds up the failures row by row. The failed count may be an integer, added when above zero, or a
// text of one to nine digits: "12" adds 12, while "12 of 40" adds nothing. The same row can count
// both for its items and for its status.
StatusRunFailures CountRunFailures(const ui::GridModel& grid, const StatusPageShape& shape) {
  StatusRunFailures failures;
  for (ui::RowId row : grid.GetRows()) {
    const ui::CellValue failed = grid.GetValue(row, shape.failedColumn);
    if (const auto* count = std::get_if<int32_t>(&failed)) {
      if (*count > 0) failures.failedItems += *count;
    } else if (const auto* text = std::get_if<std::string>(&failed)) {
      // A worker may write its counts as text; anything that is not a plain number is not a count.
      if (!text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          text->size() < 10)
        failures.failedItems += std::stoll(*text);
    }
    // A row reads "Completed" or "Process Skipped" at its end, or still shows its running text
    // when the run was cut short; any other text is the error the folder ended with.
    const std::string status = grid.GetText(row, shape.statusColumn);
    // A skipped folder is counted apart from the errors, because MakeStatusEndText leaves it out
    // when the user stopped the run. An empty status counts as neither.
    if (status == kStatusRowSkipped)
      ++failures.skippedFolders;
    else if (!status.empty() && status != kStatusRowCompleted && status != kStatusRowRunning &&
             status != kStatusRowCreating)
      ++failures.failedFolders;
  }
  return failures;
}

std::string MakeStatusEndText(bool stopped, const StatusRunFailures& failures, const std::string& endReason) {
  // Folders are skipped when a run ends early; unless the user asked for that, the worker gave up.
  const int skipped = stopped ? 0 : failures.skippedFolders;
  const bool failed = failures.failedItems > 0 || failures.failedFolders > 0 || skipped > 0 || !endReason.empty();
  // The first that applies wins: the user's stop, then the end reason, then the failures. With 3
  // failed items and 1 folder with errors, and no stop, reason or skipped folder, the result is
  // "Process completed with errors (failed items: 3, folders with errors: 1)".
  std::string text = stopped                ? std::string(kStatusEndStopped)
                     : !endReason.empty() ? kStatusEndEnded + endReason
                     : failed             ? std::string(kStatusEndFailed)
                                          : std::string(kStatusEndDone);
  // A stopped run without failures also returns here, with the stop text and no counts.
  if (!failed) return text;
  text += " (failed items: " + std::to_string(failures.failedItems) +
          ", folders with errors: " + std::to_string(failures.failedFolders);
  if (skipped > 0) text += ", folders skipped: " + std::to_string(skipped);
  return text + ")";
}

CRestoreStatusPage::CRestoreStatusPage(RestoreSheetKind kind) : shape_(GetStatusPageShape(kind)) {}

void CRestoreStatusPage::SetUpGrid(ui::GridModel& grid) const {
  // The columns must go in first, as the two calls below refer to column 0.
  for (const ui::GridColumn& column : shape_.columns) grid.InsertColumn(column);
  grid.SetColumnFixedWidth(0, true);
  grid.SetGroupColumn(0);
}

std::string CRestoreStatusPage::InitialStatusText() {
  return ReplaceAll(ReplaceAll(kStatusTextTemplate, "<<S>>", "0"), "<<T>>", "0");
}

std::string CRestoreStatusPage::InitialAttachmentText() { return ReplaceAll(kAttachTextTemplate, "<<>>", "0"); }

void CRestoreStatusPage::OnRunStarted(StatusRunLink link, std::string reportTargetFolder, std::string reportSaveFormat) {
  if (state_ != State::Created) return;  // one run per wizard
  link_ = std::move(link);
  reportTargetFolder_ = std::move(reportTargetFolder);
  reportSaveFormat_ = std::move(reportSaveFormat);
  state_ = State::Running;
}

std::string CRestoreStatusPage::OnRunNotStarted(const std::string& reason) {
  // With the link dropped and the state Finished, a later stop or end call does nothing.
  link_ = {};
  state_ = State::Finished;
  return reason;
}

void CRestoreStatusPage::SetStopProcessFlag(int state) {
  if (state_ == State::Created || state_ == State::Finished) return;
  // The worker gets the flag in Running, Holding and Stopping alike; only 2 while Running and 0
  // while Holding also change the page's state.
  if (link_.setStopProcessFlag) link_.setStopProcessFlag(state);
  if (state == 2 && state_ == State::Running) state_ = State::Holding;
  if (state == 0 && state_ == State::Holding) {
    state_ = State::Running;
    // The run ended while the question was open and the answer was to go on, so the end is taken
    // now and its text kept for TakeDeferredEndText.
    if (endWaiting_) deferredEnd_ = Finish(*waitingGrid_);
  }
}

void CRestoreStatusPage::StopProcess() {
  if (state_ == State::Created || state_ == State::Finished) return;
  state_ = State::Stopping;
  // Must be set before Finish below, which reads it to choose the stop text.
  stopRequested_ = true;
  if (link_.requestWorkerStop) link_.requestWorkerStop();
  if (endWaiting_) deferredEnd_ = Finish(*waitingGrid_);
}

std::string CRestoreStatusPage::OnExportComplete(const ui::GridModel& grid) {
  if (state_ == State::Created || state_ == State::Finished) return std::string();
  if (state_ == State::Holding) {
    // The question is open: its answer decides the end text, so the end waits for it.
    endWaiting_ = true;
    // Only the address is kept, so the caller's grid must stay alive until the question is
    // answered.
    waitingGrid_ = &grid;
    return std::string();
  }
  return Finish(grid);
}

std::string CRestoreStatusPage::TakeDeferredEndText() {
  std::string text;
  // The swap empties the stored text, so it is handed out once.
  text.swap(deferredEnd_);
  return text;
}

std::string CRestoreStatusPage::Finish(const ui::GridModel& grid) {
  // The reason must be read before the link is cleared on the next line, as the link holds the
  // function that gives it.
  const std::string endReason = link_.endReason ? link_.endReason() : std::string();
  link_ = {};  // nothing reaches the worker from here on
  endWaiting_ = false;
  waitingGrid_ = nullptr;
  state_ = State::Finished;
  return MakeStatusEndText(stopRequested_, CountRunFailures(grid, shape_), endReason);
}

StatusPageButtons CRestoreStatusPage::Buttons() const {
  StatusPageButtons buttons;
  switch (state_) {
    case State::Created:
    case State::Running:
    case State::Holding:
      break;
    case State::Stopping:
      buttons.cancelText = kStatusCancelText;
      // The stop has been asked for and the worker has not ended yet, so neither another cancel
      // nor closing the window is offered until the state is Finished.
      buttons.cancelEnabled = false;
      buttons.closeEnabled = false;
      break;
    case State::Finished:
      buttons.finishEnabled = true;
      buttons.cancelText = kStatusCancelText;
      buttons.cancelEnabled = false;
      buttons.saveReportEnabled = true;
      break;
  }
  return buttons;
}

std::vector<std::string> CRestoreStatusPage::ReportHeadings(const std::string& statusText,
                                                            const std::string& attachmentText) const {
  std::vector<std::string> headings = {"Target Folder: " + reportTargetFolder_};
  if (!statusText.empty()) headings.push_back(statusText);
  // The attachment line needs both a shape that has one and a text that is not empty.
  if (shape_.attachmentText && !attachmentText.empty()) headings.push_back(attachmentText);
  return headings;
}

std::string CRestoreStatusPage::ReportTitle(const COleDateTime& now) const {
  return ReplaceAll(ReplaceAll(shape_.reportTitle, "<<DT>>", now.Format(ui::kGridDateFormat)), "<<SF>>",
                    Upper(reportSaveFormat_));
}

}  // namespace restore
