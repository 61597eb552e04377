// The job commands of the Backup Jobs page against the real runner and report manager in a private
// program folder: a job is started, refused while it runs, stopped, force-stopped only after two
// Yes answers, removed; a run's unprocessed report data gets the report manager started in temp
// mode; every failure is said.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/JobListPaneLogic.h"
#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/control/SchedulerLink.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/reports/ReportFiles.h"
#include "common/reports/RunRecords.h"
#include "tests/backup_console/jobs/JobsTestWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using jobs_test::MessageBoxAnswers;

class JobCommandsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.KeepMailOnLoopback("example.org");
    // Windows are found per user: each test has a runtime folder of its own.
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    program_.Install("Brimsel", QV_RUNNER_PROGRAM);
    program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    jobs_test::SaveProject();
    JobListPaneUi ui = MakeKitJobListUi(nullptr, frame_);
    ui.showList = [this](const std::vector<std::string>& names, int selected) {
      shownNames_ = names;
      shownSelection_ = selected;
    };
    logic_ = std::make_unique<JobListPaneLogic>(std::move(ui), [this](std::intptr_t wParam, std::intptr_t lParam) {
      notices_.emplace_back(wParam, lParam);
    });
  }
  void TearDown() override {
    logic_.reset();
    for (const char* name : {"Brimsel", "Corvane"}) win::DeleteFile(program_ / name);
    for (const std::string& id : jobIds_) {
      testing_support::KillProcessesOfWindows({GetRunnerWindowTitle(id), GetReportManagerWindowTitle(id)});
    }
  }

  std::string AddJob(const std::string& name, int attempts = 10) {
    jobIds_.push_back(jobs_test::SaveSimpleJob(name, attempts));
    return jobIds_.back();
  }
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      win::PumpingSleep(25);
    }
    return true;
  }
  bool RunnerRuns(const std::string& id) { return bool(win::FindWindowByTitle(GetRunnerWindowTitle(id))); }
  bool ReportManagerRuns(const std::string& id) {
    return bool(win::FindWindowByTitle(GetReportManagerWindowTitle(id)));
  }
  std::string Message(const std::string& text) { return ui::GetApplicationName() + "|" + text; }
  std::string Question(const std::string& text) { return "Confirmation|" + text; }
  // Starts the selected job with a Yes and waits for its runner.
  void StartSelected(const std::string& id) {
    MessageBoxAnswers boxes;
    boxes.answers = {true};
    logic_->StartSelectedJob();
    ASSERT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Start the Job \"Nightly\"?")});
    ASSERT_TRUE(RunnerRuns(id));
  }

  testing_support::TempDir runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  jobs_test::RecordingFrame frame_;
  std::unique_ptr<JobListPaneLogic> logic_;
  std::vector<std::string> jobIds_;
  std::vector<std::string> shownNames_;
  int shownSelection_ = -2;
  std::vector<std::pair<std::intptr_t, std::intptr_t>> notices_;
};

TEST_F(JobCommandsProcess, StartsAJobRefusesItWhileItRunsAndStopsIt) {
  const std::string id = AddJob("Nightly");
  logic_->RefreshJobList(nullptr);
  ASSERT_EQ(shownNames_, std::vector<std::string>{"Nightly"});
  ASSERT_NO_FATAL_FAILURE(StartSelected(id));
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(), std::make_pair(reinterpret_cast<std::intptr_t>(logic_->GetSelectedJob()), kPaneJobSelection));

  // Every command that needs an idle job is refused without a question while the runner runs.
  const struct {
    void (JobListPaneLogic::*command)();
    const char* refusal;
  } refused[] = {
      {&JobListPaneLogic::StartSelectedJob, "Cannot Start Running Job \"Nightly\""},
      {&JobListPaneLogic::EditSelectedJob, "Cannot Edit Running Job \"Nightly\""},
      {&JobListPaneLogic::RemoveSelectedJob, "Cannot Remove the Running Job \"Nightly\""},
  };
  for (const auto& c : refused) {
    MessageBoxAnswers boxes;
    boxes.answers = {true, true};
    (logic_.get()->*c.command)();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Message(c.refusal)});
  }
  EXPECT_TRUE(win::PathExists(GetJobFilePath(id)));
  EXPECT_TRUE(frame_.notAvailable.empty());

  {
    MessageBoxAnswers boxes;  // No: the runner goes on
    logic_->StopSelectedJob();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Stop the Job \"Nightly\"?")});
  }
  EXPECT_FALSE(WaitUntil([&] { return !RunnerRuns(id); }, 1500ms));
  {
    MessageBoxAnswers boxes;
    boxes.answers = {true};
    logic_->StopSelectedJob();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Stop the Job \"Nightly\"?")});
  }
  // The stop ends the logon tries long before the ten would have: the runner goes, then its report
  // manager, and the job is idle again.
  EXPECT_TRUE(WaitUntil([&] { return !RunnerRuns(id); }, 4s));
  EXPECT_TRUE(WaitUntil([&] { return !ReportManagerRuns(id); }, 10s));
  MessageBoxAnswers boxes;
  logic_->StopSelectedJob();
  EXPECT_EQ(boxes.shown, std::vector<std::string>{Message("Job is not running \"Nightly\"")});
}

TEST_F(JobCommandsProcess, ForceStopsOnlyAfterTwoYesAnswers) {
  const std::string id = AddJob("Nightly");
  logic_->RefreshJobList(nullptr);
  ASSERT_NO_FATAL_FAILURE(StartSelected(id));
  const int runner = win::GetWindowProcessId(win::FindWindowByTitle(GetRunnerWindowTitle(id)));
  const std::string first = Question(ForceStopFirstQuestion("Nightly"));
  const std::string second = Question("Do you want to Force Stop the Job \"Nightly\"?");
  EXPECT_NE(first.find("please use the stop button to stop the running job.\n\rDo you want to Force Stop"),
            std::string::npos);

  const struct {
    std::deque<bool> answers;
    std::vector<std::string> asked;
  } declined[] = {
      {{false}, {first}},
      {{true, false}, {first, second}},
  };
  for (const auto& c : declined) {
    MessageBoxAnswers boxes;
    boxes.answers = c.answers;
    logic_->ForceStopSelectedJob();
    EXPECT_EQ(boxes.shown, c.asked);
    EXPECT_TRUE(win::IsProcessRunning(runner)) << "a No leaves the runner alone";
  }
  MessageBoxAnswers boxes;
  boxes.answers = {true, true};
  logic_->ForceStopSelectedJob();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{first, second})) << "no failure reported";
  EXPECT_FALSE(RunnerRuns(id));
  EXPECT_TRUE(WaitUntil([&] { return !win::IsProcessRunning(runner); }, 2s));
}

TEST_F(JobCommandsProcess, RemovesAnIdleJobOnlyAfterYes) {
  const std::string kept = AddJob("Weekly");
  const std::string id = AddJob("Nightly");
  logic_->RefreshJobList(nullptr);
  ASSERT_EQ(shownNames_, (std::vector<std::string>{"Weekly", "Nightly"}));
  logic_->SelectRow(1);
  {
    MessageBoxAnswers boxes;
    logic_->RemoveSelectedJob();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Remove the Job \"Nightly\"?")});
    EXPECT_TRUE(win::PathExists(GetJobFilePath(id)));
  }
  MessageBoxAnswers boxes;
  boxes.answers = {true};
  logic_->RemoveSelectedJob();
  EXPECT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Remove the Job \"Nightly\"?")});
  EXPECT_FALSE(win::PathExists(GetJobFilePath(id)));
  JobList list;
  std::string error;
  ASSERT_TRUE(LoadJobListFile(GetJobListFilePath(), list, error)) << error;
  ASSERT_EQ(list.m_jobs.size(), 1u);
  EXPECT_EQ(list.m_jobs.front()->strJobId, kept);
  // The list is rebuilt with the first job selected and shown.
  EXPECT_EQ(shownNames_, std::vector<std::string>{"Weekly"});
  EXPECT_EQ(shownSelection_, 0);
  EXPECT_EQ(logic_->GetSelectedJob()->strJobId, kept);
}

TEST_F(JobCommandsProcess, CommandsWithoutAJobOrOnAnIdleJobAreRefused) {
  logic_->RefreshJobList(nullptr);
  EXPECT_EQ(notices_, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{0, kPaneJobSelection}}));
  using Command = void (JobListPaneLogic::*)();
  for (Command command : {&JobListPaneLogic::EditSelectedJob, &JobListPaneLogic::RemoveSelectedJob,
                          &JobListPaneLogic::StartSelectedJob, &JobListPaneLogic::StopSelectedJob,
                          &JobListPaneLogic::ForceStopSelectedJob}) {
    MessageBoxAnswers boxes;
    (logic_.get()->*command)();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Message("Please select a Job from Job List")});
  }
  AddJob("Nightly");
  logic_->RefreshJobList(nullptr);
  for (Command command : {&JobListPaneLogic::StopSelectedJob, &JobListPaneLogic::ForceStopSelectedJob}) {
    MessageBoxAnswers boxes;
    boxes.answers = {true, true};
    (logic_.get()->*command)();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{Message("Job is not running \"Nightly\"")});
  }
}

TEST_F(JobCommandsProcess, AJobWhoseReportIsStillBeingFinishedCountsAsRunning) {
  // A report manager that finishes a run for as long as it likes (the job-control tests' stand-in).
  program_.Install("Corvane", QV_JOB_PROGRAM_STANDIN);
  const std::string id = AddJob("Nightly");
  int reportManager = 0;
  std::string error;
  ASSERT_TRUE(win::StartSuiteProgram("Corvane", {"temp," + id + ",TRUE"}, &reportManager, error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return ReportManagerRuns(id); }));
  logic_->RefreshJobList(nullptr);

  const struct {
    void (JobListPaneLogic::*command)();
    std::vector<std::string> shown;
  } cases[] = {
      {&JobListPaneLogic::StartSelectedJob, {Message("Cannot Start Running Job \"Nightly\"")}},
      {&JobListPaneLogic::EditSelectedJob, {Message("Cannot Edit Running Job \"Nightly\"")}},
      {&JobListPaneLogic::RemoveSelectedJob, {Message("Cannot Remove the Running Job \"Nightly\"")}},
      // There is no runner to stop: said, not passed over in silence.
      {&JobListPaneLogic::StopSelectedJob,
       {Question("Do you want to Stop the Job \"Nightly\"?"),
        Message(JobText(job_texts::kStopFailed, "Nightly", job_texts::kStopOnlyReport))}},
      {&JobListPaneLogic::ForceStopSelectedJob,
       {Question(ForceStopFirstQuestion("Nightly")), Question("Do you want to Force Stop the Job \"Nightly\"?"),
        Message(JobText(job_texts::kForceStopFailed, "Nightly", job_texts::kStopOnlyReport))}},
  };
  for (const auto& c : cases) {
    MessageBoxAnswers boxes;
    boxes.answers = {true, true};
    (logic_.get()->*c.command)();
    EXPECT_EQ(boxes.shown, c.shown);
  }
  EXPECT_TRUE(win::PathExists(GetJobFilePath(id)));
  EXPECT_TRUE(win::IsProcessRunning(reportManager)) << "the report manager is left to finish";
}

TEST_F(JobCommandsProcess, AStartThatFailsSaysSo) {
  const std::string id = AddJob("Nightly");
  logic_->RefreshJobList(nullptr);
  win::DeleteFile(program_ / "Brimsel");
  MessageBoxAnswers boxes;
  boxes.answers = {true};
  logic_->StartSelectedJob();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                             Question("Do you want to Start the Job \"Nightly\"?"),
                             Message("The Job \"Nightly\" could not be started: Can not find \"Brimsel\". Please "
                                     "reinstall the software")}));
  EXPECT_FALSE(RunnerRuns(id));

  // A runner that came up and ended between two looks for its window (every mailbox failed at
  // once) ran: nothing says it did not come up, and the start does not wait the whole 6 s.
  testing_support::WriteFileText(program_ / "Brimsel", "#!/bin/sh\nexit 2\n");
  ASSERT_EQ(::chmod((program_ / "Brimsel").c_str(), 0700), 0);
  boxes.shown.clear();
  boxes.answers = {true};
  const auto started = std::chrono::steady_clock::now();
  logic_->StartSelectedJob();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{Question("Do you want to Start the Job \"Nightly\"?")});

  // A runner that starts and stays without ever showing its window: the console says so in its
  // own words (after the 6 s the start waits for the window).
  const std::string pidFile = program_ / "runner.pid";
  testing_support::WriteFileText(program_ / "Brimsel", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n");
  boxes.shown.clear();
  boxes.answers = {true};
  logic_->StartSelectedJob();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                             Question("Do you want to Start the Job \"Nightly\"?"),
                             Message("The Job \"Nightly\" could not be started: its backup program did not come up.")}));
  const int sleeper = std::atoi(testing_support::ReadTextFile(pidFile).c_str());
  ASSERT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
}

TEST_F(JobCommandsProcess, ACreatedJobThatRunsByHandStartsAtOnce) {
  std::string id;
  JobListPaneUi ui = MakeKitJobListUi(nullptr, frame_);
  // The wizard's part: the job file and the job list entry, then the entry filled.
  ui.runCreateWizard = [&](ST_JOB_NAME& entry) {
    id = jobs_test::SaveSimpleJob("Nightly", 10, 1);
    jobIds_.push_back(id);
    entry.strJobName = "Nightly";
    entry.strJobId = id;
    entry.strJobFilePath = GetJobFilePath(id);
    return true;
  };
  JobListPaneLogic logic(std::move(ui), [this](std::intptr_t w, std::intptr_t l) { notices_.emplace_back(w, l); });
  MessageBoxAnswers boxes;
  logic.CreateJob();
  EXPECT_TRUE(boxes.shown.empty()) << "no question before the start";
  EXPECT_TRUE(RunnerRuns(id));
  ASSERT_NE(logic.GetSelectedJob(), nullptr);
  EXPECT_EQ(logic.GetSelectedJob()->strJobId, id);
  EXPECT_EQ(notices_.back(), std::make_pair(reinterpret_cast<std::intptr_t>(logic.GetSelectedJob()), kPaneJobSelection));
}

TEST_F(JobCommandsProcess, SelectingAJobWithUnprocessedReportDataFinishesItsReport) {
  const std::string id = AddJob("Nightly");
  const std::string key = CreateGUIDText();
  {
    JobDefinition job;
    std::string error;
    ASSERT_TRUE(LoadJobFile(id, job, error)) << error;
    job.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
    job.mailboxes.back()->strMailboxKey = key;
    ASSERT_TRUE(SaveJobFile(id, job, error)) << error;
  }
  // A run that ended without its report manager: a mailbox still running and an item not counted.
  const std::string run = CreateFolderChain(GetJobReportFolder(id), "04-02-25 22_00_00");
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
  report.mailboxes.back()->strMailboxKey = key;
  report.mailboxes.back()->nStatus = kReportStatusRunning;
  std::string error;
  ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(run), report, error)) << error;
  ST_ITEM_RUN_RECORD item;
  item.jobId = id;
  item.mailboxKey = key;
  item.runFolder = run;
  const std::string itemFile = GetItemLogMailboxFolder(run, key) + "/" + CreateGUIDText() + ".item";
  ASSERT_TRUE(SaveRunRecordFile(itemFile, item, error)) << error;

  // The report manager, started in temp mode, may be done before its window is ever seen: what
  // it did to the run is the proof.
  logic_->RefreshJobList(nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    ST_JOB_MAILBOXES_REPORT_DETAIL now;
    std::string e;
    LoadJobReportFile(GetJobReportFilePath(run), now, e);
    const auto* record = FindMailboxReportByKey(now, key);
    return record && record->nStatus == kReportStatusClosed;
  }, 30s));  // a report manager started on a machine busy with other tests may take its time
  EXPECT_FALSE(win::PathExists(itemFile));
  EXPECT_EQ(notices_.back().second, kPaneJobSelection);
}

}  // namespace
