// What the export into PST files restores is what its folder tree shows checked, as a user meets
// it: the runner backs two mailboxes of the private mail server up, the console (wired as the
// program wires it) opens one mailbox's Inbox, and the tree's "Outlook PST Files" opens the wizard
// on that folder. The wizard shows the folder checked and opened to; with the real pointer the user
// unchecks it and is told to pick a folder, checks it again, opens the other mailbox's backup file
// (never opened before) and checks its Inbox. The run writes exactly those two folders, as our
// engine and readpst read the new files. Skipped without the test mail server.
#include <gtest/gtest.h>
#include <wx/treectrl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/wizards/ExportStatusPages.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/restore_console/export/RunnerBackupWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Env;

constexpr int kNodeFolderInbox = 3;

// The first item below `parent`, at any depth, whose text is `text` (or holds it, with `part`).
ui::TreeItem FindText(const ui::TreeModel& tree, ui::TreeItem parent, const std::string& text, bool part = false) {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    const std::string shown = tree.GetItemText(child);
    if (part ? shown.find(text) != std::string::npos : shown == text) return child;
    if (ui::TreeItem found = FindText(tree, child, text, part)) return found;
  }
  return 0;
}

TEST(PellorinExportChecks, TheRunExportsExactlyTheFoldersTheTreeShowsChecked) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  restore_test::RunnerBackupWorld backup;
  backup.Run({"Inbox", "Sent Items"}, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM,
             {"anna@qv.test", "bernd@qv.test"});
  ASSERT_TRUE(backup.ok) << backup.error;
  ASSERT_EQ(backup.files.size(), 2u);
  std::map<std::string, std::map<std::string, int32_t>> backedUp;
  for (const std::string& file : backup.files)
    backedUp[file.find("anna") != std::string::npos ? "anna" : "bernd"] = restore_test::FolderCounts(file);
  ASSERT_GT(backedUp["anna"]["Inbox"], 0);
  ASSERT_GT(backedUp["bernd"]["Inbox"], 0);
  ASSERT_GT(backedUp["anna"]["Sent Items"], 0);
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Sicherung", backup.directory));

  std::vector<std::string> boxes;
  const ui::MessageBoxHook previousBoxes = console_test::RecordMessageBoxes(boxes);
  console_test::WiredConsole console;
  ASSERT_NO_FATAL_FAILURE(console.Open());
  CRestoreFrameLogic& logic = console.frame->Logic();
  logic.OnStartup();
  gui_test::Settle();
  ui::TreeModel& tree = console.backupList->Tree();
  const ui::TreeItem annaFile = FindText(tree, 0, "anna", true);
  ASSERT_NE(annaFile, 0u);
  logic.LoadSubFolders(annaFile, tree.GetItemText(annaFile), true);
  gui_test::Settle();
  const ui::TreeItem annaInbox = FindText(tree, annaFile, "Inbox");
  ASSERT_NE(annaInbox, 0u);
  ASSERT_EQ(tree.GetItemData(annaInbox), kNodeFolderInbox);
  tree.SelectItem(annaInbox);

  testing_support::TempDir restored;
  const ui::ChooserHook previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = restored.path();
    return true;
  });
  std::string endText;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* sheet = dynamic_cast<restore::CExportSheet*>(&dialog);
    if (!sheet) return static_cast<int>(wxID_CANCEL);
    sheet->Show();
    sheet->SetSize(900, 640);
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
    gui_test::Settle();
    ui::TreeView& view = *sheet->SourcePage()->TreeCtrl();
    ui::TreeModel& copy = view.Model();

    // The folder the wizard starts from shows checked, opened to and under the caret.
    const ui::TreeItem annaCopy = FindText(copy, 0, tree.GetItemText(annaFile));
    const ui::TreeItem inboxCopy = FindText(copy, annaCopy, "Inbox");
    EXPECT_NE(inboxCopy, 0u);
    if (!inboxCopy) return static_cast<int>(wxID_CANCEL);
    EXPECT_TRUE(copy.GetCheck(inboxCopy));
    EXPECT_TRUE(view.IsVisible(view.WxItemOf(inboxCopy)));
    EXPECT_EQ(view.GetItemState(view.WxItemOf(inboxCopy)), 1) << "its check box shows the check";
    EXPECT_EQ(copy.GetSelectedItem(), inboxCopy);
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-export-checks-1-start").empty());

    // Unchecked by a click, Next says what to do; a second click checks it again.
    EXPECT_TRUE(gui_test::ClickTreeItem(view, inboxCopy, wxTREE_HITTEST_ONITEMSTATEICON));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !copy.GetCheck(inboxCopy); }));
    boxes.clear();
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{restore::kSourcePageNoFolder});
    EXPECT_EQ(sheet->Controller().GetActiveIndex(), 0);
    EXPECT_TRUE(gui_test::ClickTreeItem(view, inboxCopy, wxTREE_HITTEST_ONITEMSTATEICON));
    EXPECT_TRUE(gui_test::RunUntil([&] { return copy.GetCheck(inboxCopy); }));

    // The other mailbox's file, never opened: its button opens (and loads) it, then its store.
    ui::TreeItem berndCopy = 0;
    for (ui::TreeItem file : copy.GetChildren(copy.GetRootItem()))
      if (copy.GetItemText(file).find("bernd") != std::string::npos) berndCopy = file;
    EXPECT_NE(berndCopy, 0u);
    EXPECT_FALSE(copy.GetCheck(berndCopy));
    EXPECT_TRUE(gui_test::ClickTreeItem(view, berndCopy, wxTREE_HITTEST_ONITEMBUTTON));
    EXPECT_TRUE(gui_test::RunUntil([&] { return FindText(copy, berndCopy, "Inbox") != 0; }, 30000));
    const ui::TreeItem berndStore = copy.GetChildItem(berndCopy);
    if (!view.IsExpanded(view.WxItemOf(berndStore))) {
      EXPECT_TRUE(gui_test::ClickTreeItem(view, berndStore, wxTREE_HITTEST_ONITEMBUTTON));
    }
    const ui::TreeItem berndInbox = FindText(copy, berndCopy, "Inbox");
    EXPECT_TRUE(gui_test::RunUntil([&] { return view.IsVisible(view.WxItemOf(berndInbox)); }));
    EXPECT_TRUE(gui_test::ClickTreeItem(view, berndInbox, wxTREE_HITTEST_ONITEMSTATEICON));
    EXPECT_TRUE(gui_test::RunUntil([&] { return copy.GetCheck(berndInbox); }));
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-export-checks-2-checked").empty());

    boxes.clear();
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == 1; })) << testing::PrintToString(boxes);
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == 2; })) << testing::PrintToString(boxes);
    sheet->TargetPage()->OnBrowseFolder();
    if (!console_test::ClickThroughTheRun(*sheet, "pellorin-export-checks-3-status", endText, boxes))
      return static_cast<int>(wxID_CANCEL);
    EXPECT_TRUE(sheet->CloseWindow());
    return static_cast<int>(wxID_OK);
  });
  auto* folderView = dynamic_cast<restore::CQZFolderView*>(console.backupList);
  ASSERT_NE(folderView, nullptr);
  folderView->ExecuteTreeCommand(restore::kCmdExportMultiplePst);
  ui::SetModalHook(previousModal);
  ui::SetChooserHook(previousChooser);
  EXPECT_EQ(endText, restore::kStatusEndDone) << testing::PrintToString(boxes);

  // One new file per backup file that had checked folders, each with its checked Inbox alone.
  std::vector<std::string> exported;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(restored.path()))
    if (entry.is_regular_file() && entry.path().extension() == ".pst") exported.push_back(entry.path().string());
  ASSERT_EQ(exported.size(), 2u);
  for (const std::string& file : exported) {
    SCOPED_TRACE(file);
    const std::string who = file.find("anna") != std::string::npos ? "anna" : "bernd";
    EXPECT_EQ(restore_test::FolderCounts(file), (std::map<std::string, int32_t>{{"Inbox", backedUp[who]["Inbox"]}}));
    if (testing_support::HaveTool("readpst")) {
      const std::map<std::string, int> read =
          testing_support::ReadpstFolderCounts(file, (std::filesystem::path(restored.path()) / ("readpst-" + who)).string());
      EXPECT_EQ(read, (std::map<std::string, int>{{"Inbox", backedUp[who]["Inbox"]}}));
    }
  }

  console.Close();
  ui::SetMessageBoxHook(previousBoxes);
}

}  // namespace
