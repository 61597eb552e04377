// The console's road from an empty program folder to a job that runs, against the private test
// server, as a user takes it: a project made with the create dialog through the real Osterval; on
// the Backup Jobs page, "Create a Job" opens the wizard, which is driven page by page (its logon
// goes to the server, its schedule step opens the real schedule editor Tandrel); after Finish the
// job is in the page's list. The scheduler Durnik, which the page started, fires the schedule the
// editor wrote; then "Start Job" runs it again. The runs' PST files pass the validator and readpst,
// and the report panes show both runs. A screenshot of every wizard page and of the page is kept.
//
// The real programs run from a private program folder with a private runtime folder, so that no
// window or mutex of theirs meets another test's. Skipped without the test server (QV_IMAP_PORT).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_console/app/ConsoleLogic.h"
#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/BackupJobsRouting.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "backup_console/reports/MailboxReportModel.h"
#include "backup_console/reports/ReportPanes.h"
#include "backup_console/wizards/JobSheets.h"
#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/paths/PathFunctions.h"
#include "common/reports/ReportFiles.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "schedule_editor/SchedulerApp.h"
#include "scheduler/SchedulerFrame.h"
#include "tests/backup_console/projects/TestServerProject.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A mailbox of the small corpus that no other test writes to.
constexpr const char* kMailbox = "chloe@qv.test";
// How far ahead of the clock the schedule editor's default time lies: room for the rest of the
// wizard before the scheduler notes the schedule.
constexpr int kScheduleLeadSeconds = 15;

class QuietFrame : public IConsoleFrame {
 public:
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void SetListedDirectory(const std::string&) override {}
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string& what) override { notAvailable.push_back(what); }
  void ShowHelpFile(const std::string&) override {}
  std::vector<std::string> notAvailable;
};

class JobWizardEndToEnd : public wizards_test::WizardsWorld {
 protected:
  void SetUp() override {
    const char* port = std::getenv("QV_IMAP_PORT");
    if (!port || !*port) GTEST_SKIP() << "no test server (QV_IMAP_PORT is not set)";
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    ::setenv(kTestAnswerVariable, "ok", 1);
    ::setenv(kTestLogVariable, editorLog_.c_str(), 1);
    ::setenv(kTestClockShiftVariable, std::to_string(kScheduleLeadSeconds).c_str(), 1);
    program_.Install("Osterval", QV_OSTERVAL_PROGRAM);
    program_.Install("Brimsel", QV_RUNNER_PROGRAM);
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
    program_.Install("Tandrel", QV_TANDREL_PROGRAM);
    program_.Install("Durnik", QV_SCHEDULER_PROGRAM);
    testing_support::WriteMailAccountSettingsForTestServer();
    // As the console's start does: the session objects, and the name the editor takes for its boxes.
    rdo::RegisterOutlookObjects();
    ui::SetApplicationName(kApplicationName);
    old_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return request.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK;
    });
    hooked_ = true;
  }
  void TearDown() override {
    if (hooked_) ui::SetMessageBoxHook(old_);
    ::unsetenv(kTestAnswerVariable);
    ::unsetenv(kTestLogVariable);
    ::unsetenv(kTestClockShiftVariable);
    // The scheduler would start the runner again: its file goes first, then every program.
    win::DeleteFile(program_ / "Durnik");
    std::vector<std::string> titles = {kSchedulerWindowTitle, kCheckerWindowTitle, kOstervalWindowTitle,
                                       kScheduleEditorWindowTitle};
    if (!jobId_.empty()) {
      titles.push_back(GetRunnerWindowTitle(jobId_));
      titles.push_back(GetReportManagerWindowTitle(jobId_));
    }
    testing_support::KillProcessesOfWindows(titles);
  }

  // The create-job wizard as the user goes through it: a name, the corpus mailbox, the filter and
  // settings as offered, a schedule from the editor, then Finish.
  void DriveCreateWizard(CSheetCreateJob& wizard) {
    gui_test::Settle();
    wizard.NamePage()->NameField()->SetValue("Nightly");
    gui_test::Screenshot(&wizard, "e2e-wizard-1-name");
    ASSERT_TRUE(wizard.Controller().Next()) << Said();  // the project's logon on the server
    gui_test::Settle();

    ui::CCheckBoxBCGPGridCtrl& grid = wizard.MailboxesPage()->Grid();
    const ui::RowId mailbox = grid.Model().FindRow({{kColMailboxEmail, kMailbox}});
    ASSERT_NE(mailbox, 0u) << kMailbox << " is not in the project's mailbox list";
    grid.ClickRowCheck(mailbox);
    gui_test::Settle();
    gui_test::Screenshot(&wizard, "e2e-wizard-2-mailboxes");
    ASSERT_TRUE(wizard.Controller().Next()) << Said();
    gui_test::Settle();
    gui_test::Screenshot(&wizard, "e2e-wizard-3-filter");
    ASSERT_TRUE(wizard.Controller().Next()) << Said();
    gui_test::Settle();
    gui_test::Screenshot(&wizard, "e2e-wizard-4-settings");
    ASSERT_TRUE(wizard.Controller().Next()) << Said();
    gui_test::Settle();

    // Choosing a schedule opens the editor program; it saves its default schedule (daily, at the
    // moment its clock shows) and ends.
    CPageCreateJobScheduler* schedule = wizard.SchedulePage();
    schedule->ScheduleButton()->SetValue(true);
    schedule->OnUseSchedule();
    gui_test::Settle();
    gui_test::Screenshot(&wizard, "e2e-wizard-5-schedule");
    ASSERT_TRUE(wizard.Controller().Next()) << Said() << "; the editor's log: " << oracle_tools::ReadText(editorLog_);
    gui_test::Settle();
    gui_test::Screenshot(&wizard, "e2e-wizard-6-status");
    ASSERT_TRUE(wizard.Controller().Finish()) << Said();
  }

  std::string Said() const { return messages_.empty() ? "(nothing said)" : "said: " + messages_.back(); }

  // The mailbox's record in a finished run's report, once the run's runner and report manager are
  // gone; null when none came within the limit.
  const ST_MAILBOX_REPORT_DETAIL* FinishedRun(std::size_t runs, ST_JOB_MAILBOXES_REPORT_DETAIL& report,
                                              int limitMs) {
    std::vector<std::string> names;
    const bool ended = gui_test::RunUntil(
        [&] {
          names.clear();
          ListRunFolders(jobId_, names);
          if (names.size() < runs || win::FindWindowByTitle(GetRunnerWindowTitle(jobId_)) ||
              win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_))) {
            return false;
          }
          std::string error;
          std::sort(names.begin(), names.end());
          report = ST_JOB_MAILBOXES_REPORT_DETAIL{};
          if (!LoadJobReportFile(GetJobReportFilePath(GetJobReportFolder(jobId_) + "/" + names[runs - 1]), report,
                                 error)) {
            return false;
          }
          const ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(report, key_);
          return record && record->nStatus != kReportStatusRunning && record->nStatus != kReportStatusWaiting;
        },
        limitMs);
    EXPECT_EQ(names.size(), runs);
    return ended ? FindMailboxReportByKey(report, key_) : nullptr;
  }

  std::vector<std::string> PstFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
      if (entry.is_regular_file() && entry.path().extension() == ".pst") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  testing_support::RuntimeFolderScope runtime_;
  ui::MessageBoxHook old_;
  bool hooked_ = false;
  std::vector<std::string> messages_;
  std::string directory_ = program_ / "Backups";
  std::string editorLog_ = program_ / "editor.log";
  std::string jobId_;
  std::string key_;
};

TEST_F(JobWizardEndToEnd, AJobMadeWithTheWizardRunsOnItsScheduleAndFromThePage) {
  wxFrame* window = gui_test::TestFrame("Backup Jobs", 1200, 760);
  ST_PROJECT_NAME project;
  projects_test::MakeProjectOnTestServer(window, "Test server", config_.path(), project);
  if (HasFatalFailure()) return;
  wizards_test::WriteProjects({project});
  ASSERT_TRUE(win::CreateDirectory(directory_));
  wizards_test::WriteDirectories({directory_});
  messages_.clear();

  QuietFrame console;
  JobSheetRunners sheets;
  sheets.createJob = [this](wxWindow* parent, ST_JOB_NAME& entry) {
    auto* wizard = new CSheetCreateJob(parent);
    wizard->SetJobEntry(&entry);
    wizard->StartModeless();
    DriveCreateWizard(*wizard);
    const bool finished = wizard->Controller().GetResult() == ui::SheetResult::Finished;
    wizard->Destroy();
    gui_test::Settle();
    return finished && !entry.strJobId.empty();
  };
  std::unique_ptr<IBackupJobsPage> page = MakeBackupJobsPageFactory(MakeReportPaneFactories(), sheets)(window, console);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  gui_test::Settle();
  auto* jobs = static_cast<CDlgBackupJobDeshboard*>(page.get());

  // "Create a Job" on the job list's strip.
  jobs->OnInfoBoxCommand(kCmdCreateJob, kPaneJobList);
  if (HasFatalFailure()) return;
  gui_test::Settle();
  ASSERT_EQ(jobs->JobListPane()->ListBox()->Names(), std::vector<std::string>{"Nightly"});
  JobList list;
  std::string error;
  ASSERT_TRUE(LoadJobListFile(GetJobListFilePath(), list, error)) << error;
  ASSERT_EQ(list.m_jobs.size(), 1u);
  jobId_ = list.m_jobs.front()->strJobId;
  JobDefinition job;
  ASSERT_TRUE(LoadJobFile(jobId_, job, error)) << error;
  ASSERT_EQ(job.mailboxes.size(), 1u);
  EXPECT_EQ(job.mailboxes.front()->strEmailAddress, kMailbox);
  key_ = job.mailboxes.front()->strMailboxKey;
  ScheduleRecord schedule;
  ASSERT_TRUE(LoadScheduleFile(job.header.strScheduleFilePath, schedule, error)) << error;
  EXPECT_EQ(schedule.kind, kScheduleDaily);
  EXPECT_EQ(job.header.nRunManually, 0);
  EXPECT_TRUE(win::FindWindowByTitle(kSchedulerWindowTitle)) << "the page's command starts the scheduler";

  // The schedule falls due: the scheduler starts the runner, which backs the mailbox up.
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  const ST_MAILBOX_REPORT_DETAIL* first = FinishedRun(1, report, (kScheduleLeadSeconds + 90) * 1000);
  ASSERT_NE(first, nullptr) << "the scheduled run did not come";
  EXPECT_EQ(first->nStatus, kReportStatusCompleted) << first->strMessage;
  EXPECT_GT(first->nExported, 0);
  EXPECT_EQ(first->nFailed, 0);
  const int exported = first->nExported;
  ASSERT_TRUE(LoadScheduleFile(job.header.strScheduleFilePath, schedule, error)) << error;
  EXPECT_NE(schedule.lastRun, 0.0) << "the scheduler noted its run";

  // The page showed the job all along: the mailbox report pane shows the scheduled run's counts
  // by itself, without a click.
  auto* reports = static_cast<CDlgBackupJobMBReportDeshboard*>(jobs->MailboxReportPane());
  const ui::GridModel& rows = reports->Grid()->Model();
  const auto shows = [&](int runs, int exportedItems, int alreadyExported) {
    std::vector<std::string> names;
    ListRunFolders(jobId_, names);
    std::sort(names.begin(), names.end());
    if (static_cast<int>(names.size()) < runs) return false;
    const ui::RowId row = rows.FindRow({{kMbColEmail, kMailbox}, {kMbColRunName, names[runs - 1]}});
    return row != 0 && rows.GetText(row, kMbColStatus) == "Completed" &&
           rows.GetText(row, kMbColExported) == std::to_string(exportedItems) &&
           rows.GetText(row, kMbColAlready) == std::to_string(alreadyExported);
  };
  EXPECT_TRUE(gui_test::RunUntil([&] { return shows(1, exported, 0); }, 15000)) << rows.GetRowCount() << " rows";
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(window, "e2e-backup-jobs-page-after-scheduled-run").empty());

  // "Start Job" on the page's strip: the next run finds every item copied already.
  messages_.clear();
  jobs->OnInfoBoxCommand(kCmdStartJob, 0);
  ST_JOB_MAILBOXES_REPORT_DETAIL again;
  const ST_MAILBOX_REPORT_DETAIL* second = FinishedRun(2, again, 90000);
  ASSERT_NE(second, nullptr) << "the started run did not end; " << Said();
  EXPECT_EQ(second->nStatus, kReportStatusCompleted) << second->strMessage;
  EXPECT_EQ(second->nExported, 0);
  EXPECT_EQ(second->nAlreadyExported, exported);

  // The backup reads back: every file valid, and readpst finds as many items as were copied.
  const std::vector<std::string> files = PstFiles();
  ASSERT_FALSE(files.empty());
  int items = 0;
  for (const std::string& file : files) {
    oracle_tools::ExpectValid(file);
    const std::string out = program_ / ("readpst-" + std::to_string(items));
    fs::create_directory(out);
    std::string log;
    ASSERT_EQ(oracle_tools::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, file}, log), 0) << log;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_regular_file() && entry.path().filename().string().find('-') == std::string::npos) ++items;
    }
  }
  EXPECT_EQ(items, exported);

  // The started run shows by itself as well; after the reload command the pane shows both runs.
  EXPECT_TRUE(gui_test::RunUntil([&] { return shows(2, 0, exported); }, 15000)) << rows.GetRowCount() << " rows";
  jobs->OnInfoBoxCommand(kCmdReload, kPaneMailboxReport);
  ASSERT_TRUE(gui_test::RunUntil([&] { return rows.GetRowCount() == 2; })) << rows.GetRowCount() << " rows";
  for (ui::RowId row : rows.GetRows()) EXPECT_EQ(rows.GetText(row, kMbColEmail), kMailbox);
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(window, "e2e-backup-jobs-page-after-runs").empty());
  EXPECT_TRUE(console.notAvailable.empty());
  page.reset();
  window->Destroy();
}

}  // namespace
