/*
 * Writes each filtered-in item as one file in the chosen save type. The type is resolved to a
 * format code and extension once, before the base class walks the folders, and SaveFilteredItem
 * uses both for every item on the worker thread. Each item handed to it ends in one saved or
 * failed code, which OnExportProgress turns into counts on the worker's window.
 */
#include "restore_console/export/disk/SaveItemsWorker.h"

#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/disk/DiskSaveNames.h"
#include "restore_console/preview/SaveTypeHelpers.h"

namespace {

enum Column { kItemCount = 3, kFiltered = 4, kCopied = 5, kFailed = 6, kStatus = 7 };

}  // namespace

CDlgExportPSTMultipleItemInDisk::CDlgExportPSTMultipleItemInDisk()
    : CDiskSaveWorker({kStatus, 1, "Source File \"<<SF>>\" Items to Target Folder \"<<TF>>\""}) {}

void CDlgExportPSTMultipleItemInDisk::ExportWorkerProc() {
  SaveExtension.clear();
  // This must come before the base call, which runs the whole walk and returns only after the
  // items were handled.
  SaveFormatCode = static_cast<int32_t>(GetSaveTypeExtension(SaveType, SaveExtension));
  CDiskSaveWorker::ExportWorkerProc();
}

void CDlgExportPSTMultipleItemInDisk::OnExportProgress(win::WPARAM code, int32_t count) {
  switch (code) {
    case EXPORT_ITEM_COUNTED:
      // The status line isn't redrawn here; the item's outcome code does that. After five items
      // with one filtered, three saved and one failed, it shows 4 of 5.
      ItemsCounted += count;
      IncrementCountCell(kItemCount, count);
      break;
    case EXPORT_ITEM_FILTERED:
      ItemsProcessed += count;
      ShowProcessedItems();
      IncrementCountCell(kFiltered, count);
      break;
    case EXPORT_ITEM_SAVED:
      ItemsProcessed += count;
      ShowProcessedItems();
      IncrementCountCell(kCopied, count);
      break;
    case EXPORT_ITEM_FAILED:
      // The line shows the items counted so far also when the last of them failed.
      ShowProcessedItems();
      IncrementCountCell(kFailed, count);
      break;
    default:
      break;
  }
}

void CDlgExportPSTMultipleItemInDisk::SaveFilteredItem(COleDispatchDriver& item,
                                                       const ST_RDO_ITEM_INFORMATION& header) {
  const std::string folder = DateLevel(FolderTargetFolder, header);
  std::string path;
  disk_save::SaveFailure failure;
  // A save type outside the list has no format: nothing can be written, so the item fails.
  if (SaveFormatCode == 0) failure.text = "The save type has no file format";
  // A zero format code short-circuits the save, so the failure text set above reaches
  // NoteSaveFailure unchanged.
  const bool saved = SaveFormatCode != 0 && disk_save::SaveItemFileInFolder(item, folder, header.strSubject,
                                                                             SaveExtension, SaveFormatCode, path, &failure);
  if (saved) {
    NoteSaved();
  } else {
    NoteSaveFailure(failure);
  }
  SendProgress(saved ? EXPORT_ITEM_SAVED : EXPORT_ITEM_FAILED);
}
