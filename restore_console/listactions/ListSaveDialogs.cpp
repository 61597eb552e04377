/*
 * Writes selected items, or their attachments, as files below a target folder. On the
 * user-interface thread the target is checked and the run folder settled; the worker then calls
 * BeginWork once and WriteItem for the rows it finds. WriteItem gets its place from ItemFolder and
 * leaves the writing to disk_save. Failures become counts and a noted text for the end of the run,
 * and a full disk ends it early. The worker reads the options and the run folder without a lock,
 * so they must stay unchanged while it runs.
 */
#include "restore_console/listactions/ListSaveDialogs.h"

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"
#include "restore_console/export/disk/DiskSaveNames.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/store/BackupStoreSession.h"

namespace {

constexpr char kAttachmentTextTemplate[] = "<<S>> Attachment Saved";

std::string AttachmentText(int32_t saved) {
  return win::ReplaceAll(kAttachmentTextTemplate, "<<S>>", std::to_string(saved));
}

}  // namespace

// The dots test runs on the cleaned text, since cleaning can leave nothing or only dots of a
// longer name. find_first_not_of gives npos for an empty string too, so one test covers both:
// "..." becomes "Unknown", ".a" stays.
std::string ListSaveName(const std::string& name) {
  const std::string cleaned = StripInvalidNameChars(name);
  // "." and ".." must never stand as a step; a name of dots alone says nothing either.
  if (cleaned.find_first_not_of('.') == std::string::npos) return "Unknown";
  return cleaned;
}

// Only the base goes through the "Unknown" rule: an empty base with extension "txt" gives
// "Unknown.txt". Without an extension no dot is added.
std::string ListAttachmentName(const std::string& fileName) {
  std::string base, ext;
  SplitAttachmentFileName(StripInvalidNameChars(fileName), base, ext);
  base = ListSaveName(base);
  return ext.empty() ? base : base + "." + ext;
}

// Each turn cuts one name and makes its level below the last one. "Inbox//2020" with "/" gives
// "Inbox" (start moves to 6), an empty name that is skipped (start 7), then "2020"; start becomes
// 12, past the size of 11, and the loop ends. The separator must not be empty, or start would not
// advance.
std::string MakeListFolderLevels(const std::string& base, const std::string& path, const std::string& separator) {
  std::string current = win::TrimRightChars(base, "/");
  bool any = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + separator.size();
    if (name.empty()) continue;
    current = disk_save::MakeNamedLevel(current, ListSaveName(name));
    // One failed level gives up the whole path, so that items do not land halfway down it. Levels
    // made before it are not removed.
    if (current.empty()) return std::string();
    any = true;
  }
  // A path without names gives an empty string, not the base, so callers keep the folder they
  // already had.
  return any ? current : std::string();
}

// ------------------------------------------------------------------ the save dialogs' frame

std::string CListSaveDialog::GetDatePreview() const { return m_openedAt.Format(m_strDatePattern); }

// Only a blank path is refused here; whether the folder can be made is found out in PrepareRun.
bool CListSaveDialog::CheckOptions() {
  if (win::Trim(m_strTargetFolder).empty()) {
    ShowMessage(kListSelectFolderPath);
    return false;
  }
  return true;
}

void CListSaveDialog::PrepareRun() {
  // The folder the user chose stands as it is; a missing one is made level by level.
  std::string notMade;
  m_strRunFolder = disk_save::MakeTargetRoot(win::Trim(m_strTargetFolder), &notMade);
  m_bRunFolderMade = !m_strRunFolder.empty();
  // The run still starts after this failure. BeginWork then returns false on the worker, so the
  // run closes through its usual end, with the reason noted here.
  if (!m_bRunFolderMade) {
    NoteFailure(notMade);
    m_strRunFolder = m_strTargetFolder;
    return;
  }
  // Items of the item list all come from the tree's selected folder: its levels once per run.
  if (!FromSearchResults() && m_nByFolderName == 1 && Frame() != nullptr) {
    // If the levels cannot be made, the items go directly into the target folder.
    const std::string folders = MakeListFolderLevels(m_strRunFolder, Frame()->GetSelectedFolderPath(), "/");
    if (!folders.empty()) m_strRunFolder = folders;
  }
}

// Folder levels come first and the date level below them: run folder "/out", row folders "Inbox"
// and "Work" and date name "05-03-24" lead to "/out/Inbox/Work/05-03-24". A step that yields
// nothing is left out and the folder reached so far is used, so a missing date does not fail the
// item.
std::string CListSaveDialog::ItemFolder(const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) const {
  std::string folder = m_strRunFolder;
  if (FromSearchResults() && m_nByFolderName == 1) {
    const std::string levels = MakeListFolderLevels(folder, RowText(row, kListColCreateFolderName), kStoreFolderSeparator);
    if (!levels.empty()) folder = levels;
  }
  if (m_nByMessageDate == 1) {
    const std::string name = disk_save::DateLevelName(header, m_strDatePattern);
    if (!name.empty()) {
      const std::string level = disk_save::MakeNamedLevel(folder, ListSaveName(name));
      if (!level.empty()) folder = level;
    }
  }
  return folder;
}

// ------------------------------------------------------------------ attachments

CListAttachmentSaveLogic::CListAttachmentSaveLogic(const restore::ListActionRequest& request,
                                                   restore::IRestoreFrame* frame)
    : CListSaveDialog(request, frame), m_strAttachmentText(AttachmentText(0)) {}

// Resetting the worker's counters here needs no lock because the worker has not started yet.
void CListAttachmentSaveLogic::OnRunStarting() {
  m_nSaved = 0;
  m_nAttachmentsFailed = 0;
  m_nShownSaved = 0;
  m_strAttachmentText = AttachmentText(0);
}

// An item without attachments counts as written. One failed attachment makes the whole item a
// failed one, though its other attachments are still tried unless the disk is full.
bool CListAttachmentSaveLogic::WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header,
                                         ui::RowId row) {
  COleDispatchDriver attachments;
  const int32_t count = disk_save::GetItemAttachments(item, attachments);
  bool allSaved = true;
  if (count > 0) {
    // The folder is worked out only when there are attachments, so items without any leave no
    // empty levels behind.
    std::string folder = ItemFolder(header, row);
    if (m_nBySubject == 1) {
      const std::string level = disk_save::MakeNamedLevel(folder, ListSaveName(win::Trim(RowText(row, kListColSubject))));
      if (!level.empty()) folder = level;
    }
    // Positions in an Outlook attachment collection start at 1, so the last one equals count.
    for (int32_t position = 1; position <= count; ++position) {
      COleDispatchDriver attachment;
      // A call can succeed and still hand back no object, so both results are tested.
      if (!CallForObject(attachments, rdo::Attachments::Item, DISPATCH_PROPERTYGET, attachment, {position}) ||
          attachment.m_lpDispatch == nullptr) {
        allSaved = false;
        ++m_nAttachmentsFailed;
        continue;
      }
      std::string ext, path;
      const std::string name = ListAttachmentName(CRDOFolderHelper::MakeAttachmentFileName(attachment, ext));
      disk_save::SaveFailure failure;
      if (disk_save::SaveAttachmentAsInFolder(attachment, folder, name, path, &failure)) {
        ++m_nSaved;
        // The running total is posted, not a step of one, so the dialog can show the value of the
        // latest message as it is.
        Post(kEdbCountAttachmentsSaved, m_nSaved);
      } else {
        allSaved = false;
        ++m_nAttachmentsFailed;
        NoteFailure(failure.text);
        if (failure.diskFull) {
          // The break below skips the release at the foot of the loop, so the attachment is
          // released here.
          ReleaseDispatchSafe(attachment);
          // With count 5 and a full disk at position 2, the failed one is already counted and 5 -
          // 2 = 3 are added, 4 in all.
          m_nAttachmentsFailed += count - position;  // the item's other attachments are not tried
          EndRunAtFullDisk(failure.text);
          break;
        }
      }
      ReleaseDispatchSafe(attachment);
    }
  }
  ReleaseDispatchSafe(attachments);
  return allSaved;
}

// The tag takes wparam, so the count travels in lparam; OnCounts must read it from there.
void CListAttachmentSaveLogic::PostRowsDone(int32_t done) { Post(kEdbCountRowsDone, done); }

// Any tag other than the attachment one is taken as a rows-done count.
void CListAttachmentSaveLogic::OnCounts(win::WPARAM wParam, win::LPARAM lParam) {
  if (wParam == kEdbCountAttachmentsSaved) {
    m_nShownSaved = static_cast<int32_t>(lParam);
    m_strAttachmentText = AttachmentText(m_nShownSaved);
    Changed();
    return;
  }
  OnRowsDone(static_cast<int32_t>(lParam));
}

std::string CListAttachmentSaveLogic::FailureDetails() const {
  // An attachment that was not written makes its item a failed one; the end says how many.
  return m_nAttachmentsFailed > 0 ? ", attachments not saved: " + std::to_string(m_nAttachmentsFailed) : std::string();
}

// ------------------------------------------------------------------ items

CListItemSaveLogic::CListItemSaveLogic(const restore::ListActionRequest& request, restore::IRestoreFrame* frame)
    : CListSaveDialog(request, frame), m_nSaveType(request.saveType) {}

// The extension and format code are settled once per run and shared by all its items. Clearing the
// extension first keeps one from an earlier run from passing the check below when the lookup sets
// none.
bool CListItemSaveLogic::BeginWork() {
  m_strExtension.clear();
  m_nFormatCode = static_cast<int32_t>(GetSaveTypeExtension(m_nSaveType, m_strExtension));
  return m_bRunFolderMade && m_nFormatCode != 0 && !m_strExtension.empty();
}

// Any failure is noted and fails this row, but only a full disk stops the rows after it.
bool CListItemSaveLogic::WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) {
  const std::string folder = ItemFolder(header, row);
  std::string path;
  disk_save::SaveFailure failure;
  const bool saved = disk_save::SaveItemFileInFolder(item, folder, ListSaveName(header.strSubject), m_strExtension,
                                                     m_nFormatCode, path, &failure);
  if (!saved) NoteFailure(failure.text);
  if (!saved && failure.diskFull) EndRunAtFullDisk(failure.text);
  return saved;
}
