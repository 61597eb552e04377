/*
 * Builds the folder tree's context menus, works out which commands the current selection enables,
 * and starts the dialogs and wizards behind them. A source node type picks a menu id, the id gives
 * the menu items, and the items give a command table whose states are computed from the tree when
 * asked for. The chosen id then goes to the dispatcher or to a launcher. Launchers take the window
 * to show as a callback and test the selection, frame and session again themselves, so they don't
 * rely on a menu having greyed the command. Between calls nothing is kept here; the selection and
 * the search-open flag belong to the tree.
 */
#include "restore_console/tree/TreeCommands.h"

#include "restore_console/shell/RestoreShell.h"

namespace restore {

namespace {

constexpr char kSearchTitle[] = "Search";

ui::MenuItemSpec Item(int id, const char* text) {
  ui::MenuItemSpec item;
  item.id = id;
  item.text = text;
  return item;
}

// Shared body of the three folder launchers, which differ only in the command they pass on. Every
// unmet condition returns silently. The backup file path is tested before the session is
// requested, so a node under no backup file never reaches the frame's session lookup.
void RunFolderDialog(CFoldersTreeLogic& tree, int command, const FolderDialogRunner& run) {
  const ui::TreeItem node = tree.GetSelectedItem();
  IRestoreFrame* frame = tree.Frame();
  if (!node || !frame || !run || tree.GetSourceNodeType(node) != kNodeBackupDirectory) return;
  if (tree.GetBackupFilePathOfItem(node).empty()) return;
  if (CBackupStoreSession* session = frame->GetStoreSessionOfItem(node)) run(command, node, session);
}

}  // namespace

int ExportModeOfCommand(int command) {
  switch (command) {
    case kCmdExportLiveMailbox: return 1;
    case kCmdExportLivePublicFolder: return 2;
    case kCmdExportLiveArchive: return 3;
    case kCmdExportO365Mailbox: return 4;
    case kCmdExportO365PublicFolder: return 5;
    case kCmdExportO365Archive: return 6;
    default: return 0;
  }
}

int TreeMenuOfSourceType(int sourceNodeType) {
  return sourceNodeType == kNodeBackupDirectory ? kMenuTreePst : kMenuTreeOnline;
}

// Both menus start with the same items, and that shared part ends in a separator so the export
// entries appended below form their own group. Any id other than kMenuTreePst gets the online
// menu.
std::vector<ui::MenuItemSpec> TreeMenuItems(int menu) {
  std::vector<ui::MenuItemSpec> items = {
      Item(kCmdAddBackupDirectory, "Add Backup Directory"),
      Item(kCmdRefresh, "Refresh"),
      ui::MenuItemSpec::Separator(),
      Item(kCmdSearchItem, "Search Item"),
      ui::MenuItemSpec::Separator(),
      ui::MenuItemSpec::Popup("Save Item", {Item(kCmdSaveMsgUnicode, "Msg Unicode"), Item(kCmdSaveMsg, "Msg"),
                                            Item(kCmdSaveEml, "Eml"), Item(kCmdSaveHtml, "HTML"),
                                            Item(kCmdSaveRtf, "Rtf"), Item(kCmdSaveCal, "Cal"),
                                            Item(kCmdSaveVCal, "VCal"), Item(kCmdSaveVCard, "VCard")}),
      Item(kCmdSaveAttachment, "Save Attachment"),
      ui::MenuItemSpec::Separator(),
      Item(kCmdMergePstFiles, "Merge PST Files"),
      ui::MenuItemSpec::Separator(),
  };
  const std::vector<ui::MenuItemSpec> o365 = {Item(kCmdExportO365Mailbox, "Mailbox"),
                                              Item(kCmdExportO365PublicFolder, "Public Folder"),
                                              Item(kCmdExportO365Archive, "Archive Mailbox")};
  const ui::MenuItemSpec liveExchange = ui::MenuItemSpec::Popup(
      "Export Single Mailbox in Live Exchange",
      {Item(kCmdExportLiveMailbox, "Mailbox"), Item(kCmdExportLivePublicFolder, "Public Folder"),
       Item(kCmdExportLiveArchive, "Archive Mailbox")});
  if (menu == kMenuTreePst) {
    // The export into PST files reads a backup directory's files through its session, so it is
    // offered where such a directory is selected, on the directory and below it. So are the
    // exports into one live store: the Live Exchange ones beside the Office 365 ones, since the
    // root's menu, where they also stand, never has a selection they can run on.
    items.push_back(ui::MenuItemSpec::Popup("Export Multiple Mailboxes into",
                                            {Item(kCmdExportMultiplePst, "Outlook PST Files")}));
    // This id also stands in the online menu, as "Office 365 Mailboxes"; the text differs but
    // enabling and dispatch see one command.
    items.push_back(Item(kCmdExportMultipleO365, "Export Multiple Backup Files"));
    items.push_back(liveExchange);
    items.push_back(ui::MenuItemSpec::Popup("Export Single PST File in Office 365", o365));
  } else {
    items.push_back(ui::MenuItemSpec::Popup(
        "Export Multiple Mailboxes into",
        {Item(kCmdExportMultiplePst, "Outlook PST Files"), Item(kCmdExportMultipleLive, "Live Exchange Mailboxes"),
         Item(kCmdExportMultipleO365, "Office 365 Mailboxes")}));
    items.push_back(liveExchange);
    items.push_back(ui::MenuItemSpec::Popup("Export Single Mailbox in Office 365", o365));
  }
  return items;
}

// The item argument 0 in the tree queries stands for the current selection. A caller's text is
// written for Refresh alone, and then even when the command is disabled.
bool IsTreeCommandEnabled(const CFoldersTreeLogic& tree, int command, std::string* text) {
  switch (command) {
    case kCmdAddBackupDirectory: return true;
    case kCmdMergePstFiles: return true;  // PST files picked on disk: nothing of the tree is needed
    case kCmdRefresh: {
      std::string label;
      const bool enabled = tree.GetRefreshText(0, label);
      if (text) *text = label;
      return enabled;
    }
    // These need a selection below the source level as well as a directory with files; the PST
    // export in the next case tests the source type instead, so it can also run on the directory
    // itself.
    case kCmdSaveItem: case kCmdSaveAttachment: case kCmdExportLiveMailbox: case kCmdExportLivePublicFolder:
    case kCmdExportLiveArchive: case kCmdExportMultipleLive: case kCmdSaveMsgUnicode:
    case kCmdSaveMsg: case kCmdSaveEml: case kCmdSaveHtml: case kCmdSaveRtf: case kCmdSaveCal: case kCmdSaveVCal:
    case kCmdSaveVCard: case kCmdExportO365Mailbox: case kCmdExportO365PublicFolder: case kCmdExportO365Archive:
    case kCmdExportMultipleO365: case kCmdSearchItem:
      return tree.AnyDirectoryHasFiles() && tree.IsNotSourceNode(0);
    case kCmdExportMultiplePst:
      return tree.AnyDirectoryHasFiles() && tree.GetSourceNodeType(0) == kNodeBackupDirectory;
    case kCmdImportEml: case kCmdImportMsg: case kCmdDeleteFolder: case kCmdRenameFolder:
      return tree.IsFolderNode(0);
    // A new folder can go directly under a store's top folder, whereas renaming, deleting and
    // importing need a real folder.
    case kCmdCreateFolder: return tree.IsStoreRootFolder(0) || tree.IsFolderNode(0);
    default: return false;
  }
}

ui::CommandTable TreeMenuCommands(const CFoldersTreeLogic& tree, const std::vector<ui::MenuItemSpec>& items) {
  ui::CommandTable commands;
  for (const ui::ShownMenuItem& item : ui::ResolveMenu(items, nullptr)) {
    // Separators and popup headings carry no command to run, so they get no table entry.
    if (item.separator || item.popup || item.id <= 0) continue;
    const int id = item.id;
    // The menu hands the chosen command back; running it is ExecuteTreeCommand's.
    commands.SetHandler(id, [] {});
    // The id is captured by value because the loop variable is gone by the time the handler runs;
    // the tree is captured by reference, so each update reads the selection of that moment.
    commands.SetUpdateHandler(id, [&tree, id](ui::CommandUi& state) {
      state.enabled = IsTreeCommandEnabled(tree, id, id == kCmdRefresh ? &state.text : nullptr);
    });
  }
  return commands;
}

bool IsRestoreWizardCommand(int command) {
  switch (command) {
    case kCmdExportMultiplePst: case kCmdExportMultipleO365: case kCmdExportMultipleLive: case kCmdSaveItem:
    case kCmdSaveAttachment: case kCmdSaveMsgUnicode: case kCmdSaveMsg: case kCmdSaveEml: case kCmdSaveHtml: case kCmdSaveRtf: case kCmdSaveCal: case kCmdSaveVCal:
    case kCmdSaveVCard: case kCmdExportLiveMailbox: case kCmdExportLivePublicFolder: case kCmdExportLiveArchive:
    case kCmdExportO365Mailbox: case kCmdExportO365PublicFolder: case kCmdExportO365Archive:
      return true;
    default: return false;
  }
}

// Without a selection or frame, or with a command of another kind, nothing happens and the user
// isn't told; the message is kept for a selection that no session can serve.
void OpenRestoreWizard(CFoldersTreeLogic& tree, int command, const RestoreWizardRunner& run,
                       const std::function<void(const std::string&)>& tell) {
  const ui::TreeItem node = tree.GetSelectedItem();
  if (!node || !tree.Frame() || !IsRestoreWizardCommand(command)) return;
  // The root lists every directory, while a run reads one directory's files through its session.
  const ui::TreeItem sessionNode = tree.GetSessionNodeOfItem(node);
  // The order matters: a zero session node stops the test before the frame is asked for its
  // session. The type is read from the selected node, but the session is looked up for the session
  // node.
  if (tree.GetSourceNodeType(node) != kNodeBackupDirectory || !sessionNode ||
      !tree.Frame()->GetStoreSessionOfItem(sessionNode)) {
    if (tell) tell(kNothingToRestore);
    return;
  }
  if (run) run(command);
}

// The runner has to block until its window closes, because the search-open flag is cleared as soon
// as it returns.
void OpenSearch(CFoldersTreeLogic& tree, const SearchDialogRunner& run) {
  if (!tree.GetSelectedItem() || !tree.Frame()) return;
  // The search reads one backup PST file's store: the command is offered only inside one.
  if (!IsTreeCommandEnabled(tree, kCmdSearchItem)) return;
  // The frame leaves the item-list commands alone while the search window is open.
  tree.SetSearchOpen(true);
  if (run) {
    run();
  } else {
    tree.Frame()->ShowNotAvailable(kSearchTitle);
  }
  tree.SetSearchOpen(false);
}

void OpenImportMessages(CFoldersTreeLogic& tree, int mode, const ImportDialogRunner& run) {
  const ui::TreeItem node = tree.GetSelectedItem();
  IRestoreFrame* frame = tree.Frame();
  // An item with empty text is a placeholder for folders not loaded yet, so there is no folder to
  // import into.
  if (!node || !frame || !run || tree.Tree().GetItemText(node).empty()) return;
  if (tree.GetSourceNodeType(node) != kNodeBackupDirectory) return;
  CBackupStoreSession* session = frame->GetStoreSessionOfItem(node);
  // The list is filled again only when the runner reports an imported file; a cancelled dialog
  // leaves it as it was.
  if (session && run(mode, node, session)) frame->FillItemList(node);
}
bool IsFolderDialogCommand(int command) {
  return command == kCmdCreateFolder || command == kCmdRenameFolder || command == kCmdDeleteFolder;
}
void OpenCreateFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run) {
  RunFolderDialog(tree, kCmdCreateFolder, run);
}
void OpenRenameFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run) {
  RunFolderDialog(tree, kCmdRenameFolder, run);
}
void OpenDeleteFolder(CFoldersTreeLogic& tree, const FolderDialogRunner& run) {
  RunFolderDialog(tree, kCmdDeleteFolder, run);
}

// Handles just the commands that need no runner. Search is started without one, so from here the
// frame shows its not-available notice, provided the selection enables the command.
void ExecuteTreeCommand(CFoldersTreeLogic& tree, IBackupListPane& pane, int command) {
  switch (command) {
    case kCmdAddBackupDirectory: pane.AddBackupDirectory(); break;
    case kCmdRefresh: tree.RefreshSelected(); break;
    case kCmdSearchItem: OpenSearch(tree); break;
    case kCmdMergePstFiles:
      if (tree.Frame()) tree.Frame()->OpenMergeWizard();
      break;
    default: break;
  }
}

}  // namespace restore
