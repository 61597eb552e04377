// The project mailbox pane and the delegate-rights dialog on the screen.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <mutex>

#include "backup_console/mailboxes/MailboxDialogs.h"
#include "backup_console/mailboxes/MailboxPane.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "platform/ui/wx/Dialogs.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

// Puts the mailbox pane, the delegate-rights dialog and the Add Mailbox dialog on real wx frames
// and works them as a user would. Each test writes a cache in a private program folder, builds the
// window over it, and lets pending events settle before it reads the grid or takes a screenshot.
// BoxRecorder answers message boxes through a hook, so a run does not stop to wait for a click.
// NoFrame takes the pane's calls to the console around it and drops them.
class NoFrame : public IConsoleFrame {
 public:
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void SetListedDirectory(const std::string&) override {}
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string&) override {}
  void ShowHelpFile(const std::string&) override {}
};

// Answers every message box with OK (or Yes) and keeps its text.
struct BoxRecorder {
  BoxRecorder() {
    // The hook replaces the real box, and its return value is what the caller takes as the button
    // pressed. It shares the mutex with Saw, so a box raised on another thread cannot change the
    // list during a search.
    old = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(r.text);
      return r.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK;
    });
  }
  // The hook captures this object, so it has to be taken out before the recorder is gone; the
  // earlier hook is put back.
  ~BoxRecorder() { ui::SetMessageBoxHook(old); }
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  ui::MessageBoxHook old;
  std::mutex mutex;
  std::vector<std::string> texts;
};

// The tests rely on these rows: Bob has no name, so his address must stand in for it, and Carol's
// address is the one RefusingClient turns down.
const std::vector<mailboxes_test::MailboxSpec> kMailboxes = {
    {"Alice Archer", "alice@example.com", 1, "", "", 1},
    {"", "bob@example.com", 0, "", "", 2},
    {"Carol Cole", "carol@example.com", 0, "", "", 0},
};

// The project's mailbox pane filling a test frame of that width.
std::unique_ptr<IProjectMailboxPane> ShowPane(int width, IConsoleFrame& frame) {
  wxFrame* window = gui_test::TestFrame("Mailbox List", width, 400);
  // The pane gets the frame by reference; both callers declare their NoFrame before the pane, so
  // it outlives it.
  auto pane = MakeProjectMailboxPaneFactory().mailboxList(window, frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(pane->Window(), 1, wxEXPAND);
  window->SetSizer(sizer);
  // The test frame already has its size when the sizer is attached, so the layout is run by hand
  // to stretch the pane over it.
  window->Layout();
  return pane;
}

TEST(MailboxWindows, PaneShowsTheProjectsMailboxes) {
  mailboxes_test::ProjectWorld world;
  mailboxes_test::WriteCache(world.project.strMailboxListPath, kMailboxes);
  NoFrame frame;
  auto pane = ShowPane(1000, frame);
  std::string error;
  ASSERT_TRUE(pane->FillMailboxGrid(&world.project, error)) << error;
  gui_test::Settle();
  // The pane interface does not offer the grid and the button strip, so the test casts to the
  // class the factory builds. The cast is unchecked and must follow the factory if that class
  // changes.
  auto& shown = *static_cast<CDlgRightTopConnectO365Deshboard*>(pane.get());
  ASSERT_EQ(shown.Grid().Model().GetRowCount(), 3u);
  EXPECT_EQ(ui::GridCellText(shown.Grid().Model(), shown.Grid().Model().GetRowAt(1), kColMailboxName), "bob@example.com");
  // Three rows are enough for removal, which needs more than one.
  EXPECT_TRUE(shown.Strip().GetButton(kCmdRemoveMailboxes)->IsEnabled());
  EXPECT_FALSE(gui_test::Screenshot(pane->Window(), "project-mailbox-pane").empty());

  // A null project is refused, and the rows and buttons of the previous project must not stay
  // behind.
  EXPECT_FALSE(pane->FillMailboxGrid(nullptr, error));
  EXPECT_FALSE(shown.Strip().GetButton(kCmdAddMailbox)->IsEnabled());
  EXPECT_EQ(shown.Grid().Model().GetRowCount(), 0u);
}

// A mailbox in two jobs names both where the pane shows it, half of a 1024-pixel screen: the
// column is as wide as the list, not cut after the first name.
TEST(MailboxWindows, AMailboxInTwoJobsNamesBoth) {
  mailboxes_test::ProjectWorld world;
  const mailboxes_test::TwoLongNamedJobs jobs;
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"Alice Archer", "alice@example.com", 1, jobs.nightly + " , " + jobs.weekly, jobs.weekly},
                              {"Bob Baker", "bob@example.com"}});
  NoFrame frame;
  auto pane = ShowPane(512, frame);
  std::string error;
  ASSERT_TRUE(pane->FillMailboxGrid(&world.project, error)) << error;
  gui_test::Settle();
  auto& grid = static_cast<CDlgRightTopConnectO365Deshboard*>(pane.get())->Grid();
  const ui::RowId alice = grid.Model().GetRowAt(0);
  EXPECT_EQ(ui::GridCellText(grid.Model(), alice, kColMailboxJobs), jobs.names);
  // A tooltip appears only for text that does not fit its cell, so an empty one proves that the
  // column is wide enough for both names.
  EXPECT_EQ(grid.GetCellTooltip(alice, kColMailboxJobs), "") << "the cell shows its jobs cut";
  EXPECT_EQ(grid.GetCellTooltip(alice, kColArchiveJobs), "");
  EXPECT_EQ(grid.GetCellTooltip(grid.Model().GetRowAt(1), kColMailboxJobs), "");
  grid.CellScreenRect(alice, kColMailboxJobs);  // scrolled to it, as the user does
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(pane->Window(), "project-mailbox-pane-two-jobs").empty());
}

// Stands in for the real service so that the dialog's run meets both outcomes: a granted right and
// a refusal with a text.
class RefusingClient : public IDelegateRightsClient {
 public:
  bool EnsureOstervalRunning() override { return true; }
  bool OpenOstervalSession(const std::string&, const std::string&, std::string&, const std::string&) override {
    return true;
  }
  bool AddFullAccessRights(const std::string&, const std::string& mailbox, std::string& error) override {
    if (mailbox == "carol@example.com") error = "The mailbox and delegate names do not fit the request";
    // The result follows from the error text, so other mailboxes succeed only when the caller
    // passes in an empty string.
    return error.empty();
  }
  bool RemoveFullAccessRights(const std::string&, const std::string&, std::string&) override { return true; }
};

TEST(MailboxWindows, DelegateDialogRunsOverTheTickedRows) {
  mailboxes_test::ProjectWorld world;
  mailboxes_test::WriteCache(world.project.strMailboxListPath, kMailboxes);
  BoxRecorder boxes;
  wxFrame* window = gui_test::TestFrame("owner", 300, 200);
  // Created on the heap because it is shown without blocking and is later removed with Destroy.
  auto* dialog = new CDlgAddRemoveDelegateRights(window, &world.project, 0, std::make_unique<RefusingClient>());
  dialog->Show();
  gui_test::Settle();
  ui::GridModel& model = dialog->Grid().Model();
  ASSERT_EQ(model.GetRowCount(), 3u);
  // Rows 0 and 2 are Alice, who is accepted, and Carol, who is refused; Bob stays unticked.
  dialog->Grid().ClickRowCheck(model.GetRowAt(0));
  dialog->Grid().ClickRowCheck(model.GetRowAt(2));
  EXPECT_EQ(model.GetHeaderCheck(), 2);
  dialog->Logic().OnOK();
  // OnOK returns before the run is over, so events are handled until the closing message box has
  // been seen, for at most 20 seconds.
  ASSERT_TRUE(gui_test::RunUntil([&] { return boxes.Saw(kCompletedText); }, 20000));
  gui_test::Settle();
  EXPECT_EQ(ui::GridCellText(model, model.GetRowAt(0), kColDelegateRunStatus), kAddedText);
  // The client's error text goes into the row as it is, and one failure does not undo Alice's
  // result.
  EXPECT_EQ(ui::GridCellText(model, model.GetRowAt(2), kColDelegateRunStatus),
            "The mailbox and delegate names do not fit the request");
  EXPECT_TRUE(dialog->IsShown());  // a failed row keeps it open
  EXPECT_FALSE(gui_test::Screenshot(dialog, "delegate-rights-dialog").empty());
  // wx puts off deleting a top-level window until events are handled; settling here lets it go
  // while the project and the recorder still exist.
  dialog->Destroy();
  gui_test::Settle();
}

}  // namespace

namespace {

// The Add Mailbox dialog as a user meets it: it opens with the name field taking the typing, Tab
// goes on to the address, and Enter adds the mailbox (OK is the default button).
TEST(MailboxWindows, AddMailboxTakesTypingAtOnceAndEnterAdds) {
  mailboxes_test::ProjectWorld world;
  mailboxes_test::WriteCache(world.project.strMailboxListPath, kMailboxes);
  BoxRecorder boxes;
  wxFrame* owner = gui_test::TestFrame("Quorvast", 300, 200);
  CDlgAddMailboxManualy dialog(owner, &world.project);
  wxWindow* focused = nullptr;
  // A modal dialog blocks its caller until it closes, so the typing is passed in as work to be
  // done while it is open.
  const int result = gui_test::ShowModalAndWork(dialog, [&](wxWindow* first) {
    focused = first;
    wxUIActionSimulator keys;
    // No field is clicked first: the text goes wherever the focus is, which is the point of the
    // test.
    keys.Text("Dana Dale");
    gui_test::PressKey(WXK_TAB);
    keys.Text("dana@example.com");
    gui_test::Settle();
    gui_test::Screenshot(&dialog, "add-mailbox-typed");
    gui_test::PressKey(WXK_RETURN);
  });
  // If the dialog did not end with OK, the first message box it raised is printed as the likely
  // reason.
  EXPECT_EQ(result, wxID_OK) << (boxes.texts.empty() ? "" : boxes.texts.front());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->GetId(), 1090);  // "Mailbox Name"
  const ExchangeList cache = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  // The new mailbox is added behind the existing ones, so the count goes from three to four and
  // the last entry is the typed one.
  ASSERT_EQ(cache.front()->mailboxes.size(), kMailboxes.size() + 1);
  EXPECT_EQ(cache.front()->mailboxes.back()->strDisplayName, "Dana Dale");
  EXPECT_EQ(cache.front()->mailboxes.back()->strEmailAddress, "dana@example.com");
}

}  // namespace
