// Quorvast, the backup console.
#include "backup_console/app/ConsoleApp.h"
#include "backup_console/directories/BackupDirectoryPage.h"
#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/reports/ReportPanes.h"

int main(int argc, char** argv) {
  // The pages of the Backup Directory and Backup Jobs tabs come from their own libraries; a tab
  // whose factory is empty shows that its page is not part of this build.
  ConsolePageFactories factories;
  factories.backupJobs = MakeBackupJobsPageFactory(MakeReportPaneFactories());
  factories.backupDirectory = MakeBackupDirectoryPageFactory();
  return RunConsole(argc, argv, std::move(factories));
}
