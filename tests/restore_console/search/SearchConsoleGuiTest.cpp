// The search in the whole console, wired as the program wires it: a catalogued backup directory
// with a backup PST written by our engine, the frame's start-up inserting it, its folders loaded,
// and the ribbon's Search opening the dialog over the store of the tree's selection, whose run
// finds what a plain scan of the file finds.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/records/BackupDirectory.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/search/wx/SearchDialog.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/restore_console/search/SearchWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

// Walks the tree depth first and returns the first node below parent whose data equals type;
// parent itself is not tested. The result 0 means not found, which is why the recursive result can
// be used as a condition. As a parent, 0 starts at the top level.
ui::TreeItem FindNode(const ui::TreeModel& tree, ui::TreeItem parent, int type) {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    if (tree.GetItemData(child) == type) return child;
    if (ui::TreeItem found = FindNode(tree, child, type)) return found;
  }
  return 0;
}

TEST(SearchConsole, TheRibbonsSearchFindsWhatAPlainScanFinds) {
  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  rdo::RegisterOutlookObjects();
  const std::string folder = program / "Backups";
  std::filesystem::create_directories(folder);
  const std::string pst = folder + "/Backup.pst";
  // The file and its catalog entry must both exist before OnStartup below, or no file node would
  // appear in the tree.
  ASSERT_NO_FATAL_FAILURE(search_test::WriteBackup(pst));
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Backups", folder));
  std::vector<std::string> boxes;
  const ui::MessageBoxHook previous = console_test::RecordMessageBoxes(boxes);

  RestorePaneFactories factories;
  RestoreFrameHooks hooks;
  WireRestoreConsole(factories, hooks);
  restore::IBackupListPane* backupList = nullptr;
  // Has to come before the frame is built: backupList is filled while the frame creates its panes,
  // and is checked for null after that.
  console_test::KeepBackupList(factories, backupList);
  VexmoorLookSettings looks;
  VexmoorAppServices services;
  services.lookSettings = &looks;
  services.openPstSession = [](std::string&) { return true; };
  auto* frame = new CMainFrame(factories, std::move(hooks), services);
  frame->SetSize(0, 0, 1200, 800);
  frame->Show();
  gui_test::Settle();
  ASSERT_NE(backupList, nullptr);
  CRestoreFrameLogic& logic = frame->Logic();
  logic.OnStartup();
  gui_test::Settle();
  ui::TreeModel& tree = backupList->Tree();
  const ui::TreeItem file = FindNode(tree, 0, 25);
  ASSERT_NE(file, 0u);
  // The store root found below appears only once the file's sub-folders are loaded, so selecting,
  // loading and settling come before the second FindNode.
  tree.SelectItem(file);
  logic.LoadSubFolders(file, tree.GetItemText(file), true);
  gui_test::Settle();
  const ui::TreeItem storeRoot = FindNode(tree, file, 12);
  ASSERT_NE(storeRoot, 0u);
  tree.SelectItem(storeRoot);
  ASSERT_TRUE(logic.QueryCommand(vexmoor::kSearch).enabled);

  // The dialog as the user meets it: a subject typed, Search clicked, the run awaited.
  search_test::Hits found;
  bool searchOpen = false;
  std::vector<std::string> actionDialogs;
  // Stands in for the modal loop: everything the user does in the dialog happens inside this call,
  // before ExecuteCommand returns. Pressing a result button opens another dialog and so enters the
  // hook again; that one is not a CDlgSearchWnd, so only its title is kept and it is cancelled.
  const ui::ModalHook oldModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* search = dynamic_cast<CDlgSearchWnd*>(&dialog);
    if (search == nullptr) {
      actionDialogs.push_back(dialog.GetTitle().utf8_string());
      return int{wxID_CANCEL};
    }
    searchOpen = backupList->IsSearchOpen();
    dialog.Show();
    EXPECT_TRUE(gui_test::RunUntil([&] { return search->Logic().Tree().IsReady(); }));
    search->GeneralEdit(CDlgSearchGen::kSubject)->SetValue("report");
    wxCommandEvent click(wxEVT_BUTTON, search->SearchButton()->GetId());
    click.SetEventObject(search->SearchButton());
    search->SearchButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(gui_test::RunUntil([&] { return search->Logic().EndedEvent().IsSet(); }, 30000));
    gui_test::Settle();
    found = search_test::RowsOf(search->Logic().Results());
    EXPECT_FALSE(gui_test::Screenshot(search, "restore-search-in-console").empty());
    // The result buttons open the item-list action dialogs over the selected rows.
    ui::GridModel& rows = search->Logic().Results().Model();
    // The actions work on selected rows, so one is selected before the buttons are pressed.
    rows.SetSelected(rows.GetOrderedRows().front(), true);
    // The order of these ids gives the order of the titles compared at the end.
    for (int id : {1113, 1114, 1150}) {
      auto* button = dynamic_cast<wxButton*>(search->FindWindow(id));
      EXPECT_TRUE(button && button->IsEnabled()) << id;
      if (!button) continue;
      wxCommandEvent press(wxEVT_BUTTON, id);
      press.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(press);
    }
    dialog.Hide();
    return int{wxID_CANCEL};
  });
  logic.ExecuteCommand(vexmoor::kSearch);
  // The hook captures locals of this test by reference, so it must not outlive them.
  ui::SetModalHook(oldModal);
  ui::SetMessageBoxHook(previous);

  EXPECT_TRUE(searchOpen) << "the item-list commands stay as they are while the search is open";
  EXPECT_FALSE(backupList->IsSearchOpen());
  EXPECT_EQ(found, search_test::ScanHits(search_test::PlainScan(pst), [](const search_test::ScannedItem& i) {
              return win::ToLower(search_test::TextOf(i.message, mapi::PidTagSubject)).find("report") != std::string::npos;
            }));
  // Two empty lists would also compare equal; this makes sure the search really found something.
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(boxes, std::vector<std::string>{kSearchCompletedText});
  EXPECT_EQ(actionDialogs, (std::vector<std::string>{"List Item Save", "List Attacment Save", "List Item Export in PST"}));
  // wxWidgets deletes a top-level window later, from its event loop; Settle lets that happen while
  // the services and folder scopes declared above still exist.
  frame->Destroy();
  gui_test::Settle();
}

}  // namespace
