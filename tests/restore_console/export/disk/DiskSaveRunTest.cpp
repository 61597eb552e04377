// The save-items and save-attachments runs from end to end, hosted as the status page hosts them:
// backup PSTs written by our engine (hostile folder names included) in a real backup store session,
// the wizard's check tree over them, the status grid, and the files on disk afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/restore_console/export/disk/DiskSaveWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using disk_test::Bytes;
using disk_test::FilesBelow;
using disk_test::Noon;
using disk_test::Note;
using disk_test::OfClass;

using DiskSaveRun = disk_test::DiskSaveRunWorld;

// Ten items of which two are filtered, seven saved and one fails; a folder below it; a folder named
// to climb out of the target; a store top folder checked (no row of its own); a file with nothing
// checked (never opened); a checked file whose store cannot be opened.
TEST_F(DiskSaveRun, SaveItemsRowsCountsAndFilesOfAWholeRun) {
  std::vector<mapi::MessageData> inbox;
  for (int i = 1; i <= 7; ++i) inbox.push_back(OfClass(Note("Meeting " + std::to_string(i)), "IPM.Appointment"));
  inbox.push_back(Note("No calendar form"));  // a note cannot be saved as a calendar file
  inbox.push_back(OfClass(Note("Task a"), "IPM.Task"));
  inbox.push_back(OfClass(Note("Task b"), "IPM.Task"));
  const std::string mailbox = WriteBackup("Mailbox.2019.pst", "Backup",
                                          {{{"Inbox"}, inbox},
                                           {{"Inbox", "Projects"}, {OfClass(Note("Kickoff"), "IPM.Appointment")}},
                                           {{"../Evil"}, {OfClass(Note("x/../../y"), "IPM.Appointment")}}});
  const std::string other = WriteBackup("Other.pst", "Other", {{{"Inbox"}, {Note("never read")}}});
  const std::string gone = Path("Gone.pst");
  const ui::TreeItem directory = BuildSourceTree({mailbox, other});
  const ui::TreeItem goneFile = AddNode(directory, gone, restore::kNodeBackupPstFile);
  Check(AddNode(goneFile, "Inbox", kNodeInbox));
  Check(Node(directory, {mailbox, "Backup"}));
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  Check(Node(directory, {mailbox, "Backup", "Inbox", "Projects"}));
  Check(Node(directory, {mailbox, "Backup", "../Evil"}));
  filter_.bMessageClassOn = 1;
  filter_.bMessageClassInclude = 0;
  filter_.messageClasses = {"IPM.Task"};

  EXPECT_EQ(Run(kProcessSaveItems,
                [](CDiskSaveWorker& worker) {
                  dynamic_cast<CDlgExportPSTMultipleItemInDisk&>(worker).SaveType = 4;  // "Cal"
                  worker.HierarchyByFolderName = 1;
                }),
            1);

  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Backup\\Inbox|Backup/Inbox|10|2|7|1|Completed");
  EXPECT_EQ(rows[1], "Backup\\Inbox\\Projects|Backup/Inbox/Projects|1|0|1|0|Completed");
  EXPECT_EQ(rows[2], "Backup\\../Evil|Backup/..Evil|1|0|1|0|Completed");
  EXPECT_EQ(rows[3].rfind(gone + "||0|0|0|0|", 0), 0u) << rows[3];
  EXPECT_GT(rows[3].size(), (gone + "||0|0|0|0|").size()) << "the file's row carries the open error";
  const std::vector<ui::RowId> ids = grid_.GetRows();
  const std::string fileTarget = out_ + "/Mailbox-2019-pst";
  EXPECT_EQ(grid_.GetText(ids[0], 0),
            "Source File \"" + mailbox + "\" Items to Target Folder \"" + fileTarget + "\"");
  EXPECT_EQ(status_.Get(), "Process 11 of 12 Item");

  std::set<std::string> expected;
  for (int i = 1; i <= 7; ++i) expected.insert("Mailbox-2019-pst/Backup/Inbox/Meeting " + std::to_string(i) + ".cal");
  expected.insert("Mailbox-2019-pst/Backup/Inbox/Projects/Kickoff.cal");
  expected.insert("Mailbox-2019-pst/Backup/..Evil/x....y.cal");
  EXPECT_EQ(FilesBelow(out_), expected) << "the failed item left no file, the filtered ones none either";
  EXPECT_TRUE(std::filesystem::is_directory(Path("Out/Mailbox-2019-pst")));
  EXPECT_FALSE(std::filesystem::exists(Path("Out/Other-pst"))) << "a file without checked folders gets no level";
}

// Where each item goes for the hierarchy options, and what the Target Folder cell shows.
TEST_F(DiskSaveRun, SaveItemsLevelsForEachHierarchyOption) {
  const std::string mailbox =
      WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {Note("Dated", Noon(2024, 3, 5)), Note("", Noon(2015, 1, 5))}}});
  const ui::TreeItem directory = BuildSourceTree({mailbox});
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  struct Case {
    int byFolder, byDate;
    const char* format;
    const char* cell;  // "*" for the whole file target
    std::set<std::string> files;
  } cases[] = {
      {0, 0, "%d-%m-%y", "*", {"Mailbox-pst/Dated.msg", "Mailbox-pst/Unknown.msg"}},
      {1, 0, "%d-%m-%y", "Backup/Inbox", {"Mailbox-pst/Backup/Inbox/Dated.msg", "Mailbox-pst/Backup/Inbox/Unknown.msg"}},
      {0, 1, "%d-%m-%y", "*", {"Mailbox-pst/05-03-24/Dated.msg", "Mailbox-pst/05-01-15/Unknown.msg"}},
      {1, 1, "%A, %B %d, %Y", "Backup/Inbox",
       {"Mailbox-pst/Backup/Inbox/Tuesday, March 05, 2024/Dated.msg",
        "Mailbox-pst/Backup/Inbox/Monday, January 05, 2015/Unknown.msg"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + std::to_string(c.byFolder) + std::to_string(c.byDate));
    out_ = Path("Out" + std::to_string(++n));
    grid_.RemoveAllRows();
    ASSERT_EQ(Run(kProcessSaveItems,
                  [&](CDiskSaveWorker& worker) {
                    worker.HierarchyByFolderName = c.byFolder;
                    worker.HierarchyByMessageDate = c.byDate;
                    worker.HierarchyDateFormat = c.format;
                  }),
              1);
    ASSERT_EQ(grid_.GetRowCount(), 1u);
    EXPECT_EQ(grid_.GetText(grid_.GetRowAt(0), 2), std::string(c.cell) == "*" ? out_ + "/Mailbox-pst" : c.cell);
    EXPECT_EQ(FilesBelow(out_), c.files);
  }
  // The files are message files of the items.
  mapi::ItemMessage back;
  std::string error;
  ASSERT_TRUE(items::ImportItem(out_ + "/Mailbox-pst/Backup/Inbox/Tuesday, March 05, 2024/Dated.msg", 9, back, error))
      << error;
  EXPECT_EQ(mapi::GetText(back.data.props, 0x0037), "Dated");

  // Saved again into the same target: a second file for every item, never one written over.
  grid_.RemoveAllRows();
  ASSERT_EQ(Run(kProcessSaveItems,
                [](CDiskSaveWorker& worker) {
                  worker.HierarchyByFolderName = 1;
                  worker.HierarchyByMessageDate = 1;
                  worker.HierarchyDateFormat = "%A, %B %d, %Y";
                }),
            1);
  EXPECT_EQ(FilesBelow(out_), (std::set<std::string>{
                                  "Mailbox-pst/Backup/Inbox/Tuesday, March 05, 2024/Dated.msg",
                                  "Mailbox-pst/Backup/Inbox/Tuesday, March 05, 2024/Dated1.msg",
                                  "Mailbox-pst/Backup/Inbox/Monday, January 05, 2015/Unknown.msg",
                                  "Mailbox-pst/Backup/Inbox/Monday, January 05, 2015/Unknown1.msg",
                              }));
}

// Stop confirmed in the middle of a folder: the item being written completes, no further item or
// folder is read, the row ends "Completed" and the run still ends once.
TEST_F(DiskSaveRun, StopInTheMiddleOfAFolderFinishesTheItemInFlight) {
  std::vector<mapi::MessageData> inbox;
  for (int i = 1; i <= 6; ++i) inbox.push_back(Note("Item " + std::to_string(i)));
  const std::string mailbox = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, inbox}, {{"Later"}, {Note("late")}}});
  const ui::TreeItem directory = BuildSourceTree({mailbox});
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  Check(Node(directory, {mailbox, "Backup", "Later"}));
  MakeGrid(kProcessSaveItems);
  // The page confirms Stop when the third copy is counted (on the worker's window, as the page would
  // while the worker goes on).
  grid_.SetChangeListener([this] {
    for (ui::RowId row : grid_.GetRows())
      if (grid_.GetText(row, 5) == "3" && worker_ != nullptr && !worker_->IsStopRequested()) {
        worker_->SetStopProcessFlag(kRunStateStop);
        worker_->RequestWorkerStop();
      }
  });
  EXPECT_EQ(Run(kProcessSaveItems, [](CDiskSaveWorker&) {}), 1);
  grid_.SetChangeListener(nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Backup\\Inbox|" + out_ + "/Mailbox-pst|3|0|3|0|Completed"}));
  EXPECT_EQ(FilesBelow(out_).size(), 3u);
}

// Attachments by subject and date levels; items without attachments, filtered ones, one whose
// attachment cannot be written, and names numbered in one folder.
TEST_F(DiskSaveRun, SaveAttachmentsLevelsNamesAndCounts) {
  mapi::MessageData first = Note(" Report ", Noon(2019, 3, 5));
  first.attachments.push_back(mapi::MakeFileAttachment("a.txt", Bytes("first a")));
  first.attachments.push_back(mapi::MakeFileAttachment("x:y?.pdf", Bytes("pdf")));
  mapi::MessageData second = Note("Report", Noon(2019, 3, 5));
  second.attachments.push_back(mapi::MakeFileAttachment("a.txt", Bytes("second a")));
  mapi::MessageData plain = Note("Plain");
  mapi::MessageData task = OfClass(Note("Secret task"), "IPM.Task");
  task.attachments.push_back(mapi::MakeFileAttachment("secret.txt", Bytes("not for disk")));
  mapi::MessageData nameless = Note("", Noon(2015, 1, 5));
  nameless.attachments.push_back(mapi::MakeFileAttachment("", Bytes("nameless")));
  mapi::MessageData linked = Note("Linked");
  mapi::AttachmentData link = mapi::MakeFileAttachment("link.txt", {});
  link.props[mapi::PidTagAttachMethod] = mapi::PropValue::Long(2);  // by reference: no data to write
  linked.attachments.push_back(link);
  const std::string mailbox =
      WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {first, second, plain, task, nameless, linked}}});
  const ui::TreeItem directory = BuildSourceTree({mailbox});
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  filter_.bMessageClassOn = 1;
  filter_.bMessageClassInclude = 0;
  filter_.messageClasses = {"IPM.Task"};

  ASSERT_EQ(Run(kProcessSaveAttachments,
                [](CDiskSaveWorker& worker) {
                  auto& attachments = dynamic_cast<CDlgExportPSTMultipleAttachInDisk&>(worker);
                  attachments.HierarchyBySubject = 1;
                  attachments.HierarchyByMessageDate = 1;
                  attachments.HierarchyDateFormat = "%d-%m-%y";
                }),
            1);
  // The folder's last item had an attachment that could not be written: its reason stays.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Backup\\Inbox|" + out_ +
                                              "/Mailbox-pst|6|3|1|4|1|The attachment holds no data of its own to "
                                              "save [MAPI_E_NO_SUPPORT 0x80040102]"}));
  EXPECT_EQ(FilesBelow(out_), (std::set<std::string>{"Mailbox-pst/05-03-19/Report/a.txt",
                                                      "Mailbox-pst/05-03-19/Report/xy.pdf",
                                                      "Mailbox-pst/05-03-19/Report/a1.txt",
                                                      "Mailbox-pst/05-01-15/Unknown/Unknown"}));
  EXPECT_EQ(testing_support::ReadTextFile(out_ + "/Mailbox-pst/05-03-19/Report/a1.txt"), "second a");
  EXPECT_EQ(attachmentText_.Get(), "4 Attachment saved");
  EXPECT_EQ(status_.Get(), "Process 4 of 6 Item");
}

// Messages with an attachment of random bytes (no two files alike, none that packs small).
std::vector<mapi::MessageData> Filling(const std::string& prefix, int count) {
  std::vector<mapi::MessageData> messages;
  uint32_t random = 2463534242u + static_cast<uint32_t>(prefix.size());
  for (int i = 0; i < count; ++i) {
    mapi::MessageData m = Note(prefix + " " + std::to_string(i));
    mapi::Bytes data(30000);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
    m.attachments.push_back(mapi::MakeFileAttachment(prefix + std::to_string(i) + ".bin", data));
    messages.push_back(std::move(m));
  }
  return messages;
}

int Count(const std::string& cell) { return cell.empty() ? -1 : std::stoi(cell); }

// A full disk under the target: both runs stop at the first file that finds no room, name the
// disk's reason in the rows and the run's end, count every item they did not write as failed (the
// rest of the folder, the later folder, the later backup file, for which no level is made), and
// leave no file that is not whole.
TEST_F(DiskSaveRun, AFullDiskStopsBothRunsWithItsReasonAndCountsEveryItemNotWritten) {
  const std::string first =
      WriteBackup("Erste.pst", "Backup", {{{"Eingang"}, Filling("Eingang", 40)}, {{"Notizen"}, Filling("Notiz", 6)}});
  const std::string second = WriteBackup("Zweite.pst", "Backup", {{{"Eingang"}, Filling("Zweit", 5)}});
  const ui::TreeItem directory = BuildSourceTree({first, second});
  Check(Node(directory, {first, "Backup", "Eingang"}));
  Check(Node(directory, {first, "Backup", "Notizen"}));
  Check(Node(directory, {second, "Backup", "Eingang"}));
  for (const int kind : {kProcessSaveItems, kProcessSaveAttachments}) {
    SCOPED_TRACE(kind);
    testing_support::SmallDisk disk(768u << 10);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    out_ = disk / "Out";
    ui::GridModel grid;
    std::shared_ptr<CExportRunControl> control;
    ASSERT_EQ(RunOn(grid, kind, [&](CDiskSaveWorker& worker) { control = worker.RunControl; }), 1);

    const std::string full = "There is not enough space on the disk: No space left on device (" +
                             out_ + "/Erste-pst)";
    ASSERT_TRUE(control->EndReason.IsEnded());
    EXPECT_EQ(control->EndReason.Reason(), full);
    const int status = grid.GetColumnCount() - 1;
    const int failed = status - 1;
    const int saved = kind == kProcessSaveItems ? 5 : 4;  // "Copied Items", "Processed Items"
    const std::vector<ui::RowId> rows = grid.GetRows();
    ASSERT_EQ(rows.size(), 3u);
    const int items[] = {40, 6, 5};
    int written = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(grid.GetText(rows[i], 1));
      EXPECT_EQ(Count(grid.GetText(rows[i], 3)), items[i]);
      EXPECT_EQ(Count(grid.GetText(rows[i], saved)) + Count(grid.GetText(rows[i], failed)), items[i]);
      EXPECT_EQ(grid.GetText(rows[i], status), full);
      written += Count(grid.GetText(rows[i], saved));
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(Count(grid.GetText(rows[1], saved)), 0);
    EXPECT_EQ(Count(grid.GetText(rows[2], saved)), 0);
    EXPECT_EQ(status_.Get(), "Process " + std::to_string(written) + " of 51 Item");
    const std::set<std::string> files = FilesBelow(out_);
    EXPECT_EQ(files.size(), static_cast<std::size_t>(written));
    for (const std::string& file : files) {
      EXPECT_EQ(file.rfind("Erste-pst/", 0), 0u) << file;
      EXPECT_GE(std::filesystem::file_size(out_ + "/" + file), 30000u) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Zweite-pst")) << "no level is made after the disk filled";
  }
}

// A target folder nothing can be written into: every item fails, and the rows say why in the
// system's words.
TEST_F(DiskSaveRun, ATargetThatCannotBeWrittenIntoSaysWhyInItsRows) {
  const std::string mailbox = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, Filling("Post", 3)}});
  const ui::TreeItem directory = BuildSourceTree({mailbox});
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  testing_support::ReadOnlyFolder target;
  if (!target.Usable()) GTEST_SKIP() << target.Why();
  for (const int kind : {kProcessSaveItems, kProcessSaveAttachments}) {
    SCOPED_TRACE(kind);
    out_ = target.path();
    ui::GridModel grid;
    ASSERT_EQ(RunOn(grid, kind, [](CDiskSaveWorker&) {}), 1);
    ASSERT_EQ(grid.GetRowCount(), 1u);
    const ui::RowId row = grid.GetRowAt(0);
    EXPECT_EQ(Count(grid.GetText(row, 3)), 3);
    EXPECT_EQ(Count(grid.GetText(row, grid.GetColumnCount() - 2)), 3);
    const std::string why = grid.GetText(row, grid.GetColumnCount() - 1);
    EXPECT_TRUE(why.find("Read-only file system") != std::string::npos ||
                why.find("Permission denied") != std::string::npos)
        << why;
    EXPECT_TRUE(FilesBelow(out_).empty());
  }
}

// Items a backup file cannot give back (damaged nodes) are not tried again: each counts once in
// "Item Count" and once as failed, with the reason, and the fetch is never repeated.
TEST_F(DiskSaveRun, DamagedItemsAreCountedOnceAndNotTriedAgain) {
  std::vector<mapi::MessageData> inbox;
  for (int i = 1; i <= 26; ++i) inbox.push_back(Note("Item " + std::to_string(i)));
  const std::string mailbox = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, inbox}}, [](const std::string& path) {
    // Every other message node (the first, the third, ...) made garbage.
    std::string error;
    std::vector<std::pair<pst::NID, pst::NID>> messages;
    {
      auto store = pst::PstStore::Open(path, false, error);
      ASSERT_TRUE(store) << error;
      pst::NID folder = 0;
      ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "Inbox", folder, error)) << error;
      std::vector<pst::TableRow> rows;
      ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
      for (std::size_t i = 0; i < rows.size(); i += 2) messages.emplace_back(rows[i].rowId, folder);
    }
    auto file = pst::NdbFile::Open(path, true, error);
    ASSERT_TRUE(file) << error;
    pst::NodeContent garbage;
    garbage.blocks.push_back(mapi::Bytes(300, 0x5A));
    for (const auto& [message, folder] : messages) ASSERT_TRUE(file->PutNode(message, folder, garbage, error)) << error;
    ASSERT_TRUE(file->Close(error)) << error;
  });
  const ui::TreeItem directory = BuildSourceTree({mailbox});
  Check(Node(directory, {mailbox, "Backup", "Inbox"}));
  for (const int kind : {kProcessSaveItems, kProcessSaveAttachments}) {
    SCOPED_TRACE(kind);
    ui::GridModel grid;
    int32_t retries = -1;
    ASSERT_EQ(RunOn(grid, kind,
                    [&](CDiskSaveWorker& worker) {
                      worker.ItemFetchRetryMs = 1;
                      // The worker's own figure, read as the run ends on its thread.
                      grid.SetChangeListener([&retries, &worker] { retries = worker.ItemFetchRetries(); });
                    }),
              1);
    grid.SetChangeListener(nullptr);
    EXPECT_EQ(retries, 0);
    ASSERT_EQ(grid.GetRowCount(), 1u);
    const ui::RowId row = grid.GetRowAt(0);
    EXPECT_EQ(Count(grid.GetText(row, 3)), 26);
    EXPECT_EQ(Count(grid.GetText(row, grid.GetColumnCount() - 2)), 13);
    if (kind == kProcessSaveItems) {
      EXPECT_EQ(Count(grid.GetText(row, 5)), 13);
    }
  }
}

}  // namespace
