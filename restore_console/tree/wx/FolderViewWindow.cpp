/*
 * Puts the folder tree on screen and carries calls both ways between the control and the pane's
 * logic. The control's notices reach the logic through the handlers set in Connect, and the pane's
 * requests come back through the window's host methods. The window runs the add directory dialog,
 * the menu and the message box itself and passes the other dialogs to runner functions.
 */
#include "restore_console/tree/wx/FolderViewWindow.h"

#include <wx/sizer.h>

#include "common/directories/AddBackupDirectoryDialog.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/TreeCommands.h"

namespace restore {

CQZFoldersTree::CQZFoldersTree(wxWindow* parent) : ui::TreeView(parent, 1) {
  SetImages(FolderTreeImages());
  SetPathItems([this](ui::TreeItem item) { return ShowsFilePath(Model(), item); });
}

// The handlers keep references to the pane and its logic, so they must be cleared before the pane
// goes away.
void CQZFoldersTree::Connect(CQZFolderView& pane) {
  CFoldersTreeLogic& logic = pane.Logic();
  onSelectionChanged = [&logic](ui::TreeItem item) { logic.OnSelectionChanged(item); };
  onClick = [&logic](ui::TreeItem) { logic.OnLeftClick(); };
  // The node passed in is ignored and the selected one is expanded; the expanding notice below
  // uses its own node, which need not be selected.
  onDoubleClick = [&logic](ui::TreeItem) { logic.ExpandOnDemand(logic.GetSelectedItem()); };
  onExpanding = [&logic](ui::TreeItem item) { logic.ExpandOnDemand(item); };
  // The menu follows the selection, not the node under the pointer.
  onRightClick = [&pane](ui::TreeItem, const wxPoint&) { pane.OnContextMenu(); };
}

CQZFolderViewWindow::CQZFolderViewWindow(wxWindow* parent, IRestoreFrame* frame, ISourceManager* sources)
    : wxPanel(parent), sources_(sources) {
  // The order matters: the pane takes the address of the tree's model, and Connect needs the
  // finished pane. The tree is a child window of this panel, which deletes it, so tree_ is a plain
  // pointer.
  tree_ = new CQZFoldersTree(this);
  pane_ = std::make_unique<CQZFolderView>(frame, static_cast<IFolderViewHost*>(this), &tree_->Model());
  tree_->Connect(*pane_);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tree_, 1, wxEXPAND);
  SetSizer(sizer);
}

// pane_ is destroyed right after this body, but the tree control only later, by the wxPanel base,
// so a notice in between would call into a pane that is gone.
CQZFolderViewWindow::~CQZFolderViewWindow() {
  // The control's notices reach the pane; neither outlives the other's use.
  tree_->onSelectionChanged = nullptr;
  tree_->onClick = nullptr;
  tree_->onDoubleClick = nullptr;
  tree_->onExpanding = nullptr;
  tree_->onRightClick = nullptr;
}

bool CQZFolderViewWindow::RunAddBackupDirectoryDialog(ST_INSERT_BACKUP_DIRECTORY_NAME& record) {
  CDlgAddBackupDirectory dialog(this, RestoreConsoleAddTexts());
  if (ui::ShowModalDialog(dialog) != wxID_OK) return false;
  record.directory = dialog.Added();
  return true;
}

void CQZFolderViewWindow::RunInsertDirectoryFilesDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) {
  if (runInsertDirectoryFiles) runInsertDirectoryFiles(directories);
}

int CQZFolderViewWindow::ShowContextMenu(const std::vector<ui::MenuItemSpec>& items) {
  const ui::CommandTable commands = TreeMenuCommands(pane_->Logic(), items);
  return ui::ShowPopupMenu(this, items, &commands, wxGetMousePosition());
}

void CQZFolderViewWindow::FocusTree() { tree_->SetFocus(); }

void CQZFolderViewWindow::RunFolderDialog(int command, ui::TreeItem node, CBackupStoreSession* session) {
  if (runFolderDialog) runFolderDialog(command, node, session);
}

bool CQZFolderViewWindow::RunImportMessagesDialog(int mode, ui::TreeItem node, CBackupStoreSession* session) {
  // Without a runner the answer is false, the same as when no file was imported.
  return runImportMessages && runImportMessages(mode, node, session);
}

void CQZFolderViewWindow::RunRestoreWizard(int command) {
  if (runRestoreWizard) runRestoreWizard(command);
}

void CQZFolderViewWindow::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

}  // namespace restore
