#pragma once
// "PST File Search" without a display: the search of a folder and all its sub-folders for PST
// files on a worker thread, one grid row per file found (its path and size), the Stop request,
// and OK handing back the checked paths. The walk is the insert worker's (WalkPstFiles): it never
// follows a symbolic link, so it never leaves the folder and never loops; ".PST" in any case is
// found, ".pst.bak" and ".ost" are not.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "restore_console/wizards/RestorePageView.h"

namespace restore {

inline constexpr char kPstSearchCaption[] = "PST File Search";
inline constexpr char kPstSearchTitle[] = "Search PST Files";
inline constexpr char kPstSearchBrowseTitle[] = "Select The Target Folder";
inline constexpr char kPstSearchCheckOne[] = "Please check at least one PST file using checkbox.";
inline constexpr int kPstSearchNameColumn = 0;
inline constexpr int kPstSearchSizeColumn = 1;

// Whether a path names a PST file by the text after its last "." (leading blanks dropped, any case).
bool IsSearchedFileKind(const std::string& path);

class CDlgPstFileSearch {
 public:
  // The grid gets its check boxes and the columns "File Name" and "File Size (Bytes)".
  CDlgPstFileSearch(ui::GridModel& grid, int gridWidth);
  ~CDlgPstFileSearch();  // waits for a running search
  CDlgPstFileSearch(const CDlgPstFileSearch&) = delete;
  CDlgPstFileSearch& operator=(const CDlgPstFileSearch&) = delete;

  std::string folder;                      // the folder searched, kept between searches
  std::vector<std::string> selectedFiles;  // filled by OnOK
  ui::SharedText statusText;

  // Search with the folder the browser gave (empty when the user cancelled it: the folder of the
  // last search is searched again). False when there is no folder or a search runs. The worker
  // calls onFinished at its end, from its own thread; the window posts it to its own thread and
  // calls SearchFinished there.
  bool StartSearch(const std::string& browsedFolder, std::function<void()> onFinished);
  void Stop() { stopRequested_.store(true); }
  // On the user-interface thread once the worker has ended: joins it, clears the status.
  void SearchFinished();
  bool IsSearching() const { return searching_.load(); }
  // The walk itself, on the caller's thread.
  void SearchFolder(const std::string& path);

  bool IsFileListed(const std::string& path) const;
  void AddFoundFile(const std::string& path);
  // True: close with OK; false: the message was shown and the dialog stays.
  bool OnOK(IRestorePageView& view);
  // Cancel, Esc and the close box are refused while a search runs.
  bool CanClose() const { return !IsSearching(); }

 private:
  ui::GridModel& grid_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> searching_{false};
  std::thread worker_;
};

}  // namespace restore
