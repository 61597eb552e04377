// The job checker's pass over a private program folder, with the report manager's start and the
// clock played by the test: which jobs get a report manager, and how often for a run that stays
// unfinished.
#include "scheduler/JobChecker.h"

#include <gtest/gtest.h>

#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "common/reports/ReportFiles.h"
#include "common/paths/PathFunctions.h"
#include "scheduler/SchedulerTimings.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Builds jobs and their run reports as real files, runs the checker's pass by hand and looks at
// which job ids it wants started. AddJob writes the job file and the job list, and AddRun writes
// one report with a status for each mailbox. The checker gets its clock and its start action as
// functions, so time moves only when a test moves it and a start is just an id in a list. Windows
// with the right titles play a job that is still at work.
class PlayedWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT, win::WPARAM, win::LPARAM) override { return 0; }
};

class JobCheckerTest : public ::testing::Test {
 protected:
  // The variable is set before a test creates windows, so what is kept in the runtime folder stays
  // apart from the user's session. The timings are global and are reset for each test.
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    g_schedulerTimings = SchedulerTimings();
  }

  std::string AddJob(const std::string& name) {
    const std::string id = CreateGUIDText();
    JobDefinition job;
    job.header.strJobName = name;
    job.header.strJobId = id;
    std::string error;
    EXPECT_TRUE(SaveJobFile(id, job, error)) << error;
    auto entry = std::make_unique<ST_JOB_NAME>();
    entry->strJobName = name;
    entry->strJobId = id;
    entry->strJobFilePath = GetJobFilePath(id);
    list_.m_jobs.push_back(std::move(entry));
    EXPECT_TRUE(SaveJobListFile(GetJobListFilePath(), list_, error)) << error;
    return id;
  }
  // A second call with the same run name replaces that run's report, which is how a test changes a
  // run's state. An empty status list gives a report without mailboxes.
  void AddRun(const std::string& id, const std::string& run, std::vector<int32_t> statuses) {
    const std::string folder = CreateFolderChain(GetJobReportFolder(id), run);
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    for (int32_t status : statuses) {
      report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
      report.mailboxes.back()->strMailboxKey = CreateGUIDText();
      report.mailboxes.back()->nStatus = status;
    }
    std::string error;
    EXPECT_TRUE(SaveJobReportFile(GetJobReportFilePath(folder), report, error)) << error;
  }

  // Both functions capture the fixture, so the checker sees each change of now_ and must not
  // outlive the test.
  CJobChecker Checker() {
    return CJobChecker([this] { return now_; }, [this](const std::string& id) { started_.push_back(id); });
  }

  testing_support::TempDir runtime_;
  testing_support::ProgramFolderScope program_;
  JobList list_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  std::vector<std::string> started_;
};

TEST_F(JobCheckerTest, StartsTheReportManagerOfJobsThatLeftARunUnfinished) {
  const std::string unfinished = AddJob("Offen");
  AddRun(unfinished, "r1", {kReportStatusCompleted});
  AddRun(unfinished, "r2", {kReportStatusCompleted, kReportStatusRunning});
  AddRun(unfinished, "r3", {kReportStatusWaiting});
  const std::string finished = AddJob("Fertig");
  // These five statuses all count as finished, and so does the report without mailboxes in the
  // next run.
  AddRun(finished, "r1", {0, 3, 5, 6, 7});
  AddRun(finished, "r2", {});
  CreateFolderChain(GetJobReportFolder(finished), "ohne Bericht");  // no JobReport.dat: finished
  testing_support::WriteFileText(GetJobReportFolder(finished) + "/JobReport.dat", "");  // a file, not a run
  const std::string noReports = AddJob("Neu");
  const std::string running = AddJob("Läuft");
  AddRun(running, "r1", {kReportStatusRunning});
  const std::string reporting = AddJob("Berichtet");
  AddRun(reporting, "r1", {kReportStatusWaiting});
  // Two jobs have unfinished runs but must be left alone as long as a window with their runner's
  // or report manager's title exists.
  PlayedWindow runner, report;
  runner.Create(GetRunnerWindowTitle(running));
  report.Create(GetReportManagerWindowTitle(reporting));

  CJobChecker checker = Checker();
  checker.CheckJobsPass();
  EXPECT_EQ(started_, std::vector<std::string>{unfinished}) << "one start for the job, whatever its runs";
  EXPECT_TRUE(win::IsExistingDirectory(GetJobReportFolder(noReports))) << "every listed job gets its report folder";

  // Once the running job's windows are gone its run counts.
  runner.DestroyWindow();
  report.DestroyWindow();
  started_.clear();
  // An hour is well past the one-minute wait after the first start, so the job started before is
  // due again together with the two others.
  now_ += 1h;
  checker.CheckJobsPass();
  std::sort(started_.begin(), started_.end());
  std::vector<std::string> expected{unfinished, running, reporting};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(started_, expected);
}

TEST_F(JobCheckerTest, ARunThatStaysUnfinishedIsRetriedEverLessOften) {
  const std::string id = AddJob("Hängt");
  AddRun(id, "r1", {kReportStatusRunning});
  CJobChecker checker = Checker();
  auto passAfter = [&](std::chrono::milliseconds step) {
    now_ += step;
    started_.clear();
    checker.CheckJobsPass();
    return started_.size();
  };
  // With the steps added up, starts come at 0 s, 60.1 s, 180.1 s and 420.1 s. The waits between
  // them are one, two and four minutes, each counted from the last start, and a wait that has just
  // run out is enough: 239 s give nothing, one second more gives a start.
  EXPECT_EQ(passAfter(0ms), 1u) << "at once the first time";
  EXPECT_EQ(passAfter(100ms), 0u) << "not at every pass";
  EXPECT_EQ(passAfter(59s), 0u);
  EXPECT_EQ(passAfter(1s), 1u) << "a minute after the first start";
  EXPECT_EQ(passAfter(60s), 0u) << "then the wait doubles";
  EXPECT_EQ(passAfter(60s), 1u);
  EXPECT_EQ(passAfter(239s), 0u);
  EXPECT_EQ(passAfter(1s), 1u);

  // Finished at last, then unfinished again by a later run: a new start at once.
  AddRun(id, "r1", {kReportStatusCompleted});
  // This pass sees the run finished, which ends the waiting. The next start comes two seconds
  // after the last one, far less than the four minutes waited before.
  EXPECT_EQ(passAfter(1s), 0u);
  AddRun(id, "r1", {kReportStatusWaiting});
  EXPECT_EQ(passAfter(1s), 1u);
}

}  // namespace
