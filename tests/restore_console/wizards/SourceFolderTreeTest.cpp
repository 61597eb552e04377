// The source folder check tree and the source-folder page over the console's fixture folder tree:
// what a fill copies and checks, propagation, placeholders loaded once with their state, paths,
// the public-folder mapping, and the page's Next and custom selection.
#include "restore_console/tree/SourceFolderTree.h"

#include <gtest/gtest.h>

#include "restore_console/wizards/SourceFolderPage.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;
using tree_test::FixtureNodes;

// Loads a never-opened PST file node as the console does: the placeholder gives way to folders.
class LoadingFrame : public tree_test::FakeFrame {
 public:
  explicit LoadingFrame(ui::TreeModel& main) : main_(main), logic_(main) {}
  // The base call records the request in calls before anything changes, and Loads() counts it
  // there. Only an item whose first child has an empty text is filled: that child goes, and Root,
  // Sent Items and 2019 come in its place. An item without children, or one already loaded, is
  // left as it is, so a second request adds no duplicates.
  void LoadSubFolders(ui::TreeItem item, std::string text, bool reportErrors) override {
    FakeFrame::LoadSubFolders(item, text, reportErrors);
    const ui::TreeItem first = main_.GetChildItem(item);
    if (!first || !main_.GetItemText(first).empty()) return;
    main_.DeleteItem(first);
    const ui::TreeItem root = tree_test::Add(main_, item, "Root", 12);
    tree_test::Add(main_, tree_test::Add(main_, root, "Sent Items", 7), "2019", 10);
  }
  int GetSourceNodeType(ui::TreeItem item) override {
    return logic_.GetSourceNodeType(item ? item : main_.GetSelectedItem());
  }
  // item is both input and output: 0 is replaced by the main tree's selection before top and store
  // are looked up from it. The result is always null, so the page has only the items and the code
  // to go by.
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& top, ui::TreeItem& store,
                                                       int& code) override {
    if (!item) item = main_.GetSelectedItem();
    code = logic_.FindStoreAndTopFolder(item, top, store);
    return nullptr;
  }
  int Loads() const {
    int count = 0;
    // rfind from position 0 can match only at the start, so this is a prefix test whose bool adds
    // 1 or 0.
    for (const std::string& call : calls) count += call.rfind("LoadSubFolders", 0) == 0;
    return count;
  }

 private:
  ui::TreeModel& main_;
  CFoldersTreeLogic logic_;
};

// A test selects an item in main, fills, and then reads checks, texts and shape from copy, the
// model that the tree under test writes to. Handles of the two models are not interchangeable: n
// holds those of main, and CopyOf turns one into its counterpart in copy.
class SourceFolderTreeTest : public ::testing::Test {
 protected:
  SourceFolderTreeTest() : n(tree_test::BuildFixtureTree(main)), frame(main), tree(copy) {
    tree.SetMainTree(&main, &frame);
  }
  // The copy of a main-tree item, found through the item data every copy carries.
  ui::TreeItem CopyOf(ui::TreeItem mainItem) const {
    // Depth-first walk without recursion: the first child, else the next sibling, else the next
    // sibling of the nearest ancestor that has one. In a tree of one.pst alone, the inner loop
    // climbs from the last folder, Projects, past Inbox, Root and the file until the parent is 0.
    // That ends both loops, and an item that was not copied gives 0.
    for (ui::TreeItem item = copy.GetRootItem(); item;) {
      if (tree.MainItemOf(item) == mainItem) return item;
      ui::TreeItem next = copy.GetChildItem(item);
      while (!next && item) {
        next = copy.GetNextSiblingItem(item);
        if (!next) item = copy.GetParentItem(item);
      }
      item = next;
    }
    return 0;
  }
  // Lists parents before their children. The walk starts below the root and never lists it, so a
  // check on the root alone gives an empty list; a checked placeholder would appear as an empty
  // text.
  std::vector<std::string> Checked() const {
    std::vector<std::string> texts;
    std::function<void(ui::TreeItem)> walk = [&](ui::TreeItem item) {
      for (ui::TreeItem child : copy.GetChildren(item)) {
        if (copy.GetCheck(child)) texts.push_back(copy.GetItemText(child));
        walk(child);
      }
    };
    walk(copy.GetRootItem());
    return texts;
  }
  // What the user cannot see is checked: a checked item (a placeholder's check is its item's)
  // whose nearest shown item, itself or above it, is not checked.
  std::vector<std::string> HiddenChecks() const {
    std::vector<std::string> hidden;
    // shown is item itself while the user can see it, else its nearest visible ancestor. Once a
    // level is hidden, shown no longer equals item, so everything deeper is judged by that same
    // ancestor.
    std::function<void(ui::TreeItem, ui::TreeItem)> walk = [&](ui::TreeItem item, ui::TreeItem shown) {
      const bool itemShown = shown == item;
      for (ui::TreeItem child : copy.GetChildren(item)) {
        // A child is visible if its parent is visible and expanded and the child has a text. With
        // Inbox closed, a checked Projects is judged by Inbox: accepted if Inbox is checked,
        // listed as hidden if not. A placeholder has no text, so it is never visible itself.
        const ui::TreeItem childShown = itemShown && copy.IsExpanded(item) && !copy.GetItemText(child).empty() ? child : shown;
        if (copy.GetCheck(child) && !copy.GetCheck(childShown))
          hidden.push_back(copy.GetItemText(child).empty() ? "placeholder of " + copy.GetItemText(item) : copy.GetItemText(child));
        walk(child, childShown);
      }
    };
    if (const ui::TreeItem root = copy.GetRootItem()) walk(root, root);
    return hidden;
  }

  // Members are built in this order: n comes from filling main, frame keeps a reference to main,
  // and tree works on copy. So main must stand before n and frame, and copy before tree.
  ui::TreeModel main;
  FixtureNodes n;
  LoadingFrame frame;
  ui::TreeModel copy;
  CSourceFolderTree tree;
};

TEST_F(SourceFolderTreeTest, FillCopiesTheStoreAndChecksTheSelectedFolderWithItsSubFolders) {
  main.SelectItem(n.inbox);
  // Propagation has to be on before the fill, because the fill itself checks Inbox and takes
  // Projects along only then.
  tree.SetCheckSubFolders(true);
  ASSERT_TRUE(tree.FillFromSourceLoaded(0));
  EXPECT_TRUE(tree.IsReady());
  const ui::TreeItem root = copy.GetRootItem();
  EXPECT_EQ(tree.MainItemOf(root), n.one);
  EXPECT_EQ(copy.GetItemText(root), "/backups/alpha/one.pst");
  EXPECT_EQ(copy.GetItemImage(CopyOf(n.calendar)), 1);
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Inbox", "Projects"}));
  EXPECT_TRUE(copy.IsExpanded(root));
  EXPECT_EQ(copy.GetCount(), 5u);  // one.pst, Root, Calendar, Inbox, Projects; nothing of two.pst
}

// What a wizard restores is what its tree shows checked: whatever the main tree's selection and
// whichever fill, the checked item is opened to and carries the caret, and no check hides in a
// closed branch or in the placeholder of a file that was never opened.
TEST_F(SourceFolderTreeTest, EveryFillShowsWhatItChecked) {
  // selected is a pointer to member, so the table can name a fixture node whose handle
  // n.*c.selected reads later. whole picks FillFromSource over FillFromSourceLoaded, and caret is
  // the text of the item the fill must check and select. Selecting one.pst or alpha lands on the
  // folder Root below, while two.pst keeps the caret itself, as its only child is a placeholder.
  const struct {
    ui::TreeItem FixtureNodes::*selected;
    int kind;
    bool whole;
    const char* caret;
  } cases[] = {
      {&FixtureNodes::projects, kNodeBackupDirectory, false, "Projects"},
      {&FixtureNodes::projects, kNodeBackupDirectory, true, "Projects"},
      {&FixtureNodes::projects, 0, false, "Projects"},
      {&FixtureNodes::calendar, kNodeBackupDirectory, false, "Calendar"},
      {&FixtureNodes::one, kNodeBackupDirectory, false, "Root"},
      {&FixtureNodes::two, kNodeBackupDirectory, false, "/backups/alpha/two.pst"},
      {&FixtureNodes::alpha, kNodeBackupDirectory, false, "Root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(main.GetItemText(n.*c.selected) + (c.whole ? " whole" : " loaded") + " kind " + std::to_string(c.kind));
    copy.DeleteAllItems();
    main.SelectItem(n.*c.selected);
    tree.SetCheckSubFolders(true);
    ASSERT_TRUE(c.whole ? tree.FillFromSource(false, c.kind) : tree.FillFromSourceLoaded(c.kind));
    const ui::TreeItem caret = copy.GetSelectedItem();
    ASSERT_NE(caret, 0u);
    EXPECT_EQ(copy.GetItemText(caret), c.caret);
    EXPECT_TRUE(copy.GetCheck(caret));
    for (ui::TreeItem up = copy.GetParentItem(caret); up; up = copy.GetParentItem(up)) EXPECT_TRUE(copy.IsExpanded(up));
    EXPECT_EQ(HiddenChecks(), std::vector<std::string>{});
    // With sub-folder checking off, a click changes one item, and what stays checked still shows.
    tree.SetCheckSubFolders(false);
    // The three clicks on the caret turn it off, on and off. This first one takes only the caret's
    // own check: for Root, the checks on Calendar, Inbox and Projects must then be visible by
    // themselves, and for two.pst a check left on the placeholder would be listed as hidden.
    tree.OnCheckClicked(caret);
    EXPECT_FALSE(copy.GetCheck(caret));
    EXPECT_EQ(HiddenChecks(), std::vector<std::string>{});
    // Checks the caret again so that the next click is an uncheck; otherwise it would check the
    // whole branch.
    tree.OnCheckClicked(caret);
    // Unchecking what shows checked leaves nothing to restore.
    tree.SetCheckSubFolders(true);
    tree.OnCheckClicked(caret);
    EXPECT_EQ(Checked(), std::vector<std::string>{});
    EXPECT_FALSE(tree.AnyItemChecked());
  }
}

TEST_F(SourceFolderTreeTest, NoMainTreeOrNoSelectionLeavesTheTreeEmptyAndNotReady) {
  CSourceFolderTree orphan(copy);
  EXPECT_FALSE(orphan.FillFromSourceLoaded(0));
  ui::TreeModel empty;
  orphan.SetMainTree(&empty, &frame);
  EXPECT_FALSE(orphan.FillFromSource(true, 0));
  EXPECT_FALSE(orphan.IsReady());
  EXPECT_EQ(copy.GetCount(), 0u);
  EXPECT_FALSE(orphan.AnyItemChecked());
}

TEST_F(SourceFolderTreeTest, ClicksPropagateOnlyWhileSubFolderCheckingIsOn) {
  main.SelectItem(n.calendar);
  tree.SetCheckSubFolders(true);
  ASSERT_TRUE(tree.FillFromSourceLoaded(0));
  tree.OnCheckClicked(CopyOf(n.storeRoot));
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Root", "Calendar", "Inbox", "Projects"}));
  // Propagation goes down and not up: Projects loses its check with Inbox, while Root above them
  // keeps its own.
  tree.OnCheckClicked(CopyOf(n.inbox));
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Root", "Calendar"}));

  tree.SetCheckSubFolders(false);
  // Now one click changes one item: Root goes off while Calendar stays on, and Inbox then goes on
  // without Projects.
  tree.OnCheckClicked(CopyOf(n.storeRoot));
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Calendar"}));
  tree.OnCheckClicked(CopyOf(n.inbox));
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Calendar", "Inbox"}));
}

TEST_F(SourceFolderTreeTest, PlaceholderFoldersLoadOnceAndTakeThePlaceholdersState) {
  main.SelectItem(n.alpha);
  tree.SetCheckSubFolders(true);
  ASSERT_TRUE(tree.FillFromSourceLoaded(kNodeBackupDirectory));
  EXPECT_EQ(tree.MainItemOf(copy.GetRootItem()), n.alpha);
  // The walk lands on the first store's first folder, which is checked with everything below.
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Root", "Calendar", "Inbox", "Projects"}));

  const ui::TreeItem two = CopyOf(n.two);
  tree.OnCheckClicked(two);  // checks the placeholder too
  tree.ExpandSourceItem(two, true);
  // The load is requested for n.two, the main tree's item, and not for its copy: the folders
  // appear in main, and the copy takes them from there.
  EXPECT_EQ(frame.calls.back(), "LoadSubFolders " + std::to_string(n.two) + " /backups/alpha/two.pst 1");
  const ui::TreeItem root = copy.GetChildItem(two);
  ASSERT_EQ(copy.GetItemText(root), "Root");
  EXPECT_TRUE(copy.GetCheck(root));
  EXPECT_TRUE(copy.GetCheck(copy.GetChildItem(copy.GetChildItem(root))));  // 2019 below Sent Items
  tree.ExpandSourceItem(two, true);
  EXPECT_EQ(frame.Loads(), 1);
  EXPECT_EQ(copy.GetChildCount(two), 1u);
  EXPECT_TRUE(tree.IsReady());
}

TEST_F(SourceFolderTreeTest, UncheckedPlaceholderGivesUncheckedFolders) {
  main.SelectItem(n.two);
  ASSERT_TRUE(tree.FillFromSource(false, 0));  // propagation off: only the root gets the check
  EXPECT_TRUE(copy.GetCheck(copy.GetRootItem()));
  EXPECT_FALSE(tree.AnyItemChecked());
  // The new folders follow the placeholder and not the file: two.pst is checked here but its
  // placeholder is not, so Root, Sent Items and 2019 arrive unchecked.
  tree.ExpandSourceItem(copy.GetRootItem(), false);
  EXPECT_EQ(frame.Loads(), 1);
  EXPECT_EQ(Checked(), std::vector<std::string>{});
  EXPECT_EQ(copy.GetItemText(copy.GetChildItem(copy.GetRootItem())), "Root");
}

TEST_F(SourceFolderTreeTest, WholeSourceFillLoadsTheUnopenedStoreFirst) {
  main.SelectItem(n.two);
  tree.SetCheckSubFolders(true);
  ASSERT_TRUE(tree.FillFromSource(true, 0));
  EXPECT_EQ(frame.Loads(), 1);
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Root", "Sent Items", "2019"}));
  const ui::TreeItem sent = copy.GetChildItem(copy.GetChildItem(copy.GetRootItem()));
  std::string classes;
  EXPECT_EQ(tree.GetFolderPath(copy.GetChildItem(sent), classes), "Sent Items<<VSFOLDERTag>>2019");
  EXPECT_EQ(classes, "IPF.Note<<VSFOLDERTag>>IPF.Note");
}

TEST_F(SourceFolderTreeTest, WholeSourceFillOfABackupDirectoryKeepsDirectoryFileAndStore) {
  // The directory above, the selection's file below it with its store: the order the workers
  // walk. A file never opened is loaded first; the directory itself gives all its files.
  const struct {
    ui::TreeItem FixtureNodes::*selected;
    // level1 is what stands directly under the directory: the selection's own file, or both files
    // when the directory itself is selected. An empty checked list means that the checks are not
    // compared, not that there are none.
    std::vector<std::string> level1;
    std::vector<std::string> checked;
    int loads;
  } cases[] = {
      {&FixtureNodes::inbox, {"/backups/alpha/one.pst"}, {"Inbox", "Projects"}, 0},
      // The never-opened file shows checked itself, and its folders take its check when loaded.
      {&FixtureNodes::two, {"/backups/alpha/two.pst"}, {"/backups/alpha/two.pst", "Root", "Sent Items", "2019"}, 1},
      {&FixtureNodes::alpha, {"/backups/alpha/one.pst", "/backups/alpha/two.pst"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(main.GetItemText(n.*c.selected));
    copy.DeleteAllItems();
    // Calls pile up in frame over the whole test, so each case counts the difference. main is kept
    // as well: two.pst, loaded by the second case, is already open when the third one runs.
    const int loadsBefore = frame.Loads();
    main.SelectItem(n.*c.selected);
    tree.SetCheckSubFolders(true);
    ASSERT_TRUE(tree.FillFromSource(true, kNodeBackupDirectory));
    const ui::TreeItem root = copy.GetRootItem();
    EXPECT_EQ(tree.MainItemOf(root), n.alpha);
    std::vector<std::string> level1;
    for (ui::TreeItem file : copy.GetChildren(root)) level1.push_back(copy.GetItemText(file));
    EXPECT_EQ(level1, c.level1);
    EXPECT_EQ(frame.Loads() - loadsBefore, c.loads);
    if (!c.checked.empty()) {
      EXPECT_EQ(Checked(), c.checked);
    }
  }
}

TEST_F(SourceFolderTreeTest, CheckedQueriesIgnoreTheRootAndItsDirectChildrenAsTheySay) {
  main.SelectItem(n.inbox);
  ASSERT_TRUE(tree.FillFromSourceLoaded(0));
  for (ui::TreeItem item : {copy.GetRootItem(), CopyOf(n.storeRoot), CopyOf(n.inbox), CopyOf(n.projects)})
    copy.SetCheck(item, false);
  // From here one check is added at a time, from the root down. The root's own check counts for
  // neither query, a direct child such as the store's Root counts for AnyItemChecked alone, and a
  // check deeper down, as on Projects, also satisfies AnyFolderChecked.
  copy.SetCheck(copy.GetRootItem(), true);
  EXPECT_FALSE(tree.AnyItemChecked());
  copy.SetCheck(CopyOf(n.storeRoot), true);
  EXPECT_TRUE(tree.AnyItemChecked());
  EXPECT_FALSE(tree.AnyFolderChecked());
  copy.SetCheck(CopyOf(n.projects), true);
  EXPECT_TRUE(tree.AnyFolderChecked());
}

TEST_F(SourceFolderTreeTest, FolderPathsAndFolderNodes) {
  main.SelectItem(n.alpha);
  ASSERT_TRUE(tree.FillFromSourceLoaded(kNodeBackupDirectory));
  std::string classes = "unchanged";
  // The path drops everything down to and including the store's Root, so alpha, one.pst, Root,
  // Inbox, Projects becomes two names, and classes gets one entry for each of them in the same
  // order.
  EXPECT_EQ(tree.GetFolderPath(CopyOf(n.projects), classes), "Inbox<<VSFOLDERTag>>Projects");
  EXPECT_EQ(classes, "IPF.Note<<VSFOLDERTag>>IPF.Note");
  EXPECT_EQ(tree.GetFolderPath(CopyOf(n.calendar), classes), "Calendar");
  EXPECT_EQ(classes, "IPF.Appointment");
  // Calendar's class was written above, so the marker goes back in before the two calls that must
  // not touch it: neither the store's Root nor the directory has a folder path.
  classes = "unchanged";
  EXPECT_EQ(tree.GetFolderPath(CopyOf(n.storeRoot), classes), "");
  EXPECT_EQ(tree.GetFolderPath(copy.GetRootItem(), classes), "");
  EXPECT_EQ(classes, "unchanged");
  EXPECT_EQ(tree.GetFolderPathFromStore(CopyOf(n.projects)), "Root<<VSFOLDERTag>>Inbox<<VSFOLDERTag>>Projects");

  EXPECT_FALSE(tree.IsFolderNode(0));
  EXPECT_FALSE(tree.IsFolderNode(copy.GetRootItem()));  // the backup directory
  EXPECT_FALSE(tree.IsFolderNode(CopyOf(n.storeRoot)));
  EXPECT_TRUE(tree.IsFolderNode(CopyOf(n.inbox)));
}

TEST(SourceFolderMapping, PublicFolderMappingTable) {
  ui::TreeModel model;
  CSourceFolderTree tree(model);
  const std::string sep = "<<VSFOLDERTag>>";
  EXPECT_EQ(tree.MapTargetFolderPath("Sales", false), "");  // mapping off
  EXPECT_EQ(tree.MapPublicFolderPath("Sales"), "");

  struct Case {
    // Both lists pair up by index: a name found at sources[0] is mapped to targets[0].
    std::vector<std::string> sources, targets;
    std::string path;
    bool publicFolder;
    std::string mapped;
  };
  // The path's first name is looked up in sources, and the first hit in list order wins, with All
  // Folders also accepting names it does not equal. The target replaces that name and the rest
  // stays, so Sales, 2019 gives Archive, 2019. With publicFolder false, a path of one name is kept
  // below the target instead, so Sales gives Archive, Sales.
  const std::vector<Case> cases = {
      {{"Sales"}, {"Archive"}, "Sales" + sep + "2019", true, "Archive" + sep + "2019"},
      {{"Sales"}, {"Archive"}, "Sales", true, "Archive"},
      {{"Sales"}, {"Archive"}, "Other", true, ""},
      {{"Sales"}, {"Archive"}, "Sales", false, "Archive" + sep + "Sales"},
      {{"Sales"}, {"Archive"}, "Sales" + sep + "2019", false, "Archive" + sep + "2019"},
      {{"Sales"}, {"Archive"}, "Other", false, ""},
      {{"sales"}, {"Archive"}, "Sales", true, ""},  // names compare with case
      {{"All Folders", "Sales"}, {"Everything", "Archive"}, "Sales", true, "Everything"},
      {{"Sales", "All Folders"}, {"Archive", "Everything"}, "Sales", true, "Archive"},
      {{"Sales", "All Folders"}, {"Archive", "Everything"}, "Other" + sep + "x", true, "Everything" + sep + "x"},
      {{"Sales", "Other"}, {"Archive"}, "Other", true, ""},  // a source without a target is never read
  };
  for (const Case& c : cases) {
    tree.mappingSources = c.sources;
    tree.mappingTargets = c.targets;
    tree.mappingOn = true;
    EXPECT_EQ(tree.MapTargetFolderPath(c.path, c.publicFolder), c.mapped) << c.path << " " << c.sources[0];
    // The public-folder step is the mapping with the flag set.
    if (c.publicFolder) {
      EXPECT_EQ(tree.MapPublicFolderPath(c.path), c.mapped) << c.path << " " << c.sources[0];
    }
  }
  tree.ClearPublicFolderMapping();
  EXPECT_EQ(tree.MapTargetFolderPath("Sales", true), "");
  EXPECT_TRUE(tree.mappingSources.empty());
}

class RecordingView : public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Takes over main, n and frame from the base. The page has its own tree over pageModel, so
// page.tree is not the inherited tree, and copy is not filled in these tests. pageModel stands
// before page, which is built on it.
class SourceFolderPageTest : public SourceFolderTreeTest {
 protected:
  SourceFolderPageTest() : page(pageModel) {}
  ui::TreeModel pageModel;
  CSourceFolderPage page;
  RecordingView view;
};

TEST_F(SourceFolderPageTest, NextRefusesNothingOrOnlyTopLevelAndCountsBranches) {
  main.SelectItem(n.alpha);
  page.OnInitDialog(&frame, &main);
  EXPECT_EQ(page.sourceKind, kNodeBackupDirectory);
  EXPECT_FALSE(page.showCustomSelection);
  page.FillTree();
  ui::TreeModel& model = page.tree.Tree();
  const ui::TreeItem root = model.GetRootItem();
  model.SetCheckRecursive(root, false);
  EXPECT_EQ(page.OnWizardNext(view), kRestoreNextStay);
  model.SetCheck(model.GetChildItem(root), true);  // a store only
  EXPECT_EQ(page.OnWizardNext(view), kRestoreNextStay);
  EXPECT_EQ(view.messages, (std::vector<std::string>{kSourcePageNoFolder, kSourcePageStoreOnly}));

  model.SetCheckRecursive(model.GetChildItem(root), true);
  EXPECT_EQ(page.OnWizardNext(view), kRestoreNextGoOn);
  EXPECT_FALSE(page.MultipleSourcesChecked);
  // The second file is a second branch under the root. Its own check is enough to count as another
  // source, though a file alone was refused above.
  model.SetCheck(model.GetNextSiblingItem(model.GetChildItem(root)), true);
  EXPECT_EQ(page.OnWizardNext(view), kRestoreNextGoOn);
  EXPECT_TRUE(page.MultipleSourcesChecked);
}

TEST_F(SourceFolderPageTest, SubFolderBoxSwitchesPropagation) {
  main.SelectItem(n.inbox);
  page.OnInitDialog(&frame, &main);
  EXPECT_EQ(page.sourceKind, kNodeBackupDirectory);  // a folder's source is its backup directory
  page.FillTree();
  ui::TreeModel& model = page.tree.Tree();
  page.OnSubFolderCheckClicked();
  EXPECT_FALSE(model.GetPropagateChecks());
  page.OnSubFolderCheckClicked();
  EXPECT_TRUE(model.GetPropagateChecks());
}

TEST_F(SourceFolderPageTest, CustomSelectionChecksMailboxesByTrimmedNameAndCancelRestores) {
  // A tree whose top level stands for mailboxes.
  const ui::TreeItem src = tree_test::Add(main, n.root, "Mailboxes", 19);
  // This file is the store, so the page's tree starts here, and Ann and Bob become the top level
  // whose names the custom selection offers.
  const ui::TreeItem store = tree_test::Add(main, src, "/m/box.pst", 25);
  const ui::TreeItem ann = tree_test::Add(main, store, "Ann", 12);
  tree_test::Add(main, ann, "Inbox", 3);
  tree_test::Add(main, tree_test::Add(main, store, "Bob", 12), "Inbox", 3);
  main.SelectItem(ann);
  page.OnInitDialog(&frame, &main);
  EXPECT_EQ(page.sourceKind, kNodeBackupPstFile);  // a mailbox source gives its store's code
  EXPECT_EQ(page.storeItem, store);
  EXPECT_TRUE(page.showCustomSelection);
  page.FillTree();
  ui::TreeModel& model = page.tree.Tree();
  const ui::TreeItem root = model.GetRootItem();

  std::vector<std::string> offered, offeredChecked;
  CustomFolderChoice answer;
  bool confirm = false;
  // The lambda holds answer and confirm by reference, so changing them between clicks changes the
  // next reply.
  const RunCustomFolderSelection dialog = [&](const std::vector<std::string>& all,
                                              const std::vector<std::string>& selected, CustomFolderChoice& out) {
    offered = all;
    offeredChecked = selected;
    out = answer;
    return confirm;
  };
  page.OnCustomSelectionClicked(dialog);  // cancelled
  EXPECT_EQ(offered, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(offeredChecked, (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(page.customSelection, 0);
  EXPECT_TRUE(page.treeEnabled);
  EXPECT_EQ(page.customMode, 1);

  confirm = true;
  // The blanks and the case of the mailbox name must not matter for finding Bob. The answer
  // replaces the old checks: Ann, checked by the fill, loses hers along with her Inbox, and Bob is
  // checked with his Inbox.
  answer = {0, {"Inbox"}, {"  bob "}};
  page.OnCustomSelectionClicked(dialog);
  EXPECT_EQ(page.customSelection, 1);
  EXPECT_TRUE(page.IsSelectEnabled());
  EXPECT_FALSE(page.treeEnabled);
  EXPECT_EQ(page.customMode, 0);
  const ui::TreeItem annCopy = model.GetChildItem(root);
  const ui::TreeItem bobCopy = model.GetNextSiblingItem(annCopy);
  EXPECT_FALSE(model.GetCheck(annCopy) || model.HasCheckedDescendant(annCopy));
  EXPECT_TRUE(model.GetCheck(bobCopy) && model.GetCheck(model.GetChildItem(bobCopy)));

  answer = {1, {"Sync Issues"}, {"ANN"}};
  // Select opens the choice again while custom selection stays on. ANN moves the check from Bob
  // back to Ann, and Sync Issues is kept although this tree has no such folder.
  page.OnSelectClicked(dialog);
  EXPECT_EQ(page.customFolders, std::vector<std::string>{"Sync Issues"});
  EXPECT_EQ(page.customMode, 1);
  EXPECT_TRUE(model.GetCheck(annCopy));
  EXPECT_FALSE(model.GetCheck(bobCopy));
}

}  // namespace
