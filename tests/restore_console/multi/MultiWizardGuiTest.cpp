// The multi-mailbox export wizard on the screen: two backup PST files of a backup directory are
// exported into two mailboxes of the private Dovecot, driven page by page as a user drives it: the
// folders checked on the source page, the mailbox list fetched through the real Osterval with the
// administrator's credentials, each backup paired with its mailbox on the mapping page, and the run
// of the mapped-mailbox worker. The items are then read back from each mailbox over IMAP.
// Screenshots of the target list, mapping and status pages are the test's artefacts. Skipped
// without a display or without the test mail server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "common/office365/Office365MailboxFetcher.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "restore_console/export/ExportKinds.h"
#include "restore_console/folders/wx/SelectionDialogs.h"
#include "restore_console/multi/wx/MultiWizard.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"
#include "tools/corpus/ImapClient.h"

namespace {

using namespace restore;
using gui_test::Owned;
using testing_support::Env;

constexpr char kManualQuestion[] = "Please be informed that fetching all mailbox list from Office 365";

// The console's frame as the wizard's source page asks it: node types from the main tree, and the
// one backup store session for everything inside the backup directory.
class SessionFrame : public tree_test::FakeFrame {
 public:
  SessionFrame(ui::TreeModel& main, CBackupStoreSession& session) : logic_(main), session_(session) {}
  int GetSourceNodeType(ui::TreeItem item) override { return logic_.GetSourceNodeType(item); }
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem) override { return &session_; }

 private:
  CFoldersTreeLogic logic_;
  CBackupStoreSession& session_;
};

mapi::MessageData Note(const std::string& subject) {
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Ann Sender");
  m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body of " + subject);
  m.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode("<" + subject + "@multi.qv.test>");
  return m;
}

ui::TreeItem FindByText(const ui::TreeModel& tree, ui::TreeItem from, const std::string& text) {
  for (ui::TreeItem child : tree.GetChildren(from)) {
    if (tree.GetItemText(child) == text) return child;
    if (ui::TreeItem found = FindByText(tree, child, text)) return found;
  }
  return 0;
}

class MultiWizardGui : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    admin_ = Env("QV_IMAP_ADMIN");
    adminPassword_ = Env("QV_IMAP_ADMIN_PASSWORD");
    if (server_.empty() || Env("QV_IMAP_PORT").empty() || admin_.empty())
      GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    ASSERT_TRUE(win::CopyFile(QV_OSTERVAL_PROGRAM, program_ / kOstervalProgramName, false));
    ASSERT_EQ(::chmod((program_ / kOstervalProgramName).c_str(), 0755), 0);
    rdo::RegisterOutlookObjects();
    testing_support::WriteMailAccountSettingsForTestServer();

    // A user outside the corpus, whom no other test counts folders of, receives one backup; the
    // administrator's own mailbox the other. The administrator is given full access to the user
    // through Osterval, as the wizard's grant would.
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corpus::Manifest manifest;
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest, error)) << error;
    for (std::string address, password; users >> address >> password;) {
      const bool loaded = std::find(manifest.users.begin(), manifest.users.end(), address) != manifest.users.end();
      if (!loaded && writer_.empty() && address.rfind("bulk@", 0) != 0 && address.rfind("frieda@", 0) != 0) {
        writer_ = address;
        writerPassword_ = password;
      }
    }
    ASSERT_FALSE(writer_.empty());

    std::random_device random;
    tag_ = "qv-multi-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      if (request.buttons == ui::MsgButtons::YesNo) return static_cast<int>(ui::IDNO);
      return static_cast<int>(ui::IDOK);
    });
  }
  void TearDown() override {
    if (oldBox_) ui::SetMessageBoxHook(oldBox_);
    if (win::HWND window = win::FindWindowByTitle(kOstervalWindowTitle)) {
      if (const int pid = win::GetWindowProcessId(window); pid > 0) ::kill(pid, SIGTERM);
    }
    ::unsetenv("QV_OSTERVAL_STEP_DELAY_MS");
    ::unsetenv("QV_OSTERVAL_COMMAND_LOG");
  }

  void GrantAdministratorOnWriter() {
    COffice365MailboxFetcher grant(OstervalClientKind::BackupConsole);
    std::string error;
    ASSERT_TRUE(grant.EnsureOstervalRunning());
    ASSERT_TRUE(grant.OpenOstervalSession(admin_, adminPassword_, error, server_)) << error;
    ASSERT_TRUE(grant.AddFullAccessRights(admin_, writer_, error)) << error;
  }
  bool Sent(uint32_t code) {
    std::istringstream lines(testing_support::ReadTextFile(scratch_ / "commands.log"));
    for (unsigned long long c, wParam, bytes; lines >> c >> wParam >> bytes;)
      if (c == code) return true;
    return false;
  }

  // A backup PST file with one folder of `count` notes, added to the session.
  std::string WriteBackup(const std::string& name, const std::string& folder, int count) {
    const std::string path = scratch_ / (name + ".pst");
    std::string error;
    auto store = pst::PstStore::Create(path, name, error);
    EXPECT_TRUE(store) << error;
    if (!store) return path;
    pst::NID nid = 0;
    EXPECT_TRUE(store->CreateFolder(store->IpmSubtree(), folder, "IPF.Note", nid, error)) << error;
    for (int i = 0; i < count; ++i) {
      pst::NID message = 0;
      EXPECT_TRUE(store->AddMessage(nid, Note(folder + "-" + std::to_string(i)), message, error)) << error;
    }
    EXPECT_TRUE(store->Close(error)) << error;
    EXPECT_TRUE(session_.AddBackupStore(path, error)) << error;
    return path;
  }

  // The console's folder tree over the backup directory: root, directory, its files and folders.
  void BuildMainTree(const std::vector<std::string>& files) {
    root_ = tree_test::Add(main_, 0, "Backup Directory", 16);
    directory_ = tree_test::Add(main_, root_, "Backups - (" + scratch_.path() + ")", kNodeBackupDirectory);
    for (const std::string& file : files) {
      const ui::TreeItem node = tree_test::Add(main_, directory_, file, kNodeBackupPstFile);
      std::string error;
      ASSERT_TRUE(session_.OpenBackupStore(error, 0, file)) << error;
      ASSERT_TRUE(session_.RefreshStoreFolderTree(&main_, node, error)) << error;
      fileNodes_.push_back(node);
    }
  }

  // The number of messages in a folder of a mailbox, read over IMAP as that mailbox's owner.
  int CountMessages(const std::string& user, const std::string& password, const std::string& folder) {
    corpus::ImapClient client;
    if (!client.Connect("127.0.0.1", uint16_t(std::stoi(Env("QV_IMAP_PORT"))), 20) || !client.Login(user, password)) {
      ADD_FAILURE() << client.Error();
      return -1;
    }
    corpus::ImapResponse response;
    if (!client.Command("SELECT " + corpus::ImapClient::Quote(folder), response)) return -1;
    for (const std::string& line : response.untagged) {
      std::istringstream words(line);
      std::string star, number, word;
      if (words >> star >> number >> word && word == "EXISTS") return std::stoi(number);
    }
    return -1;
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::FolderVariableScope temp_{"TMPDIR"};
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir scratch_;
  std::string server_, admin_, adminPassword_, writer_, writerPassword_, tag_;
  CBackupStoreSession session_;
  ui::TreeModel main_;
  SessionFrame frame_{main_, session_};
  ui::TreeItem root_ = 0, directory_ = 0;
  std::vector<ui::TreeItem> fileNodes_;
  ui::MessageBoxHook oldBox_;
  std::vector<std::string> boxes_;
};

TEST_F(MultiWizardGui, TwoBackupsGoIntoTheirMappedMailboxes) {
  ASSERT_NO_FATAL_FAILURE(GrantAdministratorOnWriter());
  // The wizard's listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  const std::string folderA = tag_ + "-a", folderB = tag_ + "-b";
  const std::string fileA = WriteBackup("first", folderA, 3);
  const std::string fileB = WriteBackup("second", folderB, 2);
  ASSERT_NO_FATAL_FAILURE(BuildMainTree({fileA, fileB}));
  // The selected folder starts checked on the source page; nothing else of its backup is.
  main_.SelectItem(FindByText(main_, fileNodes_[0], folderA));

  Owned<CExportMultipleMailboxInLiveSheet> sheet(new CExportMultipleMailboxInLiveSheet(
      &frame_, &main_, RestoreExportWorkerKinds(), ApplyLiveRunOptions, "https://product.test/restore"));
  sheet->StartModeless();
  sheet->SetSize(820, 600);
  EXPECT_EQ(sheet->GetTitle(), kMultiSheetTitle);
  // The filter page's "Read More..." opens the page it is given (the product-page setting), not
  // the mailbox-permission help of the target page.
  EXPECT_EQ(sheet->FilterPage()->HelpAddress(), "https://product.test/restore");

  // Source folders: the one folder of each backup.
  ASSERT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
  ui::TreeModel& source = sheet->SourcePage()->Logic()->tree.Tree();
  // The folder the wizard starts from shows checked, opened to and under the caret.
  const ui::TreeItem start = FindByText(source, source.GetRootItem(), folderA);
  ASSERT_NE(start, 0u);
  EXPECT_TRUE(source.GetCheck(start));
  ui::TreeView* view = sheet->SourcePage()->TreeCtrl();
  EXPECT_TRUE(view->IsVisible(view->WxItemOf(start)));
  EXPECT_EQ(source.GetSelectedItem(), start);
  for (const std::string& folder : {folderA, folderB}) {
    const ui::TreeItem node = FindByText(source, source.GetRootItem(), folder);
    ASSERT_NE(node, 0u) << folder;
    source.SetCheck(node, true);
  }
  EXPECT_FALSE(source.GetCheck(FindByText(source, source.GetRootItem(), "Deleted Items")));
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes_);
  gui_test::Settle();
  ASSERT_EQ(sheet->Controller().GetActiveIndex(), kMultiPageTargetList);

  // The administrator's credentials; the list comes through Osterval, without granting anything.
  CExportMultipleMailboxInLiveTargetPageWnd* target = sheet->TargetPage();
  EXPECT_TRUE(target->Office365Radio()->GetValue());
  EXPECT_FALSE(target->ProfileChoice()->IsEnabled());
  target->UserEdit()->SetValue(admin_);
  target->PasswordEdit()->SetValue(adminPassword_);
  target->ServerCombo()->SetValue(server_);
  target->GrantBox()->SetValue(false);
  gui_test::Screenshot(sheet.get(), "restore-multi-target-list-page");
  EXPECT_FALSE(sheet->Controller().Next()) << "the page stays while it fetches";
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, kStatusStopText);
  ASSERT_TRUE(gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == kMultiPageMapping; }, 60000))
      << testing::PrintToString(boxes_);
  ASSERT_EQ(boxes_.size(), 1u) << testing::PrintToString(boxes_);
  EXPECT_EQ(boxes_[0].rfind(kManualQuestion, 0), 0u);
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, kStatusCancelText);

  // Each backup paired with its mailbox by the address typed into its row.
  CExportMultipleMailboxInLiveMappingPage& mapping = sheet->MappingPage()->Logic();
  ui::GridModel& grid = mapping.Grid().Model();
  ASSERT_EQ(grid.GetRowCount(), 2u);
  for (ui::RowId row : grid.GetRows()) {
    const std::string file = grid.GetText(row, kColMapSource);
    grid.SetValue(row, kColMapTarget, file == fileA ? admin_ : writer_);
  }
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "restore-multi-mapping-page");
  // Close while a validation would run asks the mapping page's own question; No lets it go on.
  EXPECT_TRUE(sheet->ConfirmStopBeforeClose()) << "no validation runs";
  mapping.SetValidationState(kValidationRunning);
  EXPECT_FALSE(sheet->CloseWindow());
  EXPECT_EQ(boxes_.back(), kMappingStopQuestion);
  EXPECT_EQ(mapping.GetValidationState(), kValidationRunning);
  mapping.SetValidationState(kValidationIdle);
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(boxes_);
  for (ui::RowId row : grid.GetRows()) EXPECT_TRUE(mapping.Grid().HasTarget(row)) << grid.GetText(row, kColMapSource);
  ASSERT_EQ(sheet->Controller().GetActiveIndex(), kMultiPageFilter);

  // The run.
  std::string end;
  CExportMultipleMailboxInLiveStatusPageWnd* status = sheet->StatusPage();
  status->onRunEnded = [&](const std::string& text) { end = text; };
  ASSERT_TRUE(sheet->Controller().Next());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !end.empty(); }, 120000)) << status->StatusText();
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "restore-multi-status-page");
  EXPECT_EQ(end, kStatusEndDone) << testing::PrintToString(boxes_);
  EXPECT_TRUE(status->SaveReportButton()->IsEnabled());
  EXPECT_TRUE(sheet->Controller().GetButtons().finishEnabled);
  EXPECT_FALSE(sheet->Controller().GetButtons().cancelEnabled);

  const ui::GridModel& rows = status->Grid()->Model();
  std::map<std::string, std::string> statusByFolder;
  for (ui::RowId row : rows.GetRows()) statusByFolder[rows.GetText(row, 1)] = rows.GetText(row, 6);
  EXPECT_EQ(statusByFolder[folderA], kStatusRowCompleted);
  EXPECT_EQ(statusByFolder[folderB], kStatusRowCompleted);

  // Every item is where its backup was mapped, and nowhere else.
  EXPECT_EQ(CountMessages(admin_, adminPassword_, folderA), 3);
  EXPECT_EQ(CountMessages(writer_, writerPassword_, folderB), 2);
  EXPECT_EQ(CountMessages(writer_, writerPassword_, folderA), -1);

  // "Save Report": titled for Office 365, the progress line above the tables, one table per pair
  // under its label, and the hidden column left out.
  const std::string report = scratch_ / "report";
  ui::ChooserHook oldChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = report;
    return true;
  });
  status->OnSaveReport();
  ui::SetChooserHook(oldChooser);
  const std::string html = testing_support::ReadTextFile(report + ".html");
  EXPECT_NE(html.find("Export PST to Office 365 at &quot;"), std::string::npos) << html.substr(0, 400);
  EXPECT_NE(html.find(status->StatusText()), std::string::npos);
  EXPECT_NE(html.find("From Source"), std::string::npos);
  EXPECT_NE(html.find(folderB), std::string::npos);
  EXPECT_NE(html.find("Folder Name"), std::string::npos);
  EXPECT_EQ(boxes_.back(), "Report saved successfully in HTML format.\n\rDo you want to open report?");

  // Finished: Cancel is refused, Finish closes.
  EXPECT_TRUE(sheet->Controller().Finish());
}

// Cancel asks the active page's stop question only while its work goes on.
// The profile buttons of the target list page, clicked: with no profile of the user (the backup
// session's temporary one is none) the page says what to do and only New is on; New asks for the
// name and the account and selects the new profile, which holds that mailbox; Remove asks and
// takes it away again.
TEST_F(MultiWizardGui, TheProfileButtonsMakeAProfileWithItsAccountAndRemoveIt) {
  ASSERT_NO_FATAL_FAILURE(BuildMainTree({WriteBackup("only", tag_, 1)}));
  main_.SelectItem(fileNodes_[0]);
  RegisterMailAccountDialogs();  // as the console does
  Owned<CExportMultipleMailboxInLiveSheet> sheet(new CExportMultipleMailboxInLiveSheet(
      &frame_, &main_, RestoreExportWorkerKinds(), ApplyLiveRunOptions, "https://product.test/restore"));
  sheet->StartModeless();
  ASSERT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
  ui::TreeModel& source = sheet->SourcePage()->Logic()->tree.Tree();
  source.SetCheck(FindByText(source, source.GetRootItem(), tag_), true);
  ASSERT_TRUE(sheet->Controller().Next());
  CExportMultipleMailboxInLiveTargetPageWnd* target = sheet->TargetPage();
  ASSERT_TRUE(gui_test::Click(target->ProfileRadio()));
  ProfileButtons& buttons = target->Buttons();
  EXPECT_EQ(target->ProfileChoice()->GetCount(), 0u);
  EXPECT_TRUE(buttons.noProfile->IsShown());
  std::string hint = ui::FromWx(buttons.noProfile->GetLabel());
  std::replace(hint.begin(), hint.end(), '\n', ' ');  // wrapped to the page
  EXPECT_EQ(hint, kTextNoProfileForList);
  EXPECT_TRUE(buttons.newButton->IsEnabled());
  EXPECT_FALSE(buttons.editButton->IsEnabled());
  EXPECT_FALSE(buttons.removeButton->IsEnabled());
  gui_test::Screenshot(sheet.get(), "restore-multi-target-list-no-profile");

  std::vector<std::string> dialogs;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    dialogs.push_back(ui::FromWx(dialog.GetTitle()));
    if (auto* name = dynamic_cast<CDlgNewProfileName*>(&dialog)) {
      name->NameEdit()->SetValue("  Migration ");
      return name->OnOK() ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
    }
    if (auto* account = dynamic_cast<CDlgMailAccount*>(&dialog)) {
      account->MailboxEdit()->SetValue(writer_);
      account->PasswordEdit()->SetValue(writerPassword_);
      return account->OnOK() ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
    }
    return static_cast<int>(wxID_CANCEL);
  });
  EXPECT_TRUE(gui_test::Click(buttons.newButton));
  EXPECT_EQ(dialogs, (std::vector<std::string>{"Profile Name", "Add Account - Migration"}));
  EXPECT_EQ(ui::FromWx(target->ProfileChoice()->GetStringSelection()), "Migration");
  EXPECT_FALSE(buttons.noProfile->IsShown());
  EXPECT_TRUE(buttons.editButton->IsEnabled());
  profiles::ProfileList list;
  std::string error;
  ASSERT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
  const profiles::Profile* made = list.FindByName("Migration");
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->services.size(), 1u);
  EXPECT_EQ(made->services[0].mailbox, writer_);
  ui::SetModalHook(previousModal);

  const ui::MessageBoxHook previousBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes_.push_back(request.text);
    return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK);
  });
  EXPECT_TRUE(gui_test::Click(buttons.removeButton));
  ui::SetMessageBoxHook(previousBox);
  EXPECT_EQ(boxes_, std::vector<std::string>{RemoveProfileQuestion("Migration")});
  EXPECT_EQ(target->ProfileChoice()->GetCount(), 0u);
  EXPECT_TRUE(buttons.noProfile->IsShown());
  ASSERT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
  EXPECT_EQ(list.FindByName("Migration"), nullptr);
}

TEST_F(MultiWizardGui, CancelClosesAtOnceExceptWhileAPageWorks) {
  // Osterval is started by the page's fetch, with each mailbox step slowed down.
  ::setenv("QV_OSTERVAL_STEP_DELAY_MS", "3000", 1);
  ::setenv("QV_OSTERVAL_COMMAND_LOG", (scratch_ / "commands.log").c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(BuildMainTree({WriteBackup("only", tag_, 1)}));
  main_.SelectItem(fileNodes_[0]);
  std::vector<std::string> questions;
  Owned<CExportMultipleMailboxInLiveSheet> sheet(new CExportMultipleMailboxInLiveSheet(
      &frame_, &main_, RestoreExportWorkerKinds(), ApplyLiveRunOptions, "https://product.test/restore"));
  sheet->askStop = [&](const std::string& question) {
    questions.push_back(question);
    return true;
  };
  sheet->StartModeless();
  ASSERT_TRUE(gui_test::RunUntil([&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
  EXPECT_TRUE(sheet->ConfirmStopBeforeClose()) << "the source page closes at once";
  ui::TreeModel& source = sheet->SourcePage()->Logic()->tree.Tree();
  source.SetCheck(FindByText(source, source.GetRootItem(), tag_), true);
  ASSERT_TRUE(sheet->Controller().Next());
  EXPECT_TRUE(sheet->ConfirmStopBeforeClose()) << "the target page closes at once while it is idle";

  // A fetch that would take long on the program's side: Cancel asks, Yes stops it and the
  // wizard stays open on the page, which says so when the fetch has ended.
  CExportMultipleMailboxInLiveTargetPageWnd* target = sheet->TargetPage();
  target->UserEdit()->SetValue(admin_);
  target->PasswordEdit()->SetValue(adminPassword_);
  target->ServerCombo()->SetValue(server_);
  target->GrantBox()->SetValue(false);
  EXPECT_FALSE(sheet->Controller().Next());
  ASSERT_TRUE(gui_test::RunUntil([&] { return Sent(kOstervalFetchAllMailboxes); }, 20000)) << "the list command";
  EXPECT_EQ(boxes_.size(), 1u) << "the fetch's question";
  EXPECT_FALSE(sheet->ConfirmStopBeforeClose());
  EXPECT_EQ(questions, std::vector<std::string>{kRestoreStopQuestion});
  EXPECT_FALSE(sheet->Controller().GetButtons().cancelEnabled);
  ASSERT_TRUE(gui_test::RunUntil([&] { return target->Logic().IsTargetListIdle(); }, 30000));
  gui_test::Settle();
  EXPECT_EQ(boxes_.back(), kTextStoppedByUser);
  EXPECT_EQ(sheet->Controller().GetActiveIndex(), kMultiPageTargetList);
  EXPECT_TRUE(sheet->Controller().GetButtons().cancelEnabled);
  EXPECT_TRUE(sheet->ConfirmStopBeforeClose());
}

}  // namespace
