// The directory library "Ganrow.Dll" behind its binding against the private Dovecot that ./test.sh
// starts (label imap; skipped without it): the mailboxes of the server's users file, as the page's
// listing walks them, a wrong password refused without the password in any text, and the same
// mailboxes in the address book of a live session of the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/com/DispatchDriver.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Settings.h"
#include "restore_console/bindings/GanrowDirectory.h"
#include "restore_console/bindings/GanrowWrapper.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using testing_support::Env;

class GanrowDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Install(kGanrowFileName, QV_GANROW_LIBRARY);
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    if (server_.empty() || Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    for (std::string address, password; users >> address >> password;) users_.insert(address);
    ASSERT_FALSE(users_.empty());
  }

  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::ProgramFolderScope folder_;
  std::string server_;
  std::set<std::string> users_;
};

TEST_F(GanrowDirectory, ListsTheMailServersUsersAsThePageWalksThem) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  CGanrowWrapper ganrow;
  ASSERT_NE(ganrow.GetModule(), nullptr) << ganrow.GetLoadError();
  ExchangeList* servers = nullptr;
  std::string error;
  // The page releases first, also a null list.
  ganrow.ADSIReleasePointer(&servers);
  int32_t status = ganrow.ADSIGetExchangeName(" " + server_ + " ", Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"),
                                              &servers, error);
  ASSERT_EQ(status, 0) << error;
  ASSERT_NE(servers, nullptr);
  std::set<std::string> listed;
  for (auto& server : *servers) {
    EXPECT_TRUE(server->mailboxes.empty()) << "rows come with the fill";
    status = ganrow.ADSIFillExchangeMailboxsName(server.get(), error);
    EXPECT_EQ(server->strServer, server_);
    for (const auto& row : server->mailboxes) {
      listed.insert(row->strEmailAddress);
      EXPECT_EQ(row->strDisplayName, row->strEmailAddress.substr(0, row->strEmailAddress.find('@')));
      // The GUID address: the mailbox GUID and the address's domain, by the delegate-rights
      // client's rule (an address whose "@" comes too early keeps all of it).
      ASSERT_GT(row->strGuidAddress.size(), 36u);
      EXPECT_EQ(row->strGuidAddress, MakeOstervalGuidAddress(row->strGuidAddress.substr(0, 36), row->strEmailAddress));
    }
  }
  EXPECT_EQ(status, 0) << error;
  ganrow.ADSICloseConnection();
  // Other tests add users of their own meanwhile: those of the users file are all there.
  for (const std::string& user : users_) EXPECT_TRUE(listed.count(user)) << user;
  ganrow.ADSIReleasePointer(&servers);
  EXPECT_EQ(servers, nullptr);
}

TEST_F(GanrowDirectory, AWrongPasswordOrAnUnknownDomainIsRefusedWithAText) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  CGanrowWrapper ganrow;
  const std::string secret = "Wrong-Pa55-word";
  struct Case {
    std::string domain;
    std::string password;
  } cases[] = {{server_, secret}, {"unknown.invalid:993", secret}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    ExchangeList* servers = nullptr;
    std::string error;
    EXPECT_EQ(ganrow.ADSIGetExchangeName(c.domain, Env("QV_IMAP_ADMIN"), c.password, &servers, error), 1);
    EXPECT_EQ(servers, nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    // The page walks the (empty) list and ends the connection all the same.
    ganrow.ADSICloseConnection();
  }
}

// The entries of an address list: (name, address, e-mail address) each.
std::vector<std::vector<std::string>> EntriesOf(COleDispatchDriver& list) {
  LPDISPATCH raw = nullptr;
  list.InvokeHelper(rdo::AddressList::Entries, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
  COleDispatchDriver entries(raw);
  int32_t count = 0;
  entries.InvokeHelper(rdo::AddressEntries::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
  std::vector<std::vector<std::string>> out;
  for (int32_t i = 1; i <= count; ++i) {
    LPDISPATCH one = nullptr;
    entries.InvokeHelper(rdo::AddressEntries::Item, DISPATCH_METHOD, VT_DISPATCH, &one, {com::Variant(i)});
    COleDispatchDriver entry(one);
    std::vector<std::string> fields;
    for (DISPID member : {rdo::AddressEntry::Name, rdo::AddressEntry::Address, rdo::AddressEntry::EmailAddress}) {
      std::string text;
      entry.InvokeHelper(member, DISPATCH_PROPERTYGET, VT_BSTR, &text);
      fields.push_back(text);
    }
    out.push_back(fields);
  }
  return out;
}

// The console's directory of live sessions: a session on the server the delegate-rights settings
// name lists that server's mailboxes in its address book (first list; the second stays empty); a
// session on a server they do not name lists none.
TEST_F(GanrowDirectory, ALiveSessionsAddressBookListsTheMailboxesOfItsServer) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  rdo::RegisterOutlookObjects();
  RegisterGanrowDirectory();
  // The plain port for logons the settings resolve, and the IMAPS listener's certificate for the
  // logon to the server the delegate-rights settings name.
  testing_support::WriteMailAccountSettingsForTestServer();
  win::SettingsFile(imap::kAccountSettingsKey).WriteString("@qv.test", "CaFile", Env("QV_IMAPS_CERT"));
  win::SettingsFile(imap::kAccountSettingsKey).WriteString(Env("QV_IMAP_ADMIN"), "CaFile", Env("QV_IMAPS_CERT"));
  auto book = [&](const std::string& server) {
    COleDispatchDriver session;
    COleException failure;
    EXPECT_TRUE(session.CreateDispatch(rdo::kSessionProgId, &failure));
    if (!server.empty()) session.InvokeHelper(rdo::Session::LogonServer, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {server});
    session.InvokeHelper(rdo::Session::LogonCredentials, DISPATCH_METHOD, VT_EMPTY, nullptr,
                         {Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD")});
    LPDISPATCH raw = nullptr;
    session.InvokeHelper(rdo::Session::AddressBook, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
    COleDispatchDriver result(raw);
    return std::make_pair(session, result);
  };
  try {
    auto [session, addressBook] = book(server_);
    LPDISPATCH raw = nullptr;
    addressBook.InvokeHelper(rdo::AddressBook::FirstAddressList, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
    COleDispatchDriver first(raw);
    std::set<std::string> listed;
    for (const auto& entry : EntriesOf(first)) {
      const std::string local = entry[2].substr(0, entry[2].find('@'));
      EXPECT_EQ(entry[0], local);
      EXPECT_EQ(entry[1].rfind("/o=Quorvast/", 0), 0u) << entry[1];
      EXPECT_EQ(entry[1].substr(entry[1].rfind('/')), "/cn=" + local) << entry[1];
      listed.insert(entry[2]);
    }
    for (const std::string& user : users_) EXPECT_TRUE(listed.count(user)) << user;
    addressBook.InvokeHelper(rdo::AddressBook::SecondAddressList, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
    COleDispatchDriver second(raw);
    EXPECT_TRUE(EntriesOf(second).empty());

    // The settings' own server, whose plain port no section names.
    auto [other, otherBook] = book("");
    otherBook.InvokeHelper(rdo::AddressBook::FirstAddressList, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
    COleDispatchDriver none(raw);
    EXPECT_TRUE(EntriesOf(none).empty());
  } catch (COleDispatchException* e) {
    ADD_FAILURE() << e->m_strDescription;
    e->Delete();
  }
  rdo::SetDirectoryProvider(nullptr);
}

// The live target's discovery on the console's directory: the address-book fill lists the server's
// mailboxes (name, legacy DN and address, under the session's identity), and a listed mailbox that
// no store of the session is named after is opened through the store directory by its legacy DN,
// with the administrator's rights. An unknown DN opens nothing and leaves no root folder.
TEST_F(GanrowDirectory, TheLiveTargetListsTheServersMailboxesAndOpensOneThroughTheStoreDirectory) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  rdo::RegisterOutlookObjects();
  RegisterGanrowDirectory();
  testing_support::WriteMailAccountSettingsForTestServer();
  win::SettingsFile(imap::kAccountSettingsKey).WriteString(Env("QV_IMAP_ADMIN"), "CaFile", Env("QV_IMAPS_CERT"));
  std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
  std::stringstream manifestText;
  manifestText << in.rdbuf();
  corpus::Manifest manifest;
  std::string error;
  ASSERT_TRUE(in && corpus::ParseManifest(manifestText.str(), manifest, error)) << error;
  ASSERT_FALSE(manifest.users.empty());
  const std::string granted = manifest.users.front();  // the loader granted the administrator full access

  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonHostedMailboxSelected(server_, Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error, 0))
      << error;
  std::unique_ptr<ExchangeList> list;
  ASSERT_TRUE(target.FillGALMailboxList(error, list)) << error;
  EXPECT_EQ(target.MailboxListSource, kMailboxListFromAddressBook);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front()->strName, target.GetLiveSessionIdentity());
  std::shared_ptr<ST_MAILBOX_DETAIL> listed;
  std::set<std::string> addresses;
  for (const auto& mailbox : list->front()->mailboxes) {
    addresses.insert(mailbox->strEmailAddress);
    EXPECT_EQ(mailbox->strLegacyDN.rfind("/o=Quorvast/", 0), 0u) << mailbox->strLegacyDN;
    EXPECT_TRUE(mailbox->strMailboxKind.empty()) << "no listed entry stands for an archive";
    if (mailbox->strEmailAddress == granted) listed = mailbox;
  }
  for (const std::string& user : users_) EXPECT_TRUE(addresses.count(user)) << user;
  ASSERT_NE(listed, nullptr);

  // Without the address no store of the session is named after the record: the server route.
  auto byDirectory = std::make_shared<ST_MAILBOX_DETAIL>(*listed);
  byDirectory->strEmailAddress.clear();
  target.SetLiveTargetOption(kMailboxListByServer);
  EXPECT_EQ(target.OpenTargetMailbox(error, 0, byDirectory, ""), 1) << error;
  EXPECT_EQ(target.MailboxName, granted);
  ASSERT_NE(target.MailboxStoreAlt.m_lpDispatch, nullptr);
  ASSERT_NE(target.TargetRootFolder.m_lpDispatch, nullptr);
  EXPECT_TRUE(target.CreateLiveFolderPathEx("Inbox<<VSFOLDERTag>>", "", error)) << error;

  auto unknown = std::make_shared<ST_MAILBOX_DETAIL>(*byDirectory);
  unknown->strLegacyDN = "/o=Quorvast/ou=Nowhere/cn=Recipients/cn=nobody";
  unknown->strDisplayName = "nobody";
  EXPECT_EQ(target.OpenTargetMailbox(error, 0, unknown, ""), 0);
  EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  rdo::SetDirectoryProvider(nullptr);
}

}  // namespace
