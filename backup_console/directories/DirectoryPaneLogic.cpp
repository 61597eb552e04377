#include "backup_console/directories/DirectoryPaneLogic.h"

#include <vector>

#include "common/HardDiskManager.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace {

constexpr win::UINT kPassEndedMessage = win::WM_USER + 1;

}  // namespace

// The pane's message window: its refresh timer and the worker's note that a pass ended.
class CDirectoryPaneLogic::Window : public win::CMessageWindow {
 public:
  explicit Window(CDirectoryPaneLogic& owner) : owner_(owner) {}
  ~Window() override { DestroyWindow(); }

  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) override {
    if (message == win::WM_TIMER && wParam == kRefreshTimerId) {
      owner_.OnRefreshTimer();
    } else if (message == kPassEndedMessage) {
      owner_.OnPassEnded();
    }
    return 0;
  }

 private:
  CDirectoryPaneLogic& owner_;
};

CDirectoryPaneLogic::CDirectoryPaneLogic(std::shared_ptr<ui::GridModel> directoryGrid,
                                         std::shared_ptr<ui::GridModel> fileGrid, IDirectoryPaneHost& host)
    : host_(host), state_(std::move(directoryGrid), std::move(fileGrid)), window_(std::make_unique<Window>(*this)) {
  window_->Create();
}

CDirectoryPaneLogic::~CDirectoryPaneLogic() {
  StopRefresh(true);
  worker_.reset();
  window_.reset();
}

bool CDirectoryPaneLogic::HasBackupDirectories() {
  if (catalog_.GetEntries().empty()) {
    // A pass may be appending to the catalogue; the reload waits for it.
    WaitForPass();
    std::string error;
    catalog_.FreeEntries();
    catalog_.Load(error);
  }
  return !catalog_.GetEntries().empty();
}

void CDirectoryPaneLogic::WaitForPass() {
  while (state_.PassBusy()) host_.WaitPumping(passEnded_, 100);
}

void CDirectoryPaneLogic::StopRefresh(bool final) {
  if (timerState_ > 0) win::KillTimer(window_->m_hWnd, kRefreshTimerId);
  timerState_ = final ? kRefreshTimerStoppedForGood : kRefreshTimerStopped;
  state_.RequestStop();
  WaitForPass();
}

void CDirectoryPaneLogic::ArmTimer() {
  if (win::SetTimer(window_->m_hWnd, kRefreshTimerId, kRefreshIntervalMs)) timerState_ = static_cast<int>(kRefreshTimerId);
}

void CDirectoryPaneLogic::StartRefreshTimer() {
  if (timerState_ == kRefreshTimerStoppedForGood) timerState_ = kRefreshTimerIdle;
  if (timerState_ == kRefreshTimerIdle) ArmTimer();
}

void CDirectoryPaneLogic::ResumeRefresh() {
  if (timerState_ == kRefreshTimerStopped) timerState_ = kRefreshTimerIdle;
  if (timerState_ == kRefreshTimerIdle && !state_.PassBusy()) ArmTimer();
}

void CDirectoryPaneLogic::ReloadCatalog() {
  std::string error;
  catalog_.FreeEntries();
  catalog_.Load(error);
  state_.SetCatalog(&catalog_);
}

void CDirectoryPaneLogic::OnRefreshTimer() {
  if (state_.SyncBusy()) return;
  StopRefresh(false);
  if (state_.DirectoryGrid().GetRowCount() == 0) ReloadCatalog();
  StartPass(PassMode::Incremental);
}

void CDirectoryPaneLogic::ReloadDirectories() {
  StopRefresh(false);
  ui::GridModel& grid = state_.DirectoryGrid();
  const ui::RowId selected = grid.GetFirstSelectedRow();
  rememberedPath_ = selected ? DirectoryKey(grid.GetText(selected, kDirColPath)) : std::string();
  grid.RemoveAllRows();
  ReloadCatalog();
  StartPass(PassMode::Full);
}

void CDirectoryPaneLogic::StartPass(PassMode mode) {
  // The previous worker has cleared pass-busy, so it is at its very end.
  worker_.reset();
  state_.PassBusy() = true;
  passEnded_.ResetEvent();
  if (timerState_ == kRefreshTimerStopped) timerState_ = kRefreshTimerIdle;
  worker_ = win::BeginWorkerThread([this, mode] {
    RefreshPass(mode);
    return 0;
  });
  if (!worker_) {
    state_.PassBusy() = false;
    passEnded_.SetEvent();
  }
}

void CDirectoryPaneLogic::RefreshPass(PassMode mode) {
  if (onPassBegin) onPassBegin();
  std::atomic<bool>& syncBusy = state_.SyncBusy();
  if (!syncBusy && state_.GetCatalog()) {
    syncBusy = true;
    if (mode == PassMode::Incremental) {
      CBackupDirectoryCatalog current;
      std::string error;
      // A catalogue that exists but could not be read whole says nothing about which directories
      // are gone: the rows stay as they are until a pass reads it completely.
      if (current.Load(error) || !win::PathExists(GetCatalogFilePath())) {
        state_.SyncDirectoryRows(current.GetEntries());
      } else {
        state_.ClearStopRequest();
      }
    } else {
      state_.SyncDirectoryRows(state_.GetCatalog()->GetEntries());
    }
    syncBusy = false;
  }

  ReselectRememberedDirectory();
  if (state_.GetListedDirectory() != rememberedPath_) state_.FileGrid().RemoveAllRows();
  if (!state_.IsStopRequested() && !rememberedPath_.empty()) {
    if (state_.GetListedDirectory() != rememberedPath_) host_.ListedDirectoryChanged(rememberedPath_);
    state_.SetListedDirectory(rememberedPath_);
    state_.RescanBackupFiles();
  }
  if (onPassEnd) onPassEnd();

  state_.PassBusy() = false;
  passEnded_.SetEvent();
  win::PostMessage(window_->m_hWnd, kPassEndedMessage, 0, 0);
}

void CDirectoryPaneLogic::ReselectRememberedDirectory() {
  ui::GridModel& grid = state_.DirectoryGrid();
  grid.NotifyChanged();
  const ui::RowId selected = grid.GetFirstSelectedRow();
  if (selected) {
    const std::string path = grid.GetText(selected, kDirColPath);
    if (!path.empty() && path != rememberedPath_) rememberedPath_ = path;
    return;
  }
  const std::string key = DirectoryKey(rememberedPath_);
  for (ui::RowId row : grid.GetOrderedRows()) {
    const std::string path = grid.GetText(row, kDirColPath);
    if (rememberedPath_.empty() || DirectoryKey(path) == key) {
      grid.SetSelected(row, true);
      grid.SetCaretRow(row);
      if (rememberedPath_.empty()) rememberedPath_ = path;
      return;
    }
  }
}

void CDirectoryPaneLogic::OnPassEnded() {
  // A command that stopped the refresh meanwhile (state -1) holds it until it starts a pass or
  // resumes; the timer never ticks under a command's dialog. A note of an older pass that arrives
  // while a newer one runs arms nothing either: the newer pass sends its own.
  if (state_.PassBusy()) return;
  if (timerState_ == kRefreshTimerIdle) ArmTimer();
}

void CDirectoryPaneLogic::AddBackupDirectory() {
  // No pass reads the catalogue file while the dialog may write it.
  StopRefresh(false);
  host_.RunAddDialog();
  OnRefreshTimer();
}

bool CDirectoryPaneLogic::SelectedDirectoryPath(std::string& path) {
  ui::GridModel& grid = state_.DirectoryGrid();
  const ui::RowId row = grid.GetFirstSelectedRow();
  if (!row || grid.GetText(row, kDirColName).empty()) {
    host_.ShowMessage("Please Select the backup directory to remove");
    return false;
  }
  const ST_BACKUP_DIRECTORY_NAME* entry = DirectoryOfRow(grid, row);
  path = entry ? entry->strPath : grid.GetText(row, kDirColPath);
  return true;
}

void CDirectoryPaneLogic::RemoveSelectedDirectory() {
  std::string path;
  if (!SelectedDirectoryPath(path)) return;
  ui::GridModel& grid = state_.DirectoryGrid();
  if (IsDirectoryUsedByJob(path)) {
    host_.ShowMessage("Could not remove the backup directory, the Selected backup directory is associated with the job");
    return;
  }
  if (!host_.AskConfirmation("Do you really want to remove the selected \"" + path + "\" backup directory")) return;

  StopRefresh(false);
  // The file is read afresh: other windows and programs may have changed it since the pane last
  // loaded it, and saving the pane's older copy would undo their changes.
  std::string error;
  catalog_.FreeEntries();
  const bool complete = catalog_.Load(error) || !win::PathExists(GetCatalogFilePath());
  state_.SetCatalog(&catalog_);
  // The rows referred to the entries just freed; the reload below rebuilds them and selects the
  // first directory.
  grid.RemoveAllRows();
  if (!complete) {
    host_.ShowMessage(error.empty() ? "The backup directory list could not be read." : error);
    ReloadDirectories();
    return;
  }
  BackupDirectoryList& entries = catalog_.GetEntries();
  std::size_t removed = 0;
  for (auto it = entries.begin(); it != entries.end();) {
    if ((*it)->strPath == path) {
      it = entries.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  if (removed == 0) {
    ReloadDirectories();
    return;
  }
  if (!catalog_.Save(error)) host_.ShowMessage(error);
  ReloadDirectories();
}

void CDirectoryPaneLogic::OpenSelectedDirectory() {
  std::string path;
  if (!SelectedDirectoryPath(path)) return;
  if (IsDirectory(path)) {
    host_.OpenFolder(path);
  } else {
    host_.ShowMessage("Selected folder \"" + path + "\" does not exists.");
  }
}

bool IsDirectoryUsedByJob(const std::string& path) {
  const std::string key = DirectoryKey(path);
  JobList jobs;
  std::string error;
  LoadJobListFile(GetJobListFilePath(), jobs, error);
  for (const auto& job : jobs.m_jobs) {
    if (job->strJobName.empty()) continue;
    const std::string jobFile = GetJobFilePath(job->strJobId);
    if (jobFile.empty() || !win::PathExists(jobFile)) continue;
    JobDefinition definition;
    LoadJobFile(job->strJobId, definition, error);
    if (DirectoryKey(definition.backupDirectory.strPath) == key) return true;
  }
  return false;
}
