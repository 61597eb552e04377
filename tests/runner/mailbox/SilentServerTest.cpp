// Brimsel as a real process against a mail server that takes the connection and never answers: a
// listener of the test that sends not a byte, and one that greets and then stays silent. The job
// has two mailboxes on that server, side by side. Every try of a mailbox (and of the job's logon)
// costs one connection that waits the account's connect time-out, so the run ends in the time of
// its tries, not in the read time-out's two minutes per connection; while the tries go on the
// job report says that the server does not answer, and at the end every mailbox's row says so.
//
// The account settings give the server a connect time-out of one second: the greeting and the
// logon wait that long, while every later read would wait the default two minutes. A run that
// waited for the greeting on the read time-out would not end within the bound below.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/paths/PathFunctions.h"
#include "common/reports/ReportFiles.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Settings.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/platform/outlook/imap/FakeImapServer.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using imap_test::FakeImapServer;
using imap_test::FakeSession;

constexpr char kDomain[] = "silent.test";
constexpr int kAttempts = 3;
// Three tries of a second each and the pauses between them, the programs' start and the report
// manager's end, with room for a busy machine; a greeting that waited on the read time-out (two
// minutes) could not end within it.
constexpr auto kRunBound = 60s;

struct SilentCase {
  const char* name;
  bool greets;         // "* OK" first, then silence; else not a byte
  bool mailboxLogon;   // the job's user is the private test server's administrator: the job's
                       // logon opens his own mailbox there and each mailbox meets the silence (the
                       // test then needs that server); else the job's logon meets it
};

class SilentServer : public ::testing::TestWithParam<SilentCase> {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    program_.Install("Brimsel", QV_RUNNER_PROGRAM);
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
    jobId_ = CreateGUIDText();
    for (int i = 0; i < 2; ++i) keys_.push_back(CreateGUIDText());
  }
  void TearDown() override {
    if (runner_ > 0) {
      ::kill(runner_, SIGKILL);
      ::waitpid(runner_, nullptr, 0);
    }
    testing_support::KillProcessesOfWindows({GetReportManagerWindowTitle(jobId_)});
  }

  void UseServer(uint16_t port) {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    const std::string section = std::string("@") + kDomain;
    settings.WriteString(section, "Server", "127.0.0.1");
    settings.WriteString(section, "Port", std::to_string(port));
    settings.WriteString(section, "Security", "none");
    settings.WriteString(section, "ConnectTimeout", "1");
  }

  void SaveJob(const std::string& user, const std::string& password) {
    password_ = password;
    std::string error;
    ASSERT_TRUE(testing_support::SaveRunnerProject(projectId_, user, password, error)) << error;
    JobDefinition job;
    job.header.strJobName = jobName_;
    job.header.strJobId = jobId_;
    job.header.strProjectId = projectId_;
    job.backupDirectory.strPath = program_ / "Sicherung";
    job.settings.nMailboxThreads = 2;
    job.settings.nItemThreads = 2;
    job.settings.nOffice365Attempts = kAttempts;
    job.settings.nMapiAttempts = kAttempts;
    for (int i = 0; i < 2; ++i) {
      auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
      mailbox->strEmailAddress = std::string(i == 0 ? "anna@" : "bert@") + kDomain;
      mailbox->strDisplayName = mailbox->strEmailAddress;  // as a mailbox added by hand has it
      mailbox->strMailboxKey = keys_[static_cast<std::size_t>(i)];
      job.mailboxes.push_back(std::move(mailbox));
    }
    ASSERT_TRUE(SaveJobFile(jobId_, job, error)) << error;
  }

  void StartRunner() {
    runner_ = ::fork();
    if (runner_ == 0) {
      const std::string program = program_ / "Brimsel";
      const std::string parameter = jobName_ + "," + jobId_;
      ::execl(program.c_str(), program.c_str(), parameter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  bool RunnerEnded() {
    int status = 0;
    if (runner_ <= 0 || ::waitpid(runner_, &status, WNOHANG) != runner_) return false;
    runner_ = -1;
    return true;
  }

  std::vector<ST_MAILBOX_REPORT_DETAIL> Rows() {
    std::vector<std::string> runs;
    ListRunFolders(jobId_, runs);
    std::sort(runs.begin(), runs.end());
    std::vector<ST_MAILBOX_REPORT_DETAIL> rows;
    if (runs.empty()) return rows;
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    LoadJobReportFile(GetJobReportFilePath(GetJobReportFolder(jobId_) + "/" + runs.back()), report, error);
    for (const std::string& key : keys_) {
      if (const ST_MAILBOX_REPORT_DETAIL* row = FindMailboxReportByKey(report, key)) rows.push_back(*row);
    }
    return rows;
  }
  static bool SaysTheServerDoesNotAnswer(const ST_MAILBOX_REPORT_DETAIL& row) {
    return row.strMessage.find("does not answer") != std::string::npos;
  }

  testing_support::TempDir runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  pid_t runner_ = -1;
  std::string jobId_;
  const std::string jobName_ = "Stumm";
  const std::string projectId_ = "{5E2E0000-1111-4222-8333-444455556677}";
  std::vector<std::string> keys_;
  std::string password_;
};

TEST_P(SilentServer, EndsTheRunInTheTimeOfItsTriesWithTheTextInEveryRow) {
  const SilentCase& c = GetParam();
  std::atomic<int> open{0}, mostOpen{0};
  FakeImapServer server([&, greets = c.greets](FakeSession& s) {
    const int now = ++open;
    for (int most = mostOpen; now > most && !mostOpen.compare_exchange_weak(most, now);) {
    }
    if (greets) s.Send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    s.Silence();
    --open;
  });
  UseServer(server.port());
  if (c.mailboxLogon) {
    if (testing_support::Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    testing_support::WriteMailAccountSettingsForTestServer("");
    ASSERT_NO_FATAL_FAILURE(SaveJob(testing_support::Env("QV_IMAP_ADMIN"), testing_support::Env("QV_IMAP_ADMIN_PASSWORD")));
  } else {
    ASSERT_NO_FATAL_FAILURE(SaveJob(std::string("admin@") + kDomain, "secret"));
  }

  const auto start = Clock::now();
  StartRunner();
  bool saidWhileTrying = false;
  while (!RunnerEnded()) {
    ASSERT_LT(Clock::now() - start, kRunBound) << "the run goes on against a server that never answers";
    if (c.mailboxLogon && !saidWhileTrying) {
      // The job report of the run, while the runner still tries: a mailbox's row says why.
      for (const ST_MAILBOX_REPORT_DETAIL& row : Rows()) {
        if (row.nStatus == kReportStatusRunning && SaysTheServerDoesNotAnswer(row)) saidWhileTrying = true;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  if (c.mailboxLogon) {
    EXPECT_TRUE(saidWhileTrying) << "the report did not say why the tries went on";
  }

  // The report manager closes the run's report after the runner.
  std::vector<ST_MAILBOX_REPORT_DETAIL> rows;
  while (Clock::now() - start < kRunBound + 20s) {
    rows = Rows();
    const bool closed = !win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_));
    if (closed && rows.size() == keys_.size() &&
        std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.nStatus == kReportStatusFailed; }))
      break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(rows.size(), keys_.size());
  for (const ST_MAILBOX_REPORT_DETAIL& row : rows) {
    EXPECT_EQ(row.nStatus, kReportStatusFailed) << row.strMessage;
    EXPECT_TRUE(SaysTheServerDoesNotAnswer(row)) << row.strMessage;
    EXPECT_EQ(row.strMessage.find(password_), std::string::npos) << "the password reached the report";
  }
  // One connection per try: each mailbox's tries (or the job's logon tries), never two.
  EXPECT_EQ(server.connections(), c.mailboxLogon ? 2 * kAttempts : kAttempts);
  // The two mailboxes were tried side by side: their connections waited at the same time.
  if (c.mailboxLogon) {
    EXPECT_EQ(mostOpen.load(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, SilentServer,
                         ::testing::Values(SilentCase{"NoGreeting", false, true}, SilentCase{"NoAnswerToTheLogon", true, true},
                                           SilentCase{"NoGreetingAtTheJobsLogon", false, false},
                                           SilentCase{"NoAnswerToTheJobsLogon", true, false}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

}  // namespace
