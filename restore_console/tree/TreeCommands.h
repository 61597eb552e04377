#pragma once
// The commands of the folder tree: its two context menus, the launchers of the wizards and
// dialogs that start from a folder, the dispatch of a chosen menu command and the enabled state of
// each command as the frame's ribbon and the context menu show it.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/CommandTable.h"
#include "restore_console/tree/FoldersTreeLogic.h"

class CBackupStoreSession;

namespace restore {

class IBackupListPane;

// Runs a folder dialog (create, rename or delete folder) for the node, with the session whose
// current store is the node's backup PST file.
using FolderDialogRunner = std::function<void(int command, ui::TreeItem node, CBackupStoreSession* session)>;

enum TreeCommand : int {
  kCmdAddBackupDirectory = 32863,
  kCmdCloseSource = 32864,
  kCmdSaveItem = 32868,
  kCmdSaveAttachment = 32869,
  kCmdRefresh = 32870,
  kCmdExportLiveMailbox = 32886,
  kCmdExportLivePublicFolder = 32887,
  kCmdExportLiveArchive = 32888,
  kCmdExportMultiplePst = 32890,
  kCmdExportMultipleLive = 32891,
  kCmdSaveMsgUnicode = 32894,
  kCmdSaveMsg = 32895,
  kCmdSaveEml = 32896,
  kCmdSaveHtml = 32897,
  kCmdSaveRtf = 32898,
  kCmdSaveCal = 32899,
  kCmdSaveVCal = 32900,
  kCmdSaveVCard = 32901,
  kCmdExportO365Mailbox = 32910,
  kCmdExportO365PublicFolder = 32911,
  kCmdExportO365Archive = 32912,
  kCmdExportMultipleO365 = 32913,
  kCmdSearchItem = 32914,
  kCmdImportEml = 32943,
  kCmdImportMsg = 32944,
  kCmdCreateFolder = 32945,
  kCmdDeleteFolder = 32947,
  kCmdRenameFolder = 32949,
  kCmdMergePstFiles = 32957,
};

inline constexpr int kMenuTreePst = 318;     // "Tree PST Menu"
inline constexpr int kMenuTreeOnline = 293;  // "Tree Online Menu"

// The export mode of the commands that export into one live store: 32886..32888 (Live Exchange
// mailbox, public folders, archive: 1, 2, 3) and 32910..32912 (Office 365: 4, 5, 6); 0 for any
// other command.
int ExportModeOfCommand(int command);

// The context menu of a source node type: 318 for 17, 293 for every other value.
int TreeMenuOfSourceType(int sourceNodeType);
std::vector<ui::MenuItemSpec> TreeMenuItems(int menu);

// Whether the command is enabled for the tree's selection; for Refresh, text receives its label.
bool IsTreeCommandEnabled(const CFoldersTreeLogic& tree, int command, std::string* text = nullptr);
// The command table a context menu of the tree is shown with: every command of `items` (popups
// included) has a handler, and its state is IsTreeCommandEnabled's, so no command the rules enable
// is greyed for want of a handler. The table refers to `tree`, which must outlive it.
ui::CommandTable TreeMenuCommands(const CFoldersTreeLogic& tree, const std::vector<ui::MenuItemSpec>& items);

// Launchers. Each does nothing without a selection; the windows they stand for come later, so the
// frame says so under the window's title.
// The commands of the restore wizards over a backup directory: export into PST files, the export
// of many backups into mapped mailboxes (from the ribbon's "Office 365 Mailboxes" and "Live
// Exchange Mailboxes" and the context menu's "Export Multiple Backup Files"), save items (each save
// type its own preset), save attachments, and export into one live store (each store kind its own
// mode).
bool IsRestoreWizardCommand(int command);
inline constexpr char kNothingToRestore[] =
    "Please select a backup directory, or a folder in one, whose folders you want to restore.";
// The wizard runs over the checked folders of one backup directory: it opens (through `run`) when
// the selection lies in one, and the user is told so (through `tell`) when it does not.
using RestoreWizardRunner = std::function<void(int command)>;
void OpenRestoreWizard(CFoldersTreeLogic& tree, int command, const RestoreWizardRunner& run,
                       const std::function<void(const std::string&)>& tell);
// The search dialog over the selection's store, opened through `run` (modal); the tree's
// search-open flag is set while it is open. Without a runner the frame says it is not there.
using SearchDialogRunner = std::function<void()>;
void OpenSearch(CFoldersTreeLogic& tree, const SearchDialogRunner& run = nullptr);
// The import dialogs open only for a folder inside a backup directory whose backup PST file the
// session can make current. The runner shows the dialog (mode 0 EML, 1 MSG) modally and answers
// whether a file was imported; the folder's items are then listed again.
using ImportDialogRunner = std::function<bool(int mode, ui::TreeItem node, CBackupStoreSession* session)>;
void OpenImportMessages(CFoldersTreeLogic& tree, int mode, const ImportDialogRunner& run);
// The folder dialogs open only inside a backup directory, with the selection's backup PST file
// made the session's current store; a selection under no backup PST file opens none.
bool IsFolderDialogCommand(int command);
void OpenCreateFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run);
void OpenRenameFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run);
void OpenDeleteFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run);

// A command chosen in the tree's context menu; 0 and unknown commands do nothing.
void ExecuteTreeCommand(CFoldersTreeLogic& tree, IBackupListPane& pane, int command);

}  // namespace restore
