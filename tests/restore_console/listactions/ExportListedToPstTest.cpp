// The export of listed items into a PST file: the checks and names of Start, the refusal of a
// target that is a backup file the console reads, the password only while its box is checked, and
// items with hostile subjects copied into their folder paths of a new file that pstcheck, readpst
// and pffexport read back.
#include "restore_console/listactions/ExportListedToPst.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/platform/outlook/pst/support/FileFormats.h"
#include "tests/restore_console/listactions/ItemExportWorld.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
namespace fs = std::filesystem;

// The subjects of pffexport's item folders (MessageNNNNN, ContactNNNNN) of one folder.
std::multiset<std::string> PffSubjects(const fs::path& folder) {
  std::multiset<std::string> subjects;
  if (!fs::is_directory(folder)) return subjects;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (!item.is_directory()) continue;
    for (const char* file : {"OutlookHeaders.txt", "Contact.txt"}) {
      std::istringstream lines(oracle_tools::ReadText(item.path() / file));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Subject:", 0) != 0) continue;
        const std::size_t at = line.find_first_not_of("\t ", 8);
        subjects.insert(at == std::string::npos ? std::string() : line.substr(at));
        break;
      }
    }
  }
  return subjects;
}

class ExportListedToPstTest : public rdo_test::RdoTest, public itemexport_test::ItemExportWorld {
 protected:
  void SetUp() override { Open(Path("backup.pst")); }

  ListExportPstFields NewFile(const std::string& name) {
    ListExportPstFields fields;
    fields.newFolder = Path("out");
    fields.newFileName = name;
    return fields;
  }
  // Copies every item of the folder node, as a run over its rows does.
  void ExportFolder(CListPstExportTarget& target, ui::TreeItem node) {
    std::string classes;
    const std::string path = logic.GetFolderPath(node, classes);
    for (const auto& [subject, entryId] : EntryIds(node)) {
      SCOPED_TRACE(subject);
      COleDispatchDriver item;
      std::string error;
      ASSERT_TRUE(session.GetStoreItemByEntryID(item, entryId, error)) << error;
      EXPECT_TRUE(target.WriteItem(item, path, classes, error)) << error;
    }
  }
};

TEST_F(ExportListedToPstTest, StartChecksAndFileNames) {
  struct Check {
    ListExportPstFields fields;
    std::string message;
  };
  ListExportPstFields noFolder = NewFile("x"), noName = NewFile(""), noPassword = NewFile("x"), existing;
  noFolder.newFolder.clear();
  noPassword.passwordOption = 1;
  existing.mode = kPstExportExisting;
  const Check checks[] = {{noFolder, kSelectFolderToSave}, {noName, kEnterPstFileName},
                          {noPassword, kEnterPstPassword}, {existing, kSelectPstFile}, {NewFile("x"), ""}};
  for (const Check& c : checks) EXPECT_EQ(CheckPstExportFields(c.fields), c.message) << c.fields.newFileName;

  const std::pair<const char*, const char*> names[] = {
      {"Export", "Export"}, {"Export.PST", "Export"}, {"Export.pst", "Export"},
      {"Export.old", "Export.old"}, {".pst", ".pst"}, {"a.b.Pst", "a.b"}};
  for (const auto& [typed, base] : names) EXPECT_EQ(PstExportBaseName(typed), base) << typed;

  // The next free name: Export.pst and Export1.pst are taken.
  const fs::path out = Path("out");
  fs::create_directories(out);
  std::ofstream(out / "Export.pst") << "";
  std::ofstream(out / "Export1.pst") << "";
  EXPECT_EQ(PstExportTargetPath(NewFile("Export.PST")), (out / "Export2.pst").string());
  EXPECT_EQ(PstExportTargetPath(NewFile(".pst")), (out / ".pst.pst").string());
  EXPECT_EQ(fs::path(PstExportTargetPath(NewFile("../../evil/x"))).parent_path(), out) << "one name in the folder";
}

TEST_F(ExportListedToPstTest, BackupFilesTheConsoleReadsAreRefused) {
  // A second backup file of the directory, listed in the tree as the console lists it.
  const std::string other = Path("other.pst");
  {
    std::string error;
    auto store = pst::PstStore::Create(other, "Other", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  Add(directory, other, kNodeBackupPstFile);
  fs::create_directories(Path("links"));
  fs::create_symlink(pstPath, Path("links/alias.pst"));
  const std::string fresh = Path("fresh.pst");

  struct Case {
    std::string target;
    bool refused;
  };
  const Case cases[] = {
      {pstPath, true},                                        // the source itself
      {Path("links/../backup.pst"), true},                    // the same path spelt otherwise
      {Path("links/alias.pst"), true},                        // a link to it
      {other, true},                                          // another backup file the console reads
      {fresh, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ListExportPstFields fields;
    fields.mode = kPstExportExisting;
    fields.existingFile = c.target;
    CListPstExportTarget target;
    std::string error;
    const bool opened = target.Open(fields, c.target, kListExportStoreName, &tree, &session, error);
    EXPECT_EQ(opened, !c.refused) << error;
    if (c.refused) {
      EXPECT_NE(error.find("is a backup file that this console reads"), std::string::npos) << error;
    }
    target.Close();
  }
  session.LogoffStoreSession();
  // The refused files were never opened for writing: they read back as they were.
  oracle_tools::ExpectValid(pstPath);
  oracle_tools::ExpectValid(other);
}

// A target on a full disk: the write that finds no room says so in the disk's words and tells the
// run to stop, and the target closes valid with every item whose write returned.
TEST_F(ExportListedToPstTest, AFullDiskEndsTheWritesWithItsReasonAndTheTargetStaysValid) {
  testing_support::SmallDisk disk(1u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ListExportPstFields fields = NewFile("Voll");
  fields.newFolder = disk.path();
  const std::string path = PstExportTargetPath(fields);
  CListPstExportTarget target;
  std::string error;
  ASSERT_TRUE(target.Open(fields, path, kListExportStoreName, &tree, &session, error)) << error;
  ASSERT_TRUE(disk.Fill());
  // The items of the folders again and again, until the room the file still had is taken.
  std::size_t written = 0;
  bool diskFull = false;
  for (int round = 0; round < 200 && !diskFull; ++round) {
    for (ui::TreeItem node :
         {Child(storeNode, "Inbox"), Child(Child(storeNode, "Projects"), "Inbox"), Child(storeNode, "Contacts")}) {
      std::string classes;
      const std::string folder = logic.GetFolderPath(node, classes);
      for (const auto& [subject, entryId] : EntryIds(node)) {
        COleDispatchDriver item;
        ASSERT_TRUE(session.GetStoreItemByEntryID(item, entryId, error)) << error;
        if (!target.WriteItem(item, folder, classes, error, &diskFull)) break;
        ++written;
      }
      if (diskFull) break;
    }
  }
  ASSERT_TRUE(diskFull) << "the disk never filled up";
  EXPECT_EQ(error, "There is not enough space on the disk: No space left on device (" + disk.path() + ")");
  target.Close();
  ASSERT_EQ(::unlink((disk / "fill.bin").c_str()), 0);  // room for what the readers write
  oracle_tools::ExpectValid(path);
  if (testing_support::HaveTool("pffexport")) {
    EXPECT_EQ(testing_support::PffexportItemCount(path, Path("pff")), static_cast<int>(written));
  }
}

// With "Create Unicode PST" cleared the file is an ANSI one; at its largest size (lowered here) the
// write that finds no room says so, naming the limit, and tells the run to stop; the file closes
// valid with every item whose write returned, and the independent readers read them all.
TEST_F(ExportListedToPstTest, WithTheUnicodeBoxClearedTheFileIsAnsiAndTheWritesEndAtItsLargestSize) {
  const pst_test::AnsiFileLimit limit(1u << 20);
  ListExportPstFields fields = NewFile("Alt");
  fields.unicodeOption = 0;
  const std::string path = PstExportTargetPath(fields);
  CListPstExportTarget target;
  std::string error;
  ASSERT_TRUE(target.Open(fields, path, kListExportStoreName, &tree, &session, error)) << error;
  std::size_t written = 0;
  bool full = false;
  for (int round = 0; round < 2000 && !full; ++round) {
    for (ui::TreeItem node : {Child(storeNode, "Inbox"), Child(Child(storeNode, "Projects"), "Inbox")}) {
      std::string classes;
      const std::string folder = logic.GetFolderPath(node, classes);
      for (const auto& [subject, entryId] : EntryIds(node)) {
        COleDispatchDriver item;
        ASSERT_TRUE(session.GetStoreItemByEntryID(item, entryId, error)) << error;
        if (!target.WriteItem(item, folder, classes, error, &full)) break;
        ++written;
      }
      if (full) break;
    }
  }
  ASSERT_TRUE(full) << "the file never reached its largest size: " << error;
  EXPECT_EQ(error, pst::PstStore::LargestFileSizeText());
  ASSERT_GT(written, 10u);
  target.Close();
  session.LogoffStoreSession();
  oracle_tools::ExpectValid(path);
  {
    auto store = pst::PstStore::Open(path, false, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->IsAnsi());
  }
  EXPECT_LE(fs::file_size(path), 1u << 20);
  testing_support::ExpectReadersCount(path, static_cast<int>(written), Path("readers"));
}

TEST_F(ExportListedToPstTest, PasswordOnlyWhileItsBoxIsChecked) {
  struct Case {
    int32_t option;
    bool protectedFile;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.option);
    ListExportPstFields fields = NewFile("pw" + std::to_string(c.option));
    fields.passwordOption = c.option;
    fields.password = "s3cret";
    const std::string path = PstExportTargetPath(fields);
    CListPstExportTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(fields, path, kListExportStoreName, &tree, &session, error)) << error;
    target.Close();
    pst::OpenOptions options;
    options.password = "s3cret";
    pst::OpenError why{};
    auto store = pst::PstStore::Open(path, options, why, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->HasPassword(), c.protectedFile);
    EXPECT_TRUE(store->PasswordMatches("s3cret"));
  }
  // The protected file as an existing target: it opens with its password, and only while the box
  // is checked.
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.option);
    ListExportPstFields fields;
    fields.mode = kPstExportExisting;
    fields.existingFile = (fs::path(Path("out")) / "pw1.pst").string();
    fields.passwordOption = c.option;
    fields.password = "s3cret";
    CListPstExportTarget target;
    std::string error;
    EXPECT_EQ(target.Open(fields, fields.existingFile, kListExportStoreName, &tree, &session, error), c.protectedFile)
        << error;
    target.Close();
  }
}

TEST_F(ExportListedToPstTest, ItemsLandInTheirFolderPathsAndReadBack) {
  const std::string path = PstExportTargetPath(NewFile(kListExportFileName));
  EXPECT_EQ(fs::path(path).filename(), "Ridado_List_Item_Export.pst");
  {
    CListPstExportTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(NewFile(kListExportFileName), path, kListExportStoreName, &tree, &session, error)) << error;
    ExportFolder(target, Child(storeNode, "Inbox"));
    ExportFolder(target, Child(Child(storeNode, "Projects"), "Inbox"));
    ExportFolder(target, Child(storeNode, "Contacts"));
    // The same rows again double them: there is no duplicate test.
    ExportFolder(target, Child(Child(storeNode, "Projects"), "Inbox"));
    target.Close();
  }
  session.LogoffStoreSession();
  oracle_tools::ExpectValid(path);

  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  std::vector<pst::FolderInfo> top;
  ASSERT_TRUE(store->ListSubfolders(store->IpmSubtree(), top, error)) << error;
  std::map<std::string, std::string> classes;
  for (const pst::FolderInfo& f : top) classes[f.displayName] = f.containerClass;
  EXPECT_EQ(classes["Contacts"], "IPF.Contact");
  EXPECT_EQ(classes["Projects"], "IPF.Note");
  store.reset();

  ASSERT_TRUE(testing_support::HaveTool("readpst")) << "readpst (pst-utils) is not installed";
  const fs::path out = Path("readpst");
  fs::create_directory(out);
  std::string log;
  ASSERT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-b", "-8", "-o", out, path}, log), 0) << log;
  const fs::path top_folder = out / kListExportStoreName;
  std::multiset<std::string> inbox;
  for (const std::string& subject : itemexport_test::HostileSubjects()) inbox.insert(subject);
  EXPECT_EQ(oracle_tools::ReadpstSubjects(top_folder / "Inbox"), inbox);
  EXPECT_EQ(oracle_tools::ReadpstSubjects(top_folder / "Projects" / "Inbox"),
            (std::multiset<std::string>{"Plan A", "Plan A", "Plan B", "Plan B"}));

  ASSERT_TRUE(testing_support::HaveTool("pffexport")) << "pffexport (pff-tools) is not installed";
  const fs::path pff = Path("pff");
  ASSERT_EQ(testing_support::RunTool({"pffexport", "-q", "-t", pff, path}, log), 0) << log;
  const fs::path pffTop = pff.string() + ".export/Top of Outlook data file";
  EXPECT_EQ(PffSubjects(pffTop / "Inbox"), inbox);
  EXPECT_EQ(PffSubjects(pffTop / "Projects" / "Inbox"), (std::multiset<std::string>{"Plan A", "Plan A", "Plan B", "Plan B"}));
  EXPECT_EQ(PffSubjects(pffTop / "Contacts"), std::multiset<std::string>{"Carol Contact"});
}

// The dialog over the frame: a list run into a new file, Start again into the next free name, and
// a search run whose rows each name their own folder; a row whose item is gone counts as failed.
TEST_F(ExportListedToPstTest, TheDialogRunsListAndSearchRows) {
  const ui::TreeItem projectInbox = Child(Child(storeNode, "Projects"), "Inbox");
  const ui::TreeItem contacts = Child(storeNode, "Contacts");
  for (const auto& [subject, entryId] : EntryIds(projectInbox)) AddRow(entryId, projectInbox);
  tree.SelectItem(projectInbox);
  Frame frame(tree, session, pstPath);
  std::vector<std::string> said;
  const std::string out = Path("out");
  {
    CListItemExportInPSTLogic dialog(Request(restore::ListActionKind::kItemExportInPst, false), &frame, &logic);
    dialog.m_hooks.showMessage = [&](const std::string& text) { said.push_back(text); };
    dialog.InitDialog();
    EXPECT_EQ(dialog.DisplayName(), kListExportStoreName);
    EXPECT_EQ(dialog.m_fields.newFileName, kListExportFileName);
    EXPECT_TRUE(dialog.GetControls().newGroup);
    EXPECT_FALSE(dialog.GetControls().passwordEdit);
    EXPECT_FALSE(dialog.Start()) << "no folder for the file yet";
    dialog.m_pickers.chooseFolder = [&](std::string& folder) {
      folder = out;
      return true;
    };
    dialog.OnBrowseFolder();
    ASSERT_TRUE(RunListActionHeadless(dialog));
    EXPECT_EQ(dialog.GetEndText(), kListEndDone);
    EXPECT_EQ(fs::path(dialog.TargetPath()).filename(), "Ridado_List_Item_Export.pst");
    ASSERT_TRUE(RunListActionHeadless(dialog));
    EXPECT_EQ(fs::path(dialog.TargetPath()).filename(), "Ridado_List_Item_Export1.pst") << "a new file each Start";
  }
  // Search rows from two folders, and a row whose item is gone.
  grid.RemoveAllRows();
  for (const auto& [subject, entryId] : EntryIds(contacts)) AddRow(entryId, contacts);
  AddRow(EntryIds(projectInbox).begin()->second, projectInbox);
  AddRow("00AB", projectInbox);
  std::string searchFile;
  {
    CListItemExportInPSTLogic dialog(Request(restore::ListActionKind::kItemExportInPst, true), &frame, &logic);
    dialog.m_hooks.showMessage = [&](const std::string& text) { said.push_back(text); };
    dialog.InitDialog();
    EXPECT_EQ(dialog.DisplayName(), kSearchExportStoreName);
    dialog.m_fields.newFolder = out;
    ASSERT_TRUE(RunListActionHeadless(dialog));
    // The end names why the first row failed, in the store's words.
    EXPECT_EQ(dialog.GetEndText(), std::string(kListEndFailed) +
                                       " (failed items: 1): No item of this store has that entry id [MAPI_E_NOT_FOUND 0x8004010F]");
    searchFile = dialog.TargetPath();
    EXPECT_EQ(fs::path(searchFile).filename(), "Ridado_Search_Item_Export.pst");
  }
  EXPECT_EQ(said.front(), kSelectFolderToSave);
  session.LogoffStoreSession();
  oracle_tools::ExpectValid(searchFile);
  std::string error;
  auto store = pst::PstStore::Open(searchFile, false, error);
  ASSERT_TRUE(store) << error;
  std::vector<pst::FolderInfo> top;
  ASSERT_TRUE(store->ListSubfolders(store->IpmSubtree(), top, error)) << error;
  std::set<std::string> names;
  for (const pst::FolderInfo& f : top) names.insert(f.displayName + ":" + f.containerClass);
  EXPECT_TRUE(names.count("Contacts:IPF.Contact") && names.count("Projects:IPF.Note")) << testing::PrintToString(names);
}

}  // namespace
