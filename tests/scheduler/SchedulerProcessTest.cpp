// Durnik and Felsor as real processes in a private program folder, with the real runner and report
// manager: the scheduler starts the runner of a job whose schedule falls due, the job checker
// starts the report manager for a run left unfinished, each restarts the other when it is killed,
// and a second copy of either ends at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/ProjectList.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/reports/ReportFiles.h"
#include "common/paths/PathFunctions.h"
#include "scheduler/SchedulerFrame.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

class SchedulerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.KeepMailOnLoopback("example.org");
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("QUORVAST_WATCHDOG_MS", "300", 1);
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    jobId_ = CreateGUIDText();
    key_ = CreateGUIDText();
  }
  void TearDown() override {
    // The two would start each other again: their files go first, then every process of the test.
    // A program started just before its file went may show its window only later: the rounds go on
    // until no window of the test has been seen for longer than a watchdog period and a start.
    for (const char* name : {"Durnik", "Felsor", "Brimsel", "Corvane"}) win::DeleteFile(program_ / name);
    for (int pid : pids_) Kill(pid);
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < 1500ms) {
      for (const std::string& title : {std::string(kSchedulerWindowTitle), std::string(kCheckerWindowTitle),
                                       GetRunnerWindowTitle(jobId_), GetReportManagerWindowTitle(jobId_)}) {
        if (win::HWND window = win::FindWindowByTitle(title)) {
          Kill(win::GetWindowProcessId(window));
          quietSince = std::chrono::steady_clock::now();
        }
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  void Kill(int pid) {
    if (pid > 0 && win::IsProcessRunning(pid)) {
      ::kill(pid, SIGKILL);
      win::WaitForProcess(pid, 5000);
    }
  }

  int Start(const std::string& program, std::vector<std::string> args = {}) {
    int pid = 0;
    std::string error;
    EXPECT_TRUE(win::StartSuiteProgram(program, args, &pid, error)) << error;
    pids_.push_back(pid);
    return pid;
  }
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      win::PumpingSleep(25);
    }
    return true;
  }
  int WindowPid(const std::string& title) {
    const win::HWND window = win::FindWindowByTitle(title);
    return window ? win::GetWindowProcessId(window) : 0;
  }

  // A listed job with one mailbox, whose project the runner cannot log on to (no Outlook here).
  void SaveJob(const std::string& schedulePath) {
    ProjectList projects;
    auto project = std::make_unique<ST_PROJECT_NAME>();
    project->strProjectId = "{99999999-9999-4999-8999-999999999999}";
    project->strUserName = "admin@example.org";
    project->strPassword = "geheim";
    projects.projects.push_back(std::move(project));
    std::string error;
    ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), projects, error)) << error;
    JobDefinition job;
    job.header.strJobName = "Nightly";
    job.header.strJobId = jobId_;
    job.header.strProjectId = "{99999999-9999-4999-8999-999999999999}";
    job.header.strScheduleFilePath = schedulePath;
    job.settings.nOffice365Attempts = 1;
    job.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
    job.mailboxes.back()->strMailboxKey = key_;
    ASSERT_TRUE(SaveJobFile(jobId_, job, error)) << error;
    JobList list;
    list.m_jobs.push_back(std::make_unique<ST_JOB_NAME>());
    list.m_jobs.back()->strJobName = "Nightly";
    list.m_jobs.back()->strJobId = jobId_;
    list.m_jobs.back()->strJobFilePath = GetJobFilePath(jobId_);
    ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), list, error)) << error;
  }
  ST_JOB_MAILBOXES_REPORT_DETAIL Report(const std::string& runFolder) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    LoadJobReportFile(GetJobReportFilePath(runFolder), report, error);
    return report;
  }
  int32_t StatusOf(const std::string& runFolder) {
    const auto report = Report(runFolder);
    const auto* record = FindMailboxReportByKey(report, key_);
    return record ? record->nStatus : -1;
  }

  testing_support::TempDir runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  std::string jobId_;
  std::string key_;
  std::vector<int> pids_;
};

TEST_F(SchedulerProcess, TheSchedulerStartsTheRunnerOfADueJob) {
  program_.Install("Durnik", QV_SCHEDULER_PROGRAM);
  program_.Install("Brimsel", QV_RUNNER_PROGRAM);
  program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
  program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
  // Daily at a time two seconds ago, noted as the next run: the next pass finds it due.
  const COleDateTime occurrence(COleDateTime::GetCurrentTime().m_dt - 2.0 / 86400);
  ScheduleRecord schedule;
  schedule.kind = kScheduleDaily;
  schedule.frequency.startTime = occurrence.m_dt;
  schedule.duration.startDate = COleDateTime(occurrence.GetYear(), occurrence.GetMonth(), occurrence.GetDay(), 0, 0, 0).m_dt;
  schedule.duration.noEndDate = 1;
  schedule.notedRun = occurrence.m_dt;
  const std::string schedulePath = CreateFolderChain(program_.path(), "SchData") + "/" + CreateGUIDText() + ".dat";
  std::string error;
  ASSERT_TRUE(SaveScheduleFile(schedulePath, schedule, error)) << error;
  SaveJob(schedulePath);

  Start("Durnik");
  ScheduleRecord after;
  // The occurrence stays due for a minute: a start slowed by a loaded machine still finds it.
  ASSERT_TRUE(WaitUntil([&] { return LoadScheduleFile(schedulePath, after, error) && after.lastRun != 0.0; }, 45s));
  EXPECT_EQ(COleDateTime(after.lastRun), occurrence);
  EXPECT_LT(std::abs(after.notedRun - (occurrence.m_dt + 1.0)) * 86400, 0.5) << "tomorrow's run noted";
  // The runner ran: it made its run folder, its logon failed, and its report manager wrote that down.
  std::vector<std::string> runs;
  ASSERT_TRUE(WaitUntil([&] {
    runs.clear();
    ListRunFolders(jobId_, runs);
    return runs.size() == 1 && StatusOf(GetJobReportFolder(jobId_) + "/" + runs[0]) == kReportStatusFailed;
  }, 20s));
  // The pass writes its bookkeeping after the jobs it started: a quick runner may have ended first.
  EXPECT_TRUE(WaitUntil([] { return win::PathExists(GetSchedulerStateFilePath()); }, 10s));
}

TEST_F(SchedulerProcess, TheJobCheckerStartsTheReportManagerForARunLeftUnfinished) {
  program_.Install("Felsor", QV_CHECKER_PROGRAM);
  program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
  SaveJob(std::string());
  const std::string run = CreateFolderChain(GetJobReportFolder(jobId_), "04-02-25 22_00_00");
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
  report.mailboxes.back()->strMailboxKey = key_;
  report.mailboxes.back()->nStatus = kReportStatusRunning;
  std::string error;
  ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(run), report, error)) << error;

  Start("Felsor");
  ASSERT_TRUE(WaitUntil([&] { return StatusOf(run) == kReportStatusClosed; }));
  ASSERT_TRUE(WaitUntil([&] { return !win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_)); }));
  const auto finished = Report(run);
  const auto* record = FindMailboxReportByKey(finished, key_);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->dtStart, 0.0);
  EXPECT_NE(record->dtEnd, 0.0);
}

TEST_F(SchedulerProcess, EachRestartsTheOtherAndRunsOnce) {
  program_.Install("Durnik", QV_SCHEDULER_PROGRAM);
  program_.Install("Felsor", QV_CHECKER_PROGRAM);
  const int scheduler = Start("Durnik");
  int checker = 0;
  ASSERT_TRUE(WaitUntil([&] { return (checker = WindowPid(kCheckerWindowTitle)) > 0; }, 5s)) << "started by the scheduler";
  ASSERT_TRUE(WaitUntil([&] { return WindowPid(kSchedulerWindowTitle) == scheduler; }, 5s));

  // A second copy of each ends at once, and the first goes on.
  const int secondScheduler = Start("Durnik");
  const int secondChecker = Start("Felsor");
  EXPECT_EQ(win::WaitForProcess(secondScheduler, 5000), win::ProcessWaitResult::Exited);
  EXPECT_EQ(win::WaitForProcess(secondChecker, 5000), win::ProcessWaitResult::Exited);
  EXPECT_TRUE(win::IsProcessRunning(scheduler));
  EXPECT_TRUE(win::IsProcessRunning(checker));

  Kill(checker);
  int newChecker = 0;
  ASSERT_TRUE(WaitUntil([&] { return (newChecker = WindowPid(kCheckerWindowTitle)) > 0 && newChecker != checker; }, 5s));
  pids_.push_back(newChecker);
  Kill(scheduler);
  int newScheduler = 0;
  ASSERT_TRUE(WaitUntil([&] {
    return (newScheduler = WindowPid(kSchedulerWindowTitle)) > 0 && newScheduler != scheduler;
  }, 5s)) << "the job checker started the scheduler again";
  pids_.push_back(newScheduler);
}

}  // namespace
