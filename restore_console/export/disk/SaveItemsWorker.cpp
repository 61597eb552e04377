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
  SaveFormatCode = static_cast<int32_t>(GetSaveTypeExtension(SaveType, SaveExtension));
  CDiskSaveWorker::ExportWorkerProc();
}

void CDlgExportPSTMultipleItemInDisk::OnExportProgress(win::WPARAM code) {
  switch (code) {
    case EXPORT_ITEM_COUNTED:
      ++ItemsCounted;
      IncrementCountCell(kItemCount);
      break;
    case EXPORT_ITEM_FILTERED:
      ++ItemsProcessed;
      ShowProcessedItems();
      IncrementCountCell(kFiltered);
      break;
    case EXPORT_ITEM_SAVED:
      ++ItemsProcessed;
      ShowProcessedItems();
      IncrementCountCell(kCopied);
      break;
    case EXPORT_ITEM_FAILED:
      IncrementCountCell(kFailed);
      break;
    default:
      break;
  }
}

void CDlgExportPSTMultipleItemInDisk::SaveFilteredItem(COleDispatchDriver& item,
                                                       const ST_RDO_ITEM_INFORMATION& header) {
  const std::string folder = DateLevel(FolderTargetFolder, header);
  std::string path;
  // A save type outside the list has no format: nothing can be written, so the item fails.
  const bool saved = SaveFormatCode != 0 &&
                     disk_save::SaveItemFileInFolder(item, folder, header.strSubject, SaveExtension, SaveFormatCode, path);
  SendProgress(saved ? EXPORT_ITEM_SAVED : EXPORT_ITEM_FAILED);
}
