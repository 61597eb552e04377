// The report panes' logic over real report files, written with the report manager's own code in
// a private program folder: the runs and their captions, placeholder rows, status texts and
// colours, the refresh timer, the folder report with its write-back, and the failed items.
#include <gtest/gtest.h>

#include "backup_console/reports/FailedItemsReport.h"
#include "backup_console/reports/FolderReportModel.h"
#include "common/html/HtmlReportWriter.h"
#include "backup_console/reports/MailboxReportModel.h"
#include "backup_console/reports/ReportCells.h"
#include "common/JobReportFolder.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/MailboxDetail.h"
#include "common/paths/PathFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ProgramFolderScope;

// A count cell's value; -1 when the cell holds no count.
int32_t Count(const ui::GridModel& grid, ui::RowId row, int col) {
  // The type has to match exactly: a text, a date or an empty cell gives -1, which differs from a
  // real count of 0.
  const ui::CellValue value = grid.GetValue(row, col);
  const auto* n = std::get_if<int32_t>(&value);
  return n ? *n : -1;
}

const ui::Rgb kGreen = ui::RGB(25, 150, 27), kWhite = ui::RGB(255, 255, 255), kBlue = ui::RGB(37, 113, 235),
              kRed = ui::RGB(172, 25, 61);

// The message "x" in most cases shows that these statuses ignore it. Status 5 uses its message and
// falls back to "Error" when it is empty, and an unknown status such as 42 shows its message on
// grey. "Excluded Folder" arrives as a failure but gets the blue of a stopped job instead of red.
TEST(ReportCells, StatusTextsAndColours) {
  const struct {
    int32_t status;
    const char* message;
    const char* text;
    ui::Rgb background;
    ui::Rgb foreground;
  } cases[] = {
      {0, "x", "Job is not Running", kGreen, kWhite},
      {1, "x", "Waiting", ui::RGB(255, 0, 128), kWhite},
      {2, "x", "Running", ui::RGB(255, 255, 0), ui::RGB(0, 0, 0)},
      {3, "x", "Completed", kGreen, kWhite},
      {5, "Network lost", "Network lost", kRed, kWhite},
      {5, "", "Error", kRed, kWhite},
      {5, "Excluded Folder", "Excluded Folder", kBlue, kWhite},
      {6, "x", "Process Stopped by user", kBlue, kWhite},
      {7, "x", "Job exe explicitly closed, or job has been stopped by the user.", kBlue, kWhite},
      {42, "odd", "odd", ui::RGB(128, 128, 128), kWhite},
  };
  for (const auto& c : cases) {
    const ReportStatusLook look = GetReportStatusTextAndColors(c.status, c.message);
    EXPECT_EQ(look.text, c.text) << c.status;
    EXPECT_EQ(look.background, c.background) << c.status;
    EXPECT_EQ(look.foreground, c.foreground) << c.status;
  }
}

// A zero date means "not set" and shows blank, as does one too large to convert. In a caption the
// underscores of the folder name become colons, and an empty run name stands for a job that has
// not started.
TEST(ReportCells, DatesCaptionsAndFolderPaths) {
  EXPECT_EQ(ui::CellText(CMyBCGPGridDateTimeItem(0.0).value), "");
  EXPECT_EQ(ui::CellText(CMyBCGPGridDateTimeItem(1e12).value), "");  // beyond the calendar
  EXPECT_EQ(ui::CellText(CMyBCGPGridDateTimeItem(COleDateTime(2024, 3, 5, 14, 7, 0).m_dt).value),
            "Tue 03/05/2024 02:07 PM");
  EXPECT_EQ(MakeRunCaption("12-17-2026 10_15_30", "Nightly"), "Job \"Nightly\" backup at \"12-17-2026 10:15:30\"");
  EXPECT_EQ(MakeRunCaption("", "Nightly"), "Job \"Nightly\" Waiting to Start");
  EXPECT_EQ(GetFolderDisplayPath("Top<<VSFOLDERTag>>Inbox<<VSFOLDERTag>>A"), "Top\\Inbox\\A");
}

// A private program folder with one job, its mailboxes and the runs the test writes.
class ReportFixture : public ::testing::Test {
 protected:
  // Creates the identities but writes no file: each test chooses whether the job has a definition
  // (SaveJob), runs (WriteRun), both or neither. keys[0] belongs to Ann and keys[1] to Bob in the
  // definition, and the records must use the same keys to be matched with it.
  void SetUp() override {
    job.strJobName = "Nightly";
    job.strJobId = CreateGUIDText();
    keys = {CreateGUIDText(), CreateGUIDText()};
  }

  // The definition is the source of the placeholder rows, so a test that skips this call gets
  // none.
  void SaveJob() {
    JobDefinition definition;
    definition.header.strJobName = job.strJobName;
    definition.header.strJobId = job.strJobId;
    const char* mails[] = {"ann@x.com", "bob@x.com"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto m = std::make_unique<ST_MAILBOX_DETAIL>();
      m->strDisplayName = std::string("Mailbox ") + mails[i];
      m->strEmailAddress = mails[i];
      m->strMailboxKey = keys[i];
      definition.mailboxes.push_back(std::move(m));
    }
    std::string error;
    ASSERT_TRUE(SaveJobFile(job.strJobId, definition, error)) << error;
  }

  // Creates the folder as well as naming it, so a call whose result is ignored still leaves an
  // empty run folder on disk.
  std::string RunFolder(const std::string& run) { return CreateFolderChain(GetJobReportFolder(job.strJobId), run); }

  // The four counts differ so that a mixed-up column shows, and they add up to the total 10 + 2 +
  // 3 + 4 = 19. The end date is left unset and has to show as blank.
  static std::unique_ptr<ST_MAILBOX_REPORT_DETAIL> Record(const std::string& key, const std::string& mail,
                                                          int32_t status, const std::string& message = "") {
    auto r = std::make_unique<ST_MAILBOX_REPORT_DETAIL>();
    r->strMailbox[0] = "Mailbox " + mail;
    r->strMailbox[3] = mail;
    r->strMailboxKey = key;
    r->nExported = 10;
    r->nFailed = 2;
    r->nFiltered = 3;
    r->nAlreadyExported = 4;
    r->nStatus = status;
    r->strMessage = message;
    r->dtStart = COleDateTime(2026, 12, 17, 10, 15, 30).m_dt;
    return r;
  }

  // Takes the records by value because they are moved into the report. Writing the same run again
  // replaces its report, which is how the timer test plays a run that goes on.
  void WriteRun(const std::string& run, std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> records) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    for (auto& r : records) report.mailboxes.push_back(std::move(r));
    std::string error;
    ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(RunFolder(run)), report, error)) << error;
  }

  ProgramFolderScope programFolder;
  ST_JOB_NAME job;
  std::vector<std::string> keys;
};

// Drives the model without a window or a real timer: the hooks collect the requests to the folder
// pane, count the timer calls, and answer from `running` whether the job's programs run. Time
// passes when a test calls OnTimer.
class MailboxReportTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    MailboxReportModel::Hooks hooks;
    hooks.showMailboxFolders = [this](const MailboxFoldersRequest& r) { requests.push_back(r); };
    hooks.jobProgramsRun = [this](const std::string&) { return running; };
    // Nothing is scheduled here; the counters are the evidence. A read kills the timer and sets it
    // again, so the number of kills also tells how often the reports were read.
    hooks.setTimer = [this] { ++timersSet; };
    hooks.killTimer = [this] { ++timersKilled; };
    model = std::make_unique<MailboxReportModel>(grid, hooks);
    model->SetupColumns();
  }

  // Rows as "caption | email | status" in the order the grid shows them.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    // Uses the display order, so a test that compares the result without sorting also checks the
    // order of the rows.
    for (ui::RowId row : grid.GetOrderedRows()) {
      out.push_back(grid.GetText(row, kMbColRun) + " | " + grid.GetText(row, kMbColEmail) + " | " +
                    grid.GetText(row, kMbColStatus));
    }
    return out;
  }

  // A mailbox has a row in each run it took part in, so its address alone is ambiguous. `run` is
  // the folder name with underscores, not the caption shown on the group line.
  ui::RowId RowOf(const std::string& email, const std::string& run) {
    return grid.FindRow({{kMbColEmail, email}, {kMbColRunName, run}});
  }

  // The model works on this grid, so the grid is declared first and destroyed last.
  ui::GridModel grid;
  std::unique_ptr<MailboxReportModel> model;
  std::vector<MailboxFoldersRequest> requests;
  bool running = false;
  int timersSet = 0;
  int timersKilled = 0;
};

TEST_F(MailboxReportTest, EveryRunIsAGroupOfItsMailboxes) {
  SaveJob();
  auto first = Record(keys[0], "ann@x.com", kReportStatusCompleted);
  // Blank padding and an empty entry test the joining of the paths: the empty one leaves no gap,
  // and the cell reads "/b/a.pst , /b/b.pst".
  first->backupFiles = {"  /b/a.pst ", "", "/b/b.pst"};
  // Slot 6 is the mailbox type. Bob's record leaves it empty and shows "User Mailbox" instead.
  first->strMailbox[6] = "Archive";
  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> run1;
  run1.push_back(std::move(first));
  run1.push_back(Record(keys[1], "bob@x.com", kReportStatusFailed, ""));
  WriteRun("12-16-2026 22_00_05", std::move(run1));
  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> run2;
  run2.push_back(Record(keys[0], "ann@x.com", kReportStatusRunning));
  run2.push_back(Record("", "nokey@x.com", kReportStatusRunning));  // never shown
  WriteRun("12-17-2026 10_15_30", std::move(run2));
  RunFolder("ExportDB");  // a folder without a job report adds nothing

  model->ShowJob(&job);

  // Sorted because this test is about which rows exist, not about the order in which the runs are
  // listed.
  std::vector<std::string> shown = Shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Job \"Nightly\" backup at \"12-16-2026 22:00:05\" | ann@x.com | Completed",
                       "Job \"Nightly\" backup at \"12-16-2026 22:00:05\" | bob@x.com | Error",
                       "Job \"Nightly\" backup at \"12-17-2026 10:15:30\" | ann@x.com | Running",
                   }));
  EXPECT_EQ(model->Runs().size(), 2u);
  const ui::RowId ann = RowOf("ann@x.com", "12-16-2026 22_00_05");
  EXPECT_EQ(grid.GetText(ann, kMbColFiles), "/b/a.pst , /b/b.pst");
  EXPECT_EQ(grid.GetText(ann, kMbColType), "Archive");
  EXPECT_EQ(Count(grid, ann, kMbColTotal), 19);
  // The run folder is named for 12-16 but the cell shows 12/17: the start comes from the record,
  // not from the folder name.
  EXPECT_EQ(grid.GetText(ann, kMbColStart), "Thu 12/17/2026 10:15 AM");
  EXPECT_EQ(grid.GetText(ann, kMbColEnd), "");
  EXPECT_EQ(grid.GetText(ann, kMbColKey), keys[0]);
  const ui::RowId bob = RowOf("bob@x.com", "12-16-2026 22_00_05");
  EXPECT_EQ(grid.GetText(bob, kMbColType), "User Mailbox");
  ui::Cell status;
  // The colour is part of the cell, not of its text, so the whole cell is fetched. Bob failed
  // without a message, which gives "Error" on red.
  ASSERT_TRUE(grid.GetCell(bob, kMbColStatus, status));
  EXPECT_EQ(status.background, kRed);

  // A refresh updates the rows in place.
  model->RefreshReport();
  // Still three rows: the existing ones were found again instead of added twice, and the record
  // without a key stays out.
  EXPECT_EQ(grid.GetRowCount(), 3u);
}

TEST_F(MailboxReportTest, PlaceholdersWaitUntilTheFirstRecordOfTheirMailbox) {
  SaveJob();
  model->ShowJob(&job);
  // With a definition and no run, the mailboxes appear in the order of the definition, with the
  // look of status 0.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Job \"Nightly\" Waiting to Start | ann@x.com | Job is not Running",
                                               "Job \"Nightly\" Waiting to Start | bob@x.com | Job is not Running"}));
  ui::Cell status;
  ASSERT_TRUE(grid.GetCell(grid.GetRowAt(0), kMbColStatus, status));
  EXPECT_EQ(status.background, kGreen);

  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> run;
  run.push_back(Record(keys[0], "ann@x.com", kReportStatusWaiting));
  WriteRun("12-17-2026 10_15_30", std::move(run));
  // Ann's first record, even one that is just waiting, removes her placeholder, while Bob keeps
  // his because the run has nothing for him yet.
  model->RefreshReport();
  std::vector<std::string> shown = Shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Job \"Nightly\" Waiting to Start | bob@x.com | Job is not Running",
                                             "Job \"Nightly\" backup at \"12-17-2026 10:15:30\" | ann@x.com | Waiting"}));

  // Selecting the job again starts from the runs only.
  model->ShowJob(&job);
  // Placeholders are made when a job is selected that has no runs. Now one exists, so Bob, who has
  // no record in it, is gone.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Job \"Nightly\" backup at \"12-17-2026 10:15:30\" | ann@x.com | Waiting"}));
}

TEST_F(MailboxReportTest, AJobWithoutDefinitionOrRunsShowsNothing) {
  // The job has a name and an id but no file on disk, so there is neither a run nor a definition
  // to make placeholders from.
  model->ShowJob(&job);
  EXPECT_EQ(grid.GetRowCount(), 0u);
  // A null job is a valid call: it clears the pane and leaves the model without a job.
  model->ShowJob(nullptr);
  EXPECT_EQ(grid.GetRowCount(), 0u);
  EXPECT_FALSE(model->HasJob());
}

// The pane follows every run of the shown job, whoever started it: while the job's programs run
// it reads the reports at every tick, otherwise only when a run came or a report changed, so a run
// the scheduler started shows without a click and an idle job costs no reading.
TEST_F(MailboxReportTest, FollowsEveryRunOfTheJobWhoeverStartsIt) {
  SaveJob();
  model->ShowJob(&job);
  EXPECT_EQ(model->TimerState(), kMailboxReportTimer) << "the pane follows an idle job too";
  EXPECT_EQ(timersSet, 1);
  const auto reads = [this] { return timersKilled; };  // every read kills the timer and sets it again

  // Nothing changed: the tick reads nothing.
  int before = reads();
  // True although nothing was read: the tick counts as handled and the timer goes on.
  EXPECT_TRUE(model->OnTimer());
  EXPECT_EQ(reads(), before);
  EXPECT_EQ(Shown().size(), 2u);

  // A run the scheduler started: its records show at the next tick, in place of the placeholders.
  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> run;
  run.push_back(Record(keys[0], "ann@x.com", kReportStatusRunning));
  run.push_back(Record(keys[1], "bob@x.com", kReportStatusRunning));
  WriteRun("12-17-2026 10_15_30", std::move(run));
  EXPECT_TRUE(model->OnTimer());
  // Both mailboxes have records, so both placeholders are gone after a single tick, with `running`
  // still false: the new run alone caused the read.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Job \"Nightly\" backup at \"12-17-2026 10:15:30\" | ann@x.com | Running",
                                               "Job \"Nightly\" backup at \"12-17-2026 10:15:30\" | bob@x.com | Running"}));

  // Its programs run: every tick reads.
  running = true;
  before = reads();
  EXPECT_TRUE(model->OnTimer());
  EXPECT_TRUE(model->OnTimer());
  // No file changed between the two ticks, so the reads come from the running programs alone.
  EXPECT_EQ(reads(), before + 2);

  // The report manager finished the report after the last read, as the runner went: the change
  // of the file (of the same size) is seen and read.
  running = false;
  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> done;
  done.push_back(Record(keys[0], "ann@x.com", kReportStatusCompleted));
  done.push_back(Record(keys[1], "bob@x.com", kReportStatusCompleted));
  // Going from 10 to 11 changes the content but not the length of the file, so a comparison of
  // sizes alone would miss it.
  done.front()->nExported = 11;
  WriteRun("12-17-2026 10_15_30", std::move(done));
  EXPECT_TRUE(model->OnTimer());
  EXPECT_EQ(Count(grid, RowOf("ann@x.com", "12-17-2026 10_15_30"), kMbColExported), 11);
  EXPECT_EQ(grid.GetText(RowOf("bob@x.com", "12-17-2026 10_15_30"), kMbColStatus), "Completed");
  before = reads();
  // The changed report counts as known once it is read, so the next tick is idle again.
  EXPECT_TRUE(model->OnTimer());
  EXPECT_EQ(reads(), before);

  // The view stops the timer on another tab; the page's destruction disables it for good.
  model->StopTimer();
  EXPECT_EQ(model->TimerState(), kTimerStopped);
  // A stopped timer can be started again, unlike the disabled one below.
  model->StartRefreshTimer();
  EXPECT_EQ(model->TimerState(), kMailboxReportTimer);
  model->Disable();
  // With the programs running the model would have every reason to set its timer, so an unchanged
  // count shows that Disable outranks both the refresh and an explicit start.
  running = true;
  const int set = timersSet;
  model->RefreshReport();
  model->StartRefreshTimer();
  EXPECT_EQ(model->TimerState(), kTimerDisabled);
  EXPECT_EQ(timersSet, set);
}

TEST_F(MailboxReportTest, TheSelectedMailboxGoesToTheFolderPane) {
  SaveJob();
  std::vector<std::unique_ptr<ST_MAILBOX_REPORT_DETAIL>> run;
  run.push_back(Record(keys[1], "bob@x.com", kReportStatusStopped));
  WriteRun("12-17-2026 10_15_30", std::move(run));
  model->ShowJob(&job);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().key, "");  // the job's selection first empties the folder pane

  // Clicking in the grid model changes the selection but tells nobody, so the test reports it to
  // the model itself.
  grid.ClickRow(RowOf("bob@x.com", "12-17-2026 10_15_30"), false, false);
  model->OnSelectionChanged();
  const MailboxFoldersRequest& r = requests.back();
  EXPECT_EQ(r.key, keys[1]);
  EXPECT_EQ(r.jobName, "Nightly");
  EXPECT_EQ(r.mailboxName, "bob@x.com");
  EXPECT_EQ(r.runFolder, RunFolder("12-17-2026 10_15_30"));
  // The status travels as the displayed text, not as a number; the folder model works out from
  // this text what to do with unfinished folders.
  EXPECT_EQ(r.mailboxStatusText, "Process Stopped by user");
  EXPECT_FALSE(r.keep);

  model->RefreshReport();
  EXPECT_EQ(requests.back().key, keys[1]);
  // A refresh repeats the request for the same mailbox with `keep` set, which lets the folder pane
  // update its rows; a fresh selection, without it, makes the pane start over.
  EXPECT_TRUE(requests.back().keep);
}

class FolderReportTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    model.SetupColumns();
    // The run folder has to exist before a folder report can be saved in it.
    run = RunFolder("12-17-2026 10_15_30");
  }

  // The exported count is fixed at 5, so a folder's total is 5 plus the failed count given.
  static std::unique_ptr<ST_FOLDER_REPORT_DETAIL> Folder(const std::string& path, int32_t status,
                                                         const std::string& message = "", int32_t failed = 0) {
    auto f = std::make_unique<ST_FOLDER_REPORT_DETAIL>();
    f->strFolderPath = path;
    f->strBackupFile = "/b/ann.pst";
    f->nExported = 5;
    f->nFailed = failed;
    f->nStatus = status;
    f->strMessage = message;
    return f;
  }

  void WriteFolders(std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> folders) {
    FolderReportList list;
    for (auto& f : folders) list.push_back(std::move(f));
    std::string error;
    ASSERT_TRUE(SaveFolderReportFile(GetFolderReportFilePath(run, keys[0]), list, error)) << error;
  }

  // Reads from disk and not through the model, so it shows what the write-back really left. It
  // uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
  FolderReportList ReadBack() {
    FolderReportList list;
    std::string error;
    EXPECT_TRUE(LoadFolderReportFile(GetFolderReportFilePath(run, keys[0]), list, error)) << error;
    return list;
  }

  // By default this acts as a new selection; `keep` makes it the repeated request of a refresh.
  void Show(const std::string& status, bool keep = false) {
    model.ShowMailboxFolders({keys[0], "Nightly", "ann@x.com", run, keep, status});
  }

  ui::GridModel grid;
  // Built from `grid` by its initializer, so the grid has to stay declared above it.
  FolderReportModel model{grid};
  std::string run;
};

TEST_F(FolderReportTest, AnEndedMailboxGivesUnfinishedFoldersItsStatus) {
  // Each case pairs the mailbox's status text with one folder's state, then gives the state
  // expected in the file and the text expected on screen. Texts of known end states map to their
  // status with no message. Other text, such as "Network lost", makes the folder failed and
  // becomes its message.
  const struct {
    const char* mailboxStatus;
    int32_t folderStatus;
    const char* folderMessage;
    int32_t expectedStatus;
    const char* expectedMessage;
    const char* shown;
  } cases[] = {
      {"Completed", kReportStatusRunning, "", kReportStatusCompleted, "", "Completed"},
      {"Error", kReportStatusWaiting, "", kReportStatusFailed, "Error", "Error"},
      {"Network lost", kReportStatusRunning, "", kReportStatusFailed, "Network lost", "Network lost"},
      {"Process Stopped by user", kReportStatusWaiting, "", kReportStatusStopped, "", "Process Stopped by user"},
      {"Job exe explicitly closed, or job has been stopped by the user.", kReportStatusRunning, "",
       kReportStatusClosed, "", "Job exe explicitly closed, or job has been stopped by the user."},
      // Nothing to carry over: the mailbox still works, or its text is blank.
      {"Running", kReportStatusRunning, "", kReportStatusRunning, "", "Running"},
      {"Waiting", kReportStatusWaiting, "", kReportStatusWaiting, "", "Waiting"},
      {"  ", kReportStatusRunning, "", kReportStatusRunning, "", "Running"},
      // A folder that has its own final state keeps it.
      {"Completed", kReportStatusFailed, "Excluded Folder", kReportStatusFailed, "Excluded Folder", "Excluded Folder"},
      {"Error", kReportStatusCompleted, "", kReportStatusCompleted, "", "Completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mailboxStatus + std::string(" / ") + std::to_string(c.folderStatus));
    std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> folders;
    folders.push_back(Folder("Top<<VSFOLDERTag>>Inbox", c.folderStatus, c.folderMessage));
    WriteFolders(std::move(folders));
    // A new selection each time, so the row of the case before is dropped and the count stays at
    // 1.
    Show(c.mailboxStatus);
    ASSERT_EQ(grid.GetRowCount(), 1u);
    const ui::RowId row = grid.GetRowAt(0);
    EXPECT_EQ(grid.GetText(row, kFdColStatus), c.shown);
    EXPECT_EQ(grid.GetText(row, kFdColName), "Top\\Inbox");
    EXPECT_TRUE(model.LastWriteError().empty()) << model.LastWriteError();
    FolderReportList file = ReadBack();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file.front()->nStatus, c.expectedStatus);
    EXPECT_EQ(file.front()->strMessage, c.expectedMessage);
  }
  // The mailbox's status is carried over by the refresh of its selection only: a later refresh
  // leaves a waiting folder as the report manager wrote it.
  std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> folders;
  folders.push_back(Folder("Top<<VSFOLDERTag>>Sent", kReportStatusWaiting));
  WriteFolders(std::move(folders));
  // The last case showed the mailbox as "Error". If that status were still applied, this waiting
  // folder would be written back as failed.
  model.RefreshReport();
  EXPECT_EQ(ReadBack().front()->nStatus, kReportStatusWaiting);
}

TEST_F(FolderReportTest, RowsAreUpdatedInPlaceOrStartedAfresh) {
  std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> folders;
  folders.push_back(Folder("Top<<VSFOLDERTag>>Inbox", kReportStatusRunning, "", 0));
  folders.push_back(Folder("Top<<VSFOLDERTag>>Sent", kReportStatusRunning, "", 1));
  WriteFolders(std::move(folders));
  Show("Running");
  ASSERT_EQ(grid.GetRowCount(), 2u);
  // The row id is the test's means of telling an update from a rebuild: an updated row keeps its
  // id, a rebuilt one gets another.
  const ui::RowId inbox = grid.GetRowAt(0);
  ui::Cell failed;
  ASSERT_TRUE(grid.GetCell(inbox, kFdColFailed, failed));
  // Inbox has no failed items at this point, so the cell has its button whatever the count.
  // Read-only concerns typing into the cell; the button still works.
  EXPECT_TRUE(failed.button);
  EXPECT_TRUE(failed.readOnly);

  // The mailbox pane's refresh with the same mailbox selected: updated in place.
  std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> later;
  later.push_back(Folder("Top<<VSFOLDERTag>>Inbox", kReportStatusCompleted, "", 3));
  later.push_back(Folder("Top<<VSFOLDERTag>>Sent", kReportStatusRunning, "", 1));
  WriteFolders(std::move(later));
  Show("Running", true);
  ASSERT_EQ(grid.GetRowCount(), 2u);
  EXPECT_EQ(grid.GetRowAt(0), inbox);
  EXPECT_EQ(Count(grid, inbox, kFdColFailed), 3);
  // 5 exported plus 3 failed: the total is worked out again when a row is updated.
  EXPECT_EQ(Count(grid, inbox, kFdColTotal), 8);
  // Updating a count must not replace the cell with a plain one, or the button would be lost at
  // the first refresh.
  ASSERT_TRUE(grid.GetCell(inbox, kFdColFailed, failed));
  EXPECT_TRUE(failed.button);

  // A new selection, even of the same mailbox, starts afresh.
  Show("Running", false);
  EXPECT_EQ(grid.GetRowCount(), 2u);
  // The content is unchanged, so the different id alone shows that the rows were removed and made
  // again.
  EXPECT_NE(grid.GetRowAt(0), inbox);

  // A key that is not a mailbox key names no file.
  model.ShowMailboxFolders({"../../x", "Nightly", "ann@x.com", run, false, "Completed"});
  EXPECT_EQ(grid.GetRowCount(), 0u);
  // The title is built from the names in the request, so it follows the new selection even when no
  // rows could be loaded.
  EXPECT_EQ(model.ExportTitle(), "Folder Backup Report of \"ann@x.com\" of \"Nightly\"");
}

TEST_F(FolderReportTest, FailedItemsOfAFolder) {
  const std::string log = NewFailedItemLogPath(run);
  FailedItemList index;
  index.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
  index.back()->strText1 = "Top<<VSFOLDERTag>>Inbox";
  index.back()->strText2 = log;
  index.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
  index.back()->strText1 = "Top<<VSFOLDERTag>>Elsewhere";
  // This log lies outside the run folder. The entry is well formed and its folder matches, so a
  // refusal can only be due to where the log is.
  index.back()->strText2 = "/etc/passwd";
  FailedItemList items;
  for (const char* subject : {"Budget <2027>", ""}) {
    items.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
    items.back()->strText1 = subject;
    items.back()->strText2 = std::string("too large: ") + subject;
  }
  std::string error;
  ASSERT_TRUE(SaveFailedItemList(GetFailedItemPathFile(run, keys[0]), index, error)) << error;
  ASSERT_TRUE(SaveFailedItemList(log, items, error)) << error;

  // The second case shows how loosely a source may match: blanks around the folder path, its
  // letter case and a slash after the run folder make no difference. The second key has no index
  // in this run, and an empty folder path or run folder finds nothing.
  const struct {
    FailedItemsSource source;
    bool found;
  } cases[] = {
      {{"Top<<VSFOLDERTag>>Inbox", run, keys[0]}, true},
      {{"  top<<VSFOLDERTag>>INBOX ", run + "/", keys[0]}, true},
      {{"Top<<VSFOLDERTag>>Sent", run, keys[0]}, false},
      {{"Top<<VSFOLDERTag>>Elsewhere", run, keys[0]}, false},  // a log outside the run
      {{"Top<<VSFOLDERTag>>Inbox", run, keys[1]}, false},
      {{"", run, keys[0]}, false},
      {{"Top<<VSFOLDERTag>>Inbox", "", keys[0]}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.folderPath + " " + c.source.runFolder);
    std::vector<FailedItemRow> rows;
    EXPECT_EQ(LoadFailedItems(c.source, rows), c.found);
    if (!c.found) continue;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].subject, "Budget <2027>");
    // The fallback replaces the empty subject alone; the error text is passed on as it was
    // written.
    EXPECT_EQ(rows[1].subject, "Unknown Subject");
    EXPECT_EQ(rows[1].error, "too large: ");
  }

  // The button of a folder row: no failed items means no dialog.
  std::vector<std::unique_ptr<ST_FOLDER_REPORT_DETAIL>> folders;
  folders.push_back(Folder("Top<<VSFOLDERTag>>Inbox", kReportStatusCompleted, "", 2));
  folders.push_back(Folder("Top<<VSFOLDERTag>>Sent", kReportStatusCompleted, "", 0));
  WriteFolders(std::move(folders));
  Show("Completed");
  // The row is found by the stored path with its tags, not by the displayed "Top\Inbox". Inbox has
  // a failed count of 2 and Sent has 0, so one request reports items and the other does not.
  const FailedItemsRequest inbox = model.FailedItemsOf(grid.FindRow({{kFdColPath, "Top<<VSFOLDERTag>>Inbox"}}));
  EXPECT_TRUE(inbox.any);
  EXPECT_EQ(inbox.runFolder, run);
  EXPECT_EQ(inbox.mailboxKey, keys[0]);
  EXPECT_FALSE(model.FailedItemsOf(grid.FindRow({{kFdColPath, "Top<<VSFOLDERTag>>Sent"}})).any);
}

TEST(FailedItemsReport, HeadingAndTitle) {
  EXPECT_EQ(FailedItemsHeading("Top<<VSFOLDERTag>>Inbox"), "Folder Name:  \"Top\\Inbox\"");
  const std::string title = FailedItemsTitle();
  // Searching backwards from position 0 can match at the very start alone, which makes this a test
  // of the prefix.
  EXPECT_EQ(title.rfind("Failed Item Report at \"", 0), 0u) << title;
  // The title holds the current time, so its text cannot be compared. Its length can: day names
  // have three letters and numbers are padded with zeros, so each date is as long as the sample.
  EXPECT_EQ(title.size(), std::string("Failed Item Report at \"Thu 12/17/2026 10:15 AM\"").size()) << title;
}

}  // namespace
