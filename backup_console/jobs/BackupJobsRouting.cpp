/*
 * Runs the scheduler hook first, then uses the pane id to pick a target and the command id to pick
 * the call on it. A job selection notice is turned back into a listed entry and handed to the
 * property and mailbox report views. Null targets are passed over, so a partly filled route table
 * is accepted.
 */
#include "backup_console/jobs/BackupJobsRouting.h"

#include "common/control/SchedulerLink.h"
#include "platform/win/Files.h"
#include "common/paths/PathFunctions.h"

namespace {

void RouteJobListCommand(const BackupJobsRoutes& routes, std::intptr_t command) {
  if (!routes.jobs) return;
  switch (command) {
    case kCmdCreateJob: return routes.jobs->CreateJob();
    case kCmdEditJob: return routes.jobs->EditSelectedJob();
    case kCmdDeleteJob: return routes.jobs->RemoveSelectedJob();
    default: return;
  }
}

void RoutePageCommand(const BackupJobsRoutes& routes, std::intptr_t command) {
  // Help is answered before the check on jobs, so it works without a job list.
  if (command == kCmdHelp) {
    if (routes.showHelp) routes.showHelp();
    return;
  }
  if (!routes.jobs) return;
  switch (command) {
    case kCmdCreateJob: return routes.jobs->CreateJob();
    case kCmdEditJob: return routes.jobs->EditSelectedJob();
    case kCmdDeleteJob: return routes.jobs->RemoveSelectedJob();
    case kCmdStartJob: return routes.jobs->StartSelectedJob();
    case kCmdStopJob: return routes.jobs->StopSelectedJob();
    case kCmdForceStopJob: return routes.jobs->ForceStopSelectedJob();
    case kCmdRefresh: return routes.jobs->RefreshJobList();
    default: return;
  }
}

}  // namespace

std::intptr_t RouteBackupJobsCommand(const BackupJobsRoutes& routes, std::intptr_t wParam, std::intptr_t lParam) {
  if (routes.ensureScheduler) routes.ensureScheduler();
  // The pane must be settled before the command, because kCmdReload and kCmdCreateJob are both
  // 32873: from kPaneMailboxReport it refreshes that report, from kPaneJobList it creates a job.
  switch (lParam) {
    case kPaneJobList:
      RouteJobListCommand(routes, wParam);
      break;
    case kPaneJobProperty:
      break;
    case kPaneMailboxReport:
      if (wParam == kCmdReload && routes.mailboxReport) routes.mailboxReport->RefreshReport();
      break;
    case kPaneFolderReport:
      if (wParam == kCmdReload && routes.folderReport) routes.folderReport->RefreshReport();
      break;
    case kPaneJobSelection: {
      // A null result is still passed on, so the views drop the job they showed before.
      const ST_JOB_NAME* job = routes.jobs ? routes.jobs->ResolveSelectionNotice(wParam) : nullptr;
      if (routes.properties) routes.properties->ShowJob(job);
      if (routes.mailboxReport) routes.mailboxReport->ShowJob(job);
      break;
    }
    default:
      RoutePageCommand(routes, wParam);
      break;
  }
  return 0;
}

void EnsureSchedulerRunningQuietly() {
  SchedulerLink link;
  std::string ignored;
  link.EnsureSchedulerRunning(ignored);
}

