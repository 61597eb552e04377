/*
 * Fills backup directory nodes with the PST files found on disk. Run takes the directories in
 * turn, InsertDirectory checks the node and the folder, WalkPstFiles finds the files, and
 * InsertPstFile adds each new one to the session and then to the tree. directoryNode_ and
 * knownTexts_ describe the directory in hand and are set before its walk starts. The stop state
 * and the counters are atomic, so another thread can set the one and read the others during a run.
 */
#include "restore_console/directories/InsertDirectoryFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/ui/logic/UiThread.h"
#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

namespace {


// Runs the call where the tree lives: at once on the user-interface thread (or where there is none,
// as in a program without a GUI), else handed to it and waited for.
void OnUiThread(const std::function<void()>& call) {
  // Since the call has finished when this returns, callers can let their lambdas capture locals by
  // reference.
  if (ui::IsUiThread()) call();
  else ui::SendToUiThread(call);
}

}  // namespace

// "/mail/Old.PST" passes and "/mail/pst" does not, having no dot. In "/a.pst/readme" the text
// after the last dot is "pst/readme", so a folder's name does not make its files match.
bool HasPstExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  return win::ToLower(win::Trim(path.substr(dot + 1))) == "pst";
}

bool WalkPstFiles(const std::string& folder, const std::function<bool()>& keepGoing,
                  const std::function<void(const std::string&)>& onFolder,
                  const std::function<void(const std::string&)>& onFile) {
  // Trailing separators go so that "/mail/" and "/mail" both give "/mail/a.pst"; the check for
  // known files compares whole path texts and would otherwise miss a match.
  std::string path = folder;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty()) return true;
  if (onFolder) onFolder(path);
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(path, fs::directory_options::skip_permission_denied, error);
  if (error) return true;  // a folder that cannot be listed yields no rows
  for (const fs::directory_entry& entry : entries) {
    if (keepGoing && !keepGoing()) return false;
    std::error_code statError;
    // symlink_status: a link is neither walked nor taken, so the walk never leaves the folder.
    const fs::file_status status = entry.symlink_status(statError);
    // An entry whose status cannot be read is passed over and the walk goes on.
    if (statError) continue;
    const std::string child = path + "/" + entry.path().filename().string();
    if (fs::is_directory(status)) {
      // The false is handed up through each level, so a stop deep in the tree ends the outer loops
      // too.
      if (!WalkPstFiles(child, keepGoing, onFolder, onFile)) return false;
    } else if (fs::is_regular_file(status) && HasPstExtension(child)) {
      if (onFile) onFile(child);
    }
  }
  // True means only that the walk was not stopped, not that a file was found.
  return true;
}

CInsertDirectoryFilesWorker::CInsertDirectoryFilesWorker(ui::TreeModel& tree, CBackupStoreSession* session,
                                                         ui::GridModel& grid)
    : tree_(tree), session_(session), grid_(grid), rowColours_(grid) {
  rowColours_.AddColumn(0);
  rowColours_.SetStatusColumn(1);
}

void CInsertDirectoryFilesWorker::SetupGrid(ui::GridModel& grid, int width) {
  // Two equal columns of at least 50: a width of 600 gives 295 each.
  const int column = std::max(width / 2 - 5, 50);
  ui::GridColumn name;
  name.caption = "PST File Name";
  name.width = column;
  name.path = true;
  grid.InsertColumn(name);
  ui::GridColumn status;
  status.caption = "Add Status";
  status.width = column;
  grid.InsertColumn(status);
}

// Blocks the calling thread while the state is 2, pumping about every 40 ms, and returns the state
// that ended the wait: 0 to go on, anything else to stop. The walk asks this before each entry, so
// a pause takes hold between files, not in the middle of one.
int CInsertDirectoryFilesWorker::WaitWhilePaused() {
  while (stopState_.load() == 2) {
    for (int i = 0; i < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pumpWhilePaused) pumpWhilePaused();
  }
  return stopState_.load();
}

void CInsertDirectoryFilesWorker::Run(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) {
  for (const ST_INSERT_BACKUP_DIRECTORY_NAME* directory : directories) {
    // A stop inside a directory's walk is seen again here, as the state stays set; that is why the
    // walk's own result can be ignored.
    if (WaitWhilePaused() != 0) break;
    if (directory) InsertDirectory(*directory);
  }
}

void CInsertDirectoryFilesWorker::InsertDirectory(const ST_INSERT_BACKUP_DIRECTORY_NAME& directory) {
  if (!session_) return;
  // The record carries the tree item's number in a pointer-sized handle; it is converted back,
  // never dereferenced.
  directoryNode_ = static_cast<ui::TreeItem>(reinterpret_cast<uintptr_t>(directory.hTreeNode));
  bool exists = false;
  knownTexts_.clear();
  OnUiThread([&] {
    exists = directoryNode_ != 0 && tree_.Exists(directoryNode_);
    if (!exists) return;
    for (ui::TreeItem child : tree_.GetChildren(directoryNode_)) {
      // The children's texts are the paths of files already added, kept in upper case so that the
      // comparison ignores case. They are read once per directory, in one visit to the
      // user-interface thread.
      const std::string text = tree_.GetItemText(child);
      if (!text.empty()) knownTexts_.push_back(win::ToUpper(text));
    }
  });
  // A directory whose node has gone is skipped without a row and without being counted as failed.
  if (!exists) return;
  // A directory that went (deleted, moved, a drive not there) or cannot be read would show as an
  // empty node: its row says why.
  const std::string path = directory.directory.strPath;
  std::error_code listing;
  // Opened without skip_permission_denied, unlike in WalkPstFiles: a refused folder must report an
  // error here, where the walk would just find it empty.
  std::filesystem::directory_iterator probe(path, listing);
  if (listing) {
    const bool missing = listing == std::errc::no_such_file_or_directory || listing == std::errc::not_a_directory;
    const ui::RowId row = grid_.AddRow({ui::Cell(path), ui::Cell(missing ? std::string(kRowDirectoryMissing)
                                                                         : kRowDirectoryUnreadable + listing.message() + ".")});
    rowColours_.SetRowFailed(row);
    rowColours_.RestoreRowColumns(row);
    failureSeen_.store(true);
    missingDirectories_.fetch_add(1);
    return;
  }
  WalkPstDirectory(path);
}

// With 1 added, 2 failed and 1 missing the text is "Process completed with errors: 1 PST file
// added, 2 failed, 1 backup directory cannot be read."
std::string InsertFailuresEndText(int added, int failed, int missingDirectories) {
  std::string text = "Process completed with errors: " + std::to_string(added) + (added == 1 ? " PST file" : " PST files") +
                     " added, " + std::to_string(failed) + " failed";
  if (missingDirectories > 0) {
    text += ", " + std::to_string(missingDirectories) +
            (missingDirectories == 1 ? " backup directory cannot be read" : " backup directories cannot be read");
  }
  return text + ".";
}

bool CInsertDirectoryFilesWorker::WalkPstDirectory(const std::string& folder) {
  return WalkPstFiles(
      folder, [this] { return WaitWhilePaused() == 0; }, nullptr,
      [this](const std::string& file) { InsertPstFile(file); });
}

void CInsertDirectoryFilesWorker::InsertPstFile(const std::string& path) {
  if (!HasPstExtension(path)) return;
  const std::string upper = win::ToUpper(path);
  // A file already under the node is passed over silently: no row, no count.
  if (std::find(knownTexts_.begin(), knownTexts_.end(), upper) != knownTexts_.end()) return;

  const ui::RowId row = grid_.AddRow({ui::Cell(path), ui::Cell(std::string(kRowAdding))});
  rowColours_.SetRowRunning(row);
  std::string error;
  // Runs on the worker's own thread, outside OnUiThread; only the tree changes below are handed
  // over.
  const bool added = session_->AddBackupStore(path, error, 0, askPassword);
  if (!added) {
    grid_.SetValue(row, 1, "File Added Failed : " + error + ".");
    rowColours_.SetRowFailed(row);
    rowColours_.RestoreRowColumns(row);
    failureSeen_.store(true);
    failed_.fetch_add(1);
    return;
  }
  added_.fetch_add(1);
  grid_.SetValue(row, 1, std::string(kRowAdded));
  rowColours_.SetRowCompleted(row);
  rowColours_.RestoreRowColumns(row);
  // Noted only after success, so a file that failed is not taken for a known one.
  knownTexts_.push_back(upper);
  OnUiThread([&] {
    // Checked again because the node may have been removed while the store was being added. The
    // file then still counts as added but gets no node.
    if (!tree_.Exists(directoryNode_)) return;
    const ui::TreeItem node = tree_.InsertItem(path, kNodeBackupPstFile, kNodeBackupPstFile, directoryNode_);
    tree_.SetItemData(node, kNodeBackupPstFile);
    // The empty child gives the new node something to expand before its real content is there; its
    // data of 0 sets it apart from the file node, which carries its kind.
    const ui::TreeItem placeholder = tree_.InsertItem("", kNodePlaceholderImage, kNodePlaceholderImage, node);
    tree_.SetItemData(placeholder, 0);
    tree_.Expand(directoryNode_, true);
  });
}

}  // namespace restore
