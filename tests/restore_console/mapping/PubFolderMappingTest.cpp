// "Public Folder Mapping" without a display: the preset target of each source, the grid the user
// sees, what OK hands back, and what the pairs do to the folder paths of a restore once the caller
// has put them into the source folder page's check tree.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/mapping/PubFolderMapping.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace {

using namespace restore;

const std::string kSep = kFolderPathSeparator;

struct DefaultCase {
  std::string source;
  std::vector<std::string> targets;
  std::string preset;
};

TEST(PubMappingPreset, EqualNameElseTheLongest) {
  const std::vector<DefaultCase> cases = {
      {"All Folders", {"Projects", "All Public Folders"}, "All Public Folders"},
      {"All Folders", {"Projects", "all folders ", "All Public Folders"}, "all folders "},
      {" Sales ", {"Marketing", "SALES", "sales"}, "SALES"},
      // Equal lengths: the first; length in characters, not bytes.
      {"All Folders", {"Teams", "Sales", "\xC3\x84nder"}, "Teams"},
      {"All Folders", {"Abcdefg", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84"}, "Abcdefg"},
      {"All Folders", {"Top" + kSep + "Archive 2020", "Projects"}, "Top" + kSep + "Archive 2020"},
  };
  for (const DefaultCase& c : cases)
    EXPECT_EQ(CExportInLiveExchangePubMapping::FindDefaultTarget(c.source, c.targets), c.preset) << c.source;
}

class PubMappingDialog : public ::testing::Test {
 protected:
  ui::GridModel grid;
  CExportInLiveExchangePubMapping dialog{grid};
};

TEST_F(PubMappingDialog, ShowsOneRowPerSourceWithTheTargetsAsChoices) {
  dialog.m_sourceNames = {"All Folders", "", "Inbox"};
  dialog.m_targetNames = {"Projects", "", "Top" + kSep + "Shared Mail"};
  dialog.OnInitDialog(400);

  ASSERT_EQ(grid.GetColumnCount(), 4);
  const std::vector<std::pair<std::string, int>> columns = {
      {"Source Folder", 195}, {"Target Folder", 195}, {"Actual Source Folder", 0}, {"Actual Target Folder", 0}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(grid.GetColumn(c).caption, columns[c].first);
    EXPECT_EQ(grid.GetColumn(c).width, columns[c].second);
  }
  const std::vector<ui::RowId> rows = grid.GetRows();
  ASSERT_EQ(rows.size(), 2u);  // the empty source gets no row
  EXPECT_EQ(grid.GetText(rows[0], kColPubSourceFolder), "All Folders");
  EXPECT_EQ(grid.GetText(rows[1], kColPubSourceFolder), "Inbox");
  ui::Cell target;
  ASSERT_TRUE(grid.GetCell(rows[0], kColPubTargetFolder, target));
  // Folder paths show "\" between their levels, the preset as one of the choices.
  EXPECT_EQ(target.choices, (std::vector<std::string>{"Projects", "Top\\Shared Mail"}));
  EXPECT_EQ(ui::CellText(target.value), "Top\\Shared Mail");
  EXPECT_FALSE(target.readOnly);
}

TEST_F(PubMappingDialog, OkHandsBackEveryRowWithTheSeparatorRestored) {
  dialog.m_sourceNames = {"All Folders"};
  dialog.m_targetNames = {"Projects", "Top" + kSep + "Shared Mail"};
  dialog.OnInitDialog(400);
  const ui::RowId row = grid.GetRows().front();

  std::vector<std::string> sources = {"kept"}, targets = {"kept"};
  dialog.CopyPublicFolderMapping(sources, targets);
  EXPECT_EQ(sources, std::vector<std::string>{"kept"});  // nothing before OK

  dialog.OnOK();
  dialog.CopyPublicFolderMapping(sources, targets);
  EXPECT_EQ(sources, (std::vector<std::string>{"kept", "All Folders"}));
  EXPECT_EQ(targets, (std::vector<std::string>{"kept", "Top" + kSep + "Shared Mail"}));

  // A "\" the user's choice holds is stored as the separator too; OK again starts afresh.
  grid.SetValue(row, kColPubTargetFolder, std::string("Projects\\2024"));
  dialog.OnOK();
  EXPECT_EQ(dialog.m_mappedSources, std::vector<std::string>{"All Folders"});
  EXPECT_EQ(dialog.m_mappedTargets, std::vector<std::string>{"Projects" + kSep + "2024"});
}

TEST_F(PubMappingDialog, PairsRouteTheRestoresFoldersAndNoPairsLeaveTheirPaths) {
  // As the live-store target page uses it: source "All Folders", the pairs into the check tree,
  // the mapping switched on when the tree then has targets.
  auto apply = [](const CExportInLiveExchangePubMapping& mapping, CSourceFolderTree& tree) {
    tree.ClearPublicFolderMapping();
    mapping.CopyPublicFolderMapping(tree.mappingSources, tree.mappingTargets);
    if (!tree.mappingTargets.empty()) tree.mappingOn = true;
  };
  ui::TreeModel model;
  CSourceFolderTree tree(model);
  dialog.m_sourceNames = {kAllFoldersMapping};
  dialog.m_targetNames = {"Projects", "Restored" + kSep + "Mail"};
  dialog.OnInitDialog(400);

  // Closed with Esc: OK never ran, the folders keep their own paths below the target root.
  apply(dialog, tree);
  EXPECT_FALSE(tree.mappingOn);
  EXPECT_EQ(tree.MapPublicFolderPath("Inbox" + kSep + "2024"), "");

  dialog.OnOK();
  apply(dialog, tree);
  ASSERT_TRUE(tree.mappingOn);
  EXPECT_EQ(tree.MapPublicFolderPath("Inbox" + kSep + "2024"), "Restored" + kSep + "Mail" + kSep + "2024");
  EXPECT_EQ(tree.MapPublicFolderPath("Calendar"), "Restored" + kSep + "Mail");
}

}  // namespace
