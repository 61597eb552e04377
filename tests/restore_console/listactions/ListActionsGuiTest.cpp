// The save dialogs on the screen, opened as the user opens them: rows selected in the item list,
// the entry chosen in its context menu, the dialog filled and started; a picture of each dialog at
// the end of its run, and the files it wrote.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/itemlist/wx/ItemListView.h"
#include "restore_console/listactions/wx/ListActionWindows.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/listactions/ListActionWorld.h"

namespace {

using disk_test::Bytes;
using disk_test::FilesBelow;
using disk_test::Note;

// Calls the dialog's handler directly, with no pointer or focus involved. Tests that depend on
// either use `gui_test::Click` instead.
void Click(wxWindow* dialog, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(click);
}

class ListActionsGuiTest : public listactions_test::ListActionWorld {};

TEST_F(ListActionsGuiTest, SaveDialogsFromTheContextMenu) {
  // The subject tests how names are made: the colon and the slash are dropped, so "Q1: a/b" must
  // appear on disk as "Q1 ab".
  mapi::MessageData report = Note("Q1: a/b");
  // An attachment called ".." would name the parent folder; the table below expects it as
  // "Unknown".
  report.attachments.push_back(mapi::MakeFileAttachment("..", Bytes("dots")));
  report.attachments.push_back(mapi::MakeFileAttachment("sheet.xlsx", Bytes("sheet")));
  // The two notes called Report must not overwrite each other: the second is expected as
  // Report1.eml.
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {report, Note("Report"), Note("Report")}}});
  // This path becomes the first levels below the target, which is why the expected files start
  // with Backup/Inbox.
  frame_.folderPath = "Backup/Inbox";

  wxFrame* window = gui_test::TestFrame("Item List", 900, 300);
  auto* view = new CQZItemViewWindow(window, frame_);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  CQZItemList& list = view->View().List();
  for (COleDispatchDriver& item : FolderItems(frame_.pst, {"Inbox"})) {
    ST_RDO_ITEM_INFORMATION header;
    CBackupStoreSession::GetStoreItemHeader(item, header);
    list.OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&header));
  }
  list.SelectFirstRow();
  list.SelectAllRows();
  list.openListAction = [&](const restore::ListActionRequest& request) {
    RunListActionDialog(view, frame_, request);
  };

  std::vector<std::string> messages;
  const ui::MessageBoxHook oldBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    messages.push_back(request.text);
    return int{ui::IDOK};
  });
  // Each row gives the menu command, the expected title, the screenshot's name, the exact set of
  // files relative to the target, and the attachment text, left empty where there is none to
  // check.
  const struct {
    int command;
    const char* title;
    const char* picture;
    std::set<std::string> files;
    std::string attachText;
  } cases[] = {
      {ID_ITEMLIST_SAVE_ATTACH, "List Attacment Save", "restore-list-attachment-save",
       {"Backup/Inbox/Q1 ab/Unknown", "Backup/Inbox/Q1 ab/sheet.xlsx"}, "2 Attachment Saved"},
      {ID_SAVE_LIST_ITEM_EML, "List Item Save", "restore-list-item-save",
       {"Backup/Inbox/Q1 ab.eml", "Backup/Inbox/Report.eml", "Backup/Inbox/Report1.eml"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    messages.clear();
    // Each command gets its own folder, so the exact comparison of files isn't disturbed by what
    // the other case wrote.
    const std::string target = out_ + "/" + std::to_string(c.command);
    std::string picture;
    bool shown = false;
    const ui::ModalHook oldModal = ui::SetModalHook([&](wxDialog& dialog) {
      shown = true;
      EXPECT_EQ(dialog.GetTitle(), c.title);
      dialog.Show();
      gui_test::Settle();
      auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kIdListTarget));
      EXPECT_NE(edit, nullptr);
      if (edit) edit->ChangeValue(target);
      if (c.command == ID_ITEMLIST_SAVE_ATTACH) {
        // A level per item, named by its subject.
        dynamic_cast<wxCheckBox*>(dialog.FindWindow(kIdListBySubject))->SetValue(true);
      }
      Click(&dialog, wxID_OK);
      EXPECT_TRUE(gui_test::RunUntil([&] { return !messages.empty(); }, 20000));
      gui_test::Settle();
      // Progress counts items, not attachments: the attachment save also ends at 3 of 3, although
      // only one of the three items has attachments and 2 files are saved.
      EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog.FindWindow(kIdListProgressText))->GetLabel(), "Process 3 of 3 Item");
      if (!c.attachText.empty()) {
        EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog.FindWindow(kIdListAttachText))->GetLabel(), c.attachText);
      }
      picture = gui_test::Screenshot(&dialog, c.picture);
      // Once the run is over, Cancel closes the dialog and sets the return code, so the code is
      // read only afterwards.
      Click(&dialog, wxID_CANCEL);
      EXPECT_FALSE(dialog.IsShown());
      return dialog.GetReturnCode();
    });
    const ui::PopupMenuHook oldMenu =
        ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>&) { return c.command; });
    // The right click leads through the menu hook to `openListAction` and from there into the
    // modal hook, where the save is run.
    list.OnRButtonUp();
    EXPECT_TRUE(gui_test::RunUntil([&] { return shown; }));
    ui::SetPopupMenuHook(oldMenu);
    ui::SetModalHook(oldModal);
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(messages, std::vector<std::string>{kListEndDone});
    EXPECT_EQ(FilesBelow(target), c.files);
  }
  ui::SetMessageBoxHook(oldBox);
}

}  // namespace

namespace {

// One note in a backup's Inbox, listed; the owner window; the message boxes kept.
class ListActionKeysGuiTest : public listactions_test::ListActionWorld {
 protected:
  // The selected row has to be in the grid before a test builds its `Request`, since the dialogs
  // take their items from there.
  void SetUp() override {
    frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {Note("One")}}});
    AddRows(frame_.pst, {"Inbox"});
    window_ = gui_test::TestFrame("owner", 300, 200);
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return int{ui::IDOK};
    });
  }
  // The hook holds a pointer to this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { ui::SetMessageBoxHook(oldBox_); }

  wxFrame* window_ = nullptr;
  // Hides the base class's member of the same name; here it is filled by the message box hook, not
  // by `Run`.
  std::vector<std::string> messages_;
  ui::MessageBoxHook oldBox_;
};

// After a run the user started with the real pointer on "Start" (which the run greys, with the
// focus on it), Escape closes either save dialog.
TEST_F(ListActionKeysGuiTest, EscapeClosesEitherSaveDialogAfterARun) {
  std::vector<std::string>& messages = messages_;
  wxFrame* window = window_;
  for (const restore::ListActionKind kind : {restore::ListActionKind::kItemSave, restore::ListActionKind::kAttachmentSave}) {
    SCOPED_TRACE(static_cast<int>(kind));
    messages.clear();
    // The logic is declared before the dialog because locals are destroyed in reverse order: the
    // dialog refers to the logic and has to go first.
    std::unique_ptr<CListSaveDialog> logic;
    std::unique_ptr<wxDialog> dialog;
    if (kind == restore::ListActionKind::kItemSave) {
      // The dialog's constructor gets the concrete type, while `logic` owns the object through its
      // base class, hence the extra raw pointer.
      auto* item = new CListItemSaveLogic(Request(kind), &frame_);
      logic.reset(item);
      dialog = std::make_unique<CDlgListItemSave>(window, *item);
    } else {
      auto* attach = new CListAttachmentSaveLogic(Request(kind), &frame_);
      logic.reset(attach);
      dialog = std::make_unique<CDlgListAttachmentSave>(window, *attach);
    }
    bool closedByTheKey = false;
    std::string focusedName;
    // The dialog runs in a real modal loop here, not under a modal hook, because the test is about
    // a key ending that loop.
    gui_test::ShowModalAndWork(*dialog, [&](wxWindow*) {
      dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kIdListTarget))->ChangeValue(out_ + "/" + std::to_string(static_cast<int>(kind)));
      EXPECT_TRUE(gui_test::Click(dialog->FindWindow(wxID_OK)));
      EXPECT_TRUE(gui_test::RunUntil([&] { return !messages.empty(); }, 20000));
      gui_test::Settle();
      // The focus is noted before the key is pressed, only so that a failure can say which window
      // would have received Escape.
      wxWindow* focused = wxWindow::FindFocus();
      focusedName = focused ? ui::FromWx(focused->GetClassInfo()->GetClassName()) : "none";
      EXPECT_TRUE(gui_test::PressKey(WXK_ESCAPE));
      // The result is kept and checked outside, where the failure text can include the focused
      // window.
      closedByTheKey = gui_test::RunUntil([&] { return !dialog->IsModal(); }, 2000);
    });
    EXPECT_TRUE(closedByTheKey) << "the focus was on " << focusedName;
    EXPECT_EQ(messages, std::vector<std::string>{kListEndDone});
    // Drops the callbacks while both objects still exist, so the logic keeps none that could lead
    // to the dialog, which is destroyed first.
    logic->m_hooks = {};
  }
}

// The item save's target box takes a folder the user types (the attachment save's did already);
// the run makes it as it makes a chosen one that is missing, and writes there.
TEST_F(ListActionKeysGuiTest, TheItemSaveTakesATypedTarget) {
  frame_.folderPath = "Backup/Inbox";
  std::vector<std::string>& messages = messages_;
  CListItemSaveLogic logic(Request(restore::ListActionKind::kItemSave, false, 2), &frame_);
  CDlgListItemSave dialog(window_, logic);
  const std::string typed = out_ + "/typed";
  gui_test::ShowModalAndWork(dialog, [&](wxWindow*) {
    auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kIdListTarget));
    ASSERT_NE(edit, nullptr);
    // The box starts with the parent path and its slash, so typing "typed" completes the full
    // target path.
    edit->ChangeValue(ui::ToWx(out_ + "/"));
    EXPECT_TRUE(gui_test::Click(edit));
    // The click gives the box the focus but may put the caret in the middle of the path; the typed
    // text has to go at the end.
    edit->SetInsertionPointEnd();
    EXPECT_TRUE(gui_test::TypeText("typed"));
    // Keystrokes arrive through the event queue, so the test waits for the whole path before
    // starting; otherwise the run could use a half-typed folder.
    EXPECT_TRUE(gui_test::RunUntil([&] { return ui::FromWx(edit->GetValue()) == typed; }))
        << "the box takes what is typed: " << ui::FromWx(edit->GetValue());
    EXPECT_TRUE(gui_test::Click(dialog.FindWindow(wxID_OK)));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !messages.empty(); }, 20000));
    // Ends the modal loop directly, as closing the dialog by a button or key is not what this test
    // checks.
    dialog.EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(messages, std::vector<std::string>{kListEndDone});
  // The folder did not exist before the run, so finding the file also shows that the run created
  // it.
  EXPECT_EQ(FilesBelow(typed), (std::set<std::string>{"Backup/Inbox/One.eml"}));
  logic.m_hooks = {};
}

}  // namespace
