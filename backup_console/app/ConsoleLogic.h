#pragma once
// The backup console's shell without a display: the start-up order and its single-instance guard,
// the look table, the frame's services (help, web pages, the restore console, the close question),
// the main view's tab activation steps and the dashboard's and tool box's commands and layout.
// The wx windows (ConsoleWindows.h) only bind these to widgets.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/logic/Colour.h"
#include "platform/ui/logic/SingleInstance.h"

// ---- Application ---------------------------------------------------------------------------

inline constexpr const char* kApplicationName = "Ridado Quorvast";
// The main window's title. The tool box paints the product's name inside the window, but the
// desktop names windows by their titles (task bar, window switcher, title bar), and a window
// without one is listed as "Unnamed Window": the frame carries the application's name.
inline constexpr const char* kMainFrameTitle = kApplicationName;
// The console's registry key: its settings file is "<configuration folder>/<key>.ini".
inline constexpr const char* kRegistryKey = "Ridado Quorvast - 19.17";
// One fixed name, the same in every build of the console, so that any two copies exclude each other.
inline constexpr const char* kInstanceMutexName = "Ridado Quorvast Console Instance";
inline constexpr const char* kAnotherInstanceText = "Another instance running.";
inline constexpr const char* kAboutVersionText = "Version: 19.10";

// The "Application Look" commands and the look each switches to.
struct AppLookEntry {
  int commandId;
  const char* menuText;
  int look;
};
const std::vector<AppLookEntry>& AppLookTable();
// The look of a command id, or -1.
int LookOfCommand(int commandId);
inline constexpr int kDefaultLookCommandId = 32849;
// The console's look as the job wizards pass it to the schedule editor: set once at start-up and
// never changed afterwards, also not when the look is switched.
int GetAppLookCommandId();

// What the start-up needs of the desktop.
class IStartupHost {
 public:
  virtual ~IStartupHost() = default;
  virtual void SetApplicationName(const std::string& name) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Makes the frame with the tabbed view; false when it cannot be made.
  virtual bool CreateMainWindow() = 0;
  // Shows the main window with its title (kMainFrameTitle) and posts the first WM_USER+16 to it.
  virtual void ShowMainWindow() = 0;
};

// The application object's start-up order. The guard is held for the life of the object.
class ConsoleStartup {
 public:
  enum class Result { Running, AnotherInstance, WindowFailed };
  // Sets the current look (and the console's look command id) as the application object's
  // construction does.
  ConsoleStartup();
  Result InitInstance(IStartupHost& host);
  // The guard could not be made: the console runs unguarded rather than not at all.
  const std::string& GuardErrorText() const { return guardError_; }

 private:
  ui::SingleInstanceGuard guard_;
  std::string guardError_;
};

// ---- Main frame services -------------------------------------------------------------------

inline constexpr const char* kHelpFileName = "Quorvast.chm";
inline constexpr const char* kHelpMissingText = "Help file not found, please reinstall the software.";
inline constexpr const char* kCloseQuestion = "Are you sure, want to close the application?";
inline constexpr const char* kRestoreConsoleProgram = "Pellorin";

// The help topic of a page number (0 none, 1 Dashboard, 2 Connect Office 365, 3 Backup Directory,
// 4 Backup Jobs); any other number gives the index.
std::string HelpTopicOfPage(int page);
std::string GetHelpFilePath();
// The maker's web pages: settings of the console's key (section "Web"), with the defaults below.
std::string GetContactPageAddress();
std::string GetProductPageAddress();

// The desktop as the frame's services use it; the wx frame fills it with the kit's dialogs.
struct FrameDesktop {
  std::function<void(const std::string& text)> message;  // OK box with the application's caption
  std::function<bool(const std::string& text)> confirm;  // Yes/No "Confirmation"; true for Yes
  std::function<bool(const std::string& book, const std::string& topic, std::string& error)> showHelp;
  std::function<bool(const std::string& target, std::string& error)> openDocument;
  std::function<bool(const std::string& program, std::string& error)> startProgram;
};

class MainViewLogic;

// What the tool box and the dashboard ask of the frame, beyond the relays of IConsoleFrame.
class IMainFrameCommands : public IConsoleFrame {
 public:
  virtual void ShowHelpTopic(int page) = 0;
  virtual void OpenContactPage() = 0;
  virtual void OpenProductPage() = 0;
  virtual void ShowAboutBox() = 0;
  virtual void StartRestoreConsole() = 0;
};

// The frame's services in plain form.
class MainFrameLogic {
 public:
  explicit MainFrameLogic(FrameDesktop desktop) : desktop_(std::move(desktop)) {}
  void ShowHelpFile(const std::string& topic);
  void ShowHelpTopic(int page) { ShowHelpFile(HelpTopicOfPage(page)); }
  void OpenContactPage();
  void OpenProductPage();
  // Starts the restore console from the program folder; when it is not there, the frame says that
  // it is not part of this installation (through notAvailable).
  void StartRestoreConsole(const std::function<void(const std::string&)>& notAvailable);
  // The close question; on Yes the pages' background work is stopped (view may be null) and true
  // is returned: the frame may close.
  bool ConfirmClose(MainViewLogic* view);

 private:
  FrameDesktop desktop_;
};

// ---- Main view -----------------------------------------------------------------------------

struct ConsoleTab {
  const char* label;
  ui::Rgb colour;
};
inline constexpr int kTabDashboard = 0;
inline constexpr int kTabConnectOffice365 = 1;
inline constexpr int kTabBackupDirectory = 2;
inline constexpr int kTabBackupJobs = 3;
const std::array<ConsoleTab, 4>& ConsoleTabs();
// The band above the tab strip that the tool box covers.
inline constexpr int kViewTopBand = 61;

// The main view's reactions to tab changes and its relays to the pages. A null page is one that
// does not exist in this build: every step that would touch it is left out.
class MainViewLogic {
 public:
  struct Pages {
    IConsolePage* dashboard = nullptr;
    IConnectOffice365Page* connectOffice365 = nullptr;
    IBackupDirectoryPage* backupDirectory = nullptr;
    IBackupJobsPage* backupJobs = nullptr;
  };
  // ensureScheduler: start the scheduler when its window is missing; what it may say is dropped.
  explicit MainViewLogic(std::function<void()> ensureScheduler);
  void SetPages(const Pages& pages) { pages_ = pages; }
  const Pages& GetPages() const { return pages_; }

  // Before the kit switches tabs: no page lays itself out meanwhile.
  void OnChangingActiveTab();
  // After the switch: every page may lay itself out again, then the activation step of the tab.
  void OnChangeActiveTab(int index);
  // Before the frame closes: the report timers and the directory refresh end.
  void StopBackgroundWork();

  void ShowMailboxFolders(const MailboxFoldersRequest& request);
  void SetListedDirectory(const std::string& path);

 private:
  void ForEachPage(const std::function<void(IConsolePage&)>& call);
  void StopJobTimers();
  void StopDirectoryWork();

  std::function<void()> ensureScheduler_;
  Pages pages_;
};

// Ensures the scheduler as every tab activation and header command does: a temporary link, and
// the text it may return is dropped.
void EnsureSchedulerQuietly();

// ---- Main dashboard and tool box -----------------------------------------------------------

inline constexpr int kDashboardConnectButton = 1063;
inline constexpr int kDashboardDirectoryButton = 1064;
inline constexpr int kDashboardJobsButton = 1065;
inline constexpr int kDashboardRestoreButton = 1066;

inline constexpr const char* kDashboardHeading = "Dashboard";
extern const char* const kDashboardSubHeading;
inline constexpr ui::Rgb kDashboardFrameColour = ui::RGB(2, 112, 210);
inline constexpr ui::Rgb kHeadingColour = ui::RGB(235, 59, 0);

struct HeaderCommand {
  int command;
  int normalPicture;
  int hotPicture;
  const char* tooltip;
  const char* description;
};
// The dashboard's header-strip buttons, in the order they are added (help last).
const std::vector<HeaderCommand>& DashboardHeaderCommands();

// The dashboard's actions. Picture buttons go straight to their target; header commands first
// make sure the scheduler runs.
class MainDashboardLogic {
 public:
  MainDashboardLogic(IMainFrameCommands& frame, std::function<void()> ensureScheduler)
      : frame_(frame), ensureScheduler_(std::move(ensureScheduler)) {}
  void OnPictureButton(int controlId);
  void OnInfoBoxCommand(std::intptr_t command);

 private:
  IMainFrameCommands& frame_;
  std::function<void()> ensureScheduler_;
};

struct ButtonPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ButtonPlace&, const ButtonPlace&) = default;
};
// The four picture buttons in a client area of cx × cy: one row when they fit with their gaps,
// else the first three in a row and the rest (each the size of the last button) centred below.
std::array<ButtonPlace, 4> LayoutDashboardButtons(int cx, int cy, int width, int height, int lastWidth,
                                                  int lastHeight);

inline constexpr int kToolContactUs = 32869;
inline constexpr int kToolSupport = 32870;
inline constexpr int kToolAbout = 32871;
inline constexpr int kToolHelp = 32872;
inline constexpr int kToolMaker = 32873;
struct ToolBoxButton {
  int control;
  int normalPicture;
  int hotPicture;
  const char* tooltip;
  const char* description;  // empty: the product page's address
};
const std::vector<ToolBoxButton>& ToolBoxButtons();
// "Ridado Quorvast" without "Ridado ".
std::string ToolBoxTitle();
// The tool box strip's place in the frame's client area, and the four right-hand buttons (Help,
// About, Support, Contact Us from the right) in a strip cx wide.
inline constexpr int kToolBoxMargin = 3;
inline constexpr int kToolBoxHeight = 62;
ButtonPlace PlaceToolBox(int clientWidth);
std::array<ButtonPlace, 4> LayoutToolBoxButtons(int cx, int width, int height, int top);
void RunToolBoxCommand(int control, IMainFrameCommands& frame);
