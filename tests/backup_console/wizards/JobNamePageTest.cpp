// The job name page's rules: the name as the runner will use it for the job's folder, the order of
// the refusals, the logon test, the target folder's PST files, and what the create page and the
// edit tab write into the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "backup_console/wizards/JobNamePageLogic.h"
#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"

namespace {

using wizards_test::FakeLogon;
using wizards_test::RecordingView;

// The offered project's id. The edit tab's stored job names it too, and the tests compare it with
// the id the page writes into a job.
constexpr char kProjectId[] = "{AAAAAAAA-0000-0000-0000-000000000001}";

// Each typed text is cleaned first and the cleaned name is then tested as a folder name; only a
// name that passes is turned into a path. Cleaning and folder naming are separate steps:
// "Daily:Backup*" comes out of cleaning unchanged, yet its folder is "DailyBackup".
TEST(JobNameRules, NamesAreCleanedAsTheRunnerCleansThemAndFolderlessNamesAreRefused) {
  // The rows share this folder, so two accepted names must not lead to the same folder. The second
  // would find the one made for the first and fail the test that asking makes nothing.
  testing_support::TempDir backup;
  struct Case {
    const char* typed;
    const char* cleaned;  // after trimming and removing ","
    bool refused;         // as a folder name
    const char* folder;   // the last step of the runner's folder, for names that pass
  };
  const Case cases[] = {
      {"  Job, One ", "Job One", false, "Job One"},
      {"Daily:Backup*", "Daily:Backup*", false, "DailyBackup"},
      {"...", "...", false, "___"},  // dots only, but not a parent: the runner's folder is "___"
      {".", ".", true, nullptr},
      {"..", "..", true, nullptr},
      {" .. , ", "..", true, nullptr},
      {"../Elsewhere", "../Elsewhere", true, nullptr},
      {"a/b", "a/b", true, nullptr},
      {"a\\b", "a\\b", true, nullptr},
      {"*?<>|", "*?<>|", true, nullptr},
      {"Résumé Jobs", "Résumé Jobs", false, "Résumé Jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string name = CleanJobNameText(c.typed);
    EXPECT_EQ(name, c.cleaned);
    // CheckJobNameAsFolder returns the refusal text, so an empty string means the name is
    // accepted.
    EXPECT_EQ(!CheckJobNameAsFolder(name).empty(), c.refused);
    // Refused rows have a null folder, which must not reach the string built below.
    if (c.refused) continue;
    const std::string target = GetJobTargetFolder(backup.path(), name);
    EXPECT_EQ(target, backup.path() + "/" + c.folder);
    // This has to come before CreateFolderChain, which does make the folder.
    EXPECT_FALSE(win::PathExists(target)) << "asking must not make the folder";
    // The runner makes exactly this folder for the job's PST files.
    EXPECT_EQ(CreateFolderChain(backup.path(), name), target);
  }
  // Without its comma the text is only blanks, and trimming leaves nothing. The page meets such
  // names with its "enter a name" refusal.
  EXPECT_TRUE(CleanJobNameText(" , ").empty());
}

// Gives each test projects and one backup directory on disk, with a page that has already read
// them. Tests change the files, refresh the page where its lists are concerned, and then look at
// the view's messages, the logon's tries and the job.
class JobNamePage : public wizards_test::WizardsWorld {
 protected:
  void SetUp() override {
    // The project without a mailbox list comes first on purpose: the page leaves it out, so index
    // 0 means Contoso. If it were offered, index 0 would pick the wrong project.
    wizards_test::WriteProjects({wizards_test::MakeProject("No Cache", "{AAAAAAAA-0000-0000-0000-000000000009}", false),
                                 wizards_test::MakeProject("Contoso", kProjectId, true)});
    directory_ = program_ / "Backups";
    // The folder must really exist, because the page refuses a listed directory that is gone from
    // the disk.
    ASSERT_TRUE(win::CreateDirectory(directory_));
    wizards_test::WriteDirectories({directory_});
    Refresh();
  }
  // Call this after rewriting the project or directory file, so that the page's lists and the
  // indexes in the input match what is on disk.
  void Refresh() {
    page_.RefreshProjects();
    page_.RefreshDirectories();
  }
  // The indexes count within the page's own lists, and -1 stands for nothing selected. The logon
  // choice keeps its default, which is the project's credentials and not a profile.
  JobNamePageInput Input(const std::string& name) {
    JobNamePageInput input;
    input.jobName = name;
    input.project = 0;
    input.directory = 0;
    return input;
  }
  void PutFile(const std::string& folder, const std::string& name) {
    // Creating fails for a folder that is already there, so the second test lets a caller add a
    // file to an existing one.
    ASSERT_TRUE(win::CreateDirectory(folder) || win::IsExistingDirectory(folder));
    // The content is no real PST, so a refusal caused by this file rests on its name alone.
    std::ofstream(folder + "/" + name) << "x";
  }

  std::string directory_;
  CJobNamePageLogic page_;
  FakeLogon logon_;
  RecordingView view_;
  JobDefinition job_;
};

TEST_F(JobNamePage, OnlyProjectsWithAMailboxListAreOfferedAndAnEmptyListRefusesNext) {
  ASSERT_EQ(page_.Projects().size(), 1u);
  EXPECT_EQ(page_.Projects()[0]->strProjectName, "Contoso");

  wizards_test::WriteProjects({wizards_test::MakeProject("No Cache", kProjectId, false)});
  Refresh();
  EXPECT_EQ(page_.CheckCreate(Input("Job"), job_, logon_, view_), kNextStay);
  EXPECT_EQ(view_.Last(), kConnectOffice365Text);
}

TEST_F(JobNamePage, RefusalsComeInTheirOrderAndTryNoLogon) {
  struct Case {
    std::string name;
    int project;
    int directory;
    std::vector<std::string> jobs;
    const char* message;
  };
  // A row with several faults shows which test runs first: ".." with no project and no directory
  // selected still gets the name's message. The last two rows show that names are compared after
  // cleaning and without regard to case or outer blanks.
  const Case cases[] = {
      {"   ", 0, 0, {}, kEnterJobNameText},
      {"..", -1, -1, {}, kJobNameNotAFolderText},
      {"a/b", 0, 0, {}, kJobNameNotAFolderText},
      {"Job", -1, 0, {}, kSelectProjectText},
      {"Job", 0, -1, {}, kSelectBackupDirectoryText},
      {"Job One", 0, 0, {"Other", "job one "}, kJobNameExistsText},
      {"Job, One", 0, 0, {"JOB ONE"}, kJobNameExistsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No refresh follows, so the duplicate test has to see the job list as it is at the time of
    // the check.
    wizards_test::WriteJobs(c.jobs);
    JobNamePageInput input = Input(c.name);
    input.project = c.project;
    input.directory = c.directory;
    RecordingView view;
    EXPECT_EQ(page_.CheckCreate(input, job_, logon_, view), kNextStay);
    // Comparing the whole list, with a new view for each row, also proves that a refusal gives one
    // message and no more.
    EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
  }
  EXPECT_TRUE(logon_.tries.empty());

  // An empty directory list has its own message, different from the one for a list with nothing
  // selected.
  wizards_test::WriteDirectories({});
  Refresh();
  EXPECT_EQ(page_.CheckCreate(Input("Job"), job_, logon_, view_), kNextStay);
  EXPECT_EQ(view_.Last(), kAddBackupDirectoryText);
}

// The runner would fail every mailbox of a job whose directory takes no files: the page says so
// before it tries a logon, for a folder gone from the disk and for one that cannot be written.
TEST_F(JobNamePage, ADirectoryThatTakesNoFilesIsRefusedBeforeTheLogon) {
  testing_support::ReadOnlyFolder readOnly;
  // Where the read-only folder cannot be set up, the test has nothing to prove and is skipped with
  // the reason.
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  const std::string gone = program_ / "Gone";
  // The order matters: index 0 is the read-only folder and index 1 the missing one.
  wizards_test::WriteDirectories({readOnly.path(), gone});
  Refresh();
  for (int directory : {0, 1}) {
    JobNamePageInput input = Input("Job");
    input.directory = directory;
    RecordingView view;
    EXPECT_EQ(page_.CheckCreate(input, job_, logon_, view), kNextStay);
    ASSERT_EQ(view.messages.size(), 1u);
    if (directory == 0) {
      // Finding the text at position 0 means "starts with". The reason after the colon is left
      // open.
      EXPECT_EQ(view.messages[0].rfind("Nothing can be written into the folder \"" + readOnly.path() + "\": ", 0), 0u)
          << view.messages[0];
    } else {
      EXPECT_EQ(view.messages[0], "The folder \"" + gone + "\" does not exist.");
    }
  }
  EXPECT_TRUE(logon_.tries.empty());
}

TEST_F(JobNamePage, LogonFailuresShowTheSessionsTextOrThePagesOwn) {
  struct Case {
    bool useProfile;
    std::string profile;
    std::string error;
    std::string expectedTry;
    std::string message;
  };
  // An empty error makes the page use its own text. The first row has no profile name and must
  // stop before any logon; the fourth has one, but it is ignored because the credentials are
  // chosen.
  const Case cases[] = {
      {true, "", "", "", kSelectProfileText},
      {true, "Work", "", "profile:Work", kProfileLogonFailedText},
      {true, "Work", "MAPI_E_LOGON_FAILED", "profile:Work", "MAPI_E_LOGON_FAILED"},
      {false, "Work", "", "user:admin@contoso.example/secret", kCredentialLogonFailedText},
      {false, "", "Authentication failed.", "user:admin@contoso.example/secret", "Authentication failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedTry + " " + c.message);
    FakeLogon logon;
    logon.succeed = false;
    logon.errorText = c.error;
    JobNamePageInput input = Input("Job");
    input.useProfile = c.useProfile;
    input.profile = c.profile;
    RecordingView view;
    EXPECT_EQ(page_.CheckCreate(input, job_, logon, view), kNextStay);
    EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(logon.tries, c.expectedTry.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expectedTry});
  }
}

TEST_F(JobNamePage, ATargetFolderWithPstFilesIsRefusedUnderTheNameTheRunnerWouldUse) {
  // "Mail*Job" is the runner's folder "MailJob": its PST file (any letter case) refuses the name.
  const std::string target = directory_ + "/MailJob";
  PutFile(target, "Old.PST");
  EXPECT_EQ(page_.CheckCreate(Input("Mail*Job"), job_, logon_, view_), kNextStay);
  EXPECT_EQ(view_.Last(), "In the target Folder \"" + target +
                              "\" some backup files(PST) exists.\n\rPlease backup all PST files in another location or "
                              "Change Job Name");
  // A refused check leaves the job unwritten.
  EXPECT_TRUE(job_.header.strJobName.empty());

  // A folder without PST files, or none at all, passes.
  PutFile(directory_ + "/Notes", "readme.txt");
  EXPECT_EQ(page_.CheckCreate(Input("Notes"), job_, logon_, view_), kNextGoOn);
  EXPECT_EQ(page_.CheckCreate(Input("Fresh"), job_, logon_, view_), kNextGoOn);
  EXPECT_FALSE(win::PathExists(directory_ + "/Fresh"));
}

TEST_F(JobNamePage, NextResetsTheJobAndFillsItsHead) {
  // Leftovers from an earlier pass, which Next must clear.
  job_.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
  job_.header.strOutlookProfile = "left over";
  JobNamePageInput input = Input(" Job, One ");
  EXPECT_EQ(page_.CheckCreate(input, job_, logon_, view_), kNextGoOn) << view_.Last();
  EXPECT_TRUE(view_.messages.empty());
  // The wait text is shown for the logon and then taken away by an empty status.
  EXPECT_EQ(view_.statuses, (std::vector<std::string>{kCredentialWaitText, ""}));
  EXPECT_EQ(job_.header.strJobName, "Job One");
  EXPECT_TRUE(IsValidJobId(job_.header.strJobId));
  EXPECT_EQ(job_.header.strProjectId, kProjectId);
  EXPECT_EQ(job_.project.strProjectName, "Contoso");
  EXPECT_EQ(job_.backupDirectory.strPath, directory_);
  EXPECT_TRUE(job_.mailboxes.empty());
  EXPECT_TRUE(job_.header.strOutlookProfile.empty());

  input.useProfile = true;
  input.profile = "Work";
  EXPECT_EQ(page_.CheckCreate(input, job_, logon_, view_), kNextGoOn);
  EXPECT_EQ(job_.header.strOutlookProfile, "Work");
  EXPECT_EQ(logon_.tries.back(), "profile:Work");
}

TEST_F(JobNamePage, ProfilesSkipEmptyNamesAndSelectTheWantedOne) {
  logon_.profiles = {"Outlook", "", "Work"};
  logon_.defaultName = "Work";
  // The index counts after the empty name is dropped: "Work" is third in the session's list but
  // has index 1 here.
  EXPECT_EQ(page_.RefreshProfiles(logon_), 1);
  EXPECT_EQ(page_.Profiles(), (std::vector<std::string>{"Outlook", "Work"}));
  // The wanted name is missing, and the result is the first entry, not the default "Work" at index
  // 1.
  EXPECT_EQ(page_.RefreshProfiles(logon_, "Gone", false), 0);
}

// Here stored_ is the job as it was opened and job_ receives what the tab writes, so a value from
// stored_ found in job_ was carried over.
class JobNameEditTab : public JobNamePage {
 protected:
  void SetUp() override {
    JobNamePage::SetUp();
    stored_.header.strJobName = "Job One";
    stored_.header.strJobId = "{BBBBBBBB-0000-0000-0000-000000000001}";
    stored_.header.strProjectId = kProjectId;
    stored_.header.strOutlookProfile = "Stored";
    stored_.header.dtCreated = 46000.5;
    stored_.project.strProjectName = "Contoso";
    // These credentials differ from those of the listed project, so a logon try shows which of the
    // two was used.
    stored_.project.strUserName = "job@contoso.example";
    stored_.project.strPassword = "jobsecret";
    stored_.backupDirectory.strPath = directory_;
    wizards_test::WriteJobs({"Job One", "Job Two"});
    PutFile(directory_ + "/Job One", "Mailbox(a).pst");  // the job's own earlier backups
  }
  JobDefinition stored_;
};

TEST_F(JobNameEditTab, KeepingNameAndDirectorySkipsTheDuplicateAndPstTests) {
  // A change of letter case alone counts as keeping the name. Otherwise the listed "Job One" or
  // the PST file in its folder would refuse it.
  JobNamePageInput input = Input("JOB ONE");
  input.checkConnection = false;
  input.useProfile = true;
  input.profile = "Changed";
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyWritten) << view_.Last();
  EXPECT_TRUE(logon_.tries.empty());
  EXPECT_EQ(job_.header.strJobName, "JOB ONE");
  // With the connection check off, the newly chosen profile is untested and the stored one stays.
  EXPECT_EQ(job_.header.strOutlookProfile, "Stored");
  EXPECT_EQ(job_.header.strJobId, stored_.header.strJobId);
  EXPECT_EQ(job_.header.strProjectId, kProjectId);
  EXPECT_EQ(job_.project.strUserName, "job@contoso.example");
  EXPECT_EQ(job_.header.dtCreated, 46000.5);

  // With the connection check on, the stored project's credentials are tried; a profile logon
  // that works replaces the profile.
  input.checkConnection = true;
  input.useProfile = false;
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyWritten);
  EXPECT_EQ(logon_.tries.back(), "user:job@contoso.example/jobsecret");
  EXPECT_EQ(job_.header.strOutlookProfile, "Stored");
  input.useProfile = true;
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyWritten);
  EXPECT_EQ(job_.header.strOutlookProfile, "Changed");
}

TEST_F(JobNameEditTab, RenamingRunsTheDuplicateAndTargetTests) {
  JobNamePageInput input = Input("job two");
  input.checkConnection = false;
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyRefused);
  EXPECT_EQ(view_.Last(), kJobNameExistsText);

  // No listed job has this name, so only the PST file in the folder can cause the refusal.
  PutFile(directory_ + "/Job Three", "x.pst");
  input.jobName = "Job Three";
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyRefused);
  EXPECT_THAT(view_.Last(), testing::StartsWith("In the target Folder"));

  input.jobName = "..";
  EXPECT_EQ(page_.ApplyToJob(input, stored_, job_, logon_, view_), kApplyRefused);
  EXPECT_EQ(view_.Last(), kJobNameNotAFolderText);
  // None of the three refusals wrote anything into the job.
  EXPECT_TRUE(job_.header.strJobName.empty());
}

}  // namespace
