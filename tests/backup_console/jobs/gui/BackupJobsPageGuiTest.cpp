// The Backup Jobs page on screen with one job: the job listed and selected, its properties shown
// after the selection notice, a header-strip click carried to the job command, and a picture.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/JobProperties.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "tests/backup_console/jobs/JobsTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "platform/ui/wx/Frame.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

// Report panes that note what the page asks of them.
std::vector<std::string> g_reportCalls;

// Stands in for the mailbox report with a bare panel and writes each call into g_reportCalls,
// which it shares with the folder fake. One common list is what lets a test check the order of
// calls across both panes.
class FakeMailboxReport : public IMailboxReportPane {
 public:
  explicit FakeMailboxReport(wxWindow* parent) : window_(new wxPanel(parent, wxID_ANY)) {}
  wxWindow* Window() override { return window_; }
  // A null job is noted as "none", so a notice without a selection would show up in the list as
  // well.
  void ShowJob(const ST_JOB_NAME* job) override { g_reportCalls.push_back("ShowJob " + (job ? job->strJobName : "none")); }
  void RefreshReport() override { g_reportCalls.push_back("Mailbox.RefreshReport"); }
  void StopTimer() override { g_reportCalls.push_back("Mailbox.StopTimer"); }
  void StartTimer() override { g_reportCalls.push_back("Mailbox.StartTimer"); }

 private:
  // Owned by the parent window, as wxWidgets child windows are; the fake keeps a plain pointer and
  // does not delete it.
  wxPanel* window_;
};

class FakeFolderReport : public IFolderReportPane {
 public:
  explicit FakeFolderReport(wxWindow* parent) : window_(new wxPanel(parent, wxID_ANY)) {}
  wxWindow* Window() override { return window_; }
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override {
    // Just the mailbox name is noted from the request, enough to see that it was passed through.
    g_reportCalls.push_back("Folder.Show " + request.mailboxName);
  }
  void RefreshReport() override { g_reportCalls.push_back("Folder.RefreshReport"); }
  void StopTimer() override { g_reportCalls.push_back("Folder.StopTimer"); }

 private:
  wxPanel* window_;
};

TEST(BackupJobsPageGui, ShowsTheSelectedJobAndCarriesStripCommandsToTheJobList) {
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  testing_support::ProgramFolderScope program;
  jobs_test::SaveProject();
  jobs_test::SaveSimpleJob("Weekly");
  jobs_test::SaveSimpleJob("Nightly");
  jobs_test::RecordingFrame console;

  wxFrame* frame = gui_test::TestFrame("Backup Jobs", 1100, 700);
  // No factories are given, so this page has to work without report panes.
  std::unique_ptr<IBackupJobsPage> page = MakeBackupJobsPageFactory(ReportPaneFactories{})(frame, console);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  // The panes are reached through the concrete class; the cast relies on the factory returning
  // exactly this type.
  auto* jobs = static_cast<CDlgBackupJobDeshboard*>(page.get());
  EXPECT_TRUE(page->AnyJobExists());

  CJobListBox* list = jobs->JobListPane()->ListBox();
  ASSERT_EQ(list->Names(), (std::vector<std::string>{"Weekly", "Nightly"}));
  EXPECT_EQ(list->GetSelection(), 0);
  CRidadoJobPropList* properties = jobs->PropertyPane()->PropertyList();
  // The selection notice is posted, so the properties fill in only once events are handled. The
  // test waits instead of reading at once.
  ASSERT_TRUE(gui_test::RunUntil([&] { return properties->ShownValue(job_property_groups::kGeneral, "Job Name") == "Weekly"; }));

  // The user picks the second job: the notice reaches the property pane after the click.
  list->SetSelection(1);
  // Setting the selection from code sends no event in wxWidgets, so the event of a user's click is
  // built and sent by hand.
  wxCommandEvent select(wxEVT_LISTBOX, list->GetId());
  select.SetEventObject(list);
  select.SetInt(1);
  list->GetEventHandler()->ProcessEvent(select);
  ASSERT_TRUE(gui_test::RunUntil([&] { return properties->ShownValue(job_property_groups::kGeneral, "Job Name") == "Nightly"; }));

  // "Delete Job" on the page's strip asks about the selected job; No keeps it.
  jobs_test::MessageBoxAnswers boxes;
  CRidadoImageButton* remove = jobs->HeaderStrip()->GetButton(kCmdDeleteJob);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->GetTooltipText(), "Delete Job");
  wxCommandEvent click(wxEVT_BUTTON, kCmdDeleteJob);
  click.SetEventObject(remove);
  // Sent from the button, so the event climbs through its parents as a real click does and the
  // page has to pass it on to the job list.
  remove->ProcessWindowEvent(click);
  // The question appears later than the click. The answer queue is empty, so the hook says No and
  // both jobs stay listed.
  ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.shown.empty(); }));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Confirmation|Do you want to Remove the Job \"Nightly\"?"});
  EXPECT_EQ(list->GetItemCount(), 2u);

  EXPECT_FALSE(gui_test::Screenshot(frame, "backup-jobs-page").empty());
  page.reset();  // before the frame it lives in
}

TEST(BackupJobsPageGui, DrivesTheReportPanesItWasGiven) {
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  testing_support::ProgramFolderScope program;
  jobs_test::SaveProject();
  jobs_test::SaveSimpleJob("Nightly");
  jobs_test::RecordingFrame console;
  // The list is global and may still hold calls from an earlier test in the same process.
  g_reportCalls.clear();
  // Filled by the factories while the page is being built and called further down as if the panes
  // themselves sent a command.
  InfoBoxCommandSink mailboxToPage;
  InfoBoxCommandSink folderToPage;
  ReportPaneFactories reports;
  reports.mailboxReport = [&](wxWindow* parent, IConsoleFrame&, InfoBoxCommandSink toPage) {
    mailboxToPage = toPage;
    return std::make_unique<FakeMailboxReport>(parent);
  };
  reports.folderReport = [&](wxWindow* parent, IConsoleFrame&, InfoBoxCommandSink toPage) {
    folderToPage = toPage;
    return std::make_unique<FakeFolderReport>(parent);
  };

  wxFrame* frame = gui_test::TestFrame("Backup Jobs", 1100, 700);
  std::unique_ptr<IBackupJobsPage> page = MakeBackupJobsPageFactory(reports)(frame, console);
  page->Window()->SetSize(frame->GetClientSize());
  // The first selection notice reaches the mailbox report once the page handles its posts.
  ASSERT_TRUE(gui_test::RunUntil([&] { return !g_reportCalls.empty(); }));
  // Exactly one call: the job selected at the start is announced once.
  EXPECT_EQ(g_reportCalls, std::vector<std::string>{"ShowJob Nightly"});

  g_reportCalls.clear();
  page->StopJobTimers();
  page->StartReportTimer();
  MailboxFoldersRequest request;
  request.mailboxName = "user@example.org";
  page->ShowMailboxFolders(request);
  // The panes' reload commands come back to them through the page, after the post.
  mailboxToPage(32873, kPaneMailboxReport);
  folderToPage(32873, kPaneFolderReport);
  // The four are two stops, one start and the folder request, which arrive directly. Both reload
  // commands are still waiting in the event queue.
  EXPECT_EQ(g_reportCalls.size(), 4u) << "posts are handled later, never inside the call";
  // Lets the waiting posts run, after which the two reloads follow in the order they were sent.
  gui_test::Settle();
  EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"Mailbox.StopTimer", "Folder.StopTimer", "Mailbox.StartTimer",
                                                     "Folder.Show user@example.org", "Mailbox.RefreshReport",
                                                     "Folder.RefreshReport"}));
  gui_test::Screenshot(frame, "backup-jobs-page-with-reports");
  // Cleared so that the list then holds just what the end of the page causes.
  g_reportCalls.clear();
  page.reset();
  EXPECT_EQ(g_reportCalls, std::vector<std::string>{"Mailbox.StopTimer"}) << "the refresh timer ends with the page";
}

// The page's columns start a little wider than half the page; where the user drags the sash, it
// stays, also for the next start (the console's settings keep it).
TEST(BackupJobsPageGui, TheSashStaysWhereTheUserDraggedIt) {
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  testing_support::ProgramFolderScope program;
  testing_support::ConfigHomeScope config;
  ui::SetLayoutSettings("Ridado Quorvast - test");
  jobs_test::SaveProject();
  jobs_test::SaveSimpleJob("Nightly");
  jobs_test::RecordingFrame console;
  wxFrame* frame = gui_test::TestFrame("Backup Jobs", 1100, 700);
  // Called twice on the same frame, each time with a new sizer, to play a first and a second start
  // of the console.
  const auto makePage = [&] {
    std::unique_ptr<IBackupJobsPage> page = MakeBackupJobsPageFactory(ReportPaneFactories{})(frame, console);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(page->Window(), 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Layout();
    return page;
  };
  std::unique_ptr<IBackupJobsPage> page = makePage();
  wxSplitterWindow* columns = static_cast<CDlgBackupJobDeshboard*>(page.get())->ColumnsSplitter();
  // The expected start is half the width plus 100 pixels, so a client area 1100 wide puts the sash
  // at 650.
  const int first = columns->GetClientSize().GetWidth() / 2 + 100;
  ASSERT_TRUE(gui_test::RunUntil([&] { return columns->GetSashPosition() == first; }));

  wxUIActionSimulator mouse;
  // The sash position is its left edge; half the sash size is added to aim at its middle, then the
  // point is turned into screen coordinates for the simulator.
  const wxPoint sash = columns->ClientToScreen(wxPoint(first + columns->GetSashSize() / 2, columns->GetClientSize().y / 2));
  ASSERT_TRUE(mouse.MouseMove(sash));
  // Simulated moves take effect with a delay. Pressing the button before the pointer has arrived
  // would miss the sash.
  ASSERT_TRUE(gui_test::RunUntil([&] { return wxGetMousePosition() == sash; }));
  ASSERT_TRUE(mouse.MouseDown());
  // Ten moves of 20 pixels, 200 to the left in all, with events handled after each so that the
  // splitter follows the drag.
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(mouse.MouseMove(sash - wxPoint(20 * step, 0)));
    gui_test::Settle();
  }
  ASSERT_TRUE(mouse.MouseUp());
  // The drag is over when no window holds the mouse. More than 150 of the 200 pixels is enough,
  // because the sash need not follow to the pixel.
  ASSERT_TRUE(gui_test::RunUntil([&] { return !wxWindow::GetCapture() && columns->GetSashPosition() < first - 150; }));
  // The position really reached is kept for the comparison, not one worked out from the moves.
  const int dragged = columns->GetSashPosition();

  page.reset();
  // Removes the old page's sizer from the frame before the next page brings its own.
  frame->SetSizer(nullptr);
  gui_test::Settle();
  page = makePage();
  columns = static_cast<CDlgBackupJobDeshboard*>(page.get())->ColumnsSplitter();
  // The second page must come up at the dragged position and not at the computed start.
  EXPECT_TRUE(gui_test::RunUntil([&] { return columns->GetSashPosition() == dragged; }))
      << columns->GetSashPosition() << " for " << dragged;
  page.reset();
  ui::SetLayoutSettings("");
}

}  // namespace
