#include "restore_console/tree/SourceFolderTree.h"

#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

namespace {

bool IsSourceCode(int code) { return code >= kNodeBackupDirectory && code <= kNodeLastSourceKind; }
bool IsStoreCode(int code) { return code >= kNodeEdbFile && code <= kNodeLastStoreCode; }

}  // namespace

CSourceFolderTree::CSourceFolderTree(ui::TreeModel& tree) : tree_(tree) { ClearPublicFolderMapping(); }

CSourceFolderTree::~CSourceFolderTree() { ClearPublicFolderMapping(); }

void CSourceFolderTree::SetCheckSubFolders(bool checkSubFolders) { tree_.SetPropagateChecks(checkSubFolders); }

void CSourceFolderTree::ClearPublicFolderMapping() {
  mappingOn = false;
  mappingSources.clear();
  mappingTargets.clear();
}

int CSourceFolderTree::MainCode(ui::TreeItem mainItem) const {
  return static_cast<int>(mainTree_->GetItemData(mainItem));
}

ui::TreeItem CSourceFolderTree::FindSourceItems(ui::TreeItem& source) {
  source = 0;
  if (!mainTree_ || mainTree_->GetCount() == 0) return 0;
  source = mainTree_->GetRootItem();
  if (!current_ || !mainTree_->Exists(current_)) current_ = source;

  ui::TreeItem item = current_;
  if (IsSourceCode(MainCode(item))) {
    source = item;
    item = current_ = mainTree_->GetChildItem(item);
  }
  if (item && IsStoreCode(MainCode(item))) {
    source = item;
    item = current_ = mainTree_->GetChildItem(item);
  }
  if (!item) return 0;

  ui::TreeItem branch = 0;
  ui::TreeItem passed = item;
  for (ui::TreeItem node = item; node; node = mainTree_->GetParentItem(node)) {
    if (IsStoreCode(MainCode(node))) {
      source = node;
      branch = passed;
      break;
    }
    passed = node;
  }
  if (!branch) branch = passed;  // no store above: the topmost item passed

  if (sourceKind_ == kNodeBackupDirectory || sourceKind_ == kNodeOstPstSource) {
    const CFoldersTreeLogic main(*mainTree_);
    source = branch = main.FindAncestorOfType(sourceKind_);
    // One branch of such a source is the file the selection lies in (the whole source when the
    // source itself is selected), so that the copy keeps the source, file, store order of the
    // main tree that the restore workers walk.
    for (ui::TreeItem node = mainTree_->GetSelectedItem(); source && node && node != source;
         node = mainTree_->GetParentItem(node)) {
      if (mainTree_->GetParentItem(node) == source) {
        branch = node;
        break;
      }
    }
  }
  return branch;
}

ui::TreeItem CSourceFolderTree::CopyItem(ui::TreeItem mainItem, ui::TreeItem parentCopy) {
  const ui::TreeItem copy =
      tree_.InsertItem(mainTree_->GetItemText(mainItem), mainTree_->GetItemImage(mainItem),
                       mainTree_->GetItemSelectedImage(mainItem), parentCopy, ui::TreeInsert::Sorted);
  tree_.SetItemData(copy, static_cast<int64_t>(mainItem));
  return copy;
}

void CSourceFolderTree::CopyChildren(ui::TreeItem mainItem, ui::TreeItem parentCopy) {
  for (ui::TreeItem child : mainTree_->GetChildren(mainItem)) {
    const ui::TreeItem copy = CopyItem(child, parentCopy);
    if (!currentCopied_ && child == current_) {
      current_ = copy;
      currentCopied_ = true;
    }
    CopyChildren(child, copy);
  }
}

bool CSourceFolderTree::Fill(bool wholeBranch, bool loadFirst, int sourceKind) {
  sourceKind_ = sourceKind;
  if (!mainTree_) return false;
  current_ = mainTree_->GetSelectedItem();
  currentCopied_ = false;
  ui::TreeItem source = 0;
  const ui::TreeItem branch = FindSourceItems(source);
  if (!branch || !source) return false;

  const ui::TreeItem root = CopyItem(source, 0);
  ui::TreeItem first = root;  // where a fill that loads first loads
  if (wholeBranch || branch == source) {
    CopyChildren(source, root);
  } else {
    const ui::TreeItem branchCopy = CopyItem(branch, root);
    CopyChildren(branch, branchCopy);
    if (sourceKind == kNodeBackupDirectory || sourceKind == kNodeOstPstSource) first = branchCopy;
  }
  FinishFill();
  if (loadFirst) ExpandSourceItem(first, true);
  return true;
}

bool CSourceFolderTree::FillFromSourceLoaded(int sourceKind) { return Fill(true, false, sourceKind); }

bool CSourceFolderTree::FillFromSource(bool loadFirst, int sourceKind) { return Fill(false, loadFirst, sourceKind); }

void CSourceFolderTree::FinishFill() {
  const ui::TreeItem root = tree_.GetRootItem();
  if (!currentCopied_) current_ = root;
  currentCopied_ = true;
  // A never-opened item's placeholder stands for folders nobody sees: the item itself is what the
  // user sees checked, and its folders take its state when it is opened.
  ui::TreeItem shown = current_;
  if (shown != root && tree_.GetItemText(shown).empty()) shown = tree_.GetParentItem(shown);
  tree_.SetCheck(shown, true);
  PropagateCheck(shown);

  // What is restored is what the tree shows checked: the tree is opened down to the checked
  // item and that item's own folders (a placeholder stays closed), and the item takes the caret,
  // which brings it into sight; so no checked folder hides in a closed branch.
  tree_.Expand(root, true);
  for (ui::TreeItem node = tree_.GetParentItem(shown); node; node = tree_.GetParentItem(node)) tree_.Expand(node, true);
  if (tree_.GetChildItem(shown) && !tree_.HasPlaceholder(shown)) tree_.Expand(shown, true);
  tree_.SelectItem(shown);
  tree_.SetPropagateChecks(true);
  ready_ = true;
}

void CSourceFolderTree::ExpandSourceItem(ui::TreeItem item, bool showErrors) {
  if (!ready_ || !item || !tree_.Exists(item)) return;
  const ui::TreeItem placeholder = tree_.GetChildItem(item);
  if (!placeholder || !tree_.GetItemText(placeholder).empty()) return;  // loaded already

  ready_ = false;
  const bool state = tree_.GetCheck(placeholder);
  if (current_ == placeholder) current_ = item;
  tree_.DeleteItem(placeholder);
  const ui::TreeItem mainItem = MainItemOf(item);
  if (frame_) frame_->LoadSubFolders(mainItem, tree_.GetItemText(item), showErrors);
  if (mainTree_ && mainTree_->Exists(mainItem)) CopyChildren(mainItem, item);
  tree_.SetCheckRecursive(item, state);
  ready_ = true;
}

void CSourceFolderTree::OnCheckClicked(ui::TreeItem item) {
  if (!item || !tree_.Exists(item)) return;
  tree_.ToggleCheckByUser(item);
}

void CSourceFolderTree::PropagateCheck(ui::TreeItem item) {
  if (!item || !tree_.Exists(item) || !tree_.GetPropagateChecks()) return;
  tree_.SetCheckRecursive(item, tree_.GetCheck(item));
}

bool CSourceFolderTree::AnyItemChecked() const {
  const ui::TreeItem root = tree_.GetRootItem();
  return root && tree_.HasCheckedDescendant(root);
}

bool CSourceFolderTree::AnyFolderChecked() const {
  const ui::TreeItem root = tree_.GetRootItem();
  if (!root) return false;
  for (ui::TreeItem child : tree_.GetChildren(root))
    if (tree_.HasCheckedDescendant(child)) return true;
  return false;
}

bool CSourceFolderTree::IsFolderNode(ui::TreeItem item) const {
  if (!item || !tree_.Exists(item)) return false;
  const int image = tree_.GetItemImage(item);
  return image != kNodeStoreRootFolder && image != kNodeBackupDirectory;
}

std::string CSourceFolderTree::GetFolderPath(ui::TreeItem item, std::string& classes) const {
  // The main tree's path rule reads images only, which the copies keep.
  return CFoldersTreeLogic(const_cast<ui::TreeModel&>(tree_)).GetFolderPath(item, classes);
}

std::string CSourceFolderTree::GetFolderPathFromStore(ui::TreeItem item) const {
  return CFoldersTreeLogic(const_cast<ui::TreeModel&>(tree_)).GetFolderPathWithStoreRoot(item);
}

std::string CSourceFolderTree::MapFolderName(const std::string& name) const {
  for (std::size_t i = 0; i < mappingSources.size() && i < mappingTargets.size(); ++i)
    if (mappingSources[i] == kAllFoldersMapping || mappingSources[i] == name) return mappingTargets[i];
  return std::string();
}

std::string CSourceFolderTree::MapPublicFolderPath(const std::string& path) const {
  if (!mappingOn) return std::string();
  std::string top = path;
  std::string rest;
  const std::size_t separator = path.find(kFolderPathSeparator);
  if (separator != std::string::npos && separator > 0) {
    top = path.substr(0, separator);
    rest = path.substr(separator + std::char_traits<char>::length(kFolderPathSeparator));
  }
  const std::string mapped = MapFolderName(top);
  if (mapped.empty()) return std::string();
  return rest.empty() ? mapped : mapped + kFolderPathSeparator + rest;
}

std::string CSourceFolderTree::MapTargetFolderPath(const std::string& path, bool publicFolder) const {
  const std::string mapped = MapPublicFolderPath(path);
  if (publicFolder || mapped.empty()) return mapped;
  // Outside public folders a mapped top-level folder keeps its own name below the mapped one.
  const std::size_t separator = path.find(kFolderPathSeparator);
  if (separator != std::string::npos && separator > 0) return mapped;
  return mapped + kFolderPathSeparator + path;
}

}  // namespace restore
