/*
 * Keeps the backup directory nodes of the tree in step with a list of records, and routes the
 * pane's commands. Records come from the catalogue or from the host's add dialog; AddDirectoryNode
 * stores the tree node in the record, and FindDirectoryByNode uses that handle to get from a
 * selected node back to its record. Dialogs run through the host, which may be null, while
 * questions about the selection go to logic_. The root node has to be there before a directory is
 * added, since each is inserted under root_.
 */
#include "restore_console/tree/FolderView.h"

#include "platform/win/Text.h"
#include "restore_console/tree/TreeCommands.h"

namespace restore {

// ownTree_ is declared before tree_ and so is built first, which lets the reference bind to it
// when no tree is passed. A passed tree has to outlive the pane.
CQZFolderView::CQZFolderView(IRestoreFrame* frame, IFolderViewHost* host, ui::TreeModel* tree)
    : ownTree_(tree ? nullptr : std::make_unique<ui::TreeModel>()),
      tree_(tree ? *tree : *ownTree_),
      logic_(tree_, frame),
      host_(host) {}

CQZFolderView::~CQZFolderView() = default;

void CQZFolderView::InsertRootNode() {
  root_ = tree_.InsertItem(kBackupRootText, kNodeBackupRoot, kNodeBackupRoot);
  tree_.SetItemData(root_, kNodeBackupRoot);
  tree_.SetBold(root_, true);
}

ST_INSERT_BACKUP_DIRECTORY_NAME* CQZFolderView::FindDirectoryByNode(ui::TreeItem node) const {
  for (const auto& record : directories_)
    if (NodeOfRecord(*record) == node) return record.get();
  return nullptr;
}

ST_INSERT_BACKUP_DIRECTORY_NAME* CQZFolderView::FindDirectoryByPath(const std::string& path) const {
  const std::string wanted = win::ToUpper(path);
  for (const auto& record : directories_)
    if (win::ToUpper(record->directory.strPath) == wanted) return record.get();
  return nullptr;
}

ui::TreeItem CQZFolderView::AddDirectoryNode(ST_INSERT_BACKUP_DIRECTORY_NAME& record) {
  const std::string text = record.directory.strName + " - (" + record.directory.strPath + ")";
  const ui::TreeItem node = tree_.InsertItem(text, kNodeBackupDirectory, kNodeBackupDirectory, root_);
  if (!node) return 0;
  tree_.SetItemData(node, kNodeBackupDirectory);
  tree_.SetBold(node, true);
  SetNodeOfRecord(record, node);
  tree_.Expand(root_, true);
  return node;
}

int CQZFolderView::AddNewCatalogEntries() {
  CBackupDirectoryCatalog catalog;
  std::string ignored;  // an unreadable catalogue shows the root alone, and start-up offers Add
  catalog.Load(ignored);
  int added = 0;
  for (const auto& entry : catalog.GetEntries()) {
    // Paths match regardless of case, so C:\Backup and c:\backup in the catalogue give one node.
    // This check is also what makes a repeated call add only new entries.
    if (!entry || FindDirectoryByPath(entry->strPath)) continue;
    auto record = std::make_unique<ST_INSERT_BACKUP_DIRECTORY_NAME>();
    CopyBackupDirectoryRecord(*record, entry.get());
    // The record joins the list only once its node exists, so a failed insertion leaves no record
    // and is not counted.
    if (!AddDirectoryNode(*record)) continue;
    directories_.push_back(std::move(record));
    ++added;
  }
  return added;
}

int CQZFolderView::LoadBackupDirectories() {
  directories_.clear();
  tree_.DeleteAllItems();
  root_ = 0;
  InsertRootNode();
  return AddNewCatalogEntries();
}

// Works only while the root is selected. Records whose entry has left the catalogue stay; one new
// entry is enough to open the insert dialog for all directories, not just the new one.
void CQZFolderView::RefreshBackupDirectories() {
  const ui::TreeItem selected = tree_.GetSelectedItem();
  if (!selected || logic_.NodeType(selected) != kNodeBackupRoot) return;
  if (!root_ || !tree_.Exists(root_)) InsertRootNode();
  if (AddNewCatalogEntries() > 0) InsertAllDirectoryFiles();
}

void CQZFolderView::RunInsertDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) {
  if (host_ && !directories.empty()) host_->RunInsertDirectoryFilesDialog(directories);
}

void CQZFolderView::AddBackupDirectory() {
  if (!host_) return;
  auto record = std::make_unique<ST_INSERT_BACKUP_DIRECTORY_NAME>();
  if (!host_->RunAddBackupDirectoryDialog(*record)) return;
  if (!root_ || !tree_.Exists(root_)) InsertRootNode();
  if (!AddDirectoryNode(*record)) return;
  directories_.push_back(std::move(record));
  // The pointer is taken from the list, as record is empty after the move. It stays valid when the
  // vector grows, since the vector holds owning pointers and not the records themselves.
  RunInsertDialog({directories_.back().get()});
}

void CQZFolderView::InsertSelectedDirectoryFiles() {
  const ui::TreeItem selected = tree_.GetSelectedItem();
  if (!selected || logic_.NodeType(selected) != kNodeBackupDirectory) return;
  if (ST_INSERT_BACKUP_DIRECTORY_NAME* record = FindDirectoryByNode(selected)) RunInsertDialog({record});
}

void CQZFolderView::InsertAllDirectoryFiles() {
  std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*> all;
  for (const auto& record : directories_) all.push_back(record.get());
  RunInsertDialog(all);
}

void CQZFolderView::DirectoryNodeClosed(ui::TreeItem node) {
  for (auto it = directories_.begin(); it != directories_.end(); ++it) {
    if (NodeOfRecord(**it) == node) {
      directories_.erase(it);
      // Erasing invalidates the iterator, so the loop has to end here.
      return;
    }
  }
}

void CQZFolderView::ExecuteTreeCommand(int command) {
  if (IsRestoreWizardCommand(command)) {
    OpenRestoreWizard(
        logic_, command, [this](int wizard) { if (host_) host_->RunRestoreWizard(wizard); },
        [this](const std::string& text) { if (host_) host_->ShowMessage(text); });
    return;
  }
  if (command == kCmdSearchItem) {
    // A host without the dialog leaves the frame to say so.
    SearchDialogRunner run;
    if (host_ && host_->HasSearchDialog()) run = [this] { host_->RunSearchDialog(); };
    OpenSearch(logic_, run);
    return;
  }
  if (command == kCmdImportEml || command == kCmdImportMsg) {
    OpenImportMessages(logic_, command == kCmdImportEml ? 0 : 1,
                       [this](int mode, ui::TreeItem node, CBackupStoreSession* session) {
                         return host_ && host_->RunImportMessagesDialog(mode, node, session);
                       });
    return;
  }
  if (!IsFolderDialogCommand(command)) {
    // The qualified name reaches the free function, which the member of the same name would
    // otherwise hide.
    restore::ExecuteTreeCommand(logic_, *this, command);
    return;
  }
  const FolderDialogRunner run = [this](int dialog, ui::TreeItem node, CBackupStoreSession* session) {
    if (host_) host_->RunFolderDialog(dialog, node, session);
  };
  if (command == kCmdCreateFolder) OpenCreateFolder(logic_, run);
  else if (command == kCmdRenameFolder) OpenRenameFolder(logic_, run);
  else OpenDeleteFolder(logic_, run);
}

void CQZFolderView::OnContextMenu() {
  if (!host_) return;
  host_->FocusTree();
  const int menu = TreeMenuOfSourceType(logic_.GetSourceNodeType(0));
  // A dismissed menu returns 0, which goes through the same dispatch as a command.
  ExecuteTreeCommand(host_->ShowContextMenu(TreeMenuItems(menu)));
}

}  // namespace restore
