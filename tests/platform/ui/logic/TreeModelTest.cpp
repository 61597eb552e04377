/*
 * Exercises the tree model without a control: walking, sorted insertion, placeholders, deletion,
 * expansion and checks. The fixture builds a small tree before each test and records the model's
 * change notices in a vector. Items are handles, and 0 means no item, both as a failed insertion
 * and as the end of a walk. Tests that look at the notices clear the vector first, since building
 * the tree comes after the listener is set.
 */
#include "platform/ui/logic/TreeModel.h"

#include <gtest/gtest.h>

namespace {

using ui::TreeItem;
using ui::TreeModel;

// Root "Backup Directory" > dir > store (with placeholder), and a folder branch Inbox > Sub.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.SetListener([this](const ui::TreeChange& c) { changes.push_back(c); });
    root = model.InsertItem("Backup Directory", 16, 16);
    dir = model.InsertItem("Backups - (/data)", 17, 17, root);
    store = model.InsertItem("/data/a.pst", 25, 25, dir);
    // Leaves store with a child that stands for content not loaded yet, while inbox gets a real
    // child. The placeholder tests compare the two.
    model.AddPlaceholder(store);
    inbox = model.InsertItem("Inbox", 3, 3, dir);
    sub = model.InsertItem("Sub", 10, 10, inbox);
  }
  TreeModel model;
  std::vector<ui::TreeChange> changes;
  TreeItem root = 0, dir = 0, store = 0, inbox = 0, sub = 0;
};

TEST_F(TreeTest, WalksAndSortedInsertion) {
  EXPECT_EQ(model.GetRootItem(), root);
  EXPECT_EQ(model.GetParentItem(sub), inbox);
  EXPECT_EQ(model.GetChildItem(dir), store);
  EXPECT_EQ(model.GetNextSiblingItem(store), inbox);
  EXPECT_EQ(model.GetPrevSiblingItem(inbox), store);
  EXPECT_EQ(model.GetNextSiblingItem(inbox), 0u);
  EXPECT_EQ(model.InsertItem("x", 0, 0, 999), 0u);  // no such parent

  TreeItem parent = model.InsertItem("sorted", 0, 0);
  for (const char* name : {"delta", "Alpha", "charlie", "bravo", "alpha"})
    model.InsertItem(name, 0, 0, parent, ui::TreeInsert::Sorted);
  std::vector<std::string> names;
  for (TreeItem c : model.GetChildren(parent)) names.push_back(model.GetItemText(c));
  // The names went in with delta first, so the order comes from the Sorted insertion and not from
  // the calls.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(model.GetIndexInParent(model.GetChildren(parent)[2]), 2u);
}

TEST_F(TreeTest, PlaceholdersMarkChildrenNotLoaded) {
  EXPECT_TRUE(model.HasPlaceholder(store));
  EXPECT_FALSE(model.HasPlaceholder(inbox));  // its first child has text
  EXPECT_FALSE(model.HasPlaceholder(sub));    // no children
  // The first child is the placeholder itself. It is deleted before the real folder goes in, as
  // the loading of a branch would do.
  model.DeleteItem(model.GetChildItem(store));
  model.InsertItem("Root - Mailbox", 12, 12, store);
  EXPECT_FALSE(model.HasPlaceholder(store));
}

TEST_F(TreeTest, DeletingAnItemTakesItsBranchAndTheSelection) {
  model.SelectItem(sub);
  changes.clear();
  EXPECT_TRUE(model.DeleteItem(inbox));
  // One notice covers the whole branch: sub goes along with inbox without a notice of its own, so
  // a listener has to drop the descendants itself.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, ui::TreeChange::Deleted);
  EXPECT_FALSE(model.Exists(sub));
  // The selected item was inside the deleted branch, and the selection falls back to none instead
  // of keeping a dead handle.
  EXPECT_EQ(model.GetSelectedItem(), 0u);
  EXPECT_EQ(model.GetChildCount(dir), 1u);
  model.DeleteAllItems();
  EXPECT_EQ(model.GetCount(), 0u);
  EXPECT_EQ(model.GetRootItem(), 0u);
}

TEST_F(TreeTest, VisibleItemsFollowExpansion) {
  EXPECT_EQ(model.GetVisibleItems(), (std::vector<TreeItem>{root}));
  model.Expand(root, true);
  model.Expand(dir, true);
  // The child of store is not listed, because store itself was not expanded.
  EXPECT_EQ(model.GetVisibleItems(), (std::vector<TreeItem>{root, dir, store, inbox}));
  model.Expand(inbox, true);
  model.Expand(dir, false);
  // inbox is still marked expanded, but a collapsed ancestor hides the whole branch below it.
  EXPECT_EQ(model.GetVisibleItems(), (std::vector<TreeItem>{root, dir}));
}

TEST_F(TreeTest, ChecksCopyDownOnlyWithPropagation) {
  struct Case {
    bool propagate;
    bool subChecked;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    // Both calls are needed for a clean start, as the recursive one skips the item it is given. If
    // dir stayed checked from the previous case, the toggle would clear it.
    model.SetCheck(dir, false);
    model.SetCheckRecursive(dir, false);
    model.SetPropagateChecks(c.propagate);
    model.ToggleCheckByUser(dir);
    EXPECT_TRUE(model.GetCheck(dir));
    EXPECT_EQ(model.GetCheck(sub), c.subChecked);
    // The item's own check does not count: without propagation dir is checked and the answer is
    // still false.
    EXPECT_EQ(model.HasCheckedDescendant(dir), c.subChecked);
  }
  // SetCheckRecursive leaves the item itself alone.
  model.SetCheck(inbox, false);
  model.SetCheckRecursive(inbox, true);
  EXPECT_FALSE(model.GetCheck(inbox));
  EXPECT_TRUE(model.GetCheck(sub));
  EXPECT_FALSE(model.HasCheckedDescendant(sub));
}

TEST_F(TreeTest, APlaceholderFollowsItsItemsCheckAlways) {
  // The placeholder of an item never opened stands for folders nobody has seen: no check of the
  // user's may stay there once the item shows another.
  const TreeItem closed = model.InsertItem("closed.pst", 0, 0, dir);
  const TreeItem placeholder = model.AddPlaceholder(closed);
  // Starts with propagation off, where ordinary children would be left alone and the placeholder
  // must follow even so.
  for (bool propagate : {false, true}) {
    SCOPED_TRACE(propagate);
    model.SetPropagateChecks(propagate);
    model.ToggleCheckByUser(closed);
    EXPECT_TRUE(model.GetCheck(closed));
    EXPECT_TRUE(model.GetCheck(placeholder));
    // The second toggle tests the way back and also leaves both items unchecked for the next
    // round.
    model.ToggleCheckByUser(closed);
    EXPECT_FALSE(model.GetCheck(closed));
    EXPECT_FALSE(model.HasCheckedDescendant(closed));
  }
}

}  // namespace
