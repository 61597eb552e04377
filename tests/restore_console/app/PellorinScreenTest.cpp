// The restore console, wired as the program wires it, on a screen of 1024 x 768 over a backup
// directory deep in the disk whose backup files differ only at the end of their paths: start-up
// inserts them, and every row of the Backup List shows its file's name, so that no row reads the
// same as the one beside it; so do the folder trees of the wizards the tree's commands open. The
// pictures are kept with the console's other pictures.
#include <gtest/gtest.h>
#include <wx/dcclient.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/tree/wx/FolderViewWindow.h"
#include "restore_console/wizards/wx/WizardPages.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The Backup List's tree control among the frame's windows.
restore::CQZFoldersTree* FindTreeControl(wxWindow* window) {
  if (auto* tree = dynamic_cast<restore::CQZFoldersTree*>(window)) return tree;
  for (wxWindow* child : window->GetChildren())
    if (restore::CQZFoldersTree* tree = FindTreeControl(child)) return tree;
  return nullptr;
}

template <typename T>
T* FindChild(wxWindow* window) {
  if (auto* found = dynamic_cast<T*>(window)) return found;
  for (wxWindow* child : window->GetChildren())
    if (T* found = FindChild<T>(child)) return found;
  return nullptr;
}

// What each shown row of a tree shows within the control's width: its label, as far as the room
// right of its start holds it.
std::vector<std::string> ShownRows(wxTreeCtrl& tree) {
  wxClientDC dc(&tree);
  dc.SetFont(tree.GetFont());
  std::vector<std::string> rows;
  for (wxTreeItemId id = tree.GetFirstVisibleItem(); id.IsOk(); id = tree.GetNextVisible(id)) {
    wxRect rect;
    if (!tree.GetBoundingRect(id, rect, true)) continue;
    const int room = tree.GetClientSize().GetWidth() - rect.x;
    wxString label = tree.GetItemText(id);
    while (!label.empty() && dc.GetTextExtent(label).GetWidth() > room) label.RemoveLast();
    rows.push_back(ui::FromWx(label));
  }
  return rows;
}

void ExpectNoRowReadsAsTheNext(wxTreeCtrl& tree) {
  const std::vector<std::string> rows = ShownRows(tree);
  EXPECT_GE(rows.size(), 2u);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i], rows[i - 1]) << "rows " << i - 1 << " and " << i << " read alike";
}

TEST(PellorinScreen, EveryBackupFileRowShowsItsFileNameAt1024x768) {
  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  rdo::RegisterOutlookObjects();
  const fs::path backups = fs::path(program.path()) / "Sicherung" / "tenant-contoso-corporation" / "2026" /
                           "Nightly backup of every mailbox of the tenant";
  fs::create_directories(backups);
  std::vector<std::string> names;
  for (const char* user : {"anna", "bernd", "chloe", "dmitri", "emma", "frieda", "gustav", "hanna"}) {
    names.push_back(std::string("Mailbox(") + user + "_contoso).pst");
    ASSERT_NO_FATAL_FAILURE(restore_list_test::WritePst((backups / names.back()).string(), {{"Inbox", 1}}));
  }
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Nightly", backups.string()));

  std::vector<std::string> boxes;
  const ui::MessageBoxHook previous = console_test::RecordMessageBoxes(boxes);
  console_test::WiredConsole console;
  ASSERT_NO_FATAL_FAILURE(console.Open());
  console.frame->SetSize(0, 0, 1024, 768);
  console.Logic().OnStartup();
  gui_test::Settle();
  restore::CQZFoldersTree* view = FindTreeControl(console.frame);
  ASSERT_NE(view, nullptr);
  ui::TreeModel& tree = console.backupList->Tree();
  const ui::TreeItem root = tree.GetRootItem();
  ASSERT_NE(root, 0u);
  const ui::TreeItem directory = tree.GetChildItem(root);
  ASSERT_NE(directory, 0u);
  tree.Expand(directory, true);
  gui_test::Settle();
  std::vector<ui::TreeItem> files = tree.GetChildren(directory);
  ASSERT_EQ(files.size(), names.size());
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  // Row by row, as the pane shows them: each ends with its file's name, none reads as the next.
  ASSERT_TRUE(gui_test::RunUntil([&] { return view->ShownText(files[0]) != tree.GetItemText(files[0]); }))
      << "the pane at this size shows the whole path: " << view->ShownText(files[0]);
  EXPECT_FALSE(gui_test::Screenshot(console.frame, "pellorin-1024x768-backup-files").empty());
  std::vector<std::string> shown;
  for (ui::TreeItem file : files) shown.push_back(view->ShownText(file));
  wxClientDC dc(view);
  dc.SetFont(view->GetFont());
  const auto width = [&dc](const std::string& text) { return dc.GetTextExtent(ui::ToWx(text)).GetWidth(); };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(shown[i]);
    const std::string name = fs::path(tree.GetItemText(files[i])).filename().string();
    wxRect rect;
    ASSERT_TRUE(view->GetBoundingRect(view->WxItemOf(files[i]), rect, true));
    const int room = view->GetClientSize().GetWidth() - rect.x;
    EXPECT_LE(width(shown[i]), room) << "the row is cut by the pane's edge";
    // The file's name shows whole where the room holds it after "…/" (and the control's margin),
    // else cut in its own middle.
    const std::string end = width("\xE2\x80\xA6/" + name) <= room - 6 ? name : name.substr(name.size() - 8);
    ASSERT_GE(shown[i].size(), end.size());
    EXPECT_EQ(shown[i].substr(shown[i].size() - end.size()), end);
    EXPECT_EQ(shown[i].substr(0, 4), name.substr(0, 4));
  }
  ExpectNoRowReadsAsTheNext(*view);

  // The wizards of the tree's commands, each as it opens on this screen, on the first file: their
  // folder trees show the files by name too.
  tree.SelectItem(files[0]);
  const struct {
    int command;
    const char* picture;
  } wizards[] = {
      {restore::kCmdExportMultiplePst, "pellorin-1024x768-export-pst-wizard"},
      {restore::kCmdExportMultipleLive, "pellorin-1024x768-multi-mailbox-wizard"},
      {restore::kCmdSaveItem, "pellorin-1024x768-save-items-wizard"},
  };
  auto* folderView = dynamic_cast<restore::CQZFolderView*>(console.backupList);
  ASSERT_NE(folderView, nullptr);
  for (const auto& wizard : wizards) {
    SCOPED_TRACE(wizard.picture);
    bool opened = false;
    const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
      dialog.Show();
      gui_test::Settle();
      auto* page = FindChild<restore::CSourceFolderPageWnd>(&dialog);
      EXPECT_NE(page, nullptr) << "the wizard opens on no folder tree";
      if (!page) return static_cast<int>(wxID_CANCEL);
      EXPECT_TRUE(gui_test::RunUntil([&] { return page->Logic() && page->Logic()->tree.IsReady(); }));
      ui::TreeView& wizardTree = *page->TreeCtrl();
      gui_test::Settle();
      EXPECT_LE(dialog.GetSize().GetWidth(), 1024);
      EXPECT_LE(dialog.GetSize().GetHeight(), 768);
      EXPECT_FALSE(gui_test::Screenshot(&dialog, wizard.picture).empty());
      ExpectNoRowReadsAsTheNext(wizardTree);
      opened = true;
      dialog.Hide();
      return static_cast<int>(wxID_CANCEL);
    });
    folderView->ExecuteTreeCommand(wizard.command);
    ui::SetModalHook(previousModal);
    EXPECT_TRUE(opened);
  }

  console.Close();
  ui::SetMessageBoxHook(previous);
}

}  // namespace
