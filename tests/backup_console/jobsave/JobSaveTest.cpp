// Finish and the edit sheet's OK write a job that the stores and the scheduler read back, and
// every failure leaves the stores as they were and says so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <thread>

#include "backup_console/jobsave/JobEditSave.h"
#include "backup_console/jobsave/JobFinish.h"
#include "backup_console/jobsave/ScheduleStep.h"
#include "common/control/SchedulerLink.h"
#include "common/paths/PathFunctions.h"
#include "common/records/ProjectList.h"
#include "platform/ui/logic/PropertySheet.h"
#include "platform/win/Files.h"
#include "platform/win/process/NamedMutex.h"
#include "scheduler/SchedulerPass.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ProgramFolderScope;
using testing_support::ReadFileBytes;
using testing_support::RuntimeFolderScope;
using testing_support::WriteFileBytes;

// Checks how a job gets from the wizard or the edit sheet into the stores, using real files in a
// private program folder. EditorSaves writes a temporary schedule, ApplyScheduleChoice takes it
// over and records its path in the job header, and then CJobFinish or SaveEditedJob writes the job
// file and the job list and reports the name and identifier to a callback. The tests read
// everything back with the stores' own load functions. For failures they damage or block one store
// and compare the files byte for byte. The last two tests work in memory alone.
constexpr char kProjectId[] = "{99999999-9999-4999-8999-999999999999}";
// Fixed identifiers, handed to CJobFinish in place of generated ones, so that file paths and list
// contents are known in advance.
constexpr char kFirstId[] = "{11111111-1111-4111-8111-111111111111}";
constexpr char kSecondId[] = "{22222222-2222-4222-8222-222222222222}";

// The defaulted comparison lets a whole list of recorded calls be checked in one expectation,
// order included.
struct Association {
  std::string name, id;
  bool operator==(const Association&) const = default;
};

class JobSaveTest : public ::testing::Test {
 protected:
  // Jobs refer to this project by identifier. Finish is expected to take the project's name from
  // the stored list into the job file, so the list must exist first.
  void SetUp() override {
    ProjectList projects;
    auto project = std::make_unique<ST_PROJECT_NAME>();
    project->strProjectName = "Contoso";
    project->strProjectId = kProjectId;
    projects.projects.push_back(std::move(project));
    std::string error;
    ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), projects, error)) << error;
  }

  // The definition as the pages leave it before Finish.
  static void FillJob(JobDefinition& job, const std::string& name) {
    job.header.strJobName = name;
    job.header.strJobId = CreateGUIDText();  // the job name page's, replaced at Finish
    job.header.strProjectId = kProjectId;
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    mailbox->strDisplayName = "Alice";
    mailbox->strEmailAddress = "alice@example.org";
    mailbox->strMailboxKey = CreateGUIDText();
    job.mailboxes.push_back(std::move(mailbox));
    job.settings.nMailboxThreads = 3;
  }

  // A schedule as the editor saves it into the page's temporary file.
  static std::string EditorSaves(int32_t everyDays) {
    // The number of days marks the schedule: tests pass different values and recognise later which
    // one was stored. A start time of 0.5 is noon.
    ScheduleRecord record;
    record.daily.everyDays = everyDays;
    record.frequency.startTime = 0.5;
    const std::string path = NewScheduleFilePath();
    std::string error;
    // An EXPECT because the function returns a value; gtest allows ASSERT only in functions that
    // return void.
    EXPECT_TRUE(SaveScheduleFile(path, record, error)) << error;
    return path;
  }

  // Hands out a callback that appends to associations_, so a test sees both whether a name was
  // recorded and how often.
  RecordJobAssociationsFn Recorder() {
    return [this](const std::string& name, const std::string& id) { associations_.push_back({name, id}); };
  }

  // Reads the list file anew and keeps its order, which the tests compare along with the names.
  static std::vector<std::pair<std::string, std::string>> ListedJobs() {
    JobList list;
    std::string error;
    EXPECT_TRUE(LoadJobListFile(GetJobListFilePath(), list, error)) << error;
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& entry : list.m_jobs) jobs.emplace_back(entry->strJobName, entry->strJobId);
    return jobs;
  }

  // A stored, scheduled job made through Finish, with the scheduler's list naming it.
  void StoreScheduledJob(const std::string& name, const std::string& id) {
    JobDefinition job;
    FillJob(job, name);
    std::string message;
    // The three values are whether the job is scheduled, the editor's temporary file, and whether
    // the choice comes from the edit tab. A failed ASSERT leaves just this helper; the calling
    // test goes on.
    ASSERT_TRUE(ApplyScheduleChoice({true, EditorSaves(1), false}, job.header, message)) << message;
    ST_JOB_NAME entry;
    // No recorder is passed, so setting up a job leaves associations_ empty for the test proper.
    ASSERT_TRUE(CJobFinish([id] { return id; }).Finish(job, entry, {}, message)) << message;
  }

  RuntimeFolderScope runtime_;
  ProgramFolderScope program_;
  std::vector<Association> associations_;
};

TEST_F(JobSaveTest, FinishStoresAJobThatTheStoresAndTheSchedulerReadBack) {
  JobDefinition job;
  FillJob(job, "Nightly");
  // Every 2 days; the same 2 is expected at the end in the schedule that the job file names.
  const std::string temp = EditorSaves(2);
  std::string message;
  ASSERT_TRUE(ApplyScheduleChoice({true, temp, false}, job.header, message)) << message;
  // The schedule has been taken over, so the editor's temporary file must be gone.
  EXPECT_FALSE(win::PathExists(temp));
  EXPECT_EQ(job.header.nRunManually, 0);
  // The time passed in becomes the job's creation date, which is read back from the stored file
  // below.
  EXPECT_EQ(job_status_page::OnSetActive(job, 46000.25), ui::PSWIZB_BACK | ui::PSWIZB_FINISH);

  ST_JOB_NAME entry;
  // The identifier from this callback replaces the one FillJob generated, in the job as well as in
  // the entry.
  ASSERT_TRUE(CJobFinish([] { return std::string(kFirstId); }).Finish(job, entry, Recorder(), message)) << message;
  EXPECT_EQ(message, "");
  EXPECT_EQ(entry.strJobName, "Nightly");
  EXPECT_EQ(entry.strJobId, kFirstId);
  EXPECT_EQ(entry.strProjectId, kProjectId);
  EXPECT_EQ(entry.strJobFilePath, program_ / "VUVedo/{11111111-1111-4111-8111-111111111111}.mmjob");
  // The joined text is empty only if both fields are.
  EXPECT_EQ(entry.strReserved5 + entry.strReserved6, "");
  EXPECT_EQ(associations_, (std::vector<Association>{{"Nightly", kFirstId}}));

  // The runner's and the scheduler's load.
  JobDefinition loaded;
  std::string error;
  ASSERT_TRUE(LoadJobFile(kFirstId, loaded, error)) << error;
  EXPECT_EQ(loaded.header.strJobName, "Nightly");
  EXPECT_EQ(loaded.header.strJobId, kFirstId);
  // FillJob sets just the project's identifier; the name in the job file came from the project
  // list.
  EXPECT_EQ(loaded.project.strProjectName, "Contoso");
  EXPECT_EQ(loaded.header.dtCreated, 46000.25);
  // Asserted, because front() on an empty list would be undefined.
  ASSERT_EQ(loaded.mailboxes.size(), 1u);
  EXPECT_EQ(loaded.mailboxes.front()->strEmailAddress, "alice@example.org");
  EXPECT_EQ(loaded.settings.nMailboxThreads, 3);
  EXPECT_TRUE(IsScheduleFileOfProgram(loaded.header.strScheduleFilePath)) << loaded.header.strScheduleFilePath;
  ScheduleRecord schedule;
  ASSERT_TRUE(LoadScheduleFile(loaded.header.strScheduleFilePath, schedule, error)) << error;
  EXPECT_EQ(schedule.daily.everyDays, 2);
  EXPECT_EQ(testing_support::ListNames(program_ / "SchData").size(), 1u);  // no copy left beside it

  // A second job joins the list; the first stays.
  JobDefinition second;
  FillJob(second, "Weekly");
  // Without a schedule there is no temporary file to pass, and the job is marked to be run by
  // hand.
  ASSERT_TRUE(ApplyScheduleChoice({false, "", false}, second.header, message));
  EXPECT_EQ(second.header.nRunManually, 1);
  ST_JOB_NAME secondEntry;
  ASSERT_TRUE(CJobFinish([] { return std::string(kSecondId); }).Finish(second, secondEntry, {}, message)) << message;
  EXPECT_EQ(ListedJobs(), (std::vector<std::pair<std::string, std::string>>{{"Nightly", kFirstId},
                                                                           {"Weekly", kSecondId}}));
}

// Each failure of Finish keeps the wizard open with a text, records no association, hands the
// caller nothing and leaves the job list byte for byte as it was.
TEST_F(JobSaveTest, FinishThatCannotStoreTheJobChangesNothing) {
  // Puts an entry into the list, so that an unchanged list means something.
  StoreScheduledJob("Existing", kFirstId);
  struct Case {
    const char* name;
    // The cases run in order and their damage adds up: the folder from the first is still there in
    // the second, which must nevertheless name the job list as the cause.
    std::function<void()> breakIt;
    const char* says;
  };
  const std::string listPath = GetJobListFilePath();
  const Case cases[] = {
      {"job file not writable", [] { ASSERT_TRUE(win::CreateDirectory(GetJobFilePath(kSecondId))); },
       "Can not save the job file"},
      {"job list unreadable",
       [&] {
         auto bytes = ReadFileBytes(listPath);
         bytes.resize(bytes.size() - 7);
         WriteFileBytes(listPath, bytes);
       },
       "Can not read the job list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    // Taken after the damage, so the comparison shows that Finish neither repairs nor rewrites the
    // broken list.
    const auto listBefore = ReadFileBytes(listPath);
    JobDefinition job;
    FillJob(job, "New");
    ST_JOB_NAME entry;
    std::string message;
    EXPECT_FALSE(CJobFinish([] { return std::string(kSecondId); }).Finish(job, entry, Recorder(), message));
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(listPath), listBefore);
    const std::string jobPath = GetJobFilePath(kSecondId);
    // The folder that a case put in the job file's place may remain; a job file must not have
    // appeared.
    EXPECT_TRUE(!win::PathExists(jobPath) || win::IsExistingDirectory(jobPath));
    EXPECT_TRUE(associations_.empty());
    EXPECT_EQ(entry.strJobId, "");
  }
}

TEST_F(JobSaveTest, ScheduleStepRefusesWhatWasNeverSavedAndKeepsTheOldScheduleWhenTheCopyFails) {
  JobDefinition job;
  FillJob(job, "Nightly");
  std::string message;
  ASSERT_TRUE(ApplyScheduleChoice({true, EditorSaves(1), false}, job.header, message)) << message;
  const std::string scheduleFile = job.header.strScheduleFilePath;
  // The stored bytes are the measure for the refusals below: none of them may touch the schedule
  // the job already has.
  const auto oldSchedule = ReadFileBytes(scheduleFile);

  const std::string emptyTemp = NewScheduleFilePath();
  WriteFileBytes(emptyTemp, {});
  // Three ways of having nothing saved: no path at all, a path without a file, and a file without
  // content.
  for (const std::string& temp : {std::string(), NewScheduleFilePath(), emptyTemp}) {
    SCOPED_TRACE(temp);
    EXPECT_FALSE(ApplyScheduleChoice({true, temp, false}, job.header, message));
    EXPECT_EQ(message, kAddSchedulerOptionsText);
    EXPECT_EQ(ReadFileBytes(scheduleFile), oldSchedule);
  }

  // The new file beside the schedule cannot be made: the old schedule stays whole, the edited one
  // stays for another try, and the page says why.
  const std::string temp = EditorSaves(9);
  // The new schedule is first written beside the old one, under its name with a dot in front and
  // ".new" behind: x.dat becomes .x.dat.new. A folder of that name blocks the write.
  const std::string blocker = program_ / ("SchData/." + scheduleFile.substr(scheduleFile.rfind('/') + 1) + ".new");
  ASSERT_TRUE(win::CreateDirectory(blocker));
  EXPECT_FALSE(ApplyScheduleChoice({true, temp, true}, job.header, message));
  EXPECT_NE(message.find("Can not save the schedule"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(scheduleFile), oldSchedule);
  EXPECT_TRUE(win::PathExists(temp));
  ASSERT_TRUE(win::RemoveDirectory(blocker));

  // Switched off on the edit tab: both files go, the path stays for a later schedule.
  EXPECT_TRUE(ApplyScheduleChoice({false, temp, true}, job.header, message));
  EXPECT_EQ(job.header.nRunManually, 1);
  EXPECT_EQ(job.header.strScheduleFilePath, scheduleFile);
  EXPECT_FALSE(win::PathExists(scheduleFile));
  EXPECT_FALSE(win::PathExists(temp));

  // A job file naming a schedule elsewhere never gets that file written or deleted.
  for (const std::string& foreign : {program_ / "Setting.dat", program_ / "SchData/../Setting.dat"}) {
    SCOPED_TRACE(foreign);
    WriteFileBytes(program_ / "Setting.dat", {1, 2, 3});
    job.header.strScheduleFilePath = foreign;
    // Switching off must not delete the foreign file. Switching on again below must choose a path
    // in the program's own schedule folder instead of writing to this one.
    EXPECT_TRUE(ApplyScheduleChoice({false, "", true}, job.header, message));
    ASSERT_TRUE(ApplyScheduleChoice({true, EditorSaves(5), true}, job.header, message)) << message;
    EXPECT_EQ(ReadFileBytes(program_ / "Setting.dat"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(IsScheduleFileOfProgram(job.header.strScheduleFilePath)) << job.header.strScheduleFilePath;
  }
}

TEST_F(JobSaveTest, EditStoresTheJobRenamesItsEntryByIdentifierAndResetsTheSchedulerOnlyForANewSchedule) {
  StoreScheduledJob("Nightly", kFirstId);
  StoreScheduledJob("Nightly copy", kSecondId);
  std::string message;
  // The edited job stands second, so the check afterwards also shows that the remaining entries
  // keep their order.
  ASSERT_TRUE(SaveSchedulerStateFile({{kSecondId, 1, 0, 0}, {kFirstId, 2, 0, 0}}, message));

  struct Case {
    const char* name;
    bool newSchedule;
    std::vector<std::string> scheduledAfter;
  };
  // The second pass starts from what the first one stored. A rename must keep both scheduler
  // entries, while a changed schedule drops the edited job's entry alone.
  for (const Case& c : {Case{"rename only", false, {kSecondId, kFirstId}}, Case{"new schedule", true, {kSecondId}}}) {
    SCOPED_TRACE(c.name);
    associations_.clear();
    SchedulerLink link;  // as the job list's Edit command names the job while the sheet is open
    link.WriteEditLockFile(kFirstId);

    JobDefinition edited;
    std::string error;
    ASSERT_TRUE(LoadJobFile(kFirstId, edited, error)) << error;
    ScheduleRecord stored;
    // The schedule as it was before the edit, loaded before ApplyScheduleChoice replaces the file.
    // SaveEditedJob needs it to tell whether the schedule changed; in the second pass 1 day
    // becomes 4.
    ASSERT_TRUE(LoadScheduleFile(edited.header.strScheduleFilePath, stored, error)) << error;
    edited.header.strJobName = std::string("Renamed ") + c.name;
    if (c.newSchedule) {
      ASSERT_TRUE(ApplyScheduleChoice({true, EditorSaves(4), true}, edited.header, message)) << message;
    }
    // Carries just the identifier; the new name has to be filled in by the save.
    ST_JOB_NAME caller;
    caller.strJobId = kFirstId;
    const auto result = SaveEditedJob({&edited, &caller, &stored, Recorder(), 47000.5, 0});
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(caller.strJobName, edited.header.strJobName);
    EXPECT_EQ(associations_, (std::vector<Association>{{edited.header.strJobName, kFirstId}}));

    JobDefinition reread;
    ASSERT_TRUE(LoadJobFile(kFirstId, reread, error)) << error;
    EXPECT_EQ(reread.header.strJobName, edited.header.strJobName);
    EXPECT_EQ(reread.header.dtModified, 47000.5);
    // The entry is renamed in its place and found by identifier; the job with the similar name
    // stays untouched.
    EXPECT_EQ(ListedJobs(), (std::vector<std::pair<std::string, std::string>>{
                                {edited.header.strJobName, kFirstId}, {"Nightly copy", kSecondId}}));
    LastScheduledTimeList scheduled;
    ASSERT_TRUE(LoadSchedulerStateFile(scheduled, error)) << error;
    std::vector<std::string> ids;
    for (const auto& e : scheduled) ids.push_back(e.jobId);
    EXPECT_EQ(ids, c.scheduledAfter);
    EXPECT_TRUE(IsJobInEdit(kFirstId)) << "the save leaves the lock to the Edit command";
    // Removed only after the check above, so the next pass writes a lock of its own.
    link.DeleteEditLockFile(kFirstId);
  }
}

// Each failure of the edit's store is shown; what it did not get to stays as it was.
TEST_F(JobSaveTest, EditFailuresAreShownAndLeaveTheLaterStoresAlone) {
  StoreScheduledJob("Nightly", kFirstId);
  std::string message;
  ASSERT_TRUE(SaveSchedulerStateFile({{kFirstId, 2, 0, 0}}, message));
  const std::string jobPath = GetJobFilePath(kFirstId);
  const std::string listPath = GetJobListFilePath();
  const std::string statePath = GetSchedulerStateFilePath();

  // The cases build on each other, and each first undoes the damage of the one before where it
  // would get in the way. A result of 1 together with a message means the job was stored but the
  // scheduler's list was not updated.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    int result;
    const char* says;
    bool jobFileWritten;
  };
  // Lives across two cases: started in the third to hold the mutex, joined in the fourth.
  std::unique_ptr<std::thread> holder;
  // The first promise tells the test that the mutex is held, the second tells the thread to let
  // go.
  std::promise<void> taken, release;
  const Case cases[] = {
      {"job list unreadable",
       [&] {
         auto bytes = ReadFileBytes(listPath);
         WriteFileBytes(listPath, std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
       },
       0, "Can not read the job list", false},
      {"job file not writable",
       [&] {
         std::string error;
         JobList list;
         // Writes a readable list again after the previous case cut it short, so that the blocked
         // job file is now the failure that is met.
         auto entry = std::make_unique<ST_JOB_NAME>();
         entry->strJobName = "Nightly";
         entry->strJobId = kFirstId;
         list.m_jobs.push_back(std::move(entry));
         ASSERT_TRUE(SaveJobListFile(listPath, list, error)) << error;
         ASSERT_TRUE(win::DeleteFile(jobPath));
         ASSERT_TRUE(win::CreateDirectory(jobPath));
       },
       0, "Can not save the job file", false},
      {"scheduler's list in use",
       [&] {
         // Clears the way for the job file, since this case must get as far as the scheduler's
         // list.
         ASSERT_TRUE(win::RemoveDirectory(jobPath));
         // Held on a thread of its own, so that the save on the test's thread finds the mutex
         // taken.
         holder = std::make_unique<std::thread>([&] {
           win::NamedMutex mutex;
           mutex.Create(kSchedulerStateMutexName, false);
           mutex.Wait(UINT32_MAX);
           taken.set_value();
           release.get_future().wait();
           mutex.Release();
         });
         // Without this wait the save could run before the thread owns the mutex.
         taken.get_future().wait();
       },
       1, "could not be updated", true},
      {"scheduler's list damaged",
       [&] {
         // The thread must have released the mutex and ended before the file is damaged; otherwise
         // the busy mutex would still be the cause of the failure.
         release.set_value();
         holder->join();
         auto bytes = ReadFileBytes(statePath);
         WriteFileBytes(statePath, std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
       },
       1, "could not be updated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    const auto listBefore = ReadFileBytes(listPath);
    // Also taken after the damage: in none of the cases may the scheduler's file change, not even
    // the damaged one.
    const auto stateBefore = ReadFileBytes(statePath);
    associations_.clear();
    JobDefinition edited;
    FillJob(edited, "Renamed");
    edited.header.strJobId = kFirstId;
    edited.header.nRunManually = 1;  // the schedule changed: its file is gone
    // Matches what StoreScheduledJob saved, daily at noon, because the stored file may be gone by
    // the time of the save.
    ScheduleRecord stored;
    stored.daily.everyDays = 1;
    stored.frequency.startTime = 0.5;
    // Left empty, so a name in it afterwards shows that the save handed the result back.
    ST_JOB_NAME caller;
    const auto result = SaveEditedJob({&edited, &caller, &stored, Recorder(), 47000.5, 0});
    EXPECT_EQ(result.result, c.result);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(ReadFileBytes(statePath), stateBefore);
    // Once the job file is written, the list, the caller's entry and the association must follow,
    // even though the scheduler's list fails. If it is not written, none of them may change.
    if (c.jobFileWritten) {
      EXPECT_EQ(ListedJobs().front().first, "Renamed");
      EXPECT_EQ(caller.strJobName, "Renamed");
      EXPECT_EQ(associations_.size(), 1u);
    } else {
      EXPECT_EQ(ReadFileBytes(listPath), listBefore);
      EXPECT_EQ(caller.strJobName, "");
      EXPECT_TRUE(associations_.empty());
    }
  }
}

TEST(EditTabApplies, RunInTabOrderAskOnlyShownTabsAndStopAtTheFirstThatDoesNotWrite) {
  struct Case {
    std::vector<int> results;   // per tab; 9 = tab never shown
    std::vector<int> asked;
    EditApplyOutcome expected;
  };
  // A tab's 1 lets the run go on, 0 stops it and names that tab to show, and -1 stops it without
  // naming one. With {1, 1, 9, 0, 1}, tabs 0 and 1 agree, 2 is skipped, 3 refuses and is named,
  // and 4 is not asked.
  const Case cases[] = {
      {{1, 1, 9, 1, 1}, {0, 1, 3, 4}, {true, -1}},
      {{1, 9, 9, 9, 9}, {0}, {true, -1}},
      {{0, 1, 1, 1, 1}, {0}, {false, 0}},
      {{1, 1, 9, 0, 1}, {0, 1, 3}, {false, 3}},
      {{1, -1, 1, 1, 1}, {0, 1}, {false, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int> asked;
    std::vector<EditTabApply> tabs;
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      const int r = c.results[i];
      // The first value says whether the tab was shown. The index and result are captured by value
      // because the lambda runs after the loop has moved on.
      tabs.push_back({r != 9, [&asked, i, r] {
                        asked.push_back(static_cast<int>(i));
                        return r;
                      }});
    }
    const auto outcome = RunEditTabApplies(tabs);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(outcome.proceed, c.expected.proceed);
    EXPECT_EQ(outcome.activateTab, c.expected.activateTab);
  }
}

TEST(ScheduleRecordsEqual, IgnoresOnlyTheHeadsFirstTwoStrings) {
  ScheduleRecord a, b;
  b.reservedText1 = "x";
  b.reservedText2 = "y";
  EXPECT_TRUE(ScheduleRecordsEqual(a, b));
  // Each change touches one field in a different part of the record. Reserved texts outside the
  // two ignored ones count as well, as does the letter case of none but a changed field's own
  // content.
  const std::vector<std::function<void(ScheduleRecord&)>> changes = {
      [](ScheduleRecord& r) { r.reservedTexts[0] = "x"; },
      [](ScheduleRecord& r) { r.lastRun = 1; },
      [](ScheduleRecord& r) { r.monthly.dayMaskHigh = kDayMaskLastBit; },
      [](ScheduleRecord& r) { r.duration.reserved.text2 = "X"; },
  };
  for (const auto& change : changes) {
    // A new record for each change, so every difference has to be noticed by itself.
    ScheduleRecord c;
    change(c);
    EXPECT_FALSE(ScheduleRecordsEqual(a, c));
  }
}

}  // namespace
