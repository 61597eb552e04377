#include "restore_console/export/live/SingleStoreWorker.h"

#include "common/targets/LiveMailboxTarget.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/itemlist/GridRowStatusColor.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/wizards/SourceFolderTree.h"

namespace {
}

void CDlgExportPSTMultipleInLESingleMailbox::RunExport() {
  PrepareRun();
  // Below the backup directory: one node per backup PST file, its store's top below it.
  for (ui::TreeItem file : TreeChildren(TreeRoot())) {
    if (ShouldEndWalk()) break;
    if (!TreeChecked(file) && !TreeHasCheckedDescendant(file)) continue;
    TreeExpand(file);  // a file whose folders were never fetched
    if (!TreeHasCheckedDescendant(file)) continue;
    const std::string name = TreeText(file);
    if (Target == nullptr || !OpenSourceStore(file, name, std::string())) continue;
    for (ui::TreeItem top : TreeChildren(file)) {
      if (ShouldEndWalk()) break;
      ExportFolderTree(top);
    }
  }
  FinishRun();
}

void CDlgExportPSTMultipleInLESingleMailbox::ExportFolder(ui::TreeItem item) {
  WaitAllWorkerSlots();
  bool folderNode = false;
  std::string path, classes, fromStore, mapped;
  ui::CallOnUiThread([&] {
    folderNode = SourceTree->IsFolderNode(item);
    if (!folderNode) return;
    path = SourceTree->GetFolderPath(item, classes);
    fromStore = SourceTree->GetFolderPathFromStore(item);
    mapped = SourceTree->MapPublicFolderPath(path);
  });
  if (!folderNode || path.empty() || StoreSession == nullptr || Target == nullptr) return;

  if (mapped.empty()) mapped = path;
  const std::string base = Target->GetLiveTargetRootName();
  std::string targetPath = mapped;
  std::string classPath = classes;
  if (!base.empty()) {
    targetPath = base + kStoreFolderSeparator + mapped;
    classPath = std::string("IPM.Note") + kStoreFolderSeparator + classes;
  }

  SetLastStatusText(std::string());
  FinishCurrentRow();
  m_currentRow = AddStatusRow(win::ReplaceAll(fromStore, kStoreFolderSeparator, "\\"), win::ReplaceAll(targetPath, kStoreFolderSeparator, "\\"),
                              kStatusRowCreating);
  if (RowColor && m_currentRow != 0) RowColor->SetRowRunning(m_currentRow);
  win::PumpWaitingMessages();
  WaitWhileWorkerPaused();
  CopyIntoTargetFolder(targetPath, classPath, path);
}
