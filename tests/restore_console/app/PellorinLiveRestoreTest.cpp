// The restore console's export into one live store from end to end: the runner backs a folder of
// a mailbox of the private mail server up into a PST file, the console (wired as the program wires
// it) opens the backup, and a command of the tree runs the wizard as a user runs it. Every item of
// the backup folder is then in the target store on the server. Skipped without the test mail
// server; each page leaves a screenshot.
//   - The ribbon's "Office 365 Archive Mailbox": source folders, filter (items the target holds
//     already are left out), the target page's logon to another user's mailbox on its thread, the
//     run on the status page to its end and its report.
//   - The backup file's menu's Live Exchange "Mailbox", driven by mouse clicks with the wizard's
//     defaults: the default store of the user's one mail profile. The console's own temporary
//     profile (made when it opened the backups, and the user's default since it came first) is
//     neither offered nor chosen, so the items reach the mailbox rather than a file deleted at the
//     close.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/records/BackupDirectory.h"
#include "common/session/TempProfile.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/live/wx/LiveExportWizard.h"
#include "restore_console/tree/FolderView.h"
#include "restore_console/tree/TreeCommands.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/app/ConsoleWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using com::Variant;
using testing_support::Env;

const std::string kSep = "<<VSFOLDERTag>>";
// Test server users that no corpus load fills and no other test restores into: the archive of
// the first, the primary mailbox of the second.
constexpr char kArchiveUser[] = "emma@qv.test";
constexpr char kMailboxUser[] = "dmitri@qv.test";

ui::TreeItem FindNode(const ui::TreeModel& tree, ui::TreeItem parent, int type, const std::string& text = "") {
  for (ui::TreeItem child : tree.GetChildren(parent)) {
    if (tree.GetItemData(child) == type && (text.empty() || tree.GetItemText(child) == text)) return child;
    if (ui::TreeItem found = FindNode(tree, child, type, text)) return found;
  }
  return 0;
}

std::string PasswordOf(const std::string& user) {
  std::ifstream users(Env("QV_IMAP_USERS_FILE"));
  std::string address, password;
  while (users >> address >> password)
    if (address == user) return password;
  return std::string();
}

// The subjects of the items in a folder of the user's store of that mode (the target path as the
// status grid shows it, "\" between the levels); empty when the folder is not there.
std::multiset<std::string> StoreSubjects(const std::string& user, const std::string& password, int32_t mode,
                                         const std::string& shownPath, std::string& error) {
  std::multiset<std::string> subjects;
  CLiveMailboxTarget target;
  target.TargetMode = mode;
  if (!target.LogonHostedMailbox(user, password, error, 0)) return subjects;
  if (!target.CreateLiveFolderPathEx(win::ReplaceAll(shownPath, "\\", kSep) + kSep, "", error)) return subjects;
  COleDispatchDriver items = rdo_test::Get(target.FolderHelper.m_currentFolder, rdo::Folder::Items);
  const int32_t count = rdo_test::Int(items, rdo::Items::Count);
  for (int32_t i = 1; i <= count; ++i)
    subjects.insert(rdo_test::Text(rdo_test::Call(items, rdo::Items::Item, {com::Variant(i)}), rdo::Item::Subject));
  return subjects;
}

// The console over a backup of one folder of anna's mailbox the real runner made, started as the
// program starts it, with the backup folder selected and its items listed.
class PellorinLiveRestore : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    testing_support::PrepareRunnerWorld(program_, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);
    rdo::RegisterOutlookObjects();

    testing_support::RunnerBackupJob job;
    job.backupRoot = program_ / "Sicherung";
    job.mailboxes = {"anna@qv.test"};
    job.folderNames = {"Projekte\\Übersicht 2024"};
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(testing_support::RunRunnerBackup(job, files, error)) << error;
    ASSERT_NO_FATAL_FAILURE(console_test::SaveBackupDirectoryCatalog("Anna", job.backupRoot));

    previousBoxes_ = console_test::RecordMessageBoxes(boxes);
    ASSERT_NO_FATAL_FAILURE(console_.Open());
    CRestoreFrameLogic& logic = console_.Logic();
    logic.OnStartup();
    gui_test::Settle();
    ui::TreeModel& tree = console_.backupList->Tree();
    const ui::TreeItem directory = FindNode(tree, 0, 17);
    ASSERT_NE(directory, 0u);
    const ui::TreeItem pst = tree.GetChildItem(directory);
    tree.SelectItem(pst);
    logic.LoadSubFolders(pst, tree.GetItemText(pst), true);
    gui_test::Settle();
    const ui::TreeItem overview = FindNode(tree, pst, 10, "Übersicht 2024");
    ASSERT_NE(overview, 0u);
    // The backup folder's items as the item list shows them.
    tree.SelectItem(overview);
    logic.FillItemList(overview);
    gui_test::Settle();
    ui::GridModel& items = console_.itemList->Grid();
    for (ui::RowId row : items.GetRows()) backedUp.insert(items.GetText(row, kColSubject));
    ASSERT_FALSE(backedUp.empty());
    folderView = dynamic_cast<restore::CQZFolderView*>(console_.backupList);
    ASSERT_NE(folderView, nullptr);
  }

  void TearDown() override {
    if (console_.frame) console_.Close();
    if (previousBoxes_) ui::SetMessageBoxHook(previousBoxes_);
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  ui::MessageBoxHook previousBoxes_;

  std::vector<std::string> boxes;
  console_test::WiredConsole console_;
  restore::CQZFolderView* folderView = nullptr;
  std::multiset<std::string> backedUp;
};

TEST_F(PellorinLiveRestore, TheTreeCommandRestoresABackupFolderIntoAnotherUsersOnlineArchive) {
  const std::string password = PasswordOf(kArchiveUser);
  ASSERT_FALSE(password.empty()) << "no password for " << kArchiveUser << " in " << Env("QV_IMAP_USERS_FILE");
  std::string error;
  testing_support::TempDir reports;
  const std::string reportFile = reports / "live.html";
  const ui::ChooserHook previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = reportFile;
    return true;
  });
  std::string endText, targetFolder, title;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* sheet = dynamic_cast<restore::CExportInLiveExchangeSheet*>(&dialog);
    if (!sheet) return static_cast<int>(wxID_CANCEL);
    title = ui::FromWx(sheet->GetTitle());
    sheet->Show();
    sheet->SetSize(900, 600);
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-1-source").empty());
    EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes);
    gui_test::Settle();
    sheet->FilterPage()->DuplicateBox()->SetValue(false);  // what the archive holds already stays out
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-2-filter").empty());
    EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes);
    gui_test::Settle();
    restore::CExportInLiveExchangeTargetPageWnd* target = sheet->TargetPage();
    EXPECT_EQ(target->StoreList()->GetStringSelection(), "Office 365 Archive mailbox Store");
    target->UserEdit()->SetValue(kArchiveUser);
    target->PasswordEdit()->SetValue(password);
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-3-target").empty());
    auto* status = dynamic_cast<restore::CExportInLiveExchangeStatusPageWnd*>(sheet->StatusPage());
    EXPECT_NE(status, nullptr);
    if (!status) return static_cast<int>(wxID_CANCEL);
    status->onRunEnded = [&](const std::string& text) { endText = text; };
    // Next only starts the logon; the page moves on by itself when it is back.
    EXPECT_FALSE(sheet->Controller().Next());
    EXPECT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 120000)) << testing::PrintToString(boxes);
    gui_test::Settle();
    EXPECT_EQ(sheet->Controller().GetActiveIndex(), restore::kLivePageStatus);
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-4-status").empty());
    ui::GridModel& rows = status->Grid()->Model();
    EXPECT_EQ(rows.GetRowCount(), 1u) << "one checked folder";
    for (ui::RowId row : rows.GetRows()) {
      targetFolder = rows.GetText(row, 1);
      EXPECT_EQ(rows.GetText(row, 6), kStatusRowCompleted) << rows.GetText(row, 0) << " to " << rows.GetText(row, 1);
      EXPECT_EQ(rows.GetText(row, 5), "0");
      EXPECT_EQ(rows.GetText(row, 2), std::to_string(backedUp.size()));
    }
    status->OnSaveReport();
    EXPECT_TRUE(sheet->Controller().Finish());
    return static_cast<int>(wxID_OK);
  });
  folderView->ExecuteTreeCommand(restore::kCmdExportO365Archive);
  ui::SetModalHook(previousModal);
  ui::SetChooserHook(previousChooser);

  EXPECT_EQ(title, "Export Items to Office 365 Archive Mailbox");
  EXPECT_EQ(endText, restore::kStatusEndDone) << testing::PrintToString(boxes);
  std::ifstream in(reportFile);
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_NE(report.str().find("Export PST to Office 365 Archive Mailbox at"), std::string::npos) << reportFile;

  // In the archive: the folder under the archive's root, with every item of the backup folder.
  ASSERT_FALSE(targetFolder.empty());
  EXPECT_NE(targetFolder.find("Projekte\\Übersicht 2024"), std::string::npos) << targetFolder;
  const std::multiset<std::string> restored =
      StoreSubjects(kArchiveUser, password, kTargetOffice365Archive, targetFolder, error);
  EXPECT_TRUE(std::includes(restored.begin(), restored.end(), backedUp.begin(), backedUp.end()))
      << error << "\nbacked up: " << testing::PrintToString(backedUp) << "\nrestored: " << testing::PrintToString(restored);
}

TEST_F(PellorinLiveRestore, ClicksThroughTheWizardsDefaultsRestoreIntoTheMailboxOfTheUsersProfile) {
  const std::string password = PasswordOf(kMailboxUser);
  ASSERT_FALSE(password.empty()) << "no password for " << kMailboxUser << " in " << Env("QV_IMAP_USERS_FILE");
  // Opening the backups made the console's temporary profile, the user's default as the first.
  profiles::ProfileList before;
  std::string error;
  ASSERT_TRUE(profiles::ProfileStore().Load(before, error)) << error;
  ASSERT_TRUE(IsTempPSTProfileName(before.defaultName)) << before.defaultName;

  // The user's own profile, on the mailbox the server holds for them.
  testing_support::WriteMailAccountSettingsForTestServer();
  win::SettingsFile(imap::kAccountSettingsKey).WriteString("@qv.test", "CaFile", Env("QV_IMAPS_CERT"));
  {
    COleDispatchDriver manager = rdo_test::Create(rdo::kProfilesProgId);
    COleDispatchDriver profile = rdo_test::Call(manager, rdo::Profiles::Add,
                                                {Variant("Dmitri Mailbox"), Variant(false), Variant(false), Variant(0)});
    COleDispatchDriver service =
        rdo_test::Call(rdo_test::Get(profile, rdo::Profile::Services), rdo::Services::Add,
                       {Variant(std::string(profiles::kLiveMailboxService)), Variant(std::string(kMailboxUser)),
                        Variant(false), Variant(0)});
    COleDispatchDriver bag = rdo_test::Create(rdo::kPropertyBagProgId);
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty,
                 {Variant(int32_t(profiles::kTagProfileUser)), Variant(std::string(kMailboxUser))});
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password)});
    rdo_test::Do(service, rdo::Service::Configure,
                 {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});
  }

  // The backup file's menu, as the user opens it on the selected folder.
  int chosen = 0;
  const ui::PopupMenuHook previousMenu = ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>& items) {
    for (const ui::ShownMenuItem& item : items)
      if (item.id == restore::kCmdExportLiveMailbox && item.enabled) chosen = item.id;
    return chosen;
  });
  std::vector<std::string> offered;
  std::string endText, targetFolder, title;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* sheet = dynamic_cast<restore::CExportInLiveExchangeSheet*>(&dialog);
    if (!sheet) return static_cast<int>(wxID_CANCEL);
    title = ui::FromWx(sheet->GetTitle());
    sheet->SetSize(900, 600);
    sheet->Show();
    gui_test::Settle();
    ui::WizardController& wizard = sheet->Controller();
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return wizard.GetActiveIndex() == 1; })) << testing::PrintToString(boxes);
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return wizard.GetActiveIndex() == 2; })) << testing::PrintToString(boxes);
    restore::CExportInLiveExchangeTargetPageWnd* target = sheet->TargetPage();
    for (unsigned i = 0; i < target->ProfileList()->GetCount(); ++i)
      offered.push_back(ui::FromWx(target->ProfileList()->GetString(i)));
    EXPECT_TRUE(gui_test::Click(target->ProfileRadio()));
    EXPECT_TRUE(target->ProfileRadio()->GetValue());
    EXPECT_EQ(ui::FromWx(target->ProfileList()->GetStringSelection()), "Dmitri Mailbox");
    EXPECT_EQ(target->StoreList()->GetStringSelection(), "Live Exchange Mailbox Store");
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-default-store-target").empty());
    auto* status = dynamic_cast<restore::CExportInLiveExchangeStatusPageWnd*>(sheet->StatusPage());
    EXPECT_NE(status, nullptr);
    if (!status) return static_cast<int>(wxID_CANCEL);
    status->onRunEnded = [&](const std::string& text) { endText = text; };
    // Next starts the logon; the page moves on to the status page by itself when it is back.
    EXPECT_TRUE(gui_test::Click(sheet->NextButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 120000)) << testing::PrintToString(boxes);
    EXPECT_EQ(wizard.GetActiveIndex(), restore::kLivePageStatus);
    EXPECT_FALSE(gui_test::Screenshot(sheet, "pellorin-live-default-store-status").empty());
    ui::GridModel& rows = status->Grid()->Model();
    for (ui::RowId row : rows.GetRows()) {
      targetFolder = rows.GetText(row, 1);
      EXPECT_EQ(rows.GetText(row, 6), kStatusRowCompleted) << rows.GetText(row, 0) << " to " << targetFolder;
      EXPECT_EQ(rows.GetText(row, 2), std::to_string(backedUp.size()));
    }
    EXPECT_TRUE(gui_test::RunUntil([&] { return sheet->FinishButton()->IsShownOnScreen() && sheet->FinishButton()->IsEnabled(); }));
    EXPECT_TRUE(gui_test::Click(sheet->FinishButton()));
    EXPECT_TRUE(gui_test::RunUntil([&] { return !sheet->IsShown(); }));
    return static_cast<int>(wxID_OK);
  });
  folderView->OnContextMenu();
  ui::SetModalHook(previousModal);
  ui::SetPopupMenuHook(previousMenu);

  EXPECT_EQ(chosen, restore::kCmdExportLiveMailbox) << "the backup file's menu offers the Live Exchange mailbox";
  EXPECT_EQ(title, "Export Items to Live Exchange Mailbox");
  EXPECT_EQ(offered, std::vector<std::string>{"Dmitri Mailbox"}) << "the console's temporary profile is no target";
  EXPECT_EQ(endText, restore::kStatusEndDone) << testing::PrintToString(boxes);

  // On the server: the folder below the mailbox's top, with every item of the backup folder.
  ASSERT_FALSE(targetFolder.empty());
  EXPECT_NE(targetFolder.find("Projekte\\Übersicht 2024"), std::string::npos) << targetFolder;
  const std::multiset<std::string> restored = StoreSubjects(kMailboxUser, password, kTargetMailbox, targetFolder, error);
  EXPECT_TRUE(std::includes(restored.begin(), restored.end(), backedUp.begin(), backedUp.end()))
      << error << "\nbacked up: " << testing::PrintToString(backedUp) << "\nrestored: " << testing::PrintToString(restored);
}

}  // namespace
