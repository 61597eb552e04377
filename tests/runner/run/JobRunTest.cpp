// The run over all mailboxes with a job session and a mailbox backup played by the test: the
// logon tries and their spacing, profile or credentials, the report manager started first, the
// mailboxes handed out in order through the slot pool, and the job end.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/control/JobControl.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "common/paths/PathFunctions.h"
#include "runner/app/RunnerJob.h"
#include "runner/pool/RunState.h"
#include "runner/report/RunReport.h"
#include "runner/run/JobRun.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fixture sets up a global job definition with three logon tries, which a test may alter
// before calling Run. Run starts the job on a thread with a fake session and pumps the test's
// message loop until the run-done message quits it. Each logon try lands in the log the fixture
// owns, so it can still be read once the session is gone. What reached the report manager is read
// from the text file standin.log in the program folder.
struct LogonLog {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> tries;  // "credentials user password" / "profile name"
};

// Tries are counted in the shared log, not in the session, so the count holds even when the
// factory makes several sessions. succeedAt counts from 1: with 2 the first try fails and later
// ones succeed, while 0 refuses every try.
class FakeSession : public IJobSession {
 public:
  FakeSession(LogonLog& log, int succeedAt) : log_(log), succeedAt_(succeedAt) {}
  bool LogonByCredentials(const std::string& user, const std::string& password, std::string& error) override {
    return Try("credentials " + user + " " + password, error);
  }
  bool LogonByProfile(const std::string& profile, std::string& error) override {
    return Try("profile " + profile, error);
  }
  void ReleaseSession() override { released = true; }
  bool released = false;

 private:
  bool Try(const std::string& what, std::string& error) {
    std::lock_guard lock(log_.mutex);
    // Logged before the outcome is decided, so the size is this try's own number: the third
    // refusal reads "Anmeldung abgelehnt (3)".
    log_.tries.emplace_back(what, Clock::now());
    const bool ok = succeedAt_ > 0 && static_cast<int>(log_.tries.size()) >= succeedAt_;
    if (!ok) error = "Anmeldung abgelehnt (" + std::to_string(log_.tries.size()) + ")";
    return ok;
  }
  LogonLog& log_;
  int succeedAt_;
};

// Plays the control window: quits the test's loop when the run says it has ended.
class ControlWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    // Run's message loop has no other way out here; without this it would go on waiting after the
    // job's end.
    if (message == kRunDoneMessage) win::PostQuitMessage(0);
    return 0;
  }
};

class JobRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report manager's window title is built from this id, so a fresh one keeps TearDown from
    // finding another test's window.
    jobId_ = CreateGUIDText();
    program_.Install("Corvane", QV_JOB_PROGRAM_STANDIN);
    CreateRunnerJob("Täglich", jobId_);
    JobDefinition& job = *RunnerJobDefinition();
    job.header.strJobId = jobId_;
    job.project.strUserName = "admin@example.org";
    job.project.strPassword = "geheim";
    job.settings.nOffice365Attempts = 3;
    RunState = kRunStateRunning;
  }
  void TearDown() override {
    FreeRunnerJob();
    g_jobRunTimings = JobRunTimings();
    if (win::HWND window = win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_))) {
      // A pid of 0 or below would make kill signal a whole process group or more, the test itself
      // included.
      if (int pid = win::GetWindowProcessId(window); pid > 0) ::kill(pid, SIGTERM);
    }
  }
  void AddMailboxes(int count) {
    for (int i = 0; i < count; ++i) {
      auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
      mailbox->strEmailAddress = "user" + std::to_string(i) + "@example.org";
      RunnerJobDefinition()->mailboxes.push_back(std::move(mailbox));
    }
  }
  // Runs the job to its end.
  void Run(int succeedAt, MailboxStarter mailboxes = nullptr) {
    // The window must exist before the start, because its handle is where the run sends its end
    // message.
    ControlWindow control;
    ASSERT_TRUE(control.Create());
    auto thread = StartJobRun(
        control.m_hWnd, [&] { return std::make_unique<FakeSession>(log_, succeedAt); }, std::move(mailboxes));
    ASSERT_TRUE(thread);
    win::RunMessageLoop();
    // Dropped while the window and succeedAt, which the session factory captured by reference,
    // still exist.
    thread.reset();
    control.DestroyWindow();
  }
  // A file that cannot be opened gives an empty text, so a search for an expected message fails
  // instead of throwing.
  std::string StandInLog() {
    std::ifstream in(program_ / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing_support::ProgramFolderScope program_;
  std::string jobId_;
  LogonLog log_;
};

TEST_F(JobRunTest, ALogonThatKeepsFailingIsTriedAsOftenAsTheJobSaysThenReported) {
  Run(0);
  ASSERT_EQ(log_.tries.size(), 3u);
  for (std::size_t i = 1; i < log_.tries.size(); ++i) {
    EXPECT_GE(log_.tries[i].second - log_.tries[i - 1].second, std::chrono::milliseconds(490));
    EXPECT_EQ(log_.tries[i].first, "credentials admin@example.org geheim");
  }
  const std::string log = StandInLog();
  const std::size_t started = log.find("Corvane ");
  const std::size_t reported = log.find("copydata 1796 6148 " + jobId_ + "|Anmeldung abgelehnt (3)|");
  ASSERT_NE(started, std::string::npos) << log;
  // npos is the largest size value, so the order check below would hold even with no report at
  // all; this check rules that out.
  EXPECT_NE(reported, std::string::npos) << log;
  EXPECT_LT(started, reported);
  EXPECT_NE(log.find(GetRunnerRunFolder() + "," + jobId_ + ",FALSE"), std::string::npos) << log;
  EXPECT_EQ(log.find("copydata 1797"), std::string::npos);
  // The run folder: MMReports/<job id>/<dd-mm-yy HH_MM_SS>.
  const fs::path runFolder = GetRunnerRunFolder();
  EXPECT_EQ(runFolder.parent_path(), fs::path(program_ / ("MMReports/" + jobId_)));
  EXPECT_TRUE(fs::is_directory(runFolder));
  // The sample only lends its length of 17 characters, since the real time differs with each run.
  EXPECT_EQ(runFolder.filename().string().size(), std::string("05-11-19 14_03_09").size());
}

TEST_F(JobRunTest, AStopDuringTheLogonEndsTheTriesAfterTheCurrentOne) {
  // Set before the run starts, yet one try is still expected out of the three allowed: the stop
  // takes effect after a try, not ahead of it.
  RunState = kRunStateStop;
  Run(0);
  EXPECT_EQ(log_.tries.size(), 1u);
  EXPECT_NE(StandInLog().find("copydata 1796"), std::string::npos);
  RunState = kRunStateRunning;
}

TEST_F(JobRunTest, AProfileLogonNeverUsesTheProjectsCredentials) {
  // SetUp has filled in user name and password as well, so the profile has to win over them.
  RunnerJobDefinition()->header.strOutlookProfile = "Sicherung";
  Run(2);
  ASSERT_EQ(log_.tries.size(), 2u);
  EXPECT_EQ(log_.tries[0].first, "profile Sicherung");
  // The field after the job id, which carries the error text when the logon fails, is empty here.
  EXPECT_NE(StandInLog().find("copydata 1797 6148 " + jobId_ + "||"), std::string::npos) << "an empty job ends at once";
}

TEST_F(JobRunTest, MailboxesStartInOrderNoMoreAtATimeThanTheJobSays) {
  RunnerJobDefinition()->settings.nMailboxThreads = 2;
  AddMailboxes(5);
  std::mutex mutex;
  std::vector<std::string> order;
  std::atomic<int> busy{0}, most{0};
  std::vector<std::thread> threads;
  Run(1, [&](win::HWND, CWorkerSlot& slot, ST_MAILBOX_DETAIL& mailbox, IJobSession&) {
    {
      std::lock_guard lock(mutex);
      // Noted in the starter itself, not in the worker thread, where scheduling could change the
      // order.
      order.push_back(mailbox.strEmailAddress);
    }
    threads.emplace_back([&] {
      const int now = ++busy;
      int seen = most.load();
      // Raises the peak to now unless another thread has already stored as much. A failed exchange
      // reloads seen, so with now 2 and seen 1 it retries until the peak is at least 2.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      // Must come before the event: once the slot is free the next mailbox may start, and counting
      // this one still would push the peak to 3.
      --busy;
      slot.m_event.SetEvent();  // the mailbox's last act
    });
    return true;
  });
  // Joined before the results are read and before the locals the threads use go away; destroying a
  // joinable thread would also end the process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"user0@example.org", "user1@example.org", "user2@example.org",
                                             "user3@example.org", "user4@example.org"}));
  // Exactly 2 shows both that the limit holds and that two mailboxes really overlap.
  EXPECT_EQ(most.load(), 2);
  EXPECT_NE(StandInLog().find("copydata 1797"), std::string::npos) << "the job end follows the last mailbox";
}

// Runs that end at once follow each other within a second: each still has a run folder of its
// own, and the earlier run's files stay as they were.
TEST_F(JobRunTest, ARunRightAfterAnotherGetsARunFolderOfItsOwn) {
  // Takes the name for the current second, so a run starting within that second finds its folder
  // name in use.
  const fs::path earlier = fs::path(program_ / ("MMReports/" + jobId_)) / RunFolderTimeText(std::time(nullptr));
  fs::create_directories(earlier);
  std::ofstream(earlier / "JobReport.dat") << "earlier";
  Run(1);
  const fs::path runFolder = GetRunnerRunFolder();
  EXPECT_NE(runFolder, earlier);
  EXPECT_EQ(runFolder.parent_path(), earlier.parent_path());
  EXPECT_TRUE(fs::is_directory(runFolder));
  EXPECT_EQ(testing_support::ReadTextFile((earlier / "JobReport.dat").string()), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(earlier), fs::directory_iterator()), 1);
}

}  // namespace
