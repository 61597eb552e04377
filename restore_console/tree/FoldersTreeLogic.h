#pragma once
// The folder tree of the "Backup List" pane without a display: the node type codes every part of
// the restore console reads from a node's item data, the walks from a node to its source, store
// and ancestors, the folder paths built from the tree, loading on demand and the Refresh command.
// CQZFoldersTree (FoldersTree.h) binds it to the kit's tree view.
#include <string>

#include "platform/ui/logic/TreeModel.h"

namespace restore {

class IRestoreFrame;

// Node type codes (item data). 0 to 15 other than 12 are folders (the code is the folder's image).
enum TreeNodeType : int {
  kNodeStoreRootFolder = 12,
  kNodePlaceholderImage = 13,  // image of the placeholder under an unopened backup PST file node
  kNodeBackupRoot = 16,
  kNodeBackupDirectory = 17,
  kNodeOstPstSource = 18,
  kNodeLastSourceKind = 23,
  kNodeEdbFile = 24,
  kNodeBackupPstFile = 25,
  kNodeOstPstFile = 26,
  kNodeLastStoreCode = 31,
};

inline constexpr char kBackupRootText[] = "Backup Directory";

// Whether an item's text is a file's path (a backup PST, OST or EDB file: the main tree's nodes and
// their copies in the wizards' check trees, which keep the images): shown cut in its middle where
// it is too long, so that neighbouring files of one folder do not read alike.
inline bool ShowsFilePath(const ui::TreeModel& tree, ui::TreeItem item) {
  const int image = tree.GetItemImage(item);
  return image >= kNodeEdbFile && image <= kNodeLastStoreCode;
}
inline constexpr char kFolderPathSeparator[] = "<<VSFOLDERTag>>";

class CFoldersTreeLogic {
 public:
  explicit CFoldersTreeLogic(ui::TreeModel& tree, IRestoreFrame* frame = nullptr) : tree_(tree), frame_(frame) {}
  void SetFrame(IRestoreFrame* frame) { frame_ = frame; }
  IRestoreFrame* Frame() const { return frame_; }
  ui::TreeModel& Tree() { return tree_; }

  // Queries. A node of 0 stands for the selection; each gives its "nothing" value without one.
  ui::TreeItem GetSelectedItem() const { return tree_.GetSelectedItem(); }
  int NodeType(ui::TreeItem node) const { return static_cast<int>(tree_.GetItemData(node)); }
  int GetSourceNodeType(ui::TreeItem node = 0) const;
  bool IsNotSourceNode(ui::TreeItem node = 0) const;
  bool IsFolderNode(ui::TreeItem node = 0) const;
  bool IsStoreRootFolder(ui::TreeItem node = 0) const;
  bool AnyDirectoryHasFiles() const;
  int CountChildren(ui::TreeItem node) const;
  void DeleteNode(ui::TreeItem node);

  // Walks upward, never testing a top-level node unless the walk starts there.
  ui::TreeItem FindAncestorOfType(int type) const;       // from the selection; the top level when none
  ui::TreeItem NearestOfType(ui::TreeItem node, int type) const;  // null when none below the top level
  int CountSourceChildren() const;
  int GetSelectedStoreNode(ui::TreeItem& store) const;
  int FindStoreAndTopFolder(ui::TreeItem node, ui::TreeItem& topFolder, ui::TreeItem& store) const;
  std::string GetEDBFilePathOfItem(ui::TreeItem node = 0) const;
  std::string GetBackupFilePathOfItem(ui::TreeItem node = 0) const;
  // The node through which a run over this selection reaches the backup-store session: the node
  // itself when it lies in a backup PST file, the first backup PST file node of a backup
  // directory node (a directory lies in no file, yet its files are what it restores), else null.
  ui::TreeItem GetSessionNodeOfItem(ui::TreeItem node = 0) const;
  std::string GetOSTFilePathOfItem(ui::TreeItem node = 0) const;

  // Folder paths below the store root folder (with the classes of the same levels), and from the
  // store root folder on. Images decide; a null node gives an empty path.
  std::string GetFolderPath(ui::TreeItem node, std::string& classes) const;
  std::string GetFolderPathWithStoreRoot(ui::TreeItem node) const;

  // Reactions of the control.
  void OnSelectionChanged(ui::TreeItem node);
  void OnLeftClick();
  void ExpandOnDemand(ui::TreeItem node);
  void ReloadSubFolders(ui::TreeItem node);
  void RefreshSelected();
  // The Refresh command's text; true when it is enabled.
  bool GetRefreshText(ui::TreeItem node, std::string& text) const;

  bool IsSearchOpen() const { return searchOpen_; }
  void SetSearchOpen(bool open) { searchOpen_ = open; }

 private:
  ui::TreeItem Resolve(ui::TreeItem node) const { return node ? node : tree_.GetSelectedItem(); }
  bool IsTopLevel(ui::TreeItem node) const { return node != 0 && tree_.GetParentItem(node) == 0; }
  std::string TextOfNearest(ui::TreeItem node, int type) const;

  ui::TreeModel& tree_;
  IRestoreFrame* frame_;
  bool searchOpen_ = false;
};

}  // namespace restore
