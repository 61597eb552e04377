#include "common/control/JobControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/JobReportFolder.h"
#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFileBytes;
using testing_support::WriteFileText;

constexpr char kJobId[] = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
constexpr char kOtherJobId[] = "{11111111-2222-3333-4444-555555555555}";
constexpr char kMailboxKey[] = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// A private program folder holding the stand-in runner and report manager, and private runtime
// and configuration folders: nothing is shared with real programs or with other tests.
class JobControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    Install(kRunnerProgram);
    Install(kReportManagerProgram);
    entry_.strJobName = "Daily, copy";
    entry_.strJobId = kJobId;
  }

  void TearDown() override {
    for (const std::string& title : {GetRunnerWindowTitle(kJobId), GetReportManagerWindowTitle(kJobId)}) {
      if (win::HWND hwnd = win::FindWindowByTitle(title)) {
        int pid = win::GetWindowProcessId(hwnd);
        if (pid > 0 && win::IsSuiteProcess(pid)) {
          ::kill(pid, SIGKILL);
          win::WaitForProcess(pid, 5000);
        }
      }
    }
  }

  void Install(const std::string& name) {
    const std::string target = program_ / name;
    ASSERT_TRUE(win::CopyFile(QV_JOB_PROGRAM_STANDIN, target, false));
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  }

  std::string StandInLog() {
    std::ifstream in(program_ / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool WaitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // A job file whose one mailbox has kMailboxKey, with a project whose mailbox cache lists it.
  void SaveJobWithMailbox(const std::string& jobId, const std::string& cachePath) {
    ProjectList projects;
    auto project = std::make_unique<ST_PROJECT_NAME>();
    project->strProjectId = "{99999999-9999-9999-9999-999999999999}";
    project->strMailboxListPath = cachePath;
    projects.projects.push_back(std::move(project));
    std::string error;
    ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), projects, error)) << error;

    JobDefinition job;
    job.header.strJobName = "Daily, copy";
    job.header.strJobId = jobId;
    job.header.strProjectId = "{99999999-9999-9999-9999-999999999999}";
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    mailbox->strMailboxKey = kMailboxKey;
    job.mailboxes.push_back(std::move(mailbox));
    ASSERT_TRUE(SaveJobFile(jobId, job, error)) << error;
  }

  testing_support::ProgramFolderScope program_;
  testing_support::TempDir runtime_;
  testing_support::TempDir config_;
  ST_JOB_NAME entry_;
};

TEST_F(JobControlTest, StartQueryPauseResumeAndStopARealRunner) {
  JobControl control;
  EXPECT_FALSE(control.IsJobRunning(&entry_, false));

  const win::Status started = control.StartJob(&entry_);
  ASSERT_TRUE(started) << started.text;
  EXPECT_TRUE(control.FindJobRunnerWindow(kJobId));
  EXPECT_TRUE(control.StartJob(&entry_));  // a runner that is there already is not started again
  // The job name's comma reaches the runner unchanged: it splits at the last comma.
  EXPECT_NE(StandInLog().find(std::string("Brimsel Daily, copy,") + kJobId), std::string::npos);
  EXPECT_TRUE(control.IsJobRunning(&entry_, false));

  // A status file left from an earlier query does not count, and is gone afterwards.
  const std::string status = control.GetJobStatusFilePath(&entry_);
  EXPECT_EQ(status, program_.path() + "/SJobStatus/" + kJobId);
  WriteFileText(status, "");
  EXPECT_FALSE(control.IsJobPaused(&entry_));
  EXPECT_FALSE(win::PathExists(status));

  EXPECT_TRUE(control.SendRunnerCommand(&entry_, kRunnerValuePause, kRunnerSetRunState));
  EXPECT_TRUE(control.IsJobPaused(&entry_));
  EXPECT_FALSE(win::PathExists(status));
  EXPECT_TRUE(control.SendRunnerCommand(&entry_, kRunnerValueResume, kRunnerSetRunState));
  EXPECT_FALSE(control.IsJobPaused(&entry_));

  // A name too long for its field arrives cut to 1023 units.
  ST_JOB_NAME longName = entry_;
  longName.strJobName = std::string(1100, 'n');
  EXPECT_TRUE(control.SendRunnerCommand(&longName, kRunnerValueResume, kRunnerSetRunState));
  EXPECT_NE(StandInLog().find("command 1537 4 " + std::string(1023, 'n') + "\n"), std::string::npos);

  EXPECT_TRUE(control.StopJob(&entry_));
  ASSERT_TRUE(WaitUntil([&] { return !win::FindWindowByTitle(GetRunnerWindowTitle(kJobId)); }));
  EXPECT_FALSE(control.FindJobRunnerWindow(kJobId));
  const win::Status stopped = control.StopJob(&entry_);
  EXPECT_EQ(stopped.failure, win::Failure::NotFound);
  EXPECT_EQ(stopped.text, "\"Brimsel\" is not running.");
  EXPECT_FALSE(control.IsJobPaused(&entry_));
  EXPECT_FALSE(control.IsJobRunning(&entry_, false));
}

TEST_F(JobControlTest, ForceStopAsksThenKillsTheRunner) {
  entry_.strJobName = "stubborn job";  // the stand-in ignores SIGTERM
  JobControl control;
  ASSERT_TRUE(control.LaunchJobRunner(&entry_));
  const int pid = win::GetWindowProcessId(win::FindWindowByTitle(GetRunnerWindowTitle(kJobId)));
  ASSERT_GT(pid, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(control.ForceStopJob(&entry_));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);  // the 5 s it was given to end by itself
  EXPECT_FALSE(win::IsProcessRunning(pid));
  EXPECT_TRUE(control.ForceStopJob(&entry_));  // nothing to stop is still a success
  ST_JOB_NAME noId;
  EXPECT_FALSE(control.ForceStopJob(&noId));
}

// The edit lock of a console that is killed while its edit sheet is open: the file stays as it was
// written, but nobody holds it any more, so the scheduler disregards it and the next console
// takes it away. While the console lives, neither happens.
TEST_F(JobControlTest, TheEditLockOfAKilledConsoleHoldsNoLonger) {
  Install("Quorvast");
  int pid = 0;
  std::string error;
  ASSERT_TRUE(win::StartSuiteProgram("Quorvast", {std::string("edit,") + kJobId}, &pid, error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return StandInLog().find(std::string("editing ") + kJobId) != std::string::npos; }));
  std::string named, message;
  ASSERT_TRUE(LoadEditLockFile(named, message)) << message;
  EXPECT_EQ(named, kJobId);
  EXPECT_TRUE(IsEditLockFileHeld());
  RemoveStaleEditLockFile();
  EXPECT_TRUE(win::PathExists(GetEditLockFilePath())) << "a living console's lock stays";

  ASSERT_TRUE(win::TerminateSuiteProcess(pid));
  ASSERT_EQ(win::WaitForProcess(pid, 10000), win::ProcessWaitResult::Exited);
  ASSERT_TRUE(LoadEditLockFile(named, message)) << "the file itself is left behind";
  EXPECT_EQ(named, kJobId);
  EXPECT_FALSE(IsEditLockFileHeld());
  RemoveStaleEditLockFile();
  EXPECT_FALSE(win::PathExists(GetEditLockFilePath()));
  EXPECT_FALSE(IsEditLockFileHeld());  // no file: nobody edits
}

TEST_F(JobControlTest, LaunchFailuresSayWhy) {
  JobControl control;
  ASSERT_TRUE(win::DeleteFile(program_ / kRunnerProgram));
  const win::Status missing = control.LaunchJobRunner(&entry_);
  EXPECT_EQ(missing.failure, win::Failure::NotFound);
  EXPECT_EQ(missing.text, "Can not find \"Brimsel\". Please reinstall the software");

  for (const char* bad : {"../../x", "{not-a-guid}", "6B29FC40-CA47-1067-B31D-00DD010662DA"}) {
    ST_JOB_NAME entry = entry_;
    entry.strJobId = bad;
    const win::Status refused = control.LaunchJobRunner(&entry);
    EXPECT_EQ(refused.failure, win::Failure::Refused) << bad;
    EXPECT_EQ(refused.text, "Invalid job identifier") << bad;
    EXPECT_EQ(control.GetJobStatusFilePath(&entry), "") << bad;
    EXPECT_EQ(control.StartReportManager(bad).failure, win::Failure::Refused) << bad;
  }
  ST_JOB_NAME noId;
  EXPECT_EQ(control.StartJob(&noId).failure, win::Failure::Refused);
  EXPECT_EQ(control.StopJob(&noId).failure, win::Failure::Refused);
  EXPECT_EQ(StandInLog(), "");  // nothing was started
  ST_JOB_NAME empty;
  EXPECT_EQ(control.GetJobStatusFilePath(&empty), "");
  EXPECT_EQ(control.GetJobStatusFilePath(nullptr), "");
  EXPECT_FALSE(control.IsJobRunning(nullptr, true));
}

TEST_F(JobControlTest, PendingReportDataTable) {
  SaveJobWithMailbox(kJobId, "");
  struct Case {
    const char* label;
    std::vector<std::string> files;  // below the job's report folder
    bool processed;
  } cases[] = {
      {"no runs", {}, true},
      {"records but no JobReport.dat", {"r1/ItemLog/x.item"}, false},
      {"a mailbox folder still holds records", {"r1/JobReport.dat", std::string("r1/ItemLog/") + kMailboxKey + "/a.item"}, false},
      {"folder records count too", {"r1/JobReport.dat", std::string("r1/ItemLog/") + kMailboxKey + "/a.folder"}, false},
      {"a record directly in ItemLog", {"r1/JobReport.dat", "r1/ItemLog/a.item"}, true},
      {"records deeper than the mailbox folder", {"r1/JobReport.dat", std::string("r1/ItemLog/") + kMailboxKey + "/s/b.item"}, true},
      {"another mailbox's folder", {"r1/JobReport.dat", "r1/ItemLog/{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}/a.item"}, true},
      {"ExportDB is never scanned", {"ExportDB/r/x.item"}, true},
      {"exportdb in another case is", {"exportdb/x.item"}, false},
      {"a run without records does not count", {"r2/other.txt"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = GetJobReportFolder(kJobId);
    testing_support::RemoveTree(folder);
    for (const auto& file : c.files) {
      const std::string path = folder + "/" + file;
      ASSERT_FALSE(CreateFolderPath(path.substr(0, path.rfind('/'))).empty());
      WriteFileText(path, "");
    }
    JobControl control;
    EXPECT_EQ(control.AllReportDataProcessed(kJobId), c.processed);
  }
}

TEST_F(JobControlTest, CheckingPendingDataStartsTheReportManager) {
  SaveJobWithMailbox(kJobId, "");
  const std::string run = GetJobReportFolder(kJobId) + "/run1";
  ASSERT_FALSE(CreateFolderPath(run + "/ItemLog/" + kMailboxKey).empty());
  WriteFileText(run + "/ItemLog/" + kMailboxKey + "/a.item", "");

  JobControl control;
  EXPECT_FALSE(control.IsJobRunning(&entry_, false));  // without the check nothing is pending
  EXPECT_TRUE(control.IsJobRunning(&entry_, true));
  EXPECT_NE(StandInLog().find(std::string("Corvane temp,") + kJobId + ",TRUE"), std::string::npos);
  EXPECT_TRUE(control.IsReportManagerRunning(kJobId));
  EXPECT_TRUE(control.IsJobRunning(&entry_, false));  // its window makes the job count as running
}

TEST_F(JobControlTest, RemoveJobTakesItOutOfEveryStore) {
  const std::string cache = program_ / "project.sml";
  SaveJobWithMailbox(kJobId, cache);
  ExchangeList caches;
  auto exchange = std::make_unique<ST_EXCHANGE>();
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strMailboxJobs = std::string(kOtherJobId) + " , " + kJobId;
  mailbox->strArchiveJobs = kJobId;
  exchange->mailboxes.push_back(std::move(mailbox));
  caches.push_back(std::move(exchange));
  std::string error;
  ASSERT_TRUE(SaveMailboxListFile(cache, caches, error)) << error;

  JobList list;
  for (const char* id : {kOtherJobId, kJobId}) {
    auto job = std::make_unique<ST_JOB_NAME>();
    job->strJobName = "Daily, copy";
    job->strJobId = id;
    job->strJobFilePath = "/etc/passwd";  // a path read from the list is never what gets deleted
    list.m_jobs.push_back(std::move(job));
  }
  ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), list, error));

  // A job the list does not hold: nothing is touched.
  const auto before = ReadFileBytes(GetJobListFilePath());
  ST_JOB_NAME unknown = entry_;
  unknown.strJobName = "Weekly";
  JobControl control;
  control.RemoveJob(&unknown);
  EXPECT_EQ(ReadFileBytes(GetJobListFilePath()), before);
  EXPECT_TRUE(win::PathExists(GetJobFilePath(kJobId)));

  control.RemoveJob(&entry_);
  JobList after;
  ASSERT_TRUE(LoadJobListFile(GetJobListFilePath(), after, error));
  ASSERT_EQ(after.m_jobs.size(), 1u);
  EXPECT_EQ(after.m_jobs.front()->strJobId, kOtherJobId);
  EXPECT_FALSE(win::PathExists(GetJobFilePath(kJobId)));
  EXPECT_TRUE(win::PathExists("/etc/passwd"));
  ExchangeList cleared;
  ASSERT_TRUE(LoadMailboxListFile(cache, cleared, error));
  EXPECT_EQ(cleared.front()->mailboxes.front()->strMailboxJobs, kOtherJobId);
  EXPECT_EQ(cleared.front()->mailboxes.front()->strArchiveJobs, "");
}

TEST_F(JobControlTest, ADamagedJobListIsNeverRewritten) {
  JobList list;
  for (const char* id : {kOtherJobId, kJobId}) {
    auto job = std::make_unique<ST_JOB_NAME>();
    job->strJobName = "Daily, copy";
    job->strJobId = id;
    list.m_jobs.push_back(std::move(job));
  }
  std::string error;
  ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), list, error));
  auto bytes = ReadFileBytes(GetJobListFilePath());
  bytes.resize(bytes.size() - 10);  // the second entry breaks off
  testing_support::WriteFileBytes(GetJobListFilePath(), bytes);
  ST_JOB_NAME first = entry_;
  first.strJobId = kOtherJobId;
  JobControl control;
  control.RemoveJob(&first);
  EXPECT_EQ(ReadFileBytes(GetJobListFilePath()), bytes);
}

TEST(JobControlTexts, RemoveJobIdFromListTable) {
  struct {
    const char* list;
    const char* expected;
  } cases[] = {{"A , B , C", "A , C"}, {"B , C", "C"}, {"A , B", "A"}, {"B", ""}, {"  ", ""}, {"A , C", "A , C"}};
  for (const auto& c : cases) EXPECT_EQ(RemoveJobIdFromList(c.list, "B"), c.expected) << c.list;
}

TEST(JobControlTexts, RunnerCommandLayout) {
  JobRunnerCommand command{"Jöb", kJobId, -2};
  const auto bytes = command.ToBytes();
  EXPECT_EQ(bytes[0], 'J');
  EXPECT_EQ(bytes[2], 0xF6);  // UTF-16LE
  EXPECT_EQ(bytes[6], 0);     // zero-terminated, the rest of the field zero
  EXPECT_EQ(bytes[2048], '{');
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 4096, bytes.end())), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  JobRunnerCommand back;
  ASSERT_TRUE(JobRunnerCommand::FromBytes(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.jobName, "Jöb");
  EXPECT_EQ(back.jobId, kJobId);
  EXPECT_EQ(back.value, -2);
  EXPECT_FALSE(JobRunnerCommand::FromBytes(bytes.data(), bytes.size() - 1, back));
  EXPECT_FALSE(JobRunnerCommand::FromBytes(bytes.data(), 0, back));
}

TEST(JobControlTexts, FolderHasPstFiles) {
  testing_support::TempDir dir;
  EXPECT_FALSE(JobControl::FolderHasPstFiles(dir / "missing"));
  EXPECT_FALSE(JobControl::FolderHasPstFiles(dir.path()));
  ASSERT_TRUE(win::CreateDirectory(dir / "sub.pst"));
  WriteFileText(dir / "notes.txt", "");
  EXPECT_FALSE(JobControl::FolderHasPstFiles(dir.path()));
  WriteFileText(dir / "Mailbox(a).PST", "");
  EXPECT_TRUE(JobControl::FolderHasPstFiles(dir.path()));
  EXPECT_FALSE(JobControl::FolderHasPstFiles(dir.path() + "/"));
}

}  // namespace
