// The restore console as a whole, over what the backup side really writes: the runner backs a
// mailbox of the private mail server up into PST files, the backup directory is in the catalogue,
// and the console's frame, wired as the program wires it, starts up, inserts the directory's PST
// files, opens one, lists a folder, previews an item with an attachment on each tab and makes a
// folder in the PST through the tree's dialog, then restores the backup through the three wizards
// (message files, attachments, a new PST file). Each step leaves a screenshot. Message boxes are
// answered by the test; skipped without the test mail server.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/records/BackupDirectory.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/TabView.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/folders/wx/FolderDialogs.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/itemlist/ItemView.h"
#include "restore_console/listactions/wx/ListActionWindows.h"
#include "restore_console/preview/PreviewView.h"
#include "restore_console/preview/wx/PreviewPanel.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/wizards/ExportStatusPages.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using testing_support::Env;

// The first node below `parent`, at any depth, of that type and text (any text when empty).
ui::TreeItem FindNode(const ui::TreeModel& tree, ui::TreeItem parent, int type, const std::string& text = "") {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    if (tree.GetItemData(child) == type && (text.empty() || tree.GetItemText(child) == text)) return child;
    if (ui::TreeItem found = FindNode(tree, child, type, text)) return found;
  }
  return 0;
}

TEST(PellorinBrowse, OpensTheRunnersBackupListsAFolderAndPreviewsAnItemWithItsAttachments) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  testing_support::PrepareRunnerWorld(program, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);
  rdo::RegisterOutlookObjects();

  // The backup: two folders of one mailbox, the second with attachments.
  testing_support::RunnerBackupJob job;
  job.backupRoot = program / "Sicherung";
  job.mailboxes = {"anna@qv.test"};
  job.folderNames = {"Inbox", "Projekte\\Übersicht 2024"};
  job.splitMegabytes = 1024;  // one file
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(testing_support::RunRunnerBackup(job, files, error)) << error;
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Anna", job.backupRoot));

  std::vector<std::string> boxes;
  const ui::MessageBoxHook previous = console_test::RecordMessageBoxes(boxes);

  // The frame as the program builds it; the test keeps hold of the Backup List and the preview.
  RestorePaneFactories factories;
  RestoreFrameHooks hooks;
  WireRestoreConsole(factories, hooks);
  restore::IBackupListPane* backupList = nullptr;
  CQZPreviewView* preview = nullptr;
  wxWindow* previewWindow = nullptr;
  restore::IItemListPane* itemList = nullptr;
  console_test::KeepBackupList(factories, backupList);
  auto makePreview = factories.preview;
  factories.preview = [&](wxWindow* parent, restore::IRestoreFrame& frame) {
    auto pane = makePreview(parent, frame);
    preview = dynamic_cast<CQZPreviewView*>(pane.pane);
    previewWindow = pane.window;
    return pane;
  };
  console_test::KeepItemList(factories, itemList);
  VexmoorLookSettings looks;
  VexmoorAppServices services;
  services.lookSettings = &looks;
  services.openPstSession = [](std::string&) { return true; };
  auto* frame = new CMainFrame(factories, std::move(hooks), services);
  frame->SetSize(0, 0, 1200, 800);
  frame->Show();
  gui_test::Settle();
  ASSERT_TRUE(backupList && preview && itemList);
  CRestoreFrameLogic& logic = frame->Logic();

  // Start-up: the catalogued directory, its PST files inserted by the dialog, which closes by itself.
  logic.OnStartup();
  gui_test::Settle();
  ui::TreeModel& tree = backupList->Tree();
  const ui::TreeItem directory = FindNode(tree, 0, 17);
  ASSERT_NE(directory, 0u);
  std::vector<std::string> shownFiles;
  for (ui::TreeItem node : tree.GetChildren(directory)) shownFiles.push_back(tree.GetItemText(node));
  std::sort(shownFiles.begin(), shownFiles.end());
  EXPECT_EQ(shownFiles, files);
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-1-backup-directory").empty());

  // Opening the mailbox's PST file loads its folders under the folder dialog.
  const ui::TreeItem pst = tree.GetChildItem(directory);
  tree.SelectItem(pst);
  logic.LoadSubFolders(pst, tree.GetItemText(pst), true);
  gui_test::Settle();
  const ui::TreeItem storeRoot = FindNode(tree, pst, 12);
  const ui::TreeItem inbox = FindNode(tree, pst, 3, "Inbox");
  const ui::TreeItem overview = FindNode(tree, pst, 10, "Übersicht 2024");
  ASSERT_NE(storeRoot, 0u);
  ASSERT_NE(inbox, 0u);
  ASSERT_NE(overview, 0u);
  EXPECT_EQ(tree.GetItemText(tree.GetParentItem(overview)), "Projekte");
  logic.LoadSubFolders(pst, tree.GetItemText(pst), true);
  EXPECT_EQ(FindNode(tree, pst, 12), storeRoot) << "a loaded file is not loaded again";
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-2-folders").empty());

  // Listing the inbox, then the folder with attachments.
  ui::GridModel& grid = itemList->Grid();
  tree.SelectItem(inbox);
  logic.FillItemList(inbox);
  gui_test::Settle();
  const std::size_t inboxRows = grid.GetRowCount();
  EXPECT_GT(inboxRows, 10u);
  EXPECT_EQ(itemList->GetCaption(), "Inbox: <Item Count = " + std::to_string(inboxRows) + ">");
  for (ui::RowId row : grid.GetRows()) EXPECT_FALSE(grid.GetText(row, kColEntryId).empty());
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-3-inbox").empty());

  tree.SelectItem(overview);
  logic.FillItemList(overview);
  gui_test::Settle();
  ASSERT_GT(grid.GetRowCount(), 0u);
  EXPECT_EQ(itemList->GetCaption(), "Übersicht 2024: <Item Count = " + std::to_string(grid.GetRowCount()) + ">");
  ui::RowId withAttachment = 0;
  for (ui::RowId row : grid.GetRows()) {
    ui::Cell cell;
    if (grid.GetCell(row, kColAttachment, cell) && cell.image >= 0) withAttachment = row;
  }
  ASSERT_NE(withAttachment, 0u) << "the folder's mails carry attachments";

  // Previewing it: the header, a body file in the private temporary folder, the attachments.
  grid.ClearSelection();
  grid.SetSelected(withAttachment, true);
  logic.PreviewItem(restore::ListRowRef{&grid, withAttachment});
  gui_test::Settle();
  EXPECT_FALSE(preview->IsStartPageShown());
  EXPECT_EQ(preview->Body().ShownSubject(), grid.GetText(withAttachment, kColSubject));
  EXPECT_FALSE(preview->Body().AttachmentNames().empty());
  EXPECT_TRUE(std::filesystem::exists(preview->Body().BodyFile())) << preview->Body().BodyFile();
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-4-preview").empty());
  // The attachment tab lists them and brings the attachment grid's commands forward.
  CQZPreviewPanel* panel = nullptr;
  for (wxWindow* child : previewWindow->GetChildren())
    if (!panel) panel = dynamic_cast<CQZPreviewPanel*>(child);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->Tabs()->SetActive(kTabAttachment));
  gui_test::Settle();
  int selected = 0;
  EXPECT_EQ(preview->CountCheckedAttachments(selected), static_cast<int>(preview->Body().AttachmentNames().size()));
  EXPECT_EQ(logic.GetFocusedPane(), restore::kPaneAttachmentGrid);
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-5-attachments").empty());

  // The recipient and property tabs of the same item, as the runner stored it.
  ASSERT_TRUE(panel->Tabs()->SetActive(kTabRecipient));
  gui_test::Settle();
  ui::GridModel& recipients = preview->Recipients().Grid();
  ASSERT_GT(recipients.GetRowCount(), 0u);
  for (ui::RowId row : recipients.GetRows()) EXPECT_NE(recipients.GetText(row, 2).find('@'), std::string::npos);
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-6-recipients").empty());
  ASSERT_TRUE(panel->Tabs()->SetActive(kTabItemProperty));
  gui_test::Settle();
  EXPECT_GT(preview->PropertyGrid().GetRowCount(), 10u);
  EXPECT_FALSE(gui_test::Screenshot(frame, "pellorin-7-properties").empty());

  // The selected item's attachments saved from the item list's context menu, in the dialog the
  // console opens for it: below the target, the tree's folder levels, then the files.
  {
    testing_support::TempDir saved;
    std::string listEnd;
    const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
      auto* save = dynamic_cast<CDlgListAttachmentSave*>(&dialog);
      if (!save) return static_cast<int>(wxID_CANCEL);
      save->Show();
      save->TargetEdit()->ChangeValue(saved.path());
      wxCommandEvent start(wxEVT_BUTTON, wxID_OK);
      save->GetEventHandler()->ProcessEvent(start);
      EXPECT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }, 60000));
      listEnd = boxes.empty() ? std::string() : boxes.back();
      gui_test::Settle();
      EXPECT_FALSE(gui_test::Screenshot(save, "pellorin-list-attachment-save").empty());
      wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
      save->GetEventHandler()->ProcessEvent(cancel);
      return save->GetReturnCode();
    });
    const ui::PopupMenuHook previousPopup =
        ui::SetPopupMenuHook([](const std::vector<ui::ShownMenuItem>&) { return int{ID_ITEMLIST_SAVE_ATTACH}; });
    dynamic_cast<CQZItemView&>(*itemList).List().OnRButtonUp();
    EXPECT_TRUE(gui_test::RunUntil([&] { return !listEnd.empty(); }, 60000));
    ui::SetPopupMenuHook(previousPopup);
    ui::SetModalHook(previousModal);
    EXPECT_EQ(listEnd, kListEndDone);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(saved.path())) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_NE(entry.path().string().find("/Projekte/"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(files, preview->Body().AttachmentNames().size());
    boxes.clear();
  }

  // A folder made below the inbox of the runner's PST through the tree's command and its dialog.
  auto* folderView = dynamic_cast<restore::CQZFolderView*>(backupList);
  ASSERT_NE(folderView, nullptr);
  tree.SelectItem(inbox);
  bool dialogShown = false;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* create = dynamic_cast<restore::CDlgCreateFolder*>(&dialog);
    if (!create) return static_cast<int>(wxID_CANCEL);
    dialogShown = true;
    create->Show();
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(create, "pellorin-8-create-folder").empty());
    create->NameEdit()->ChangeValue("Wiederhergestellt");
    const bool accepted = create->OnOK();
    create->Hide();
    return accepted ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
  });
  folderView->ExecuteTreeCommand(restore::kCmdCreateFolder);
  gui_test::Settle();
  ui::SetModalHook(previousModal);
  EXPECT_TRUE(dialogShown);
  EXPECT_NE(FindNode(tree, inbox, 10, "Wiederhergestellt"), 0u) << "the new folder shows below the inbox";

  EXPECT_TRUE(boxes.empty()) << boxes.front();

  // The restore wizards, as a user runs them from the tree over the backup directory: every page
  // pictured, the target folder chosen through Browse, the run to its end on the status page.
  testing_support::TempDir restored;
  std::string chosenFolder;
  const ui::ChooserHook previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = chosenFolder;
    return !path.empty();
  });
  auto runWizard = [&](int command, const std::string& name, const std::string& target) {
    chosenFolder = target;
    std::string endText;
    const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
      auto* sheet = dynamic_cast<restore::CRestoreWizardSheet*>(&dialog);
      if (!sheet) return static_cast<int>(wxID_CANCEL);
      sheet->Show();
      sheet->SetSize(900, 600);
      EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
      EXPECT_FALSE(gui_test::Screenshot(sheet, name + "-1-source").empty());
      EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes);
      gui_test::Settle();
      EXPECT_FALSE(gui_test::Screenshot(sheet, name + "-2-filter").empty());
      EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes);
      gui_test::Settle();
      if (auto* save = dynamic_cast<restore::CSaveSheet*>(sheet)) save->TargetPage()->OnBrowseFolder();
      if (auto* attach = dynamic_cast<restore::CSaveAttachSheet*>(sheet)) attach->TargetPage()->OnBrowseFolder();
      if (auto* pstExport = dynamic_cast<restore::CExportSheet*>(sheet)) pstExport->TargetPage()->OnBrowseFolder();
      gui_test::Settle();
      EXPECT_FALSE(gui_test::Screenshot(sheet, name + "-3-target").empty());
      auto* status = dynamic_cast<restore::CRunStatusPageWnd*>(sheet->StatusPage());
      EXPECT_NE(status, nullptr);
      if (!status) return static_cast<int>(wxID_CANCEL);
      status->onRunEnded = [&](const std::string& text) { endText = text; };
      EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes);
      EXPECT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 120000));
      gui_test::Settle();
      EXPECT_FALSE(gui_test::Screenshot(sheet, name + "-4-status").empty());
      // A row per folder of the file, each completed without a failure.
      ui::GridModel& rows = status->Grid()->Model();
      const restore::StatusPageShape& shape = status->Logic().Shape();
      EXPECT_GE(rows.GetRowCount(), 4u);
      for (ui::RowId row : rows.GetRows()) {
        EXPECT_EQ(rows.GetText(row, shape.statusColumn), kStatusRowCompleted) << rows.GetText(row, 1);
        EXPECT_EQ(rows.GetText(row, shape.failedColumn), "0") << rows.GetText(row, 1);
      }
      EXPECT_TRUE(sheet->CloseWindow());
      return static_cast<int>(wxID_OK);
    });
    if (command == restore::kCmdExportMultiplePst) {
      // Chosen from the backup directory's context menu: the directory's files are exported.
      tree.SelectItem(directory);
      bool offered = false;
      const ui::PopupMenuHook previousPopup = ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>& shown) {
        for (const ui::ShownMenuItem& item : shown)
          if (item.id == command) offered = item.enabled && item.text == "Outlook PST Files";
        return command;
      });
      folderView->OnContextMenu();
      ui::SetPopupMenuHook(previousPopup);
      EXPECT_TRUE(offered) << "the directory's menu offers the export into PST files";
    } else {
      tree.SelectItem(pst);  // the whole backup file
      folderView->ExecuteTreeCommand(command);
    }
    ui::SetModalHook(previousModal);
    return endText;
  };
  auto filesBelow = [](const std::string& folder, const std::string& extension) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) found.push_back(entry.path());
    return found;
  };

  boxes.clear();
  const std::string msgFolder = (std::filesystem::path(restored.path()) / "items").string();
  std::filesystem::create_directories(msgFolder);
  EXPECT_EQ(runWizard(restore::kCmdSaveMsgUnicode, "pellorin-save-items", msgFolder), restore::kStatusEndDone)
      << testing::PrintToString(boxes);
  EXPECT_GT(filesBelow(msgFolder, ".msg").size(), inboxRows) << "every item of the backup as a message file";

  const std::string attachFolder = (std::filesystem::path(restored.path()) / "attachments").string();
  std::filesystem::create_directories(attachFolder);
  EXPECT_EQ(runWizard(restore::kCmdSaveAttachment, "pellorin-save-attachments", attachFolder), restore::kStatusEndDone)
      << testing::PrintToString(boxes);
  EXPECT_FALSE(filesBelow(attachFolder, "").empty()) << "the attachments of the folder that has them";

  // Into a new PST file: valid, and readpst finds every message of the backup in it.
  const std::string pstFolder = (std::filesystem::path(restored.path()) / "pst").string();
  std::filesystem::create_directories(pstFolder);
  EXPECT_EQ(runWizard(restore::kCmdExportMultiplePst, "pellorin-export-pst", pstFolder), restore::kStatusEndDone)
      << testing::PrintToString(boxes);
  const std::vector<std::filesystem::path> exported = filesBelow(pstFolder, ".pst");
  ASSERT_EQ(exported.size(), 1u);
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(exported.front().string());
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
  if (testing_support::HaveTool("readpst")) {
    const std::string readBack = (std::filesystem::path(restored.path()) / "readpst").string();
    std::filesystem::create_directories(readBack);
    std::string log;
    EXPECT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", readBack,
                                        exported.front().string()}, log), 0) << log;
    std::size_t messages = 0;
    for (const auto& file : filesBelow(readBack, ""))
      if (file.filename().string().find('-') == std::string::npos) ++messages;
    EXPECT_EQ(messages, filesBelow(msgFolder, ".msg").size()) << "as many messages as the MSG files of the same backup";
  }
  ui::SetChooserHook(previousChooser);

  frame->CloseWithoutAsking();
  gui_test::Settle();
  ui::SetMessageBoxHook(previous);
}

}  // namespace
