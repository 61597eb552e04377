// The project mailbox list pane without a display: its fill rules, removal and CSV import, over a
// real mailbox cache and job list in a private program folder.
#include <string>
#include <vector>

#include "backup_console/mailboxes/MailboxPaneLogic.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "common/jobs/JobList.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"

namespace {

using mailboxes_test::MailboxSpec;

// Drives CProjectMailboxPaneLogic without a window and checks it from three sides: the grid model,
// the texts passed to the host, and the cache file read back from disk. Each test writes a mailbox
// cache, fills the pane from the project, then sends commands as the pane's buttons would. The
// fill has to come first, because it gives the pane the project its commands work on. The grid is
// shared between fixture and pane, so rows selected by a test are the ones a command acts on.
// PaneHost stands in for the user, with answers set beforehand in csvPath and yes.
class PaneHost : public IMailboxPaneHost {
 public:
  void ShowCsvMessage(const std::string& text) override { messages.push_back(text); }
  // An empty csvPath plays a chooser that the user cancelled; any other value is handed back as
  // the chosen file.
  bool ChooseCsvFile(bool, std::string& path) override {
    path = csvPath;
    return !csvPath.empty();
  }
  // Goes through AskConfirmation, so a replace question lands in the same record and gets the same
  // answer as a removal question.
  bool ConfirmCsvReplace(const std::string& path) override { return AskConfirmation(CsvReplaceQuestion(path)); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskConfirmation(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  bool RunDelegateRightsDialog(ST_PROJECT_NAME&, int32_t) override { return false; }
  bool RunAddMailboxDialog(ST_PROJECT_NAME&) override { return false; }
  void EnsureSchedulerRunning() override {}
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::string csvPath;
  bool yes = true;
};

class MailboxPane : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the program folder exists before
  // anything else, and the pane, which is given the grid and the host, goes first.
  mailboxes_test::ProjectWorld world;
  PaneHost host;
  std::shared_ptr<ui::GridModel> grid = std::make_shared<ui::GridModel>();
  CProjectMailboxPaneLogic pane{grid, host};

  // The columns must be set up before the first fill, since the tests read cells by column number.
  void SetUp() override { CProjectMailboxPaneLogic::SetupMailboxGrid(*grid); }

  bool Fill() {
    std::string error;
    // The error text is dropped here; callers look only at the result and at what the grid holds
    // afterwards.
    return pane.FillMailboxGrid(&world.project, error);
  }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    for (ui::RowId row : grid->GetRows()) texts.push_back(grid->GetText(row, col));
    return texts;
  }
  std::vector<bool> States() {
    std::vector<bool> s;
    // The order of this list fixes the order of the flags, so the expected vectors in the tests
    // depend on it.
    for (int c : {kCmdAssignDelegate, kCmdRemoveDelegate, kCmdAddMailbox, kCmdImportCsv, kCmdRemoveMailboxes,
                  kCmdExportCsv})
      s.push_back(pane.IsCommandEnabled(c));
    return s;
  }
  void SelectRows(std::initializer_list<std::size_t> indexes) {
    // Adds to the current selection and clears nothing; a test that selects twice has to call
    // ClearSelection in between.
    for (std::size_t i : indexes) grid->SetSelected(grid->GetRowAt(i), true);
  }
};

TEST_F(MailboxPane, FillShowsNamesJobsAndStatusesAndEnablesByRowCount) {
  mailboxes_test::AddJobToList("Daily", "{11111111-1111-1111-1111-111111111111}");
  mailboxes_test::AddJobToList("Archive run", "{22222222-2222-2222-2222-222222222222}");
  // Four records give three rows: the one with neither name nor address is left out. Where only
  // one of the two is present, it is shown in both columns. Statuses 1 and 2 have texts of their
  // own, while 7 stands for a value outside the known ones.
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"", "only@example.com", 1, "{11111111-1111-1111-1111-111111111111}",
                               "{22222222-2222-2222-2222-222222222222}", 1},
                              {"Only Name", "", 0, "{99999999-9999-9999-9999-999999999999}", "", 2},
                              {"", "", 0, "", "", 1},
                              {"Both", "both@example.com", 0, "", "", 7}});
  ASSERT_TRUE(Fill());
  EXPECT_EQ(Column(kColMailboxName), (std::vector<std::string>{"only@example.com", "Only Name", "Both"}));
  EXPECT_EQ(Column(kColMailboxEmail), (std::vector<std::string>{"only@example.com", "Only Name", "both@example.com"}));
  EXPECT_EQ(Column(kColIsArchive), (std::vector<std::string>{"Yes", "No", "No"}));
  // A job that no longer exists shows as not selected.
  EXPECT_EQ(Column(kColMailboxJobs), (std::vector<std::string>{"\"Daily\"", "Not Selected", "Not Selected"}));
  EXPECT_EQ(Column(kColArchiveJobs), (std::vector<std::string>{"\"Archive run\"", "Not Selected", "Not Selected"}));
  EXPECT_EQ(Column(kColDelegateStatus), (std::vector<std::string>{"Full Delegate Rights", "Remove Delegate Rights",
                                                                   "Unknown Delegate Rights"}));
  ui::Cell cell;
  // Row 1 is "Only Name" with status 2, the case that gets its own cell colours.
  grid->GetCell(grid->GetRowAt(1), kColDelegateStatus, cell);
  EXPECT_EQ(cell.background, kDelegateRemovedColour);
  EXPECT_EQ(cell.foreground, kWhite);
  EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true, true, true}));

  struct StateCase {
    std::vector<MailboxSpec> mailboxes;
    bool fills;
    std::vector<bool> states;  // assign, remove rights, add, import, remove mailboxes, export
  };
  // Removing mailboxes needs at least two rows, so with one row it is the only command that is
  // off. With no rows, just adding and importing stay on, as they can fill an empty list.
  const std::vector<StateCase> cases = {
      {{{"One", "one@example.com"}}, true, {true, true, true, true, false, true}},
      {{{"One", "one@example.com"}, {"Two", "two@example.com"}}, true, {true, true, true, true, true, true}},
      {{}, true, {false, false, true, true, false, false}},
  };
  for (const StateCase& c : cases) {
    mailboxes_test::WriteCache(world.project.strMailboxListPath, c.mailboxes);
    EXPECT_EQ(Fill(), c.fills);
    EXPECT_EQ(States(), c.states) << c.mailboxes.size() << " mailboxes";
  }
  // A cache that breaks off leaves the grid empty and every command off.
  std::vector<uint8_t> bytes = testing_support::ReadFileBytes(world.project.strMailboxListPath);
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"One", "one@example.com"}, {"Two", "two@example.com"}});
  bytes = testing_support::ReadFileBytes(world.project.strMailboxListPath);
  // Cutting the last ten bytes leaves a file that starts properly but ends too early, so the load
  // fails after some of it could be read. No row from the readable part may stay in the grid.
  bytes.resize(bytes.size() - 10);
  testing_support::WriteFileBytes(world.project.strMailboxListPath, bytes);
  EXPECT_FALSE(Fill());
  EXPECT_EQ(grid->GetRowCount(), 0u);
  EXPECT_EQ(States(), (std::vector<bool>(6, false)));
  std::string error;
  EXPECT_FALSE(pane.FillMailboxGrid(nullptr, error));
  // The command is sent directly, although its button is off by now, to show that the handler
  // itself checks for a project.
  pane.OnInfoBoxCommand(kCmdAddMailbox);
  EXPECT_EQ(host.messages.back(), kNoProjectText);
}

TEST_F(MailboxPane, RemovalAsksItsTwoQuestionsAndSaves) {
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"A", "a@example.com"},
                              {"B", "b@example.com", 0, "{99999999-9999-9999-9999-999999999999}"},
                              {"C", "c@example.com"}});
  ASSERT_TRUE(Fill());
  // Nothing is selected yet, so the pane asks for a selection and puts no question.
  pane.OnInfoBoxCommand(kCmdRemoveMailboxes);
  EXPECT_EQ(host.messages.back(), kSelectMailboxText);

  // Tied only to a job that is gone: still the job question.
  SelectRows({1});
  // Answering no must leave all three rows in place.
  host.yes = false;
  pane.OnInfoBoxCommand(kCmdRemoveMailboxes);
  EXPECT_EQ(host.questions.back(),
            "Some Mailboxes are associated with the job.\n\rAre you sure, you want to remove the selected mailboxes?");
  EXPECT_EQ(grid->GetRowCount(), 3u);

  // Without this, B would stay selected and the job question would come up again.
  grid->ClearSelection();
  SelectRows({0, 2});
  host.yes = true;
  pane.OnInfoBoxCommand(kCmdRemoveMailboxes);
  EXPECT_EQ(host.questions.back(), "Are you sure, you want to remove the selected mailboxes?");
  EXPECT_EQ(Column(kColMailboxName), std::vector<std::string>{"B"});
  // Reading the file back shows that the removal reached the disk and not just the grid.
  ExchangeList saved = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  ASSERT_EQ(saved.front()->mailboxes.size(), 1u);
  EXPECT_EQ(saved.front()->mailboxes.front()->strEmailAddress, "b@example.com");
  // One row is left, which is below the two that removal needs.
  EXPECT_FALSE(pane.IsCommandEnabled(kCmdRemoveMailboxes));
}

TEST_F(MailboxPane, ImportTakesOverNewRowsAndReportsAFailedSave) {
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"A", "a@example.com"}});
  ASSERT_TRUE(Fill());
  host.csvPath = world.folder / "import.csv";
  testing_support::WriteFileText(host.csvPath,
                                 "\xEF\xBB\xBF" ",only@example.com,YES\r\n"  // no name: refused (empty field)
                                 "Arch,arch@example.com,YES\r\n"
                                 "Plain,plain@example.com,\r\n"
                                 "again,A@example.com,No\r\n");
  pane.OnInfoBoxCommand(kCmdImportCsv);
  EXPECT_EQ(host.messages.back(), std::string(kCsvImportDoneText) +
                                      "\n2 mailboxes were imported."
                                      "\nLine 1 has an empty field and was not imported."
                                      "\nLine 4 names a mailbox already in the list and was not imported.");
  ExchangeList saved = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  std::vector<std::string> got;
  for (auto& r : saved.front()->mailboxes)
    got.push_back(r->strDisplayName + "|" + r->strEmailAddress + "|" + std::to_string(r->nHasArchive));
  EXPECT_EQ(got, (std::vector<std::string>{"A|a@example.com|0", "Arch|arch@example.com|1", "Plain|plain@example.com|0"}));
  // An imported mailbox has no delegate status yet, so it shows as unknown.
  EXPECT_EQ(Column(kColDelegateStatus).back(), "Unknown Delegate Rights");

  // Only an address in the first column: it becomes the name as well.
  testing_support::WriteFileText(host.csvPath, "solo@example.com");
  pane.OnInfoBoxCommand(kCmdImportCsv);
  saved = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  EXPECT_EQ(saved.front()->mailboxes.back()->strDisplayName, "solo@example.com");
  EXPECT_EQ(saved.front()->mailboxes.back()->strEmailAddress, "solo@example.com");

  // A cache that cannot be written: the failure is shown, not passed over.
  testing_support::WriteFileText(host.csvPath, "New,new@example.com,No");
  const std::string folder = GetMailboxListFolder();
  // The path changes after the fill, so the save has to use the project's present path, and its
  // folder does not exist.
  world.project.strMailboxListPath = folder + "/missing/list.sml";
  // Emptied so that the indexes below count only this import's messages: first the import result,
  // then the save error.
  host.messages.clear();
  pane.ImportMailboxes();
  ASSERT_GE(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0], std::string(kCsvImportDoneText) + "\n1 mailbox was imported.");
  EXPECT_FALSE(host.messages[1].empty());
}

TEST_F(MailboxPane, ExportOfAnEmptyGridSaysSo) {
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {});
  // An empty cache still fills successfully, which gives the pane a project but no rows.
  Fill();
  // Sent directly, as the export command is off for an empty grid; the handler answers with a
  // message.
  pane.OnInfoBoxCommand(kCmdExportCsv);
  EXPECT_EQ(host.messages.back(), kEmptyListText);
}

}  // namespace
