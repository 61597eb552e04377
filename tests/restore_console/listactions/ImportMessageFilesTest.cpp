// The import of message files into a folder of a backup PST written by our engine, opened by the
// backup store session as the console opens it: MSG, EML and EMLX files land as items that readpst
// and pstcheck read back, a file the store rejects keeps its error in its row, and a file another
// writer holds (a backup job) is never changed.
#include "restore_console/listactions/ImportMessageFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/folders/FolderChange.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/folders/BackupPstWorld.h"

namespace {

using namespace restore;
namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Eml(const std::string& subject, const std::string& body) {
  return "From: Alice <alice@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: " + subject +
         "\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + subject.substr(0, 3) +
         "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// An EMLX file: the byte count of the message on its first line, the message, then a property list.
std::string Emlx(const std::string& message) {
  return std::to_string(message.size()) + "\n" + message +
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>flags</key>"
         "<integer>8590195713</integer></dict></plist>\n";
}

void WriteMsg(const fs::path& path, const std::string& subject, const std::string& body) {
  mapi::ItemMessage item;
  item.data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  item.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  item.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode(body);
  std::string error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatMsgUnicode, path, error)) << error;
}

class ImportMessageFilesTest : public rdo_test::RdoTest, public folders_test::BackupPstWorld {
 protected:
  void SetUp() override {
    Open(Path("backup.pst"));
    disk = Path("mail");
    fs::create_directories(disk / "nested");
  }

  // The dialog over a folder node, answering every question with `answer`.
  void Prepare(CImportEMLMSGItemsLogic& dialog, int32_t kind, ui::TreeItem node) {
    dialog.m_nMessageKind = kind;
    dialog.m_strFolderName = tree.GetItemText(node);
    dialog.m_hTreeItem = node;
    dialog.m_nSourceNodeType = logic.GetSourceNodeType(node);
    dialog.m_pSession = &session;
    dialog.m_pTree = &logic;
    dialog.m_hooks.showMessage = [this](const std::string& text) { messages.push_back(text); };
    dialog.m_hooks.confirm = [this](const std::string& text) {
      messages.push_back("? " + text);
      return answer;
    };
    dialog.OnInitDialog();
  }
  // Starts a run and waits for its end text.
  void Run(CImportEMLMSGItemsLogic& dialog) {
    dialog.OnStart();
    ASSERT_TRUE(dialog.IsRunning());
    ASSERT_EQ(win::WaitForEvent(dialog.RunEndedEvent(), 20000, true), win::WAIT_OBJECT_0);
    EXPECT_FALSE(dialog.IsRunning());
  }
  // "file name -> status" of every row.
  static std::vector<std::string> Rows(CImportEMLMSGItemsLogic& dialog) {
    std::vector<std::string> rows;
    for (ui::RowId row : dialog.Grid().GetRows()) {
      rows.push_back(fs::path(dialog.Grid().GetText(row, kImportColFileName)).filename().string() + " -> " +
                     dialog.Grid().GetText(row, kImportColStatus));
    }
    return rows;
  }
  // The subjects readpst finds in the folder of the file once the session has let it go.
  std::multiset<std::string> ReadpstSubjects(const std::string& folderPath) {
    session.LogoffStoreSession();
    oracle_tools::ExpectValid(pstPath);
    if (!testing_support::HaveTool("readpst")) {
      ADD_FAILURE() << "readpst (pst-utils) is not installed";
      return {};
    }
    const fs::path out = Path("readpst");
    fs::create_directory(out);
    std::string log;
    EXPECT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, pstPath}, log), 0)
        << log;
    readpstFolder = out / "Backup" / folderPath;
    return oracle_tools::ReadpstSubjects(readpstFolder);
  }

  fs::path disk;
  fs::path readpstFolder;
  std::vector<std::string> messages;
  bool answer = true;
};

TEST_F(ImportMessageFilesTest, FolderChoiceImportsEveryMessageFileOfOneLevel) {
  WriteMsg(disk / "a.msg", "Quarterly report", "numbers inside");
  WriteText(disk / "b.EML", Eml("Lunch on Friday", "see you"));
  WriteText(disk / "c.emlx", Emlx(Eml("Framed mail", "body of the framed mail")));
  WriteText(disk / "notes.txt", Eml("Not a message file", "-"));
  WriteText(disk / "nested" / "deep.eml", Eml("Below the folder", "-"));

  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  CImportEMLMSGItemsLogic dialog;
  Prepare(dialog, kImportKindEml, inbox);
  EXPECT_EQ(dialog.Mode().caption, std::string("Import EML Items"));
  dialog.SetDiskFolder(disk);
  Run(dialog);
  // The EML kind takes MSG and EMLX files too, each read as what it is.
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"a.msg -> Completed", "b.EML -> Completed", "c.emlx -> Completed"}));
  EXPECT_EQ(messages, std::vector<std::string>{"Process completed successfully"});
  EXPECT_EQ(dialog.Result(), 1);

  // A second start over the filled grid asks first, then imports the folder anew.
  answer = false;
  dialog.OnStart();
  EXPECT_FALSE(dialog.IsRunning()) << "No keeps the grid";
  EXPECT_EQ(messages.back(),
            "? If you select \"Import Selected Folder's EML Items\" option then all selected \"EML\" will be removed "
            "from the list. \n\rAre you sure you want to Import?");

  EXPECT_EQ(ReadpstSubjects("Inbox"),
            (std::multiset<std::string>{"Quarterly report", "Lunch on Friday", "Framed mail"}));
  // The framing of the EMLX file is not part of the message.
  bool framed = false;
  for (const auto& entry : fs::directory_iterator(readpstFolder)) {
    const std::string text = oracle_tools::ReadText(entry.path());
    if (text.find("Subject: Framed mail") == std::string::npos) continue;
    framed = true;
    EXPECT_NE(text.find("body of the framed mail"), std::string::npos);
    EXPECT_EQ(text.find("plist"), std::string::npos) << text;
    // The byte-count line, as a line of its own (the digits may well stand in readpst's boundary).
    const std::string count = std::to_string(Eml("Framed mail", "body of the framed mail").size());
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_NE(line, count) << text;
    }
  }
  EXPECT_TRUE(framed) << "readpst wrote the framed mail";
}

TEST_F(ImportMessageFilesTest, FileChoiceKeepsFailuresAndImportsOnlyNewRows) {
  WriteMsg(disk / "one.msg", "First picked", "1");
  WriteText(disk / "broken.msg", "this is neither a compound file nor a mail");
  WriteMsg(disk / "two.msg", "Second picked", "2");
  WriteMsg(disk / "late.msg", "Added later", "3");

  const ui::TreeItem projects = Child(Child(storeNode, "Inbox"), "Projects");
  CImportEMLMSGItemsLogic dialog;
  Prepare(dialog, kImportKindMsg, projects);
  dialog.SetFolderChoice(false);
  EXPECT_TRUE(dialog.GetControls().add);
  EXPECT_FALSE(dialog.GetControls().browse);
  dialog.m_hooks.chooseFiles = [&](const std::string& filter, std::vector<std::string>& paths) {
    EXPECT_EQ(filter, "*.MSG");
    paths = {disk / "one.msg", disk / "broken.msg", "  " + (disk / "ONE.msg").string() + " ", disk / "two.msg"};
    return true;
  };
  dialog.OnAdd();
  EXPECT_EQ(dialog.Grid().GetRowCount(), 3u) << "the same path in other letter case or with blanks is one row";
  EXPECT_TRUE(dialog.GetControls().removeAll);
  Run(dialog);
  const std::vector<std::string> rows = Rows(dialog);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "one.msg -> Completed");
  EXPECT_NE(rows[1].find("broken.msg -> The item file cannot be read"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "two.msg -> Completed");
  EXPECT_EQ(messages.back(), "Process completed with errors. 1 of 3 files could not be imported.");

  // Import again: the failed row keeps its text and is passed over; only the new row is imported.
  ASSERT_TRUE(dialog.AddFile(disk / "late.msg"));
  Run(dialog);
  EXPECT_EQ(Rows(dialog).back(), "late.msg -> Completed");
  EXPECT_EQ(Rows(dialog)[1], rows[1]);
  EXPECT_EQ(messages.back(), "Process completed successfully");

  EXPECT_EQ(ReadpstSubjects("Inbox/Projects"),
            (std::multiset<std::string>{"First picked", "Second picked", "Added later"}));
}

TEST_F(ImportMessageFilesTest, RefusalsLeaveTheBackupAsItWas) {
  WriteText(disk / "a.eml", Eml("Should not land", "-"));
  WriteText(disk / "b.eml", Eml("Should not land either", "-"));
  struct Case {
    const char* name;
    std::function<ui::TreeItem()> node;  // the target folder's node
    bool jobWriting;                     // another writer (a backup job) holds the file
    std::string status;                  // the start of the first row's status
  };
  const Case cases[] = {
      {"a backup job writes the file", [&] { return Child(storeNode, "Inbox"); }, true, kBackupFileBusy},
      {"the folder is gone from the store",
       [&] { return Add(Child(storeNode, "Inbox"), "Vanished", kNodeOther); }, false, kFailedToAccessFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    std::unique_ptr<pst::PstStore> job;
    std::string error;
    if (c.jobWriting) {
      job = pst::PstStore::Open(pstPath, true, error);
      ASSERT_TRUE(job) << error;
    }
    CImportEMLMSGItemsLogic dialog;
    Prepare(dialog, kImportKindEml, c.node());
    dialog.SetDiskFolder(disk);
    Run(dialog);
    ASSERT_EQ(dialog.Grid().GetRowCount(), 1u);
    const std::string status = dialog.Grid().GetText(dialog.Grid().GetRowAt(0), kImportColStatus);
    EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
    // The run ends at its first file, and the end text counts every file it could not import.
    EXPECT_EQ(messages, std::vector<std::string>{"Process completed with errors. 2 of 2 files could not be imported."});
    EXPECT_EQ(dialog.Result(), 2);
    if (job) {
      ASSERT_TRUE(job->Close(error)) << error;
    }
    EXPECT_TRUE(session.HasCurrentStore()) << "the reader is back";
  }
  EXPECT_TRUE(ReadpstSubjects("Inbox").empty());
}

// Stop during a run: the worker is not paused by the question and ends after the file under way;
// what was imported stays, and the dialog then ends with OK when anything was.
TEST_F(ImportMessageFilesTest, StopEndsAfterTheFileUnderWay) {
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) WriteText(disk / ("m" + std::to_string(100 + i) + ".eml"), Eml("Mail " + std::to_string(i), "-"));
  CImportEMLMSGItemsLogic dialog;
  Prepare(dialog, kImportKindEml, Child(storeNode, "Inbox"));
  dialog.SetDiskFolder(disk);
  dialog.OnStart();
  ASSERT_TRUE(dialog.IsRunning());
  EXPECT_FALSE(dialog.OnCancel()) << "a running import does not close";
  EXPECT_TRUE(dialog.StopRequested());
  ASSERT_EQ(win::WaitForEvent(dialog.RunEndedEvent(), 20000, true), win::WAIT_OBJECT_0);
  EXPECT_EQ(messages, (std::vector<std::string>{"? " + std::string(kStopQuestion), "Process has been stopped by the user"}));
  std::size_t completed = 0;
  for (const std::string& row : Rows(dialog)) {
    EXPECT_NE(row.find(" -> Completed"), std::string::npos) << row;
    ++completed;
  }
  EXPECT_LT(completed, static_cast<std::size_t>(kFiles)) << "the run ended early";
  EXPECT_EQ(dialog.Result(), completed > 0 ? 1 : 2);
  EXPECT_TRUE(dialog.OnCancel()) << "no run: Cancel closes";
  EXPECT_EQ(ReadpstSubjects("Inbox").size(), completed);
}

TEST_F(ImportMessageFilesTest, StartNeedsFilesAndEmptyFoldersFindNothing) {
  WriteText(disk / "nested" / "deep.eml", Eml("Below the folder", "-"));
  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  struct Case {
    bool folderChoice;
    std::string diskFolder;
    std::vector<std::string> messages;
    bool runs;
  };
  const Case cases[] = {
      {true, "", {kSelectFolderUsingBrowse}, false},
      {false, "", {kAddOneFileToImport}, false},
      // Message files only in sub-folders: nothing is imported.
      {true, disk, {kItemCannotBeFound}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diskFolder + (c.folderChoice ? " folder" : " files"));
    messages.clear();
    CImportEMLMSGItemsLogic dialog;
    Prepare(dialog, kImportKindEml, inbox);
    dialog.SetFolderChoice(c.folderChoice);
    dialog.SetDiskFolder(c.diskFolder);
    if (c.runs) {
      Run(dialog);
    } else {
      dialog.OnStart();
      EXPECT_FALSE(dialog.IsRunning());
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(dialog.Result(), 2);
    EXPECT_TRUE(dialog.OnCancel()) << "no run: Cancel closes";
  }
}

}  // namespace
