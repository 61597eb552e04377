#include "restore_console/fetch/LoadStoreFolders.h"

#include "restore_console/fetch/FolderTreeWalks.h"

void LoadBackupStoreFolders(restore::IRestoreFrame& frame, ui::TreeModel& tree, IFetchDialogRunner& dialogs,
                            ui::TreeItem item, const std::string& /*text*/, bool reportErrors) {
  const ui::TreeItem fileNode = fetch_walks::FindNodeOfTypeAtOrAbove(tree, item, fetch_walks::kNodeBackupPstFile);
  if (fileNode == 0) return;
  // The store root folder of an earlier load (it is there only when a deeper node asked for this
  // load, which may be that node itself: from here on only the file node is used).
  if (const ui::TreeItem first = tree.GetChildItem(fileNode)) tree.DeleteItem(first);

  CBackupStoreSession* session = frame.GetStoreSessionOfItem(fileNode);
  if (session == nullptr) return;

  CGetFolderProgressLogic dialog;
  dialog.m_pSession = session;
  dialog.m_nSourceNodeType = kSourceBackupDirectory;
  dialog.m_pTree = &tree;
  dialog.m_hNode = fileNode;
  dialog.m_bShowErrors = reportErrors;
  dialogs.RunFolderProgress(dialog);
}
