/*
 * Joins the five export workers in one table, each with its process kind, class name, template id
 * and factory, and copies a page's run options into a worker. The copying functions learn the
 * worker's real type by dynamic_cast and finish their checks before the first assignment, so a
 * mismatch returns false and leaves the worker as it was.
 */
#include "restore_console/export/ExportKinds.h"

#include <memory>

#include "restore_console/export/disk/DiskSaveOptions.h"
#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"
#include "restore_console/export/live/MappedMailboxWorker.h"
#include "restore_console/export/live/SingleStoreWorker.h"
#include "restore_console/export/pst/ExportToPstWorker.h"

namespace restore {

const CExportWorkerKinds& RestoreExportWorkerKinds() {
  // The table is built once, on the first call, and later calls get a reference to the same one.
  // C++ lets only one thread run this initialiser while others wait.
  static const CExportWorkerKinds kinds = [] {
    CExportWorkerKinds table;
    // The entry holds a factory, so building the table makes no worker; each call of the factory
    // gives a new one.
    table.Add({kProcessExportPstFiles, "CDlgExportPSTMultipleInPSTFiles", CDlgExportPSTMultipleInPSTFiles::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleInPSTFiles>(); }});
    table.Add({kProcessSaveItems, "CDlgExportPSTMultipleItemInDisk", CDlgExportPSTMultipleItemInDisk::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleItemInDisk>(); }});
    table.Add({kProcessSaveAttachments, "CDlgExportPSTMultipleAttachInDisk",
               CDlgExportPSTMultipleAttachInDisk::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleAttachInDisk>(); }});
    table.Add({kProcessLiveMultiMailbox, "CDlgExportPSTMultipleInLEMultiMailbox",
               CDlgExportPSTMultipleInLEMultiMailbox::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleInLEMultiMailbox>(); }});
    table.Add({kProcessLiveSingleMailbox, "CDlgExportPSTMultipleInLESingleMailbox",
               CDlgExportPSTMultipleInLESingleMailbox::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleInLESingleMailbox>(); }});
    return table;
  }();
  return kinds;
}

namespace {

// The export status page's options into the export worker.
bool SetExportPstRunOptions(CExportWorkerDialog& worker, const RestoreRunOptions& options) {
  auto* pst = dynamic_cast<CDlgExportPSTMultipleInPSTFiles*>(&worker);
  const auto* target = std::get_if<ExportPstTargetOptions>(&options.Target);
  // Both the worker and the held target options must be of the PST kind; one without the other is
  // refused.
  if (pst == nullptr || target == nullptr) return false;
  pst->StoreSession = options.StoreSession;
  pst->SourceTree = options.SourceTree;
  pst->FilterSettings = options.FilterSettings;
  pst->ExistingPSTPath = target->ExistingPSTPath;
  pst->TargetFolderPath = target->TargetFolderPath;
  pst->PSTPassword = target->PSTPassword;
  pst->CreateUnicodePST = target->CreateUnicodePST ? 1 : 0;
  pst->SplitPSTEnabled = target->SplitPSTEnabled;
  pst->SplitPSTSizeBytes = target->SplitPSTSizeBytes;
  return true;
}

}  // namespace

bool ApplyLiveRunOptions(CExportWorkerDialog& worker, const LiveRunOptions& options) {
  auto* live = dynamic_cast<CLiveExportWorker*>(&worker);
  if (live == nullptr) return false;
  live->StoreSession = options.StoreSession;
  live->SourceTree = options.SourceTree;
  live->FilterSettings = options.FilterSettings;
  live->Target = options.Target;
  // Another live worker has no use for the mapping options: they are passed over and the call
  // still returns true.
  if (auto* mapped = dynamic_cast<CDlgExportPSTMultipleInLEMultiMailbox*>(live)) {
    mapped->FolderListMode = options.FolderListMode;
    mapped->FolderList = options.FolderList;
    mapped->FolderListSwitch = options.FolderListSwitch;
    mapped->MappingGrid = options.MappingGrid;
    mapped->MappingLookup = options.MappingLookup;
    mapped->ServerName = options.ServerName;
    mapped->GrantFullAccess = options.GrantFullAccess;
  }
  return true;
}

bool ApplyRestoreRunOptions(CExportWorkerDialog& worker, const RestoreRunOptions& options) {
  // The disk setter can be tried on the same worker because the PST setter writes nothing when it
  // refuses. False comes back only when both refuse.
  return SetExportPstRunOptions(worker, options) || SetDiskSaveRunOptions(worker, options);
}

}  // namespace restore
