#pragma once
// The restore console's source dialogs on the kit: "Insert PST Files" (the insert worker of
// InsertDirectoryFiles.h on its own thread, with Stop) and "Close Backup Directory" (the check-box
// list of CloseSource.h).
#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "restore_console/directories/CloseSource.h"
#include "restore_console/directories/InsertDirectoryFiles.h"

class wxButton;

namespace restore {

inline constexpr char kStopQuestion[] = "Would you like to stop the process?";
inline constexpr char kInsertStopped[] = "Process has been stopped by the user";

class CDlgInsertBackupDirectoryFiles : public wxDialog {
 public:
  CDlgInsertBackupDirectoryFiles(wxWindow* parent, CBackupStoreSession* session, ui::TreeModel& tree,
                                 std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*> directories);
  ~CDlgInsertBackupDirectoryFiles() override;

  ui::GridModel& Grid() { return *grid_; }
  bool IsFinished() const { return finished_; }
  bool IsRunning() const { return thread_.joinable(); }
  // The Cancel button ("Stop" while the worker runs), Esc and the close box.
  void OnCancelRequest();

 private:
  void Start();
  void OnInsertFinished();

  std::shared_ptr<ui::GridModel> grid_;
  CInsertDirectoryFilesWorker worker_;
  std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*> directories_;
  std::thread thread_;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  bool finished_ = false;
  bool stoppedByUser_ = false;
  bool questionOpen_ = false;
  bool endPending_ = false;  // the worker ended while the stop question was open
};

class CDlgCloseEdb : public wxDialog {
 public:
  CDlgCloseEdb(wxWindow* parent, const ui::TreeModel* tree);
  const std::vector<CloseSourcePick>& Picked() const { return choice_.Picked(); }
  ui::GridModel& Grid() { return *grid_; }

 private:
  std::shared_ptr<ui::GridModel> grid_;
  CCloseSourceChoice choice_;
};

// Runs CDlgCloseEdb modally over the tree; true on OK with the picked sources (the frame closes them).
bool RunCloseSourceDialog(wxWindow* parent, const ui::TreeModel* tree, std::vector<CloseSourcePick>& picked);

}  // namespace restore
