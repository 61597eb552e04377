// The export of listed items into an Office 365 store, against the private Dovecot that ./test.sh
// starts: Start's checks, a wrong password that says why without the password, items with hostile
// subjects copied into the existing Inbox of a test user's mailbox through the live target, and
// items of a folder the mailbox lacks left out with no folder made. Skipped without QV_IMAP_PORT.
#include "restore_console/listactions/ExportListedToOffice365.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <set>

#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Settings.h"
#include "tests/restore_console/listactions/ItemExportWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using namespace restore;
using testing_support::Env;

TEST(ExportListedToOffice365Checks, StartAsksForAnAddressAndAPassword) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"", "pw"}, kEnterOffice365User},
      {{"alice", "pw"}, kEnterOffice365UserLike},
      {{"alice@example.com", ""}, kEnterOffice365Password},
      {{"alice@example.com", "pw"}, ""},
  };
  for (const auto& [fields, message] : cases) EXPECT_EQ(CheckOffice365Credentials(fields.first, fields.second), message);
  EXPECT_EQ(Office365StoreChoices(), (std::vector<std::string>{"Office 365 Mailbox Store", "Office 365 Public Folder Store",
                                                               "Office 365 Archive mailbox Store"}));
  const std::pair<int, int32_t> modes[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {7, 1}};
  for (const auto& [index, mode] : modes) EXPECT_EQ(TargetModeOfStoreChoice(index), mode) << index;
}

class ExportListedToOffice365Live : public rdo_test::RdoTest, public itemexport_test::ItemExportWorld {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corpus::Manifest manifest;
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest, error)) << error;
    // A user outside the corpus, whose mailbox no corpus count reads.
    std::string address, password;
    while (users >> address >> password) {
      const bool loaded = std::find(manifest.users.begin(), manifest.users.end(), address) != manifest.users.end();
      if (!loaded && address != Env("QV_IMAP_ADMIN") && address.rfind("bulk@", 0) != 0 && user_.empty()) {
        user_ = address;
        password_ = password;
      }
    }
    ASSERT_FALSE(user_.empty()) << "no test user outside the corpus";
    win::SettingsFile settings(imap::kAccountSettingsKey);
    settings.WriteString(user_.substr(user_.find('@')), "Server", "127.0.0.1");
    settings.WriteString(user_.substr(user_.find('@')), "Port", Env("QV_IMAP_PORT"));
    settings.WriteString(user_.substr(user_.find('@')), "Security", "none");
    // The mailbox is shared with other tests: this test's items carry a mark of their own.
    std::random_device random;
    subjectSuffix = " #" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    Open(Path("backup.pst"));
  }

  // This test's subjects (their mark taken off) in the mailbox's folder of that name, and the names
  // of the mailbox's top folders.
  std::multiset<std::string> MailboxSubjects(const std::string& folderName, std::set<std::string>* topFolders = nullptr) {
    CListOffice365ExportTarget reader;
    std::string error;
    EXPECT_TRUE(reader.Logon(user_, password_, 0, error)) << error;
    std::multiset<std::string> subjects;
    CLiveMailboxTarget& target = reader.Target();
    if (!target.TargetRootFolder.m_lpDispatch) return subjects;
    COleDispatchDriver folders = rdo_test::Get(target.TargetRootFolder, rdo::Folder::Folders);
    for (COleDispatchDriver f = rdo_test::Call(folders, rdo::Folders::GetFirst); f.m_lpDispatch;
         f = rdo_test::Call(folders, rdo::Folders::GetNext)) {
      const std::string name = rdo_test::Text(f, rdo::Folder::Name);
      if (topFolders) topFolders->insert(name);
      if (name != folderName) continue;
      const COleDispatchDriver items = rdo_test::Get(f, rdo::Folder::Items);
      const int32_t count = rdo_test::Int(items, rdo::Items::Count);
      for (int32_t i = 1; i <= count; ++i) {
        const std::string subject =
            rdo_test::Text(rdo_test::Call(items, rdo::Items::Item, {com::Variant(i)}), rdo::Item::Subject);
        if (subject.size() >= subjectSuffix.size() &&
            subject.compare(subject.size() - subjectSuffix.size(), subjectSuffix.size(), subjectSuffix) == 0)
          subjects.insert(subject.substr(0, subject.size() - subjectSuffix.size()));
      }
    }
    return subjects;
  }

  std::string user_, password_;
};

TEST_F(ExportListedToOffice365Live, AWrongPasswordSaysWhyWithoutThePassword) {
  CListOffice365ExportTarget target;
  std::string error;
  const std::string wrong = "Wrong-" + password_;
  EXPECT_FALSE(target.Logon(user_, wrong, 0, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find(wrong), std::string::npos) << error;
  EXPECT_EQ(target.Target().TargetRootFolder.m_lpDispatch, nullptr);
}

TEST_F(ExportListedToOffice365Live, ItemsGoIntoExistingFoldersOnly) {
  std::set<std::string> before;
  EXPECT_TRUE(MailboxSubjects("Inbox", &before).empty());
  ASSERT_EQ(before.count("Projects"), 0u) << "the test user's mailbox has no Projects folder";

  CListOffice365ExportTarget target;
  std::string error;
  ASSERT_TRUE(target.Logon(user_, password_, 0, error)) << error;
  struct Row {
    ui::TreeItem node;
    bool copied;
  };
  const Row folders[] = {{Child(storeNode, "Inbox"), true}, {Child(Child(storeNode, "Projects"), "Inbox"), false}};
  for (const Row& row : folders) {
    std::string classes;
    const std::string path = logic.GetFolderPath(row.node, classes);
    for (const auto& [subject, entryId] : EntryIds(row.node)) {
      SCOPED_TRACE(path + " " + subject);
      COleDispatchDriver item;
      ASSERT_TRUE(session.GetStoreItemByEntryID(item, entryId, error)) << error;
      EXPECT_EQ(target.WriteItem(item, path, classes, error), row.copied) << error;
      if (!row.copied) {
        EXPECT_EQ(error, kFailedToAccessFolder);
      }
    }
  }
  target.Close();

  std::set<std::string> after;
  const std::multiset<std::string> added = MailboxSubjects("Inbox", &after);
  std::multiset<std::string> expected;
  for (const std::string& subject : itemexport_test::HostileSubjects()) expected.insert(subject);
  EXPECT_EQ(added, expected);
  EXPECT_EQ(after.count("Projects"), 0u) << "no folder was made";
}

// The dialog over the frame: search rows of two folders, of which the mailbox has one; the rows of
// the other are counted as failed in the end text, and Start logs on afresh each time.
TEST_F(ExportListedToOffice365Live, TheDialogCountsRowsItCouldNotPlace) {
  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  const ui::TreeItem projectInbox = Child(Child(storeNode, "Projects"), "Inbox");
  AddRow(EntryIds(inbox).at("CON" + subjectSuffix), inbox);
  for (const auto& [subject, entryId] : EntryIds(projectInbox)) AddRow(entryId, projectInbox);
  tree.SelectItem(inbox);
  Frame frame(tree, session, pstPath);

  CListItemExportInOffice365Logic dialog(Request(restore::ListActionKind::kItemExportInOffice365, true), &frame,
                                         &logic);
  std::vector<std::string> said;
  dialog.m_hooks.showMessage = [&](const std::string& text) { said.push_back(text); };
  dialog.InitDialog();
  dialog.m_strUserName = user_;
  dialog.m_strPassword = "Wrong-" + password_;
  EXPECT_FALSE(dialog.Start());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].find(password_), std::string::npos) << "the logon's failure without the password";
  EXPECT_TRUE(dialog.LogonNotice().empty());

  for (int run = 0; run < 2; ++run) {
    dialog.m_strPassword = password_;  // the view hands the edit's text over at every Start
    ASSERT_TRUE(RunListActionHeadless(dialog)) << testing::PrintToString(said);
    EXPECT_EQ(dialog.GetEndText(), std::string(kListEndFailed) + " (failed items: 2)");
    EXPECT_TRUE(dialog.m_strPassword.empty()) << "kept only for its logon";
  }
  EXPECT_EQ(MailboxSubjects("Inbox"), (std::multiset<std::string>{"CON", "CON"})) << "each run copies again";
}

}  // namespace
