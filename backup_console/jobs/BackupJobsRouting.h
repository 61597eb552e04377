#pragma once
// Where the Backup Jobs page sends each WM_INFOBOX_COMMAND: its own header strip's commands and
// the commands and notices its panes post to it, told apart by the pane id in lParam. The page
// holds no job logic; this table is all it decides.
#include <cstdint>
#include <functional>
#include <string>

#include "backup_console/shell/ConsolePages.h"

// Header-strip commands of the page and its panes.
constexpr std::intptr_t kCmdHelp = 32872;
constexpr std::intptr_t kCmdCreateJob = 32873;
constexpr std::intptr_t kCmdEditJob = 32874;
constexpr std::intptr_t kCmdDeleteJob = 32876;
constexpr std::intptr_t kCmdStartJob = 32877;
constexpr std::intptr_t kCmdStopJob = 32878;
constexpr std::intptr_t kCmdForceStopJob = 32879;
constexpr std::intptr_t kCmdRefresh = 32880;
// The report panes' reload command.
constexpr std::intptr_t kCmdReload = 32873;

inline constexpr char kBackupJobHelpTopic[] = "Backup_Job.htm";

// The job commands, as the job list pane carries them out.
class IJobCommands {
 public:
  virtual ~IJobCommands() = default;
  virtual void CreateJob() = 0;
  virtual void EditSelectedJob() = 0;
  virtual void RemoveSelectedJob() = 0;
  virtual void StartSelectedJob() = 0;
  virtual void StopSelectedJob() = 0;
  virtual void ForceStopSelectedJob() = 0;
  // Reloads the list and keeps the selected job selected.
  virtual void RefreshJobList() = 0;
  // The job a selection notice names, or none when it names none or no longer a listed one.
  virtual const ST_JOB_NAME* ResolveSelectionNotice(std::intptr_t wParam) = 0;
};

class IJobPropertyView {
 public:
  virtual ~IJobPropertyView() = default;
  virtual void ShowJob(const ST_JOB_NAME* job) = 0;  // none: the list empties
};

struct BackupJobsRoutes {
  IJobCommands* jobs = nullptr;
  IJobPropertyView* properties = nullptr;
  IMailboxReportPane* mailboxReport = nullptr;  // absent when the page was given no factory
  IFolderReportPane* folderReport = nullptr;
  // Started before every command and notice is handled; its failure changes nothing.
  std::function<void()> ensureScheduler;
  // The page's help topic.
  std::function<void()> showHelp;
};

// Handles one WM_INFOBOX_COMMAND of the page; returns 0.
std::intptr_t RouteBackupJobsCommand(const BackupJobsRoutes& routes, std::intptr_t wParam, std::intptr_t lParam);

// The scheduler program is started when its window is missing; what went wrong is not shown.
void EnsureSchedulerRunningQuietly();
