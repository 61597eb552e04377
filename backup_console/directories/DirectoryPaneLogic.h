#pragma once
// The logic of the directory grid pane (CDlgTopLeftBackupJobDeshboard) without a display: its
// catalogue, the refresh timer and the passes it starts, and the Add, Remove and Open commands.
//
// Lives on the user-interface thread. Its timer and the note that a pass ended reach it through a
// message window of that thread, so the same code runs under the wx main loop (through the kit's
// bridge) and under a test's own loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backup_console/directories/DirectoryRefresh.h"
#include "common/directories/AddBackupDirectory.h"
#include "common/records/BackupDirectory.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"

// What the pane's logic asks of the window around it.
class IDirectoryPaneHost {
 public:
  virtual ~IDirectoryPaneHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // Yes/No under "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // The modal "Add Backup Directory" dialog.
  virtual void RunAddDialog() = 0;
  // The desktop's folder window on the path.
  virtual void OpenFolder(const std::string& path) = 0;
  // Waits on the user-interface thread, keeping its windows painting, until the event is set or
  // the time passed; true when it was set.
  virtual bool WaitPumping(win::CEvent& event, uint32_t timeoutMs) = 0;
  // Called on the refresh worker when the backup file list starts showing another directory.
  virtual void ListedDirectoryChanged(const std::string& path) = 0;
};

inline constexpr uintptr_t kRefreshTimerId = 1002;
inline constexpr uint32_t kRefreshIntervalMs = 100;

// Timer states: above 0 armed; 0 may be armed; -1 stopped for a pass or a command; -2 stopped for
// good (only the main view arms it again).
inline constexpr int kRefreshTimerIdle = 0;
inline constexpr int kRefreshTimerStopped = -1;
inline constexpr int kRefreshTimerStoppedForGood = -2;

class CDirectoryPaneLogic {
 public:
  CDirectoryPaneLogic(std::shared_ptr<ui::GridModel> directoryGrid, std::shared_ptr<ui::GridModel> fileGrid,
                      IDirectoryPaneHost& host);
  // Stops the refresh for good and waits for a running pass.
  ~CDirectoryPaneLogic();
  CDirectoryPaneLogic(const CDirectoryPaneLogic&) = delete;
  CDirectoryPaneLogic& operator=(const CDirectoryPaneLogic&) = delete;

  // Loads the catalogue when it holds nothing; true when it holds a directory.
  bool HasBackupDirectories();

  // Kills the timer, asks a running pass to stop and handles this thread's messages until it has
  // ended.
  void StopRefresh(bool final);
  // From "stopped for good" to idle, and an idle timer is armed.
  void StartRefreshTimer();
  // After a command that stopped the refresh and starts no pass of its own.
  void ResumeRefresh();
  // One incremental pass: the grid follows the catalogue file read afresh.
  void OnRefreshTimer();
  // One full pass over an emptied grid and the catalogue reloaded.
  void ReloadDirectories();

  void AddBackupDirectory();
  void RemoveSelectedDirectory();
  void OpenSelectedDirectory();

  int GetTimerState() const { return timerState_; }
  bool IsPassRunning() { return state_.PassBusy(); }
  CDirectoryRefreshState& State() { return state_; }
  CBackupDirectoryCatalog& Catalog() { return catalog_; }
  const std::string& GetRememberedPath() const { return rememberedPath_; }

  // Watchers of each pass, called on the worker at its start and its end.
  std::function<void()> onPassBegin;
  std::function<void()> onPassEnd;

 private:
  // The path of the selected directory; says so and is false when none is selected.
  bool SelectedDirectoryPath(std::string& path);
  class Window;
  enum class PassMode { Full, Incremental };

  void WaitForPass();
  void StartPass(PassMode mode);
  void RefreshPass(PassMode mode);
  void ReselectRememberedDirectory();
  void OnPassEnded();
  void ArmTimer();
  void ReloadCatalog();

  IDirectoryPaneHost& host_;
  CDirectoryRefreshState state_;
  CBackupDirectoryCatalog catalog_;
  std::string rememberedPath_;
  int timerState_ = kRefreshTimerIdle;
  win::CEvent passEnded_{true, true};
  std::unique_ptr<win::CWinThread> worker_;
  std::unique_ptr<Window> window_;
};

// Whether a job of the job list keeps its backups in the folder (trimmed, case ignored).
bool IsDirectoryUsedByJob(const std::string& path);
