#pragma once
// The "Backup List" pane on screen: the folder tree control CQZFoldersTree (the kit's tree view,
// its notices handed to the tree's logic) inside the pane's window, which is the pane logic's host:
// it runs the Add Backup Directory dialog and the context menu. The dialogs of the other commands
// (Insert PST Files, the folder dialogs, the imports, the wizards, the search) lie above the tree:
// the console hands the window their runners. The frame docks Window() and talks to Pane().
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wx/TreeView.h"
#include "restore_console/tree/FolderView.h"

namespace restore {

class ISourceManager;

class CQZFoldersTree : public ui::TreeView {
 public:
  explicit CQZFoldersTree(wxWindow* parent);
  // Hands the control's notices to the pane: selection, clicks, expansion, the context menu.
  void Connect(CQZFolderView& pane);
};

class CQZFolderViewWindow : public wxPanel, private IFolderViewHost {
 public:
  CQZFolderViewWindow(wxWindow* parent, IRestoreFrame* frame, ISourceManager* sources);
  ~CQZFolderViewWindow() override;

  CQZFolderView& Pane() { return *pane_; }
  CQZFoldersTree& TreeControl() { return *tree_; }
  // The source manager whose session the pane's dialogs load PST files into; may be null.
  ISourceManager* Sources() const { return sources_; }

  // The runners of the dialogs the commands open, set by the console; a command whose runner is
  // not set does nothing.
  // Opens the restore wizard of a tree command over the selection (the wizards and their runs are
  // joined above the tree).
  std::function<void(int command)> runRestoreWizard;
  // Opens the search dialog over the selection's store.
  std::function<void()> runSearch;
  // "Insert PST Files" for the directories, modally.
  std::function<void(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories)> runInsertDirectoryFiles;
  // "Create Folder", "Rename Folder" or "Delete Folder" (the tree command) for the node, whose
  // backup PST file is the session's current store, modally.
  std::function<void(int command, ui::TreeItem node, CBackupStoreSession* session)> runFolderDialog;
  // "Import EML Items" (mode 0) or "Import MSG Items" (1) into the folder node, modally; true when
  // a file was imported.
  std::function<bool(int mode, ui::TreeItem node, CBackupStoreSession* session)> runImportMessages;

 private:
  bool RunAddBackupDirectoryDialog(ST_INSERT_BACKUP_DIRECTORY_NAME& record) override;
  void RunInsertDirectoryFilesDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) override;
  int ShowContextMenu(const std::vector<ui::MenuItemSpec>& items) override;
  void FocusTree() override;
  void RunFolderDialog(int command, ui::TreeItem node, CBackupStoreSession* session) override;
  void RunRestoreWizard(int command) override;
  bool HasSearchDialog() const override { return static_cast<bool>(runSearch); }
  void RunSearchDialog() override { runSearch(); }
  bool RunImportMessagesDialog(int mode, ui::TreeItem node, CBackupStoreSession* session) override;
  void ShowMessage(const std::string& text) override;

  ISourceManager* sources_;
  CQZFoldersTree* tree_;
  std::unique_ptr<CQZFolderView> pane_;
};

// The 32 pictures of the tree, one per node type code (FolderTreeImages.cpp): each default folder
// kind (calendar 1, drafts 2, inbox 3, journal 4, notes 5, outbox 6, sent items 7, tasks 8, deleted
// items 9, contacts 11) and any other folder (10) has a picture of its own.
std::vector<wxBitmap> FolderTreeImages();

}  // namespace restore
