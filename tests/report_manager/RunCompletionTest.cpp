// The closing pass of a run: every mailbox of the job ends with a final state, taken from the
// runner's state file when the runner finished the mailbox, else status 7 with its times filled.
#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "report_manager/ReportManagerDlg.h"
#include "report_manager/ReportRun.h"
#include "common/paths/PathFunctions.h"
#include "common/reports/RunRecords.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds a run in memory with job mailboxes, report records and state files in different stages,
// runs the closing pass once and checks what each record became. A record that is already final
// stays, one the runner finished takes over the state file, and the others are closed with missing
// times filled in. The second test shows that the pass depends on an accepted run folder.
constexpr double kStart = 46000.25;
constexpr double kEnd = 46000.5;

// Holds for one digit only: 11 zeros plus n make the 12 digits of the last group, so n = 10 would
// break the identifier's form.
std::string Key(int n) { return "{AAAAAAAA-0000-4000-8000-00000000000" + std::to_string(n) + "}"; }

TEST(RunCompletion, UnfinishedMailboxesGetStatus7WithTheirTimesFilled) {
  testing_support::ProgramFolderScope program;
  const std::string jobId = CreateGUIDText();
  const std::string runFolder = CreateFolderChain(GetReportFolderOfJob(jobId), "run");
  CReportRun run(jobId);
  // Has to come before the closing pass, which does nothing on a run without a folder.
  ASSERT_TRUE(run.SetRunFolder(runFolder));
  for (int n = 1; n <= 6; ++n) {
    run.Job().mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
    run.Job().mailboxes.back()->strMailboxKey = Key(n);
    run.Job().mailboxes.back()->strDisplayName = "Postfach " + std::to_string(n);
  }
  run.Job().mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
  run.Job().mailboxes.back()->strMailboxKey = "../../x";  // names nothing: skipped
  // The message "alt" marks what the record held before, so a later check can tell whether the
  // state file's "vom Runner" replaced it.
  auto addRecord = [&](int n, int32_t status, double start, double end) {
    run.Report().mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
    auto& r = *run.Report().mailboxes.back();
    r.strMailboxKey = Key(n);
    r.nStatus = status;
    r.dtStart = start;
    r.dtEnd = end;
    r.strMessage = "alt";
  };
  auto writeState = [&](int n, int32_t status, double start, double end) {
    ST_MAILBOX_RUN_RECORD state;
    state.status = status;
    state.startTime = start;
    state.endTime = end;
    state.failureText.CopyTextToField("vom Runner");
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(GetMailboxRecordPath(runFolder, Key(n)), state, e)) << e;
  };
  addRecord(1, kReportStatusCompleted, kStart, kEnd);  // kept as it is
  // Contradicts the record on purpose: if the pass read this file for a final record, mailbox 1
  // would turn from completed to failed.
  writeState(1, kReportStatusFailed, kStart, kEnd);
  addRecord(2, kReportStatusRunning, kStart, 0);  // the runner finished it
  writeState(2, kReportStatusStopped, kStart, kEnd);
  addRecord(3, kReportStatusRunning, kStart, 0);  // a final state without end time is not taken here
  writeState(3, kReportStatusCompleted, kStart, 0);
  addRecord(4, kReportStatusWaiting, 0, 0);  // never started
  // 5 has no record at all; 6 has a failed record and no state file.
  addRecord(6, kReportStatusFailed, kStart, kEnd);

  // The two clock readings enclose the pass, so a time it filled in must lie between them.
  const double before = ReportNow();
  CloseRemainingMailboxes(run);
  const double after = ReportNow();
  auto record = [&](int n) { return FindMailboxReportByKey(run.Report(), Key(n)); };
  auto isNow = [&](double t) { return t >= before && t <= after; };

  EXPECT_EQ(std::make_tuple(record(1)->nStatus, record(1)->dtEnd, record(1)->strMessage),
            std::make_tuple(kReportStatusCompleted, kEnd, std::string("alt")));
  // Status, end time and message all come from the state file, not just the status.
  EXPECT_EQ(std::make_tuple(record(2)->nStatus, record(2)->dtEnd, record(2)->strMessage),
            std::make_tuple(kReportStatusStopped, kEnd, std::string("vom Runner")));
  // The state file says completed, but its end time is 0, so the mailbox is closed instead. Its
  // known start is kept and only the end is filled in.
  EXPECT_EQ(record(3)->nStatus, kReportStatusClosed);
  EXPECT_EQ(record(3)->dtStart, kStart);
  EXPECT_TRUE(isNow(record(3)->dtEnd));
  EXPECT_EQ(record(4)->nStatus, kReportStatusClosed);
  EXPECT_TRUE(isNow(record(4)->dtStart) && isNow(record(4)->dtEnd));
  ASSERT_NE(record(5), nullptr) << "a mailbox of the job without record gets one";
  EXPECT_EQ(record(5)->strMailbox[0], "Postfach 5");
  EXPECT_EQ(record(5)->nStatus, kReportStatusClosed);
  EXPECT_EQ(std::make_tuple(record(6)->nStatus, record(6)->dtStart), std::make_tuple(kReportStatusFailed, kStart));
  // Five records were added and mailbox 5 gained one; the seventh mailbox, with the unusable key,
  // adds none.
  EXPECT_EQ(run.Report().mailboxes.size(), 6u);
  // The files of mailboxes 1 and 3 go too, although their contents were not used.
  EXPECT_EQ(testing_support::ListNames(runFolder + "/ItemLog"), std::vector<std::string>{}) << "state files taken";
}

TEST(RunCompletion, NothingHappensWithoutARunFolder) {
  testing_support::ProgramFolderScope program;
  CReportRun run(CreateGUIDText());
  run.Job().mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
  run.Job().mailboxes.back()->strMailboxKey = Key(1);
  CloseRemainingMailboxes(run);
  EXPECT_TRUE(run.Report().mailboxes.empty());
  // A folder outside the job's report folder is refused, which leaves the run without one, so
  // saving the report has no target and returns false.
  EXPECT_FALSE(run.SetRunFolder("/tmp/elsewhere"));
  EXPECT_FALSE(run.SaveJobReportLocked());
}

}  // namespace
