// The item list on the screen, filled through the real pipeline: the wx fetch dialogs over a
// backup store session, Cancel answered No in the middle of the listing, and the menu's greying.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/fetch/wx/FetchDialogs.h"
#include "restore_console/itemlist/ItemListFiller.h"
#include "restore_console/itemlist/wx/ItemListView.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"

namespace {

using restore_list_test::BackupTree;
using restore_list_test::RecordingFrame;

// Goes through wxWidgets' own list of top-level windows. A hidden window with the same title is
// passed over, and nullptr means that none is shown.
wxWindow* TopWindowTitled(const wxString& title) {
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetLabel() == title && window->IsShown()) return window;
  return nullptr;
}

class ItemListGuiTest : public rdo_test::RdoTest {};

TEST_F(ItemListGuiTest, FillsUnderTheFetchDialogsAndAsksBeforeStopping) {
  const std::string pst = Path("Backup.pst");
  restore_list_test::WritePst(pst, {{"Inbox", 45}});
  CBackupStoreSession session;
  std::string error;
  ASSERT_TRUE(session.AddBackupStore(pst, error)) << error;
  BackupTree world(pst);
  RecordingFrame frame(world.tree, &session);

  wxFrame* window = gui_test::TestFrame("Item List", 900, 400);
  auto* view = new CQZItemViewWindow(window, frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  frame.pane = &view->View();
  CWxFetchDialogRunner dialogs(window);

  CGetFolderProgressLogic folders;
  // The file node's existing first child is removed before the folder fetch fills the node, so
  // that Folder("Inbox") below finds what the fetch added.
  world.tree.DeleteItem(world.tree.GetChildItem(world.file));
  folders.m_pSession = frame.GetStoreSessionOfItem(world.file);
  folders.m_nSourceNodeType = kSourceBackupDirectory;
  folders.m_pTree = &world.tree;
  folders.m_hNode = world.file;
  EXPECT_EQ(dialogs.RunFolderProgress(folders), kFetchResultOk);
  ASSERT_NE(world.Folder("Inbox"), 0u);

  // On the tenth row the item dialog is open, and its worker waits for that row: the dialog's
  // picture, then its Cancel, answered No.
  std::vector<std::string> questions;
  // Answers each message box with No at once, so none waits for a user, and records its caption
  // and text. The former hook is kept because this one refers to locals of the test and has to be
  // taken out again after the fill.
  const ui::MessageBoxHook old = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    questions.push_back(request.caption + ": " + request.text);
    return int{ui::IDNO};
  });
  std::string dialogPicture;
  int rowsLaidOut = 0;
  CQZItemList& list = view->View().List();
  const std::function<void()> layout = list.adjustLayout;
  // Wraps the view's own layout, which still runs first. The first 39 rows are each laid out as
  // they arrive, so the tenth call is the tenth row, and the exact comparison makes the rest run
  // once.
  list.adjustLayout = [&] {
    layout();
    if (++rowsLaidOut != 10) return;
    wxWindow* dialog = TopWindowTitled("Fetching Items");
    ASSERT_NE(dialog, nullptr);
    dialogPicture = gui_test::Screenshot(dialog, "restore-item-fetch-dialog");
    // The click is handed straight to the dialog's event handler, so the question is asked and
    // answered before this callback returns and the listing moves on.
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(dialog->FindWindow(wxID_CANCEL));
    dialog->GetEventHandler()->ProcessEvent(click);
  };
  CItemListFiller filler(frame, view->View(), world.tree, dialogs);
  filler.FillItemList(world.Folder("Inbox"));
  ui::SetMessageBoxHook(old);
  gui_test::Settle();

  EXPECT_EQ(view->View().Grid().GetRowCount(), 45u) << "No lets the listing go on";
  EXPECT_EQ(view->View().GetCaption(), "Inbox: <Item Count = 45>");
  EXPECT_FALSE(dialogPicture.empty());
  EXPECT_EQ(questions, std::vector<std::string>{"Confirmation: Would you like to stop the process?"});
  EXPECT_EQ(view->GridWindow().GetGrid()->GetNumberRows(), 46) << "45 rows under the filter bar";

  // The context menu as the user sees it with one row selected.
  std::vector<ui::ShownMenuItem> shown;
  // The entries are copied out with their resolved state, and returning 0 picks no command, so the
  // list stays as it is.
  const ui::PopupMenuHook oldMenu = ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>& items) {
    shown = items;
    return 0;
  });
  list.OnRButtonUp();
  // The hook must stay in place until the entries have arrived; only then is the old one put back.
  gui_test::RunUntil([&] { return !shown.empty(); });
  ui::SetPopupMenuHook(oldMenu);
  ASSERT_FALSE(shown.empty());
  for (const ui::ShownMenuItem& item : shown) {
    // Separators and submenu headings are left out: what counts is that each command is enabled
    // with one row selected.
    if (item.separator || item.popup) continue;
    EXPECT_TRUE(item.enabled) << item.text;
  }
  EXPECT_FALSE(gui_test::Screenshot(view, "restore-item-list").empty());
}

}  // namespace
