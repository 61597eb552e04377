// The Connect Office 365 page on the screen with two projects made on disk, its project list and
// property list, and the create dialog with its check running on a worker; and a project made
// against the private test server through the real Osterval, with its mailbox grid.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <sys/stat.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <cstdlib>

#include "backup_console/mailboxes/MailboxPane.h"
#include "backup_console/projects/ConnectO365Page.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "platform/ui/wx/Dialogs.h"
#include "tests/backup_console/projects/ProjectsTestWorld.h"
#include "tests/backup_console/projects/TestServerProject.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"

using namespace projects_test;

namespace {

// Drives the Connect Office 365 page and its create dialog as real windows, with fakes only at
// their edges: a frame that records help topics, and a credential service whose fetch waits for a
// flag. The page tests write a project file first and then build the page, which reads its
// projects from disk. The dialog test starts a check on a worker and keeps the event loop turning,
// because the worker's status and question have to come through the user-interface thread. The
// page or dialog is released before the window under it is destroyed.
class QuietFrame : public IConsoleFrame {
 public:
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void SetListedDirectory(const std::string&) override {}
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string&) override {}
  void ShowHelpFile(const std::string& topic) override { help.push_back(topic); }
  std::vector<std::string> help;
};

// Fetches one mailbox after the test lets it; the question of the fetch goes to the dialog's
// prompts, on the user-interface thread.
class SlowService : public IProjectCredentialService {
 public:
  // Holds references to the test's own flags, so both must outlive the worker that runs the fetch.
  SlowService(std::atomic<bool>& go, std::atomic<bool>& answered) : go_(go), answered_(answered) {}
  bool FetchMailboxes(const std::string&, const std::string&, std::string&, ExchangeList& list,
                      IOstervalPrompts* prompts, const std::string&) override {
    while (!go_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Becomes true only if a prompts object was passed and its answer was No; a missing object and
    // a Yes both leave it false and fail the test.
    answered_ = prompts && !prompts->AskOstervalConfirmation("Would you wish to add mailbox manually?");
    list = MakeMailboxList({"alice@contoso.example"});
    return true;
  }
  bool EnsureRunning() override { return true; }
  bool OpenSession(const std::string&, const std::string&, std::string&, const std::string&) override { return true; }
  void ClearRecords() override {}
  void Stop() override {}
  void EndCheck() override {}

 private:
  std::atomic<bool>& go_;
  std::atomic<bool>& answered_;
};

class ConnectPageGuiTest : public ProjectsWorld {};

TEST_F(ConnectPageGuiTest, ShowsTheProjectsAndTheSelectedProjectsDetails) {
  ST_PROJECT_NAME single = MakeProject("Fabrikam", "{00000000-0000-0000-0000-000000000002}", true);
  // Gives the second project the other account kind, so that the Connection URL row is checked for
  // a single user too.
  single.nAccountKind = kProjectAccountSingleUser;
  WriteProjects({MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", true), single});

  wxFrame* window = gui_test::TestFrame("Connect Office 365", 1000, 640);
  QuietFrame frame;
  auto page = MakeConnectOffice365PageFactory(ProjectPaneFactories{})(window, frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  window->SetSizer(sizer);
  // Sizes the page inside its new sizer; Settle then lets pending events run before the controls
  // are read.
  window->Layout();
  gui_test::Settle();

  // The factory returns a general page type. The unchecked cast holds only as long as the factory
  // makes this class.
  auto& shown = *static_cast<CDlgConnectO365Deshboard*>(page.get());
  wxListBox* list = shown.ProjectPane()->List();
  ASSERT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(list->GetString(1), "Fabrikam");
  // Nothing was clicked yet: the page selects the first project by itself.
  EXPECT_EQ(list->GetSelection(), 0);
  EXPECT_TRUE(shown.ProjectPane()->ListStrip()->GetButton(kCmdRemoveProject)->IsEnabled());
  EXPECT_EQ(shown.ProjectPane()->Properties()->ShownValue("General", "Project Name"), "Contoso");

  // Choosing the single-user project shows its own connection URL.
  list->SetSelection(1);
  // SetSelection sends no wxEVT_LISTBOX, so the event a click would cause is built by hand, with
  // the row index as its integer. ProcessEvent handles it before returning, so the new properties
  // can be read at once.
  wxCommandEvent select(wxEVT_LISTBOX, list->GetId());
  select.SetInt(1);
  select.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(select);
  EXPECT_EQ(shown.ProjectPane()->Properties()->ShownValue("General", "Connection URL"),
            "https://outlook.office365.com");
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(page->Window(), "connect-office-365-page").empty());

  shown.OnInfoBoxCommand(kCmdProjectHelp);
  EXPECT_EQ(frame.help, (std::vector<std::string>{"connect_to_office.htm"}));
  // The page goes while the window that holds its controls and the frame it was given still exist.
  page.reset();
  window->Destroy();
}

TEST_F(ConnectPageGuiTest, TheCreateDialogRunsItsCheckOnAWorkerAndAsksOnTheUserInterfaceThread) {
  wxFrame* window = gui_test::TestFrame("Create Project", 400, 300);
  // The flags, the list of requests and the project stand outside the inner block, since the
  // dialog and its worker use them until that block ends.
  std::atomic<bool> go{false};
  std::atomic<bool> answered{false};
  std::vector<ui::MessageBoxRequest> asked;
  // Plays the user: it records each request and answers No, so that no real message box blocks the
  // run.
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    asked.push_back(request);
    return ui::IDNO;
  });
  ST_PROJECT_NAME project;
  {
    CDlgConnectOffice365 dialog(window, project, [&](IOstervalPrompts*) {
      return std::make_unique<SlowService>(go, answered);
    });
    EXPECT_EQ(dialog.GetTitle(), "Create Project");
    EXPECT_EQ(dialog.ServerCombo()->GetCount(), 3u);
    EXPECT_EQ(dialog.ServerCombo()->GetValue(), kProjectServerEndpoints[0]);
    dialog.ProjectNameEdit()->SetValue("Contoso");
    dialog.UserNameEdit()->SetValue("admin@contoso.example");
    dialog.PasswordEdit()->SetValue("pw");
    // Shown without a modal loop, so the test goes on running beside the open dialog and later
    // reads its end from the return code.
    dialog.Show();
    // Passes the typed values straight to the logic instead of clicking. The fetch cannot finish
    // while go is false, so the running state of the buttons below is certain to be seen.
    dialog.Logic().OnConnect(dialog.ReadControls());
    EXPECT_FALSE(dialog.ConnectButton()->IsEnabled());
    EXPECT_EQ(dialog.CancelButton()->GetLabel(), "Stop");
    // The worker sets the status line through the user-interface thread.
    EXPECT_TRUE(gui_test::RunUntil(
        [&] { return dialog.StatusLine()->GetLabel() == wxString(project_dialog_text::kFetching); }));
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(&dialog, "create-project-dialog-running").empty());
    // Set only after the screenshot, which therefore shows the dialog in its running state.
    go = true;
    // The fetch now asks its question and waits for the user-interface thread to answer. A plain
    // blocking wait here would leave the two threads waiting for each other.
    ASSERT_TRUE(gui_test::RunUntil([&] { return dialog.Logic().IsIdle(); }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_TRUE(dialog.ConnectButton()->IsEnabled());
    EXPECT_EQ(dialog.CancelButton()->GetLabel(), "Cancel");
  }
  ui::SetMessageBoxHook(previous);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Confirmation");
  EXPECT_TRUE(asked[0].noIsDefault) << "Enter would make the project without the tenant's mailboxes";
  EXPECT_EQ(project.strProjectName, "Contoso");
  EXPECT_TRUE(IsUsableProject(project));
  window->Destroy();
}

// The whole road of a project against the private test server: the create dialog fetches the
// server's users through the real Osterval (its question answered with Enter, the newcomer's
// answer), and the page shows the project, its properties and its mailbox grid.
TEST_F(ConnectPageGuiTest, AProjectMadeAgainstTheTestServerShowsItsMailboxes) {
  const char* port = std::getenv("QV_IMAP_PORT");
  if (!port || !*port) GTEST_SKIP() << "no test server (QV_IMAP_PORT is not set)";
  // The dialog's listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  testing_support::RuntimeFolderScope runtime;  // Osterval's window is this test's alone
  ASSERT_TRUE(win::CopyFile(QV_OSTERVAL_PROGRAM, program_ / "Osterval", false));
  // Sets the execute permission on the copy itself, so that it can be started whatever mode the
  // copying gave it.
  ASSERT_EQ(::chmod((program_ / "Osterval").c_str(), 0755), 0);
  const std::string admin = std::getenv("QV_IMAP_ADMIN");
  wxFrame* window = gui_test::TestFrame("Connect Office 365", 1200, 640);
  ST_PROJECT_NAME project;
  MakeProjectOnTestServer(window, "Test server", config_.path(), project, true);
  // An ASSERT inside a helper function leaves only that helper, so the test has to look for the
  // failure and stop itself.
  if (HasFatalFailure()) return;
  // The helper fills only the variable; the page finds the project through the file written here.
  WriteProjects({project});

  QuietFrame frame;
  auto page = MakeConnectOffice365PageFactory(MakeProjectMailboxPaneFactory())(window, frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  gui_test::Settle();
  auto& shown = *static_cast<CDlgConnectO365Deshboard*>(page.get());
  EXPECT_EQ(shown.ProjectPane()->Properties()->ShownValue("General", "Office 365 User Name"), admin);
  auto* pane = static_cast<CDlgRightTopConnectO365Deshboard*>(shown.MailboxPane());
  // A null pointer stays null through the cast, so this still catches a page that has no mailbox
  // pane.
  ASSERT_NE(pane, nullptr);
  const ui::GridModel& grid = pane->Grid().Model();
  std::set<std::string> addresses;
  // Column 1 holds the mailbox address, column 2 whether there is an archive.
  for (ui::RowId row : grid.GetRows()) addresses.insert(grid.GetText(row, 1));
  // Asks only that these two are present, so further users on the server do no harm.
  for (const char* user : {"anna@qv.test", "frieda@qv.test"}) EXPECT_TRUE(addresses.count(user)) << user;
  // Both cells must match in one row; an identifier of 0 is taken as no such row.
  EXPECT_NE(grid.FindRow({{1, "anna@qv.test"}, {2, "Yes"}}), 0u) << "the corpus gives anna an archive";
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(page->Window(), "connect-office-365-test-server").empty());
  page.reset();
  window->Destroy();
  EndOsterval();
}

}  // namespace
