/*
 * Checks how a job is saved to its file and loaded back, down to single bytes, and how loading
 * then finds the job's project in the separate project list. The fixture gives each test its own
 * folder scope. Most tests save a record or write prepared bytes, load the result and compare both
 * the record and the error text. Together they fix what a load changes when it succeeds, when the
 * file is cut short and when there is no file. The last tests settle which identifiers may name a
 * job file at all.
 */
#include "common/jobs/JobDefinition.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/jobs/JobList.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"
#include "tests/common/jobs/JobTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using jobs_test::ByteWriter;
using jobs_test::Bytes;
using jobs_test::ConfigHomeScope;
using testing_support::ListNames;
using testing_support::ProgramFolderScope;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

constexpr char kJobId[] = "{5E2F0C11-7A3B-4C5D-9E8F-0123456789AB}";
// The letters in both project identifiers are upper case, so that a lower-case copy of them really
// tests a comparison that ignores case.
constexpr char kProjectAlpha[] = "{AAAAAAAA-1111-4111-8111-111111111111}";
constexpr char kProjectBeta[] = "{BBBBBBBB-2222-4222-8222-22222222222B}";
// The file holds 607 bytes of fixed-width values and 38 empty strings of 4 bytes each: 607 + 152 =
// 759.
constexpr std::size_t kDefaultJobFileSize = 759;
// The settings come last in the file. With empty strings they take 16 + 12 + 4 + 12 + 4 + 64 = 112
// bytes of numbers and four strings of 4 bytes, together 128.
constexpr std::size_t kSettingsSize = 128;

// The file of a newly constructed job, with the two attempt counts as given.
Bytes DefaultJobFileBytes(int32_t office365Attempts = 5, int32_t mapiAttempts = 5) {
  // The calls follow the order of the fields in the file, so a field added, moved or resized in
  // the format needs the same change here and in the two size constants. The bytes serve as the
  // expected result of a save and also as prepared input for a load.
  return ByteWriter()
      // header: five strings, run-manually flag, schedule file, created, modified, 8-byte, 32-bit,
      // 200, one-byte flag, 32-bit, four strings, eight 32-bit, eight 8-byte values
      .EmptyStrings(5)
      .I32(0)
      .Str("")
      .F64(0.0)
      .F64(0.0)
      .I64(0)
      .I32(0)
      .I32(200)
      .Flag(false)
      .I32(0)
      .EmptyStrings(4)
      .Zeros(32 + 64)
      // backup directory
      .EmptyStrings(5)
      .Zeros(16 + 32)
      // item filter
      .Zeros(6)
      .EmptyStrings(4)
      .Zeros(32 + 64 + 12)
      // reserved blocks A and B
      .EmptyStrings(4)
      .Zeros(32 + 64)
      .EmptyStrings(11)
      .Zeros(32 + 64)
      // no mailboxes
      .I32(0)
      // settings
      .I32(1)
      .I32(1)
      .I32(office365Attempts)
      .I32(mapiAttempts)
      .EmptyStrings(4)
      .Zeros(12)
      .I32(0)
      .Zeros(12)
      .I32(0)
      .Zeros(64)
      .bytes();
}

std::unique_ptr<ST_MAILBOX_DETAIL> MakeMailbox(const std::string& name, const std::string& key) {
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strDisplayName = name;
  mailbox->strEmailAddress = name + "@example.com";
  mailbox->strMailboxKey = key;
  mailbox->strBackupPstName = name + ".pst";
  mailbox->nReserved20 = 20;
  return mailbox;
}

// The order is that of the job's list, so comparing the names also checks the order in which
// mailboxes were stored.
std::vector<std::string> MailboxNames(const JobDefinition& job) {
  std::vector<std::string> names;
  for (const auto& mailbox : job.mailboxes) names.push_back(mailbox->strDisplayName);
  return names;
}

// A job with a value in every part, the reserved fields included.
void FillJob(JobDefinition& job) {
  // The Ü takes the name beyond ASCII, so the round trip covers the encoding of texts too.
  job.header.strJobName = "Nightly Ü";
  job.header.strJobId = kJobId;
  job.header.strReserved3 = "r3";
  job.header.strProjectId = kProjectAlpha;
  job.header.strOutlookProfile = "Backup profile";
  job.header.nRunManually = 1;
  job.header.strScheduleFilePath = "/p/SchData/{X}.dat";
  job.header.dtCreated = 45000.25;
  job.header.dtModified = 45001.5;
  // The reserved fields get values that differ from one another, so that two fields swapped
  // between saving and loading would not go unnoticed.
  job.header.llReserved10 = -10;
  job.header.nReserved11 = 11;
  // Any value but 200 will do, since 200 is what a new job holds and would hide a field that was
  // not read.
  job.header.nReserved12 = 12;
  job.header.bReserved13 = true;
  job.header.nReserved14 = 14;
  // The last element of each header array is set, so a loop that stops too early would lose it.
  job.header.strReserved[3] = "r18";
  job.header.nReserved[7] = 26;
  job.header.llReserved[7] = 34;
  job.backupDirectory.strName = "Disk B";
  job.backupDirectory.strPath = "/backups";
  job.backupDirectory.dReserved2 = 0.5;
  job.itemFilter.bClassesOn = true;
  job.itemFilter.messageClasses = {"IPM.Note"};
  job.reservedBlockA.strReserved[3] = "a";
  job.reservedBlockA.llReserved[0] = 7;
  job.reservedBlockB.strReserved[10] = "b";
  job.reservedBlockB.nReserved[7] = -8;
  job.mailboxes.push_back(MakeMailbox("anna", "{00000000-0000-4000-8000-0000000000A1}"));
  job.mailboxes.push_back(MakeMailbox("ben", "{00000000-0000-4000-8000-0000000000B2}"));
  // The kind is set on ben alone, so the two mailboxes differ in more than their names.
  job.mailboxes.back()->strMailboxKind = kMailboxKindArchive;
  job.settings.nMailboxThreads = 3;
  job.settings.nItemThreads = 30;
  // Both attempt counts lie within 1 to 10, so saving leaves them as they are and the round trip
  // can compare them directly.
  job.settings.nOffice365Attempts = 2;
  job.settings.nMapiAttempts = 9;
  job.settings.strReserved[0] = "s5";
  job.settings.nReserved9[2] = 11;
  job.settings.nSplitUnit = kSplitUnitGigabytes;
  job.settings.nReserved13[0] = 13;
  job.settings.nSplitSize = 20;
  job.settings.llReserved[7] = 24;
}

// Shared ground for the tests that touch files. The two scopes last as long as one test, and the
// helpers build their paths from scope_, so what a test writes is looked up in the folder of that
// same test.
class JobFileTest : public ::testing::Test {
 protected:
  ConfigHomeScope configHome_;
  ProgramFolderScope scope_;

  // The path is put together by hand, independently of GetJobFilePath, so that the two can be
  // compared in a later test.
  std::string JobPath() const { return scope_ / (std::string("VUVedo/") + kJobId + ".mmjob"); }
  // The record is not const because saving may correct it. A failed ASSERT_TRUE leaves just this
  // helper: the failure is recorded, but the calling test carries on.
  void SaveOrFail(JobDefinition& job) {
    std::string errorText;
    ASSERT_TRUE(SaveJobFile(kJobId, job, errorText)) << errorText;
  }
  // Beta stands second, so finding it means searching past the first entry. Alpha has no mailbox
  // list path, while Beta has one that a load must bring along.
  void SaveProjects() {
    ProjectList holder;
    auto alpha = std::make_unique<ST_PROJECT_NAME>();
    alpha->strProjectName = "Alpha";
    alpha->strProjectId = kProjectAlpha;
    alpha->strUserName = "admin@alpha.example";
    alpha->strPassword = "alpha-secret";
    auto beta = std::make_unique<ST_PROJECT_NAME>();
    beta->strProjectName = "Beta";
    beta->strProjectId = kProjectBeta;
    beta->strUserName = "admin@beta.example";
    beta->strPassword = "beta-secret";
    beta->strMailboxListPath = "/p/MBList/beta.sml";
    holder.projects.push_back(std::move(alpha));
    holder.projects.push_back(std::move(beta));
    std::string errorText;
    ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), holder, errorText)) << errorText;
  }
  // Tests expect this listing to be empty after a load, whether it succeeded or stopped in a cut
  // file: no working file may stay behind.
  std::vector<std::string> TempRWFiles() const { return ListNames(scope_ / "TempRW"); }
};

TEST_F(JobFileTest, ANewJobIsWrittenWithItsResetValues) {
  JobDefinition job;
  SaveOrFail(job);
  const Bytes bytes = ReadFileBytes(JobPath());
  EXPECT_EQ(bytes.size(), kDefaultJobFileSize);
  EXPECT_EQ(bytes, DefaultJobFileBytes());

  JobDefinition loaded;
  // The text is filled beforehand to show that a load that succeeds empties it.
  std::string errorText = "stale";
  ASSERT_TRUE(LoadJobFile(kJobId, loaded, errorText));
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(loaded.header.nReserved12, 200);
  EXPECT_EQ(loaded.settings.nMailboxThreads, 1);
  EXPECT_EQ(loaded.settings.nItemThreads, 1);
  EXPECT_EQ(loaded.settings.nOffice365Attempts, 5);
  EXPECT_EQ(loaded.settings.nMapiAttempts, 5);
  EXPECT_EQ(loaded.settings.nSplitUnit, 0);
  EXPECT_EQ(loaded.settings.nSplitSize, 0);
  EXPECT_TRUE(loaded.mailboxes.empty());
  EXPECT_TRUE(loaded.itemFilter.dateRanges.empty());
  EXPECT_TRUE(loaded.itemFilter.messageClasses.empty());
  EXPECT_TRUE(loaded.itemFilter.folderNames.empty());
  EXPECT_TRUE(TempRWFiles().empty());
}

TEST_F(JobFileTest, AFilledJobRoundTripsAndIsWrittenBackUnchanged) {
  JobDefinition saved;
  FillJob(saved);
  SaveOrFail(saved);
  // The bytes of the first save are kept, so that the second save, made from the loaded record,
  // can be compared with them. That catches fields which no single check above it names.
  const Bytes before = ReadFileBytes(JobPath());

  JobDefinition loaded;
  std::string errorText;
  ASSERT_TRUE(LoadJobFile(kJobId, loaded, errorText)) << errorText;
  EXPECT_EQ(loaded.header.strJobName, "Nightly Ü");
  EXPECT_EQ(loaded.header.strProjectId, kProjectAlpha);
  EXPECT_EQ(loaded.header.strOutlookProfile, "Backup profile");
  EXPECT_EQ(loaded.header.nRunManually, 1);
  EXPECT_EQ(loaded.header.strScheduleFilePath, "/p/SchData/{X}.dat");
  EXPECT_EQ(loaded.header.dtCreated, 45000.25);
  EXPECT_EQ(loaded.header.dtModified, 45001.5);
  EXPECT_EQ(loaded.header.nReserved12, 12);
  EXPECT_TRUE(loaded.header.bReserved13);
  EXPECT_EQ(loaded.backupDirectory.strPath, "/backups");
  EXPECT_EQ(loaded.itemFilter.messageClasses, std::vector<std::string>{"IPM.Note"});
  EXPECT_EQ(loaded.reservedBlockB.strReserved[10], "b");
  EXPECT_EQ(MailboxNames(loaded), (std::vector<std::string>{"anna", "ben"}));
  EXPECT_EQ(loaded.mailboxes.back()->strMailboxKey, "{00000000-0000-4000-8000-0000000000B2}");
  EXPECT_EQ(loaded.mailboxes.back()->strBackupPstName, "ben.pst");
  EXPECT_EQ(loaded.mailboxes.back()->strMailboxKind, kMailboxKindArchive);
  EXPECT_EQ(loaded.settings.nMailboxThreads, 3);
  EXPECT_EQ(loaded.settings.nItemThreads, 30);
  EXPECT_EQ(loaded.settings.nOffice365Attempts, 2);
  EXPECT_EQ(loaded.settings.nMapiAttempts, 9);
  EXPECT_EQ(loaded.settings.nSplitUnit, kSplitUnitGigabytes);
  EXPECT_EQ(loaded.settings.nSplitSize, 20);

  // Every field, the reserved ones included, goes back to the file as it was read.
  SaveOrFail(loaded);
  EXPECT_EQ(ReadFileBytes(JobPath()), before);
}

// The two counts are corrected independently, and 1 and 10 themselves are allowed: 0 and 11 both
// become 5, while 1 and 10 stay.
TEST_F(JobFileTest, AttemptCountsOutside1To10BecomeFiveOnSave) {
  struct AttemptCase {
    int32_t office365, mapi;
    int32_t expectedOffice365, expectedMapi;
  };
  const std::vector<AttemptCase> cases = {{0, 11, 5, 5}, {-3, 12, 5, 5}, {1, 10, 1, 10}, {10, 1, 10, 1}};
  for (const AttemptCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.office365 << "/" << c.mapi);
    JobDefinition job;
    job.settings.nOffice365Attempts = c.office365;
    job.settings.nMapiAttempts = c.mapi;
    SaveOrFail(job);
    // The correction is made in the caller's record as well as in the file.
    EXPECT_EQ(job.settings.nOffice365Attempts, c.expectedOffice365);
    EXPECT_EQ(job.settings.nMapiAttempts, c.expectedMapi);
    // Comparing the whole file shows that the correction touches nothing besides the two counts.
    EXPECT_EQ(ReadFileBytes(JobPath()), DefaultJobFileBytes(c.expectedOffice365, c.expectedMapi));
  }
}

TEST_F(JobFileTest, AttemptCountsOutside1To10BecomeFiveOnLoad) {
  struct AttemptCase {
    int32_t office365, mapi;
    int32_t expectedOffice365, expectedMapi;
  };
  const std::vector<AttemptCase> cases = {{-3, 12, 5, 5}, {0, 11, 5, 5}, {1, 10, 1, 10}};
  // Nothing has been saved in this test yet, and the bytes are written directly, so the jobs
  // folder has to exist first.
  ASSERT_TRUE(win::IsExistingDirectory(GetJobsFolder()));
  for (const AttemptCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.office365 << "/" << c.mapi);
    // Writing the bytes directly gets values such as -3 and 12 into the file, which SaveJobFile
    // would have replaced by 5.
    WriteFileBytes(JobPath(), DefaultJobFileBytes(c.office365, c.mapi));
    JobDefinition job;
    std::string errorText;
    ASSERT_TRUE(LoadJobFile(kJobId, job, errorText));
    EXPECT_EQ(job.settings.nOffice365Attempts, c.expectedOffice365);
    EXPECT_EQ(job.settings.nMapiAttempts, c.expectedMapi);
  }
}

// Loading does not empty the mailbox list first. Code that loads twice into one record gets the
// mailboxes twice unless it resets the job in between.
TEST_F(JobFileTest, LoadingAppendsTheFileMailboxesAfterThoseHeld) {
  JobDefinition saved;
  FillJob(saved);
  SaveOrFail(saved);

  JobDefinition job;
  job.mailboxes.push_back(MakeMailbox("already", "{00000000-0000-4000-8000-000000000000}"));
  std::string errorText;
  ASSERT_TRUE(LoadJobFile(kJobId, job, errorText));
  EXPECT_EQ(MailboxNames(job), (std::vector<std::string>{"already", "anna", "ben"}));
}

TEST_F(JobFileTest, ACutFileKeepsWhatWasReadAndMakesNoProjectLookup) {
  SaveProjects();
  JobDefinition saved;
  FillJob(saved);
  SaveOrFail(saved);
  Bytes bytes = ReadFileBytes(JobPath());
  // The string "s5" makes the filled job's settings a little longer than kSettingsSize, so
  // slightly fewer than 20 bytes are taken from the second mailbox. The cut still falls inside it.
  bytes.resize(bytes.size() - kSettingsSize - 20);  // inside the reserved values of the second mailbox
  WriteFileBytes(JobPath(), bytes);

  JobDefinition job;
  job.project.strProjectName = "before";
  std::string errorText = "stale";
  // A cut file is reported by the return value alone: the error text is emptied, so a caller must
  // not rely on it to notice the failure.
  EXPECT_FALSE(LoadJobFile(kJobId, job, errorText));
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(job.header.strJobName, "Nightly Ü");
  EXPECT_EQ(job.itemFilter.messageClasses, std::vector<std::string>{"IPM.Note"});
  // The second mailbox was read in part and is not added, so the list holds complete mailboxes.
  EXPECT_EQ(MailboxNames(job), std::vector<std::string>{"anna"});
  // The saved value was 3. The load stopped before the settings, so the constructed value 1
  // remains.
  EXPECT_EQ(job.settings.nMailboxThreads, 1);
  EXPECT_EQ(job.project.strProjectName, "before");
  EXPECT_TRUE(TempRWFiles().empty());
}

// Here the earlier error text stays, unlike with a cut file, where it is emptied. The false result
// alone says that nothing was loaded.
TEST_F(JobFileTest, AMissingJobFileLeavesRecordAndErrorTextAlone) {
  JobDefinition job;
  job.header.strJobName = "kept";
  std::string errorText = "earlier";
  EXPECT_FALSE(LoadJobFile(kJobId, job, errorText));
  EXPECT_EQ(errorText, "earlier");
  EXPECT_EQ(job.header.strJobName, "kept");
}

TEST_F(JobFileTest, TheProjectIsFoundByIdentifierIgnoringCaseAndBlanks) {
  SaveProjects();
  struct ProjectCase {
    const char* name;
    std::string projectId;
    std::string expectedProject;
  };
  // The second identifier has blanks around it and lower-case letters and must still find Beta. An
  // unknown or empty identifier gives an empty project and is no failure of the load.
  const std::vector<ProjectCase> cases = {
      {"exact", kProjectAlpha, "Alpha"},
      {"lower case with blanks", " \t" + win::ToLower(kProjectBeta) + "  ", "Beta"},
      {"no such project", "{CCCCCCCC-2222-4222-8222-22222222222B}", ""},
      {"no identifier", "", ""},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    JobDefinition saved;
    saved.header.strProjectId = c.projectId;
    SaveOrFail(saved);

    JobDefinition job;
    // The project fields hold values from before, so a load that finds no project must clear them.
    // Otherwise the job would go on with the name and password of another project.
    job.project.strProjectName = "from an earlier load";
    job.project.strPassword = "earlier-secret";
    std::string errorText = "stale";
    ASSERT_TRUE(LoadJobFile(kJobId, job, errorText));
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(job.project.strProjectName, c.expectedProject);
    EXPECT_EQ(job.header.strProjectId, c.projectId) << "the job keeps the identifier as stored";
    if (c.expectedProject == "Beta") {
      EXPECT_EQ(job.project.strUserName, "admin@beta.example");
      // The comparison is made inside EXPECT_TRUE so that a failure does not print the password,
      // as EXPECT_EQ would.
      EXPECT_TRUE(job.project.strPassword == "beta-secret") << "password not as stored";
      EXPECT_EQ(job.project.strMailboxListPath, "/p/MBList/beta.sml");
    } else if (c.expectedProject.empty()) {
      EXPECT_TRUE(job.project.strPassword.empty()) << "an earlier project's password stayed";
    }
  }
  EXPECT_TRUE(TempRWFiles().empty());
}

// The same missing file counts differently at the two levels. LoadJobFile still succeeds and
// empties the project, while LoadProjectOfJob returns false and leaves both the record and the
// error text alone.
TEST_F(JobFileTest, WithoutAProjectFileTheJobLoadsWithAnEmptyProject) {
  JobDefinition saved;
  saved.header.strProjectId = kProjectAlpha;
  SaveOrFail(saved);

  JobDefinition job;
  job.project.strUserName = "earlier";
  std::string errorText = "stale";
  EXPECT_TRUE(LoadJobFile(kJobId, job, errorText));
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(job.project.strUserName, "");

  ST_PROJECT_NAME project;
  project.strProjectName = "unchanged";
  errorText = "earlier";
  EXPECT_FALSE(LoadProjectOfJob(kProjectAlpha, project, errorText));
  EXPECT_EQ(errorText, "earlier");
  EXPECT_EQ(project.strProjectName, "unchanged");
}

// True means that the project list could be read, not that a project was found: with no match the
// record is simply left as it was. The emptied project seen after LoadJobFile is therefore not the
// work of this function.
TEST_F(JobFileTest, LoadProjectOfJobLeavesTheRecordWhenNoProjectMatches) {
  SaveProjects();
  ST_PROJECT_NAME project;
  project.strProjectName = "unchanged";
  std::string errorText;
  EXPECT_TRUE(LoadProjectOfJob("{CCCCCCCC-2222-4222-8222-22222222222B}", project, errorText));
  EXPECT_EQ(project.strProjectName, "unchanged");
  EXPECT_TRUE(LoadProjectOfJob(win::ToLower(kProjectAlpha), project, errorText));
  EXPECT_EQ(project.strProjectName, "Alpha");
}

// A reset returns header, project, backup directory, mailboxes and settings to their starting
// values, but leaves the item filter and both reserved blocks. Code that reuses a record for
// another job still has the old filter in it.
TEST_F(JobFileTest, ResetKeepsFilterAndReservedBlocks) {
  JobDefinition job;
  FillJob(job);
  job.project.strPassword = "secret";
  job.ResetJobDefinition();
  EXPECT_EQ(job.header.strJobName, "");
  EXPECT_EQ(job.header.nRunManually, 0);
  EXPECT_EQ(job.header.dtCreated, 0.0);
  // The starting value of this field is 200 rather than zero, the same as in a newly constructed
  // job.
  EXPECT_EQ(job.header.nReserved12, 200);
  EXPECT_EQ(job.header.strReserved[3], "");
  EXPECT_TRUE(job.project.strPassword.empty());
  EXPECT_EQ(job.backupDirectory.strPath, "");
  EXPECT_TRUE(job.mailboxes.empty());
  EXPECT_EQ(job.settings.nItemThreads, 1);
  EXPECT_EQ(job.settings.nSplitSize, 0);
  EXPECT_EQ(job.settings.strReserved[0], "");
  EXPECT_EQ(job.itemFilter.messageClasses, std::vector<std::string>{"IPM.Note"});
  EXPECT_EQ(job.reservedBlockA.strReserved[3], "a");
  EXPECT_EQ(job.reservedBlockB.nReserved[7], -8);
}

// The whole text must match: an opening brace, hexadecimal digits with hyphens in their fixed
// places, a closing brace, and nothing before or after. Length alone does not decide, since the
// text with the slashes in braces has the same 38 characters as a real identifier, and so has the
// one with a hyphen moved by one place. Either case of letters is accepted.
TEST_F(JobFileTest, OnlyAGuidTextInBracesNamesAJobFile) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {kJobId, true},
      {win::ToLower(kJobId), true},
      {CreateGUIDText(), true},
      {"", false},
      {"../x", false},
      {"{not-a-guid}", false},
      {"5E2F0C11-7A3B-4C5D-9E8F-0123456789AB", false},
      {std::string(kJobId) + "/../x", false},
      {std::string(" ") + kJobId, false},
      {std::string(kJobId) + "\n", false},
      {"{5E2F0C11-7A3B-4C5D-9E8F-0123456789AG}", false},
      {"{5E2F0C117-A3B-4C5D-9E8F-0123456789AB}", false},
      {"{../../../../etc/passwd/aaaaaaaaaaaaa}", false},
  };
  for (const auto& [jobId, valid] : cases) {
    SCOPED_TRACE(jobId);
    EXPECT_EQ(IsValidJobId(jobId), valid);
  }
  // GetJobFilePath must arrive at the path that the fixture builds by hand.
  EXPECT_EQ(GetJobFilePath(kJobId), JobPath());
}

// The identifier becomes part of a file path, so it is checked before anything is opened. An
// invalid one gives an empty path, and both load and save return false with the same text.
TEST_F(JobFileTest, AnInvalidJobIdentifierIsRefusedWithoutTouchingAFile) {
  const std::vector<std::string> invalid = {"../x", "", "{not-a-guid}", "5E2F0C11-7A3B-4C5D-9E8F-0123456789AB",
                                            "../../JobList.dat"};
  for (const std::string& jobId : invalid) {
    SCOPED_TRACE(jobId);
    EXPECT_EQ(GetJobFilePath(jobId), "");

    JobDefinition job;
    job.header.strJobName = "kept";
    std::string errorText;
    EXPECT_FALSE(LoadJobFile(jobId, job, errorText));
    EXPECT_EQ(errorText, kInvalidJobIdText);
    EXPECT_EQ(job.header.strJobName, "kept");

    // The load just before left the refusal text here. Emptying it makes sure that the save sets
    // the text itself.
    errorText.clear();
    EXPECT_FALSE(SaveJobFile(jobId, job, errorText));
    EXPECT_EQ(errorText, kInvalidJobIdText);
  }
  // The check covers the top of the program folder, so even the jobs folder must not have been
  // created for a refused identifier.
  EXPECT_TRUE(ListNames(scope_.path()).empty()) << "no folder or file was made";
}

}  // namespace
