/*
 * Copies a save page's options into the items or attachments worker once the worker's type and the
 * held target options are known to belong together.
 */
#include "restore_console/export/disk/DiskSaveOptions.h"

#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"

namespace {

void SetShared(CDiskSaveWorker& worker, const restore::RestoreRunOptions& options) {
  worker.StoreSession = options.StoreSession;
  worker.SourceTree = options.SourceTree;
  worker.FilterSettings = options.FilterSettings;
}

}  // namespace

bool SetDiskSaveRunOptions(CExportWorkerDialog& worker, const restore::RestoreRunOptions& options) {
  if (auto* items = dynamic_cast<CDlgExportPSTMultipleItemInDisk*>(&worker)) {
    const auto* target = std::get_if<restore::SaveItemsTargetOptions>(&options.Target);
    // Tested before SetShared, so a worker that meets the other kind's options keeps its fields
    // unchanged.
    if (target == nullptr) return false;
    SetShared(*items, options);
    items->TargetFolderPath = target->TargetFolderPath;
    items->SaveType = target->SaveType;
    items->HierarchyByFolderName = target->HierarchyByFolderName;
    items->HierarchyByMessageDate = target->HierarchyByMessageDate;
    items->HierarchyDateFormat = target->HierarchyDateFormat;
    return true;
  }
  // Attachments take a second status text and the subject level, which item saves do not have; in
  // turn they have no save type.
  if (auto* attachments = dynamic_cast<CDlgExportPSTMultipleAttachInDisk*>(&worker)) {
    const auto* target = std::get_if<restore::SaveAttachTargetOptions>(&options.Target);
    if (target == nullptr) return false;
    SetShared(*attachments, options);
    attachments->AttachmentTextWnd = options.AttachmentTextWnd;
    attachments->TargetFolderPath = target->TargetFolderPath;
    attachments->HierarchyByFolderName = target->HierarchyByFolderName;
    attachments->HierarchyBySubject = target->HierarchyBySubject;
    attachments->HierarchyByMessageDate = target->HierarchyByMessageDate;
    attachments->HierarchyDateFormat = target->HierarchyDateFormat;
    return true;
  }
  // A worker of neither kind is refused, and ApplyRestoreRunOptions passes this false on to its
  // caller.
  return false;
}
