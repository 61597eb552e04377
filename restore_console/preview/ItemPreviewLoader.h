#pragma once
// The main frame's preview of the item that heads the item list's selection, and the opening of
// one item in the desktop's program for message files. Both read the item from the store of the
// backup PST file above the selected tree folder (source kind 17), through the frame's lookups.
//
// The preview writes the item's body as a web archive "<GUID>.mht" into the working folder
// "VexmoorPreview"; opening writes a Unicode MSG "<GUID>.msg" into "OpenLiveItem". Both folders are
// below the private temporary folder and emptied before each use; the file goes to the pane's
// preview (no scripts, no remote loads) or to the desktop's opener as one argument.
#include <string>

#include "restore_console/preview/PreviewView.h"
#include "restore_console/shell/RestoreShell.h"

// What the body tab shows in place of a body file that could not be written, before the reason.
inline constexpr const char kPreviewBodyNotWritten[] = "The body of this item cannot be shown: ";

// `CMainFrame::PreviewItem` as a class of its own, so that the frame only forwards to it.
class CItemPreviewLoader {
 public:
  CItemPreviewLoader(restore::IRestoreFrame& frame, CQZPreviewView& pane) : frame_(frame), pane_(pane) {}

  // No row: the empty state. A row of another source kind: nothing. No session for the selected
  // folder: the empty state. Otherwise the item's tabs, header and body.
  void PreviewItem(restore::ListRowRef row);
  // The body file of the last preview (empty when none was named).
  const std::string& LastBodyFile() const { return lastBodyFile_; }

 private:
  void ShowEmptyState();

  restore::IRestoreFrame& frame_;
  CQZPreviewView& pane_;
  std::string lastBodyFile_;
};

// `CMainFrame::OpenListItemInDefaultProgram` (item list) and `CMainFrame::OpenItemInDefaultProgram`
// (search results, which first makes sure the session is logged on). Each returns the path of the
// message file handed to the opener, or an empty text when none was.
std::string OpenListItemInDefaultProgram(restore::IRestoreFrame& frame, restore::ListRowRef row,
                                         const PreviewDesktop& desktop);
std::string OpenItemInDefaultProgram(restore::IRestoreFrame& frame, restore::ListRowRef row,
                                     const PreviewDesktop& desktop, int32_t parentWindow = 0);
