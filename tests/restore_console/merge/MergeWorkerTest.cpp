// The merge worker through the run host, over source PSTs our engine writes and the reference
// files: Join, Merge and Merge Contacts with their folders, duplicates and filtered folders, a
// source that went away after it was listed, a target that cannot be made, and a stop. Every
// merged PST goes through pstcheck, readpst and pffexport.
#include "restore_console/merge/MergeWorker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/DamagedBackup.h"
#include "tests/restore_console/merge/MergeFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using merge_test::Tree;

// One status row as text: PST name, source folder, target folder, the four counts, status.
struct Row {
  std::string pst, source, target;
  // For a folder worked through to its end, items equals processed plus filtered plus failed, as
  // in 5 = 4 + 1 + 0. After a stop the rest is in none of the three.
  int32_t items = 0, processed = 0, filtered = 0, failed = 0;
  std::string status;
  bool operator==(const Row&) const = default;
};
// Lets gtest print rows in readable form when two lists differ. It has to stand in the namespace
// of Row to be found.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.pst << " | " << row.source << " | " << row.target << " | " << row.items << "," << row.processed
             << "," << row.filtered << "," << row.failed << " | " << row.status << "}";
}

// Reads a cell as a number. A cell that holds something else gives -1, a value no expected row
// contains, so a count stored as text fails the comparison instead of passing for 0.
int32_t Number(const ui::GridModel& grid, ui::RowId row, int col) {
  const ui::CellValue value = grid.GetValue(row, col);
  const auto* number = std::get_if<int32_t>(&value);
  return number ? *number : -1;
}

class MergeWorkerTest : public rdo_test::RdoTest {
 protected:
  // The run host makes its worker from the registered kinds, so the merge worker has to be
  // registered before Run asks for kProcessPstMerge.
  MergeWorkerTest() { AddMergeWorkerKind(kinds_); }

  // Source A: mail with duplicates inside one folder, a contacts folder, contacts below a mail
  // folder and a deleted item. B: a store of A's name in other letter case. C: no contacts.
  void WriteSources() {
    // The id of "m2 again" differs from that of "m2" in letter case and blanks alone and must
    // still count as a duplicate. The two "no id" items have none to compare and must both stay.
    // "p1" repeats the id of "m1" in another folder, where it is no duplicate.
    merge_test::WritePst(Path("a.pst"), "Mailbox",
                         {{"Inbox", "IPF.Note",
                           {{"m1", "<m1@x>"}, {"m2", "<dup@x>"}, {"m2 again", " <DUP@x> "}, {"no id", ""}, {"no id", ""}}},
                          {"Inbox/Projects", "IPF.Note", {{"p1", "<m1@x>"}}},
                          {"Contacts", "IPF.Contact", {{"c1", "<c1@x>", "IPM.Contact"}}},
                          {"Deleted Items", "IPF.Note", {{"d1", "<d1@x>"}}},
                          {"Mail", "IPF.Note", {}},
                          {"Mail/People", "IPF.Contact", {{"c2", "", "IPM.Contact"}}}});
    // "m1" comes back with the id it has in the first source. The filter looks within one source
    // folder, so the merged Inbox holds it twice.
    merge_test::WritePst(Path("b.pst"), "MAILBOX",
                         {{"inbox", "IPF.Note", {{"m1", "<m1@x>"}, {"b1", "<b1@x>"}}},
                          {"Contacts", "IPF.Contact", {{"c3", "", "IPM.Contact"}}}});
    merge_test::WritePst(Path("c.pst"), "Mailbox", {{"Notes", "IPF.StickyNote", {{"n1", "<n1@x>"}}}});
    // Listed, then gone before the run.
    merge_test::WritePst(Path("gone.pst"), "Gone", {});
    fs::remove(Path("gone.pst"));
  }

  // Runs the worker to its end without a window. The callback fills in what the dialogs would
  // otherwise provide, and more runs after that, so a test can add to these settings or replace
  // them before the work begins.
  void Run(std::vector<std::string> sources, const ST_PST_MERGE_OPTIONS& options,
           std::function<void(CDlgMargeThread&)> more = nullptr) {
    // The worker is given a pointer to the options, so they are copied into a member that lives as
    // long as the fixture.
    options_ = options;
    SetUpMergeStatusGrid(grid_);
    const ExportRunResult result = RunExportHeadless(kinds_, kProcessPstMerge, [&](CExportWorkerDialog& worker) {
      // The cast is to a reference, so a worker of another kind throws here instead of being
      // filled in wrongly.
      auto& merge = dynamic_cast<CDlgMargeThread&>(worker);
      merge.SourceFiles = sources;
      merge.Options = &options_;
      merge.StatusGrid = &grid_;
      merge.CurrentFileLabel = &currentFile_;
      merge.TargetLabel = &targetLabel_;
      merge.Progress = progress_;
      merge.Outcome = outcome_;
      if (more) more(merge);
    });
    // A failed ASSERT leaves just this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.completions, 1);
  }

  ST_PST_MERGE_OPTIONS Options(int32_t mode, int32_t duplicates, int32_t deleted) {
    ST_PST_MERGE_OPTIONS options;
    options.strTargetFolder = Path("out");
    // The folder must exist before the run: the worker does not create it, as the test with the
    // target that cannot be made shows.
    fs::create_directories(options.strTargetFolder);
    // Given without an extension on purpose; the file on disk becomes "Merged.pst".
    options.strFileName = "Merged";
    options.strStoreName = "Merged Store";
    options.nMergeMode = mode;
    options.nExcludeDuplicates = duplicates;
    options.nExcludeDeleted = deleted;
    return options;
  }

  // The rows, the logon failure texts cut to what they say before the engine's own words.
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (ui::RowId row : grid_.GetRows()) {
      std::string status = grid_.GetText(row, kMergeColStatus);
      const std::size_t error = status.find("\" Error : ");
      // The text searched for is ten characters long, so error + 10 keeps it and cuts off the
      // engine's words behind it. Statuses that do not begin as a logon failure are left whole.
      if (status.rfind("Logon PST File \"", 0) == 0 && error != std::string::npos) status.resize(error + 10);
      rows.push_back({grid_.GetText(row, kMergeColPstName), grid_.GetText(row, kMergeColSourceFolder),
                      grid_.GetText(row, kMergeColTargetFolder), Number(grid_, row, kMergeColItemCount),
                      Number(grid_, row, kMergeColProcessed), Number(grid_, row, kMergeColFiltered),
                      Number(grid_, row, kMergeColFailed), status});
    }
    return rows;
  }

  std::string Src(const char* name) const { return kMergeSourcePrefix + Path(name); }

  CExportWorkerKinds kinds_;
  ST_PST_MERGE_OPTIONS options_;
  ui::GridModel grid_;
  ui::SharedText currentFile_;
  ui::SharedText targetLabel_;
  // Progress and outcome are shared with the worker through shared pointers, so both can still be
  // read after the worker is gone.
  std::shared_ptr<CMergeProgress> progress_ = std::make_shared<CMergeProgress>();
  std::shared_ptr<CMergeRunOutcome> outcome_ = std::make_shared<CMergeRunOutcome>();
};

TEST_F(MergeWorkerTest, ModesBuildTheirFolderTreesAndRows) {
  WriteSources();
  const std::string gone = "Logon PST File \"" + Path("gone.pst") + "\" Error : ";
  struct Case {
    const char* name;
    int32_t mode, duplicates, deleted;
    std::vector<std::string> sources;
    Tree tree;
    // The rows are written with short names because the test folder is not known in the table:
    // "Src:" stands for the source prefix and the folder, "GONE" for the logon failure text. Both
    // are replaced before the comparison.
    std::vector<Row> rows;
    int32_t failedSources, withoutContacts;
  };
  // In Join each source gets a top folder with the name of its store. "MAILBOX" equals "Mailbox"
  // apart from letter case and becomes "MAILBOX(1)", and the third store becomes "Mailbox(2)". In
  // the other two modes folders with the same path meet in the first spelling, while each row
  // keeps the spelling of its own source.
  const std::vector<Case> cases = {
      {"join: a folder of its own per source, its name made unique; deleted items left out",
       kMergeModeJoin, 0, 1,
       {"a.pst", "gone.pst", "b.pst", "c.pst"},
       {{"Deleted Items", {"", {}}},
        {"Mailbox", {"IPF.Note", {}}},
        {"Mailbox/Inbox", {"IPF.Note", {"m1", "m2", "m2 again", "no id", "no id"}}},
        {"Mailbox/Inbox/Projects", {"IPF.Note", {"p1"}}},
        {"Mailbox/Contacts", {"IPF.Contact", {"c1"}}},
        {"Mailbox/Mail", {"IPF.Note", {}}},
        {"Mailbox/Mail/People", {"IPF.Contact", {"c2"}}},
        {"MAILBOX(1)", {"IPF.Note", {}}},
        {"MAILBOX(1)/inbox", {"IPF.Note", {"b1", "m1"}}},
        {"MAILBOX(1)/Contacts", {"IPF.Contact", {"c3"}}},
        {"Mailbox(2)", {"IPF.Note", {}}},
        {"Mailbox(2)/Notes", {"IPF.StickyNote", {"n1"}}}},
       {{"Src:a.pst", "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
        {"Src:a.pst", "Inbox", "Mailbox\\Inbox", 5, 5, 0, 0, "Completed"},
        {"Src:a.pst", "Inbox\\Projects", "Mailbox\\Inbox\\Projects", 1, 1, 0, 0, "Completed"},
        {"Src:a.pst", "Contacts", "Mailbox\\Contacts", 1, 1, 0, 0, "Completed"},
        {"Src:a.pst", "Mail", "Mailbox\\Mail", 0, 0, 0, 0, "Completed"},
        {"Src:a.pst", "Mail\\People", "Mailbox\\Mail\\People", 1, 1, 0, 0, "Completed"},
        {"gone.pst", "", "", 0, 0, 0, 0, "GONE"},
        {"Src:b.pst", "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
        {"Src:b.pst", "inbox", "MAILBOX(1)\\inbox", 2, 2, 0, 0, "Completed"},
        {"Src:b.pst", "Contacts", "MAILBOX(1)\\Contacts", 1, 1, 0, 0, "Completed"},
        {"Src:c.pst", "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
        {"Src:c.pst", "Notes", "Mailbox(2)\\Notes", 1, 1, 0, 0, "Completed"}},
       1, 0},
      {"merge: folders of one path meet, duplicates only within one source folder",
       kMergeModeMerge, 1, 1,
       {"a.pst", "b.pst"},
       {{"Deleted Items", {"", {}}},
        {"Inbox", {"IPF.Note", {"b1", "m1", "m1", "m2", "no id", "no id"}}},
        {"Inbox/Projects", {"IPF.Note", {"p1"}}},
        {"Contacts", {"IPF.Contact", {"c1", "c3"}}},
        {"Mail", {"IPF.Note", {}}},
        {"Mail/People", {"IPF.Contact", {"c2"}}}},
       {{"Src:a.pst", "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
        {"Src:a.pst", "Inbox", "Inbox", 5, 4, 1, 0, "Completed"},
        {"Src:a.pst", "Inbox\\Projects", "Inbox\\Projects", 1, 1, 0, 0, "Completed"},
        {"Src:a.pst", "Contacts", "Contacts", 1, 1, 0, 0, "Completed"},
        {"Src:a.pst", "Mail", "Mail", 0, 0, 0, 0, "Completed"},
        {"Src:a.pst", "Mail\\People", "Mail\\People", 1, 1, 0, 0, "Completed"},
        {"Src:b.pst", "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
        {"Src:b.pst", "inbox", "inbox", 2, 2, 0, 0, "Completed"},
        {"Src:b.pst", "Contacts", "Contacts", 1, 1, 0, 0, "Completed"}},
       0, 0},
      {"merge contacts: contact folders alone, the folders on their way made empty",
       kMergeModeContacts, 0, 0,
       {"a.pst", "c.pst", "b.pst"},
       {{"Deleted Items", {"", {}}},
        {"Contacts", {"IPF.Contact", {"c1", "c3"}}},
        {"Mail", {"IPF.Note", {}}},
        {"Mail/People", {"IPF.Contact", {"c2"}}}},
       {{"Src:a.pst", "Contacts", "Contacts", 1, 1, 0, 0, "Completed"},
        {"Src:a.pst", "Mail\\People", "Mail\\People", 1, 1, 0, 0, "Completed"},
        {"Src:c.pst", "", "", 0, 0, 0, 0, "Can not found Contact Folder"},
        {"Src:b.pst", "Contacts", "Contacts", 1, 1, 0, 0, "Completed"}},
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid_.RemoveAllRows();
    // Grid and outcome start anew for each case, otherwise the rows and counts of the earlier runs
    // would be added to the expected ones.
    outcome_ = std::make_shared<CMergeRunOutcome>();
    std::vector<std::string> sources;
    for (const std::string& source : c.sources) sources.push_back(Path(source));
    Run(sources, Options(c.mode, c.duplicates, c.deleted));

    // The target is a new file next to the earlier runs' ("Merged.pst", "Merged1.pst", ...).
    const std::string target = targetLabel_.Get();
    // The path is taken from the label because all cases use the same folder and name, and the
    // worker picks a free name for each. ASSERT is used since the checks below would have nothing
    // to read.
    ASSERT_TRUE(fs::exists(target)) << target;
    EXPECT_EQ(fs::path(target).parent_path(), fs::path(Path("out")));
    const Tree tree = merge_test::ReadTree(target);
    EXPECT_EQ(tree, c.tree);

    std::vector<Row> expected = c.rows;
    for (Row& row : expected) {
      // substr(4) drops "Src:" before the real prefix and folder are put in. The row of the source
      // that could not be opened shows its bare path without the prefix.
      if (row.pst.rfind("Src:", 0) == 0) row.pst = Src(row.pst.substr(4).c_str());
      else row.pst = Path(row.pst);
      if (row.status == "GONE") row.status = gone;
    }
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(outcome_->failedSources.load(), c.failedSources);
    EXPECT_EQ(outcome_->sourcesWithoutContacts.load(), c.withoutContacts);
    EXPECT_EQ(outcome_->failedItems.load(), 0);
    EXPECT_FALSE(outcome_->targetFailed.load());
    // The progress reaches 100 even in the case where one source could not be opened: a failed
    // source counts as dealt with.
    EXPECT_EQ(progress_->files.load(), 100);
    EXPECT_EQ(currentFile_.Get(), sources.back());
    // The distance from the start of the table is the index of the case, which gives the readers'
    // exports a folder of their own: "readers-0", "readers-1" and "readers-2".
    merge_test::ExpectReadersAgree(target, merge_test::ItemCount(tree), Path("readers-" + std::to_string(&c - cases.data())));
  }
  // The gone source was never made, the others never changed.
  EXPECT_FALSE(fs::exists(Path("gone.pst")));
}

TEST_F(MergeWorkerTest, ReferenceFilesAreJoinedWithoutBeingWritten) {
  const std::string unicode = "/work/shared/reference/pst/sample1.pst";
  const std::string ansi = "/work/shared/reference/pst/sample2.pst";
  // The test fails without the reference files instead of skipping, so their absence is noticed.
  for (const std::string& file : {unicode, ansi}) ASSERT_TRUE(fs::exists(file)) << "reference file missing: " << file;
  Run({unicode, ansi}, Options(kMergeModeJoin, 0, 0));
  const Tree tree = merge_test::ReadTree(targetLabel_.Get());
  // Their subjects carry the two-byte marker of a subject without prefix, as those files store them.
  const std::string subject = "\x01\x01Here is a sample message";
  // Deleted items are not left out here, so each source's "Deleted Items" appears below its own
  // top folder. The one at the top belongs to the target itself and stays empty.
  const Tree expected = {{"Deleted Items", {"", {}}},
                         {"sample1", {"IPF.Note", {}}},
                         {"sample1/Deleted Items", {"IPF.Note", {}}},
                         {"sample1/Sample1", {"IPF.Note", {subject}}},
                         {"sample2", {"IPF.Note", {}}},
                         {"sample2/Deleted Items", {"IPF.Note", {}}},
                         {"sample2/Sample2", {"IPF.Note", {subject}}}};
  EXPECT_EQ(tree, expected);
  EXPECT_EQ(outcome_->failedSources.load(), 0);
  merge_test::ExpectReadersAgree(targetLabel_.Get(), 2, Path("readers"));
}

// A join source protected by a password: the run asks for it and joins the source with the right
// one; given a wrong one or none, the source fails with the file's words and the others are joined.
TEST_F(MergeWorkerTest, APasswordedSourceIsJoinedWithItsPasswordAndRefusedWithoutIt) {
  merge_test::WritePst(Path("locked.pst"), "Locked", {{"Inbox", "IPF.Note", {{"secret", "<secret@x>"}}}});
  merge_test::WritePst(Path("open.pst"), "Open", {{"Inbox", "IPF.Note", {{"plain", "<plain@x>"}}}});
  {
    // The block closes the store before the run starts, so the password is in the file and nothing
    // holds the file open when the worker gets to it.
    std::string error;
    auto store = pst::PstStore::Open(Path("locked.pst"), true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->SetPassword("Geheim-42", error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  const struct {
    const char* what;
    std::vector<std::string> answers;  // past the last one the user cancels
    bool joined;
    const char* refusal;
  } cases[] = {
      {"the right one after a wrong one", {"falsch", "Geheim-42"}, true, ""},
      {"a wrong one", {"falsch"}, false, "the one given is not it"},
      {"none", {}, false, "none was given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.RemoveAllRows();
    outcome_ = std::make_shared<CMergeRunOutcome>();
    std::vector<std::string> asked;
    ST_PST_MERGE_OPTIONS options = Options(kMergeModeJoin, 0, 0);
    // Each case writes a target of its own, "Joined 0" to "Joined 2".
    options.strFileName = std::string("Joined ") + std::to_string(&c - cases);
    Run({Path("locked.pst"), Path("open.pst")}, options, [&](CDlgMargeThread& merge) {
      // Capturing by reference works because the run is over when Run returns, while asked and c
      // are still alive.
      merge.AskPassword = [&asked, &c](const std::string& path, bool, std::string& password) {
        asked.push_back(path);
        // The current question is already counted in asked. With one answer prepared, the second
        // question makes the size 2, which is more than 1, and the user is played as cancelling.
        if (asked.size() > c.answers.size()) return false;
        password = c.answers[asked.size() - 1];
        return true;
      };
    });
    // A joined source needs as many questions as there are answers. A refused one is asked once
    // more, the question that is cancelled: two for the wrong password, one when none is given.
    EXPECT_EQ(asked.size(), c.answers.size() + (c.joined ? 0 : 1));
    for (const std::string& path : asked) EXPECT_EQ(path, Path("locked.pst"));
    const Tree tree = merge_test::ReadTree(targetLabel_.Get());
    EXPECT_EQ(tree.count("Locked/Inbox"), c.joined ? 1u : 0u);
    // The second source must be joined in all three cases; a refused source does not end the run.
    EXPECT_EQ(tree.count("Open/Inbox"), 1u);
    EXPECT_EQ(outcome_->failedSources.load(), c.joined ? 0 : 1);
    if (!c.joined) {
      bool said = false;
      for (ui::RowId row : grid_.GetRows()) {
        // The rows are searched because the reason stands inside a longer status text, and which
        // row carries it does not matter here.
        said = said || grid_.GetText(row, kMergeColStatus).find(c.refusal) != std::string::npos;
      }
      EXPECT_TRUE(said) << "no row says why the source was refused";
    }
  }
}

TEST_F(MergeWorkerTest, ATargetThatCannotBeMadeEndsTheRunAndSaysSo) {
  WriteSources();
  ST_PST_MERGE_OPTIONS options = Options(kMergeModeMerge, 0, 0);
  // Options has created "out", and this path replaces it with one whose folders do not exist, so
  // the target file cannot be made.
  options.strTargetFolder = Path("no/such/folder");
  Run({Path("a.pst"), Path("b.pst")}, options);
  const std::string target = Path("no/such/folder") + "/Merged.pst";
  EXPECT_EQ(targetLabel_.Get(), target);
  EXPECT_FALSE(fs::exists(target));
  // One row, with no PST name in it: the run ends at the target and neither source is begun.
  ASSERT_EQ(grid_.GetRowCount(), 1u);
  const std::vector<Row> rows = Rows();
  EXPECT_EQ(rows[0].pst, "");
  EXPECT_EQ(rows[0].status, "Logon PST File \"" + target + "\" Error : ");
  EXPECT_TRUE(outcome_->targetFailed.load());
  // Compared with the cell itself and not with Rows(), which cuts the engine's words off the logon
  // failure.
  EXPECT_EQ(outcome_->TargetError(), grid_.GetText(grid_.GetRows()[0], kMergeColStatus));
  EXPECT_EQ(progress_->files.load(), 0);
}

TEST_F(MergeWorkerTest, AStopDuringAFolderEndsItCompletedWithTheCountsSoFar) {
  WriteSources();
  // The stop is confirmed the moment the second item of A's inbox is counted.
  std::shared_ptr<CExportRunControl> control;
  // The listener turns a count in the grid into the moment of the stop, which makes the test
  // independent of timing. Control is still empty while the grid is being set up, hence the check
  // before it is used.
  grid_.SetChangeListener([&] {
    for (ui::RowId row : grid_.GetRows()) {
      if (control && Number(grid_, row, kMergeColProcessed) == 2) {
        // A confirmed stop takes both steps: the flag records that the run was stopped, and the
        // request tells the worker to end.
        control->SetStopProcessFlag(kRunStateStop);
        control->RequestWorkerStop();
      }
    }
  });
  Run({Path("a.pst"), Path("b.pst")}, Options(kMergeModeMerge, 0, 1),
      [&](CDlgMargeThread& worker) { control = worker.RunControl; });
  // The listener refers to the local control and the grid outlives this function, so the listener
  // is taken out before control goes away.
  grid_.SetChangeListener(nullptr);
  // The Inbox row ends "Completed" with 2 of its 5 items; the three others count neither as
  // filtered nor as failed. The later folders and the second source have no row at all.
  EXPECT_EQ(Rows(), (std::vector<Row>{{Src("a.pst"), "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
                                      {Src("a.pst"), "Inbox", "Inbox", 5, 2, 0, 0, "Completed"}}));
  const Tree tree = merge_test::ReadTree(targetLabel_.Get());
  EXPECT_EQ(merge_test::ItemCount(tree), 2u);
  merge_test::ExpectReadersAgree(targetLabel_.Get(), 2, Path("readers"));
}

// A full disk under the target: the merge stops at the first copy that finds no room, names the
// disk's reason in the rows and the run's end, counts every item it did not write as failed (the
// rest of the folder, the later folder, the later source), and the target is valid with every
// item the rows count as copied.
TEST_F(MergeWorkerTest, AFullDiskStopsTheMergeNamesItAndLeavesAValidTarget) {
  // The 40000 makes every item large. The forty of the first Inbox come to 1,600,000, more than
  // the 1,048,576 the disk is made with, so the space runs out within that folder.
  const auto big = [](const std::string& prefix, int count) {
    std::vector<merge_test::Item> items;
    for (int i = 0; i < count; ++i) {
      items.push_back({prefix + " " + std::to_string(i), "<" + prefix + std::to_string(i) + "@x>", "IPM.Note", 40000});
    }
    return items;
  };
  merge_test::WritePst(Path("a.pst"), "Mailbox", {{"Inbox", "IPF.Note", big("a", 40)}, {"Notes", "IPF.Note", big("n", 6)}});
  merge_test::WritePst(Path("b.pst"), "Mailbox", {{"Inbox", "IPF.Note", big("b", 5)}});
  testing_support::SmallDisk disk(1u << 20);
  // The small disk has to be mounted, which is not possible everywhere; the skip then gives the
  // reason.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ST_PST_MERGE_OPTIONS options = Options(kMergeModeMerge, 0, 0);
  options.strTargetFolder = disk.path();
  std::shared_ptr<CExportRunControl> control;
  // The run control is kept from the worker so that the reason for the end can be read after the
  // run.
  Run({Path("a.pst"), Path("b.pst")}, options, [&](CDlgMargeThread& worker) { control = worker.RunControl; });

  const std::string full = "There is not enough space on the disk: No space left on device (" + disk.path() + ")";
  ASSERT_TRUE(control->EndReason.IsEnded());
  EXPECT_EQ(control->EndReason.Reason(), full);
  const std::vector<Row> rows = Rows();
  // Each store's own "Deleted Items" comes first; the one of the second source is reached after
  // the disk filled, and says so too.
  const struct {
    std::string pst, folder;
    int32_t items;
    std::string status;
  } expected[] = {{Src("a.pst"), "Deleted Items", 0, kMergeRowCompleted},
                  {Src("a.pst"), "Inbox", 40, full},
                  {Src("a.pst"), "Notes", 6, full},
                  {Src("b.pst"), "Deleted Items", 0, full},
                  {Src("b.pst"), "Inbox", 5, full}};
  // The loop below indexes both lists together, so a different number of rows has to end the test
  // here.
  ASSERT_EQ(rows.size(), std::size(expected));
  int32_t copied = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(rows[i]));
    EXPECT_EQ(rows[i].pst, expected[i].pst);
    EXPECT_EQ(rows[i].source, expected[i].folder);
    EXPECT_EQ(rows[i].items, expected[i].items);
    // No filter is on, so each listed item must be either copied or failed, also in the folders
    // that were reached after the disk had filled.
    EXPECT_EQ(rows[i].processed + rows[i].failed, expected[i].items);
    EXPECT_EQ(rows[i].status, expected[i].status);
    copied += rows[i].processed;
  }
  EXPECT_GT(rows[1].processed, 0);
  // All copied items come from the first Inbox: once the disk is full, no smaller folder or later
  // source gets another try.
  EXPECT_EQ(copied, rows[1].processed);
  EXPECT_EQ(outcome_->copiedItems.load(), copied);
  // The sources hold 40 + 6 + 5 = 51 items, and whatever was not copied has to be reported as
  // failed.
  EXPECT_EQ(outcome_->failedItems.load(), 51 - copied);

  EXPECT_EQ(merge_test::ItemCount(merge_test::ReadTree(targetLabel_.Get())), static_cast<std::size_t>(copied));
  merge_test::ExpectReadersAgree(targetLabel_.Get(), static_cast<std::size_t>(copied), Path("readers"));
}

// Items a source lists but that cannot be read are failed items of their row and of the run, with
// or without the duplicate filter: they never count as filtered, and the target holds the rest.
TEST_F(MergeWorkerTest, ItemsThatCannotBeReadAreFailedItems) {
  std::vector<merge_test::Item> items;
  for (int i = 0; i < 40; ++i) items.push_back({"m" + std::to_string(i), "<m" + std::to_string(i) + "@x>"});
  merge_test::WritePst(Path("damaged.pst"), "Mailbox", {{"Inbox", "IPF.Note", items}});
  std::vector<std::size_t> damaged;
  // Every second item is damaged, 20 of the 40, so readable and unreadable ones alternate and the
  // merge has to go on after each failure.
  for (std::size_t i = 0; i < 40; i += 2) damaged.push_back(i);
  ASSERT_NO_FATAL_FAILURE(damaged_backup::DamageMessages(Path("damaged.pst"), "Inbox", damaged));
  // With the filter on, an unreadable item could be mistaken for one left out as a duplicate. Both
  // passes must therefore give the same numbers.
  for (const int32_t duplicates : {0, 1}) {
    SCOPED_TRACE(duplicates ? "duplicates left out" : "every item taken");
    grid_.RemoveAllRows();
    outcome_ = std::make_shared<CMergeRunOutcome>();
    Run({Path("damaged.pst")}, Options(kMergeModeMerge, duplicates, 1));
    EXPECT_EQ(Rows(), (std::vector<Row>{{Src("damaged.pst"), "Deleted Items", "Deleted Items", 0, 0, 0, 0, "Folder Filter"},
                                        {Src("damaged.pst"), "Inbox", "Inbox", 40, 20, 0, 20, "Completed"}}));
    // The row shows these 20 under failed, but the run counts them apart from items that were read
    // and could not be written, which is why failedItems stays 0.
    EXPECT_EQ(outcome_->unreadableItems.load(), 20);
    EXPECT_EQ(outcome_->failedItems.load(), 0);
    const Tree tree = merge_test::ReadTree(targetLabel_.Get());
    EXPECT_EQ(merge_test::ItemCount(tree), 20u);
    merge_test::ExpectReadersAgree(targetLabel_.Get(), 20, Path("readers-" + std::to_string(duplicates)));
  }
}

// A source whose folder tree loops is merged with each of its folders once, and its row says the
// tree is damaged; the run goes on and ends. Our reference backup lists the store's root below the
// top; the crafted ones list the parent, the top and the root below "Inbox/Projects".
TEST_F(MergeWorkerTest, AFolderTreeThatLoopsIsMergedOnceAndSaysItIsDamaged) {
  using damaged_backup::ListedAgain;
  const Tree crafted = {{"Deleted Items", {"", {}}},
                        {"Inbox", {"IPF.Note", {"m1"}}},
                        {"Inbox/Projects", {"IPF.Note", {"p1"}}},
                        {"Inbox/Projects/Old", {"IPF.Note", {"o1"}}}};
  const Tree reference = {{"Deleted Items", {"", {}}},
                          {"Inbox", {"IPF.Note", {"Minutes in RTF", "Quarterly figures in HTML"}}},
                          {"Inbox/Projects",
                           {"IPF.Note", {"HTML inside RTF", "Plain note 0", "Plain note 1", "Plain note 1", "Plain note 3",
                                         "Plain note 4"}}},
                          {"Contacts", {"IPF.Contact", {"Doe, Jane"}}},
                          {"Calendar", {"IPF.Appointment", {"Planning meeting"}}},
                          {"Tasks", {"IPF.Task", {"Write the report"}}}};
  // The empty entry stands for the reference backup; the other three are files made for the test,
  // differing in which folder is listed again.
  const std::optional<ListedAgain> cases[] = {std::nullopt, ListedAgain::kParent, ListedAgain::kTop, ListedAgain::kRoot};
  for (const std::optional<ListedAgain>& again : cases) {
    SCOPED_TRACE(again ? damaged_backup::Describe(*again) : "looping-folders.pst");
    std::string source = testing_support::ReferenceFile("pst/looping-folders.pst");
    if (again) {
      source = Path("loop.pst");
      // The three crafted cases share one path, so the file of the case before is removed and the
      // next one starts from an undamaged tree.
      fs::remove(source);
      merge_test::WritePst(source, "Mailbox",
                           {{"Inbox", "IPF.Note", {{"m1", "<m1@x>"}}},
                            {"Inbox/Projects", "IPF.Note", {{"p1", "<p1@x>"}}},
                            {"Inbox/Projects/Old", "IPF.Note", {{"o1", "<o1@x>"}}}});
      ASSERT_NO_FATAL_FAILURE(damaged_backup::ListFolderAgain(source, "Inbox/Projects", *again));
    }
    grid_.RemoveAllRows();
    outcome_ = std::make_shared<CMergeRunOutcome>();
    Run({source}, Options(kMergeModeMerge, 0, 1));
    const Tree tree = merge_test::ReadTree(targetLabel_.Get());
    // Equal trees mean that each folder was taken once, with its items once, although the loop
    // leads back to it.
    EXPECT_EQ(tree, again ? crafted : reference);
    const std::vector<Row> rows = Rows();
    ASSERT_FALSE(rows.empty());
    // The report of the damage is the last row, after those of the folders that were merged.
    EXPECT_EQ(rows.back().pst, kMergeSourcePrefix + source);
    EXPECT_EQ(rows.back().status.rfind("The folder tree of this PST file is damaged: ", 0), 0u) << rows.back().status;
    EXPECT_EQ(outcome_->damagedSources.load(), 1);
    if (again) {
      // The index of the case keeps the exports apart; the crafted cases use "readers-1" to
      // "readers-3".
      merge_test::ExpectReadersAgree(targetLabel_.Get(), merge_test::ItemCount(tree),
                                     Path("readers-" + std::to_string(&again - cases)));
    } else {
      // The reference backup's calendar, task and embedded items are counted differently by the
      // readers' exports: the check of the file stands for them.
      const pstcheck::CheckResult check = pstcheck::CheckPstFile(targetLabel_.Get());
      EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
    }
  }
}

TEST(MergeTargetNames, NameGetsItsExtensionAndLosesItsFolders) {
  // An ending that is not .pst stays and gets .pst added, so "a.txt" becomes "a.txt.pst", while
  // "a.PST" already counts as having it. Folders go with either kind of slash, and in the example
  // with "sub" the blanks around the name go too. A bare ".pst" is taken as a name, and a
  // backslash at the very start is not taken as a folder.
  const std::pair<const char*, const char*> cases[] = {
      {"Ridado_Join", "Ridado_Join.pst"},  {"a.PST", "a.PST"},          {"a.pst ", "a.pst "},
      {"a.txt", "a.txt.pst"},              {"dir\\sub\\ x.pst ", "x.pst"}, {"dir/x", "x.pst"},
      {".pst", ".pst.pst"},                {"\\x", "\\x.pst"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(MergeTargetFileName(given), expected) << given;
}

}  // namespace
