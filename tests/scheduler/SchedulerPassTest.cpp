// The scheduler's pass over a private program folder with a clock the test sets: which jobs it
// leaves alone (open for editing, running, run only by hand, with a schedule outside SchData),
// which runner it starts, what it logs, and that a due job whose runner cannot start is logged.
#include "scheduler/SchedulerPass.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

// A DATE counts days, with the time as a fraction of one: At(2025, 3, 6, 10) minus At(2025, 3, 5,
// 10) is 1.0. Arguments left out mean midnight, as the start date of a schedule needs.
DATE At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

// Plays another program of the suite by its title alone: a test gives it the title of a runner or
// a report manager, and it answers every message with 0. It belongs to the test's own process and
// plays its part only while the object lives.
class PlayedWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT, win::WPARAM, win::LPARAM) override { return 0; }
};

class SchedulerPassTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
  void TearDown() override {
    // The hook a test sets captures a vector local to the test body, which is gone by now, so the
    // hook must not stay in place.
    SetSystemLogForTesting(nullptr);
    // A runner that a pass started is a process of its own and outlives the test body. Its window
    // title, made from the job's id, leads back to it.
    for (const auto& [name, id] : jobs_) {
      if (win::HWND window = win::FindWindowByTitle(GetRunnerWindowTitle(id))) {
        const int pid = win::GetWindowProcessId(window);
        // A window under such a title can belong to the test process itself, as a PlayedWindow
        // does, and the test must not end itself.
        if (pid > 0 && pid != ::getpid()) win::TerminateSuiteProcess(pid);
      }
    }
  }

  // Without this call a due job has no program to start, which the tests on skipped and failed
  // starts rely on.
  void InstallRunner() {
    ASSERT_TRUE(win::CopyFile(QV_JOB_PROGRAM_STANDIN, program_ / "Brimsel", false));
    ASSERT_EQ(::chmod((program_ / "Brimsel").c_str(), 0755), 0);
  }
  void SwitchLogOn() {
    testing_support::WriteFileText(program_ / "RidadoLog.txt", "");
    testing_support::WriteFileText(program_ / "RidadoStart.txt", "");
  }

  // A job due at the test's clock (daily at 10:00, noted for today 10:00; now 10:00:01), listed in
  // JobList.dat. Returns the schedule file's path.
  std::string AddJob(const std::string& name, const std::function<void(JobDefinition&)>& change = nullptr,
                     bool listOnly = false) {
    const std::string id = CreateGUIDText();
    jobs_.emplace_back(name, id);
    JobDefinition job;
    job.header.strJobName = name;
    job.header.strJobId = id;
    job.header.strScheduleFilePath = CreateFolderChain(program_.path(), "SchData") + "/" + CreateGUIDText() + ".dat";
    // Runs after the defaults and before anything is saved, so a changed schedule path also
    // decides where the schedule is written and which path AddJob returns.
    if (change) change(job);
    ScheduleRecord schedule;
    schedule.kind = kScheduleDaily;
    schedule.frequency.startTime = At(2025, 3, 1, 10, 0, 0);
    schedule.duration.startDate = At(2025, 3, 1);
    schedule.duration.noEndDate = 1;
    // One second behind the first value of now_, so the first pass finds the job due unless
    // something else holds it back.
    schedule.notedRun = At(2025, 3, 5, 10, 0, 0);
    std::string error;
    EXPECT_TRUE(SaveScheduleFile(job.header.strScheduleFilePath, schedule, error)) << error;
    // With listOnly the list entry and the schedule file exist, but the job file does not.
    if (!listOnly) {
      EXPECT_TRUE(SaveJobFile(id, job, error)) << error;
    }
    auto entry = std::make_unique<ST_JOB_NAME>();
    entry->strJobName = name;
    entry->strJobId = id;
    entry->strJobFilePath = GetJobFilePath(id);
    // list_ keeps the jobs of earlier calls, and the file is written anew with all of them in the
    // order of the AddJob calls. The log text expected below follows that order.
    list_.m_jobs.push_back(std::move(entry));
    EXPECT_TRUE(SaveJobListFile(GetJobListFilePath(), list_, error)) << error;
    return job.header.strScheduleFilePath;
  }
  // The reference points into jobs_, so don't keep it across another AddJob, which may move the
  // entries. Of two jobs with the same name, the first one added is found.
  const std::string& IdOf(const std::string& name) {
    for (const auto& [n, id] : jobs_)
      if (n == name) return id;
    throw std::runtime_error("no job " + name);
  }
  DATE LastRun(const std::string& schedulePath) {
    ScheduleRecord record;
    std::string error;
    LoadScheduleFile(schedulePath, record, error);
    return record.lastRun;
  }
  std::string Read(const std::string& path) {
    // A missing file reads as an empty text, so a search in it fails the expectation instead of
    // breaking off the test.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string LogText() {
    // Joins the files of all passes so far, in the order of the listing, and leaves their bytes as
    // they are.
    const auto names = testing_support::ListNames(program_ / "RidadoSchdularLog");
    std::string text;
    for (const auto& name : names) text += Read(program_ / ("RidadoSchdularLog/" + name));
    return text;
  }

  testing_support::TempDir runtime_;
  testing_support::ProgramFolderScope program_;
  std::vector<std::pair<std::string, std::string>> jobs_;
  JobList list_;
  // The passes read this through a lambda when they ask for the time, so a value set between two
  // passes moves their clock.
  COleDateTime now_{2025, 3, 5, 10, 0, 1};
};

TEST_F(SchedulerPassTest, StartsOnlyTheDueJobsThatAreFreeToRun) {
  InstallRunner();
  SwitchLogOn();
  const std::string due = AddJob("Täglich");
  const std::string edited = AddJob("Bearbeitet");
  const std::string running = AddJob("Läuft");
  const std::string manual = AddJob("Von Hand", [](JobDefinition& job) { job.header.nRunManually = 1; });
  const std::string outside = AddJob("Woanders", [&](JobDefinition& job) {
    // In the program folder but beside SchData. AddJob writes a due schedule there like any other,
    // so it is the place that holds the job back and not a missing file.
    job.header.strScheduleFilePath = program_ / "elsewhere.dat";
  });
  AddJob("", nullptr);                      // no name
  AddJob("Ohne Datei", nullptr, true);      // no job file
  SchedulerLink editing;  // a console with the job's edit sheet open
  // The lock counts only while a console holds the file, so this object has to live through the
  // pass.
  editing.WriteEditLockFile(IdOf("Bearbeitet"));
  PlayedWindow report;  // the report manager of a job counts as the job running
  report.Create(GetReportManagerWindowTitle(IdOf("Läuft")));

  CSchedulerPass pass([this] { return now_; });
  pass.RunPass();

  // What is recorded is the occurrence, 10:00:00, and not the moment of the pass, 10:00:01.
  EXPECT_EQ(LastRun(due), At(2025, 3, 5, 10, 0, 0));
  // There is no waiting here: the runner's window has to be there as soon as RunPass returns.
  ASSERT_TRUE(win::FindWindowByTitle(GetRunnerWindowTitle(IdOf("Täglich")))) << "its runner was started";
  EXPECT_NE(Read(program_ / "standin.log").find("Brimsel Täglich," + IdOf("Täglich")), std::string::npos);
  for (const auto& path : {edited, running, manual, program_ / "elsewhere.dat"}) EXPECT_EQ(LastRun(path), 0.0) << path;
  for (const char* name : {"Bearbeitet", "Läuft", "Von Hand", "Woanders"})
    EXPECT_FALSE(win::FindWindowByTitle(GetRunnerWindowTitle(IdOf(name)))) << name;

  // "Täglich" and "Woanders" leave the same pair of lines, so the log does not tell that the
  // second was not started; the checks above do. The nameless job and the one without a job file
  // leave no line. The text is converted because the log holds "ä" as one byte, 0xE4, where UTF-8
  // has two.
  const std::string expected = win::Utf8ToWindows1252(
      "\r\n\rCheck And Start Job Fu Start"
      "\r\n\r***Start \"Täglich\" Job Seduled Check\r\n\r***Start \"Täglich\" Job Seduled End"
      "\r\n\r***Start \"Bearbeitet\" Job Seduled Check\r\n\r*******\"Bearbeitet\" Job in Edit Mode"
      "\r\n\r***Start \"Läuft\" Job Seduled Check\r\n\r*******\"Läuft\" Job in Running Mode"
      "\r\n\r***Start \"Von Hand\" Job Seduled Check\r\n\r*******\"Von Hand\" Job Run One Time"
      "\r\n\r***Start \"Woanders\" Job Seduled Check\r\n\r***Start \"Woanders\" Job Seduled End"
      "\r\n\rCheck And Start Job Fu End");
  EXPECT_EQ(LogText(), expected);
  EXPECT_TRUE(win::PathExists(GetSchedulerStateFilePath())) << "the bookkeeping file is written back";

  // The edit lock compares exactly: another case is another job.
  editing.WriteEditLockFile(win::ToLower(IdOf("Bearbeitet")));
  EXPECT_FALSE(IsJobInEdit(IdOf("Bearbeitet")));
  // A file that names the job but that no console holds (its console died) keeps nothing back.
  std::string error;
  ASSERT_TRUE(SaveEditLockFile(IdOf("Bearbeitet"), error)) << error;
  EXPECT_FALSE(IsJobInEdit(IdOf("Bearbeitet")));
  // The same id as just before, now written through the console's object: what differs is who
  // holds the file.
  editing.WriteEditLockFile(IdOf("Bearbeitet"));
  EXPECT_TRUE(IsJobInEdit(IdOf("Bearbeitet")));
}

TEST_F(SchedulerPassTest, AnOccurrenceThatPassesWhileTheJobRunsIsSkipped) {
  const std::string schedule = AddJob("Lang");
  std::vector<std::string> systemLog;
  SetSystemLogForTesting([&](const std::string& text) { systemLog.push_back(text); });
  CSchedulerPass pass([this] { return now_; });
  {
    PlayedWindow runner;  // the 09:59 run is still going at 10:00:01
    runner.Create(GetRunnerWindowTitle(IdOf("Lang")));
    pass.RunPass();
  }
  // The played window went with the block, so the job is free again and only the lateness holds it
  // back. Two minutes past the occurrence is too late, while the one or two seconds of the other
  // tests are not.
  now_ = COleDateTime(2025, 3, 5, 10, 2, 0);
  pass.RunPass();  // no runner is installed: a start would be logged as failed
  ScheduleRecord record;
  std::string error;
  ASSERT_TRUE(LoadScheduleFile(schedule, record, error));
  EXPECT_EQ(record.lastRun, 0.0) << "not made up at 10:02";
  EXPECT_EQ(record.notedRun, At(2025, 3, 6, 10, 0, 0)) << "the next occurrence is noted";
  EXPECT_EQ(systemLog, std::vector<std::string>{}) << "no start was tried";
}

TEST_F(SchedulerPassTest, ADueJobWhoseRunnerCannotStartIsLogged) {
  const std::string due = AddJob("Nachts");
  std::vector<std::string> systemLog;
  SetSystemLogForTesting([&](const std::string& text) { systemLog.push_back(text); });
  CSchedulerPass pass([this] { return now_; });
  pass.RunPass();  // no switch files: the system log
  EXPECT_EQ(LastRun(due), At(2025, 3, 5, 10, 0, 0)) << "the run is spent";
  EXPECT_EQ(systemLog, std::vector<std::string>{
                           "*******\"Nachts\" Job Not Started: Can not find \"Brimsel\". Please reinstall the software"});
  EXPECT_FALSE(win::PathExists(program_ / "RidadoSchdularLog"));

  // With the switch files, the run log takes it.
  ScheduleRecord record;
  std::string error;
  ASSERT_TRUE(LoadScheduleFile(due, record, error));
  // The failed start used up the occurrence of 5 March, so the job needs a new one to be due
  // again. The record was loaded first so that its other fields are saved back unchanged.
  record.notedRun = At(2025, 3, 6, 10, 0, 0);
  ASSERT_TRUE(SaveScheduleFile(due, record, error));
  now_ = COleDateTime(2025, 3, 6, 10, 0, 2);
  SwitchLogOn();
  pass.RunPass();
  // Still the one entry of the first pass: the second failure went to the run log instead.
  EXPECT_EQ(systemLog.size(), 1u);
  EXPECT_NE(LogText().find("*******\"Nachts\" Job Not Started: Can not find"), std::string::npos) << LogText();
}

TEST_F(SchedulerPassTest, TheRunLogNeedsBothSwitchFiles) {
  testing_support::WriteFileText(program_ / "RidadoLog.txt", "");
  CSchedulerPass pass([this] { return now_; });
  pass.RunPass();
  EXPECT_TRUE(win::IsExistingDirectory(program_ / "RidadoSchdularLog"));
  // One switch file alone brings the folder but no log in it.
  EXPECT_EQ(testing_support::ListNames(program_ / "RidadoSchdularLog"), std::vector<std::string>{});
  // Two passes of one second share one file.
  testing_support::WriteFileText(program_ / "RidadoStart.txt", "");
  pass.RunPass();
  pass.RunPass();
  const auto names = testing_support::ListNames(program_ / "RidadoSchdularLog");
  ASSERT_LE(names.size(), 2u);  // unless the wall clock's second turned between the passes
  // now_ stands still between the two passes, so only the wall clock can split them into two
  // files. The text is compared when they share one.
  if (names.size() == 1) {
    EXPECT_EQ(LogText(), std::string("\r\n\rCheck And Start Job Fu Start\r\n\rCheck And Start Job Fu End") +
                             "\r\n\rCheck And Start Job Fu Start\r\n\rCheck And Start Job Fu End");
  }
  // None of these files was created, so the path alone decides: directly in SchData is accepted,
  // while a way out through "..", a subfolder and a place elsewhere are refused.
  EXPECT_TRUE(IsScheduleFileOfProgram(program_ / "SchData/{A}.dat"));
  EXPECT_FALSE(IsScheduleFileOfProgram(program_ / "SchData/../x.dat"));
  EXPECT_FALSE(IsScheduleFileOfProgram(program_ / "SchData/a/b.dat"));
  EXPECT_FALSE(IsScheduleFileOfProgram("/etc/passwd"));
}

}  // namespace
