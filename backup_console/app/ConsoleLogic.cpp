/*
 * Holds the console's decisions apart from its windows, which forward their events to this code.
 * Start-up talks to an IStartupHost, the frame's services to the callbacks of FrameDesktop, and
 * the tab steps to page pointers that may be null. Commands from the dashboard and the tool box go
 * out through IMainFrameCommands; a tab switch asked for there comes back as the activation steps
 * of MainViewLogic. Tables and layout functions are plain lookups and arithmetic, so they can be
 * called in any order.
 */
#include "backup_console/app/ConsoleLogic.h"

#include <algorithm>
#include <atomic>

#include "common/control/SchedulerLink.h"
#include "platform/ui/logic/Looks.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"

// ---- Application ---------------------------------------------------------------------------

namespace {
// Atomic, so that a reader on another thread gets a whole value without a lock.
std::atomic<int> g_appLookCommandId{kDefaultLookCommandId};
}

// Neither column can be computed from the row: look numbers skip 9 and 16 to 18, and command 32840
// stands between 32836 and 32837. Go through LookOfCommand instead of using an index. The
// ampersands mark the menu's access keys.
const std::vector<AppLookEntry>& AppLookTable() {
  static const std::vector<AppLookEntry> table = {
      {32829, "&Windows Native", 0},
      {32826, "Office &2000", 1},
      {32827, "Office &XP", 2},
      {32828, "Office 200&3", 3},
      {32830, "Visual Studio 200&5", 4},
      {32831, "Office 200&7 / &Blue Style", 5},
      {32832, "Office 200&7 / B&lack Style", 6},
      {32833, "Office 200&7 / &Silver Style", 7},
      {32834, "Office 200&7 / &Aqua Style", 8},
      {32835, "Visual Studio 200&8", 10},
      {32836, "Visual Studio 20&10", 11},
      {32840, "Window&s Scenic", 12},
      {32837, "Office 201&0 / &Blue Style", 13},
      {32838, "Office 201&0 / B&lack Style", 14},
      {32839, "Office 201&0 / &Silver Style", 15},
      {32844, "Office 20&13 / &White Style", 19},
      {32845, "Office 20&13 / &Light Gray Style", 20},
      {32846, "Office 20&13 / &Dark Gray Style", 21},
      {32841, "Visual Studi&o 2017 / &Light Style", 22},
      {32842, "Visual Studi&o 2017 / &Dark Style", 23},
      {32843, "Visual Studi&o 2017 / &Blue Style", 24},
      {32847, "Office 201&6 / &Colorful Style", 25},
      {32848, "Office 201&6 / &Dark Gray Style", 26},
      {32849, "Office 201&6 / &White Style", 27},
      {32850, "Office 201&6 / &Black Style", 28},
  };
  return table;
}

// For example, 32849 gives look 27. An id outside the table gives -1, which is not a look and must
// be handled by the caller.
int LookOfCommand(int commandId) {
  for (const auto& entry : AppLookTable())
    if (entry.commandId == commandId) return entry.look;
  return -1;
}

int GetAppLookCommandId() { return g_appLookCommandId.load(); }

ConsoleStartup::ConsoleStartup() {
  ui::SetCurrentLook(LookOfCommand(kDefaultLookCommandId));
  g_appLookCommandId = kDefaultLookCommandId;
}

// The order matters. The name is set before a message may be shown under it, and the guard turns a
// second console away before the edit lock is looked at or a window is made.
ConsoleStartup::Result ConsoleStartup::InitInstance(IStartupHost& host) {
  host.SetApplicationName(kApplicationName);
  // Acquire can fail for two reasons. When another console runs, the start ends here; after other
  // failures the text stays in guardError_ and the start goes on without a guard.
  if (!guard_.Acquire(kInstanceMutexName, guardError_) && guard_.AnotherInstanceRuns()) {
    host.ShowMessage(kAnotherInstanceText);
    return Result::AnotherInstance;
  }
  // An edit lock that no living console holds was left by one that died while a job was being
  // edited: it would keep that job from its schedule for good.
  RemoveStaleEditLockFile();
  // The settings file lives under the registry key; a fresh machine simply has none yet.
  if (!host.CreateMainWindow()) return Result::WindowFailed;
  host.ShowMainWindow();
  return Result::Running;
}

// ---- Main frame services -------------------------------------------------------------------

std::string HelpTopicOfPage(int page) {
  // Page numbers are the tab index plus one: kTabBackupDirectory is 2, but its help page is 3.
  // Page 0 falls through to the index.
  switch (page) {
    case 1:
      return "Dashboard_UI.html";
    case 2:
      return "connect_to_office.htm";
    case 3:
      return "Backup_Directory.htm";
    case 4:
      return "Backup_Job.htm";
    default:
      return "Index.html";
  }
}

std::string GetHelpFilePath() { return win::JoinPath(win::GetProgramFolder(), kHelpFileName); }

std::string GetContactPageAddress() {
  // The settings are opened anew on each call, and the address in the code serves when the entry
  // is missing.
  win::SettingsFile settings(kRegistryKey);
  return settings.GetString("Web", "ContactPage", "https://www.ridado.example/contact-us");
}

std::string GetProductPageAddress() {
  win::SettingsFile settings(kRegistryKey);
  return settings.GetString("Web", "ProductPage", "https://www.ridado.example/quorvast");
}

// The path test comes first, so showHelp is not called for a missing book. The error text it may
// fill is dropped in favour of one fixed message.
void MainFrameLogic::ShowHelpFile(const std::string& topic) {
  const std::string book = GetHelpFilePath();
  std::string error;
  // A book that went missing between the check and the opening gives the same message.
  if (!win::PathExists(book) || !desktop_.showHelp(book, topic, error)) desktop_.message(kHelpMissingText);
}

void MainFrameLogic::OpenContactPage() {
  std::string error;
  desktop_.openDocument(GetContactPageAddress(), error);  // the desktop says what it could not open
}

void MainFrameLogic::OpenProductPage() {
  std::string error;
  desktop_.openDocument(GetProductPageAddress(), error);
}

// A missing program and a failed start end in the same call. Only the subject of the sentence is
// passed on; the frame's ShowNotAvailable adds the rest.
void MainFrameLogic::StartRestoreConsole(const std::function<void(const std::string&)>& notAvailable) {
  std::string error;
  if (!win::PathExists(win::JoinPath(win::GetProgramFolder(), kRestoreConsoleProgram)) ||
      !desktop_.startProgram(kRestoreConsoleProgram, error))
    notAvailable("The restore console");
}

// The work is stopped after a Yes, so a No leaves the console running as it was.
bool MainFrameLogic::ConfirmClose(MainViewLogic* view) {
  if (!desktop_.confirm(kCloseQuestion)) return false;
  if (view) view->StopBackgroundWork();
  return true;
}

// ---- Main view -----------------------------------------------------------------------------

const std::array<ConsoleTab, 4>& ConsoleTabs() {
  static const std::array<ConsoleTab, 4> tabs = {{
      {"Dashboard", ui::RGB(2, 112, 210)},
      {"Connect Office 365", ui::RGB(243, 172, 148)},
      {"Backup Directory", ui::RGB(255, 215, 74)},
      {"Backup Jobs", ui::RGB(73, 220, 117)},
  }};
  return tabs;
}

void EnsureSchedulerQuietly() {
  SchedulerLink link;
  std::string ignored;
  link.EnsureSchedulerRunning(ignored);
}

MainViewLogic::MainViewLogic(std::function<void()> ensureScheduler) : ensureScheduler_(std::move(ensureScheduler)) {}

// A braced list in a range-for needs one element type, hence the casts from the page interfaces to
// their base. Null pages are skipped here, so the callback can take a reference.
void MainViewLogic::ForEachPage(const std::function<void(IConsolePage&)>& call) {
  for (IConsolePage* page : {pages_.dashboard, static_cast<IConsolePage*>(pages_.connectOffice365),
                             static_cast<IConsolePage*>(pages_.backupDirectory),
                             static_cast<IConsolePage*>(pages_.backupJobs)})
    if (page) call(*page);
}

// Has its counterpart in OnChangeActiveTab. A switch that started here and did not get there would
// leave the pages without layout.
void MainViewLogic::OnChangingActiveTab() {
  ForEachPage([](IConsolePage& page) { page.SetLayoutEnabled(false); });
}

void MainViewLogic::StopJobTimers() {
  if (pages_.backupJobs) pages_.backupJobs->StopJobTimers();
}

void MainViewLogic::StopDirectoryWork() {
  if (pages_.backupDirectory) pages_.backupDirectory->StopRefresh();
}

// Runs after the tab view has switched. Layout comes back first, so that the page is in shape
// before its step may open something on it. An index outside the four tabs gets no further than
// that.
void MainViewLogic::OnChangeActiveTab(int index) {
  ForEachPage([](IConsolePage& page) { page.SetLayoutEnabled(true); });
  switch (index) {
    case kTabDashboard:
      StopJobTimers();
      StopDirectoryWork();
      break;
    case kTabConnectOffice365:
      ensureScheduler_();
      if (!pages_.connectOffice365) break;
      // The pages no longer shown stop their refreshes: the report panes' every 3 s and the
      // directory grid's every 100 ms would otherwise go on behind this page.
      StopJobTimers();
      StopDirectoryWork();
      pages_.connectOffice365->OnPageActivated();
      break;
    case kTabBackupDirectory:
      // Comes before the test for the page, so the scheduler is started even when a placeholder
      // stands in this tab.
      ensureScheduler_();
      // Stops this page's own refresh as well as the other page's, so the start below begins from
      // a stopped state.
      StopJobTimers();
      StopDirectoryWork();
      if (!pages_.backupDirectory) break;
      // With no directory yet there is nothing to refresh, so the page goes straight to adding
      // one. This step starts no timer on that path.
      if (pages_.backupDirectory->HasBackupDirectories())
        pages_.backupDirectory->StartRefreshTimer();
      else
        pages_.backupDirectory->AddBackupDirectory();
      break;
    case kTabBackupJobs:
      ensureScheduler_();
      StopJobTimers();
      StopDirectoryWork();
      if (!pages_.backupJobs) break;
      // Same choice as for directories: existing jobs get their report timer, an empty list leads
      // straight to creating the first job.
      if (pages_.backupJobs->AnyJobExists())
        pages_.backupJobs->StartReportTimer();
      else
        pages_.backupJobs->CreateJob();
      break;
    default:
      break;
  }
}

// Both ways of closing the frame end here, after a Yes and without the question. A page that is
// missing is passed over by the two helpers.
void MainViewLogic::StopBackgroundWork() {
  StopJobTimers();
  StopDirectoryWork();
}

void MainViewLogic::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  if (pages_.backupJobs) pages_.backupJobs->ShowMailboxFolders(request);
}

void MainViewLogic::SetListedDirectory(const std::string& path) {
  if (pages_.backupDirectory) pages_.backupDirectory->SetListedDirectory(path);
}

// ---- Main dashboard and tool box -----------------------------------------------------------

const char* const kDashboardSubHeading =
    "Ridado Quorvast Software \u2013 A powerful tool to backup Office 365 Mailboxes, Public folder as well as "
    "Archive Mailboxes.\n\rAfter connecting to Office 365, the user can select the Backup Directory and Create "
    "Backup Jobs.";

// These ids belong to OnInfoBoxCommand. The tool box uses some of the same numbers with other
// meanings: 32873 opens the Connect tab here but is kToolMaker there, so a command must not be
// sent to the other handler.
const std::vector<HeaderCommand>& DashboardHeaderCommands() {
  static const std::vector<HeaderCommand> commands = {
      {32873, 212, 213, "Connect Office 365", "Click to Connect Office 365"},
      {32874, 207, 208, "Backup Directory", "Select Backup Directory to Create New Backup Directory for Backup Jobs"},
      {32876, 209, 210, "Backup Job", "Create Backup Job for Office 365 Mailboxes"},
      {32877, 214, 215, "Restore Backup", "Restore Backup Mailboxes to Office 365"},
      {32872, 206, 205, "", ""},
  };
  return commands;
}

// The three tab buttons need no scheduler call here, because the activation steps of those tabs
// make it.
void MainDashboardLogic::OnPictureButton(int controlId) {
  switch (controlId) {
    case kDashboardConnectButton:
      frame_.ActivateTab(kTabConnectOffice365);
      break;
    case kDashboardDirectoryButton:
      frame_.ActivateTab(kTabBackupDirectory);
      break;
    case kDashboardJobsButton:
      frame_.ActivateTab(kTabBackupJobs);
      break;
    case kDashboardRestoreButton:
      frame_.StartRestoreConsole();
      break;
    default:
      break;
  }
}

void MainDashboardLogic::OnInfoBoxCommand(std::intptr_t command) {
  // Done ahead of the switch, so it also covers the restore and help commands, which activate no
  // tab.
  ensureScheduler_();
  switch (command) {
    case 32873:
      frame_.ActivateTab(kTabConnectOffice365);
      break;
    case 32874:
      frame_.ActivateTab(kTabBackupDirectory);
      break;
    case 32876:
      frame_.ActivateTab(kTabBackupJobs);
      break;
    case 32877:
      frame_.StartRestoreConsole();
      break;
    case 32872:
      // Page 1 is the dashboard's own topic, while the tool box's Help button opens the index.
      frame_.ShowHelpTopic(1);
      break;
    default:
      break;
  }
}

std::array<ButtonPlace, 4> LayoutDashboardButtons(int cx, int cy, int w, int h, int lastWidth, int lastHeight) {
  constexpr int n = 4;
  std::array<ButtonPlace, 4> places;
  // With cx 1200 and w 200 the five gaps are (1200 - 800) / 5 = 80, and the buttons start at 80,
  // 360, 640 and 920. A negative gap means that four do not fit, and the two-row layout follows.
  const int gap = (cx - n * w) / (n + 1);
  if (gap >= 0) {
    for (int i = 0; i < n; ++i) places[i] = {gap + i * (w + gap), cy / 2 - h / 2, w, h};
    return places;
  }
  // With cx 700, cy 600, w 200 and h 150, gap1 is (700 - 600) / 4 = 25 and the first row starts at
  // 25, 250 and 475. Its top is 300 - 150 - 5 = 145, and at least 1 in a low window.
  const int gap1 = (cx - 3 * w) / 4;
  const int y1 = std::max(1, cy / 2 - h - 5);
  for (int i = 0; i < 3; ++i) places[i] = {gap1 + i * (w + gap1), y1, w, h};
  constexpr int k = n - 3;
  // In the same example a last button 200 wide gets gap2 = (700 - 200) / 2 = 250, and y2 is 145 +
  // 150 + 10 = 305.
  const int gap2 = (cx - k * lastWidth) / (k + 1);
  const int y2 = y1 + h + 10;
  for (int j = 0; j < k; ++j) places[3 + j] = {gap2 + j * (lastWidth + gap2), y2, lastWidth, lastHeight};
  return places;
}

const std::vector<ToolBoxButton>& ToolBoxButtons() {
  static const std::vector<ToolBoxButton> buttons = {
      {kToolContactUs, 186, 183, "Contact Us", "Connect to Hot-Line"},
      {kToolSupport, 188, 185, "Support", "Ask Our Experts"},
      {kToolAbout, 182, 181, "About", "About Quorvast Tool"},
      {kToolHelp, 187, 184, "Help", "Software Guide"},
      {kToolMaker, 189, 189, "Ridado", ""},
  };
  return buttons;
}

std::string ToolBoxTitle() {
  std::string title = kApplicationName;
  const std::string maker = "Ridado ";
  // When the maker's name does not occur in the application name, the whole name stays as the
  // title.
  if (const auto at = title.find(maker); at != std::string::npos) title.erase(at, maker.size());
  return title;
}

ButtonPlace PlaceToolBox(int clientWidth) {
  // A client width of 1200 gives a strip at (3, 3) that is 1194 wide and 62 high.
  return {kToolBoxMargin, kToolBoxMargin, clientWidth - 2 * kToolBoxMargin, kToolBoxHeight};
}

std::array<ButtonPlace, 4> LayoutToolBoxButtons(int cx, int w, int h, int top) {
  std::array<ButtonPlace, 4> places;
  // k counts from the right edge, with 10 pixels of margin and 4 between buttons. For cx 1194 and
  // w 50 the first two start at 1134 and 1080. The caller must assign its buttons in that order.
  for (int k = 0; k < 4; ++k) places[k] = {cx - (k + 1) * w - 4 * k - 10, top, w, h};
  return places;
}

void RunToolBoxCommand(int control, IMainFrameCommands& frame) {
  switch (control) {
    case kToolContactUs:
    case kToolSupport:
      frame.OpenContactPage();
      break;
    case kToolAbout:
      frame.ShowAboutBox();
      break;
    case kToolHelp:
      frame.ShowHelpFile(HelpTopicOfPage(0));
      break;
    case kToolMaker:
      frame.OpenProductPage();
      break;
    default:
      break;
  }
}
