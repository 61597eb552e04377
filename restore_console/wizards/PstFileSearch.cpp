/*
 * Gathers the PST files below a folder into a check-box grid and hands back the checked paths.
 * StartSearch runs SearchFolder on a worker thread and lets that thread call the caller's callback
 * at its end. The search still counts as running until SearchFinished has joined the thread, so a
 * callback that never leads there blocks all later searches. Two atomic flags link the threads:
 * one carries the stop request into the walk, the other refuses a second start.
 */
#include "restore_console/wizards/PstFileSearch.h"

#include <algorithm>

#include "common/paths/PathFunctions.h"
#include "platform/win/Text.h"
#include "restore_console/directories/InsertDirectoryFiles.h"

namespace restore {

namespace {

std::string ListedForm(const std::string& path) { return win::ToLower(win::Trim(path)); }

}  // namespace

bool IsSearchedFileKind(const std::string& path) { return HasPstExtension(path); }

CDlgPstFileSearch::CDlgPstFileSearch(ui::GridModel& grid, int gridWidth) : grid_(grid) {
  grid_.SetCheckBoxes(true);
  ui::GridColumn name;
  name.caption = "File Name";
  // A width of 500 gives this column 300; at 250 the difference would be 50, so the minimum of 100
  // applies.
  name.width = std::max(gridWidth - 200, 100);
  name.path = true;
  grid_.InsertColumn(name);
  ui::GridColumn size;
  size.caption = "File Size (Bytes)";
  size.width = 120;
  grid_.InsertColumn(size);
}

CDlgPstFileSearch::~CDlgPstFileSearch() {
  stopRequested_.store(true);
  if (worker_.joinable()) worker_.join();
}

bool CDlgPstFileSearch::StartSearch(const std::string& browsedFolder, std::function<void()> onFinished) {
  if (searching_.load()) return false;
  if (!browsedFolder.empty()) folder = browsedFolder;
  statusText.Set(std::string());
  if (folder.empty()) return false;
  // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
  // first.
  if (worker_.joinable()) worker_.join();
  searching_.store(true);
  // Cleared before the thread starts; a Stop left from the last search would end the new walk at
  // once.
  stopRequested_.store(false);
  const std::string path = folder;
  worker_ = std::thread([this, path, onFinished = std::move(onFinished)] {
    SearchFolder(path);
    if (onFinished) onFinished();
  });
  return true;
}

void CDlgPstFileSearch::SearchFinished() {
  // The flag falls only after the join, and the worker itself must not call this, as a thread
  // cannot join itself.
  if (worker_.joinable()) worker_.join();
  statusText.Set(std::string());
  searching_.store(false);
}

void CDlgPstFileSearch::SearchFolder(const std::string& path) {
  if (path.empty()) return;
  WalkPstFiles(
      path, [this] { return !stopRequested_.load(); }, [this](const std::string& shown) { statusText.Set(shown); },
      [this](const std::string& file) {
        // Rows of earlier searches stay, so searching the same folder again adds only the files
        // not yet listed.
        if (!IsFileListed(file)) AddFoundFile(file);
      });
}

bool CDlgPstFileSearch::IsFileListed(const std::string& path) const {
  const std::string wanted = ListedForm(path);
  for (ui::RowId row : grid_.GetRows())
    if (ListedForm(grid_.GetText(row, kPstSearchNameColumn)) == wanted) return true;
  return false;
}

void CDlgPstFileSearch::AddFoundFile(const std::string& path) {
  grid_.AddRow({ui::Cell(path), ui::Cell(FormatNumberWithCommas(GetFileSize64(path)))});
}

bool CDlgPstFileSearch::OnOK(IRestorePageView& view) {
  selectedFiles.clear();
  bool anyChecked = false;
  for (ui::RowId row : grid_.GetRows()) anyChecked = anyChecked || grid_.GetCheck(row) == 1;
  if (!anyChecked) {
    view.ShowMessage(kPstSearchCheckOne);
    return false;
  }
  for (ui::RowId row : grid_.GetOrderedRows()) {
    if (grid_.GetCheck(row) != 1) continue;
    const std::string path = win::Trim(grid_.GetText(row, kPstSearchNameColumn));
    if (!path.empty()) selectedFiles.push_back(path);
  }
  return true;
}

}  // namespace restore
