/*
 * Reads one stored item through the frame's session and either shows it in the preview pane or
 * saves it as a message file for the desktop to open. Both paths check the row, source kind and
 * session before they ask for the item, then release its dispatch object once they are done with
 * it. The preview falls back on the list row's own texts, while opening reports failures through
 * the desktop's message callback and returns an empty path.
 */
#include "restore_console/preview/ItemPreviewLoader.h"

#include <list>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/preview/WorkingFolder.h"
#include "restore_console/store/BackupStoreSession.h"

void CItemPreviewLoader::ShowEmptyState() {
  pane_.ShowPSTItem(nullptr);
  pane_.ShowDefaultPage();
}

void CItemPreviewLoader::PreviewItem(restore::ListRowRef row) {
  if (!row) {
    ShowEmptyState();
    return;
  }
  // For another source kind the pane and lastBodyFile_ keep what the previous preview left there.
  if (frame_.GetSourceNodeType(0) != kSourceKindBackupDirectory) return;
  CBackupStoreSession* session = frame_.GetStoreSessionOfItem(0);
  if (session == nullptr) {
    ShowEmptyState();
    return;
  }
  const std::string entryId = row.grid->GetText(row.row, kListColumnEntryId);
  const std::string folder = PrepareWorkingFolder(kPreviewFolderName);
  lastBodyFile_ = MakeWorkingFilePath(folder, ".mht");

  std::list<std::string> attachmentNames;
  std::string toText, sender, subject, bodyError;
  COleDispatchDriver item;
  // The result says nothing: an item that cannot be read leaves everything empty. A body file
  // that could not be written says why in the body's place.
  if (!lastBodyFile_.empty())
    session->OpenStoreItemForPreview(item, entryId, lastBodyFile_, attachmentNames, toText, sender, subject, &bodyError);
  // The row's texts stand in for what the store did not deliver, so an unreadable item still gets
  // a header. The date comes from the row in either case.
  if (subject.empty()) subject = row.grid->GetText(row.row, kListColumnSubject);
  if (sender.empty()) sender = row.grid->GetText(row.row, kListColumnFrom);
  const std::string date = row.grid->GetText(row.row, kListColumnDateTime);

  pane_.ShowRDOItem(item, kSourceKindBackupDirectory);
  pane_.SetItemHeader(subject, sender, toText, date, attachmentNames);
  pane_.ShowItemBody(lastBodyFile_, bodyError.empty() ? std::string() : kPreviewBodyNotWritten + bodyError);
  ReleaseDispatchSafe(item);
}

namespace {

// The path returned is empty until the message file has been saved; after that it stands whatever
// the opener reports, since openError is not looked at.
std::string OpenInDefaultProgram(restore::IRestoreFrame& frame, restore::ListRowRef row,
                                 const PreviewDesktop& desktop, bool logOnFirst, int32_t parentWindow) {
  if (!row || frame.GetSourceNodeType(0) != kSourceKindBackupDirectory) return std::string();
  const std::string entryId = row.grid->GetText(row.row, kListColumnEntryId);
  if (entryId.empty()) return std::string();
  CBackupStoreSession* session = frame.GetStoreSessionOfItem(0);
  if (session == nullptr) return std::string();
  // A failure without a text, or a desktop without a message callback, passes silently.
  const auto show = [&](const std::string& text) {
    if (!text.empty() && desktop.showMessage) desktop.showMessage(text);
  };
  std::string error;
  // The log-on runs only when logOnFirst is set, and it must succeed before the item is looked up.
  if (logOnFirst && !session->OpenBackupStore(error, parentWindow, std::string())) {
    show(error);
    return std::string();
  }
  COleDispatchDriver item;
  // Emptied so that a text left by the log-on cannot be shown as the reason for a failed lookup.
  error.clear();
  if (!session->GetStoreItemByEntryID(item, entryId, error) || item.m_lpDispatch == nullptr) {
    show(error);
    return std::string();
  }
  std::string path;
  const std::string folder = PrepareWorkingFolder(kOpenItemFolderName);
  if (folder.empty()) {
    show("Error");
  } else {
    path = MakeWorkingFilePath(folder, ".msg");
    // A failed save comes back as an outcome to test, so control still reaches the release at the
    // end.
    const CallOutcome saved = CallAndCatch([&] {
      item.InvokeHelper(rdo::Item::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                        {path, int32_t{rdo::kFormatMsgUnicode}});
    });
    if (!saved) {
      std::string text;
      show(saved.KeepText(&text) && !text.empty() ? text : std::string("Error"));
      // Clearing the path tells the caller that no file was handed over.
      path.clear();
    } else {
      DropExecuteBits(path);
      // The desktop's opener says itself what it could not open (at once, or when it gives up);
      // the file stays for a retry.
      std::string openError;
      if (desktop.openDocument) desktop.openDocument(path, openError);
    }
  }
  ReleaseDispatchSafe(item);
  return path;
}

}  // namespace

std::string OpenListItemInDefaultProgram(restore::IRestoreFrame& frame, restore::ListRowRef row,
                                         const PreviewDesktop& desktop) {
  // The 0 for the parent window has no effect here, because that argument is used only for the
  // log-on.
  return OpenInDefaultProgram(frame, row, desktop, false, 0);
}

std::string OpenItemInDefaultProgram(restore::IRestoreFrame& frame, restore::ListRowRef row,
                                     const PreviewDesktop& desktop, int32_t parentWindow) {
  return OpenInDefaultProgram(frame, row, desktop, true, parentWindow);
}
