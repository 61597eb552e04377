/*
 * Gives the tree window three callbacks: one for inserting the files of directories, one for the
 * folder commands and one for importing messages. Each gathers what its dialog needs from the
 * window when it is called, not when it is set, so it sees the current sources, tree and logic.
 */
#include "restore_console/app/wx/BackupListDialogs.h"

#include "platform/ui/wx/Dialogs.h"
#include "restore_console/directories/wx/RestoreDirectoryDialogs.h"
#include "restore_console/folders/wx/FolderDialogs.h"
#include "restore_console/listactions/wx/ImportMessageFilesDialog.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/wx/FolderViewWindow.h"

namespace restore {

void ConnectBackupListDialogs(CQZFolderViewWindow& window) {
  CQZFolderViewWindow* owner = &window;
  window.runInsertDirectoryFiles = [owner](const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) {
    ISourceManager* sources = owner->Sources();
    // Without a source manager the dialog is still opened, with a null session.
    CDlgInsertBackupDirectoryFiles dialog(owner, sources ? sources->GetStoreSession() : nullptr,
                                          owner->TreeControl().Model(), directories);
    ui::ShowModalDialog(dialog);
  };
  window.runFolderDialog = [owner](int command, ui::TreeItem node, CBackupStoreSession* session) {
    CFoldersTreeLogic& logic = owner->Pane().Logic();
    FolderDialogContext context;
    // The node's text and kind are read before the dialog runs, so the context describes the tree
    // as it was when the command was given.
    context.sourceNodeText = logic.Tree().GetItemText(node);
    context.selectedNode = node;
    context.sourceKind = logic.GetSourceNodeType(node);
    context.session = session;
    context.tree = &logic;
    RunFolderDialog(owner, command, context);
  };
  window.runImportMessages = [owner](int mode, ui::TreeItem node, CBackupStoreSession* session) {
    return RunImportMessagesDialog(owner, mode, node, session, owner->Pane().Logic());
  };
}

}  // namespace restore
