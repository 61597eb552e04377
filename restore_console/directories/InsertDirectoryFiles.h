#pragma once
// "Insert PST Files" without a display: the worker that walks each backup directory for its PST
// files, adds each new file's store to the backup-store session (asking for the password of a file
// that is protected by one) and puts a backup PST file node (with a placeholder child) under the
// directory's node, and the grid of one row per file tried.
//
// The walk stays inside the chosen folder: symbolic links are never followed (so no loop either)
// and only regular files are taken. The worker touches the tree only on the user-interface thread
// (SendToUiThread); the grid model takes its changes under its own lock. Stop state: 0 run,
// 1 stop, 2 paused while the stop question is open.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/records/BackupDirectory.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"
#include "restore_console/store/PstPassword.h"
#include "restore_console/workers/GridRowStatusColor.h"

class CBackupStoreSession;

namespace restore {

inline constexpr char kInsertDialogHeading[] = "Add Backup directory PST files";
inline constexpr char kRowAdding[] = "Adding File in Source.";
inline constexpr char kRowAdded[] = "File Added Successfully.";

// The row of a backup directory that is not there (or cannot be listed: the system's reason follows).
inline constexpr char kRowDirectoryMissing[] = "The backup directory does not exist: it was deleted or moved.";
inline constexpr char kRowDirectoryUnreadable[] = "The backup directory cannot be read: ";

// The end text of a run in which some file or directory failed: the counts, never a plain success.
std::string InsertFailuresEndText(int added, int failed, int missingDirectories = 0);

// Whether the file is a PST by the text after the last "." of the whole path (trimmed, any case).
bool HasPstExtension(const std::string& path);

// Walks a folder and all its sub-folders depth-first, in the order the file system lists them,
// and hands every regular file with a PST extension to onFile. Symbolic links are neither walked
// nor taken, so the walk never leaves the folder and never loops. onFolder is told of each folder
// before it is listed; keepGoing is asked before every entry, and false ends the whole walk.
// Returns false when keepGoing ended it. A folder that cannot be listed yields nothing.
bool WalkPstFiles(const std::string& folder, const std::function<bool()>& keepGoing,
                  const std::function<void(const std::string&)>& onFolder,
                  const std::function<void(const std::string&)>& onFile);

class CInsertDirectoryFilesWorker {
 public:
  CInsertDirectoryFilesWorker(ui::TreeModel& tree, CBackupStoreSession* session, ui::GridModel& grid);
  CInsertDirectoryFilesWorker(const CInsertDirectoryFilesWorker&) = delete;
  CInsertDirectoryFilesWorker& operator=(const CInsertDirectoryFilesWorker&) = delete;

  // The grid's two columns "PST File Name" and "Add Status".
  static void SetupGrid(ui::GridModel& grid, int width);

  // The worker's body: each directory in turn, until stopped.
  void Run(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories);

  void SetStopState(int state) { stopState_.store(state); }
  int GetStopState() const { return stopState_.load(); }
  bool FailureSeen() const { return failureSeen_.load(); }
  int AddedCount() const { return added_.load(); }
  int FailedCount() const { return failed_.load(); }
  int MissingDirectoryCount() const { return missingDirectories_.load(); }
  // Called while paused, between short sleeps (the dialog's worker handles its messages there).
  std::function<void()> pumpWhilePaused;
  // Asks the user for the password of a file that is protected by one (PstPassword.h); without it
  // such a file fails with the file's refusal.
  PstPasswordAsk askPassword;

 private:
  void InsertDirectory(const ST_INSERT_BACKUP_DIRECTORY_NAME& directory);
  // False once stopped.
  bool WalkPstDirectory(const std::string& path);
  void InsertPstFile(const std::string& path);
  int WaitWhilePaused();

  ui::TreeModel& tree_;
  CBackupStoreSession* session_;
  ui::GridModel& grid_;
  // The rows' colours, as every status grid of the console paints them: the path (column 0) and
  // the status (column 1) yellow while a file is added, then the status green or red.
  CGridRowStatusColor rowColours_;
  ui::TreeItem directoryNode_ = 0;
  std::vector<std::string> knownTexts_;
  std::atomic<int> stopState_{0};
  std::atomic<bool> failureSeen_{false};
  std::atomic<int> added_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> missingDirectories_{0};  // directories that are gone or cannot be listed
};

}  // namespace restore
