// Adding, removing and opening backup directories, against the catalogue file and the job list of
// a private program folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_console/directories/DirectoryPaneLogic.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "platform/win/Guid.h"
#include "tests/backup_console/directories/DirectoryTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace directories_test;
using testing_support::ProgramFolderScope;
using Entries = std::vector<std::pair<std::string, std::string>>;

namespace {

// Each case runs the same steps: write the existing entry, call the add, then compare the return
// value, the message, the trimmed arguments and the stored entries. The two duplicate cases also
// pin the order of the checks: "/other" is given together with the name "mAIN", and the message
// expected is the one about the name, not one about a missing folder.
TEST(AddDirectoryTest, TrimsRefusesDuplicatesAndSavesANewEntry) {
  struct Case {
    const char* what;
    std::string name, path;
    bool added;
    std::string message;
    Entries stored;  // the catalogue afterwards
  };
  // "<<NEW>>" stands for a folder that exists and takes files.
  testing_support::TempDir folder;
  // This entry goes straight into the file through WriteCatalog, so its folder need not exist on
  // the machine that runs the test.
  const Entries existing = {{"Main", "/data/Backups"}};
  const Case cases[] = {
      {"empty name", "", "/x", false, "Please Enter the Backup Directory name.", existing},
      {"blank name", "   ", "/x", false, "Please Enter the Backup Directory name.", existing},
      {"blank path", "New", " \t", false, "Please Enter the Backup Directory path.", existing},
      {"same name", "  mAIN ", "/other", false, "Backup directory with the same name already exists.", existing},
      {"same path", "Other", " /DATA/backups  ", false, "Backup directory with the same path already exists.",
       existing},
      {"a folder that is not there", "Second disk", "/mnt/second", false,
       "The folder \"/mnt/second\" does not exist.", existing},
      {"new one", "  Second disk ", " <<NEW>> ", true, "", {{"Main", "/data/Backups"}, {"Second disk", "<<NEW>>"}}},
  };
  // The temporary folder's path is known only at run time, so the marker is replaced both in the
  // typed path and in the expected entries. Texts without the marker pass through unchanged.
  const auto real = [&](std::string text) { return win::ReplaceAll(text, "<<NEW>>", folder.path()); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh program folder for each case keeps an entry added by one case from counting as a
    // duplicate in another.
    ProgramFolderScope program;
    WriteCatalog(existing);
    std::string name = c.name, path = real(c.path), message;
    EXPECT_EQ(AddDirectoryToCatalog(name, path, message), c.added);
    EXPECT_EQ(message, c.message);
    // Name and path are passed by reference and come back trimmed even when the add is refused. "
    // mAIN " returns as "mAIN": blanks go, the case stays as typed.
    EXPECT_EQ(name, win::Trim(c.name));
    EXPECT_EQ(path, win::Trim(real(c.path)));
    Entries stored = c.stored;
    for (auto& entry : stored) entry.second = real(entry.second);
    EXPECT_EQ(ReadCatalog(), stored);
  }

  // The first directory of a console without a catalogue gets a fresh GUID in braces.
  ProgramFolderScope program;
  // No catalogue is written in this program folder first, so the add has to create the file that
  // Load reads below.
  std::string name = "First", path = folder.path(), message;
  ASSERT_TRUE(AddDirectoryToCatalog(name, path, message)) << message;
  CBackupDirectoryCatalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.Load(error)) << error;
  ASSERT_EQ(catalog.GetEntries().size(), 1u);
  win::Guid guid;
  EXPECT_TRUE(win::ParseGuidText(catalog.GetEntries().front()->strIdentifier, guid));
  EXPECT_EQ(catalog.GetEntries().front()->strIdentifier.front(), '{');
}

// A folder nothing can be written into holds no job's PST files: the backup console says why it
// refuses it. The restore console only reads backups from its directories and takes it.
TEST(AddDirectoryTest, AFolderThatTakesNoFilesIsRefusedWithTheSystemsWordsByTheBackupConsole) {
  testing_support::ReadOnlyFolder readOnly;
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  ProgramFolderScope program;
  std::string name = "Read only", path = readOnly.path(), message;
  EXPECT_FALSE(AddDirectoryToCatalog(name, path, message));
  // A search from the back limited to position 0 is a test for "starts with". The system's own
  // words follow this prefix and depend on why the folder takes no files, so either of two texts
  // is accepted.
  EXPECT_EQ(message.rfind("Nothing can be written into the folder \"" + readOnly.path() + "\": ", 0), 0u) << message;
  EXPECT_TRUE(message.find("Read-only file system") != std::string::npos ||
              message.find("Permission denied") != std::string::npos)
      << message;
  EXPECT_EQ(ReadCatalog(), Entries{});
  EXPECT_TRUE(testing_support::ListNames(readOnly.path()).empty()) << "the test leaves nothing behind";

  // The same name and path are accepted now, which also shows that the refused attempt stored
  // nothing that would make them duplicates. The last argument is what makes this the restore
  // console's add.
  EXPECT_TRUE(AddDirectoryToCatalog(name, path, message, RestoreConsoleAddTexts())) << message;
  EXPECT_EQ(ReadCatalog(), (Entries{{"Read only", readOnly.path()}}));
  // A typed path is held to what a chosen one is, in the restore console too: an existing folder.
  name = "Missing";
  // The name was changed along with the path because "Read only" is in the catalogue by now and
  // would be refused as a duplicate name.
  path = readOnly / "missing";
  EXPECT_FALSE(AddDirectoryToCatalog(name, path, message, RestoreConsoleAddTexts()));
  EXPECT_EQ(message, "The folder \"" + path + "\" does not exist.");
}

TEST(AddDirectoryTest, ADamagedCatalogueIsNeverOverwritten) {
  ProgramFolderScope program;
  WriteCatalog({{"Main", "/data/Backups"}, {"Second", "/data/second"}});
  auto bytes = testing_support::ReadFileBytes(GetCatalogFilePath());
  // Cutting off the last five bytes leaves a file that is present but incomplete. The shortened
  // bytes are kept for the comparison at the end.
  bytes.resize(bytes.size() - 5);
  testing_support::WriteFileBytes(GetCatalogFilePath(), bytes);

  std::string name = "Third", path = "/data/third", message;
  EXPECT_FALSE(AddDirectoryToCatalog(name, path, message));
  EXPECT_FALSE(message.empty());
  // Comparing raw bytes, not entries, also catches a rewrite that would keep the readable part and
  // drop the rest.
  EXPECT_EQ(testing_support::ReadFileBytes(GetCatalogFilePath()), bytes);
}

// Drives the pane's commands against real catalogue and job files. The assertions inside these
// helpers end the helper, not the test that called it, so a failed Show or Select is reported but
// the test goes on.
class DirectoryCommandsTest : public DirectoryPaneTest {
 protected:

  // Shows the catalogue and waits for the first pass to fill the grid.
  void Show(const Entries& entries) {
    WriteCatalog(entries);
    ASSERT_TRUE(pane_->HasBackupDirectories());
    pane_->StartRefreshTimer();
    // Waiting for the pass to end as well as for a row lets the test begin its command between
    // passes. An empty list would never meet this condition.
    ASSERT_TRUE(PumpUntil([&] { return dirs_->GetRowCount() > 0 && !pane_->IsPassRunning(); }));
  }
  void Select(const std::string& name) {
    // FindRow gives 0 when no row matches.
    const ui::RowId row = dirs_->FindRow({{kDirColName, name}});
    ASSERT_NE(row, 0u) << name;
    dirs_->ClickRow(row, false, false);
  }
  // A job whose definition keeps its backups in the folder.
  void AddJob(const std::string& name, const std::string& folder) {
    // The stored list is loaded first so that a further call appends its job. In a fresh program
    // folder there is no list yet, so the result is not checked and the job joins an empty one.
    JobList jobs;
    std::string error;
    LoadJobListFile(GetJobListFilePath(), jobs, error);
    auto job = std::make_unique<ST_JOB_NAME>();
    job->strJobName = name;
    job->strJobId = win::GuidToText(win::NewGuid());
    JobDefinition definition;
    definition.header.strJobName = name;
    // The same id ties together the list entry, the definition's header and the saved job file.
    // The definition is saved before the entry is moved into the list, as the id is read from that
    // entry.
    definition.header.strJobId = job->strJobId;
    definition.backupDirectory.strPath = folder;
    ASSERT_TRUE(SaveJobFile(job->strJobId, definition, error)) << error;
    jobs.m_jobs.push_back(std::move(job));
    ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), jobs, error)) << error;
  }
};

// The grid shows one row per folder, so "Main again" has no row of its own, yet its entry must go
// with "Main". "/data/main2" stays, which shows that whole paths are compared and not their
// beginnings.
TEST_F(DirectoryCommandsTest, RemoveTakesEveryEntryOfThatPathAndSelectsTheFirstDirectory) {
  Show({{"Other", "/data/other"}, {"Main", "/data/main"}, {"Main again", "/data/main"}, {"Kept", "/data/main2"}});
  Select("Main");
  pane_->RemoveSelectedDirectory();
  EXPECT_EQ(host_.questions, std::vector<std::string>{"Do you really want to remove the selected \"/data/main\" backup directory"});
  EXPECT_EQ(ReadCatalog(), (Entries{{"Other", "/data/other"}, {"Kept", "/data/main2"}}));
  // The grid is checked by waiting, since its rows and its selection may follow the changed file
  // at different moments.
  ASSERT_TRUE(PumpUntil([&] { return ColumnTexts(*dirs_, kDirColName) == std::vector<std::string>{"Other", "Kept"}; }));
  ASSERT_TRUE(PumpUntil([&] { return dirs_->GetFirstSelectedRow() == dirs_->GetRowAt(0); }));
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(DirectoryCommandsTest, RemoveIsRefusedOrDeclinedWithoutChangingTheCatalogue) {
  const Entries entries = {{"Main", "/data/Main"}, {"Other", "/data/other"}};
  Show(entries);

  // Nothing selected.
  dirs_->ClearSelection();
  pane_->RemoveSelectedDirectory();
  EXPECT_EQ(host_.messages.back(), "Please Select the backup directory to remove");

  // Used by a job, whatever the case of the job's path.
  AddJob("Nightly", "  /DATA/main ");
  Select("Main");
  pane_->RemoveSelectedDirectory();
  EXPECT_EQ(host_.messages.back(),
            "Could not remove the backup directory, the Selected backup directory is associated with the job");
  // The check for jobs comes before the question, so a directory in use is refused without asking
  // the user.
  EXPECT_TRUE(host_.questions.empty());

  // Declined.
  host_.answerYes = false;
  // No job uses "Other", so this removal gets as far as the question, and the answer alone keeps
  // the entry.
  Select("Other");
  pane_->RemoveSelectedDirectory();
  EXPECT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(ReadCatalog(), entries);
  EXPECT_EQ(dirs_->GetRowCount(), 2u);
}

TEST_F(DirectoryCommandsTest, OpenShowsTheFolderOrSaysItIsGone) {
  const std::string there = tree_ / "there";
  std::filesystem::create_directories(there);
  // A catalogued directory whose folder is missing still gets a row, so it can be selected below.
  Show({{"There", there}, {"Gone", tree_ / "gone"}});

  Select("There");
  pane_->OpenSelectedDirectory();
  EXPECT_EQ(host_.opened, std::vector<std::string>{there});

  Select("Gone");
  pane_->OpenSelectedDirectory();
  // Comparing the whole list of messages also proves that opening the existing folder gave none.
  EXPECT_EQ(host_.messages, std::vector<std::string>{"Selected folder \"" + (tree_ / "gone") + "\" does not exists."});
  EXPECT_EQ(host_.opened.size(), 1u);
}

TEST_F(DirectoryCommandsTest, AddRunsTheDialogWithoutAPassAndShowsTheNewDirectoryAfterIt) {
  Show({{"Main", "/data/main"}});
  bool passDuringDialog = false;
  // The callback stands in for the modal dialog and runs inside AddBackupDirectory, so the flag it
  // sets can be read as soon as that call returns.
  host_.addDialog = [&] {
    // What the dialog does on OK, while the refresh waits.
    std::string name = "Added", path = tree_ / "added", message;
    std::filesystem::create_directories(path);
    ASSERT_TRUE(AddDirectoryToCatalog(name, path, message)) << message;
    // Pumping events for a while gives a timer left armed the chance to start a pass. A timer
    // state above zero means a tick is still due, so that counts as a failure too.
    PumpFor(300);
    passDuringDialog = pane_->IsPassRunning() || pane_->GetTimerState() > 0;
  };
  pane_->AddBackupDirectory();
  EXPECT_FALSE(passDuringDialog);
  // The callback changed only the file, so the new row has to come from the refresh that goes on
  // after the dialog.
  ASSERT_TRUE(PumpUntil([&] { return ColumnTexts(*dirs_, kDirColName) == std::vector<std::string>{"Main", "Added"}; }));
}

}  // namespace
