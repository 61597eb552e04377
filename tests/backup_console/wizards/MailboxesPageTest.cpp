// The job wizards' mailboxes page without a display: the grid listed from a real mailbox cache and
// job list in a private program folder, the checked rows turned into the job's mailbox entries, the
// header commands, and the job associations the save records in the cache file (read back).
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backup_console/mailboxes/AddMailbox.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "backup_console/wizards/MailboxesPageLogic.h"
#include "common/jobs/JobList.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"

namespace {

using mailboxes_test::MailboxSpec;
using Kind = CMailboxesPageLogic::Kind;

// Drives CMailboxesPageLogic with a bare grid model and a recording host in place of windows and
// dialogs. Each test writes a cache file first and then brings a page up, because the page lists
// the cache as it becomes active. From there it sets checks and backup kinds straight in the grid
// and makes the calls a wizard or edit sheet would make. Results are read back from the grid, the
// job, the host's records and the cache file's bytes. Pages within one test share the fixture's
// grid, host and job, so what an earlier page left there can carry over into later checks.
const std::string kDaily = "{11111111-1111-1111-1111-111111111111}";
const std::string kArchiveRun = "{22222222-2222-2222-2222-222222222222}";
// Left out of the job list that SetUp saves, so a mailbox naming it has no job name to show.
const std::string kGone = "{99999999-9999-9999-9999-999999999999}";
// Also absent from the saved job list: associations are recorded by id alone, without a look-up of
// the name.
const std::string kNewJob = "{33333333-3333-3333-3333-333333333333}";

// Answers the page's dialogs from its fields and records what was asked. Both message calls write
// to one list, so a check that messages is empty covers CSV messages as well as plain ones.
class PageHost : public IMailboxesPageHost {
 public:
  void ShowCsvMessage(const std::string& text) override { messages.push_back(text); }
  // An empty csvPath plays the cancelled file dialog; a test sets the path before it runs an
  // import.
  bool ChooseCsvFile(bool, std::string& path) override {
    path = csvPath;
    return !csvPath.empty();
  }
  bool ConfirmCsvReplace(const std::string& path) override {
    dialogs.push_back("replace " + path);  // the page only imports: never asked
    return false;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // With no dialogAnswer set the dialog counts as cancelled. A set answer plays the user's work:
  // it gets the page's project, may change the cache file, and its result stands for OK or Cancel.
  bool RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t mode) override {
    dialogs.push_back("delegate " + std::to_string(mode) + " " + project.strProjectName);
    return dialogAnswer ? dialogAnswer(project) : false;
  }
  bool RunAddMailboxDialog(ST_PROJECT_NAME& project) override {
    dialogs.push_back("add " + project.strProjectName);
    return dialogAnswer ? dialogAnswer(project) : false;
  }
  // Only counted, so a test can tell which commands ask for the scheduler.
  void EnsureSchedulerRunning() override { ++schedulerChecks; }
  std::vector<std::string> messages;
  std::vector<std::string> dialogs;
  std::function<bool(ST_PROJECT_NAME&)> dialogAnswer;
  std::string csvPath;
  int schedulerChecks = 0;
};

// The page is handed the grid and the host from here, so both must outlive it; the tests keep
// their pages as locals for that reason. The grid model stays the same when a second page is made,
// and the new page lists into it again.
class MailboxesPage : public ::testing::Test {
 protected:
  mailboxes_test::ProjectWorld world;
  PageHost host;
  std::shared_ptr<ui::GridModel> grid = std::make_shared<ui::GridModel>();
  JobDefinition job;

  void SetUp() override {
    // The columns must exist before a page lists into the grid, and they are set up just once for
    // all pages of a test.
    CMailboxesPageLogic::SetupMailboxesGrid(*grid, 800);
    job.project = world.project;
    JobList jobs;
    // std::pair turns the two literals of different length into const char*, which gives both
    // elements the one type the braced list needs.
    for (auto [name, id] : {std::pair{"Daily", kDaily}, std::pair{"Archive run", kArchiveRun}}) {
      auto entry = std::make_unique<ST_JOB_NAME>();
      entry->strJobName = name;
      entry->strJobId = id;
      jobs.m_jobs.push_back(std::move(entry));
    }
    std::string error;
    // The ids in the cache become names through this file, so it has to be on disk before a page
    // lists its rows. An ASSERT here ends SetUp and keeps the test body from running against a
    // missing job list.
    ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), jobs, error)) << error;
  }

  // Follows the wizard's order: the dialog is initialised, then activated with the job, which
  // lists the cache. Write the cache before calling it; row numbers are valid as soon as it
  // returns. The page goes on using the fixture's job, which is where OnWizardNext puts its
  // entries.
  std::unique_ptr<CMailboxesPageLogic> CreatePage() {
    auto page = std::make_unique<CMailboxesPageLogic>(Kind::Create, grid, host);
    page->OnInitDialog();
    page->OnSetActive(&job);
    return page;
  }
  const std::string& CachePath() const { return world.project.strMailboxListPath; }
  std::vector<uint8_t> CacheBytes() const { return testing_support::ReadFileBytes(CachePath()); }
  std::string Text(std::size_t row, int col) { return grid->GetText(grid->GetRowAt(row), col); }
  // Reads the cell before writing it back, so the choices and the read-only flag survive and only
  // the value changes. The model takes any text here, so a test must pass a kind that suits the
  // row.
  void Choose(std::size_t row, const std::string& kind, bool check = true) {
    ui::Cell cell;
    grid->GetCell(grid->GetRowAt(row), kColBackupKind, cell);
    cell.value = kind;
    grid->SetCell(grid->GetRowAt(row), kColBackupKind, cell);
    grid->SetCheck(grid->GetRowAt(row), check ? 1 : 0);
  }
  // A cache of two server entries whose second breaks off: the first reads whole, the load fails.
  void WriteCacheCutShort() {
    ExchangeList list = mailboxes_test::MakeList({{"Alice", "alice@example.com"}, {"Bob", "bob@example.com"}});
    // The second server entry comes last in the file, so the bytes cut off below fall into it and
    // leave the first one whole.
    list.push_back(std::move(mailboxes_test::MakeList({{"Other", "other@example.com"}}).front()));
    std::string error;
    ASSERT_TRUE(SaveMailboxListFile(CachePath(), list, error)) << error;
    std::vector<uint8_t> bytes = CacheBytes();
    bytes.resize(bytes.size() - 10);
    testing_support::WriteFileBytes(CachePath(), bytes);
  }
};

// Follows four cache entries into the grid. The one with neither name nor address gets no row, and
// the public folder, which stands for the project's user, takes row 0, so cached mailboxes start
// at row 1.
TEST_F(MailboxesPage, GridListsThePublicFolderAndTheCachedMailboxes) {
  mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com", 1, kDaily, kArchiveRun, 1},
                                           {"", "bob@example.com", 0, kGone, "", 2},
                                           {"Carol", "", 0, kDaily + " , " + kArchiveRun, "", 0},
                                           {"", "", 1, kDaily, "", 1}});
  auto page = CreatePage();
  struct Row {
    std::string name, email, archive, jobs, archiveJobs, delegate, kind;
    std::vector<std::string> choices;
    std::string summary;
  };
  const std::vector<std::string> all = {kKindUserMailbox, kKindArchiveMailbox, kKindBoth};
  // An empty name falls back to the address (bob) and an empty address to the name (Carol). Bob's
  // only job is not in the job list, so he shows "Not Selected". Job names arrive already quoted
  // and the summary quotes them again, hence the doubled quotes. Only Alice has an archive, so
  // only she gets three choices and an archive part in her summary.
  const std::vector<Row> expected = {
      {"admin@example.com", "admin@example.com", "", "", "", "", "Public Folder", {}, ""},
      {"Alice", "alice@example.com", "Yes", "\"Daily\"", "\"Archive run\"", "Full Delegate Rights", "User Mailbox", all,
       "Mailbox with job \"\"Daily\"\" and Archive Mailbox with job \"\"Archive run\"\""},
      {"bob@example.com", "bob@example.com", "No", "Not Selected", "Not Selected", "Remove Delegate Rights",
       "User Mailbox", {kKindUserMailbox}, "Mailbox with job \"Not Selected\""},
      {"Carol", "Carol", "No", "\"Daily\",\"Archive run\"", "Not Selected", "Unknown Delegate Rights", "User Mailbox",
       {kKindUserMailbox}, "Mailbox with job \"\"Daily\",\"Archive run\"\""},
  };
  ASSERT_EQ(grid->GetRowCount(), expected.size());
  std::set<std::string> keys;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Row& e = expected[i];
    const ui::RowId row = grid->GetRowAt(i);
    SCOPED_TRACE(e.name);
    EXPECT_EQ((std::vector<std::string>{Text(i, 0), Text(i, 1), Text(i, 2), Text(i, 3), Text(i, 4), Text(i, 5),
                                        Text(i, kColBackupKind), Text(i, kColJobSummary)}),
              (std::vector<std::string>{e.name, e.email, e.archive, e.jobs, e.archiveJobs, e.delegate, e.kind,
                                        e.summary}));
    ui::Cell kind;
    grid->GetCell(row, kColBackupKind, kind);
    EXPECT_EQ(kind.choices, e.choices);
    // Only a mailbox's backup kind is the user's to change.
    EXPECT_EQ(kind.readOnly, i == 0);
    ui::Cell name;
    grid->GetCell(row, kColMailboxName, name);
    EXPECT_TRUE(name.readOnly);
    // The public folder has no cache entry behind it, so code that asks a row for its mailbox must
    // be ready for null.
    EXPECT_EQ(GetRowMailbox(*grid, row) == nullptr, i == 0);
    EXPECT_EQ(grid->GetCheck(row), 0);
    // The public folder has an archive key only; mailbox rows have two keys, since one row can
    // yield two job entries.
    EXPECT_TRUE(IsValidMailboxKey(Text(i, kColArchiveEntryKey)));
    keys.insert(Text(i, kColArchiveEntryKey));
    if (i > 0) {
      EXPECT_TRUE(IsValidMailboxKey(Text(i, kColMailboxEntryKey)));
      keys.insert(Text(i, kColMailboxEntryKey));
    }
  }
  // Four archive keys and three mailbox keys: the set holds seven only if no key was used twice.
  EXPECT_EQ(keys.size(), 7u);
  ui::Cell status;
  // Row 2 is bob, whose delegate status 2 is the removed one and is shown in its own colours.
  grid->GetCell(grid->GetRowAt(2), kColDelegateStatus, status);
  EXPECT_EQ(status.background, kDelegateRemovedColour);
  EXPECT_EQ(status.foreground, kWhite);
  for (int command : {kCmdPageAssignDelegate, kCmdPageAddMailbox, kCmdPageImportCsv})
    EXPECT_TRUE(page->IsCommandEnabled(command));

  // Coming back from a later page keeps the listing; Back to the name page lists anew, with new keys.
  grid->SetCheck(grid->GetRowAt(1), 1);
  // A second activation without Back in between must not list again, or the user's checks would be
  // lost.
  page->OnSetActive(&job);
  EXPECT_EQ(grid->GetCheck(grid->GetRowAt(1)), 1);
  page->OnWizardBack();
  page->OnSetActive(&job);
  EXPECT_EQ(grid->GetCheck(grid->GetRowAt(1)), 0);
  // The old keys are gone along with the check, so a key read from the grid before Back must not
  // be kept.
  EXPECT_EQ(keys.count(Text(1, kColMailboxEntryKey)), 0u);
}

TEST_F(MailboxesPage, WithoutAWholeCacheOnlyThePublicFolderIsListed) {
  WriteCacheCutShort();
  struct Case {
    std::string what;
    std::function<void()> prepare;
    std::size_t rows;
    bool read;
  };
  // The cases run in order and build on one another: "missing" deletes the file cut short above,
  // "empty" restores the path that "no path" cleared, and "no user" still reads the empty cache.
  // Moving one changes what the later ones test. Without a user name there is no public folder row
  // either, hence 0 rows.
  const std::vector<Case> cases = {
      {"cut short", [] {}, 1, false},
      {"missing", [&] { std::remove(CachePath().c_str()); }, 1, false},
      {"no path", [&] { job.project.strMailboxListPath.clear(); }, 1, false},
      {"empty", [&] { job.project.strMailboxListPath = CachePath(); mailboxes_test::WriteCache(CachePath(), {}); },
       1, true},
      {"no user", [&] { job.project.strUserName.clear(); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // A new page for each case, because a page that has already listed keeps its rows when
    // activated again.
    CMailboxesPageLogic page(Kind::Create, grid, host);
    page.OnInitDialog();
    page.OnSetActive(&job);
    EXPECT_EQ(grid->GetRowCount(), c.rows);
    std::string error;
    // Tells a cache that could not be read from one that holds no mailboxes: both show just the
    // public folder, but only the second returns true.
    EXPECT_EQ(page.ReloadMailboxGrid(&job.project, error), c.read);
    // The commands stay off for the empty cache too, so a successful read alone does not enable
    // them.
    EXPECT_FALSE(page.IsCommandEnabled(kCmdPageImportCsv));
    EXPECT_FALSE(page.IsCommandEnabled(kCmdPageAddMailbox));
  }
}

// Covers the path from checked rows to job entries, for the wizard's Next and the edit sheet's
// apply.
TEST_F(MailboxesPage, CheckedRowsBecomeTheJobsMailboxEntries) {
  mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com", 1, kDaily, "", 1},
                                           {"Bob", "bob@example.com", 1},
                                           {"Carol", "carol@example.com", 0}});
  // Compared at the very end, after several calls of Next and apply.
  const std::vector<uint8_t> before = CacheBytes();
  auto page = CreatePage();
  // -1 keeps the wizard on the page, 0 lets it go on.
  EXPECT_EQ(page->OnWizardNext(), -1);
  EXPECT_EQ(host.messages, (std::vector<std::string>{kSelectOneMailboxText}));
  EXPECT_TRUE(job.mailboxes.empty());

  Choose(0, kKindPublicFolder);
  Choose(1, kKindBoth);
  Choose(2, kKindArchiveMailbox);
  Choose(3, kKindUserMailbox);
  ASSERT_EQ(page->OnWizardNext(), 0);
  struct Entry {
    std::string display, email, kind, key, mailboxJobs;
    int32_t delegate;
  };
  // Four rows give five entries, as "Both" makes a user mailbox entry followed by an archive
  // entry. A user mailbox has an empty kind and its own name; the other two kinds put a prefix
  // before the address. Alice's archive entry takes the archive key but still carries her mailbox
  // jobs and delegate status.
  const std::vector<Entry> expected = {
      {"Public Folder - admin@example.com", "admin@example.com", "Public Folder", Text(0, kColArchiveEntryKey), "", 0},
      {"Alice", "alice@example.com", "", Text(1, kColMailboxEntryKey), kDaily, 1},
      {"Archive Mailbox - alice@example.com", "alice@example.com", "Archive Mailbox", Text(1, kColArchiveEntryKey),
       kDaily, 1},
      {"Archive Mailbox - bob@example.com", "bob@example.com", "Archive Mailbox", Text(2, kColArchiveEntryKey), "", 0},
      {"Carol", "carol@example.com", "", Text(3, kColMailboxEntryKey), "", 0},
  };
  ASSERT_EQ(job.mailboxes.size(), expected.size());
  auto it = job.mailboxes.begin();
  for (const Entry& e : expected) {
    const ST_MAILBOX_DETAIL& m = **it++;
    EXPECT_EQ((std::vector<std::string>{m.strDisplayName, m.strEmailAddress, m.strMailboxKind, m.strMailboxKey,
                                        m.strMailboxJobs}),
              (std::vector<std::string>{e.display, e.email, e.kind, e.key, e.mailboxJobs}));
    EXPECT_EQ(m.nDelegateStatus, e.delegate);
  }
  EXPECT_NE(Text(1, kColMailboxEntryKey), Text(1, kColArchiveEntryKey));

  // Next again with other checks leaves only the entries of the last Next.
  Choose(0, kKindPublicFolder, false);
  Choose(1, kKindBoth, false);
  Choose(2, kKindArchiveMailbox, false);
  ASSERT_EQ(page->OnWizardNext(), 0);
  ASSERT_EQ(job.mailboxes.size(), 1u);
  EXPECT_EQ(job.mailboxes.front()->strEmailAddress, "carol@example.com");

  // The edit sheet's apply rebuilds the job it is given the same way.
  JobDefinition edited;
  EXPECT_EQ(page->ApplyToJob(edited), 1);
  EXPECT_EQ(edited.mailboxes.size(), 1u);
  Choose(3, kKindUserMailbox, false);
  // With nothing checked the apply is refused, yet the entry from the call before is gone: the job
  // is emptied before it is filled.
  EXPECT_EQ(page->ApplyToJob(edited), -1);
  EXPECT_TRUE(edited.mailboxes.empty());
  // Leaving the page never writes the cache: only the save records associations.
  EXPECT_EQ(CacheBytes(), before);
}

// Checks and kinds of mailbox rows come from the job ids in the cache, while entry keys come from
// the job's own entries, matched by address and kind. Bob shows the difference: the job has no
// entry for him, but the cache names the job, so he is checked and gets new keys.
TEST_F(MailboxesPage, EditPageComesUpWithTheJobsMailboxesAndKeys) {
  const std::string keyUser = "{AAAAAAAA-0000-0000-0000-000000000001}";
  const std::string keyArchive = "{AAAAAAAA-0000-0000-0000-000000000002}";
  const std::string keyPublic = "{AAAAAAAA-0000-0000-0000-000000000003}";
  const std::string keyCase = "{AAAAAAAA-0000-0000-0000-000000000004}";
  mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com", 1, kDaily, kDaily},
                                           {"Bob", "bob@example.com", 0, "", kDaily},
                                           {"Carol", "carol@example.com", 0, kDaily},
                                           {"Dan", "dan@example.com", 1, kArchiveRun}});
  JobDefinition source;
  source.header.strJobId = kDaily;
  source.header.strJobName = "Daily";
  source.project = world.project;
  // Sets no display name, so the match with a row cannot depend on it.
  auto add = [&](const std::string& email, const char* kind, const std::string& key) {
    auto m = std::make_unique<ST_MAILBOX_DETAIL>();
    m->strEmailAddress = email;
    m->strMailboxKind = kind;
    m->strMailboxKey = key;
    source.mailboxes.push_back(std::move(m));
  };
  add("alice@example.com", "", keyUser);
  add("alice@example.com", kMailboxKindArchive, keyArchive);
  add("admin@example.com", kMailboxKindPublicFolder, keyPublic);
  add("Carol@example.com", "", keyCase);  // differs in letter case only: not matched
  JobDefinition target;
  target.header.strJobId = kDaily;
  target.project = world.project;
  // The edit page is filled by InitEditPage in place of OnSetActive: it reads the source job, and
  // the apply below writes to the target.
  CMailboxesPageLogic page(Kind::Edit, grid, host);
  page.OnInitDialog();
  page.InitEditPage(&source, &target);

  struct Row {
    int check;
    std::string kind;
    std::string mailboxKey, archiveKey;  // empty: a new key
  };
  const std::vector<Row> expected = {
      {1, kKindPublicFolder, "", keyPublic},
      {1, kKindBoth, keyUser, keyArchive},
      {1, kKindArchiveMailbox, "", ""},  // an archive the cache no longer knows still shows
      {1, kKindUserMailbox, "", ""},
      {0, kKindUserMailbox, "", ""},
  };
  ASSERT_EQ(grid->GetRowCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(grid->GetCheck(grid->GetRowAt(i)), expected[i].check);
    EXPECT_EQ(Text(i, kColBackupKind), expected[i].kind);
    if (i > 0) {
      const std::string key = Text(i, kColMailboxEntryKey);
      // Carol's entry differs from the cache in one capital letter, so her row must have a valid
      // key that is not the entry's.
      EXPECT_TRUE(expected[i].mailboxKey.empty() ? IsValidMailboxKey(key) && key != keyCase : key == expected[i].mailboxKey);
    }
    const std::string key = Text(i, kColArchiveEntryKey);
    EXPECT_TRUE(expected[i].archiveKey.empty() ? IsValidMailboxKey(key) : key == expected[i].archiveKey);
  }
  EXPECT_EQ(Text(0, kColJobSummary), "Public Folder with job \"Daily\"");
  ASSERT_EQ(page.ApplyToJob(target), 1);
  // One entry for the public folder, two for Alice and one each for Bob and Carol; Dan is
  // unchecked.
  EXPECT_EQ(target.mailboxes.size(), 5u);
  EXPECT_EQ(target.mailboxes.front()->strMailboxKey, keyPublic);
}

TEST_F(MailboxesPage, SaveRecordsTheJobInTheCacheAsEachSheetDoes) {
  // One mailbox (with an archive) per case; the row is checked and given its kind, then the save
  // records the new job. The create wizard appends; the edit sheet adds once and removes.
  struct Case {
    Kind kind;
    std::string jobs, archiveJobs;
    bool checked;
    const char* choice;
    std::string wantJobs, wantArchiveJobs;
  };
  const std::string n = kNewJob, a = kDaily;
  // Create appends " , " and the id even when the id is already there, and leaves unchecked rows
  // alone. Edit makes both lists follow the row: with the user mailbox chosen, the id stays in the
  // mailbox jobs and goes from the archive jobs. Removal takes out the id and the outer blanks but
  // not the comma, so "a , n" without n becomes "a ,".
  const std::vector<Case> cases = {
      {Kind::Create, "", "", true, kKindUserMailbox, n, ""},
      {Kind::Create, a, "", true, kKindBoth, a + " , " + n, n},
      {Kind::Create, n, "", true, kKindUserMailbox, n + " , " + n, ""},
      {Kind::Create, a, a, false, kKindBoth, a, a},
      {Kind::Create, "", a, true, kKindArchiveMailbox, "", a + " , " + n},
      {Kind::Edit, n, n, true, kKindUserMailbox, n, ""},
      {Kind::Edit, a + " , " + n, n, true, kKindArchiveMailbox, a + " ,", n},
      {Kind::Edit, n + " , " + a, "", false, kKindUserMailbox, ", " + a, ""},
      {Kind::Edit, a, "", true, kKindBoth, a + " , " + n, n},
      {Kind::Edit, n, n, true, kKindBoth, n, n},
  };
  std::vector<MailboxSpec> specs;
  // Case i becomes mailbox i, with an archive so that each of the kinds is open to it.
  for (std::size_t i = 0; i < cases.size(); ++i)
    specs.emplace_back("M" + std::to_string(i), "m" + std::to_string(i) + "@example.com", 1, cases[i].jobs,
                       cases[i].archiveJobs);
  // Both passes write and list all the cases afresh, but compare only those of their own kind.
  for (Kind kind : {Kind::Create, Kind::Edit}) {
    mailboxes_test::WriteCache(CachePath(), specs);
    JobDefinition source;
    source.project = world.project;
    job.header.strJobId = kNewJob;
    CMailboxesPageLogic page(kind, grid, host);
    page.OnInitDialog();
    if (kind == Kind::Create)
      page.OnSetActive(&job);
    else
      page.InitEditPage(&source, &job);
    // Row 0 is the public folder, so case i sits in row i + 1.
    for (std::size_t i = 0; i < cases.size(); ++i) Choose(i + 1, cases[i].choice, cases[i].checked);
    // Works from the checks and kinds now in the grid; neither Next nor apply has been called
    // before it.
    ASSERT_TRUE(page.RecordJobAssociations(kNewJob));
    const ExchangeList saved = mailboxes_test::ReadCache(CachePath());
    auto it = saved.front()->mailboxes.begin();
    for (const Case& c : cases) {
      // The iterator must move on before the skip below, or later cases would be compared with the
      // wrong mailbox.
      const ST_MAILBOX_DETAIL& m = **it++;
      if (c.kind != kind) continue;
      SCOPED_TRACE(m.strDisplayName);
      EXPECT_EQ(m.strMailboxJobs, c.wantJobs);
      EXPECT_EQ(m.strArchiveJobs, c.wantArchiveJobs);
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MailboxesPage, AssociationsNeverRewriteAPartialCacheAndShowAFailedSave) {
  mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com"}, {"Bob", "bob@example.com"}});
  {
    // Only the public folder is checked: no cache entry is touched and the file is not written.
    const std::vector<uint8_t> before = CacheBytes();
    auto page = CreatePage();
    Choose(0, kKindPublicFolder);
    ASSERT_EQ(page->OnWizardNext(), 0);
    EXPECT_TRUE(page->RecordJobAssociations(kNewJob));
    EXPECT_EQ(CacheBytes(), before);
  }
  {
    // A cache cut short lists no mailbox and is left as it is.
    WriteCacheCutShort();
    const std::vector<uint8_t> before = CacheBytes();
    auto page = CreatePage();
    Choose(0, kKindPublicFolder);
    // With no mailbox row checked there is nothing to record, so the save is told true although
    // the cache did not load.
    EXPECT_TRUE(page->RecordJobAssociations(kNewJob));
    host.csvPath = world.folder / "more.csv";
    testing_support::WriteFileText(host.csvPath, "Eve,eve@example.com,No\r\n");
    // Called directly, since the command itself is disabled here; the import must refuse on its
    // own to write a list it could not read whole.
    page->OnImportMailboxes();
    EXPECT_EQ(CacheBytes(), before);
    EXPECT_TRUE(host.messages.empty());
  }
  {
    // The cache cannot be replaced: the failure is shown and reported to the save.
    mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com"}});
    auto page = CreatePage();
    Choose(1, kKindUserMailbox);
    std::remove(CachePath().c_str());
    // A folder in the file's place makes the write fail even for a user whom file permissions
    // would not stop. It is put there after the listing, so Alice's row is still in the grid and
    // there is something to save.
    ASSERT_EQ(mkdir(CachePath().c_str(), 0700), 0);
    EXPECT_FALSE(page->RecordJobAssociations(kNewJob));
    // The blocks above left no messages, so this one comes from the failed save.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(host.messages[0].empty());
  }
}

// Runs the commands through OnHeaderCommand, each one working on the cache file the previous one
// left.
TEST_F(MailboxesPage, HeaderCommandsChangeTheCacheAndListAgain) {
  mailboxes_test::WriteCache(CachePath(), {{"Alice", "alice@example.com"}});
  {
    // Never activated, so the page has no project: the command ends in a message before any dialog
    // opens.
    CMailboxesPageLogic page(Kind::Create, grid, host);
    page.OnHeaderCommand(kCmdPageAddMailbox);
    EXPECT_EQ(host.messages, (std::vector<std::string>{kNoProjectText}));
    EXPECT_TRUE(host.dialogs.empty());
  }
  host.messages.clear();
  auto page = CreatePage();
  // A cancelled dialog leaves the page as it is; OK lists the cache as the dialog left it.
  Choose(1, kKindUserMailbox);
  // No dialogAnswer is set yet, so the dialog returns false and the check on Alice's row must
  // survive.
  page->OnHeaderCommand(kCmdPageAssignDelegate);
  EXPECT_EQ(grid->GetCheck(grid->GetRowAt(1)), 1);
  // Writes Zed to the cache file itself, as the real dialog's OK is expected to have done by the
  // time the page lists again.
  host.dialogAnswer = [](ST_PROJECT_NAME& project) {
    std::string error;
    return AddMailboxToProjectList(&project, "Zed", "zed@example.com", 1, error);
  };
  page->OnHeaderCommand(kCmdPageAddMailbox);
  EXPECT_EQ(host.dialogs, (std::vector<std::string>{"delegate 0 Tenant", "add Tenant"}));
  ASSERT_EQ(grid->GetRowCount(), 3u);
  EXPECT_EQ(Text(2, kColMailboxEmail), "zed@example.com");
  // Listing again drops the checks made before.
  EXPECT_EQ(grid->GetCheck(grid->GetRowAt(1)), 0);

  // Import: duplicates of listed addresses (the public folder's too) are skipped, the archive
  // field is "Yes" in any case and blanks, and the cache is saved and listed again.
  host.csvPath = world.folder / "mailboxes.csv";
  // Of seven lines the first two are skipped, Alice's despite its capitals. "1" and a missing
  // third field both count as no archive.
  testing_support::WriteFileText(host.csvPath,
                                 "Alice Again,ALICE@example.com,Yes\r\n"
                                 "Admin,admin@example.com,No\r\n"
                                 "Yan,yan@example.com,yes\r\n"
                                 "Yvo,yvo@example.com, Yes \r\n"
                                 "Nia,nia@example.com,No\r\n"
                                 "Uno,uno@example.com,1\r\n"
                                 "Two,two@example.com\r\n");
  page->OnHeaderCommand(kCmdPageImportCsv);
  const ExchangeList saved = mailboxes_test::ReadCache(CachePath());
  std::vector<std::string> cached;
  for (const auto& m : saved.front()->mailboxes) cached.push_back(m->strEmailAddress + ":" + std::to_string(m->nHasArchive));
  EXPECT_EQ(cached, (std::vector<std::string>{"alice@example.com:0", "zed@example.com:1", "yan@example.com:1",
                                              "yvo@example.com:1", "nia@example.com:0", "uno@example.com:0",
                                              "two@example.com:0"}));
  // Seven cached mailboxes and the public folder; row 7 is therefore the last imported address.
  EXPECT_EQ(grid->GetRowCount(), 8u);
  EXPECT_EQ(GetRowMailbox(*grid, grid->GetRowAt(7))->strEmailAddress, "two@example.com");

  // A file that only repeats listed addresses adds nothing and writes nothing.
  const std::vector<uint8_t> before = CacheBytes();
  const ui::RowId first = grid->GetRowAt(1);
  testing_support::WriteFileText(host.csvPath, "Yan,YAN@example.com,Yes\r\n");
  page->OnHeaderCommand(kCmdPageImportCsv);
  EXPECT_EQ(CacheBytes(), before);
  EXPECT_EQ(grid->GetRowAt(1), first);  // not listed again
  // Five commands went through OnHeaderCommand: one without a project, one cancelled, one
  // confirmed and two imports. The count shows that the scheduler is asked for whatever the
  // outcome of the command.
  EXPECT_EQ(host.schedulerChecks, 5);
}

}  // namespace
