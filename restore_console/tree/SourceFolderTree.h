#pragma once
// The check tree of the restore wizards without a display: a copy of one branch of the main folder
// tree (the source the user had selected, with its folders) on which the user checks the folders
// to restore. Every copy keeps the main tree's text and images and, as item data, the handle of
// the main-tree item it copies. The restore workers walk it later: check states, folder paths with
// their container classes, folders loaded on demand through the main frame, and the public-folder
// mapping that turns a source top-level folder into a target folder.
//
// Used on the user-interface thread; a worker reaches it through SendToUiThread, as the tree model.
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"

namespace restore {

class IRestoreFrame;

inline constexpr char kAllFoldersMapping[] = "All Folders";

class CSourceFolderTree {
 public:
  explicit CSourceFolderTree(ui::TreeModel& tree);
  ~CSourceFolderTree();
  CSourceFolderTree(const CSourceFolderTree&) = delete;
  CSourceFolderTree& operator=(const CSourceFolderTree&) = delete;

  ui::TreeModel& Tree() { return tree_; }
  const ui::TreeModel& Tree() const { return tree_; }
  // The main folder tree the fills copy from, and the frame that loads sub-folders into it.
  void SetMainTree(ui::TreeModel* mainTree, IRestoreFrame* frame) {
    mainTree_ = mainTree;
    frame_ = frame;
  }

  bool IsReady() const { return ready_; }
  int SourceKind() const { return sourceKind_; }
  // The main-tree item an item of this tree copies.
  ui::TreeItem MainItemOf(ui::TreeItem item) const { return static_cast<ui::TreeItem>(tree_.GetItemData(item)); }

  // The owner's "Check/Uncheck Sub Folders": true copies a changed check to every descendant.
  void SetCheckSubFolders(bool checkSubFolders);

  // Public-folder mapping: the n-th target belongs to the n-th source ("All Folders" maps every
  // top-level folder). The live-export wizard fills the lists and switches it on.
  bool mappingOn = false;
  std::vector<std::string> mappingSources;
  std::vector<std::string> mappingTargets;
  void ClearPublicFolderMapping();

  // Fills an empty tree from the main tree's selection. FillFromSourceLoaded copies the source
  // with all its loaded descendants; FillFromSource copies the source and the branch below it and,
  // with loadFirst, loads the root's folders that were never loaded. A kind of 17 or 18 takes the
  // whole source of that kind above the selection. False (tree left empty, not ready) without a
  // main tree, with an empty one, or with a selection that gives no source.
  bool FillFromSourceLoaded(int sourceKind);
  bool FillFromSource(bool loadFirst, int sourceKind);
  // Loads an item's folders once when it still holds the main tree's placeholder (a child of
  // empty text); the new folders take the placeholder's check state.
  void ExpandSourceItem(ui::TreeItem item, bool showErrors);
  // The user toggled the item's check box (click or space bar): with sub-folder checking the new
  // state goes down to every descendant.
  void OnCheckClicked(ui::TreeItem item);
  // Copies the item's check state to all its descendants, unless sub-folder checking is off.
  void PropagateCheck(ui::TreeItem item);

  // Queries. The root's own check box never counts.
  bool AnyItemChecked() const;
  // Only items two or more levels below the root count.
  bool AnyFolderChecked() const;
  // False for no item, a store's top folder and a backup directory.
  bool IsFolderNode(ui::TreeItem item) const;
  // Folder names from below the store's top folder down to the item, joined by the folder path
  // separator, with one container class per level in `classes` (left as it is for an empty path).
  std::string GetFolderPath(ui::TreeItem item, std::string& classes) const;
  // The same path from the store's top folder on.
  std::string GetFolderPathFromStore(ui::TreeItem item) const;

  // The target path the public-folder mapping gives a source folder path, which the restore
  // workers use; empty when the mapping does not apply, and the caller then uses the source path.
  // Into public folders (publicFolder) it is MapPublicFolderPath; elsewhere a one-level path keeps
  // its own name below the mapped one.
  std::string MapTargetFolderPath(const std::string& path, bool publicFolder) const;
  // The mapping by a path's first level: the mapped name, then the levels below the first; a
  // one-level path gives the mapped name alone (the folder the user named takes the items).
  std::string MapPublicFolderPath(const std::string& path) const;
  // The mapped name of one folder name: the first pair whose source is "All Folders" or the name.
  std::string MapFolderName(const std::string& name) const;

 private:
  bool Fill(bool wholeBranch, bool loadFirst, int sourceKind);
  int MainCode(ui::TreeItem mainItem) const;
  ui::TreeItem FindSourceItems(ui::TreeItem& source);
  ui::TreeItem CopyItem(ui::TreeItem mainItem, ui::TreeItem parentCopy);
  void CopyChildren(ui::TreeItem mainItem, ui::TreeItem parentCopy);
  void FinishFill();

  ui::TreeModel& tree_;
  ui::TreeModel* mainTree_ = nullptr;
  IRestoreFrame* frame_ = nullptr;
  bool ready_ = false;
  int sourceKind_ = 0;
  // During a fill: the main tree's selection until it is copied, then its copy.
  ui::TreeItem current_ = 0;
  bool currentCopied_ = false;
};

}  // namespace restore
