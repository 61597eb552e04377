// The store-writing actions on the screen, each started where the user starts it: the import from
// the Backup List pane's folder command over a real backup PST, with a screenshot of each dialog.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/app/wx/BackupListDialogs.h"
#include "restore_console/itemlist/wx/ItemListView.h"
#include "restore_console/listactions/wx/ImportMessageFilesDialog.h"
#include "restore_console/listactions/wx/ListExportWindows.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/tree/wx/FolderViewWindow.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/listactions/ItemExportWorld.h"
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
      // The file is written and closed before the session opens it below. The `inbox` of this
      // block is the folder's id inside the PST and hides the member of the same name, which holds
      // a tree item and is set only at the end of `Load`.
      auto store = pst::PstStore::Create(pstPath, "Backup", error);
      ASSERT_TRUE(store) << error;
      pst::NID inbox = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    ui::TreeModel& tree = pane.Tree();
    // The three nodes above the folders are built by hand: root, directory, file.
    // `RefreshStoreFolderTree` then fills in what hangs below the file node, so the store has to
    // be added and opened first.
    const ui::TreeItem root = tree_test::Add(tree, 0, kBackupRootText, kNodeBackupRoot);
    const ui::TreeItem directory = tree_test::Add(tree, root, "Backups - (" + Path("") + ")", kNodeBackupDirectory);
    const ui::TreeItem pstNode = tree_test::Add(tree, directory, pstPath, kNodeBackupPstFile);
    ASSERT_TRUE(session.AddBackupStore(pstPath, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, pstPath)) << error;
    ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, pstNode, error)) << error;
    // The loop skips one level: it looks among the children of the file node's first child, so
    // Inbox sits two levels below the file node.
    for (ui::TreeItem child : tree.GetChildren(tree.GetChildItem(pstNode)))
      if (tree.GetItemText(child) == "Inbox") inbox = child;
    ASSERT_NE(inbox, 0u);
  }

  std::string pstPath;
  CBackupStoreSession session;
  // 0 means not found, which is what `Load` checks after its search.
  ui::TreeItem inbox = 0;
};

TEST_F(PaneWorld, ImportFromTheFolderCommand) {
  const fs::path disk = Path("mail");
  fs::create_directories(disk);
  // The stream is a temporary, destroyed at the end of this statement, so the mail is flushed and
  // closed before the import reads it.
  std::ofstream(disk / "hello.eml") << "From: a@example.com\r\nSubject: Hello from disk\r\n\r\nbody\r\n";

  wxFrame* window = gui_test::TestFrame("Backup List", 480, 400);
  tree_test::FakeFrame frame;
  // The parent window owns the view and deletes it, so there is no matching delete here.
  auto* view = new CQZFolderViewWindow(window, &frame, nullptr);
  ConnectBackupListDialogs(*view);  // the dialogs, as the console gives them
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  CQZFolderView& pane = view->Pane();
  // The fake frame needs the pane's logic and the session before the command runs; neither is
  // passed along with the command.
  frame.walks = &pane.Logic();
  frame.sessionPaths = true;
  frame.session = &session;
  Load(pane);
  // `ExecuteTreeCommand` is given no node, so the selection decides which folder the import goes
  // to.
  pane.Tree().SelectItem(inbox);

  std::vector<std::string> said;
  // Each hook setter returns the hook it replaces. The old ones go back at the end, because these
  // lambdas refer to locals of this test.
  auto previousBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    said.push_back(request.text);
    return int{ui::IDOK};
  });
  auto previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    EXPECT_EQ(request.title, kBrowseFolderTitle);
    path = disk;
    return true;
  });
  // Shows that the modal hook ran at all; without it the checks inside the hook could be skipped
  // unnoticed.
  bool shown = false;
  // The hook stands in for the modal loop: it shows the dialog, works it and returns the result
  // the caller would get from a modal run.
  auto previousModal = ui::SetModalHook([&](wxDialog& shownDialog) {
    auto* dialog = dynamic_cast<CDlgImportEMLMSGItems*>(&shownDialog);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int{wxID_CANCEL};
    shown = true;
    dialog->Show();
    gui_test::Settle();
    EXPECT_EQ(dialog->GetTitle(), "Import EML Items");
    wxCommandEvent browse(wxEVT_BUTTON, 1201);
    // `ProcessEvent` returns only after the handler has run, so the chooser hook has supplied the
    // folder before the start event is sent.
    dialog->FindWindow(1201)->GetEventHandler()->ProcessEvent(browse);
    wxCommandEvent start(wxEVT_BUTTON, wxID_OK);
    dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(start);
    // `IsRunning` is also false for a run that never began. The proof that the import ran is the
    // message checked at the end of the test.
    EXPECT_TRUE(gui_test::RunUntil([&] { return !dialog->Logic().IsRunning(); }, 20000));
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(dialog, "restore-import-eml-items").empty());
    // The file choice: Add takes several files at once from the chooser, and no path twice.
    ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
      EXPECT_EQ(request.filter, "*.EML|*.EML");
      // Several chosen paths travel in one string, separated by a line break. `other.eml` is never
      // created: it only has to become a row, as no second run is started.
      path = (disk / "hello.eml").string() + "\n" + (disk / "other.eml").string();
      return true;
    });
    wxCommandEvent files(wxEVT_RADIOBUTTON, 1199);
    dialog->FindWindow(1199)->GetEventHandler()->ProcessEvent(files);
    wxCommandEvent add(wxEVT_BUTTON, 1095);
    dialog->FindWindow(1095)->GetEventHandler()->ProcessEvent(add);
    // The second press offers the same two paths again. The import left one row for hello.eml, the
    // first press adds only other.eml, and this one adds nothing, so the count stays 2.
    dialog->FindWindow(1095)->GetEventHandler()->ProcessEvent(add);
    EXPECT_FALSE(dialog->Logic().IsFolderChoice());
    EXPECT_EQ(dialog->Logic().Grid().GetRowCount(), 2u) << "the imported row and the one new file";
    dialog->OnCancelRequest();  // no run: the dialog ends with its result
    return dialog->GetReturnCode();
  });
  pane.ExecuteTreeCommand(kCmdImportEml);
  ui::SetModalHook(previousModal);
  ui::SetChooserHook(previousChooser);
  ui::SetMessageBoxHook(previousBox);

  EXPECT_TRUE(shown);
  EXPECT_EQ(said, std::vector<std::string>{"Process completed successfully"});
  // The one recorded call must name the Inbox node, the folder that was selected for the import.
  EXPECT_EQ(frame.calls, std::vector<std::string>{"FillItemList " + std::to_string(inbox)}) << "listed again";
}

// Sends the button's event straight to the dialog, with the button as its source. The handler has
// finished when this returns, but a run it started may still be going.
void Click(wxWindow* dialog, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(click);
}

class ListWorld : public rdo_test::RdoTest, public itemexport_test::ItemExportWorld {};

// Both exports from the item list's context menu: the PST export runs into a new file; the Office
// 365 export asks for a sign-in address before any logon.
TEST_F(ListWorld, ExportsFromTheItemListsContextMenu) {
  Open(Path("backup.pst"));
  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  tree.SelectItem(inbox);
  Frame frame(tree, session, pstPath);
  wxFrame* window = gui_test::TestFrame("Item List", 900, 300);
  auto* view = new CQZItemViewWindow(window, frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  CQZItemList& list = view->View().List();
  // `EntryIds` is a map keyed by subject, so rows come in subject order, and items sharing a
  // subject would collapse into one. The seven subjects used here are all different.
  for (const auto& [subject, entryId] : EntryIds(inbox)) {
    COleDispatchDriver item;
    std::string error;
    ASSERT_TRUE(session.GetStoreItemByEntryID(item, entryId, error)) << error;
    ST_RDO_ITEM_INFORMATION header;
    CBackupStoreSession::GetStoreItemHeader(item, header);
    // The record is passed as an address in an integer parameter and points to a local of this
    // loop pass.
    list.OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&header));
  }
  list.SelectFirstRow();
  list.SelectAllRows();
  // The list only reports which action was chosen; this callback opens the dialog for it, which
  // leads into the modal hook set further down.
  list.openListAction = [&](const restore::ListActionRequest& request) {
    EXPECT_TRUE(RunListExportDialog(view, frame, &logic, request));
  };

  std::vector<std::string> messages;
  const ui::MessageBoxHook oldBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    messages.push_back(request.text);
    return int{ui::IDOK};
  });
  const std::string out = Path("out");
  // One row per export: the command the menu hook returns, the expected title, the screenshot's
  // name, the step that fills the dialog, and the single message the run must end with.
  const struct {
    int command;
    const char* title;
    const char* picture;
    std::function<void(wxDialog&)> fill;
    std::string message;
  } cases[] = {
      {ID_ITEMLIST_EXPORT_IN_PST, "List Item Export in PST", "restore-list-item-export-pst",
       [&](wxDialog& dialog) {
         auto* pst = dynamic_cast<CDlgListItemExportInPST*>(&dialog);
         ASSERT_NE(pst, nullptr);
         EXPECT_EQ(pst->NameEdit()->GetValue(), kListExportFileName);
         EXPECT_FALSE(pst->PasswordEdit()->IsEnabled()) << "the password only with its box";
         // This hook is needed only for the click on the next line, which returns after the choice
         // is made, so the old one can go back at once.
         auto previous = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
           path = out;
           return true;
         });
         Click(&dialog, 1060);
         ui::SetChooserHook(previous);
       },
       kListEndDone},
      {ID_ITEMLIST_EXPORT_IN_OFFICE365, "List Item Export in Office 365", "restore-list-item-export-office365",
       [&](wxDialog& dialog) {
         auto* o365 = dynamic_cast<CDlgListItemExportInOffice365*>(&dialog);
         ASSERT_NE(o365, nullptr);
         EXPECT_EQ(o365->StoreList()->GetStringSelection(), "Office 365 Mailbox Store");
         // A bare name without a domain makes the run stop at the request for a sign-in address,
         // so the password below is never needed.
         o365->UserEdit()->ChangeValue("alice");
         o365->PasswordEdit()->ChangeValue("not used");
       },
       kEnterOffice365UserLike},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The wait in the hook ends as soon as a message exists; one left from the previous case would
    // end it before this run had finished.
    messages.clear();
    std::string picture;
    bool shown = false;
    const ui::ModalHook oldModal = ui::SetModalHook([&](wxDialog& dialog) {
      shown = true;
      EXPECT_EQ(dialog.GetTitle(), c.title);
      dialog.Show();
      gui_test::Settle();
      c.fill(dialog);
      Click(&dialog, wxID_OK);
      EXPECT_TRUE(gui_test::RunUntil([&] { return !messages.empty(); }, 20000));
      gui_test::Settle();
      // The picture is taken before Cancel, which closes the dialog.
      picture = gui_test::Screenshot(&dialog, c.picture);
      Click(&dialog, wxID_CANCEL);
      return dialog.GetReturnCode();
    });
    // No menu is displayed: the hook answers as if the user had picked this case's command.
    const ui::PopupMenuHook oldMenu =
        ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>&) { return c.command; });
    list.OnRButtonUp();
    // The dialog may open in a later turn of the event loop. The hook runs to its end inside that
    // turn, so the dialog is finished when this wait returns.
    EXPECT_TRUE(gui_test::RunUntil([&] { return shown; }));
    ui::SetPopupMenuHook(oldMenu);
    ui::SetModalHook(oldModal);
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  ui::SetMessageBoxHook(oldBox);
  session.LogoffStoreSession();
  // Only the first case chooses `out` as its target, so the file comes from the PST export.
  EXPECT_TRUE(fs::exists(fs::path(out) / "Ridado_List_Item_Export.pst"));
}

}  // namespace
