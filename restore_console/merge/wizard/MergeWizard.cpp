/*
 * Holds the decisions behind the merge wizard's three pages, without touching a widget. The source
 * page keeps no list of its own: the grid's rows are the list, and GetSourceFiles reads them back.
 * The options page checks its fields on Next and copies them into `options` for the run. The
 * status page is a small state machine, Idle to Running, Paused, Stopping and Ended. OnRunStarted
 * hands it the callbacks that reach the run, SetStopState and DisableWizardCancel use them, and
 * OnMergeEnd drops them and builds the end text.
 */
#include "restore_console/merge/wizard/MergeWizard.h"

#include <algorithm>

#include "common/paths/PathFunctions.h"
#include "platform/win/Text.h"

namespace restore {

// ---- Source page ----

void CPSTFilesSourceSelectionPage::SetUpGrid(int placeholderWidth) {
  ui::GridColumn name;
  name.caption = "File Name";
  // The size column and some slack come off the width: 560 gives 360, while 250 would give 50 and
  // is raised to 100.
  name.width = std::max(placeholderWidth - 200, 100);
  name.path = true;
  ui::GridColumn size;
  size.caption = "File Size (Bytes)";
  size.width = 120;
  // Insertion order sets the column index, so it must match kMergeSourceNameColumn (0) and
  // kMergeSourceSizeColumn (1).
  grid_.InsertColumn(name);
  grid_.InsertColumn(size);
}

// Compares text, not files: case and outer blanks are ignored, but two different spellings of the
// path to one file count as two entries.
bool CPSTFilesSourceSelectionPage::IsFileListed(const std::string& path) const {
  const std::string wanted = win::ToLower(win::Trim(path));
  for (ui::RowId row : grid_.GetRows()) {
    if (win::ToLower(win::Trim(grid_.GetText(row, kMergeSourceNameColumn))) == wanted) return true;
  }
  return false;
}

void CPSTFilesSourceSelectionPage::AddFileRow(const std::string& path) {
  std::vector<ui::Cell> cells(2);
  cells[kMergeSourceNameColumn] = ui::CellValue(path);
  cells[kMergeSourceSizeColumn] = ui::CellValue(FormatNumberWithCommas(GetFileSize64(path)));
  grid_.AddRow(std::move(cells));
}

void CPSTFilesSourceSelectionPage::AddFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // The grid is searched again for each path, after the earlier ones were added, so a path
    // repeated within `paths` is also listed once.
    if (!path.empty() && !IsFileListed(path)) AddFileRow(path);
  }
}

void CPSTFilesSourceSelectionPage::AddChosenFiles(const std::vector<std::string>& paths) {
  // The dialog's buffer holds one chosen path whole, or the folder and each name, each closed by a
  // null, and a last null.
  std::size_t needed = 1;
  if (paths.size() == 1) {
    needed += paths.front().size() + 1;
  } else if (!paths.empty()) {
    // Example: "/d/a.pst" and "/d/b.pst" need 1 for the last null, 2 + 1 for the folder "/d" and 5
    // + 1 for each name, 16 in all. The folder is taken from the first path.
    const std::size_t slash = paths.front().find_last_of('/');
    needed += (slash == std::string::npos ? 0 : slash) + 1;
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
    // counted as the name.
    for (const std::string& path : paths) needed += path.size() - (path.find_last_of('/') + 1) + 1;
  }
  // Exactly 1024 still fits; one more drops the whole selection, not just its tail.
  if (needed > kMergeNameBuffer) return;
  AddFiles(paths);
}

void CPSTFilesSourceSelectionPage::OnRemove() {
  // The ids are collected before the first removal, so the loop does not walk a selection that
  // changes under it.
  const std::vector<ui::RowId> selected = grid_.GetSelectedRows();
  if (selected.empty()) {
    view_.ShowMessage(kMergeSelectOne);
    return;
  }
  for (ui::RowId row : selected) grid_.RemoveRow(row);
}

void CPSTFilesSourceSelectionPage::OnRemoveAll(const std::function<bool(const std::string&)>& askYesNo) {
  if (grid_.GetRowCount() == 0) return;
  // A missing callback counts as "no", so rows are not removed without an answer.
  if (askYesNo && askYesNo(kMergeRemoveAllQuestion)) grid_.RemoveAllRows();
}

std::vector<std::string> CPSTFilesSourceSelectionPage::GetSourceFiles() const {
  std::vector<std::string> files;
  for (ui::RowId row : grid_.GetRows()) {
    std::string path = grid_.GetText(row, kMergeSourceNameColumn);
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

int CPSTFilesSourceSelectionPage::OnWizardNext() {
  // Two rows are enough to go on; none or one keeps the page and shows the message.
  if (grid_.GetRowCount() > 1) return kRestoreNextGoOn;
  view_.ShowMessage(kMergeAddTwo);
  return kRestoreNextStay;
}

// ---- Options page ----

const MergeModeDefaults& GetMergeModeDefaults(int32_t mode) {
  // Static, so the returned reference stays valid after the call.
  static const MergeModeDefaults kModes[] = {
      {kMergeModeJoin, "Ridado_Join.pst", "Ridado_Join", false, true},
      {kMergeModeMerge, "Ridado_Merge.pst", "Ridado_Merge", true, true},
      {kMergeModeContacts, "Ridado_Merge_Contacts.pst", "Ridado_Merge_Contacts", false, false},
  };
  for (const MergeModeDefaults& defaults : kModes)
    if (defaults.mode == mode) return defaults;
  // An unknown mode gets the Join row.
  return kModes[0];
}

void CPSTFilesMergeOptionsPage::OnMode(int32_t mode) {
  const MergeModeDefaults& defaults = GetMergeModeDefaults(mode);
  // Taken from the row found, not from the argument, so an unknown mode is stored as Join and
  // mergeMode stays one of the table's modes.
  mergeMode = defaults.mode;
  fileName = defaults.fileName;
  storeName = defaults.storeName;
  duplicatesEnabled = defaults.duplicatesEnabled;
  deletedEnabled = defaults.deletedEnabled;
  // Cleared because the new mode may disable a box: a tick set under Merge would otherwise stay on
  // under Join, where the duplicates box cannot be unticked, and Next would copy it.
  excludeDuplicates = 0;
  excludeDeleted = 0;
}

void CPSTFilesMergeOptionsPage::OnBrowse(const std::function<bool(std::string&)>& choose) {
  // A local takes the choice, so whatever the chooser wrote before reporting a cancel does not
  // reach targetFolder.
  std::string folder;
  if (choose && choose(folder)) targetFolder = folder;
}

int CPSTFilesMergeOptionsPage::OnWizardNext() {
  // Trimmed in place, so the folder that is checked is the same text that is stored. The checks
  // then run in order and the first problem found is the one shown.
  targetFolder = win::Trim(targetFolder);
  std::string refusal;
  if (targetFolder.empty()) refusal = kMergeNoTargetFolder;
  else if (fileName.empty()) refusal = kMergeNoFileName;
  else if (storeName.empty()) refusal = kMergeNoStoreName;
  // The folder may be typed: it must be what a chosen one is, an existing folder the merge's
  // file can be made in.
  else refusal = FolderProblem(targetFolder, true);
  if (!refusal.empty()) {
    view_.ShowMessage(refusal);
    return kRestoreNextStay;
  }
  // Written after the checks have passed, so a refused Next leaves the options of an earlier one
  // as they were.
  options.strTargetFolder = targetFolder;
  options.strFileName = fileName;
  options.strStoreName = storeName;
  // The page has no password field, so the option is emptied on each accepted Next.
  options.strPassword.clear();
  options.nExcludeDuplicates = excludeDuplicates;
  options.nExcludeDeleted = excludeDeleted;
  options.nMergeMode = mergeMode;
  return kRestoreNextGoOn;
}

// ---- Status page ----

namespace {

std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* ModeVerb(int32_t mode) {
  switch (mode) {
    case kMergeModeMerge: return "merged";
    case kMergeModeContacts: return "merged contact";
    default: return "joined";
  }
}

}  // namespace

// The first matching case wins: a user's stop hides any errors, a failed target hides the counts,
// and after that the failures are gathered. With mode Merge, 1 failed source and 3 unreadable
// items the text is "PST files have been merged with errors: 1 PST file could not be opened, 3
// items could not be read. See the status list for details."
std::string MakeMergeEndText(bool stoppedByUser, int32_t mode, const CMergeRunOutcome& outcome,
                             const std::string& endReason) {
  if (stoppedByUser) return kMergeStoppedByUser;
  if (outcome.targetFailed.load()) {
    return "The target PST file could not be opened; no PST file has been merged.\n\r" + outcome.TargetError();
  }
  std::vector<std::string> failures;
  if (!endReason.empty()) failures.push_back("the merge stopped: " + endReason);
  // Each counter is read once into `n`, so the number tested is the number printed, and zero adds
  // nothing.
  if (const int32_t n = outcome.failedSources.load()) {
    failures.push_back(Counted(n, "PST file could not be opened", "PST files could not be opened"));
  }
  if (const int32_t n = outcome.sourcesWithoutContacts.load()) {
    failures.push_back(Counted(n, "PST file has no contact folder", "PST files have no contact folder"));
  }
  if (const int32_t n = outcome.damagedSources.load()) {
    failures.push_back(Counted(n, "PST file has a damaged folder tree", "PST files have damaged folder trees"));
  }
  if (const int64_t n = outcome.unreadableItems.load()) {
    failures.push_back(Counted(n, "item could not be read", "items could not be read"));
  }
  if (const int64_t n = outcome.failedItems.load()) {
    failures.push_back(Counted(n, "item could not be copied", "items could not be copied"));
  }
  std::string text = std::string("PST files have been ") + ModeVerb(mode);
  if (failures.empty()) return text + " successfully.";
  text += " with errors: ";
  for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? ", " : "") + failures[i];
  return text + ". See the status list for details.";
}

std::string MergeReportTitle(int32_t mode, const COleDateTime& now) {
  const char* title = "Join PST Files status report at \"<<DT>>\"";
  if (mode == kMergeModeMerge) title = "Merge PST Files status report at \"<<DT>>\"";
  if (mode == kMergeModeContacts) title = "Merge Contacts PST Files status report at \"<<DT>>\"";
  return win::ReplaceAll(title, "<<DT>>", now.Format("%a %m/%d/%Y %I:%M %p"));
}

std::string MergeReportSubTitle(const std::string& targetPath) {
  return win::ReplaceAll("Target PST File Name: <<TPST>>", "<<TPST>>", targetPath);
}

void CPSTFilesMergeStatusPage::OnRunStarted(std::function<void(int32_t)> setStopState,
                                            std::function<void()> requestStop,
                                            std::function<std::string()> endReason) {
  setStopState_ = std::move(setStopState);
  requestStop_ = std::move(requestStop);
  endReason_ = std::move(endReason);
  // Clears what a stop or pause before the start may have left, so it cannot colour this run's end
  // text.
  stopState_ = kRunStateRun;
  stoppedByUser_ = false;
  state_ = State::Running;
}

void CPSTFilesMergeStatusPage::SetStopState(int32_t state) {
  stopState_ = state;
  if (!IsMergeRunning()) return;  // the run has ended: the page's own copy alone
  if (setStopState_) setStopState_(state);
  // Just Running and Paused swap here. A run that is Stopping still gets the flag passed on but
  // stays Stopping, so its buttons do not come back.
  if (state == kRunStatePaused && state_ == State::Running) state_ = State::Paused;
  if (state == kRunStateRun && state_ == State::Paused) state_ = State::Running;
}

void CPSTFilesMergeStatusPage::DisableWizardCancel() {
  // Set even when no run is active; OnRunStarted clears it again. During a run it makes OnMergeEnd
  // choose the stop text.
  stoppedByUser_ = true;
  if (!IsMergeRunning()) return;
  // The state changes before the request goes out, so whatever the request sets off already finds
  // Stopping.
  state_ = State::Stopping;
  if (requestStop_) requestStop_();
}

std::string CPSTFilesMergeStatusPage::OnMergeEnd(int32_t mode, const CMergeRunOutcome& outcome) {
  // Must be read before endReason_ is dropped below. Dropping the three callbacks also releases
  // what they captured, such as the run's control object.
  const std::string endReason = endReason_ ? endReason_() : std::string();
  setStopState_ = nullptr;
  requestStop_ = nullptr;
  endReason_ = nullptr;
  state_ = State::Ended;
  const std::string text = MakeMergeEndText(stoppedByUser_, mode, outcome, endReason);
  stopState_ = kRunStateRun;
  return text;
}

// Idle, Running and Paused keep the struct's defaults, an enabled "Stop" and Close. Stopping greys
// both; Ended gives Close back and enables Finish and the report.
MergeStatusButtons CPSTFilesMergeStatusPage::Buttons() const {
  MergeStatusButtons buttons;
  switch (state_) {
    case State::Idle:
    case State::Running:
    case State::Paused:
      break;
    case State::Stopping:
      buttons.cancelText = "Cancel";
      buttons.cancelEnabled = false;
      buttons.closeEnabled = false;
      break;
    case State::Ended:
      buttons.finishEnabled = true;
      buttons.cancelText = "Cancel";
      buttons.cancelEnabled = false;
      buttons.exportReportEnabled = true;
      break;
  }
  return buttons;
}

}  // namespace restore
