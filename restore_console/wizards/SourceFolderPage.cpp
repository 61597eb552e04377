/*
 * Finds the backup source behind the main tree's selected item, fills the page's check tree from
 * it and records what the user checked. OnInitDialog must run before FillTree, which uses the
 * source kind and the main tree set there. The custom selection rewrites the tree's checks from a
 * dialog's answer, and OnWizardNext validates the checks and notes whether they span several
 * sources.
 */
#include "restore_console/wizards/SourceFolderPage.h"

#include "platform/win/Text.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

CSourceFolderPage::CSourceFolderPage(ui::TreeModel& treeModel) : tree(treeModel) {}

void CSourceFolderPage::OnInitDialog(IRestoreFrame* frame, ui::TreeModel* mainTree) {
  customSelection = 0;
  customMode = 1;
  customFolders.clear();
  subFolderChecking = true;
  tree.SetMainTree(mainTree, frame);
  selectedItem = mainTree ? mainTree->GetSelectedItem() : 0;
  sourceKind = frame ? frame->GetSourceNodeType(selectedItem) : 0;
  if (sourceKind == kNodeBackupDirectory) {
    // A directory node lies in no backup file: its session is reached through its first file.
    const ui::TreeItem sessionNode = mainTree ? CFoldersTreeLogic(*mainTree, frame).GetSessionNodeOfItem(selectedItem) : 0;
    directorySource = frame && sessionNode ? frame->GetStoreSessionOfItem(sessionNode) : nullptr;
    showCustomSelection = false;
  } else if (frame) {
    int storeCode = 0;
    mailboxSource = frame->GetMailboxSourceOfItem(selectedItem, topFolderItem, storeItem, storeCode);
    // The store code counts only when a store item was found; otherwise the kind falls back to 0.
    sourceKind = storeItem ? storeCode : 0;
  } else {
    sourceKind = 0;
  }
  initialised = true;
}

void CSourceFolderPage::FillTree() {
  tree.SetCheckSubFolders(subFolderChecking);
  if (wholeSourceMode) {
    tree.FillFromSource(sourceKind == kNodeBackupDirectory, sourceKind);
  } else {
    tree.FillFromSourceLoaded(sourceKind);
  }
}

int CSourceFolderPage::OnWizardNext(IRestorePageView& view) {
  if (!tree.AnyItemChecked()) {
    view.ShowMessage(kSourcePageNoFolder);
    return kRestoreNextStay;
  }
  // Reached when something is checked but no folder is, as when only a store's own name is ticked.
  if (!tree.AnyFolderChecked()) {
    view.ShowMessage(kSourcePageStoreOnly);
    return kRestoreNextStay;
  }
  ui::TreeModel& model = tree.Tree();
  const ui::TreeItem root = model.GetRootItem();
  if (wholeSourceMode) tree.ExpandSourceItem(model.GetChildItem(root), false);
  MultipleSourcesChecked = false;
  int branches = 0;
  for (ui::TreeItem child : model.GetChildren(root)) {
    // A branch counts when it is checked itself or holds a checked item further down. One mailbox
    // checked whole and another with a single checked folder make 2, which ends the count.
    if (model.GetCheck(child) || model.HasCheckedDescendant(child)) ++branches;
    if (branches >= 2) {
      MultipleSourcesChecked = true;
      break;
    }
  }
  return kRestoreNextGoOn;
}

void CSourceFolderPage::OnSubFolderCheckClicked() {
  subFolderChecking = !subFolderChecking;
  tree.SetCheckSubFolders(subFolderChecking);
}

void CSourceFolderPage::OnCustomSelectionClicked(const RunCustomFolderSelection& dialog) {
  // Each click first drops the earlier choice, so switching the selection off leaves no custom
  // folders or mode behind. When it is switched on and the dialog is cancelled, the setting
  // returns to 0.
  treeEnabled = true;
  customMode = 1;
  customFolders.clear();
  customSelection = customSelection ? 0 : 1;
  if (customSelection == 1 && !RunCustomSelection(dialog)) customSelection = 0;
}

// The result is not needed: a cancelled dialog changes nothing, so the choice made before stays in
// force.
void CSourceFolderPage::OnSelectClicked(const RunCustomFolderSelection& dialog) { RunCustomSelection(dialog); }

bool CSourceFolderPage::RunCustomSelection(const RunCustomFolderSelection& dialog) {
  ui::TreeModel& model = tree.Tree();
  const ui::TreeItem root = model.GetRootItem();
  std::vector<std::string> all;
  std::vector<std::string> selected;
  for (ui::TreeItem child : model.GetChildren(root)) {
    all.push_back(model.GetItemText(child));
    if (model.GetCheck(child)) selected.push_back(model.GetItemText(child));
  }
  CustomFolderChoice choice;
  // No dialog counts as a cancel. Nothing on the page has been touched up to here.
  if (!dialog || !dialog(all, selected, choice)) return false;

  treeEnabled = false;
  // All checks are cleared first, so that afterwards only the mailboxes chosen in the dialog are
  // checked.
  if (root) model.SetCheckRecursive(root, false);
  customMode = choice.mode;
  customFolders = choice.folders;
  for (const std::string& mailbox : choice.mailboxes) {
    // Names match without regard to case or outer blanks. The inner loop does not stop at a match,
    // so top-level items that share a name are all checked, and a name not in the tree is passed
    // over.
    const std::string wanted = win::ToLower(win::Trim(mailbox));
    for (ui::TreeItem child : model.GetChildren(root)) {
      if (win::ToLower(win::Trim(model.GetItemText(child))) != wanted) continue;
      model.SetCheck(child, true);
      model.SetCheckRecursive(child, true);
    }
  }
  return true;
}

}  // namespace restore
