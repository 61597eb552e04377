// The live-mailbox target against the private Dovecot that ./test.sh starts: the logons (own
// user's credentials, a profile with a mailbox service, a profile of many mailboxes opened with the
// administrator's rights, a hosted mailbox on a typed server), the target store per mode, a listed
// mailbox and a failed one, the profile's mailbox list, and folder paths made and found in a
// mailbox no corpus test reads. The server is found as the programs find it, through the per-user
// account settings of the test's own configuration folder. Skipped when QV_IMAP_PORT is not set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "common/session/TargetCopy.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/MailUsers.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using com::Variant;
using testing::Contains;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;

using testing_support::Env;

const std::string kSep = "<<VSFOLDERTag>>";

class LiveMailboxTargetLive : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::string address, password;
    while (users >> address >> password) passwords_[address] = password;
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corpus::Manifest manifest;
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest, error)) << error;
    // A user of the corpus (whose mail the administrator may open) to read from, and one outside
    // it to write into, where no other test counts folders.
    for (const auto& [user, secret] : passwords_) {
      const bool loaded = std::find(manifest.users.begin(), manifest.users.end(), user) != manifest.users.end();
      if (loaded && reader_.empty()) reader_ = user;
      if (loaded && user != reader_ && other_.empty()) other_ = user;
      if (!loaded && writer_.empty() && user.rfind("bulk@", 0) != 0) writer_ = user;
    }
    ASSERT_FALSE(reader_.empty() || other_.empty() || writer_.empty());
    win::SettingsFile settings(imap::kAccountSettingsKey);
    for (const std::string& section : {std::string("@qv.test"), Env("QV_IMAP_ADMIN")}) {
      settings.WriteString(section, "Server", "127.0.0.1");
      settings.WriteString(section, "Port", Env("QV_IMAP_PORT"));
      settings.WriteString(section, "Security", "none");
    }
  }

  // A profile whose mailbox service logs `user` on with that user's password.
  void MakeProfile(const std::string& name, const std::string& user, const std::string& password) {
    COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
    COleDispatchDriver profile =
        rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
    COleDispatchDriver service =
        rdo_test::Call(rdo_test::Get(profile, rdo::Profile::Services), rdo::Services::Add,
                       {Variant(std::string(profiles::kLiveMailboxService)), Variant(user), Variant(false), Variant(0)});
    COleDispatchDriver bag = rdo_test::Create(rdo::kPropertyBagProgId);
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagProfileUser)), Variant(user)});
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password)});
    rdo_test::Do(service, rdo::Service::Configure,
                 {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});
  }

  static std::string RootName(const CLiveMailboxTarget& target) {
    return target.TargetRootFolder.m_lpDispatch ? rdo_test::Text(target.TargetRootFolder, rdo::Folder::Name) : "";
  }
  static std::string CurrentName(const CLiveMailboxTarget& target) {
    const COleDispatchDriver& folder = target.FolderHelper.m_currentFolder;
    return folder.m_lpDispatch ? rdo_test::Text(folder, rdo::Folder::Name) : "";
  }
  // The names below a folder, walked as the programs walk them.
  static std::vector<std::string> SubFolderNames(const COleDispatchDriver& folder) {
    std::vector<std::string> names;
    COleDispatchDriver folders = rdo_test::Get(folder, rdo::Folder::Folders);
    for (COleDispatchDriver f = rdo_test::Call(folders, rdo::Folders::GetFirst); f.m_lpDispatch;
         f = rdo_test::Call(folders, rdo::Folders::GetNext)) {
      names.push_back(rdo_test::Text(f, rdo::Folder::Name));
    }
    return names;
  }
  static std::string UniqueName() {
    std::random_device random;
    return "qv-target-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
  }
  static std::shared_ptr<ST_MAILBOX_DETAIL> Record(const std::string& address, const std::string& archiveOwner = "") {
    auto record = std::make_shared<ST_MAILBOX_DETAIL>();
    record->strDisplayName = address;
    record->strEmailAddress = address;
    record->strMailboxKind = archiveOwner;
    return record;
  }

  std::map<std::string, std::string> passwords_;
  std::string reader_, other_, writer_;
  std::string error_;
};

// A server whose users log on by bare login names (the test server takes a name without a domain
// as its user of the test domain): a user's own logon (the profile's mailbox service, or the
// user's name and password) opens the user's own mailbox, whatever the form of the name; a wrong
// password is refused at the logon.
TEST_F(LiveMailboxTargetLive, ABareLoginNameOpensItsOwnMailbox) {
  const testing_support::TestMailUser bare{writer_.substr(0, writer_.find('@')), passwords_.at(writer_)};
  {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    settings.WriteString(bare.address, "Server", "127.0.0.1");
    settings.WriteString(bare.address, "Port", Env("QV_IMAP_PORT"));
    settings.WriteString(bare.address, "Security", "none");
  }
  MakeProfile("Bare", bare.address, bare.password);
  const std::function<bool(CLiveMailboxTarget&, std::string&)> logons[] = {
      [&](CLiveMailboxTarget& t, std::string& e) { return t.LogonExistingProfile("Bare", e, 0); },
      [&](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailbox(bare.address, bare.password, e, 0); },
  };
  for (const auto& logon : logons) {
    CLiveMailboxTarget target;
    ASSERT_TRUE(logon(target, error_)) << error_;
    EXPECT_EQ(target.MailboxName, bare.address);
    EXPECT_EQ(RootName(target), "Top of Information Store");
    // The user's own INBOX is where a restore of it writes.
    ASSERT_TRUE(target.CreateLiveFolderPath("Inbox" + kSep, "IPF.Note" + kSep, error_)) << error_;
    EXPECT_TRUE(target.CheckTargetCanAddItems(error_)) << error_;
  }
  CLiveMailboxTarget target;
  const std::string wrong = "Wrong-" + bare.password;
  EXPECT_FALSE(target.LogonHostedMailbox(bare.address, wrong, error_, 0));
  EXPECT_THAT(error_, HasSubstr("0x80040111"));
  EXPECT_THAT(error_, Not(HasSubstr(wrong)));
}

TEST_F(LiveMailboxTargetLive, TheOwnUsersLogonsOpenTheMailboxRootAndAWrongPasswordSaysWhy) {
  MakeProfile("Reader", reader_, passwords_.at(reader_));
  const std::function<bool(CLiveMailboxTarget&, std::string&)> logons[] = {
      [&](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailbox(reader_, passwords_.at(reader_), e, 0); },
      [&](CLiveMailboxTarget& t, std::string& e) { return t.LogonExistingProfile("Reader", e, 0); },
  };
  for (const auto& logon : logons) {
    CLiveMailboxTarget target;
    ASSERT_TRUE(logon(target, error_)) << error_;
    EXPECT_EQ(target.MailboxName, reader_);
    EXPECT_EQ(target.GetLiveTargetRootName(), reader_);
    EXPECT_EQ(RootName(target), "Top of Information Store");
    EXPECT_EQ(target.GetLiveSessionIdentity(), "127.0.0.1");
  }
  CLiveMailboxTarget target;
  const std::string wrong = "Wrong-" + passwords_.at(reader_);
  EXPECT_FALSE(target.LogonHostedMailbox(reader_, wrong, error_, 0));
  EXPECT_THAT(error_, HasSubstr("0x80040111"));
  EXPECT_THAT(error_, Not(HasSubstr(wrong)));
  EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);
}

TEST_F(LiveMailboxTargetLive, TheTargetStoreFollowsTheMode) {
  const struct {
    int32_t mode;
    COleDispatchDriver CLiveMailboxTarget::*store;
    std::string storeName;
    const char* root;
  } cases[] = {
      {kTargetMailbox, &CLiveMailboxTarget::PrimaryStore, reader_, "Top of Information Store"},
      {kTargetOffice365Mailbox, &CLiveMailboxTarget::PrimaryStore, reader_, "Top of Information Store"},
      // The public store's top folder is the tree of public folders itself: the root stays there
      // and is not any of the public folders below it.
      {kTargetPublicFolders, &CLiveMailboxTarget::PublicFolderStore, "Public Folders - " + reader_, "All Public Folders"},
      {kTargetOffice365PublicFolders, &CLiveMailboxTarget::PublicFolderStore, "Public Folders - " + reader_,
       "All Public Folders"},
      {kTargetArchive, &CLiveMailboxTarget::ArchiveStore, "Archive Mailbox - " + reader_, "Top of Information Store"},
      {kTargetOffice365Archive, &CLiveMailboxTarget::ArchiveStore, "Archive Mailbox - " + reader_,
       "Top of Information Store"},
  };
  std::map<std::string, std::string> rootOfStore;  // the root folder's entry id by store
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    CLiveMailboxTarget target;
    target.TargetMode = c.mode;
    ASSERT_TRUE(target.LogonHostedMailbox(reader_, passwords_.at(reader_), error_, 0)) << error_;
    ASSERT_NE((target.*c.store).m_lpDispatch, nullptr);
    EXPECT_EQ(rdo_test::Text(target.*c.store, rdo::Store::Name), c.storeName);
    EXPECT_EQ(RootName(target), c.root);
    const std::string root = rdo_test::Text(target.TargetRootFolder, rdo::Folder::EntryId);
    if (rootOfStore.count(c.storeName)) {
      EXPECT_EQ(rootOfStore[c.storeName], root);
    }
    for (const auto& [store, id] : rootOfStore) {
      if (store != c.storeName) {
        EXPECT_NE(id, root) << store;
      }
    }
    rootOfStore[c.storeName] = root;
    // The store names are filled in from the logged-on mailbox before the store of the mode is
    // opened: that name stands for the root folder in every folder path.
    EXPECT_EQ(target.MailboxName, reader_);
    ASSERT_TRUE(target.CreateLiveFolderPathEx(target.MailboxName + kSep, "", error_)) << error_;
    EXPECT_EQ(CurrentName(target), c.root);
  }
  CLiveMailboxTarget target;
  target.TargetMode = kTargetPublicFolders;
  ASSERT_TRUE(target.LogonHostedMailbox(reader_, passwords_.at(reader_), error_, 0)) << error_;
  std::list<std::string> names;
  EXPECT_EQ(target.ListPublicFolderNames(error_, names), "All Public Folders");
  EXPECT_THAT(names, IsSupersetOf({"Ankündigungen", "Team"}));
}

// The administrator's profile reaches the corpus users' mailboxes with his rights; a mailbox he
// cannot open leaves no target, never his own mailbox.
TEST_F(LiveMailboxTargetLive, ListedMailboxesOpenWithTheAdministratorsRightsAndAFailedOneHasNoFallback) {
  MakeProfile("Administrator", Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"));
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonProfileMultiMailbox("Administrator", error_, 0)) << error_;
  EXPECT_EQ(target.TargetMode, kTargetProfileMailboxes);
  EXPECT_EQ(target.MailboxName, Env("QV_IMAP_ADMIN"));

  for (const std::string& user : {reader_, other_}) {
    EXPECT_EQ(target.OpenTargetMailbox(error_, 0, Record(user), ""), 1) << error_;
    EXPECT_EQ(target.MailboxName, user);
    EXPECT_EQ(RootName(target), "Top of Information Store");
    ASSERT_TRUE(target.CreateLiveFolderPathEx("Inbox" + kSep, "", error_)) << error_;
  }
  // The archive entry of a user: that user's archive and nothing else.
  auto archive = Record(other_, other_);
  archive->strDisplayName = "(Archive) - " + other_;
  EXPECT_EQ(target.OpenTargetMailbox(error_, 0, archive, ""), 1) << error_;
  EXPECT_EQ(rdo_test::Text(target.ArchiveStore, rdo::Store::Name), "Archive Mailbox - " + other_);
  EXPECT_EQ(RootName(target), "Top of Information Store");
  EXPECT_EQ(target.GetLiveTargetRootName(), Env("QV_IMAP_ADMIN"));  // computed once, at the logon

  std::string error;
  EXPECT_EQ(target.OpenTargetMailbox(error, 0, Record("nobody@qv.test"), ""), 0);
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);
  EXPECT_FALSE(target.CreateLiveFolderPathEx("Inbox" + kSep, "", error));
  EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);

  // The same with the list of the profile's stores: listed ones first, then by name.
  CLiveMailboxTarget byList;
  ASSERT_TRUE(byList.LogonHostedMailbox(Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error_, 0)) << error_;
  byList.SetLiveTargetOption(kMailboxListFromProfile);
  EXPECT_EQ(byList.OpenTargetMailbox(error_, 0, Record(other_), ""), 1) << error_;
  EXPECT_EQ(byList.MailboxName, other_);
}

TEST_F(LiveMailboxTargetLive, TheProfilesMailboxesAreItsMailboxStores) {
  MakeProfile("Reader", reader_, passwords_.at(reader_));
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonExistingProfile("Reader", error_, 0)) << error_;
  std::unique_ptr<ExchangeList> list;
  ASSERT_TRUE(target.FillProfileMailboxList(error_, list)) << error_;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front()->strName, "127.0.0.1");
  std::vector<std::string> names;
  for (const auto& mailbox : list->front()->mailboxes) names.push_back(mailbox->strDisplayName);
  EXPECT_THAT(names, IsSupersetOf({reader_, "Archive Mailbox - " + reader_, "Public Folders - " + reader_}));
  EXPECT_EQ(target.MailboxListSource, kMailboxListFromProfile);
}

// The typed server is the server: the account settings of the mailbox point at a port where
// nothing listens, so only the typed server can answer, over TLS with its certificate checked.
// A session that cannot be told the server is not logged on at all.
TEST_F(LiveMailboxTargetLive, AHostedMailboxLogsOnAtTheTypedServerOrNotAtAll) {
  if (Env("QV_IMAPS_PORT").empty()) GTEST_SKIP() << "no IMAPS port";
  {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    settings.WriteString(writer_, "Server", "127.0.0.1");
    settings.WriteString(writer_, "Port", "1");
    settings.WriteString(writer_, "Security", "none");
    settings.WriteString(writer_, "CaFile", Env("QV_IMAPS_CERT"));
  }
  const std::string typed = "127.0.0.1:" + Env("QV_IMAPS_PORT");
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonHostedMailboxSelected(typed, writer_, passwords_.at(writer_), error_, 0)) << error_;
  EXPECT_EQ(target.MailboxName, writer_);
  EXPECT_EQ(RootName(target), "Top of Information Store");
  // The typed server, not the account settings, also when it is wrong: nothing answers there.
  CLiveMailboxTarget wrong;
  EXPECT_FALSE(wrong.LogonHostedMailboxSelected("127.0.0.1:1", writer_, passwords_.at(writer_), error_, 0));
  EXPECT_THAT(error_, HasSubstr("0x80040115"));
  EXPECT_THAT(error_, Not(HasSubstr(passwords_.at(writer_))));
}

TEST_F(LiveMailboxTargetLive, FolderPathsAreMadeLevelByLevelAndFoundWithoutBeingMade) {
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonHostedMailbox(writer_, passwords_.at(writer_), error_, 0)) << error_;
  const std::string top = UniqueName();
  const std::string path = top + kSep + "Projekte Ü" + kSep + "Termine" + kSep;
  const std::string classes = "IPF.Note" + kSep + "IPF.Note" + kSep + "IPF.Appointment" + kSep;

  std::string error;
  EXPECT_FALSE(target.CreateLiveFolderPathEx(path, classes, error));
  EXPECT_EQ(error, "Failed to access the folder.");
  EXPECT_THAT(SubFolderNames(target.TargetRootFolder), Not(Contains(top)));

  error.clear();
  ASSERT_TRUE(target.CreateLiveFolderPath(path, classes, error)) << error;
  EXPECT_EQ(CurrentName(target), "Termine");
  EXPECT_EQ(rdo_test::Text(target.FolderHelper.m_currentFolder, rdo::Folder::FolderClass), "IPF.Appointment");
  // Again: the levels that are there are used, none is made twice.
  ASSERT_TRUE(target.CreateLiveFolderPath(path, classes, error)) << error;
  const std::vector<std::string> names = SubFolderNames(target.TargetRootFolder);
  EXPECT_EQ(std::count(names.begin(), names.end(), top), 1);

  // Found without being made, a level in other letter case too.
  for (const std::string& found : {path, win::ToUpper(top) + kSep + "Projekte Ü" + kSep}) {
    error.clear();
    ASSERT_TRUE(target.CreateLiveFolderPathEx(found, "", error)) << found << ": " << error;
  }
  EXPECT_EQ(CurrentName(target), "Projekte Ü");
  error.clear();
  EXPECT_FALSE(target.CreateLiveFolderPathEx(top + kSep + "Fehlt" + kSep, "", error));
  EXPECT_EQ(error, "Failed to access the folder.");
}

// The duplicate index of a live target folder comes from one table query over the folder's items:
// an item copied with a message id is found by it, one without by the identity stamped into it,
// and an identity the folder does not hold is no duplicate. A second target object of a later
// run sees the same.
TEST_F(LiveMailboxTargetLive, TheDuplicateIndexOfALiveFolderHoldsWhatWasCopiedIntoIt) {
  COleDispatchDriver sources = rdo_test::Create(rdo::kSessionProgId);
  COleDispatchDriver pst = rdo_test::Call(sources, rdo::Session::OpenPSTFile,
                                          {Path("source.pst"), int32_t{2}, "Source", "", int32_t{0}});
  COleDispatchDriver folder = rdo_test::Call(rdo_test::Get(rdo_test::Get(pst, rdo::Store::TopFolder), rdo::Folder::Folders),
                                             rdo::Folders::Add, {"Inbox", "IPF.Note"});
  auto item = [&](const std::string& subject, const std::string& messageId) {
    COleDispatchDriver made = rdo_test::Call(rdo_test::Get(folder, rdo::Folder::Items), rdo::Items::Add, {"IPM.Note"});
    rdo_test::Put(made, rdo::Item::Field, {int32_t(0x0037001F), subject});
    if (!messageId.empty()) rdo_test::Put(made, rdo::Item::Field, {int32_t(kInternetMessageIdTag), messageId});
    rdo_test::Do(made, rdo::Item::Save);
    return made;
  };
  const std::string unique = UniqueName();
  const std::string messageId = "<" + unique + "@example.test>";
  const std::string fallback = "01022024101500" + unique;
  COleDispatchDriver withId = item("with an id", messageId);
  COleDispatchDriver withoutId = item("without an id", "");

  const std::string path = unique + kSep;
  {
    CLiveMailboxTarget target;
    ASSERT_TRUE(target.LogonHostedMailbox(writer_, passwords_.at(writer_), error_, 0)) << error_;
    ASSERT_TRUE(target.CreateLiveFolderPath(path, "IPF.Note" + kSep, error_)) << error_;
    BuildDuplicateIndex(target.FolderHelper);
    EXPECT_FALSE(target.IsItemInTarget(messageId, ""));
    EXPECT_FALSE(target.IsItemInTarget("", fallback));
    for (auto& [source, identity] : {std::pair{&withId, std::string()}, std::pair{&withoutId, fallback}}) {
      CRDOFolderHelper attempt;
      std::string error;
      ASSERT_TRUE(CreateItemInTarget(attempt, identity, *source, target.FolderHelper.m_currentFolder, error)) << error;
    }
  }
  CLiveMailboxTarget later;
  ASSERT_TRUE(later.LogonHostedMailbox(writer_, passwords_.at(writer_), error_, 0)) << error_;
  ASSERT_TRUE(later.CreateLiveFolderPathEx(path, "", error_)) << error_;
  BuildDuplicateIndex(later.FolderHelper);
  EXPECT_TRUE(later.IsItemInTarget(messageId, ""));
  EXPECT_TRUE(later.IsItemInTarget("", fallback));
  EXPECT_FALSE(later.IsItemInTarget("<another@example.test>", ""));
  EXPECT_FALSE(later.IsItemInTarget("", fallback + "x"));
  EXPECT_FALSE(later.IsItemInTarget("", "")) << "an item with neither is never a duplicate";
}

}  // namespace
