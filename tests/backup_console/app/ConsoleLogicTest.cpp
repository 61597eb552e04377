// The console shell's decisions without a display: start-up and the single-instance guard, the
// main view's tab activation steps over fake pages, the frame's services and the dashboard's and
// tool box's commands and layout.
#include "backup_console/app/ConsoleLogic.h"

#include <gtest/gtest.h>


#include "common/control/SchedulerLink.h"
#include "platform/ui/logic/Looks.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ConfigHomeScope;
using testing_support::ProgramFolderScope;
using testing_support::TempDir;
using Log = std::vector<std::string>;

// ---- Start-up ------------------------------------------------------------------------------

class FakeStartupHost : public IStartupHost {
 public:
  // Every call goes into one log in the order it comes, so a test compares the whole start-up
  // sequence at once, and a step that must not happen shows up as an extra entry.
  void SetApplicationName(const std::string& name) override { log.push_back("name " + name); }
  void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
  bool CreateMainWindow() override {
    log.push_back("create");
    return createSucceeds;
  }
  void ShowMainWindow() override { log.push_back("show"); }
  Log log;
  bool createSucceeds = true;
};

// The application name is set before the instance guard is asked, so even the refused copy has it
// when it shows its message. That copy goes no further: no create, no show.
TEST(ConsoleStartup, OneConsoleRunsAtATimeAndTheNextStartsAfterItEnded) {
  testing_support::RuntimeFolderScope runtime;
  ConfigHomeScope config;  // a fresh machine: no settings file, no data files
  ProgramFolderScope program;
  auto first = std::make_unique<ConsoleStartup>();
  FakeStartupHost firstHost;
  EXPECT_EQ(first->InitInstance(firstHost), ConsoleStartup::Result::Running);
  EXPECT_EQ(firstHost.log, (Log{"name Ridado Quorvast", "create", "show"}));

  {
    // The refused copy keeps its handle until it ends, as the second program would.
    ConsoleStartup second;
    FakeStartupHost secondHost;
    EXPECT_EQ(second.InitInstance(secondHost), ConsoleStartup::Result::AnotherInstance);
    EXPECT_EQ(secondHost.log, (Log{"name Ridado Quorvast", "message Another instance running."}));
  }

  // The guard goes with the object, so only destroying the first console lets the third one run.
  // The third start also shows that the refused copy left nothing behind that blocks it.
  first.reset();
  ConsoleStartup third;
  FakeStartupHost thirdHost;
  EXPECT_EQ(third.InitInstance(thirdHost), ConsoleStartup::Result::Running);
}

// The same start-up step meets the same lock file twice, first with its holder alive and then with
// the holder gone; only the second time may it delete the file.
TEST(ConsoleStartup, AnEditLockThatNoLivingConsoleHoldsGoesAtTheStart) {
  testing_support::RuntimeFolderScope runtime;
  ConfigHomeScope config;
  ProgramFolderScope program;
  const std::string jobId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  {
    SchedulerLink editing;  // another console, with the job's edit sheet open
    editing.WriteEditLockFile(jobId);
    // This startup ends with the block, as the link does, so neither the instance guard nor the
    // edit lock is held when the second start runs.
    ConsoleStartup startup;
    FakeStartupHost host;
    ASSERT_EQ(startup.InitInstance(host), ConsoleStartup::Result::Running);
    EXPECT_TRUE(win::PathExists(GetEditLockFilePath()));
  }
  // That console is gone, its file left behind: the next start takes it away.
  ASSERT_TRUE(win::PathExists(GetEditLockFilePath()));
  ConsoleStartup startup;
  FakeStartupHost host;
  ASSERT_EQ(startup.InitInstance(host), ConsoleStartup::Result::Running);
  EXPECT_FALSE(win::PathExists(GetEditLockFilePath()));
}

// The log stops after create: the start-up shows neither a message nor the window it does not
// have, and the caller learns the reason from the result alone.
TEST(ConsoleStartup, AFrameThatCannotBeMadeEndsTheStartWithoutAMessage) {
  testing_support::RuntimeFolderScope runtime;
  ConsoleStartup startup;
  FakeStartupHost host;
  host.createSucceeds = false;
  EXPECT_EQ(startup.InitInstance(host), ConsoleStartup::Result::WindowFailed);
  EXPECT_EQ(host.log, (Log{"name Ridado Quorvast", "create"}));
}

// Two things are kept apart here: the look in use, which follows the switch from white to black,
// and the command id, which stays 32849 although 32850 was the command used to switch.
TEST(ConsoleStartup, TheLookCommandIdStaysWhenTheLookIsSwitched) {
  ConsoleStartup startup;
  EXPECT_EQ(ui::GetCurrentLook(), ui::kLookOffice2016White);
  EXPECT_EQ(GetAppLookCommandId(), 32849);
  ASSERT_TRUE(ui::SetCurrentLook(LookOfCommand(32850)));
  EXPECT_EQ(ui::GetCurrentLook(), ui::kLookOffice2016Black);
  EXPECT_EQ(GetAppLookCommandId(), 32849);
  // Every look of the table is one the kit knows.
  for (const auto& entry : AppLookTable()) EXPECT_TRUE(ui::IsKnownLook(entry.look)) << entry.menuText;
  EXPECT_EQ(LookOfCommand(32835), 10);
  EXPECT_EQ(LookOfCommand(1), -1);
  // The look is shared by the whole program, so it is put back for the tests that run after this
  // one.
  ui::SetCurrentLook(ui::kLookOffice2016White);
}

// ---- Main view -----------------------------------------------------------------------------

class FakeJobsPage : public IBackupJobsPage {
 public:
  explicit FakeJobsPage(Log& log) : log_(log) {}
  wxWindow* Window() override { return nullptr; }
  void SetLayoutEnabled(bool enabled) override { layout = enabled; }
  bool AnyJobExists() override {
    log_.push_back("jobs.any");
    return jobs;
  }
  void CreateJob() override { log_.push_back("jobs.create"); }
  void StopJobTimers() override { log_.push_back("jobs.stop"); }
  void StartReportTimer() override { log_.push_back("jobs.start"); }
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override { log_.push_back("jobs.folders " + request.key); }
  bool jobs = false;
  bool layout = true;

 private:
  Log& log_;
};

class FakeDirectoryPage : public IBackupDirectoryPage {
 public:
  explicit FakeDirectoryPage(Log& log) : log_(log) {}
  wxWindow* Window() override { return nullptr; }
  void SetLayoutEnabled(bool enabled) override { layout = enabled; }
  void StopRefresh() override { log_.push_back("dirs.stop"); }
  bool HasBackupDirectories() override {
    log_.push_back("dirs.has");
    return directories;
  }
  void AddBackupDirectory() override { log_.push_back("dirs.add"); }
  void StartRefreshTimer() override { log_.push_back("dirs.start"); }
  void SetListedDirectory(const std::string& path) override { log_.push_back("dirs.listed " + path); }
  bool directories = false;
  bool layout = true;

 private:
  Log& log_;
};

class FakePage : public IConsolePage {
 public:
  wxWindow* Window() override { return nullptr; }
  void SetLayoutEnabled(bool enabled) override { layout = enabled; }
  bool layout = true;
};

class FakeConnectPage : public IConnectOffice365Page {
 public:
  explicit FakeConnectPage(Log& log) : log_(log) {}
  wxWindow* Window() override { return nullptr; }
  void SetLayoutEnabled(bool enabled) override { layout = enabled; }
  void OnPageActivated() override { log_.push_back("connect.activated"); }
  bool layout = true;

 private:
  Log& log_;
};

// Member order matters: the log comes first because the pages bind a reference to it, and the view
// comes last so that it is destroyed before the pages it points to. The scheduler callback keeps
// the address of this object, so a ViewWorld has to stay where it was built.
struct ViewWorld {
  Log log;
  FakePage dashboard;
  FakeConnectPage connect{log};
  FakeDirectoryPage directory{log};
  FakeJobsPage jobs{log};
  MainViewLogic view{[this] { log.push_back("scheduler"); }};
  // A page left out is passed as null, which is how the view learns that it is missing.
  ViewWorld(bool withDirectory, bool withJobs, bool withConnect = true) {
    view.SetPages({&dashboard, withConnect ? &connect : nullptr, withDirectory ? &directory : nullptr,
                   withJobs ? &jobs : nullptr});
  }
};

// On tabs 1 to 3 the scheduler comes first, even if the tab's own page is missing; then the
// refreshes stop, and then the tab's page acts. Tab 2 without directories, traced: scheduler,
// jobs.stop, dirs.stop, then dirs.has answers false, so dirs.add runs instead of dirs.start. The
// dashboard and an unknown tab leave the scheduler alone.
TEST(MainView, EachTabsActivationStopsStartsAndOpensWhatItShould) {
  const struct Case {
    const char* name;
    int tab;
    bool directoryPage, jobsPage, directories, jobs;
    Log expected;
  } cases[] = {
      {"dashboard stops both", 0, true, true, true, true, {"jobs.stop", "dirs.stop"}},
      {"connect stops the other pages' refreshes, then its page acts", 1, true, true, true, true,
       {"scheduler", "jobs.stop", "dirs.stop", "connect.activated"}},
      {"directories start their refresh", 2, true, true, true, false,
       {"scheduler", "jobs.stop", "dirs.stop", "dirs.has", "dirs.start"}},
      {"no directory opens the add dialog", 2, true, true, false, false,
       {"scheduler", "jobs.stop", "dirs.stop", "dirs.has", "dirs.add"}},
      {"jobs start the report refresh", 3, true, true, false, true,
       {"scheduler", "jobs.stop", "dirs.stop", "jobs.any", "jobs.start"}},
      {"no job opens the create-job wizard", 3, true, true, true, false,
       {"scheduler", "jobs.stop", "dirs.stop", "jobs.any", "jobs.create"}},
      {"missing jobs page is skipped", 3, true, false, true, true, {"scheduler", "dirs.stop"}},
      {"missing directory page is skipped", 2, false, true, true, true, {"scheduler", "jobs.stop"}},
      {"dashboard without pages does nothing", 0, false, false, true, true, {}},
      {"unknown tab does nothing", 7, true, true, true, true, {}},
  };
  for (const auto& c : cases) {
    ViewWorld world(c.directoryPage, c.jobsPage);
    world.directory.directories = c.directories;
    world.jobs.jobs = c.jobs;
    world.view.OnChangeActiveTab(c.tab);
    EXPECT_EQ(world.log, c.expected) << c.name;
  }
  // A build without the Connect Office 365 page only makes sure the scheduler runs.
  ViewWorld withoutConnect(true, true, false);
  // Both other pages exist here, yet neither is stopped: with the connect page missing, the step
  // ends after the scheduler.
  withoutConnect.view.OnChangeActiveTab(1);
  EXPECT_EQ(withoutConnect.log, (Log{"scheduler"}));
}

// The fakes start with layout on, so the first loop passes only if the changing step switched it
// off on all four pages, and the second only if it came back on the hidden pages too.
TEST(MainView, NoPageLaysItselfOutWhileTheTabsSwitch) {
  ViewWorld world(true, true);
  world.view.OnChangingActiveTab();
  for (bool layout : {world.dashboard.layout, world.connect.layout, world.directory.layout, world.jobs.layout})
    EXPECT_FALSE(layout);
  world.view.OnChangeActiveTab(0);
  for (bool layout : {world.dashboard.layout, world.connect.layout, world.directory.layout, world.jobs.layout})
    EXPECT_TRUE(layout);
}

// The relays go straight through, without a scheduler entry or a tab's activation steps. In a view
// without the two pages each relay is dropped quietly instead of following a null pointer.
TEST(MainView, RelaysReachTheirPageOrNothing) {
  ViewWorld world(true, true);
  MailboxFoldersRequest request;
  request.key = "mb-1";
  world.view.ShowMailboxFolders(request);
  world.view.SetListedDirectory("/backups/nightly");
  world.view.StopBackgroundWork();
  EXPECT_EQ(world.log, (Log{"jobs.folders mb-1", "dirs.listed /backups/nightly", "jobs.stop", "dirs.stop"}));

  ViewWorld empty(false, false);
  empty.view.ShowMailboxFolders(request);
  empty.view.SetListedDirectory("/x");
  empty.view.StopBackgroundWork();
  EXPECT_TRUE(empty.log.empty());
}

TEST(MainView, TabsHaveTheirLabelsAndColours) {
  const auto& tabs = ConsoleTabs();
  EXPECT_STREQ(tabs[0].label, "Dashboard");
  EXPECT_STREQ(tabs[1].label, "Connect Office 365");
  EXPECT_STREQ(tabs[2].label, "Backup Directory");
  EXPECT_STREQ(tabs[3].label, "Backup Jobs");
  EXPECT_EQ(tabs[0].colour, ui::RGB(2, 112, 210));
  EXPECT_EQ(tabs[1].colour, ui::RGB(243, 172, 148));
  EXPECT_EQ(tabs[2].colour, ui::RGB(255, 215, 74));
  EXPECT_EQ(tabs[3].colour, ui::RGB(73, 220, 117));
}

// ---- Main frame services -------------------------------------------------------------------

struct FrameWorld {
  Log log;
  bool answerYes = false;
  bool helpOpens = true;
  // Desktop() is called while this object is still being built. That works because the callbacks
  // only store its address and run later. A FrameWorld must not be copied or moved, since the
  // callbacks would go on writing to the old one.
  MainFrameLogic frame{Desktop()};
  FrameDesktop Desktop() {
    FrameDesktop desktop;
    desktop.message = [this](const std::string& text) { log.push_back("message " + text); };
    desktop.confirm = [this](const std::string& text) {
      log.push_back("confirm " + text);
      return answerYes;
    };
    desktop.showHelp = [this](const std::string& book, const std::string& topic, std::string&) {
      log.push_back("help " + book + "::/" + topic);
      return helpOpens;
    };
    desktop.openDocument = [this](const std::string& target, std::string&) {
      log.push_back("open " + target);
      return true;
    };
    desktop.startProgram = [this](const std::string& program, std::string&) {
      log.push_back("start " + program);
      return true;
    };
    return desktop;
  }
};

// The file is looked for before the viewer is called: without it the log holds the message alone,
// with no help entry before it.
TEST(MainFrame, HelpOpensThePagesTopicOrSaysTheFileIsMissing) {
  ProgramFolderScope program;
  const std::string book = program / "Quorvast.chm";
  {
    FrameWorld world;
    world.frame.ShowHelpTopic(1);
    EXPECT_EQ(world.log, (Log{"message Help file not found, please reinstall the software."}));
  }
  testing_support::WriteFileText(book, "PK");
  const struct {
    // These page numbers are not tab indexes: 0 is the general index, and the dashboard, which is
    // tab 0, has page 1. A number without a topic, such as 9, falls back to the index.
    int page;
    const char* topic;
  } topics[] = {{0, "Index.html"},           {1, "Dashboard_UI.html"}, {2, "connect_to_office.htm"},
                {3, "Backup_Directory.htm"}, {4, "Backup_Job.htm"},    {9, "Index.html"}};
  for (const auto& t : topics) {
    FrameWorld world;
    world.frame.ShowHelpTopic(t.page);
    EXPECT_EQ(world.log, (Log{"help " + book + "::/" + t.topic})) << t.page;
  }
  // The file exists but the viewer refuses it. The help entry comes first here, so only the last
  // entry is compared; the text is the same as for a missing file.
  FrameWorld unreadable;
  unreadable.helpOpens = false;
  unreadable.frame.ShowHelpFile("Index.html");
  EXPECT_EQ(unreadable.log.back(), "message Help file not found, please reinstall the software.");
}

// Installed means that a file of that name lies in the program folder, and an empty one will do.
// Without it nothing is started, and the callback gets the name of what is not available.
TEST(MainFrame, TheRestoreConsoleStartsOnlyWhenItIsInstalled) {
  ProgramFolderScope program;
  Log notAvailable;
  auto say = [&](const std::string& what) { notAvailable.push_back(what); };
  FrameWorld missing;
  missing.frame.StartRestoreConsole(say);
  EXPECT_TRUE(missing.log.empty());
  EXPECT_EQ(notAvailable, (Log{"The restore console"}));

  testing_support::WriteFileText(program / "Pellorin", "");
  notAvailable.clear();
  FrameWorld installed;
  installed.frame.StartRestoreConsole(say);
  EXPECT_EQ(installed.log, (Log{"start Pellorin"}));
  EXPECT_TRUE(notAvailable.empty());
}

// The stop comes only after the yes. If it came before the question, a no would leave the window
// open with its refreshes dead. A frame without a view may close as well.
TEST(MainFrame, OnlyYesClosesAndThenTheBackgroundWorkStops) {
  ViewWorld view(true, true);
  FrameWorld no;
  EXPECT_FALSE(no.frame.ConfirmClose(&view.view));
  EXPECT_EQ(no.log, (Log{"confirm Are you sure, want to close the application?"}));
  EXPECT_TRUE(view.log.empty());  // the timers and workers go on

  FrameWorld yes;
  yes.answerYes = true;
  EXPECT_TRUE(yes.frame.ConfirmClose(&view.view));
  EXPECT_EQ(view.log, (Log{"jobs.stop", "dirs.stop"}));
  EXPECT_TRUE(yes.frame.ConfirmClose(nullptr));
}

// The address is looked up on each call, not once at the start: the same frame opens the default
// page first and the configured one after the setting is written.
TEST(MainFrame, WebPagesComeFromTheSettingsOrTheirDefaults) {
  ConfigHomeScope config;
  FrameWorld world;
  world.frame.OpenContactPage();
  world.frame.OpenProductPage();
  win::SettingsFile settings(kRegistryKey);
  ASSERT_TRUE(settings.WriteString("Web", "ContactPage", "https://contact.test/"));
  world.frame.OpenContactPage();
  EXPECT_EQ(world.log, (Log{"open https://www.ridado.example/contact-us", "open https://www.ridado.example/quorvast",
                            "open https://contact.test/"}));
  EXPECT_EQ(settings.GetPath(), config.path() + "/quorvast/Ridado Quorvast - 19.17.ini");
}

// ---- Dashboard and tool box ----------------------------------------------------------------

class FakeFrame : public IMainFrameCommands {
 public:
  explicit FakeFrame(Log& log) : log_(log) {}
  void ShowMailboxFolders(const MailboxFoldersRequest&) override { log_.push_back("folders"); }
  void SetListedDirectory(const std::string&) override { log_.push_back("listed"); }
  void ActivateTab(int index) override { log_.push_back("tab " + std::to_string(index)); }
  void ShowNotAvailable(const std::string& what) override { log_.push_back("not available " + what); }
  void ShowHelpTopic(int page) override { log_.push_back("help page " + std::to_string(page)); }
  void ShowHelpFile(const std::string& topic) override { log_.push_back("help " + topic); }
  void OpenContactPage() override { log_.push_back("contact"); }
  void OpenProductPage() override { log_.push_back("product"); }
  void ShowAboutBox() override { log_.push_back("about"); }
  void StartRestoreConsole() override { log_.push_back("restore"); }

 private:
  Log& log_;
};

// Both kinds of button lead to the same tabs, but only a header command makes sure of the
// scheduler first. A picture button goes straight to the frame. Id 1067 does nothing, and 32875
// does no more than the scheduler check.
TEST(MainDashboard, PictureButtonsGoStraightAndHeaderCommandsEnsureTheSchedulerFirst) {
  const struct {
    bool header;
    int id;
    Log expected;
  } cases[] = {
      {false, 1063, {"tab 1"}},
      {false, 1064, {"tab 2"}},
      {false, 1065, {"tab 3"}},
      {false, 1066, {"restore"}},
      {false, 1067, {}},
      {true, 32873, {"scheduler", "tab 1"}},
      {true, 32874, {"scheduler", "tab 2"}},
      {true, 32876, {"scheduler", "tab 3"}},
      {true, 32877, {"scheduler", "restore"}},
      {true, 32872, {"scheduler", "help page 1"}},
      {true, 32875, {"scheduler"}},
  };
  for (const auto& c : cases) {
    Log log;
    FakeFrame frame(log);
    MainDashboardLogic dashboard(frame, [&] { log.push_back("scheduler"); });
    if (c.header)
      dashboard.OnInfoBoxCommand(c.id);
    else
      dashboard.OnPictureButton(c.id);
    EXPECT_EQ(log, c.expected) << c.id;
  }
}

// The four buttons share one row as long as they fit the width. For the wide case, 1000 - 4 * 150
// leaves 400 for five gaps of 80, so the buttons start at 80, 310, 540 and 770, at height (600 -
// 100) / 2 = 250.
TEST(MainDashboard, FourButtonsInOneRowOrThreeAndTheRestoreButtonCentredBelow) {
  // Wide: five equal gaps, the row centred vertically.
  auto wide = LayoutDashboardButtons(1000, 600, 150, 100, 150, 100);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wide[i], (ButtonPlace{80 + i * 230, 250, 150, 100})) << i;
  // Exactly fitting: gap 0 is still one row.
  EXPECT_EQ(LayoutDashboardButtons(600, 400, 150, 100, 150, 100)[3], (ButtonPlace{450, 150, 150, 100}));
  // Narrow: three in the first row, the last (with its own size) centred 10 pixels below.
  auto narrow = LayoutDashboardButtons(500, 600, 150, 100, 120, 90);
  // Three buttons of 150 leave 50 pixels for four gaps, 12 each after rounding down. The height
  // 195 equals (600 - 2 * 100 - 10) / 2, with both rows counted at the first row's height. The
  // last button then starts at x (500 - 120) / 2 = 190 and y 195 + 100 + 10 = 305.
  EXPECT_EQ(narrow[0], (ButtonPlace{12, 195, 150, 100}));
  EXPECT_EQ(narrow[2], (ButtonPlace{12 + 2 * 162, 195, 150, 100}));
  EXPECT_EQ(narrow[3], (ButtonPlace{190, 305, 120, 90}));
  // Very low: the first row never goes above y 1.
  EXPECT_EQ(LayoutDashboardButtons(500, 100, 150, 100, 150, 100)[0].y, 1);
}

// The ids count only within the tool box: 32872 and 32873 mean the index topic and the product
// page here, but the dashboard's help and tab 1 in the dashboard header, so the two command
// handlers cannot be merged by id.
TEST(ToolBox, CommandsTitleAndPlaces) {
  const struct {
    int control;
    const char* expected;
  } cases[] = {{32869, "contact"}, {32870, "contact"}, {32871, "about"}, {32872, "help Index.html"}, {32873, "product"}};
  for (const auto& c : cases) {
    Log log;
    FakeFrame frame(log);
    RunToolBoxCommand(c.control, frame);
    EXPECT_EQ(log, (Log{c.expected})) << c.control;
  }
  EXPECT_EQ(ToolBoxTitle(), "Quorvast");
  EXPECT_EQ(PlaceToolBox(800), (ButtonPlace{3, 3, 794, 62}));
  // Help, About, Support, Contact Us from the right: 10 pixels from the edge, 4 apart.
  const auto places = LayoutToolBoxButtons(800, 80, 40, 11);
  // The first button starts at 800 - 10 - 80 = 710, and each further one lies 80 + 4 = 84 to the
  // left: 626, 542, 458. The array therefore runs from right to left.
  EXPECT_EQ(places[0], (ButtonPlace{710, 11, 80, 40}));
  EXPECT_EQ(places[1], (ButtonPlace{626, 11, 80, 40}));
  EXPECT_EQ(places[3], (ButtonPlace{458, 11, 80, 40}));
}

}  // namespace
