#pragma once
// The items of a tree control: text, normal and selected image, item data, bold state, check
// state, expansion and selection, with the walks the consoles make over their folder trees.
//
// Loading on demand: an item that stands for children not read yet gets a placeholder child, an
// item with empty text; it shows an expand button, and the owner replaces it when the item is
// first opened (HasPlaceholder tells it so).
//
// A tree model belongs to the user-interface thread. Workers that fill or read a tree hand their
// calls to that thread (SendToUiThread), as they would send messages to the control.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

using TreeItem = uint64_t;  // 0 names no item; as a parent it stands for the top level

enum class TreeInsert { Last, First, Sorted };

struct TreeChange {
  enum Kind { Inserted, Deleted, Changed, Expanded, Selected, Cleared };
  Kind kind = Changed;
  TreeItem item = 0;
};

class TreeModel {
 public:
  TreeModel();
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;

  // Sorted insertion places the item after every sibling whose text does not sort after it,
  // without regard to case. Returns 0 when the parent does not exist.
  TreeItem InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent = 0,
                      TreeInsert where = TreeInsert::Last);
  // Deletes the item with everything below it; a deleted selection leaves no item selected.
  bool DeleteItem(TreeItem item);
  void DeleteAllItems();
  bool Exists(TreeItem item) const;

  std::string GetItemText(TreeItem item) const;
  bool SetItemText(TreeItem item, const std::string& text);
  int GetItemImage(TreeItem item) const;
  int GetItemSelectedImage(TreeItem item) const;
  bool SetItemImage(TreeItem item, int image, int selectedImage);
  int64_t GetItemData(TreeItem item) const;
  bool SetItemData(TreeItem item, int64_t data);
  bool IsBold(TreeItem item) const;
  bool SetBold(TreeItem item, bool bold);

  // Walks. The root is the first top-level item.
  TreeItem GetRootItem() const;
  TreeItem GetParentItem(TreeItem item) const;
  TreeItem GetChildItem(TreeItem item) const;  // the first child
  TreeItem GetNextSiblingItem(TreeItem item) const;
  TreeItem GetPrevSiblingItem(TreeItem item) const;
  std::vector<TreeItem> GetChildren(TreeItem parent) const;
  std::size_t GetChildCount(TreeItem parent) const;
  std::size_t GetIndexInParent(TreeItem item) const;
  std::size_t GetCount() const;
  // Items whose ancestors are all expanded, top to bottom.
  std::vector<TreeItem> GetVisibleItems() const;

  bool Expand(TreeItem item, bool expand);
  bool IsExpanded(TreeItem item) const;
  bool SelectItem(TreeItem item);  // 0 clears the selection
  TreeItem GetSelectedItem() const;

  // Check boxes: 0 unchecked, 1 checked.
  bool SetCheck(TreeItem item, bool checked);
  bool GetCheck(TreeItem item) const;
  // Sets every descendant of the item, not the item itself.
  void SetCheckRecursive(TreeItem item, bool checked);
  bool HasCheckedDescendant(TreeItem item) const;
  // With propagation, a check the user changes is copied to every descendant.
  void SetPropagateChecks(bool propagate);
  bool GetPropagateChecks() const { return propagate_; }
  // The user clicked the item's check box or pressed the space bar on it: the new state goes to
  // every descendant while checks propagate, and always to the item's placeholder.
  void ToggleCheckByUser(TreeItem item);

  // Loading on demand.
  TreeItem AddPlaceholder(TreeItem parent);
  bool HasPlaceholder(TreeItem item) const;

  // Told of every change, for the view that mirrors the model.
  void SetListener(std::function<void(const TreeChange&)> listener);

 private:
  struct Node {
    TreeItem id = 0;
    TreeItem parent = 0;
    std::vector<TreeItem> children;
    std::string text;
    int image = -1;
    int selectedImage = -1;
    int64_t data = 0;
    bool bold = false;
    bool checked = false;
    bool expanded = false;
  };
  Node* Find(TreeItem item);
  const Node* Find(TreeItem item) const;
  std::vector<TreeItem>& SiblingsOf(TreeItem parent);
  const std::vector<TreeItem>* SiblingsOf(TreeItem parent) const;
  void Tell(TreeChange::Kind kind, TreeItem item);
  void Erase(TreeItem item);

  std::unordered_map<TreeItem, Node> nodes_;
  std::vector<TreeItem> top_;
  TreeItem nextId_ = 1;
  TreeItem selected_ = 0;
  bool propagate_ = false;
  std::function<void(const TreeChange&)> listener_;
};

}  // namespace ui
