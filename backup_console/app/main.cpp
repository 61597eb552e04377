// Quorvast, the backup console.
#include "backup_console/app/ConsoleApp.h"
#include "backup_console/directories/BackupDirectoryPage.h"
#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/mailboxes/MailboxPane.h"
#include "backup_console/projects/ConnectO365Page.h"
#include "backup_console/reports/ReportPanes.h"
#include "backup_console/wizards/JobSheets.h"
#include "platform/outlook/rdo/Rdo.h"

int main(int argc, char** argv) {
  // The console logs on to mailboxes itself (the job wizard's logon check, the project's mailbox
  // targets): the session objects must be there before any page asks for them.
  rdo::RegisterOutlookObjects();
  // The pages come from their own libraries; a tab whose factory is empty shows that its page is
  // not part of this build.
  ConsolePageFactories factories;
  // The Backup Jobs page, whose job list opens the create-job wizard and the edit-job sheet.
  factories.backupJobs = MakeBackupJobsPageFactory(MakeReportPaneFactories(), MakeJobSheetRunners());
  factories.backupDirectory = MakeBackupDirectoryPageFactory();
  // The Connect Office 365 page, with the selected project's mailbox list in its right column.
  factories.connectOffice365 = MakeConnectOffice365PageFactory(MakeProjectMailboxPaneFactory());
  return RunConsole(argc, argv, std::move(factories));
}
