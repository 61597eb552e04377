/*
 * Answers questions about a node by walking up through its parents, and turns selection, expansion
 * and refresh into calls on the frame. The walks stop below the top level, where the backup root
 * sits, and read the type code from the item data; the two folder path builders read the item's
 * image instead. Most queries replace a node of 0 by the selection through Resolve, but the path
 * builders do not. The frame may be null, and the reactions then load or fill nothing.
 */
#include "restore_console/tree/FoldersTreeLogic.h"

#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/shell/RestoreShell.h"

namespace restore {

// Climbs to the node just below the top level and returns its type. For a folder in a PST file
// (25) in a directory (17) under the root (16) that is 17; the root itself gives 16.
int CFoldersTreeLogic::GetSourceNodeType(ui::TreeItem node) const {
  node = Resolve(node);
  if (!node) return 0;
  while (true) {
    const ui::TreeItem parent = tree_.GetParentItem(node);
    if (!parent || IsTopLevel(parent)) return NodeType(node);
    node = parent;
  }
}

bool CFoldersTreeLogic::IsNotSourceNode(ui::TreeItem node) const {
  node = Resolve(node);
  if (!node) return false;
  const int type = NodeType(node);
  // The codes 16 to 23 count as sources, so a folder (0 to 15) or a store (24 to 31) gives true.
  return type < kNodeBackupRoot || type > kNodeLastSourceKind;
}

bool CFoldersTreeLogic::IsFolderNode(ui::TreeItem node) const {
  node = Resolve(node);
  if (!node) return false;
  const int type = NodeType(node);
  return type >= 0 && type <= 15 && type != kNodeStoreRootFolder;
}

bool CFoldersTreeLogic::IsStoreRootFolder(ui::TreeItem node) const {
  node = Resolve(node);
  if (!node || NodeType(node) != kNodeStoreRootFolder) return false;
  const ui::TreeItem parent = tree_.GetParentItem(node);
  if (!parent) return false;
  const int parentType = NodeType(parent);
  // The parent has to be of type 25, or 27 and above; under kNodeEdbFile (24) or kNodeOstPstFile
  // (26) the answer is false.
  return parentType == kNodeBackupPstFile || parentType > kNodeOstPstFile;
}

bool CFoldersTreeLogic::AnyDirectoryHasFiles() const {
  const ui::TreeItem root = tree_.GetRootItem();
  if (!root) return false;
  for (ui::TreeItem directory : tree_.GetChildren(root))
    if (tree_.GetChildCount(directory) > 0) return true;
  return false;
}

int CFoldersTreeLogic::CountChildren(ui::TreeItem node) const {
  return node ? static_cast<int>(tree_.GetChildCount(node)) : 0;
}

void CFoldersTreeLogic::DeleteNode(ui::TreeItem node) {
  if (node) tree_.DeleteItem(node);
}

// A miss returns the top-level node without testing its type, so a result does not prove a match.
// A selected top-level node of another type gives null, as it has no parent.
ui::TreeItem CFoldersTreeLogic::FindAncestorOfType(int type) const {
  ui::TreeItem node = tree_.GetSelectedItem();
  while (node) {
    if (NodeType(node) == type) return node;
    const ui::TreeItem parent = tree_.GetParentItem(node);
    if (!parent || IsTopLevel(parent)) return parent;
    node = parent;
  }
  return 0;
}

ui::TreeItem CFoldersTreeLogic::NearestOfType(ui::TreeItem node, int type) const {
  node = Resolve(node);
  while (node) {
    if (NodeType(node) == type) return node;
    const ui::TreeItem parent = tree_.GetParentItem(node);
    if (!parent || IsTopLevel(parent)) return 0;
    node = parent;
  }
  return 0;
}

int CFoldersTreeLogic::CountSourceChildren() const {
  int count = 0;
  for (int type = kNodeBackupDirectory; type <= kNodeLastSourceKind; ++type)
    count += CountChildren(FindAncestorOfType(type));
  return count;
}

// Returns the type of the store's parent, not of the store. When the walk finds no store it
// returns 0 and leaves the argument untouched, so the caller has to set it beforehand.
int CFoldersTreeLogic::GetSelectedStoreNode(ui::TreeItem& store) const {
  ui::TreeItem node = tree_.GetSelectedItem();
  while (node) {
    const int type = NodeType(node);
    const ui::TreeItem parent = tree_.GetParentItem(node);
    if (type >= kNodeEdbFile && type <= kNodeLastStoreCode) {
      store = node;
      return parent ? NodeType(parent) : 0;
    }
    if (!parent || IsTopLevel(parent)) return 0;
    node = parent;
  }
  return 0;
}

// Returns the store's own type. topFolder follows the walk and ends as the store's direct child,
// or stays null when the walk starts at the store. After a return of 0 it can still hold the last
// node passed, so test the result first.
int CFoldersTreeLogic::FindStoreAndTopFolder(ui::TreeItem node, ui::TreeItem& topFolder, ui::TreeItem& store) const {
  topFolder = 0;
  store = 0;
  node = Resolve(node);
  while (node) {
    const int type = NodeType(node);
    if (type >= kNodeEdbFile && type <= kNodeLastStoreCode) {
      store = node;
      return type;
    }
    topFolder = node;
    const ui::TreeItem parent = tree_.GetParentItem(node);
    if (!parent || IsTopLevel(parent)) return 0;
    node = parent;
  }
  return 0;
}

std::string CFoldersTreeLogic::TextOfNearest(ui::TreeItem node, int type) const {
  const ui::TreeItem found = NearestOfType(node, type);
  return found ? tree_.GetItemText(found) : std::string();
}

std::string CFoldersTreeLogic::GetEDBFilePathOfItem(ui::TreeItem node) const { return TextOfNearest(node, kNodeEdbFile); }
std::string CFoldersTreeLogic::GetBackupFilePathOfItem(ui::TreeItem node) const {
  return TextOfNearest(node, kNodeBackupPstFile);
}
ui::TreeItem CFoldersTreeLogic::GetSessionNodeOfItem(ui::TreeItem node) const {
  node = Resolve(node);
  if (!node) return 0;
  if (NearestOfType(node, kNodeBackupPstFile)) return node;
  if (NodeType(node) != kNodeBackupDirectory) return 0;
  for (ui::TreeItem child : tree_.GetChildren(node))
    if (NodeType(child) == kNodeBackupPstFile) return child;
  return 0;
}

std::string CFoldersTreeLogic::GetOSTFilePathOfItem(ui::TreeItem node) const {
  return TextOfNearest(node, kNodeOstPstFile);
}

// Prepends one name and one class per level, so the parts of both strings correspond by position.
// For Old in Inbox below the store root folder the path is Inbox, the separator, Old. The early
// returns leave classes unchanged.
std::string CFoldersTreeLogic::GetFolderPath(ui::TreeItem node, std::string& classes) const {
  if (!node || !tree_.Exists(node)) return std::string();
  int image = tree_.GetItemImage(node);
  if (image == kNodeStoreRootFolder || image == kNodeBackupDirectory) return std::string();
  std::string path = tree_.GetItemText(node);
  std::string levelClasses = GetFolderContainerClass(image);
  for (ui::TreeItem parent = tree_.GetParentItem(node); parent && !IsTopLevel(parent);
       parent = tree_.GetParentItem(parent)) {
    image = tree_.GetItemImage(parent);
    if (image == kNodeStoreRootFolder) break;
    path = tree_.GetItemText(parent) + kFolderPathSeparator + path;
    levelClasses = GetFolderContainerClass(image) + kFolderPathSeparator + levelClasses;
  }
  classes = levelClasses;
  return path;
}

std::string CFoldersTreeLogic::GetFolderPathWithStoreRoot(ui::TreeItem node) const {
  if (!node || !tree_.Exists(node)) return std::string();
  const int image = tree_.GetItemImage(node);
  if (image == kNodeStoreRootFolder || image == kNodeBackupDirectory) return std::string();
  std::string path = tree_.GetItemText(node);
  for (ui::TreeItem parent = tree_.GetParentItem(node); parent && !IsTopLevel(parent);
       parent = tree_.GetParentItem(parent)) {
    // Stops at the file node (24 and above) and not at the store root folder, so that folder's
    // name becomes the first part of the path.
    if (tree_.GetItemImage(parent) >= kNodeEdbFile) break;
    path = tree_.GetItemText(parent) + kFolderPathSeparator + path;
  }
  return path;
}

void CFoldersTreeLogic::OnSelectionChanged(ui::TreeItem node) {
  if (node && frame_) frame_->FillItemList(node);
}

void CFoldersTreeLogic::OnLeftClick() {
  if (frame_) frame_->SetFocusedPane(kPaneFolderTree);
}

void CFoldersTreeLogic::ExpandOnDemand(ui::TreeItem node) {
  if (!node) return;
  const ui::TreeItem first = tree_.GetChildItem(node);
  // A first child with empty text marks a node whose folders are not loaded yet. Once a named
  // child stands first, later expansions return here and do not load again.
  if (!first || !tree_.GetItemText(first).empty()) return;
  tree_.DeleteItem(first);
  if (frame_) frame_->LoadSubFolders(node, tree_.GetItemText(node), true);
}

void CFoldersTreeLogic::ReloadSubFolders(ui::TreeItem node) {
  if (!node) return;
  while (const ui::TreeItem child = tree_.GetChildItem(node)) tree_.DeleteItem(child);
  if (frame_) frame_->LoadSubFolders(node, tree_.GetItemText(node), true);
}

// Whatever is not the root, a directory or a store root folder ends in FillItemList, even types
// for which GetRefreshText returns false.
void CFoldersTreeLogic::RefreshSelected() {
  const ui::TreeItem node = tree_.GetSelectedItem();
  if (!node || !frame_) return;
  const int type = NodeType(node);
  if (type == kNodeBackupRoot) frame_->RefreshBackupList();
  else if (type == kNodeBackupDirectory) frame_->RefreshBackupDirectory();
  else if (IsStoreRootFolder(node)) ReloadSubFolders(node);
  else frame_->FillItemList(node);
}

bool CFoldersTreeLogic::GetRefreshText(ui::TreeItem node, std::string& text) const {
  node = Resolve(node);
  if (node) {
    const int type = NodeType(node);
    if (type == kNodeBackupRoot) {
      text = "Refresh Backup Directories";
      return true;
    }
    if (type == kNodeBackupDirectory) {
      text = "Refresh Directory files";
      return true;
    }
    if (IsFolderNode(node)) {
      text = "Refresh Items";
      return true;
    }
    if (IsStoreRootFolder(node)) {
      text = "Refresh Folders";
      return true;
    }
  }
  // Reached without a node and for the remaining types, such as the file nodes; the disabled
  // command still gets a text.
  text = "Refresh";
  return false;
}

}  // namespace restore
