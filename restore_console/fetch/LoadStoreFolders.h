#pragma once
// The backup-directory branch of the frame's folder loading (CMainFrame::LoadBackupStoreFolders):
// the store root folder and the whole folder hierarchy of one backup PST file are loaded under its
// node by the folder progress dialog.
#include <string>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/shell/RestoreShell.h"

// `item` is the backup PST file node (type 25, `text` its path) or a node below it; the session
// of the file node's path is looked up through the frame. The file
// node's earlier store root folder goes first, so a reload never shows the folders twice. Nothing
// happens without a file node above the item or without a session for it. `reportErrors` false
// keeps a failure in LastStatusText instead of a message box.
void LoadBackupStoreFolders(restore::IRestoreFrame& frame, ui::TreeModel& tree, IFetchDialogRunner& dialogs,
                            ui::TreeItem item, const std::string& text, bool reportErrors);
