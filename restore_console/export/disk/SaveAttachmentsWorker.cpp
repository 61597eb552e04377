/*
 * Writes the attachments of each filtered-in item to disk and turns the outcome into counts.
 * SaveFilteredItem runs on the worker thread, picks the folder level by level, writes the files
 * and sends progress codes; OnExportProgress receives them on the worker's window and alone
 * changes the totals and count cells. OnFolderStart arms a target check that the folder's first
 * item with attachments uses up.
 */
#include "restore_console/export/disk/SaveAttachmentsWorker.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/disk/DiskSaveNames.h"

namespace {

// Processed and copied are separate columns because one counts items and the other files: an item
// with three written attachments adds 1 to the first and 3 to the second.
enum Column { kItemCount = 3, kProcessed = 4, kFiltered = 5, kCopied = 6, kFailed = 7, kStatus = 8 };

}  // namespace

CDlgExportPSTMultipleAttachInDisk::CDlgExportPSTMultipleAttachInDisk()
    : CDiskSaveWorker({kStatus, 0, "Source File \"<<SF>>\" Attachments to Target Folder \"<<TF>>\""}) {}

void CDlgExportPSTMultipleAttachInDisk::OnExportProgress(win::WPARAM code, int32_t count) {
  switch (code) {
    case EXPORT_ITEM_COUNTED:
      ItemsCounted += count;
      ShowProcessedItems();
      IncrementCountCell(kItemCount, count);
      break;
    case EXPORT_ITEM_SAVED:
      ItemsProcessed += count;
      ShowProcessedItems();
      IncrementCountCell(kProcessed, count);
      break;
    case EXPORT_ITEM_FILTERED:
      ItemsProcessed += count;
      ShowProcessedItems();
      IncrementCountCell(kFiltered, count);
      break;
    case EXPORT_ATTACHMENT_SAVED:
      AttachmentsSaved += count;
      if (AttachmentTextWnd != nullptr) AttachmentTextWnd->Set(std::to_string(AttachmentsSaved) + " Attachment saved");
      IncrementCountCell(kCopied, count);
      break;
    // ItemsProcessed stays as it is, so a failed item shows as a gap between the line's two
    // numbers.
    case EXPORT_ITEM_FAILED:
      ShowProcessedItems();
      IncrementCountCell(kFailed, count);
      break;
    default:
      break;
  }
}

void CDlgExportPSTMultipleAttachInDisk::SaveFilteredItem(COleDispatchDriver& item,
                                                         const ST_RDO_ITEM_INFORMATION& header) {
  COleDispatchDriver attachments;
  const int32_t count = disk_save::GetItemAttachments(item, attachments);
  // An item without attachments sends no code from here: it stays in the item count but enters
  // neither the processed nor the failed column.
  if (count > 0) {
    std::string folder = FolderTargetFolder;
    if (TargetCheckPending == 1) {
      // The folder's target may have gone since the folder started; without it the chosen folder
      // takes the rest of the folder's files.
      TargetCheckPending = 0;
      folder = disk_save::MakeTargetRoot(folder);
      if (folder.empty()) {
        // The member changes too, because later items of this folder start from it and the check
        // is no longer pending.
        folder = FolderTargetFolder = TargetFolderPath;
        if (const ui::RowId row = GetCurrentRow()) StatusGrid->SetValue(row, 2, TargetFolderPath);
      }
    }
    folder = DateLevel(folder, header);
    if (HierarchyBySubject == 1) {
      // The subject level goes below the date level; when it can't be made, the files land in the
      // folder above it.
      const std::string level = disk_save::MakeNamedLevel(folder, disk_save::SubjectLevelName(header.strSubject));
      if (!level.empty()) folder = level;
    }
    // With five attachments and a disk that fills on the third, two are written, the fourth pass
    // ends the loop, and the item counts as failed once.
    bool anyFailed = false;
    for (int32_t j = 1; j <= count; ++j) {
      // A full disk: the item's other attachments are not tried either.
      if (RunEnded()) {
        anyFailed = true;
        break;
      }
      COleDispatchDriver attachment;
      if (!CallForObject(attachments, rdo::Attachments::Item, DISPATCH_PROPERTYGET, attachment, {j}) ||
          attachment.m_lpDispatch == nullptr)
        continue;
      std::string path;
      disk_save::SaveFailure failure;
      if (disk_save::SaveAttachmentInFolder(attachment, folder, path, &failure)) {
        SendProgress(EXPORT_ATTACHMENT_SAVED);
      } else {
        anyFailed = true;
        NoteSaveFailure(failure);
      }
      ReleaseDispatchSafe(attachment);
    }
    // An item counts once: processed when every attachment of it was written, else failed (the
    // run's counts must not let it pass for saved).
    if (anyFailed) {
      SendProgress(EXPORT_ITEM_FAILED);
    } else {
      NoteSaved();
      SendProgress(EXPORT_ITEM_SAVED);
    }
  }
  ReleaseDispatchSafe(attachments);
}
