// The restore console, wired as the program wires it, exports a backup into a new PST file with
// "Create Unicode PST" cleared by a click on the target page: the file is an ANSI (32-bit) PST,
// pstcheck finds it valid, and readpst and pffexport read every message of the backup from it,
// with its subject, body and attachment bytes.
#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/Protect.h"
#include "platform/win/Text.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/wizards/ExportStatusPages.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestSupport.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

namespace fs = std::filesystem;

// Writes a small backup PST, has the console export it through the wizard, and compares what three
// independent checks and two outside readers find with the list WriteBackup returned. That list is
// the only statement of what must come out: the subject is the key that leads from a message read
// back to its BackupMessage, so subjects have to stay unique over both folders. The wizard runs
// inside hooks that answer its dialogs, and the hooks share the test's locals with the checks
// after it. The exported file is opened by the engine's own code first, then by pstcheck, readpst
// and pffexport in turn.
struct BackupMessage {
  std::string folder, subject, body;
  mapi::Bytes attachment;
};

// A backup PST the engine writes: two folders, the second with a name of Cyrillic letters, each
// message with a body and an attachment.
std::vector<BackupMessage> WriteBackup(const std::string& path) {
  // Filled in step with the store, in writing order. It comes back empty when the store can't be
  // created, which the caller's count of 13 catches, since a function that returns a value can't
  // use ASSERT_*.
  std::vector<BackupMessage> written;
  std::string error;
  auto store = pst::PstStore::Create(path, "Sicherung", error);
  EXPECT_TRUE(store) << error;
  if (!store) return written;
  // (Subjects in ASCII: readpst writes others as encoded words.)
  const struct {
    const char* name;
    const char* subject;
    int count;
  } folders[] = {{"Posteingang", "Eingang", 9}, {"Проекты", "Projekt", 4}};
  for (const auto& f : folders) {
    pst::NID folder = 0;
    EXPECT_TRUE(store->CreateFolder(store->IpmSubtree(), f.name, "IPF.Note", folder, error)) << error;
    for (int i = 0; i < f.count; ++i) {
      // The body carries ü and ë, so finding it in the exported text also covers letters outside
      // ASCII. Equal i gives equal body and attachment in both folders; only subject and message
      // id tell the two apart.
      BackupMessage m{f.name, std::string(f.subject) + " Nachricht " + std::to_string(i),
                      "Text " + std::to_string(i) + " für Zoë", {}};
      // Sizes grow with i: 3000 to 11000 bytes in the first folder (i up to 8), 3000 to 6000 in
      // the second.
      m.attachment.resize(3000 + 1000 * static_cast<std::size_t>(i));
      // The sum is cut to its low byte: k = 40 with i = 2 gives 282, stored as 26. As 7 is odd,
      // every 256 bytes run through all byte values, zeros and line ends included, so a reader
      // that treated the data as text would change the hash.
      for (std::size_t k = 0; k < m.attachment.size(); ++k) m.attachment[k] = static_cast<uint8_t>(k * 7 + i);
      mapi::MessageData data;
      data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(m.subject);
      data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      data.props[mapi::PidTagBody] = mapi::PropValue::Unicode(m.body);
      // The size is taken before this message is pushed, so ids run from 0 to 12 across both
      // folders without repeating.
      data.props[mapi::PidTagInternetMessageId] =
          mapi::PropValue::Unicode("<ansi" + std::to_string(written.size()) + "@qv.test>");
      data.attachments.push_back(mapi::MakeFileAttachment("teil.bin", m.attachment));
      pst::NID nid = 0;
      EXPECT_TRUE(store->AddMessage(folder, data, nid, error)) << error;
      written.push_back(m);
    }
  }
  EXPECT_TRUE(store->Close(error)) << error;
  return written;
}

// Depth first: a child is tested before its own subtree, and that subtree before the next sibling.
// Type and text must both match. 0 is the parent to start from for the whole tree and also the
// answer for no match.
ui::TreeItem FindNode(const ui::TreeModel& tree, ui::TreeItem parent, int type, const std::string& text) {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    if (tree.GetItemData(child) == type && tree.GetItemText(child) == text) return child;
    if (ui::TreeItem found = FindNode(tree, child, type, text)) return found;
  }
  return 0;
}

// Comparing hex digests keeps a mismatch readable: two short strings instead of thousands of
// bytes.
std::string Sha(const mapi::Bytes& bytes) { return win::ToHex(win::Sha256(bytes.data(), bytes.size())); }

TEST(PellorinAnsiExport, ClearingCreateUnicodePstWritesAnAnsiFileTheReadersReadInFull) {
  QV_SKIP_WITHOUT_DISPLAY();
  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  rdo::RegisterOutlookObjects();
  const fs::path backups = fs::path(program.path()) / "Sicherung";
  fs::create_directories(backups);
  const std::string backup = (backups / "anna.pst").string();
  const std::vector<BackupMessage> messages = WriteBackup(backup);
  ASSERT_EQ(messages.size(), 13u);
  ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Anna", backups.string()));
  testing_support::TempDir restored;
  const std::string target = restored / "pst";
  fs::create_directories(target);

  std::vector<std::string> boxes;
  const ui::MessageBoxHook previousBox = console_test::RecordMessageBoxes(boxes);
  // Stands in for the folder chooser: whatever is asked, the answer is the target folder,
  // accepted.
  const ui::ChooserHook previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = target;
    return true;
  });
  console_test::WiredConsole console;
  ASSERT_NO_FATAL_FAILURE(console.Open());
  console.Logic().OnStartup();
  gui_test::Settle();
  ui::TreeModel& tree = console.backupList->Tree();
  // The file's node shows the full path as its text, so the lookup uses the same string the backup
  // was written under.
  const ui::TreeItem file = FindNode(tree, 0, 25, backup);
  ASSERT_NE(file, 0u);
  tree.SelectItem(file);  // the whole backup file

  std::string endText;
  bool wasChecked = false, cleared = false;
  // Any dialog other than the export sheet is cancelled, so an unexpected one can't hold up the
  // test. The casts give each return the same type, which the lambda's deduced return type
  // requires.
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* sheet = dynamic_cast<restore::CExportSheet*>(&dialog);
    if (!sheet) return static_cast<int>(wxID_CANCEL);
    sheet->Show();
    sheet->SetSize(900, 600);
    // Above the console's frame, as the modal sheet stands for the user (no window manager here
    // keeps it there).
    sheet->Raise();
    // The page's logic may not exist yet, so the pointer is tested before its tree on each turn of
    // the wait.
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
    gui_test::Settle();
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));  // to the filter page
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == 1; })) << testing::PrintToString(boxes);
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));  // to the target page
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == 2; })) << testing::PrintToString(boxes);
    restore::CExportTargetPageWnd* page = sheet->TargetPage();
    EXPECT_TRUE(gui_test::RunUntil([&] { return page->UnicodeBox()->IsShownOnScreen(); }));
    gui_test::Settle();
    // Read before the click, because a click only toggles: had the box started clear, the click
    // would check it and the wait below would fail.
    wasChecked = page->UnicodeBox()->GetValue();
    EXPECT_TRUE(gui_test::Click(page->UnicodeBox()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !page->UnicodeBox()->GetValue(); }));
    cleared = !page->UnicodeBox()->GetValue();
    // Ends in the chooser hook above, which supplies the target folder.
    EXPECT_TRUE(gui_test::Click(page->FolderBrowse()));
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-ansi-export-1-target").empty());
    // Without a status page endText stays empty, so the comparison with kStatusEndDone fails as
    // well.
    if (!console_test::ClickThroughTheRun(*sheet, "pellorin-ansi-export-2-status", endText, boxes))
      return static_cast<int>(wxID_CANCEL);
    EXPECT_TRUE(sheet->CloseWindow());
    return static_cast<int>(wxID_OK);
  });
  auto* folderView = dynamic_cast<restore::CQZFolderView*>(console.backupList);
  ASSERT_NE(folderView, nullptr);
  // The modal hook does its work during this call, so endText and both flags are read only after
  // it.
  folderView->ExecuteTreeCommand(restore::kCmdExportMultiplePst);
  ui::SetModalHook(previousModal);
  ui::SetChooserHook(previousChooser);
  console.Close();
  // Put back last, so that a box shown while the console closes is still recorded.
  ui::SetMessageBoxHook(previousBox);
  EXPECT_TRUE(wasChecked) << "a new file is a Unicode one unless the box is cleared";
  EXPECT_TRUE(cleared);
  EXPECT_EQ(endText, restore::kStatusEndDone) << testing::PrintToString(boxes);

  std::vector<fs::path> exported;
  // The exporter picks the file name, so the folder is listed instead of a name being assumed.
  for (const auto& entry : fs::directory_iterator(target)) exported.push_back(entry.path());
  ASSERT_EQ(exported.size(), 1u);
  const std::string path = exported.front().string();
  {
    std::string error;
    // The block ends the life of ndb before the other tools open the same file.
    auto ndb = pst::NdbFile::Open(path, false, error);
    ASSERT_TRUE(ndb) << error;
    EXPECT_EQ(ndb->Format(), pst::FileFormat::kAnsi);
    EXPECT_EQ(ndb->GetHeader().wVer, pst::kVersionAnsi);
  }
  oracle_tools::ExpectValid(path);

  std::map<std::string, std::multiset<std::string>> expected;
  // Points into messages, which is const and outlives the map.
  std::map<std::string, const BackupMessage*> bySubject;
  for (const BackupMessage& m : messages) {
    expected[m.folder].insert(m.subject);
    bySubject[m.subject] = &m;
  }
  ASSERT_TRUE(testing_support::HaveTool("readpst")) << "readpst (pst-utils) is not installed";
  const fs::path read = restored / "readpst";
  fs::create_directories(read);
  std::string log;
  // -S gives each message a file of its own with its attachments beside it, which the loops below
  // depend on; -8 keeps bodies in UTF-8, as the expected text is.
  ASSERT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", read, path}, log), 0) << log;
  for (const auto& [folder, subjects] : expected) {
    SCOPED_TRACE(folder);
    fs::path dir;
    for (const auto& entry : fs::recursive_directory_iterator(read)) {
      if (entry.is_directory() && entry.path().filename() == folder) dir = entry.path();
    }
    ASSERT_FALSE(dir.empty()) << log;
    EXPECT_EQ(oracle_tools::ReadpstSubjects(dir), subjects);
    for (const auto& entry : fs::directory_iterator(dir)) {
      // Attachment files have a hyphen in their name, as in "3-teil.bin", while message files have
      // none.
      if (!entry.is_regular_file() || entry.path().filename().string().find('-') != std::string::npos) continue;
      const std::string text = oracle_tools::ReadText(entry.path());
      // The leading line break ties the match to the start of a header line. The pattern is 10
      // characters long: found at 50, the subject starts at 60, and a line end at 79 gives 79 - 50
      // - 10 = 19 characters, as in "Eingang Nachricht 3".
      const std::size_t at = text.find("\nSubject: ");
      const std::string subject = text.substr(at + 10, text.find('\n', at + 1) - at - 10);
      // Has to come before the [] lookups, which would add a null pointer for an unknown subject.
      ASSERT_TRUE(bySubject.count(subject)) << subject;
      EXPECT_NE(text.find(bySubject[subject]->body), std::string::npos) << subject;
      const std::string saved = oracle_tools::ReadText(entry.path().string() + "-teil.bin");
      EXPECT_EQ(Sha(mapi::Bytes(saved.begin(), saved.end())), Sha(bySubject[subject]->attachment)) << subject;
    }
  }
  ASSERT_TRUE(testing_support::HaveTool("pffexport")) << "pffexport (pff-tools) is not installed";
  const std::string pff = restored / "pff";
  ASSERT_EQ(testing_support::RunTool({"pffexport", "-m", "items", "-f", "all", "-t", pff, path}, log), 0) << log;
  for (const auto& [folder, subjects] : expected) {
    SCOPED_TRACE(folder);
    fs::path dir;
    // pffexport adds ".export" to the target name it is given.
    for (const auto& entry : fs::recursive_directory_iterator(pff + ".export")) {
      if (entry.is_directory() && entry.path().filename() == folder) dir = entry.path();
    }
    ASSERT_FALSE(dir.empty()) << log;
    EXPECT_EQ(oracle_tools::PffSubjects(dir), subjects);
    for (const fs::path& message : oracle_tools::PffMessages(dir)) {
      const std::string headers = oracle_tools::ReadText(message / "OutlookHeaders.txt");
      const std::size_t at = headers.find("Subject:");
      // Skips the 8 characters of "Subject:" and the tabs or blanks that pad the value. With three
      // tabs after a header at 0 the subject starts at 11.
      const std::size_t start = headers.find_first_not_of("\t ", at + 8);
      std::string subject = headers.substr(start, headers.find('\n', start) - start);
      // The cut is made at the line feed, so a carriage return before it would stay and spoil the
      // lookup.
      if (!subject.empty() && subject.back() == '\r') subject.pop_back();
      ASSERT_TRUE(bySubject.count(subject)) << subject;
      const std::string saved = oracle_tools::ReadText(message / "Attachments" / "1_teil.bin");
      EXPECT_EQ(Sha(mapi::Bytes(saved.begin(), saved.end())), Sha(bySubject[subject]->attachment)) << subject;
    }
  }
}

}  // namespace
