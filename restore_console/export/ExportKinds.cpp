#include "restore_console/export/ExportKinds.h"

#include <memory>

#include "restore_console/export/disk/DiskSaveOptions.h"
#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"

namespace restore {

const CExportWorkerKinds& RestoreExportWorkerKinds() {
  static const CExportWorkerKinds kinds = [] {
    CExportWorkerKinds table;
    table.Add({kProcessSaveItems, "CDlgExportPSTMultipleItemInDisk", CDlgExportPSTMultipleItemInDisk::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleItemInDisk>(); }});
    table.Add({kProcessSaveAttachments, "CDlgExportPSTMultipleAttachInDisk",
               CDlgExportPSTMultipleAttachInDisk::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleAttachInDisk>(); }});
    return table;
  }();
  return kinds;
}

bool ApplyRestoreRunOptions(CExportWorkerDialog& worker, const RestoreRunOptions& options) {
  return SetDiskSaveRunOptions(worker, options);
}

}  // namespace restore
