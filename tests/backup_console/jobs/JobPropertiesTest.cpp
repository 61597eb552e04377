// The job property list of a real job file: every section, the rows that appear only for some jobs,
// the sizes of the backup directory on disk, and what an unreadable job shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backup_console/jobs/JobProperties.h"
#include "common/schedule/ScheduleDescription.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/win/Files.h"
#include "platform/win/OleDateTime.h"
#include "tests/backup_console/jobs/JobsTestWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace job_property_groups;

// Every row as "group|label|value", in list order.
std::vector<std::string> Rows(const ui::PropertyListModel& model) {
  // Values are flattened to text here, so the type of a value and the editable flag are lost; the
  // first test checks those on the model itself.
  std::vector<std::string> rows;
  for (const auto& group : model.GetGroups())
    for (const auto& row : group.rows) rows.push_back(group.caption + "|" + row.label + "|" + ui::PropertyText(row.value));
  return rows;
}

// A group without rows still appears in this list, though it would leave no line in Rows.
std::vector<std::string> GroupCaptions(const ui::PropertyListModel& model) {
  std::vector<std::string> captions;
  for (const auto& group : model.GetGroups()) captions.push_back(group.caption);
  return captions;
}

// Builds a job in memory, sends it through the job file and reads the property list back. The
// members are public because the case table's lambdas reach them through a JobPropertiesTest
// reference, which protected access would refuse inside a derived test.
class JobPropertiesTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The expected backup size comes from these files: 2048 + 1024 = 3072 bytes, shown as 3 KB.
    // The PST in the subfolder counts in spite of its upper-case extension, while the 5000 bytes
    // of notes.txt must stay out.
    testing_support::WriteFileText(backup_ / "a.pst", std::string(2048, 'x'));
    win::CreateDirectory(backup_ / "sub");
    testing_support::WriteFileText(backup_ / "sub/b.PST", std::string(1024, 'x'));
    testing_support::WriteFileText(backup_ / "notes.txt", std::string(5000, 'x'));
  }
  // A job with every section filled.
  void Fill(JobDefinition& job) {
    job.header.strJobName = "Nightly";
    job.header.strJobId = CreateGUIDText();
    job.header.strProjectId = jobs_test::kProjectId;
    job.header.dtCreated = COleDateTime(2025, 3, 3, 9, 5, 0).m_dt;
    job.header.dtModified = COleDateTime(2025, 11, 5, 14, 3, 0).m_dt;
    job.backupDirectory.strName = "Archive";
    job.backupDirectory.strPath = backup_.path();
    job.itemFilter.bClassesOn = true;
    job.itemFilter.bClassesInclude = true;
    // The empty class in the middle must vanish from the joined text, which is expected as
    // "IPM.Note;IPM.Contact" with a single separator.
    job.itemFilter.messageClasses = {"IPM.Note", "", "IPM.Contact"};
    job.itemFilter.bFoldersOn = true;
    // Folders are excluded while classes are included, so a row that took the other filter's flag
    // would show.
    job.itemFilter.bFoldersInclude = false;
    job.itemFilter.folderNames = {"Inbox", "Sent"};
    // The empty kind is expected to read "User Mailbox", a filled one to appear as it stands. The
    // address follows the same choice: user@ for the first, archive@ for the second.
    for (const char* kind : {"", "Archive Mailbox"}) {
      job.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
      job.mailboxes.back()->strEmailAddress = std::string(*kind ? "archive" : "user") + "@example.org";
      job.mailboxes.back()->strMailboxKind = kind;
    }
    // Four different numbers, so that two swapped thread or attempt rows cannot go unnoticed.
    job.settings.nMailboxThreads = 4;
    job.settings.nItemThreads = 2;
    job.settings.nOffice365Attempts = 7;
    job.settings.nMapiAttempts = 3;
    job.settings.nSplitUnit = kSplitUnitGigabytes;
    job.settings.nSplitSize = 20;
  }
  // Writes a daily schedule at 9:00 into the program's schedule folder and returns the path for
  // the job header. The record stays in schedule_, so a test can build the expected description
  // from the same data. A lastRun of 0.0 means the schedule has not run.
  std::string SaveSchedule(double lastRun) {
    schedule_.kind = kScheduleDaily;
    schedule_.frequency.startTime = COleDateTime(2025, 1, 1, 9, 0, 0).m_dt;
    schedule_.duration.startDate = COleDateTime(2025, 1, 1, 0, 0, 0).m_dt;
    // With no end date the schedule cannot run out, so there is a next run whatever the day of the
    // test.
    schedule_.duration.noEndDate = 1;
    schedule_.lastRun = lastRun;
    const std::string path = CreateFolderChain(program_.path(), kScheduleFolderName) + "/" + CreateGUIDText() + ".dat";
    std::string error;
    EXPECT_TRUE(SaveScheduleFile(path, schedule_, error)) << error;
    return path;
  }
  // The entry gets just a name and an identifier, so ShowJobProperties has to find the rest in the
  // job file that SaveJob wrote. Each call also adds the job to the list file.
  ui::PropertyListModel Show(JobDefinition& job) {
    jobs_test::SaveJob(job);
    ST_JOB_NAME entry;
    entry.strJobName = job.header.strJobName;
    entry.strJobId = job.header.strJobId;
    ui::PropertyListModel model;
    ShowJobProperties(model, &entry);
    return model;
  }

  testing_support::ProgramFolderScope program_;
  testing_support::TempDir backup_;
  ScheduleRecord schedule_;
};

TEST_F(JobPropertiesTest, AJobFileShowsEverySectionInOrder) {
  // The account kind matters: with a single user the project section has a Connection URL row,
  // which the next test expects to be missing for multiple users.
  jobs_test::SaveProject(kProjectAccountSingleUser);
  JobDefinition job;
  Fill(job);
  job.header.strScheduleFilePath = SaveSchedule(0.0);
  const auto model = Show(job);
  EXPECT_EQ(GroupCaptions(model),
            (std::vector<std::string>{kGeneral, kProject, kBackupDirectory, kFilter, kMailboxes, kSchedule, kThreadCount}));
  std::vector<std::string> rows = Rows(model);
  // The free space depends on the disk; its form does not.
  const std::string freeSpace = model.Find(kBackupDirectory, "Directory Size") ? ui::PropertyText(model.Find(kBackupDirectory, "Directory Size")->value) : "";
  EXPECT_NE(freeSpace.find(" GB free of "), std::string::npos) << freeSpace;
  // The next run moves with the day of the test, so it is enough that there is one.
  const std::string next = ui::PropertyText(model.Find(kSchedule, "Next Run Date")->value);
  EXPECT_NE(next, "None");
  // Takes out the two rows whose values change from run to run, so the others can be compared
  // exactly. The bar after the label keeps the match to that whole label.
  std::erase_if(rows, [](const std::string& row) {
    return row.starts_with(std::string(kBackupDirectory) + "|Directory Size|") ||
           row.starts_with(std::string(kSchedule) + "|Next Run Date|");
  });
  // The profile is empty because Fill leaves it unset, and the date filter reads as processing all
  // items because Fill does not switch it on. Project dates are day numbers whose fraction is the
  // time of day: 45000.5 is noon, 45001.75 is 6 PM.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "General|Job Name|Nightly",
                      "General|Outlook Profile|",
                      "General|Creation Date|Mon 03/03/2025 09:05 AM",
                      "General|Modify Date|Wed 11/05/2025 02:03 PM",
                      "Project Details|Project Name|Contoso",
                      "Project Details|User Name|admin@example.org",
                      "Project Details|Connection URL|https://mail.example.org/",
                      "Project Details|Creation Date|" + COleDateTime(45000.5).Format("%a %m/%d/%Y %I:%M %p"),
                      "Project Details|Modify Date|" + COleDateTime(45001.75).Format("%a %m/%d/%Y %I:%M %p"),
                      "Backup Directory Details|Name|Archive",
                      "Backup Directory Details|Path|" + backup_.path(),
                      "Backup Directory Details|Backup Size|3 KB",
                      "Backup Directory Details|PST Split Size|20 GB",
                      "Filter Details|Message Class|IPM.Note;IPM.Contact",
                      "Filter Details|Message Class I/E|Include",
                      "Filter Details|Date Filter|Processed All Items",
                      "Filter Details|Date Filter I/E|Include",
                      "Filter Details|Folder Filter|Inbox;Sent",
                      "Filter Details|Folder Filter I/E|Exclude",
                      "Backup Mailboxe's List|user@example.org|User Mailbox",
                      "Backup Mailboxe's List|archive@example.org|Archive Mailbox",
                      "Backup Scheduler Details|Scheduler Description|" + DescribeSchedule(schedule_),
                      "Backup Thread Count|Mailbox Thread Count|4",
                      "Backup Thread Count|Item Thread Count|2",
                      "Backup Thread Count|Login Attempt Count|7",
                      "Backup Thread Count|MAPI Object Attempt Count|3",
                  }));
  // As text a number and a string would look the same, so the stored type is checked separately.
  EXPECT_TRUE(std::holds_alternative<int32_t>(model.Find(kThreadCount, "Item Thread Count")->value));
  for (const auto& group : model.GetGroups())
    for (const auto& row : group.rows) EXPECT_FALSE(row.editable) << row.label;
}

TEST_F(JobPropertiesTest, RowsAndSectionsThatOnlySomeJobsHave) {
  // Every case runs with this project; the first one changes nothing in the job and rests on the
  // account kind alone.
  jobs_test::SaveProject(kProjectAccountMultipleUsers);
  const struct {
    const char* what;
    std::function<void(JobDefinition&, JobPropertiesTest&)> change;
    const char* group;
    const char* label;  // nullptr: the whole group
    bool present;
  } cases[] = {
      {"an administrator's project", [](JobDefinition&, JobPropertiesTest&) {}, kProject, "Connection URL", false},
      {"no schedule", [](JobDefinition&, JobPropertiesTest&) {}, kSchedule, nullptr, false},
      {"a schedule file that is gone",
       [](JobDefinition& job, JobPropertiesTest&) { job.header.strScheduleFilePath = "/nonexistent/SchData/x.dat"; },
       kSchedule, nullptr, false},
      {"a schedule that never ran",
       [](JobDefinition& job, JobPropertiesTest& test) { job.header.strScheduleFilePath = test.SaveSchedule(0.0); },
       kSchedule, "Last Run Date", false},
      {"a schedule that ran",
       [](JobDefinition& job, JobPropertiesTest& test) {
         // Differs from the case before only in the last run, which is a date here instead of 0.0;
         // that alone brings the row in.
         job.header.strScheduleFilePath = test.SaveSchedule(COleDateTime(2025, 2, 1, 9, 0, 0).m_dt);
       },
       kSchedule, "Last Run Date", true},
  };
  for (const auto& c : cases) {
    JobDefinition job;
    // Fill comes before the change so that the case has the last word. It sets no schedule path,
    // which is why the "no schedule" case needs no change.
    Fill(job);
    c.change(job, *this);
    const auto model = Show(job);
    if (c.label) {
      EXPECT_EQ(model.Find(c.group, c.label) != nullptr, c.present) << c.what;
    } else {
      const auto captions = GroupCaptions(model);
      EXPECT_EQ(std::find(captions.begin(), captions.end(), c.group) != captions.end(), c.present) << c.what;
    }
  }
}

TEST_F(JobPropertiesTest, FiltersThatAreOffKeepEverything) {
  JobDefinition job;
  Fill(job);
  // The class and folder names from Fill stay in the job, and folders were set to exclude. The
  // switches alone must make the rows read as if nothing were filtered.
  job.itemFilter.bClassesOn = false;
  job.itemFilter.bFoldersOn = false;
  job.itemFilter.bDatesOn = false;
  std::vector<std::string> filterRows;
  // Rows returns strings of its own, so the loop does not depend on the model that Show returned.
  for (const auto& row : Rows(Show(job)))
    if (row.starts_with(kFilter)) filterRows.push_back(row);
  EXPECT_EQ(filterRows, (std::vector<std::string>{
                            "Filter Details|Message Class|Processed All Items",
                            "Filter Details|Message Class I/E|Include",
                            "Filter Details|Date Filter|Processed All Items",
                            "Filter Details|Date Filter I/E|Include",
                            "Filter Details|Folder Filter|Processed All Folders",
                            "Filter Details|Folder Filter I/E|Include",
                        }));
}

TEST_F(JobPropertiesTest, NoJobEmptiesTheListAndAnUnreadableJobShowsAnEmptyJob) {
  ui::PropertyListModel model;
  JobDefinition job;
  Fill(job);
  // Filled first, so that the empty list after the null entry is a change and not the model's
  // initial state.
  FillJobProperties(model, job);
  ShowJobProperties(model, nullptr);
  EXPECT_TRUE(model.GetGroups().empty());

  ST_JOB_NAME missing;
  missing.strJobName = "Gone";
  // A new identifier for which no job file was written, so the load fails.
  missing.strJobId = CreateGUIDText();
  ShowJobProperties(model, &missing);
  // Asserted because the lines below use the result of Find without a check. The name is empty
  // although the entry says "Gone": it comes from the job definition, not from the entry. The
  // login attempts show the default 5, not the 7 of the job filled before.
  ASSERT_NE(model.Find(kGeneral, "Job Name"), nullptr);
  EXPECT_EQ(ui::PropertyText(model.Find(kGeneral, "Job Name")->value), "");
  EXPECT_EQ(ui::PropertyText(model.Find(kGeneral, "Creation Date")->value), "") << "a date never set shows nothing";
  EXPECT_EQ(ui::PropertyText(model.Find(kThreadCount, "Login Attempt Count")->value), "5");

  // A split in megabytes names its unit.
  job.settings.nSplitUnit = kSplitUnitMegabytes;
  // This definition is passed directly and was not saved; 500 in megabytes must read "500 MB",
  // where Fill's 20 in gigabytes read "20 GB".
  job.settings.nSplitSize = 500;
  FillJobProperties(model, job);
  EXPECT_EQ(ui::PropertyText(model.Find(kBackupDirectory, "PST Split Size")->value), "500 MB");
}

}  // namespace
