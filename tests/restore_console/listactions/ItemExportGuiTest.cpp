// The store-writing actions on the screen, each started where the user starts it: the import from
// the Backup List pane's folder command over a real backup PST, with a screenshot of each dialog.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <filesystem>
#include <fstream>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/listactions/wx/ImportMessageFilesDialog.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FolderViewWindow.h"
#include "restore_console/tree/TreeCommands.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;
namespace fs = std::filesystem;

// A backup PST (Inbox) loaded into the Backup List pane's own tree, as the console loads it.
class PaneWorld : public rdo_test::RdoTest {
 protected:
  void Load(CQZFolderView& pane) {
    pstPath = Path("backup.pst");
    std::string error;
    {
      auto store = pst::PstStore::Create(pstPath, "Backup", error);
      ASSERT_TRUE(store) << error;
      pst::NID inbox = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    ui::TreeModel& tree = pane.Tree();
    const ui::TreeItem root = tree_test::Add(tree, 0, kBackupRootText, kNodeBackupRoot);
    const ui::TreeItem directory = tree_test::Add(tree, root, "Backups - (" + Path("") + ")", kNodeBackupDirectory);
    const ui::TreeItem pstNode = tree_test::Add(tree, directory, pstPath, kNodeBackupPstFile);
    ASSERT_TRUE(session.AddBackupStore(pstPath, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, pstPath)) << error;
    ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, pstNode, error)) << error;
    for (ui::TreeItem child : tree.GetChildren(tree.GetChildItem(pstNode)))
      if (tree.GetItemText(child) == "Inbox") inbox = child;
    ASSERT_NE(inbox, 0u);
  }

  std::string pstPath;
  CBackupStoreSession session;
  ui::TreeItem inbox = 0;
};

TEST_F(PaneWorld, ImportFromTheFolderCommand) {
  const fs::path disk = Path("mail");
  fs::create_directories(disk);
  std::ofstream(disk / "hello.eml") << "From: a@example.com\r\nSubject: Hello from disk\r\n\r\nbody\r\n";

  wxFrame* window = gui_test::TestFrame("Backup List", 480, 400);
  tree_test::FakeFrame frame;
  auto* view = new CQZFolderViewWindow(window, &frame, nullptr);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  CQZFolderView& pane = view->Pane();
  frame.walks = &pane.Logic();
  frame.sessionPaths = true;
  frame.session = &session;
  Load(pane);
  pane.Tree().SelectItem(inbox);

  std::vector<std::string> said;
  auto previousBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    said.push_back(request.text);
    return int{ui::IDOK};
  });
  auto previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    EXPECT_EQ(request.title, kBrowseFolderTitle);
    path = disk;
    return true;
  });
  bool shown = false;
  auto previousModal = ui::SetModalHook([&](wxDialog& shownDialog) {
    auto* dialog = dynamic_cast<CDlgImportEMLMSGItems*>(&shownDialog);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int{wxID_CANCEL};
    shown = true;
    dialog->Show();
    gui_test::Settle();
    EXPECT_EQ(dialog->GetTitle(), "Import EML Items");
    wxCommandEvent browse(wxEVT_BUTTON, 1201);
    dialog->FindWindow(1201)->GetEventHandler()->ProcessEvent(browse);
    wxCommandEvent start(wxEVT_BUTTON, wxID_OK);
    dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(start);
    EXPECT_TRUE(gui_test::RunUntil([&] { return !dialog->Logic().IsRunning(); }, 20000));
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(dialog, "restore-import-eml-items").empty());
    dialog->OnCancelRequest();  // no run: the dialog ends with its result
    return dialog->GetReturnCode();
  });
  pane.ExecuteTreeCommand(kCmdImportEml);
  ui::SetModalHook(previousModal);
  ui::SetChooserHook(previousChooser);
  ui::SetMessageBoxHook(previousBox);

  EXPECT_TRUE(shown);
  EXPECT_EQ(said, std::vector<std::string>{"Process completed successfully"});
  EXPECT_EQ(frame.calls, std::vector<std::string>{"FillItemList " + std::to_string(inbox)}) << "listed again";
}

}  // namespace
