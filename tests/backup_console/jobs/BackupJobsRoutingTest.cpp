// Where the Backup Jobs page sends each header-strip command and pane notice, with fakes of the
// panes: the pane id in lParam decides, the scheduler is made sure of first every time.
#include <gtest/gtest.h>

#include "backup_console/jobs/BackupJobsRouting.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

// One log shared by the fakes and the two callbacks in the routes, so a test sees the order of
// calls across different targets as well as which ones were made. Being global, it outlives each
// fixture and has to be cleared.
std::vector<std::string> g_calls;

struct FakeJobs : IJobCommands {
  void CreateJob() override { g_calls.push_back("CreateJob"); }
  void EditSelectedJob() override { g_calls.push_back("EditSelectedJob"); }
  void RemoveSelectedJob() override { g_calls.push_back("RemoveSelectedJob"); }
  void StartSelectedJob() override { g_calls.push_back("StartSelectedJob"); }
  void StopSelectedJob() override { g_calls.push_back("StopSelectedJob"); }
  void ForceStopSelectedJob() override { g_calls.push_back("ForceStopSelectedJob"); }
  void RefreshJobList() override { g_calls.push_back("RefreshJobList"); }
  // Compares addresses only and never follows wParam, so a stale or made-up value is harmless
  // here. Only the exact address of listed resolves; 0 or an address a few bytes off gives null.
  const ST_JOB_NAME* ResolveSelectionNotice(std::intptr_t wParam) override {
    return wParam == reinterpret_cast<std::intptr_t>(&listed) ? &listed : nullptr;
  }
  ST_JOB_NAME listed;
};

// A null job is written as "none", so an emptied pane leaves a visible entry, for example
// "Property.ShowJob(none)", instead of looking like a call that never came.
std::string Named(const char* what, const ST_JOB_NAME* job) {
  return std::string(what) + "(" + (job ? job->strJobName : "none") + ")";
}

struct FakeProperties : IJobPropertyView {
  void ShowJob(const ST_JOB_NAME* job) override { g_calls.push_back(Named("Property.ShowJob", job)); }
};

// The timer calls leave no entry in the log, so the expected lists neither require nor forbid
// them.
struct FakeMailboxReport : IMailboxReportPane {
  wxWindow* Window() override { return nullptr; }
  void ShowJob(const ST_JOB_NAME* job) override { g_calls.push_back(Named("MailboxReport.ShowJob", job)); }
  void RefreshReport() override { g_calls.push_back("MailboxReport.RefreshReport"); }
  void StopTimer() override {}
  void StartTimer() override {}
};

// ShowMailboxFolders and StopTimer leave no entry; only a refresh of this pane can be checked
// through the log.
struct FakeFolderReport : IFolderReportPane {
  wxWindow* Window() override { return nullptr; }
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void RefreshReport() override { g_calls.push_back("FolderReport.RefreshReport"); }
  void StopTimer() override {}
};

class BackupJobsRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    jobs_.listed.strJobName = "Nightly";
    routes_.jobs = &jobs_;
    routes_.properties = &properties_;
    routes_.mailboxReport = &mailbox_;
    routes_.folderReport = &folder_;
    routes_.ensureScheduler = [] { g_calls.push_back("EnsureScheduler"); };
    routes_.showHelp = [] { g_calls.push_back("Help"); };
  }
  // Clears the log first, so the result holds the calls of this one command. Every route must
  // return 0, even one that reaches no target. The check is an EXPECT because gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  std::vector<std::string> Route(std::intptr_t wParam, std::intptr_t lParam) {
    g_calls.clear();
    EXPECT_EQ(RouteBackupJobsCommand(routes_, wParam, lParam), 0);
    return g_calls;
  }

  FakeJobs jobs_;
  FakeProperties properties_;
  FakeMailboxReport mailbox_;
  FakeFolderReport folder_;
  // Holds plain pointers to the fakes above, which are declared first and therefore destroyed
  // after it.
  BackupJobsRoutes routes_;
};

// The rows give lParam before wParam, while Route takes wParam first.
TEST_F(BackupJobsRoutingTest, EachSenderReachesItsTarget) {
  const std::intptr_t job = reinterpret_cast<std::intptr_t>(&jobs_.listed);
  const std::intptr_t page = 0;  // the page's own strip
  const struct {
    std::intptr_t lParam;
    std::intptr_t wParam;
    std::vector<std::string> calls;  // after the scheduler check
  } cases[] = {
      {page, kCmdHelp, {"Help"}},
      {page, kCmdCreateJob, {"CreateJob"}},
      {page, kCmdEditJob, {"EditSelectedJob"}},
      {page, kCmdDeleteJob, {"RemoveSelectedJob"}},
      {page, kCmdStartJob, {"StartSelectedJob"}},
      {page, kCmdStopJob, {"StopSelectedJob"}},
      {page, kCmdForceStopJob, {"ForceStopSelectedJob"}},
      {page, kCmdRefresh, {"RefreshJobList"}},
      {page, 32875, {}},
      {171, kCmdStartJob, {"StartSelectedJob"}},  // any id that is not a pane's is the page's
      {kPaneJobList, kCmdCreateJob, {"CreateJob"}},
      {kPaneJobList, kCmdEditJob, {"EditSelectedJob"}},
      {kPaneJobList, kCmdDeleteJob, {"RemoveSelectedJob"}},
      {kPaneJobList, kCmdStartJob, {}},  // the list's strip has no start
      {kPaneJobList, kCmdHelp, {}},
      {kPaneJobProperty, kCmdCreateJob, {}},
      {kPaneJobProperty, kCmdHelp, {}},
      {kPaneMailboxReport, kCmdReload, {"MailboxReport.RefreshReport"}},
      {kPaneMailboxReport, kCmdHelp, {}},
      {kPaneFolderReport, kCmdReload, {"FolderReport.RefreshReport"}},
      {kPaneFolderReport, kCmdStopJob, {}},
      {kPaneJobSelection, job, {"Property.ShowJob(Nightly)", "MailboxReport.ShowJob(Nightly)"}},
      {kPaneJobSelection, 0, {"Property.ShowJob(none)", "MailboxReport.ShowJob(none)"}},
      // A notice naming an entry the list no longer holds empties both, never reads it.
      {kPaneJobSelection, job + 8, {"Property.ShowJob(none)", "MailboxReport.ShowJob(none)"}},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so an extra, missing or reordered call fails. The row with
    // kPaneJobSelection and job expects EnsureScheduler, Property.ShowJob(Nightly),
    // MailboxReport.ShowJob(Nightly); a row with empty calls expects EnsureScheduler alone.
    std::vector<std::string> expected{"EnsureScheduler"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(Route(c.wParam, c.lParam), expected) << "lParam " << c.lParam << " wParam " << c.wParam;
  }
}

// A null report pane is skipped without stopping the route: the scheduler is still ensured, and a
// selection notice still reaches the properties.
TEST_F(BackupJobsRoutingTest, APageWithoutReportPanesStillRoutesTheRest) {
  routes_.mailboxReport = nullptr;
  routes_.folderReport = nullptr;
  EXPECT_EQ(Route(kCmdReload, kPaneMailboxReport), std::vector<std::string>{"EnsureScheduler"});
  EXPECT_EQ(Route(kCmdReload, kPaneFolderReport), std::vector<std::string>{"EnsureScheduler"});
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(Route(0, kPaneJobSelection), (std::vector<std::string>{"EnsureScheduler", "Property.ShowJob(none)"}));
}


}  // namespace
