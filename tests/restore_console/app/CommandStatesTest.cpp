// Every command of the restore console's menus and ribbon, for every kind of selection of the
// Backup List, against the rule that decides it: the table each window shows its commands with has
// a handler for every command it shows (a command without one is greyed whatever its rule says),
// and a command of the folder tree is as enabled as the tree's rule says, on the ribbon as in the
// tree's two context menus; the attachment grid's menu shows each command as its button. (The
// backup console has no menus or ribbon: its tool box holds plain buttons.)
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "restore_console/app/VexmoorLogic.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/preview/PriviewAttach.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;

std::vector<int> CommandsOf(const std::vector<ui::MenuItemSpec>& items) {
  std::vector<int> ids;
  for (const ui::ShownMenuItem& item : ui::ResolveMenu(items, nullptr))
    if (!item.separator && !item.popup && item.id > 0) ids.push_back(item.id);
  return ids;
}

std::vector<int> RibbonCommands() {
  const RibbonLayout& ribbon = VexmoorRibbon();
  std::vector<int> ids = CommandsOf(ribbon.applicationMenu);
  auto add = [&ids](const RibbonCommandLayout& command) {
    ids.push_back(command.id);
    for (int id : CommandsOf(command.dropdown)) ids.push_back(id);
  };
  for (const RibbonCategoryLayout& category : ribbon.categories)
    for (const RibbonPanelLayout& panel : category.panels)
      for (const RibbonCommandLayout& command : panel.commands) add(command);
  for (const RibbonCommandLayout& command : ribbon.tabRow) add(command);
  return ids;
}

TEST(CommandStates, NoWindowGreysACommandItsRuleEnablesForAnySelection) {
  CQZFolderView pane;
  const tree_test::FixtureNodes nodes = tree_test::BuildFixtureTree(pane.Tree());
  CFoldersTreeLogic& tree = pane.Logic();
  CRestoreFrameLogic frame{RestoreFrameDesktop{}};
  frame.SetPanes(&pane, nullptr, nullptr);
  ui::GridModel itemRows;
  ui::CommandTable itemMenu;
  EnableListMenuEntries(itemRows, itemMenu);

  const std::vector<ui::MenuItemSpec> pstMenu = TreeMenuItems(kMenuTreePst);
  const std::vector<ui::MenuItemSpec> onlineMenu = TreeMenuItems(kMenuTreeOnline);
  const ui::CommandTable pstCommands = TreeMenuCommands(tree, pstMenu);
  const ui::CommandTable onlineCommands = TreeMenuCommands(tree, onlineMenu);
  std::set<int> treeCommands;
  for (const auto* menu : {&pstMenu, &onlineMenu})
    for (int id : CommandsOf(*menu)) treeCommands.insert(id);

  struct Surface {
    const char* name;
    std::vector<int> commands;
    std::function<ui::CommandUi(int)> shown;
    std::function<bool(int)> hasHandler;
  };
  const Surface surfaces[] = {
      {"Tree PST Menu", CommandsOf(pstMenu), [&](int id) { return pstCommands.Query(id); },
       [&](int id) { return pstCommands.HasHandler(id); }},
      {"Tree Online Menu", CommandsOf(onlineMenu), [&](int id) { return onlineCommands.Query(id); },
       [&](int id) { return onlineCommands.HasHandler(id); }},
      {"ribbon", RibbonCommands(), [&](int id) { return frame.Commands().Query(id); },
       [&](int id) { return frame.Commands().HasHandler(id); }},
      {"item list menu", CommandsOf(ItemListMenu()), [&](int id) { return itemMenu.Query(id); },
       [&](int id) { return itemMenu.HasHandler(id); }},
  };
  const struct {
    const char* name;
    ui::TreeItem node;
  } selections[] = {
      {"nothing", 0},           {"the root", nodes.root},           {"a backup directory", nodes.alpha},
      {"a backup file", nodes.one}, {"a store's root folder", nodes.storeRoot}, {"a folder", nodes.inbox},
      {"an unopened file", nodes.two}, {"a directory without files", nodes.gamma},
  };
  for (const auto& selection : selections) {
    pane.Tree().SelectItem(selection.node);
    for (const Surface& surface : surfaces) {
      for (int id : surface.commands) {
        SCOPED_TRACE(std::string(surface.name) + ", " + selection.name + ": command " + std::to_string(id));
        EXPECT_TRUE(surface.hasHandler(id)) << "shown without a handler, so always greyed";
        if (!treeCommands.count(id)) continue;
        std::string text;
        const bool enabled = IsTreeCommandEnabled(tree, id, &text);
        const ui::CommandUi state = surface.shown(id);
        EXPECT_EQ(state.enabled, enabled);
        if (id == kCmdRefresh) {
          EXPECT_EQ(state.text, text);
        }
      }
    }
  }
}

// The attachment grid's menu shows each command as its button shows it.
TEST(CommandStates, TheAttachmentMenuShowsEachCommandAsItsButton) {
  for (const bool selected : {false, true}) {
    for (const bool allSelected : {false, true}) {
      CQZPriviewAttach::ButtonStates buttons;
      buttons.open = buttons.save = selected;
      buttons.selectAll = !allSelected;
      const ui::CommandTable commands = AttachmentMenuCommands(buttons);
      const std::vector<int> ids = CommandsOf(AttachmentMenu());
      EXPECT_EQ(ids, (std::vector<int>{ID_ATTACHMENTLIST_OPEN, ID_ATTACHMENTLIST_SAVE, ID_ATTACHMENTLIST_SELECTALL}));
      for (int id : ids) EXPECT_TRUE(commands.HasHandler(id)) << id;
      EXPECT_EQ(commands.Query(ID_ATTACHMENTLIST_OPEN).enabled, buttons.open);
      EXPECT_EQ(commands.Query(ID_ATTACHMENTLIST_SAVE).enabled, buttons.save);
      EXPECT_EQ(commands.Query(ID_ATTACHMENTLIST_SELECTALL).enabled, buttons.selectAll);
    }
  }
}

}  // namespace
