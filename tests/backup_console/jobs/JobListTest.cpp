// The job list without programs: what a refresh lists and selects, what it drops from the job list
// file, which entries a selection notice still names, and the edit and create commands around the
// job wizards.
#include <gtest/gtest.h>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/JobListPaneLogic.h"
#include "common/control/SchedulerLink.h"
#include "platform/win/Files.h"
#include "tests/backup_console/jobs/JobsTestWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using jobs_test::MessageBoxAnswers;

// Drives the logic behind the job list against job files in a private program folder, with lambdas
// standing in for the screen. A test saves its jobs first and then calls RefreshJobList, whose
// outcome arrives on two ways: names and selected row through showList, and a selection notice
// that carries the address of the selected entry. SelectRow and EditSelectedJob then work on the
// selection the refresh left. A test that needs its own edit sheet builds the logic again through
// Make before it refreshes.
class JobListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    jobs_test::SaveProject();
    Make(MakeKitJobListUi(nullptr, frame_));
  }
  // Takes the interface by value because showList is replaced before it is moved on. A second call
  // replaces the logic that SetUp made; what was recorded up to then stays in the fields.
  void Make(JobListPaneUi ui) {
    ui.showList = [this](const std::vector<std::string>& names, int selected) {
      shownNames_ = names;
      shownSelection_ = selected;
    };
    logic_ = std::make_unique<JobListPaneLogic>(std::move(ui), [this](std::intptr_t wParam, std::intptr_t lParam) {
      EXPECT_EQ(lParam, kPaneJobSelection);
      notices_.push_back(wParam);
    });
  }
  // Reads the list file from disk again instead of asking the logic, so a test sees what a refresh
  // really wrote back.
  std::vector<std::string> ListedIds() {
    JobList list;
    std::string error;
    LoadJobListFile(GetJobListFilePath(), list, error);
    std::vector<std::string> ids;
    for (const auto& entry : list.m_jobs) ids.push_back(entry->strJobId);
    return ids;
  }

  // The folders and the frame are declared before logic_, so they are destroyed after it and
  // outlive the logic that uses them.
  testing_support::TempDir runtime_;
  testing_support::ProgramFolderScope program_;
  jobs_test::RecordingFrame frame_;
  std::unique_ptr<JobListPaneLogic> logic_;
  std::vector<std::string> shownNames_;
  // Neither a row nor the -1 of an empty selection, so a showList that was not called cannot pass
  // for either.
  int shownSelection_ = -2;
  std::vector<std::intptr_t> notices_;
};

TEST_F(JobListTest, AMissingOrEmptyJobListShowsNoJobAndNoticesNone) {
  EXPECT_FALSE(logic_->AnyJobExists());
  logic_->RefreshJobList(nullptr);
  EXPECT_TRUE(shownNames_.empty());
  // Without a job the refresh still posts one notice, with 0 for no entry; SelectRow(-1) by
  // contrast posts none.
  EXPECT_EQ(notices_, std::vector<std::intptr_t>{0});
  EXPECT_EQ(logic_->GetSelectedJob(), nullptr);
}

TEST_F(JobListTest, ARefreshDropsJobsThatCannotBeShownAndKeepsTheSelectedJob) {
  const std::string a = jobs_test::SaveSimpleJob("Alpha");
  const std::string gone = jobs_test::SaveSimpleJob("Gone");
  const std::string c = jobs_test::SaveSimpleJob("Gamma");
  // Only the job file goes. The list file still names three jobs, one of which can no longer be
  // loaded.
  ASSERT_TRUE(win::DeleteFile(GetJobFilePath(gone)));  // deleted by hand
  EXPECT_TRUE(logic_->AnyJobExists());

  logic_->RefreshJobList(nullptr);
  EXPECT_EQ(shownNames_, (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(shownSelection_, 0) << "the first job without one to keep";
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{a, c})) << "the file keeps only jobs that can be shown";
  const ST_JOB_NAME* alpha = logic_->GetSelectedJob();
  EXPECT_EQ(notices_.back(), reinterpret_cast<std::intptr_t>(alpha));
  EXPECT_EQ(logic_->ResolveSelectionNotice(notices_.back()), alpha);

  logic_->SelectRow(1);
  // A copy, so that the job to keep does not depend on the listed entry living through the
  // refresh. Its own address also serves below as one that is not in the list.
  const ST_JOB_NAME keep = *logic_->GetSelectedJob();
  EXPECT_EQ(keep.strJobId, c);
  logic_->RefreshJobList(&keep);
  EXPECT_EQ(shownSelection_, 1);
  EXPECT_EQ(logic_->GetSelectedJob()->strJobId, c);
  // A notice is only ever read as one of the entries listed now; anything else names no job.
  EXPECT_EQ(logic_->ResolveSelectionNotice(reinterpret_cast<std::intptr_t>(&keep)), nullptr);
  EXPECT_EQ(logic_->ResolveSelectionNotice(0), nullptr);

  const std::size_t before = notices_.size();
  logic_->SelectRow(-1);
  EXPECT_EQ(notices_.size(), before) << "no selection posts nothing";
}

TEST_F(JobListTest, EditRunsTheSheetUnderTheEditLockAndKeepsTheJobSelected) {
  jobs_test::SaveSimpleJob("Alpha");
  const std::string beta = jobs_test::SaveSimpleJob("Beta");
  std::string lockedDuringEdit;
  bool heldDuringEdit = false;
  // Captured by reference, so the loop changes what the sheet returns without building the logic
  // again.
  bool saved = false;
  JobListPaneUi ui = MakeKitJobListUi(nullptr, frame_);
  ui.runEditSheet = [&](ST_JOB_NAME& entry) {
    std::string message;
    // The lock file is read from inside the sheet because it exists just for that time.
    LoadEditLockFile(lockedDuringEdit, message);
    heldDuringEdit = IsEditLockFileHeld();
    EXPECT_EQ(entry.strJobId, beta);
    return saved;
  };
  Make(std::move(ui));
  logic_->RefreshJobList(nullptr);
  logic_->SelectRow(1);
  for (bool result : {false, true}) {
    saved = result;
    lockedDuringEdit.clear();
    MessageBoxAnswers boxes;
    // One Yes for each pass; the edit question takes it from the queue.
    boxes.answers = {true};
    logic_->EditSelectedJob();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Confirmation|Do you want to Edit the Job \"Beta\"?"});
    EXPECT_EQ(lockedDuringEdit, beta);
    EXPECT_TRUE(heldDuringEdit) << "the console holds the lock while the sheet is open";
    std::string id, message;
    EXPECT_FALSE(LoadEditLockFile(id, message)) << "the lock goes whatever the sheet's result";
    EXPECT_EQ(logic_->GetSelectedJob()->strJobId, beta);
  }
  // Without the question answered Yes nothing is opened.
  lockedDuringEdit.clear();
  MessageBoxAnswers boxes;
  // The new queue holds no answer, which the hook treats as No, so the sheet's lambda must not run
  // and the cleared text stays empty.
  logic_->EditSelectedJob();
  EXPECT_TRUE(lockedDuringEdit.empty());
}

TEST_F(JobListTest, TheJobWizardsOfThisBuildSayTheyAreNotAvailable) {
  jobs_test::SaveSimpleJob("Alpha");
  logic_->RefreshJobList(nullptr);
  const std::size_t before = notices_.size();
  logic_->CreateJob();
  MessageBoxAnswers boxes;
  boxes.answers = {true};
  logic_->EditSelectedJob();
  EXPECT_EQ(frame_.notAvailable, (std::vector<std::string>{"Create Backup Job", "Edit Backup Job"}));
  EXPECT_EQ(shownNames_, std::vector<std::string>{"Alpha"});
  EXPECT_EQ(notices_.size(), before) << "a cancelled wizard changes nothing";
}

}  // namespace
