// The Backup List pane over a real catalogue file: the directory nodes it makes, refresh and Add
// Backup Directory, and when each opens the insert dialog.
#include "restore_console/tree/FolderView.h"

#include <gtest/gtest.h>

#include "common/directories/AddBackupDirectory.h"
#include "tests/restore_console/tree/TreeFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// Only the outcome of the dialogs is faked here. Add runs the real AddDirectoryToCatalog against
// the catalogue file, so its name checks apply, while the insert dialog is merely noted down.
class RecordingHost : public IFolderViewHost {
 public:
  bool RunAddBackupDirectoryDialog(ST_INSERT_BACKUP_DIRECTORY_NAME& record) override {
    if (addName.empty()) return false;  // Cancel
    // The call gets local copies, so addName and addPath keep exactly what the test set. The new
    // entry comes back through record.directory, which the pane reads once this returns true.
    std::string name = addName, path = addPath, message;
    const bool added = AddDirectoryToCatalog(name, path, message, RestoreConsoleAddTexts(), &record.directory);
    addMessage = message;
    return added;
  }
  void RunInsertDirectoryFilesDialog(const std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*>& directories) override {
    // One string stands for one opening of the dialog, with a semicolon after each name: Daily and
    // Weekly together give "Daily;Weekly;". An empty inserts list therefore means the dialog never
    // opened.
    std::string names;
    for (const auto* d : directories) names += d->directory.strName + ";";
    inserts.push_back(names);
  }
  int ShowContextMenu(const std::vector<ui::MenuItemSpec>&) override { return 0; }

  std::string addName, addPath, addMessage;
  std::vector<std::string> inserts;
};

class FolderViewTest : public ::testing::Test {
 protected:
  // Starts from an empty catalogue and never loads the saved one, so a second call in a test drops
  // the entries of the first. The ASSERT leaves only this helper when saving fails; the test
  // itself goes on.
  void Catalog(const std::vector<std::pair<std::string, std::string>>& entries) {
    CBackupDirectoryCatalog catalog;
    for (const auto& [name, path] : entries) {
      auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
      entry->strName = name;
      entry->strPath = path;
      catalog.AddEntry(std::move(entry));
    }
    std::string error;
    ASSERT_TRUE(catalog.Save(error)) << error;
  }
  std::vector<std::string> NodeTexts() {
    std::vector<std::string> texts;
    for (ui::TreeItem child : pane.Tree().GetChildren(pane.RootNode())) texts.push_back(pane.Tree().GetItemText(child));
    return texts;
  }

  // Members are built in this order and destroyed in reverse. The pane keeps to the end because it
  // is given the addresses of frame and host, which must outlive it.
  testing_support::ProgramFolderScope programFolder;
  tree_test::FakeFrame frame;
  RecordingHost host;
  CQZFolderView pane{&frame, &host};
};

TEST_F(FolderViewTest, LoadMakesOneNodePerDirectoryPathWhateverItsCase) {
  EXPECT_EQ(pane.LoadBackupDirectories(), 0) << "no catalogue: the root alone";
  ASSERT_NE(pane.RootNode(), 0u);
  EXPECT_EQ(pane.Tree().GetItemText(pane.RootNode()), "Backup Directory");
  EXPECT_EQ(pane.Tree().GetItemData(pane.RootNode()), 16);

  // Four entries make two nodes, since paths are compared without regard to case, for Ä and ä as
  // well as for ASCII letters. The first entry of each pair supplies the name and spelling shown.
  Catalog({{"Daily", "/srv/backups/Daily"}, {"Shadow", "/SRV/BACKUPS/daily"}, {"Müller", "/srv/backups/ärchiv"},
           {"Upper", "/srv/backups/ÄRCHIV"}});
  EXPECT_EQ(pane.LoadBackupDirectories(), 2);
  EXPECT_EQ(NodeTexts(), (std::vector<std::string>{"Daily - (/srv/backups/Daily)", "Müller - (/srv/backups/ärchiv)"}));
  const ui::TreeItem daily = pane.Tree().GetChildItem(pane.RootNode());
  EXPECT_EQ(pane.Tree().GetItemData(daily), 17);
  EXPECT_EQ(pane.Tree().GetItemImage(daily), 17);
  EXPECT_TRUE(pane.Tree().IsBold(daily));
  EXPECT_TRUE(pane.Tree().IsExpanded(pane.RootNode()));
  ASSERT_EQ(pane.FindDirectoryByNode(daily), pane.Directories()[0].get());
  // The lookup by path folds case as the load does, so a third spelling still finds the record
  // made for Daily.
  EXPECT_EQ(pane.FindDirectoryByPath("/srv/backups/DAILY"), pane.Directories()[0].get());
  EXPECT_TRUE(host.inserts.empty()) << "the start-up opens the insert dialog, not the load";
}

TEST_F(FolderViewTest, RefreshAddsOnlyNewDirectoriesAndThenInsertsTheFilesOfAll) {
  Catalog({{"Daily", "/srv/daily"}});
  ASSERT_EQ(pane.LoadBackupDirectories(), 1);
  pane.Tree().SelectItem(pane.RootNode());
  pane.RefreshBackupDirectories();
  EXPECT_TRUE(host.inserts.empty()) << "nothing new: no dialog";

  // Again has Daily's path in capitals, so only Weekly counts as new. The node of Daily stays
  // under its old name although the file no longer lists that name: refresh adds and does not
  // remove.
  Catalog({{"Weekly", "/srv/weekly"}, {"Again", "/SRV/DAILY"}});  // Daily left the catalogue
  pane.Tree().SelectItem(pane.Tree().GetChildItem(pane.RootNode()));
  pane.RefreshBackupDirectories();
  EXPECT_TRUE(host.inserts.empty()) << "refresh works on the root only";

  pane.Tree().SelectItem(pane.RootNode());
  pane.RefreshBackupDirectories();
  EXPECT_EQ(NodeTexts(), (std::vector<std::string>{"Daily - (/srv/daily)", "Weekly - (/srv/weekly)"}));
  // One new directory is enough to open the dialog, and it then gets both directories, not just
  // Weekly.
  EXPECT_EQ(host.inserts, std::vector<std::string>{"Daily;Weekly;"});

  pane.Tree().SelectItem(pane.Tree().GetChildItem(pane.RootNode()));
  pane.InsertSelectedDirectoryFiles();
  EXPECT_EQ(host.inserts.back(), "Daily;");
}

TEST_F(FolderViewTest, AddBackupDirectoryAddsANodeAndInsertsItsFiles) {
  pane.LoadBackupDirectories();
  pane.AddBackupDirectory();  // Cancel
  EXPECT_TRUE(pane.Directories().empty());

  testing_support::TempDir monthly;
  // The blanks around the name must be gone by the time the node text is built: "  Monthly " is
  // shown as "Monthly - (path)".
  host.addName = "  Monthly ";
  host.addPath = monthly.path();
  pane.AddBackupDirectory();
  ASSERT_EQ(pane.Directories().size(), 1u);
  EXPECT_EQ(NodeTexts(), std::vector<std::string>{"Monthly - (" + monthly.path() + ")"});
  // The test sets no identifier, so a filled one shows that the pane kept the record the dialog
  // wrote, not just the name and path.
  EXPECT_EQ(pane.Directories()[0]->directory.strIdentifier.size(), 38u) << "the catalogue entry's copy";
  EXPECT_EQ(host.inserts, std::vector<std::string>{"Monthly;"});

  // The name alone collides here, as the path is a new one. "monthly" matches "Monthly" without
  // regard to case, the host returns false, and the pane must then add no node.
  host.addName = "monthly";
  host.addPath = "/srv/other";
  pane.AddBackupDirectory();
  EXPECT_EQ(host.addMessage, "Please Enter Backup directory name exist.");
  EXPECT_EQ(pane.Directories().size(), 1u);

  // Closing the directory drops its record with its node.
  const ui::TreeItem node = pane.Tree().GetChildItem(pane.RootNode());
  pane.Tree().DeleteItem(node);
  pane.DirectoryNodeClosed(node);
  EXPECT_TRUE(pane.Directories().empty());
}

}  // namespace
