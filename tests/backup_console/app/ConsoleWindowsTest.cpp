// The console's frame, tool box, main view and dashboard as wx windows, with pages from fake
// factories that record what the view asks of them. Message boxes are answered by the test.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/uiaction.h>

#include "backup_console/shell/InfoBoxPanel.h"

#include "backup_console/app/ConsoleWindows.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/Files.h"
#include "platform/ui/logic/LayoutStore.h"
#include "platform/win/Settings.h"
#include "platform/ui/wx/TabView.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using Log = std::vector<std::string>;

class RecordingJobsPage : public IBackupJobsPage {
 public:
  // The page is not a window itself: it makes a panel under the given parent and hands it out. The
  // panel belongs to that wx parent, so deleting the page leaves the panel alone.
  RecordingJobsPage(wxWindow* parent, Log& log) : panel_(new wxPanel(parent)), log_(log) {}
  wxWindow* Window() override { return panel_; }
  void SetLayoutEnabled(bool) override {}
  bool AnyJobExists() override { return false; }
  void CreateJob() override { log_.push_back("jobs.create"); }
  void StopJobTimers() override { log_.push_back("jobs.stop"); }
  void StartReportTimer() override { log_.push_back("jobs.start"); }
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override { log_.push_back("jobs.folders " + request.key); }

 private:
  wxPanel* panel_;
  Log& log_;
};

// This page is its own window (the jobs page above holds one): the view owns pages either way.
class RecordingDirectoryPage : public wxPanel, public IBackupDirectoryPage {
 public:
  // This page is a child window and is also held by the view's pointer. A wx window takes itself
  // off its parent's list when it is deleted, so the view has to delete the page before the parent
  // destroys its children; the other order would delete it twice.
  RecordingDirectoryPage(wxWindow* parent, Log& log) : wxPanel(parent), log_(log) {}
  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool) override {}
  void StopRefresh() override { log_.push_back("dirs.stop"); }
  bool HasBackupDirectories() override { return false; }
  void AddBackupDirectory() override { log_.push_back("dirs.add"); }
  void StartRefreshTimer() override { log_.push_back("dirs.start"); }
  void SetListedDirectory(const std::string& path) override { log_.push_back("dirs.listed " + path); }

 private:
  Log& log_;
};

class ConsoleWindows : public ::testing::Test {
 protected:
  // Message boxes are answered on the spot and kept as caption|text: a yes/no question by
  // answerYes, any other box with OK. Without the hook a box would wait for a user and hold up the
  // test.
  void SetUp() override {
    previous_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request.caption + "|" + request.text);
      return request.buttons == ui::MsgButtons::YesNo ? (answerYes ? ui::IDYES : ui::IDNO) : ui::IDOK;
    });
    ui::SetApplicationName(kApplicationName);
  }
  // Closing without asking keeps the confirmation out of the way. wx deletes a frame later, on the
  // event loop, so Settle lets it go while the log and the boxes still exist. The hook comes off
  // last, because a box may still come up until then.
  void TearDown() override {
    if (frame) frame->CloseWithoutAsking();
    gui_test::Settle();
    ui::SetMessageBoxHook(previous_);
  }
  // With withPages false all factories are empty, and the frame has to work without those pages.
  // The connect page has no factory in either case.
  void MakeFrame(bool withPages) {
    ConsolePageFactories factories;
    if (withPages) {
      factories.backupJobs = [this](wxWindow* parent, IConsoleFrame&) {
        return std::make_unique<RecordingJobsPage>(parent, log);
      };
      factories.backupDirectory = [this](wxWindow* parent, IConsoleFrame&) {
        return std::make_unique<RecordingDirectoryPage>(parent, log);
      };
    }
    frame = new CMainFrame(factories);
    // wx deletes the frame itself, so the pointer is cleared here: tests read null as closed, and
    // TearDown then leaves the frame alone. Destroy events of child windows travel up to this
    // handler too, hence the check of the object.
    frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == frame) frame = nullptr;
      event.Skip();
    });
    frame->SetSize(0, 0, 1100, 700);
    frame->Show();
    gui_test::Settle();
  }
  // Calls the button's handlers directly, so the place of the pointer does not matter. Settle then
  // runs what a handler has only posted.
  void Click(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    gui_test::Settle();
  }

  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  CMainFrame* frame = nullptr;
  Log log;
  Log boxes;
  bool answerYes = false;
  ui::MessageBoxHook previous_;
};

TEST_F(ConsoleWindows, TheFrameCarriesTheToolBoxAndTheFourTabs) {
  MakeFrame(false);
  auto* tabs = frame->GetView()->GetTabs();
  ASSERT_EQ(tabs->GetPageCount(), 4u);
  for (int tab = 0; tab < 4; ++tab) EXPECT_EQ(tabs->GetLabel(tab), ConsoleTabs()[tab].label);
  EXPECT_EQ(tabs->GetActive(), 0);
  EXPECT_EQ(frame->GetToolBox()->GetTitle(), "Quorvast");
  // Two sizes show that the tool box follows the window. GetRight() is the last pixel inside a
  // wxRect, so + 1 gives the edge. With a client width of 640 the box is 634 wide and the help
  // button ends at 624.
  for (const wxSize size : {wxSize(1100, 700), wxSize(640, 480)}) {
    frame->SetSize(size);
    gui_test::Settle();
    const wxSize client = frame->GetToolBox()->GetParent()->GetClientSize();
    EXPECT_EQ(frame->GetToolBox()->GetRect(), wxRect(3, 3, client.GetWidth() - 6, 62));
    const wxRect help = frame->GetToolBox()->GetButton(kToolHelp)->GetRect();
    EXPECT_EQ(help.GetRight() + 1, client.GetWidth() - 6 - 10);
  }
  // Too narrow for four picture buttons in a row: the restore button goes centred under the others.
  auto* dashboard = frame->GetView()->GetDashboard();
  // This part rests on the loop having left the frame at 640 by 480. The centre may be off by one
  // pixel, because halving an odd width rounds down.
  const wxRect connect = dashboard->GetPictureButton(kDashboardConnectButton)->GetRect();
  const wxRect restore = dashboard->GetPictureButton(kDashboardRestoreButton)->GetRect();
  EXPECT_EQ(restore.y, connect.GetBottom() + 1 + 10);
  EXPECT_NEAR(restore.x + restore.width / 2, dashboard->GetClientSize().GetWidth() / 2, 1);
  gui_test::Screenshot(frame, "quorvast-frame-narrow");
}

// The frame takes the screen it gets: its first start at its own size where that fits, and a size
// kept from a larger screen cut to this one's.
TEST_F(ConsoleWindows, TheFrameStaysWithinTheScreen) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  // Made directly, because MakeFrame would force a size of its own. The fixture's frame pointer
  // stays null, so the test has to close both windows itself.
  auto* first = new CMainFrame(ConsolePageFactories{});  // nothing kept yet
  EXPECT_EQ(first->GetSize(), wxSize(std::min(1200, area.width), std::min(800, area.height)));
  EXPECT_TRUE(area.Contains(first->GetRect()));
  first->CloseWithoutAsking();
  gui_test::Settle();

  {
    // Written after the first frame has gone and released before the next one is made, so that the
    // second frame finds this placement. On an area of 1920 by 1080 it asks for 3840 by 2160 at an
    // offset of 50 and 40, which has to be brought inside.
    win::SettingsFile settings(kRegistryKey);
    ui::LayoutStore layout(settings);
    ASSERT_TRUE(layout.SavePlacement("MainFrame",
                                     ui::WindowPlacement{area.x + 50, area.y + 40, area.width * 2, area.height * 2, false}));
  }
  auto* kept = new CMainFrame(ConsolePageFactories{});
  EXPECT_TRUE(area.Contains(kept->GetRect())) << kept->GetRect().x << "," << kept->GetRect().y << " "
                                              << kept->GetSize().x << "x" << kept->GetSize().y;
  kept->CloseWithoutAsking();
  gui_test::Settle();
}

TEST_F(ConsoleWindows, TabsAndDashboardButtonsRunTheActivationSteps) {
  // The recording pages report neither jobs nor directories, so opening their tabs ends in
  // jobs.create and dirs.add. The log is cleared between the steps because each activation writes
  // the two stops again.
  MakeFrame(true);
  auto* tabs = frame->GetView()->GetTabs();
  frame->ActivateTab(kTabBackupJobs);
  EXPECT_EQ(log, (Log{"jobs.stop", "dirs.stop", "jobs.create"}));
  log.clear();
  frame->ActivateTab(kTabDashboard);
  EXPECT_EQ(log, (Log{"jobs.stop", "dirs.stop"}));
  log.clear();
  // The picture button has to end in the same steps as a direct tab switch: it changes the active
  // tab, and that change runs them.
  Click(frame->GetView()->GetDashboard()->GetPictureButton(kDashboardDirectoryButton));
  EXPECT_EQ(tabs->GetActive(), kTabBackupDirectory);
  EXPECT_EQ(log, (Log{"jobs.stop", "dirs.stop", "dirs.add"}));

  // The relays reach the pages the factories made.
  MailboxFoldersRequest request;
  request.key = "mb-7";
  frame->ShowMailboxFolders(request);
  frame->SetListedDirectory("/backups");
  EXPECT_EQ(log.back(), "dirs.listed /backups");
  EXPECT_EQ(log[log.size() - 2], "jobs.folders mb-7");
}

// The keyboard alone: Tab goes from picture button to picture button and shows where it is, Space
// presses the button there, and Ctrl+PageDown / Ctrl+PageUp switch the tabs.
TEST_F(ConsoleWindows, TheKeyboardReachesThePictureButtonsAndSwitchesTheTabs) {
  MakeFrame(true);
  auto* tabs = frame->GetView()->GetTabs();
  auto* dashboard = frame->GetView()->GetDashboard();
  CRidadoImageButton* connect = dashboard->GetPictureButton(kDashboardConnectButton);
  CRidadoImageButton* directory = dashboard->GetPictureButton(kDashboardDirectoryButton);
  connect->SetFocus();
  ASSERT_TRUE(gui_test::RunUntil([&] { return wxWindow::FindFocus() == connect; }));
  // Taken while the focus is still on the other button, to have the unfocused picture for the
  // comparison below.
  const wxImage plain(ui::ToWx(gui_test::Screenshot(directory, "quorvast-picture-button")));
  ASSERT_TRUE(gui_test::PressKey(WXK_TAB));
  ASSERT_TRUE(gui_test::RunUntil([&] { return wxWindow::FindFocus() == directory; }));
  gui_test::Screenshot(frame, "quorvast-picture-button-focus");
  const wxImage focused(ui::ToWx(gui_test::Screenshot(directory, "quorvast-picture-button-focused")));
  ASSERT_TRUE(plain.IsOk() && focused.IsOk());
  // wxImage keeps three bytes of colour for each pixel, so width * height * 3 covers the whole
  // picture. One differing byte is enough to pass.
  EXPECT_NE(std::vector<unsigned char>(plain.GetData(), plain.GetData() + plain.GetWidth() * plain.GetHeight() * 3),
            std::vector<unsigned char>(focused.GetData(), focused.GetData() + focused.GetWidth() * focused.GetHeight() * 3))
      << "the focus does not show";
  log.clear();
  ASSERT_TRUE(gui_test::PressKey(WXK_SPACE));
  ASSERT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == kTabBackupDirectory; }));
  EXPECT_EQ(log, (Log{"jobs.stop", "dirs.stop", "dirs.add"}));

  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEUP, wxMOD_CONTROL));
  ASSERT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == kTabBackupDirectory - 1; }));
  // Ctrl+PageUp left the tab before Backup Directory active, so two steps down pass Backup
  // Directory and end at Backup Jobs. Only the end is waited for.
  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEDOWN, wxMOD_CONTROL));
  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEDOWN, wxMOD_CONTROL));
  EXPECT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == kTabBackupJobs; }));
}

// The console comes up with the focus on its page, not in the tool strip above it, so that the
// first Ctrl+PageDown already switches the tabs.
TEST_F(ConsoleWindows, TheFirstCtrlPageDownAfterTheStartSwitchesTheTab) {
  MakeFrame(true);
  frame->OnStartupDone();  // as the application's first message after start-up
  gui_test::GiveKeyboardIfMissing(*frame);
  gui_test::Settle();
  auto* tabs = frame->GetView()->GetTabs();
  ASSERT_EQ(tabs->GetActive(), kTabDashboard);
  wxWindow* focused = wxWindow::FindFocus();
  // The focus may be on the tab view itself or on a window inside it. No focus at all fails as
  // well, and the message then says so.
  EXPECT_TRUE(focused && tabs->IsDescendant(focused))
      << "the focus is on " << (focused ? ui::FromWx(focused->GetClassInfo()->GetClassName()) : std::string("nothing"));
  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEDOWN, wxMOD_CONTROL));
  EXPECT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == kTabDashboard + 1; }));
}

TEST_F(ConsoleWindows, HeaderCommandsArePostedAndTheMissingHelpFileIsReported) {
  MakeFrame(false);
  wxWindow* help = frame->GetView()->GetDashboard()->GetHeader()->GetButton(32872);
  // Sent by hand because Click() would settle at once; the check between sending and settling is
  // what shows that the command is posted and not run inside the click.
  wxCommandEvent click(wxEVT_BUTTON, help->GetId());
  click.SetEventObject(help);
  help->ProcessWindowEvent(click);
  EXPECT_TRUE(boxes.empty());  // handled later, on the loop
  gui_test::Settle();
  EXPECT_EQ(boxes, (Log{"Ridado Quorvast|Help file not found, please reinstall the software."}));
  boxes.clear();
  // The restore console is not installed here; later windows say they are not part of this build.
  Click(frame->GetView()->GetDashboard()->GetPictureButton(kDashboardRestoreButton));
  frame->ShowNotAvailable("The create-job wizard");
  EXPECT_EQ(boxes, (Log{"Ridado Quorvast|The restore console is not part of this build yet.",
                        "Ridado Quorvast|The create-job wizard is not part of this build yet."}));
}

// Contact Us, Support and the maker's button on a desktop where nothing opens web pages: each
// click says which page could not be opened, instead of doing nothing.
TEST_F(ConsoleWindows, TheToolBoxSaysWhichPageCouldNotBeOpened) {
  testing_support::FailingOpenerScope noHandler(3);
  MakeFrame(false);
  wxUIActionSimulator mouse;
  for (int tool : {kToolContactUs, kToolSupport, kToolMaker}) {
    SCOPED_TRACE(tool);
    boxes.clear();
    CRidadoImageButton* button = frame->GetToolBox()->GetButton(tool);
    ASSERT_TRUE(mouse.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2));
    // The real mouse is used here, so the test waits until the button has noticed the pointer
    // before it clicks.
    ASSERT_TRUE(gui_test::RunUntil([&] { return button->IsHot(); }));
    ASSERT_TRUE(mouse.MouseClick());
    ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }, 20000));
    const std::string page = tool == kToolMaker ? GetProductPageAddress() : GetContactPageAddress();
    EXPECT_EQ(boxes, (Log{"Ridado Quorvast|Cannot open " + page + ": no program is set up to open it."}));
  }
}

TEST_F(ConsoleWindows, OnlyYesClosesTheConsole) {
  MakeFrame(true);
  // After a no the close is refused: the frame stays, and no page was told to stop. After a yes
  // the destroy handler from MakeFrame clears the pointer during Settle, and each refresh has been
  // stopped exactly once.
  frame->Close();
  gui_test::Settle();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(boxes, (Log{"Confirmation|Are you sure, want to close the application?"}));
  EXPECT_TRUE(log.empty());
  answerYes = true;
  frame->Close();
  gui_test::Settle();
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(log, (Log{"jobs.stop", "dirs.stop"}));
}

TEST_F(ConsoleWindows, HelpOpensEveryPagesTopicFromTheBook) {
  // The viewer really reads the book here, so a placeholder file would not do, and the copy has to
  // be in the program folder before the first topic is asked for.
  ASSERT_TRUE(win::CopyFile(QV_HELP_BOOK, program / "Quorvast.chm", false));
  MakeFrame(false);
  const struct {
    int page;
    const char* heading;
  } topics[] = {{0, "Ridado Quorvast"}, {1, "Dashboard"}, {2, "Connect Office 365"},
                {3, "Backup Directory"}, {4, "Backup Jobs"}};
  for (const auto& t : topics) {
    frame->ShowHelpTopic(t.page);
    gui_test::Settle();
    ASSERT_NE(ui::GetHelpWindowPage(), nullptr) << t.page;
    // The plain text may begin with blanks and empty lines. These are cut, and the first line left
    // is the heading; a page without text gives an empty string and fails the comparison.
    std::string shown = ui::FromWx(ui::GetHelpWindowPage()->ToText());
    shown.erase(0, shown.find_first_not_of(" \n"));
    EXPECT_EQ(shown.substr(0, shown.find('\n')), t.heading) << t.page;  // the page's heading
  }
  EXPECT_TRUE(boxes.empty());
  // TearDown closes only the frame, so the help window has to be closed here.
  ui::CloseHelpWindow();
}

TEST_F(ConsoleWindows, TheFrameIsTitledWithTheProductAndSoIsTheAboutBox) {
  MakeFrame(false);
  frame->SetTitle("template title");
  frame->OnStartupDone();
  EXPECT_EQ(ui::FromWx(frame->GetTitle()), "Ridado Quorvast");
  EXPECT_EQ(ui::GetApplicationName(), "Ridado Quorvast");

  // Shown without a modal loop, so the test goes on and can read the labels. No user closes the
  // box, hence the Destroy() at the end.
  auto* about = new CDlgAboutVexmoor(frame, QuorvastAboutBox());
  about->Show();
  gui_test::Settle();
  EXPECT_EQ(ui::FromWx(about->GetTitle()), "About - Ridado Quorvast");
  EXPECT_EQ(ui::FromWx(about->FindWindow(1151)->GetLabel()), "Ridado Quorvast");
  EXPECT_EQ(ui::FromWx(about->FindWindow(1152)->GetLabel()), "Version: 19.10");
  gui_test::Screenshot(about, "quorvast-about");
  about->Destroy();
}

// Ends every modal dialog once the pointer has been moved onto it: the user who clicked a picture
// button goes on to the dialog that opened and closes it there.
class CloseDialogOverIt : public wxModalDialogHook {
 public:
  // wx calls this before the dialog's modal loop starts. CallAfter puts the work off until that
  // loop runs, when the dialog is on the screen and EndModal() has a loop to end.
  int Enter(wxDialog* dialog) override {
    dialog->CallAfter([this, dialog] {
      const wxPoint target = dialog->GetScreenRect().GetBottomRight() - wxPoint(20, 20);
      wxUIActionSimulator mouse;
      // The title is set after moved because the test waits for the title and then reads both. The
      // nested wait lets the pointer arrive while the dialog is still open.
      moved = mouse.MouseMove(target) && gui_test::RunUntil([&] { return wxGetMousePosition() == target; });
      title = dialog->GetTitle();
      dialog->EndModal(wxID_OK);
    });
    return wxID_NONE;  // shown as usual
  }
  void Exit(wxDialog*) override {}
  bool moved = false;
  wxString title;
};

// The pointer leaves the button while the modal dialog is up, so the button cannot count on an
// ordinary leave event; its hot and pressed states still have to be gone once the dialog has
// closed.
TEST_F(ConsoleWindows, APictureButtonLooksPlainAgainAfterItsDialogCloses) {
  MakeFrame(false);
  CRidadoImageButton* about = frame->GetToolBox()->GetButton(kToolAbout);
  wxUIActionSimulator mouse;
  ASSERT_TRUE(mouse.MouseMove(about->GetScreenRect().GetPosition() + about->GetSize() / 2));
  ASSERT_TRUE(gui_test::RunUntil([&] { return about->IsHot(); }));

  CloseDialogOverIt closer;
  closer.Register();
  ASSERT_TRUE(mouse.MouseClick());
  // The whole life of the dialog passes inside this wait. The hook comes off before the assertion,
  // since a failed one leaves the test at once.
  const bool closed = gui_test::RunUntil([&] { return !closer.title.empty(); });
  closer.Unregister();
  ASSERT_TRUE(closed);
  EXPECT_EQ(ui::FromWx(closer.title), "About - Ridado Quorvast");
  ASSERT_TRUE(closer.moved);
  // The pointer is on the About box's place, far from the button, and the button says so.
  EXPECT_TRUE(gui_test::RunUntil([&] { return !about->IsHot(); }, 2000));
  EXPECT_FALSE(about->IsPressed());
  gui_test::Screenshot(frame, "quorvast-tool-box-after-about");
}

}  // namespace
