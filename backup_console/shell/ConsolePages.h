#pragma once
// The seams of the backup console. The main view creates the pages, the Backup Jobs page hosts
// the report panes, and panes reach other pages only through the frame. Each side is built and
// tested on its own; the program (backup_console/app) joins them through the factories below.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxWindow;
struct ST_JOB_NAME;
struct ST_PROJECT_NAME;

// Header-strip and pane commands reach their owner as WM_INFOBOX_COMMAND (1588): the command id
// (or, for the job list's selection notice, the selected job) and where it came from.
constexpr unsigned WM_INFOBOX_COMMAND = 0x0400 + 0x234;

// Posts one WM_INFOBOX_COMMAND to an owner: it is handled later on the user-interface thread,
// never inside the call (the sender may be in the middle of a click handler).
using InfoBoxCommandSink = std::function<void(std::intptr_t wParam, std::intptr_t lParam)>;

// A mailbox's folder report, as the mailbox report pane asks for it.
struct MailboxFoldersRequest {
  std::string key;          // the mailbox key: names the mailbox's report files
  std::string jobName;
  std::string mailboxName;
  std::string runFolder;    // the run's folder under MMReports/<job id>/
  bool keep = false;        // keep the rows shown when the same mailbox is asked for again
  std::string mailboxStatusText;
};

// What pages and panes ask of the frame (CMainFrame): relays to other pages, which do nothing
// when the target page or pane does not exist.
class IConsoleFrame {
 public:
  virtual ~IConsoleFrame() = default;
  virtual void ShowMailboxFolders(const MailboxFoldersRequest& request) = 0;
  virtual void SetListedDirectory(const std::string& path) = 0;
  // Brings the tab with this index to the front (0 Dashboard, 1 Connect Office 365,
  // 2 Backup Directory, 3 Backup Jobs).
  virtual void ActivateTab(int index) = 0;
  // Tells the user that a window of the console is not part of this build yet (the restore
  // console where it is not installed): a small dialog naming it.
  virtual void ShowNotAvailable(const std::string& what) = 0;
  // Opens the console's help book at a topic, or says that the book is missing.
  virtual void ShowHelpFile(const std::string& topic) = 0;
};

// One page of the main view.
class IConsolePage {
 public:
  virtual ~IConsolePage() = default;
  virtual wxWindow* Window() = 0;
  // Cleared while the tab strip switches tabs: the page does not lay itself out meanwhile.
  virtual void SetLayoutEnabled(bool enabled) = 0;
};

// The Backup Jobs page (CDlgBackupJobDeshboard) as the main view drives it.
class IBackupJobsPage : public IConsolePage {
 public:
  virtual bool AnyJobExists() = 0;
  virtual void CreateJob() = 0;
  // The mailbox report pane's refresh timer (1002) is killed and its state becomes 0 unless it
  // is -2 (disabled); the folder report pane's timer state becomes 0.
  virtual void StopJobTimers() = 0;
  // Starts the mailbox report pane's 3000 ms refresh when its timer state is 0.
  virtual void StartReportTimer() = 0;
  virtual void ShowMailboxFolders(const MailboxFoldersRequest& request) = 0;
};

// The Backup Directory page (CDlgBackupDirectoryDeshboard) as the main view drives it.
class IBackupDirectoryPage : public IConsolePage {
 public:
  // Kills the directory grid's timer, sets its state to -2, asks a running refresh pass to stop
  // and keeps the user interface painting until it has ended.
  virtual void StopRefresh() = 0;
  virtual bool HasBackupDirectories() = 0;
  virtual void AddBackupDirectory() = 0;
  // Sets the timer state from -2 to 0 and, when it is 0, starts the 100 ms refresh timer.
  virtual void StartRefreshTimer() = 0;
  virtual void SetListedDirectory(const std::string& path) = 0;
};

// The two report panes of the Backup Jobs page (right column).
class IMailboxReportPane {
 public:
  virtual ~IMailboxReportPane() = default;
  virtual wxWindow* Window() = 0;
  virtual void ShowJob(const ST_JOB_NAME* job) = 0;  // none: the pane empties
  virtual void RefreshReport() = 0;
  virtual void StopTimer() = 0;   // as StopJobTimers above, for this pane
  virtual void StartTimer() = 0;  // 3000 ms, when the timer state is 0
};

class IFolderReportPane {
 public:
  virtual ~IFolderReportPane() = default;
  virtual wxWindow* Window() = 0;
  virtual void ShowMailboxFolders(const MailboxFoldersRequest& request) = 0;
  virtual void RefreshReport() = 0;
  virtual void StopTimer() = 0;   // its timer state becomes 0 (a running timer is killed)
};

// Pane ids: the lParam with which the Backup Jobs page's panes pass commands on to the page.
constexpr std::intptr_t kPaneJobList = 1072;
constexpr std::intptr_t kPaneJobProperty = 1073;
constexpr std::intptr_t kPaneMailboxReport = 1074;
constexpr std::intptr_t kPaneFolderReport = 1075;
constexpr std::intptr_t kPaneJobSelection = 1076;

struct ReportPaneFactories {
  std::function<std::unique_ptr<IMailboxReportPane>(wxWindow* parent, IConsoleFrame& frame,
                                                    InfoBoxCommandSink toPage)>
      mailboxReport;
  std::function<std::unique_ptr<IFolderReportPane>(wxWindow* parent, IConsoleFrame& frame,
                                                   InfoBoxCommandSink toPage)>
      folderReport;
};

// The job wizards as the job list pane runs them: the create-job wizard fills a fresh entry and
// answers true once the job is stored; the edit-job sheet answers true after OK stored the job.
// An empty one is not part of the build.
struct JobSheetRunners {
  std::function<bool(wxWindow* parent, ST_JOB_NAME& entry)> createJob;
  std::function<bool(wxWindow* parent, ST_JOB_NAME& entry)> editJob;
};

// The Connect Office 365 page (CDlgConnectO365Deshboard) as the main view drives it.
class IConnectOffice365Page : public IConsolePage {
 public:
  // The tab became active: with a usable project the mailbox pane refreshes its grid
  // (RefreshMailboxes); without one the create-project dialog opens at once (OnNewProject).
  virtual void OnPageActivated() = 0;
};

// The project mailbox list pane (CDlgRightTopConnectO365Deshboard), the right column of the
// Connect Office 365 page. The page's project list pane refills or clears it
// (RefreshProjectMailboxPane) whenever it shows or clears a project.
class IProjectMailboxPane {
 public:
  virtual ~IProjectMailboxPane() = default;
  virtual wxWindow* Window() = 0;
  // The project stays owned by the project list pane; none empties the grid.
  virtual bool FillMailboxGrid(ST_PROJECT_NAME* project, std::string& errorText) = 0;
  // FillMailboxGrid for the current project; nothing without one.
  virtual void RefreshMailboxes() = 0;
};

struct ProjectPaneFactories {
  std::function<std::unique_ptr<IProjectMailboxPane>(wxWindow* parent, IConsoleFrame& frame)> mailboxList;
};

struct ConsolePageFactories {
  std::function<std::unique_ptr<IBackupJobsPage>(wxWindow* parent, IConsoleFrame& frame)>
      backupJobs;
  std::function<std::unique_ptr<IBackupDirectoryPage>(wxWindow* parent, IConsoleFrame& frame)>
      backupDirectory;
  std::function<std::unique_ptr<IConnectOffice365Page>(wxWindow* parent, IConsoleFrame& frame)>
      connectOffice365;
};
