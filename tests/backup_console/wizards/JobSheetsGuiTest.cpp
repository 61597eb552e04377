// The create-job wizard and the edit-job sheet as a user drives them, in a private program folder
// with a project, its mailbox cache and a backup directory made on disk: every step of the wizard,
// Finish, and the job read back with the stores; then the job opened in the edit sheet, changed and
// saved. The schedule editor is played by a stand-in that saves a schedule file, as the editor
// program does. A screenshot of every step is kept.
#include <gtest/gtest.h>
#include <wx/dcclient.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobsave/ScheduleStep.h"
#include "backup_console/wizards/JobSheets.h"
#include "backup_console/wizards/MailboxesPageLogic.h"
#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/paths/PathFunctions.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/Files.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

class JobSheetsGui : public wizards_test::WizardsWorld {
 protected:
  void SetUp() override {
    old_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(ui::IDOK);
    });
    project_ = wizards_test::MakeProject("Contoso", "{AAAAAAAA-0000-0000-0000-000000000001}", false);
    mailboxes_test::WriteCache(project_.strMailboxListPath,
                               {{"Alice Archer", "alice@example.com", 1}, {"Bob Baker", "bob@example.com"}});
    wizards_test::WriteProjects({project_});
    directory_ = program_ / "Backups";
    ASSERT_TRUE(win::CreateDirectory(directory_));
    wizards_test::WriteDirectories({directory_});
  }
  void TearDown() override { ui::SetMessageBoxHook(old_); }

  // What the editor program does on OK: saves the schedule into the file it was given.
  static void SaveSchedule(const std::string& path) {
    ScheduleRecord record;
    record.kind = kScheduleWeekly;
    std::string error;
    ASSERT_TRUE(SaveScheduleFile(path, record, error)) << error;
  }

  ST_PROJECT_NAME project_;
  std::string directory_;
  ui::MessageBoxHook old_;
  std::vector<std::string> messages_;
};

TEST_F(JobSheetsGui, CreateWizardStepByStepThenEditSheetRenamesAndUnschedules) {
  ST_JOB_NAME entry;
  auto* wizard = new CSheetCreateJob(nullptr, std::make_unique<wizards_test::FakeLogon>());
  wizard->SetJobEntry(&entry);
  wizard->StartModeless();
  gui_test::Settle();
  std::vector<std::string> captions = wizard->GetShownCaptions();
  for (std::string& caption : captions) caption.erase(0, caption.find_first_not_of(' '));  // the panel indents
  EXPECT_EQ(captions, (std::vector<std::string>{"Job Name", "Select Mailboxes", "Item Filter",
                                                                  "Setting", "Scheduler", "Status"}));
  EXPECT_EQ(wizard->GetTitle(), "Create New Backup Job");
  {
    // Every step's caption fits the panel whole in the current step's bold face.
    wxClientDC dc(wizard->GetCaptionPanel());
    dc.SetFont(wizard->GetCaptionPanel()->GetFont().Italic().Bold());
    for (const std::string& caption : wizard->GetShownCaptions())
      EXPECT_LE(dc.GetTextExtent(ui::ToWx(caption)).GetWidth() + 26, wizard->GetCaptionPanel()->GetSize().x) << caption;
  }

  wizard->NamePage()->NameField()->SetValue("Nightly");
  gui_test::Screenshot(wizard, "create-job-1-name");
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();

  ui::CCheckBoxBCGPGridCtrl& grid = wizard->MailboxesPage()->Grid();
  ASSERT_EQ(grid.Model().GetRowCount(), 3u);  // the public folders, then the two mailboxes
  // Alice's mailbox and archive, chosen as a user does: her box clicked, her row selected, the
  // backup kind's drop-down opened by a click and "Both" taken with the keys.
  const ui::RowId alice = grid.Model().GetRowAt(1);
  ASSERT_TRUE(gui_test::ClickCell(grid, alice, -1));
  ASSERT_TRUE(gui_test::ClickCell(grid, alice, 0));
  ASSERT_TRUE(gui_test::ClickCell(grid, alice, kColBackupKind));
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid.GetGrid()->IsCellEditControlShown(); }));
  ASSERT_TRUE(gui_test::PressKey(WXK_DOWN));
  ASSERT_TRUE(gui_test::PressKey(WXK_DOWN));
  ASSERT_TRUE(gui_test::PressKey(WXK_RETURN));
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid.Model().GetText(alice, kColBackupKind) == kKindBoth; }));
  EXPECT_EQ(grid.Model().GetCheck(alice), 1);
  gui_test::Screenshot(wizard, "create-job-2-mailboxes");
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  gui_test::Screenshot(wizard, "create-job-3-filter");
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  gui_test::Screenshot(wizard, "create-job-4-settings");
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();

  // The schedule step: choosing a schedule opens the editor at once; Next before the editor saved
  // is refused and stays.
  CPageCreateJobScheduler* schedule = wizard->SchedulePage();
  std::vector<std::string> edited;
  schedule->runEditor = [&edited](const std::string& path) { edited.push_back(path); };
  EXPECT_FALSE(schedule->EditorButton()->IsEnabled());
  schedule->ScheduleButton()->SetValue(true);
  schedule->OnUseSchedule();
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_TRUE(schedule->EditorButton()->IsEnabled());
  EXPECT_FALSE(wizard->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{kAddSchedulerOptionsText});
  SaveSchedule(edited[0]);
  gui_test::Screenshot(wizard, "create-job-5-schedule");
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  EXPECT_FALSE(win::PathExists(edited[0]));  // moved into the job's own schedule file

  EXPECT_EQ(wizard->Controller().GetActiveIndex(), 5);
  EXPECT_EQ(wizard->StatusPage()->PropertyList()->ShownValue("General", "Job Name"), "Nightly");
  EXPECT_TRUE(wizard->FinishButton()->IsShown());
  gui_test::Screenshot(wizard, "create-job-6-status");
  // A job list that is there but cannot be read is never replaced: Finish says so and stays.
  win::CreateDirectory(GetJobsFolder());  // there already or made now
  {
    std::ofstream damaged(GetJobListFilePath(), std::ios::binary);
    damaged << "not a job list";
  }
  EXPECT_FALSE(wizard->Controller().Finish());
  gui_test::Settle();
  EXPECT_EQ(messages_.size(), 2u);
  EXPECT_EQ(wizard->Controller().GetActiveIndex(), 5);
  EXPECT_TRUE(entry.strJobId.empty());
  ASSERT_TRUE(win::DeleteFile(GetJobListFilePath()));
  ASSERT_TRUE(gui_test::Click(wizard->FinishButton()));
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetResult() == ui::SheetResult::Finished; }));
  wizard->Destroy();
  gui_test::Settle();

  // The caller's entry, the job list and the job file agree, and the mailbox names the job.
  EXPECT_EQ(entry.strJobName, "Nightly");
  EXPECT_EQ(entry.strProjectId, project_.strProjectId);
  EXPECT_EQ(entry.strJobFilePath, GetJobFilePath(entry.strJobId));
  ASSERT_FALSE(entry.strJobId.empty());
  JobList list;
  std::string error;
  ASSERT_TRUE(LoadJobListFile(GetJobListFilePath(), list, error)) << error;
  ASSERT_EQ(list.m_jobs.size(), 1u);
  EXPECT_EQ(list.m_jobs.front()->strJobId, entry.strJobId);
  JobDefinition job;
  ASSERT_TRUE(LoadJobFile(entry.strJobId, job, error)) << error;
  EXPECT_EQ(job.header.strJobName, "Nightly");
  EXPECT_EQ(job.backupDirectory.strPath, directory_);
  std::vector<std::string> mailboxes;
  for (const auto& mailbox : job.mailboxes) mailboxes.push_back(mailbox->strDisplayName);
  EXPECT_EQ(mailboxes, (std::vector<std::string>{"Alice Archer", "Archive Mailbox - alice@example.com"}));
  EXPECT_EQ(job.header.nRunManually, 0);
  const std::string scheduleFile = job.header.strScheduleFilePath;
  EXPECT_GT(GetFileSize64(scheduleFile), 0);
  ExchangeList cache = mailboxes_test::ReadCache(project_.strMailboxListPath);
  ASSERT_EQ(cache.front()->mailboxes.size(), 2u);
  EXPECT_EQ(cache.front()->mailboxes.front()->strMailboxJobs, entry.strJobId);
  EXPECT_EQ(cache.front()->mailboxes.front()->strArchiveJobs, entry.strJobId);
  EXPECT_EQ(cache.front()->mailboxes.back()->strMailboxJobs, "");

  // The edit sheet on that job: a new name and no schedule any more.
  ST_JOB_NAME edit = entry;
  auto* sheet = new CSheetEditJob(nullptr, edit, std::make_unique<wizards_test::FakeLogon>());
  sheet->StartModeless();
  gui_test::Settle();
  EXPECT_EQ(sheet->NamePage()->NameField()->GetValue(), "Nightly");
  sheet->NamePage()->NameField()->SetValue("Nightly Sales");
  ASSERT_TRUE(sheet->SelectTab(4));
  gui_test::Settle();
  CPageEditJobScheduler* tab = sheet->SchedulePage();
  EXPECT_TRUE(tab->ScheduleButton()->GetValue());  // the stored schedule
  tab->WithoutScheduleButton()->SetValue(true);
  tab->OnRunWithoutSchedule();
  gui_test::Screenshot(sheet, "edit-job-schedule-tab");
  ASSERT_TRUE(sheet->PressOk());
  gui_test::Settle();
  sheet->Destroy();
  gui_test::Settle();

  EXPECT_EQ(edit.strJobName, "Nightly Sales");
  JobList renamed;
  ASSERT_TRUE(LoadJobListFile(GetJobListFilePath(), renamed, error)) << error;
  ASSERT_EQ(renamed.m_jobs.size(), 1u);
  EXPECT_EQ(renamed.m_jobs.front()->strJobName, "Nightly Sales");
  JobDefinition after;
  ASSERT_TRUE(LoadJobFile(entry.strJobId, after, error)) << error;
  EXPECT_EQ(after.header.strJobName, "Nightly Sales");
  EXPECT_EQ(after.header.nRunManually, 1);
  EXPECT_EQ(after.mailboxes.size(), 2u);  // the tab never shown keeps the stored mailboxes
  EXPECT_FALSE(win::PathExists(scheduleFile));
  EXPECT_EQ(messages_.front(), kAddSchedulerOptionsText);
  EXPECT_EQ(messages_.size(), 2u);
}

}  // namespace
