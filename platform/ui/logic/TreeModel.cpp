/*
 * Keeps a tree as a map from item numbers to nodes; a node holds its parent's number and the
 * ordered numbers of its children, and a separate list holds the top level. Numbers only count up,
 * also across DeleteAllItems, so a number kept after its item was deleted fails the lookup instead
 * of naming another item. One listener hears of a change after it is made, except for a deletion,
 * which is told first; item data changes silently.
 */
#include "platform/ui/logic/TreeModel.h"

#include <algorithm>

#include "platform/win/Text.h"

namespace ui {

TreeModel::TreeModel() = default;

TreeModel::Node* TreeModel::Find(TreeItem item) {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

const TreeModel::Node* TreeModel::Find(TreeItem item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<TreeItem>& TreeModel::SiblingsOf(TreeItem parent) {
  // An unknown parent throws here, so callers make sure of it first; the const overload answers
  // with null instead.
  return parent == 0 ? top_ : nodes_.at(parent).children;
}

const std::vector<TreeItem>* TreeModel::SiblingsOf(TreeItem parent) const {
  if (parent == 0) return &top_;
  const Node* node = Find(parent);
  return node ? &node->children : nullptr;
}

void TreeModel::Tell(TreeChange::Kind kind, TreeItem item) {
  if (listener_) listener_(TreeChange{kind, item});
}

TreeItem TreeModel::InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent,
                               TreeInsert where) {
  if (parent != 0 && !Find(parent)) return 0;
  Node node;
  node.id = nextId_++;
  node.parent = parent;
  node.text = text;
  node.image = image;
  node.selectedImage = selectedImage;
  auto& siblings = SiblingsOf(parent);
  auto pos = siblings.end();
  if (where == TreeInsert::First) {
    pos = siblings.begin();
  } else if (where == TreeInsert::Sorted) {
    // The search stops at the first sibling that sorts after the new text, so equal texts stay in
    // order of insertion: "b" goes between "B" and "c". The result is sorted only if the siblings
    // already were.
    pos = std::find_if(siblings.begin(), siblings.end(),
                       [&](TreeItem s) { return win::CompareNoCase(nodes_.at(s).text, text) > 0; });
  }
  const TreeItem id = node.id;
  siblings.insert(pos, id);
  nodes_.emplace(id, std::move(node));
  // Told once the item is in both the sibling list and the map, so the listener can look it up at
  // once.
  Tell(TreeChange::Inserted, id);
  return id;
}

// Removes the item and its descendants from the map, children first, and drops the selection if it
// is among them. The parent's child list is left alone: DeleteItem unlinks the top of the branch,
// and the lists below go with their nodes. The listener hears nothing of the descendants.
void TreeModel::Erase(TreeItem item) {
  Node* node = Find(item);
  if (!node) return;
  for (TreeItem child : std::vector<TreeItem>(node->children)) Erase(child);
  if (selected_ == item) selected_ = 0;
  nodes_.erase(item);
}

bool TreeModel::DeleteItem(TreeItem item) {
  Node* node = Find(item);
  if (!node) return false;
  // The view removes the item (and so its children) first, while the model still knows them.
  Tell(TreeChange::Deleted, item);
  // The parent is read through node, so the unlinking must come before Erase destroys it. For the
  // same reason the listener must not delete this item while it is being told.
  auto& siblings = SiblingsOf(node->parent);
  siblings.erase(std::find(siblings.begin(), siblings.end(), item));
  Erase(item);
  return true;
}

void TreeModel::DeleteAllItems() {
  nodes_.clear();
  top_.clear();
  selected_ = 0;
  // One notice stands for all items; neither the deletions nor the lost selection are told singly.
  Tell(TreeChange::Cleared, 0);
}

bool TreeModel::Exists(TreeItem item) const { return Find(item) != nullptr; }

std::string TreeModel::GetItemText(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->text : std::string();
}

bool TreeModel::SetItemText(TreeItem item, const std::string& text) {
  Node* node = Find(item);
  if (!node) return false;
  node->text = text;
  Tell(TreeChange::Changed, item);
  return true;
}

int TreeModel::GetItemImage(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->image : -1;
}

int TreeModel::GetItemSelectedImage(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->selectedImage : -1;
}

bool TreeModel::SetItemImage(TreeItem item, int image, int selectedImage) {
  Node* node = Find(item);
  if (!node) return false;
  node->image = image;
  node->selectedImage = selectedImage;
  Tell(TreeChange::Changed, item);
  return true;
}

int64_t TreeModel::GetItemData(TreeItem item) const {
  const Node* node = Find(item);
  // 0 is also the value of an item whose data was never set; Exists tells the two cases apart.
  return node ? node->data : 0;
}

bool TreeModel::SetItemData(TreeItem item, int64_t data) {
  Node* node = Find(item);
  if (!node) return false;
  node->data = data;
  return true;
}

bool TreeModel::IsBold(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->bold;
}

bool TreeModel::SetBold(TreeItem item, bool bold) {
  Node* node = Find(item);
  if (!node) return false;
  node->bold = bold;
  Tell(TreeChange::Changed, item);
  return true;
}

TreeItem TreeModel::GetRootItem() const { return top_.empty() ? 0 : top_.front(); }

TreeItem TreeModel::GetParentItem(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->parent : 0;
}

TreeItem TreeModel::GetChildItem(TreeItem item) const {
  const Node* node = Find(item);
  return node && !node->children.empty() ? node->children.front() : 0;
}

TreeItem TreeModel::GetNextSiblingItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return 0;
  // This needs no null test: children are erased before their parent, so the parent of a known
  // item is known too, or is 0. The search is linear, so for a walk over many siblings GetChildren
  // is cheaper than repeated calls here.
  const auto* siblings = SiblingsOf(node->parent);
  auto it = std::find(siblings->begin(), siblings->end(), item);
  return (it != siblings->end() && std::next(it) != siblings->end()) ? *std::next(it) : 0;
}

TreeItem TreeModel::GetPrevSiblingItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return 0;
  const auto* siblings = SiblingsOf(node->parent);
  auto it = std::find(siblings->begin(), siblings->end(), item);
  return (it != siblings->end() && it != siblings->begin()) ? *std::prev(it) : 0;
}

std::vector<TreeItem> TreeModel::GetChildren(TreeItem parent) const {
  const auto* siblings = SiblingsOf(parent);
  // A copy, so the caller may insert or delete items while looping over it.
  return siblings ? *siblings : std::vector<TreeItem>();
}

std::size_t TreeModel::GetChildCount(TreeItem parent) const {
  const auto* siblings = SiblingsOf(parent);
  return siblings ? siblings->size() : 0;
}

std::size_t TreeModel::GetIndexInParent(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return 0;
  const auto* siblings = SiblingsOf(node->parent);
  return static_cast<std::size_t>(std::find(siblings->begin(), siblings->end(), item) - siblings->begin());
}

// Placeholders are counted like other items.
std::size_t TreeModel::GetCount() const { return nodes_.size(); }

std::vector<TreeItem> TreeModel::GetVisibleItems() const {
  std::vector<TreeItem> out;
  // An item is added before its children, which gives the order on screen. A collapsed item hides
  // its whole branch, even where items inside it are still marked expanded.
  std::function<void(const std::vector<TreeItem>&)> walk = [&](const std::vector<TreeItem>& items) {
    for (TreeItem item : items) {
      out.push_back(item);
      const Node& node = nodes_.at(item);
      if (node.expanded) walk(node.children);
    }
  };
  walk(top_);
  return out;
}

bool TreeModel::Expand(TreeItem item, bool expand) {
  Node* node = Find(item);
  if (!node) return false;
  // An unchanged state succeeds without a notice, so a view that reports its own expansion back to
  // the model does not start another round. SelectItem does the same for the selection.
  if (node->expanded == expand) return true;
  node->expanded = expand;
  Tell(TreeChange::Expanded, item);
  return true;
}

bool TreeModel::IsExpanded(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->expanded;
}

bool TreeModel::SelectItem(TreeItem item) {
  if (item != 0 && !Find(item)) return false;
  if (selected_ == item) return true;
  selected_ = item;
  Tell(TreeChange::Selected, item);
  return true;
}

TreeItem TreeModel::GetSelectedItem() const { return selected_; }

bool TreeModel::SetCheck(TreeItem item, bool checked) {
  Node* node = Find(item);
  if (!node) return false;
  // Only a real change is told, which spares the view a notice for each item that a recursive call
  // finds already in the wanted state.
  if (node->checked != checked) {
    node->checked = checked;
    Tell(TreeChange::Changed, item);
  }
  return true;
}

bool TreeModel::GetCheck(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->checked;
}

void TreeModel::SetCheckRecursive(TreeItem item, bool checked) {
  const Node* node = Find(item);
  if (!node) return;
  // The loop runs over a copy because SetCheck calls the listener, which might add or delete
  // children. It descends below a child that already has the state, since items further down may
  // differ.
  for (TreeItem child : std::vector<TreeItem>(node->children)) {
    SetCheck(child, checked);
    SetCheckRecursive(child, checked);
  }
}

bool TreeModel::HasCheckedDescendant(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return false;
  // The item's own check does not count, and the search ends at the first checked item it meets.
  for (TreeItem child : node->children)
    if (nodes_.at(child).checked || HasCheckedDescendant(child)) return true;
  return false;
}

void TreeModel::SetPropagateChecks(bool propagate) { propagate_ = propagate; }

void TreeModel::ToggleCheckByUser(TreeItem item) {
  if (!Find(item)) return;
  // The new state is taken from the clicked item alone and handed down as it is, whatever mix of
  // checks its descendants had.
  const bool checked = !GetCheck(item);
  SetCheck(item, checked);
  if (propagate_) {
    // A placeholder is a child like the others, so this reaches it as well.
    SetCheckRecursive(item, checked);
  } else if (HasPlaceholder(item)) {
    // The placeholder stands for the children nobody has seen yet: they follow the item's check,
    // so no check of the user's is kept where nothing shows it.
    SetCheck(GetChildItem(item), checked);
  }
}

// The placeholder is an ordinary item, told to the listener like the rest; its empty text is what
// marks it. It is added at the end while HasPlaceholder looks at the first child only, so the
// parent should have no children yet.
TreeItem TreeModel::AddPlaceholder(TreeItem parent) { return InsertItem(std::string(), -1, -1, parent); }

bool TreeModel::HasPlaceholder(TreeItem item) const {
  TreeItem first = GetChildItem(item);
  return first != 0 && GetItemText(first).empty();
}

void TreeModel::SetListener(std::function<void(const TreeChange&)> listener) { listener_ = std::move(listener); }

}  // namespace ui
