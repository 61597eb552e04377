// Corvane as a real process in a private program folder: it turns a runner's progress files into
// the run's reports and closes the run when the runner has gone, reports a runner whose logon
// failed, finishes an abandoned run in temp mode, and runs once per job for the job's own folders.
// The runner is the real Brimsel where a real run is possible; elsewhere the test plays it with the
// runner's windows and record files.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/ProjectList.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "report_manager/MailboxReport.h"
#include "common/reports/ReportFiles.h"
#include "common/paths/PathFunctions.h"
#include "common/reports/RunRecords.h"
#include "runner/report/RunReport.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
constexpr double kStart = 46000.25;
constexpr double kEnd = 46000.5;

class PlayedWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT, win::WPARAM, win::LPARAM) override { return 0; }
};

class ReportManagerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.KeepMailOnLoopback("example.org");
    // Titles and mutexes live in the runtime folder: a private one keeps parallel tests apart.
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    jobId_ = CreateGUIDText();
    for (int i = 0; i < 3; ++i) keys_.push_back(CreateGUIDText());
    program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
  }
  void TearDown() override {
    for (int pid : pids_)
      if (win::IsProcessRunning(pid)) win::TerminateSuiteProcess(pid);
  }

  void SaveJob(std::size_t mailboxes, int attempts = 1) {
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
    job.settings.nOffice365Attempts = attempts;
    for (std::size_t i = 0; i < mailboxes; ++i) {
      job.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
      job.mailboxes.back()->strDisplayName = "Postfach " + std::to_string(i + 1);
      job.mailboxes.back()->strMailboxKey = keys_[i];
    }
    ASSERT_TRUE(SaveJobFile(jobId_, job, error)) << error;
  }
  std::string RunFolder(const std::string& name) { return CreateFolderChain(GetJobReportFolder(jobId_), name); }

  int Start(const std::string& program, const std::string& parameter) {
    int pid = 0;
    std::string error;
    EXPECT_TRUE(win::StartSuiteProgram(program, {parameter}, &pid, error)) << error;
    pids_.push_back(pid);
    return pid;
  }
  bool Ends(int pid, uint32_t ms = 8000) { return win::WaitForProcess(pid, ms) == win::ProcessWaitResult::Exited; }
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      win::PumpingSleep(25);
    }
    return true;
  }
  win::HWND ReportManagerWindow() { return win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_)); }

  // The job report of a run as it is on disk now; empty when it cannot be read.
  ST_JOB_MAILBOXES_REPORT_DETAIL Report(const std::string& runFolder) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    LoadJobReportFile(GetJobReportFilePath(runFolder), report, error);
    return report;
  }
  const ST_MAILBOX_REPORT_DETAIL* Find(const ST_JOB_MAILBOXES_REPORT_DETAIL& report, int n) {
    return FindMailboxReportByKey(report, keys_[n]);
  }

  void WriteState(const std::string& runFolder, int n, int32_t status, double start, double end) {
    ST_MAILBOX_RUN_RECORD state;
    state.jobId.CopyTextToField(jobId_);
    state.mailboxKey.CopyTextToField(keys_[n]);
    state.status = status;
    state.startTime = start;
    state.endTime = end;
    state.pstFiles.AppendTextToField("/b/Mailbox.pst");
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(GetMailboxRecordPath(runFolder, keys_[n]), state, e)) << e;
  }
  void WriteItem(const std::string& runFolder, int n, int32_t result, const std::string& subject = "") {
    ST_ITEM_RUN_RECORD item;
    item.jobId = jobId_;
    item.mailboxKey = keys_[n];
    item.folderPath = "Posteingang";
    item.subject = subject;
    item.errorText = result == kItemResultFailed ? "Network Error" : "";
    item.runFolder = runFolder;
    item.pstFile = "/b/Mailbox.pst";
    item.result = result;
    std::string e;
    const std::string folder = GetItemLogMailboxFolder(runFolder, keys_[n]);
    ASSERT_TRUE(SaveRunRecordFile(folder + "/" + CreateGUIDText() + ".item", item, e)) << e;
  }
  bool Send(uint32_t code, const std::string& jobId, const std::string& text, const std::string& runFolder,
            int32_t value) {
    const std::string payload = ReportManagerMessage{jobId, text, runFolder, value}.ToBytes();
    win::LRESULT result = 0;
    return win::SendCopyData(ReportManagerWindow(), code, payload.data(), static_cast<uint32_t>(payload.size()),
                             &result);
  }

  testing_support::TempDir runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  std::string jobId_;
  std::vector<std::string> keys_;
  std::vector<int> pids_;
};

TEST_F(ReportManagerProcess, TurnsTheRunnersProgressFilesIntoTheRunsReports) {
  SaveJob(2);
  const std::string run = RunFolder("01-02-25 10_00_00");
  PlayedWindow runner, mailbox;
  runner.Create(GetRunnerWindowTitle(jobId_));
  mailbox.Create(GetRunnerMailboxWindowTitle(keys_[0]));
  WriteState(run, 0, kMailboxStatusRunning, kStart, 0);
  WriteItem(run, 0, kItemResultExported);
  WriteItem(run, 0, kItemResultFailed, "Angebot");

  const int pid = Start("Corvane", run + "," + jobId_ + ",FALSE");
  ASSERT_TRUE(WaitUntil([&] {
    const auto report = Report(run);
    return Find(report, 0) && Find(report, 0)->nExported == 1 && Find(report, 0)->nFailed == 1;
  })) << "counted while the runner works on the mailbox";
  {
    const auto report = Report(run);
    EXPECT_EQ(std::make_tuple(Find(report, 0)->nStatus, Find(report, 0)->dtStart),
              std::make_tuple(kReportStatusRunning, kStart));
    ASSERT_NE(Find(report, 1), nullptr);
    EXPECT_EQ(Find(report, 1)->nStatus, kReportStatusWaiting);
    EXPECT_EQ(Find(report, 1)->strMailbox[0], "Postfach 2");
  }

  // The runner finishes the mailbox, says the run ended, and goes.
  WriteItem(run, 0, kItemResultAlreadyExported);
  WriteState(run, 0, kMailboxStatusCompleted, kStart, kEnd);
  mailbox.DestroyWindow();
  ASSERT_TRUE(Send(1797, jobId_, "", run, 1));
  runner.DestroyWindow();
  ASSERT_TRUE(Ends(pid));

  const auto report = Report(run);
  ASSERT_EQ(report.mailboxes.size(), 2u);
  const auto* first = Find(report, 0);
  EXPECT_EQ(std::make_tuple(first->nStatus, first->dtStart, first->dtEnd, first->nExported, first->nFailed,
                            first->nAlreadyExported),
            std::make_tuple(kReportStatusCompleted, kStart, kEnd, 1, 1, 1));
  EXPECT_EQ(first->backupFiles, std::vector<std::string>{"/b/Mailbox.pst"});
  const auto* second = Find(report, 1);
  EXPECT_EQ(second->nStatus, kReportStatusClosed) << "never started: the job program ended before it";
  EXPECT_NE(second->dtStart, 0.0);
  EXPECT_NE(second->dtEnd, 0.0);

  FolderReportList folders;
  std::string e;
  ASSERT_TRUE(LoadFolderReportFile(GetFolderReportFilePath(run, keys_[0]), folders, e)) << e;
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(std::make_tuple(folders.front()->nExported, folders.front()->nFailed, folders.front()->nAlreadyExported),
            std::make_tuple(1, 1, 1));
  FailedItemList index, log;
  ASSERT_TRUE(LoadFailedItemList(GetFailedItemPathFile(run, keys_[0]), index, e)) << e;
  ASSERT_EQ(index.size(), 1u);
  ASSERT_TRUE(LoadFailedItemList(index.front()->strText2, log, e)) << e;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(std::make_pair(log.front()->strText1, log.front()->strText2),
            std::make_pair(std::string("Angebot"), std::string("Network Error")));
  EXPECT_FALSE(win::PathExists(run + "/ItemLog")) << "the progress files are gone with the run";
}

// The runner says when records wait (every 50 item files, and when a mailbox's state changes) and
// when the run has ended: the report shows the counts while the mailbox runs, and the report
// manager finishes as soon as the runner's process is gone, without its ticks (which never come
// here: an hour apart).
TEST_F(ReportManagerProcess, TakesRecordsInWhenTheRunnerSaysSoAndEndsWithTheRunner) {
  ::setenv("QUORVAST_REPORT_POLL_MS", "3600000", 1);
  program_.Install("Brimsel", QV_JOB_PROGRAM_STANDIN);  // plays the runner's process and window
  SaveJob(1);
  const std::string run = RunFolder("04-02-25 10_00_00");
  const int runner = Start("Brimsel", "Nightly," + jobId_);
  ASSERT_TRUE(WaitUntil([&] { return bool(win::FindWindowByTitle(GetRunnerWindowTitle(jobId_))); }));
  PlayedWindow mailbox;
  mailbox.Create(GetRunnerMailboxWindowTitle(keys_[0]));
  WriteState(run, 0, kMailboxStatusRunning, kStart, 0);
  const int pid = Start("Corvane", run + "," + jobId_ + ",FALSE");
  ASSERT_TRUE(WaitUntil([&] { return bool(ReportManagerWindow()); }));

  auto exported = [&] {
    const auto report = Report(run);
    const auto* m = Find(report, 0);
    return m && m->nStatus == kReportStatusRunning ? m->nExported : -1;
  };
  for (int i = 0; i < 3; ++i) WriteItem(run, 0, kItemResultExported);
  ASSERT_TRUE(Send(kRecordsWaitingCode, jobId_, keys_[0], run, 1));
  EXPECT_TRUE(WaitUntil([&] { return exported() == 3; })) << exported();
  for (int i = 0; i < 2; ++i) WriteItem(run, 0, kItemResultExported);
  // Said of another job's run or of a mailbox the job does not have, it takes nothing in.
  ASSERT_TRUE(Send(kRecordsWaitingCode, jobId_, keys_[1], run, 1));
  ASSERT_TRUE(Send(kRecordsWaitingCode, jobId_, keys_[0], RunFolder("05-02-25 10_00_00"), 1));
  ASSERT_TRUE(Send(kRecordsWaitingCode, jobId_, keys_[0], run, 1));
  EXPECT_TRUE(WaitUntil([&] { return exported() == 5; })) << exported();

  WriteState(run, 0, kMailboxStatusCompleted, kStart, kEnd);
  mailbox.DestroyWindow();
  ASSERT_TRUE(Send(kRunEndedCode, jobId_, "", run, 1));
  JobRunnerCommand stop;
  stop.jobName = "Nightly";
  stop.jobId = jobId_;
  stop.value = kRunnerValueStop;
  const auto payload = stop.ToBytes();
  win::LRESULT ignored = 0;
  ASSERT_TRUE(win::SendCopyData(win::FindWindowByTitle(GetRunnerWindowTitle(jobId_)), kRunnerSetRunState,
                                payload.data(), static_cast<uint32_t>(payload.size()), &ignored));
  ASSERT_TRUE(Ends(runner));
  ASSERT_TRUE(Ends(pid)) << "the report manager stays although the runner has gone";
  const auto report = Report(run);
  const auto* done = Find(report, 0);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(std::make_tuple(done->nStatus, done->nExported, done->dtEnd),
            std::make_tuple(kReportStatusCompleted, 5, kEnd));
}

TEST_F(ReportManagerProcess, ReportsARunnerWhoseLogonFailed) {
  program_.Install("Brimsel", QV_RUNNER_PROGRAM);
  program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
  SaveJob(2);
  const int runner = Start("Brimsel", "Nightly," + jobId_);
  ASSERT_TRUE(Ends(runner, 15000));
  // The runner started the report manager with its run folder; 1796 ends the report manager too.
  std::vector<std::string> runs;
  ASSERT_TRUE(WaitUntil([&] {
    runs.clear();
    ListRunFolders(jobId_, runs);
    return runs.size() == 1 && !ReportManagerWindow() && Find(Report(GetJobReportFolder(jobId_) + "/" + runs[0]), 1);
  }));
  const auto report = Report(GetJobReportFolder(jobId_) + "/" + runs[0]);
  for (int n : {0, 1}) {
    ASSERT_NE(Find(report, n), nullptr);
    EXPECT_EQ(Find(report, n)->nStatus, kReportStatusFailed);
    // The runner's reason for the failed sign-in reaches every mailbox of the report.
    EXPECT_FALSE(Find(report, n)->strMessage.empty());
  }
}

TEST_F(ReportManagerProcess, TempModeFinishesAnAbandonedRunAndLeavesFinishedOnes) {
  SaveJob(3);
  const std::string finished = RunFolder("01-02-25 09_00_00");
  const std::string stale = RunFolder("02-02-25 09_00_00");
  std::string e;
  {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
    report.mailboxes.back()->strMailboxKey = keys_[0];
    report.mailboxes.back()->nStatus = kReportStatusCompleted;
    ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(finished), report, e));
    report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
    report.mailboxes.back()->strMailboxKey = keys_[1];
    report.mailboxes.back()->nStatus = kReportStatusRunning;
    report.mailboxes.back()->dtStart = kStart;
    ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(stale), report, e));
  }
  const auto finishedBytes = testing_support::ReadFileBytes(GetJobReportFilePath(finished));
  WriteState(stale, 1, kMailboxStatusStopped, kStart, kEnd);
  WriteItem(stale, 1, kItemResultExported);
  // Half saves of a report manager killed before: they go at the start, except a folder report's
  // so young that the console may still be saving it. A file of another kind is left alone.
  struct Left {
    std::string path;
    bool old;
    bool goes;
  };
  const std::vector<Left> left = {
      {stale + "/.JobReport.dat.0a1b2c3d.tmp", false, true},
      {finished + "/." + keys_[0] + "IFR.if.99aa88bb.tmp", true, true},
      {stale + "/." + keys_[2] + ".dat.12345678.tmp", true, true},
      {stale + "/." + keys_[1] + ".dat.ffffffff.tmp", false, false},
      {stale + "/.notes.txt.0a1b2c3d.tmp", true, false},
  };
  for (const Left& file : left) {
    testing_support::WriteFileBytes(file.path, {'h', 'a', 'l', 'f'});
    if (file.old) {
      const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.path.c_str(), times, 0), 0);
    }
  }

  const int pid = Start("Corvane", "temp," + jobId_ + ",TRUE");
  ASSERT_TRUE(Ends(pid));
  for (const Left& file : left) EXPECT_EQ(win::PathExists(file.path), !file.goes) << file.path;
  EXPECT_EQ(testing_support::ReadFileBytes(GetJobReportFilePath(finished)), finishedBytes);
  const auto report = Report(stale);
  ASSERT_EQ(report.mailboxes.size(), 3u);
  EXPECT_EQ(Find(report, 0)->nStatus, kReportStatusCompleted);
  EXPECT_EQ(std::make_tuple(Find(report, 1)->nStatus, Find(report, 1)->dtEnd, Find(report, 1)->nExported),
            std::make_tuple(kReportStatusStopped, kEnd, 1));
  EXPECT_EQ(Find(report, 2)->nStatus, kReportStatusClosed);
  EXPECT_NE(Find(report, 2)->dtEnd, 0.0);
  EXPECT_FALSE(win::PathExists(GetMailboxRecordPath(stale, keys_[1]))) << "the state taken over is gone";
  EXPECT_EQ(testing_support::ListNames(stale + "/ItemLog/" + keys_[1]), std::vector<std::string>{});
}

TEST_F(ReportManagerProcess, RunsOncePerJobAndOnlyForTheJobsOwnFolders) {
  SaveJob(1);
  const std::string run = RunFolder("03-02-25 09_00_00");
  PlayedWindow runner;
  runner.Create(GetRunnerWindowTitle(jobId_));
  // Started for earlier runs while the runner works: it waits for the runner's word.
  const int first = Start("Corvane", "temp," + jobId_ + ",TRUE");
  ASSERT_TRUE(WaitUntil([&] { return bool(ReportManagerWindow()); }));
  EXPECT_TRUE(Ends(Start("Corvane", "temp," + jobId_ + ",TRUE"), 3000)) << "a second one for the job";
  for (const std::string& refused :
       {"/tmp," + CreateGUIDText() + ",FALSE", GetJobReportFolder(jobId_) + "/../x," + jobId_ + ",FALSE",
        std::string("temp,../../etc,TRUE"), run + "," + jobId_ + ","}) {
    const int pid = Start("Corvane", refused);
    EXPECT_TRUE(Ends(pid, 3000)) << refused;
  }
  EXPECT_FALSE(Ends(first, 10)) << "the first one goes on";

  // Words of another job, or of a folder that is not one of the job's runs, change nothing.
  ASSERT_TRUE(Send(1797, CreateGUIDText(), "", run, 1));
  ASSERT_TRUE(Send(1797, jobId_, "", "/tmp", 1));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(win::PathExists(GetJobReportFilePath(run)));
  // The run's end with its folder: the report is opened, and closed once the runner has gone.
  ASSERT_TRUE(Send(1797, jobId_, "", run, 1));
  ASSERT_TRUE(WaitUntil([&] { return Find(Report(run), 0) != nullptr; }));
  EXPECT_EQ(Find(Report(run), 0)->nStatus, kReportStatusWaiting);
  runner.DestroyWindow();
  ASSERT_TRUE(Ends(first));
  EXPECT_EQ(Find(Report(run), 0)->nStatus, kReportStatusClosed);
}

}  // namespace
