#pragma once
// The "Backup List" pane without a display: the root "Backup Directory" and one node per backup
// directory of the catalogue "MMProjects/CEBD.dat", with the record that ties each node to its
// catalogue entry; reload and refresh from the catalogue, Add Backup Directory, the context menu
// and the commands of the folder tree. The dialogs and the menu are asked of the host, so tests
// drive the pane without a display; the wx pane (FolderViewWindow.h) is the host on screen.
#include <memory>
#include <string>
#include <vector>

#include "common/records/BackupDirectory.h"
#include "platform/ui/logic/CommandTable.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

using DirectoryRecords = std::vector<std::unique_ptr<ST_INSERT_BACKUP_DIRECTORY_NAME>>;

// The record's node handle: the tree item it was inserted as.
inline ui::TreeItem NodeOfRecord(const ST_INSERT_BACKUP_DIRECTORY_NAME& record) {
  return static_cast<ui::TreeItem>(reinterpret_cast<uintptr_t>(record.hTreeNode));
}
inline void SetNodeOfRecord(ST_INSERT_BACKUP_DIRECTORY_NAME& record, ui::TreeItem node) {
  record.hTreeNode = reinterpret_cast<void*>(static_cast<uintptr_t>(node));
}

// What the pane asks of the window around it.
class IFolderViewHost {
 public:
  virtual ~IFolderViewHost() = default;
  // "Add Backup Directory": true on OK, with the new catalogue entry copied into the record.
  virtual bool RunAddBackupDirectoryDialog(ST_INSERT_BACKUP_DIRECTORY_NAME& record) = 0;
  // "Insert PST Files" for the directories (modal).
  virtual void RunInsertDirectoryFilesDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) = 0;
  // Shows the popup menu and returns the chosen command, 0 when dismissed.
  virtual int ShowContextMenu(const std::vector<ui::MenuItemSpec>& items) = 0;
  // Gives the tree the keyboard focus.
  virtual void FocusTree() {}
  // "Create Folder", "Rename Folder" or "Delete Folder" (the tree command) for the node, whose
  // backup PST file is the session's current store (modal).
  virtual void RunFolderDialog(int /*command*/, ui::TreeItem /*node*/, CBackupStoreSession* /*session*/) {}
  // "Import EML Items" (mode 0) or "Import MSG Items" (1) into the folder node, whose backup PST
  // file is the session's current store (modal); true when a file was imported.
  virtual bool RunImportMessagesDialog(int /*mode*/, ui::TreeItem /*node*/, CBackupStoreSession* /*session*/) {
    return false;
  }
  // The restore wizard of the command (export into PST files, save items with the command's
  // preset type, save attachments) over the selection, which lies in a backup directory (modal).
  virtual void RunRestoreWizard(int /*command*/) {}
  // The search dialog over the selection's backup PST file (modal), when the host has it.
  virtual bool HasSearchDialog() const { return false; }
  virtual void RunSearchDialog() {}
  // A notice in a message box with the application's caption.
  virtual void ShowMessage(const std::string& /*text*/) {}
};

class CQZFolderView : public IBackupListPane {
 public:
  // The tree is the control's model on screen; without one the pane keeps a model of its own.
  explicit CQZFolderView(IRestoreFrame* frame = nullptr, IFolderViewHost* host = nullptr,
                         ui::TreeModel* tree = nullptr);
  ~CQZFolderView() override;
  CQZFolderView(const CQZFolderView&) = delete;
  CQZFolderView& operator=(const CQZFolderView&) = delete;

  void SetHost(IFolderViewHost* host) { host_ = host; }
  void SetFrame(IRestoreFrame* frame) { logic_.SetFrame(frame); }
  CFoldersTreeLogic& Logic() { return logic_; }
  const DirectoryRecords& Directories() const { return directories_; }
  ui::TreeItem RootNode() const { return root_; }

  // IBackupListPane
  ui::TreeModel& Tree() override { return tree_; }
  int LoadBackupDirectories() override;
  void RefreshBackupDirectories() override;
  void AddBackupDirectory() override;
  void InsertSelectedDirectoryFiles() override;
  void InsertAllDirectoryFiles() override;
  bool IsSearchOpen() const override { return logic_.IsSearchOpen(); }
  void ExecuteTreeCommand(int command) override;
  bool AnyDirectoryHasFiles() override { return logic_.AnyDirectoryHasFiles(); }
  bool IsNotSourceNode() override { return logic_.IsNotSourceNode(0); }
  bool IsFolderNode() override { return logic_.IsFolderNode(0); }
  bool IsStoreRootFolder() override { return logic_.IsStoreRootFolder(0); }
  bool GetRefreshText(std::string& text) override { return logic_.GetRefreshText(0, text); }
  int CountSourceChildren() override { return logic_.CountSourceChildren(); }
  void DirectoryNodeClosed(ui::TreeItem node) override;

  ST_INSERT_BACKUP_DIRECTORY_NAME* FindDirectoryByNode(ui::TreeItem node) const;
  // The path compared upper-cased.
  ST_INSERT_BACKUP_DIRECTORY_NAME* FindDirectoryByPath(const std::string& path) const;
  ui::TreeItem AddDirectoryNode(ST_INSERT_BACKUP_DIRECTORY_NAME& record);

  // The context menu of the selection (never of the node under the pointer), then its command.
  void OnContextMenu();

 private:
  void InsertRootNode();
  // Adds a record and a node for each catalogue entry whose path has none; the count added.
  int AddNewCatalogEntries();
  void RunInsertDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories);

  std::unique_ptr<ui::TreeModel> ownTree_;
  ui::TreeModel& tree_;
  CFoldersTreeLogic logic_;
  IFolderViewHost* host_;
  DirectoryRecords directories_;
  ui::TreeItem root_ = 0;
};

}  // namespace restore
