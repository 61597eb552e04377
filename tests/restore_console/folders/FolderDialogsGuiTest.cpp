// The three folder dialogs on the screen over a real backup PST: each shown (a screenshot apiece),
// filled as a user would and confirmed; a refusal keeps the dialog open with its message.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "platform/ui/wx/Dialogs.h"
#include "restore_console/folders/wx/FolderDialogs.h"
#include "restore_console/folders/wx/SelectionDialogs.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/folders/BackupPstWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// There is no SetUp here: the first test opens the PST itself, and the second needs none.
class FolderDialogsGuiTest : public rdo_test::RdoTest, public folders_test::BackupPstWorld {};

template <class Dialog>
gui_test::Owned<Dialog> Shown(wxWindow* parent, const FolderDialogContext& context, const std::string& picture) {
  gui_test::Owned<Dialog> dialog(new Dialog(parent, context));
  dialog->Show();
  // Lets pending window events run, so the picture shows the finished dialog. It is returned still
  // open for the test to fill in and confirm.
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(dialog.get(), picture).empty());
  return dialog;
}

TEST_F(FolderDialogsGuiTest, CreateRenameAndDeleteThroughTheDialogs) {
  Open(Path("backup.pst"));
  wxFrame* frame = gui_test::TestFrame("Folders", 300, 200);
  std::vector<std::string> messages;
  // Answers message boxes in the user's place; a real one would wait for a click. The lambda
  // refers to the local `messages`, so the hook has to be taken out before the test ends.
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    messages.push_back(request.text);
    return static_cast<int>(ui::IDOK);
  });

  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  {
    auto create = Shown<CDlgCreateFolder>(frame, For(inbox), "restore-create-folder");
    EXPECT_EQ(create->TypeCombo()->GetStringSelection(), kDefaultFolderType);
    // ChangeValue sets the text without a text event, unlike SetValue in the custom folder test,
    // where the event is what trims the typing.
    create->NameEdit()->ChangeValue("  Aufgaben ");
    create->TypeCombo()->SetStringSelection("Task Items");
    EXPECT_TRUE(create->OnOK());
    EXPECT_EQ(create->NameEdit()->GetValue(), "Aufgaben");
  }
  {
    auto rename = Shown<CDlgRenameFolder>(frame, For(inbox), "restore-rename-folder");
    // Taken by Calendar, case aside. After the refusal the same dialog accepts a second name.
    rename->NameEdit()->ChangeValue("calendar");
    EXPECT_FALSE(rename->OnOK());
    rename->NameEdit()->ChangeValue("Posteingang");
    EXPECT_TRUE(rename->OnOK());
  }
  {
    auto remove = Shown<CDlgDeleteFolder>(frame, For(Child(storeNode, "Calendar")), "restore-delete-folder");
    EXPECT_TRUE(remove->OnOK());
  }
  ui::SetMessageBoxHook(nullptr);
  // Exactly one box: the refused rename. The confirmed dialogs, the deletion included, show none.
  EXPECT_EQ(messages, (std::vector<std::string>{kFolderAlreadyExists}));
  EXPECT_EQ(Nodes(), "Deleted Items=9;Posteingang=3[Projects=10;Aufgaben=8;];");
}

TEST_F(FolderDialogsGuiTest, CustomFolderSelectionAndProfileName) {
  // Confirming the dialog writes the selection file, which this scope keeps inside its own program
  // folder.
  testing_support::ProgramFolderScope program;
  wxFrame* frame = gui_test::TestFrame("Selection", 300, 200);
  {
    gui_test::Owned<CDlgCustomFolderSelection> dialog(
        new CDlgCustomFolderSelection(frame, {"Alice", "Bob"}, {"bob"}));
    dialog->FolderEdit()->SetValue("   Archiv");  // a user's typing: the leading spaces go
    EXPECT_EQ(dialog->FolderEdit()->GetValue(), "Archiv");
    wxCommandEvent click(wxEVT_BUTTON, 1095);
    // The click goes straight to the button's handler, without a mouse. It adds the typed folder
    // and empties the edit field, as OnAdd does.
    dialog->FindWindow(1095)->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(dialog->FolderEdit()->GetValue(), "");
    dialog->Show();
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(dialog.get(), "restore-custom-folder-selection").empty());
    EXPECT_TRUE(dialog->OnOK());
    std::vector<std::string> folders, mailboxes;
    dialog->GetSelection(folders, mailboxes);
    // No row was checked by hand: an added folder comes in checked, while the built-in ones start
    // clear.
    EXPECT_EQ(folders, std::vector<std::string>{"Archiv"});
    EXPECT_EQ(mailboxes, std::vector<std::string>{"Bob"});
    EXPECT_EQ(dialog->Choice(), kExcludeFolders);
  }
  {
    gui_test::Owned<CDlgNewProfileName> dialog(new CDlgNewProfileName(frame));
    dialog->NameEdit()->ChangeValue("  Ziel ");
    dialog->Show();
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(dialog.get(), "restore-new-profile-name").empty());
    EXPECT_TRUE(dialog->OnOK());
    // Read after OnOK, which trims the typed name.
    EXPECT_EQ(dialog->ProfileName(), "Ziel");
  }
}

}  // namespace
