// The two save dialogs over backup PSTs written by our engine, in a real backup store session:
// hostile folder, subject and attachment names never lead out of the target, nothing is written
// over, every save type of the list's commands gives its files, and the end text counts failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/outlook/items/ItemFiles.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "tests/restore_console/listactions/ListActionWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using disk_test::Bytes;
using disk_test::FilesBelow;
using disk_test::Noon;
using disk_test::Note;
using disk_test::OfClass;
using restore::ListActionKind;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RealPath(const std::string& path) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(path, ec).string();
}

// Every file lies below the target (links resolved) and every step is a name the file system holds.
void ExpectAllBelow(const std::string& root) {
  const std::string realRoot = RealPath(root) + "/";
  for (const std::string& file : FilesBelow(root)) {
    const std::string real = RealPath(root + "/" + file);
    EXPECT_EQ(real.compare(0, realRoot.size(), realRoot), 0) << real;
    for (const auto& step : std::filesystem::path(file)) EXPECT_LE(step.string().size(), 255u) << file;
  }
}

class ListSaveDialogs : public listactions_test::ListActionWorld {};

// Item list, "Folder Name" on: the tree's folder levels, then one file per item named by its
// subject; a file already there keeps its bytes and the new ones are numbered past it.
TEST_F(ListSaveDialogs, ItemSaveCleansEveryNameAndOverwritesNothing) {
  const std::string longSubject(300, 'n');
  std::vector<mapi::MessageData> inbox;
  for (const std::string subject : {"..", "a/b", "CON", "tab\there\x01", "", ".", "Report", "Report",
                                    "Re: x?y*", "dir/../../escape"})
    inbox.push_back(Note(subject));
  inbox.push_back(Note(longSubject));
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, inbox}});
  AddRows(frame_.pst, {"Inbox"});
  // The frame's path of the selected folder: a level of dots and one with a cleaned separator.
  frame_.folderPath = "Backup/.../a_b";
  const std::string folder = out_ + "/Backup/Unknown/a_b";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder + "/Report.eml") << "kept"; }

  CListItemSaveLogic dialog(Request(ListActionKind::kItemSave, false, 2), &frame_);
  dialog.m_strTargetFolder = out_;
  EXPECT_EQ(Run(dialog), kListEndDone);
  EXPECT_EQ(dialog.GetProgressText(), "Process 11 of 11 Item");

  std::set<std::string> files = FilesBelow(out_);
  std::string longFile;
  for (const std::string& file : files)
    if (file.find("nnnnnnnnnn") != std::string::npos) longFile = file;
  ASSERT_FALSE(longFile.empty());
  EXPECT_EQ(longFile.rfind("Backup/Unknown/a_b/nnnnnnnnnn", 0), 0u) << longFile;
  EXPECT_EQ(longFile.substr(longFile.size() - 4), ".eml");
  EXPECT_LE((out_ + "/" + longFile).size(), 241u);
  files.erase(longFile);
  std::set<std::string> expected;
  for (const char* name : {"Unknown.eml", "ab.eml", "CON.eml", "tabhere.eml", "Unknown1.eml", "Unknown2.eml",
                           "Report.eml", "Report1.eml", "Report2.eml", "Re xy.eml", "dir....escape.eml"})
    expected.insert(std::string("Backup/Unknown/a_b/") + name);
  EXPECT_EQ(files, expected);
  EXPECT_EQ(ReadFile(folder + "/Report.eml"), "kept");
  ExpectAllBelow(out_);

  // The files are the items: read back, each carries its own subject.
  items::ItemMessage item;
  std::string error;
  ASSERT_TRUE(items::ImportItem(folder + "/ab.eml", 1024, item, error)) << error;
  const std::string* subject = item.data.props.at(mapi::PidTagSubject).Get<std::string>();
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(*subject, "a/b");

  // Start again: the same rows once more, under new numbers beside the first files.
  EXPECT_EQ(Run(dialog, false), kListEndDone);
  EXPECT_TRUE(std::filesystem::exists(folder + "/Report3.eml"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/ab1.eml"));
  EXPECT_EQ(ReadFile(folder + "/Report.eml"), "kept");
}

// Every command of the "Save Item" menu, through the item list, over a note, a meeting and a
// contact: the type the command presets, its extension, and the items its format cannot hold
// counted as failed.
TEST_F(ListSaveDialogs, EverySaveCommandWritesItsFormat) {
  frame_.pst = WriteBackup("Mixed.pst", "Backup",
                           {{{"Mixed"},
                             {Note("Memo"), OfClass(Note("Meeting"), "IPM.Appointment"),
                              OfClass(Note("Ann"), "IPM.Contact")}}});
  CQZItemList list(frame_);
  list.InsertColumns();
  for (COleDispatchDriver& item : FolderItems(frame_.pst, {"Mixed"})) {
    ST_RDO_ITEM_INFORMATION header;
    CBackupStoreSession::GetStoreItemHeader(item, header);
    list.OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&header));
  }
  list.SelectAllRows();
  const std::string all3 = " (failed items: 2)";
  struct Case {
    int command;
    std::set<std::string> files;
    std::string end;
  } cases[] = {
      {ID_SAVE_LIST_ITEM_MSGUNICODE, {"Memo.msg", "Meeting.msg", "Ann.msg"}, kListEndDone},
      {ID_SAVE_LIST_ITEM_MSG, {"Memo.msg", "Meeting.msg", "Ann.msg"}, kListEndDone},
      {ID_SAVE_LIST_ITEM_EML, {"Memo.eml", "Meeting.eml", "Ann.eml"}, kListEndDone},
      {ID_SAVE_LIST_ITEM_HTML, {"Memo.html", "Meeting.html", "Ann.html"}, kListEndDone},
      {ID_SAVE_LIST_ITEM_RTF, {"Memo.rtf", "Meeting.rtf", "Ann.rtf"}, kListEndDone},
      // The first item a type cannot take says why.
      {ID_SAVE_LIST_ITEM_CAL, {"Meeting.cal"},
       std::string(kListEndFailed) + all3 +
           ": The item cannot be saved as iCalendar: a calendar file holds an appointment, meeting or task; this "
           "item is IPM.Note [MAPI_E_CALL_FAILED 0x80004005]"},
      {ID_SAVE_LIST_ITEM_VCAL, {"Meeting.vcal"},
       std::string(kListEndFailed) + all3 +
           ": The item cannot be saved as vCalendar: a calendar file holds an appointment, meeting or task; this "
           "item is IPM.Note [MAPI_E_CALL_FAILED 0x80004005]"},
      {ID_SAVE_LIST_ITEM_VCARD, {"Ann.vcard"},
       std::string(kListEndFailed) + all3 +
           ": The item cannot be saved as vCard: a vCard holds a contact; this item is IPM.Note "
           "[MAPI_E_CALL_FAILED 0x80004005]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string target = out_ + "/" + std::to_string(c.command);
    std::string end;
    list.openListAction = [&](const restore::ListActionRequest& request) {
      ASSERT_EQ(request.kind, ListActionKind::kItemSave);
      EXPECT_EQ(request.grid, &list.Model());
      EXPECT_FALSE(request.fromSearchResults);
      CListItemSaveLogic dialog(request, &frame_);
      dialog.m_strTargetFolder = target;
      dialog.m_nByFolderName = 0;
      end = Run(dialog);
    };
    list.OnContextCommand(c.command);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(FilesBelow(target), c.files);
  }
}

// Search results, every level on: the row's folder path, the date, the subject, then the
// attachments under their own names; a link planted where a level would go is not followed.
TEST_F(ListSaveDialogs, AttachmentSaveLevelsNamesAndASecondRun) {
  mapi::MessageData quarterly = Note("Quarterly", Noon(2015, 3, 5));
  int n = 0;
  for (const std::string name : {"report.pdf", "report.pdf", "report.pdf", "..", "../../x.txt", "", "CON",
                                 "a\x01" "b.txt"})
    quarterly.attachments.push_back(mapi::MakeFileAttachment(name, Bytes("bytes " + std::to_string(++n))));
  mapi::MessageData blank = Note("   ", Noon(2018, 3, 5));
  blank.attachments.push_back(mapi::MakeFileAttachment("note.txt", Bytes("note")));
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {quarterly}}, {{"Other"}, {blank, Note("Re: a/b")}}});
  AddRows(frame_.pst, {"Inbox"}, std::string("Inbox") + kStoreFolderSeparator + "Sub");
  AddRows(frame_.pst, {"Other"}, std::string("..") + kStoreFolderSeparator + "a/b");

  testing_support::TempDir outside;
  const std::string planted = Path("Planted");
  std::filesystem::create_directories(planted);
  ASSERT_EQ(::symlink(outside.path().c_str(), (planted + "/Inbox").c_str()), 0);

  struct Case {
    std::string target;
    std::string inboxLevels;  // where the row of Inbox\Sub lands below the target
  } cases[] = {{out_, "Inbox/Sub/"}, {planted, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    CListAttachmentSaveLogic dialog(Request(ListActionKind::kAttachmentSave, true), &frame_);
    dialog.m_strTargetFolder = c.target;
    dialog.m_nByMessageDate = 1;
    dialog.m_strDatePattern = "%d-%m-%Y";
    dialog.m_nBySubject = 1;
    EXPECT_EQ(Run(dialog), kListEndDone);
    EXPECT_EQ(dialog.GetProgressText(), "Process 3 of 3 Item");
    EXPECT_EQ(dialog.GetAttachmentText(), "9 Attachment Saved");
    std::set<std::string> expected = {"Unknown/ab/05-03-2018/Unknown/note.txt"};
    for (const char* name : {"report.pdf", "report1.pdf", "report2.pdf", "Unknown", "....x.txt", "Unknown1", "CON",
                             "ab.txt"})
      expected.insert(c.inboxLevels + "05-03-2015/Quarterly/" + name);
    std::set<std::string> files = FilesBelow(c.target);
    files.erase("Inbox");  // the planted link itself
    EXPECT_EQ(files, expected);
    EXPECT_EQ(ReadFile(c.target + "/" + c.inboxLevels + "05-03-2015/Quarterly/report1.pdf"), "bytes 2");
    EXPECT_FALSE(std::filesystem::exists(c.target + "/Unknown/ab/Re ab")) << "an item without attachments makes no level";
    ExpectAllBelow(c.target);
  }
  EXPECT_TRUE(testing_support::ListNames(outside.path()).empty()) << "nothing through the planted link";

  // A second run into the same folder: every file takes the next free number.
  CListAttachmentSaveLogic again(Request(ListActionKind::kAttachmentSave, true), &frame_);
  again.m_strTargetFolder = out_;
  again.m_nByFolderName = 0;
  EXPECT_EQ(Run(again), kListEndDone);
  EXPECT_EQ(again.GetAttachmentText(), "9 Attachment Saved");
  EXPECT_EQ(ReadFile(out_ + "/report.pdf"), "bytes 1");
  EXPECT_EQ(Run(again, false), kListEndDone);
  for (const char* name : {"report.pdf", "report5.pdf", "Unknown3", "CON1", "ab1.txt", "note1.txt"})
    EXPECT_TRUE(std::filesystem::exists(out_ + "/" + name)) << name;
  EXPECT_EQ(ReadFile(out_ + "/report.pdf"), "bytes 1");
}

// Search results from two backup files: each row's item is found in the file of its folder's
// tree node; a row without a node is looked up in the store of the tree's selection, as before.
TEST_F(ListSaveDialogs, SearchResultsFromSeveralBackupFiles) {
  const std::string first = WriteBackup("First.pst", "Backup", {{{"Inbox"}, {Note("From first")}}});
  const std::string second = WriteBackup("Second.pst", "Backup", {{{"Inbox"}, {Note("From second")}}});
  frame_.pst = first;
  frame_.nodeFiles = {{101, first}, {202, second}};
  AddRows(first, {"Inbox"}, "Inbox", 101);
  AddRows(second, {"Inbox"}, "Inbox", 202);
  AddRows(second, {"Inbox"}, "Elsewhere");  // no node: the selection's store has no such item

  CListItemSaveLogic dialog(Request(ListActionKind::kItemSave, true, 2), &frame_);
  dialog.m_strTargetFolder = out_;
  EXPECT_EQ(Run(dialog), std::string(kListEndFailed) +
                             " (failed items: 1): No item of this store has that entry id [MAPI_E_NOT_FOUND 0x8004010F]");
  EXPECT_EQ(FilesBelow(out_), (std::set<std::string>{"Inbox/From first.eml", "Inbox/From second.eml"}));
  EXPECT_EQ(frame_.asked.back(), 0u) << "the selection's store is current again after the run";
}

// An attachment that cannot be written leaves no file and makes its item a failed one.
TEST_F(ListSaveDialogs, AnAttachmentThatCannotBeWrittenIsCounted) {
  mapi::MessageData message = Note("Links");
  message.attachments.push_back(mapi::MakeFileAttachment("ok.txt", Bytes("ok")));
  mapi::AttachmentData reference = mapi::MakeFileAttachment("link.txt", {});
  reference.props[mapi::PidTagAttachMethod] = mapi::PropValue::Long(2);  // by reference: no bytes of its own
  message.attachments.push_back(reference);
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {message, Note("Plain")}}});
  AddRows(frame_.pst, {"Inbox"});
  CListAttachmentSaveLogic dialog(Request(ListActionKind::kAttachmentSave), &frame_);
  dialog.m_strTargetFolder = out_;
  EXPECT_EQ(Run(dialog), std::string(kListEndFailed) + " (failed items: 1, attachments not saved: 1): The attachment "
                                                       "holds no data of its own to save [MAPI_E_NO_SUPPORT 0x80040102]");
  EXPECT_EQ(dialog.GetAttachmentText(), "1 Attachment Saved");
  EXPECT_EQ(FilesBelow(out_), (std::set<std::string>{"ok.txt"}));
}

// What a run cannot write is counted: "completed successfully" only when nothing failed.
TEST_F(ListSaveDialogs, FailuresAreCountedInTheEndText) {
  const std::string pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {Note("One"), Note("Two")}}});
  const std::string blocker = Path("NotAFolder");
  { std::ofstream(blocker) << "x"; }
  using listactions_test::ListFrame;
  struct Case {
    const char* name;
    std::function<void(ListFrame&, ui::GridModel&, std::string& target)> setUp;
    std::function<void(ui::GridModel&, const std::vector<ui::RowId>&)> afterOpen;
    std::string end;
    std::string progress;
    std::string why;  // the first failure's words after the count (none: the end is `end` alone)
  };
  const auto none = [](ui::GridModel&, const std::vector<ui::RowId>&) {};
  const Case cases[] = {
      {"all written", [&](ListFrame& f, ui::GridModel&, std::string&) { f.pst = pst; }, none, kListEndDone,
       "Process 2 of 2 Item", ""},
      {"an item the store no longer has",
       [&](ListFrame& f, ui::GridModel& grid, std::string&) {
         f.pst = pst;
         std::vector<ui::Cell> cells(kListColCreateFolderName + 1, ui::Cell(std::string()));
         cells[kListColEntryId].value = std::string("00000000DEADBEEF");
         grid.SetSelected(grid.AddRow(std::move(cells)), true);
       },
       none, std::string(kListEndFailed) + " (failed items: 1)", "Process 3 of 3 Item",
       "No item of this store has that entry id"},
      {"a row gone from the grid", [&](ListFrame& f, ui::GridModel&, std::string&) { f.pst = pst; },
       [](ui::GridModel& grid, const std::vector<ui::RowId>& rows) { grid.RemoveRow(rows[0]); },
       std::string(kListEndFailed) + " (failed items: 1)", "Process 2 of 2 Item", ""},
      {"no store session (the tree's selection lies in no backup file)",
       [&](ListFrame& f, ui::GridModel&, std::string&) { f.pst.clear(); }, none,
       std::string(kListEndFailed) + " (failed items: 2)", "Process 0 of 2 Item", ""},
      {"a target that cannot be made",
       [&](ListFrame& f, ui::GridModel&, std::string& target) {
         f.pst = pst;
         target = blocker + "/Out";
       },
       none, std::string(kListEndFailed) + " (failed items: 2)", "Process 0 of 2 Item",
       "The folder \"" + blocker + "/Out\" could not be made: Not a directory"},
      {"a selected row the filter hides is left out",
       [&](ListFrame& f, ui::GridModel& grid, std::string&) {
         f.pst = pst;
         grid.SetFilterBar(true, "<all>");
         grid.SetFilterText(kListColSubject, "Two");
       },
       none, kListEndDone, "Process 1 of 1 Item", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid_.RemoveAllRows();
    grid_.SetFilterText(kListColSubject, "");
    grid_.SetFilterBar(false, "");
    const std::vector<ui::RowId> rows = AddRows(pst, {"Inbox"});
    std::string target = out_ + "/" + std::to_string(&c - cases);
    c.setUp(frame_, grid_, target);
    CListItemSaveLogic dialog(Request(ListActionKind::kItemSave, false, 2), &frame_);
    dialog.m_strTargetFolder = target;
    dialog.InitDialog();
    c.afterOpen(grid_, rows);
    const std::string end = Run(dialog, false);
    if (c.why.empty()) {
      EXPECT_EQ(end, c.end);
    } else {
      EXPECT_EQ(end.rfind(c.end + ": ", 0), 0u) << end;
      EXPECT_NE(end.find(c.why, c.end.size()), std::string::npos) << end;
    }
    EXPECT_EQ(messages_.back(), end) << "the end is told in a message box";
    EXPECT_EQ(dialog.GetProgressText(), c.progress);
  }

  // No target: refused before anything runs.
  CListItemSaveLogic dialog(Request(ListActionKind::kItemSave), &frame_);
  dialog.m_hooks.showMessage = [this](const std::string& text) { messages_.push_back(text); };
  dialog.InitDialog();
  dialog.m_strTargetFolder = "  ";
  EXPECT_FALSE(dialog.Start());
  EXPECT_EQ(messages_.back(), kListSelectFolderPath);
  EXPECT_FALSE(dialog.IsRunning());
}

// A folder nothing can be written into: both saves count every item failed and name why, in the
// system's words, after the count.
TEST_F(ListSaveDialogs, AFolderThatCannotBeWrittenSaysWhyAfterTheCount) {
  testing_support::ReadOnlyFolder target;
  if (!target.Usable()) GTEST_SKIP() << target.Why();
  mapi::MessageData message = Note("Mit Anhang");
  message.attachments.push_back(mapi::MakeFileAttachment("teil.txt", Bytes("teil")));
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {message, Note("Two"), Note("Three")}}});
  AddRows(frame_.pst, {"Inbox"});
  for (const ListActionKind kind : {ListActionKind::kItemSave, ListActionKind::kAttachmentSave}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::unique_ptr<CListSaveDialog> dialog;
    if (kind == ListActionKind::kItemSave) {
      dialog = std::make_unique<CListItemSaveLogic>(Request(kind), &frame_);
    } else {
      dialog = std::make_unique<CListAttachmentSaveLogic>(Request(kind), &frame_);
    }
    dialog->m_strTargetFolder = target.path();
    const std::string end = Run(*dialog);
    const std::string count = kind == ListActionKind::kItemSave ? " (failed items: 3)"
                                                                : " (failed items: 1, attachments not saved: 1)";
    EXPECT_EQ(end.rfind(std::string(kListEndFailed) + count + ": ", 0), 0u) << end;
    EXPECT_TRUE(end.find("Read-only file system") != std::string::npos || end.find("Permission denied") != std::string::npos)
        << end;
    EXPECT_TRUE(FilesBelow(target.path()).empty());
  }
}

// A full disk under the target: both saves stop at the first file that finds no room, count the
// rows they did not write as failed, and their end texts begin with the disk's words.
TEST_F(ListSaveDialogs, AFullDiskStopsTheRunWithItsReason) {
  std::vector<mapi::MessageData> inbox;
  uint32_t random = 2463534242u;
  for (int i = 0; i < 40; ++i) {
    mapi::MessageData m = Note("Voll " + std::to_string(i));
    mapi::Bytes data(30000);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
    m.attachments.push_back(mapi::MakeFileAttachment("teil" + std::to_string(i) + ".bin", data));
    inbox.push_back(std::move(m));
  }
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, inbox}});
  AddRows(frame_.pst, {"Inbox"});
  for (const ListActionKind kind : {ListActionKind::kItemSave, ListActionKind::kAttachmentSave}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing_support::SmallDisk disk(512u << 10);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    std::unique_ptr<CListSaveDialog> dialog;
    if (kind == ListActionKind::kItemSave) {
      dialog = std::make_unique<CListItemSaveLogic>(Request(kind), &frame_);
    } else {
      dialog = std::make_unique<CListAttachmentSaveLogic>(Request(kind), &frame_);
    }
    dialog->m_strTargetFolder = disk.path();
    dialog->m_nByFolderName = 0;
    const std::string end = Run(*dialog);
    const std::size_t written = FilesBelow(disk.path()).size();
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, 40u);
    const std::string expected = std::string(kStatusEndEnded) +
                                 "There is not enough space on the disk: No space left on device (" + disk.path() +
                                 ") (failed items: " + std::to_string(40 - written);
    EXPECT_EQ(end.rfind(expected, 0), 0u) << end;
    EXPECT_EQ(dialog->GetProgressText(), "Process 40 of 40 Item");
  }
}

TEST(ListSaveNames, NamesFromAMailboxAsOneStep) {
  const struct {
    std::string in, level, attachment;
  } cases[] = {
      {"Report", "Report", "Report"},
      {"..", "Unknown", "Unknown"},
      {".", "Unknown", "Unknown"},
      {"...", "Unknown", "Unknown"},
      {"", "Unknown", "Unknown"},
      {"a/b\\c", "abc", "abc"},
      {"Re: x?", "Re x", "Re x"},
      {"\x01\x1f", "Unknown", "Unknown"},
      {"..pdf", "..pdf", "Unknown.pdf"},
      {"../../x.txt", "....x.txt", "....x.txt"},
      {".profile", ".profile", ".profile"},
      {"CON", "CON", "CON"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListSaveName(c.in), c.level) << c.in;
    EXPECT_EQ(ListAttachmentName(c.in), c.attachment) << c.in;
  }
}

}  // namespace
