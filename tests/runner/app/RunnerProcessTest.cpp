// Brimsel as a real process in a private program folder: it runs only for a job identifier, once
// per job, answers run-state commands and state queries from other programs, reports a logon that
// keeps failing to the report manager (played by a stand-in), and re-saves its job file under the
// runners' named mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/ProjectList.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"
#include "common/paths/PathFunctions.h"
#include "runner/app/RunnerJob.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Windows and mutexes are per user, not per program folder: each test has a job of its own, so
// that tests running side by side never meet.
std::string g_jobId;
constexpr char kProjectId[] = "{11111111-2222-4333-8444-555555555555}";

class RunnerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.KeepMailOnLoopback("example.org");
    g_jobId = CreateGUIDText();
    kJobId = g_jobId.c_str();
    program_.Install("Brimsel", QV_RUNNER_PROGRAM);
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    program_.Install("Corvane", QV_JOB_PROGRAM_STANDIN);
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // The report manager's stand-in runs until it is ended.
    if (win::HWND window = win::FindWindowByTitle(GetReportManagerWindowTitle(kJobId))) {
      if (int pid = win::GetWindowProcessId(window); pid > 0) ::kill(pid, SIGTERM);
    }
  }

  // A job with a project whose sign-in the runner cannot complete (no Outlook component here).
  void SaveJob(int attempts) {
    ProjectList projects;
    auto project = std::make_unique<ST_PROJECT_NAME>();
    project->strProjectName = "Projekt";
    project->strProjectId = kProjectId;
    project->strUserName = "admin@example.org";
    project->strPassword = "geheim";
    projects.projects.push_back(std::move(project));
    std::string error;
    ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), projects, error)) << error;
    JobDefinition job;
    job.header.strJobName = "Täglich";
    job.header.strJobId = kJobId;
    job.header.strProjectId = kProjectId;
    job.settings.nOffice365Attempts = attempts;
    ASSERT_TRUE(SaveJobFile(kJobId, job, error)) << error;
  }

  pid_t Start(const std::string& parameter) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string program = program_ / "Brimsel";
      ::execl(program.c_str(), program.c_str(), parameter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids_.push_back(pid);
    return pid;
  }
  // Waits up to `limit` for the process to end; true when it did.
  bool Ended(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  win::HWND WaitForWindow() {
    for (int i = 0; i < 250; ++i) {
      if (win::HWND window = win::FindWindowByTitle(GetRunnerWindowTitle(kJobId))) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return win::HWND{};
  }
  bool Send(win::HWND window, uint32_t code, int32_t value, const std::string& otherJob = "") {
    const JobRunnerCommand command{"Täglich", otherJob.empty() ? std::string(kJobId) : otherJob, value};
    const auto bytes = command.ToBytes();
    win::LRESULT result = 0;
    return win::SendCopyData(window, code, bytes.data(), static_cast<uint32_t>(bytes.size()), &result);
  }
  // Asks the runner a state query and reads the answer from the job status file.
  bool Query(win::HWND window, int32_t value) {
    const std::string path = program_ / (std::string("SJobStatus/") + kJobId);
    fs::remove(path);
    EXPECT_TRUE(Send(window, kRunnerQueryState, value));
    return fs::exists(path);
  }
  std::string StandInLog() {
    std::ifstream in(program_ / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  std::vector<pid_t> pids_;
  const char* kJobId = nullptr;
};

TEST_F(RunnerProcess, EndsAtOnceWithoutAJobToRun) {
  const char* parameters[] = {"Täglich,{not-a-job-id}", "Täglich", "Täglich,../../etc"};
  for (const char* parameter : parameters) {
    EXPECT_TRUE(Ended(Start(parameter), std::chrono::milliseconds(3000))) << parameter;
  }
  // A job identifier without a job file: the window closes after its start delay.
  const auto start = Clock::now();
  EXPECT_TRUE(Ended(Start(std::string("Täglich,") + kJobId), std::chrono::milliseconds(8000)));
  // The start delay and a sanitised start, with room for a loaded machine; far below any wait
  // for a job.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_FALSE(fs::exists(program_ / "MMReports")) << "nothing was written";
}

TEST_F(RunnerProcess, RunsOncePerJobAndAnswersItsControlMessages) {
  SaveJob(10);  // ten logon tries, 500 ms apart: time enough to steer it
  const pid_t runner = Start(std::string("Täglich,") + kJobId);
  const win::HWND window = WaitForWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(Ended(Start(std::string("Täglich,") + kJobId), std::chrono::milliseconds(3000))) << "a second runner";
  EXPECT_FALSE(Ended(runner, std::chrono::milliseconds(10))) << "the first one goes on";

  EXPECT_TRUE(Query(window, kRunnerValueResume)) << "running";
  EXPECT_FALSE(Query(window, kRunnerValuePause));
  ASSERT_TRUE(Send(window, kRunnerSetRunState, kRunnerValuePause));
  EXPECT_TRUE(Query(window, kRunnerValuePause));
  EXPECT_TRUE(Query(window, kRunnerValueResume)) << "paused counts as going on";
  ASSERT_TRUE(Send(window, kRunnerSetRunState, 2));  // not a state: nothing changes
  EXPECT_TRUE(Query(window, kRunnerValuePause));
  // A command naming another job changes nothing and answers nothing.
  ASSERT_TRUE(Send(window, kRunnerSetRunState, kRunnerValueResume, "{00000000-0000-4000-8000-000000000000}"));
  EXPECT_TRUE(Query(window, kRunnerValuePause));
  ASSERT_TRUE(Send(window, kRunnerSetRunState, kRunnerValueResume));
  EXPECT_FALSE(Query(window, kRunnerValuePause));
  // A stop ends the logon tries; the failed logon is reported and the runner ends.
  ASSERT_TRUE(Send(window, kRunnerSetRunState, kRunnerValueStop));
  EXPECT_FALSE(Query(window, kRunnerValueResume)) << "stopped";
  EXPECT_TRUE(Ended(runner, std::chrono::milliseconds(5000)));
  EXPECT_NE(StandInLog().find(std::string("copydata 1796 6148 ") + kJobId + "|"), std::string::npos) << StandInLog();
}

TEST_F(RunnerProcess, ReportsALogonThatKeepsFailing) {
  SaveJob(3);
  const auto start = Clock::now();
  const pid_t runner = Start(std::string("Täglich,") + kJobId);
  ASSERT_TRUE(Ended(runner, std::chrono::milliseconds(15000)));
  // Three tries 500 ms apart.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
  const std::string log = StandInLog();
  const std::size_t started = log.find(std::string("Corvane "));
  const std::size_t reported = log.find(std::string("copydata 1796 6148 ") + kJobId + "|");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(reported, std::string::npos) << log;
  EXPECT_LT(started, reported) << "the report manager runs before the first try";
  // Started with the run folder: MMReports/<job id>/<time>.
  EXPECT_NE(log.find(program_ / (std::string("MMReports/") + kJobId + "/")), std::string::npos) << log;
  // The text says why the sign-in failed (here: no live-mailbox back end for a hosted sign-in).
  const std::size_t text = log.find('|', reported) + 1;
  EXPECT_NE(log[text], '|') << "an empty failure text: " << log;
  EXPECT_EQ(log.find("copydata 1797"), std::string::npos) << "no job end after a failed logon";
}

TEST(SaveJobUnderMutex, WaitsWhileAnotherRunnerHoldsTheMutex) {
  const std::string id = CreateGUIDText();
  const char* kJobId = id.c_str();
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  CreateRunnerJob("Täglich", kJobId);
  RunnerJobDefinition()->header.strJobId = kJobId;
  RunnerJobDefinition()->header.strJobName = "Täglich";
  win::NamedMutex other;  // another runner saving its job
  ASSERT_TRUE(other.Create(kJobSaveMutexName, false));
  std::atomic<bool> saved{false};
  std::thread save([&] {
    SaveJobUnderMutex();
    saved = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_FALSE(saved.load());
  EXPECT_FALSE(fs::exists(GetJobFilePath(kJobId))) << "nothing written while the other holds it";
  other.Close();
  save.join();
  EXPECT_TRUE(fs::exists(GetJobFilePath(kJobId)));
  FreeRunnerJob();
}

}  // namespace
