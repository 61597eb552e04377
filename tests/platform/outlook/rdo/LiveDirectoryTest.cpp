// The server a logon goes to, the address book over the registered directory provider, and the
// store directory that maps legacy DNs to stores opened with the logged-on user's rights; against
// the private Dovecot that ./test.sh starts (label imap).
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "platform/win/Text.h"
#include "tests/platform/outlook/rdo/LiveMailboxFixture.h"

namespace {

using namespace rdo_test;

// The live fixture under the name of this file's tests.
class LiveServerAndDirectory : public LiveMailbox {};

// A directory provider the test scripts: what it was asked, what it answers.
class ScriptedDirectory {
 public:
  ScriptedDirectory() {
    rdo::SetDirectoryProvider([this](const std::string& server, const std::string& user, const std::string& password,
                                     std::vector<rdo::DirectoryEntry>& entries, std::string& error) {
      std::lock_guard guard(lock_);
      calls.push_back({server, user, !password.empty()});
      entries = answer;
      error = failure;
      return failure.empty();
    });
  }
  ~ScriptedDirectory() { rdo::SetDirectoryProvider(nullptr); }

  struct Call {
    std::string server, user;
    bool password;
  };
  std::mutex lock_;
  std::vector<Call> calls;
  std::vector<rdo::DirectoryEntry> answer;
  std::string failure;
};

std::vector<rdo::DirectoryEntry> Walk(const COleDispatchDriver& list) {
  COleDispatchDriver entries = Get(list, rdo::AddressList::Entries);
  std::vector<rdo::DirectoryEntry> out;
  for (int32_t i = 1; i <= Int(entries, rdo::AddressEntries::Count); ++i) {
    COleDispatchDriver entry = Call(entries, rdo::AddressEntries::Item, {Variant(i)});
    out.push_back({Text(entry, rdo::AddressEntry::Name), Text(entry, rdo::AddressEntry::Address),
                   Text(entry, rdo::AddressEntry::EmailAddress)});
  }
  return out;
}

// The server typed for a credential logon is the one used, with TLS as a profile's server is; a
// wrong one fails with the network's code and no password, and a text that is no server is refused
// before anything is looked up.
TEST_F(LiveServerAndDirectory, TheServerPutForALogonIsTheOneUsed) {
  if (Env("QV_IMAPS_PORT").empty()) GTEST_SKIP() << "no IMAPS port";
  const std::string user = manifest_.users.front();
  const std::string password = passwords_.at(user);
  // The settings point at nothing: only the server put can make the logon work.
  PointSettingsAt(std::to_string(ClosedPort()));
  win::SettingsFile(imap::kAccountSettingsKey).WriteString("@qv.test", "CaFile", Env("QV_IMAPS_CERT"));
  auto logon = [&](const std::string& server, const std::string& secret) {
    COleDispatchDriver session = Create(rdo::kSessionProgId);
    Put(session, rdo::Session::LogonServer, {Variant(server)});
    Put(session, rdo::Session::Setting44, {Variant(false)});
    Do(session, rdo::Session::LogonCredentials, {Variant(user), Variant(user), Variant(secret)});
    return session;
  };
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    COleDispatchDriver session = logon(host + ":" + Env("QV_IMAPS_PORT"), password);
    COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
    EXPECT_EQ(Text(store, rdo::Store::Name), user);
    EXPECT_EQ(Text(session, rdo::Session::ServerName), host);
    EXPECT_EQ(Text(store, rdo::Store::ServerName), host);
  }
  const struct {
    const char* what;
    std::string server;
  } unreachable[] = {
      {"a port nobody listens on", "127.0.0.1:" + std::to_string(ClosedPort())},
      {"a host that does not exist", "qv-no-such-host.invalid"},
      {"the plain port, which TLS does not reach", "127.0.0.1:" + Env("QV_IMAP_PORT")},
  };
  for (const auto& c : unreachable) {
    const std::string text = DispatchError([&] { logon(c.server, password); });
    EXPECT_NE(text.find("0x80040115"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("NETWORK_ERROR"), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(text.find(password), std::string::npos) << c.what;
  }
  for (const char* bad : {"two words", "host\r\nX: y", "host:0", "host:99999", "-host", "[::1", "host/path", "u@host"}) {
    COleDispatchDriver session = Create(rdo::kSessionProgId);
    EXPECT_NE(DispatchError([&] { Put(session, rdo::Session::LogonServer, {Variant(bad)}); }).find("0x80070057"),
              std::string::npos)
        << bad;
  }
  // Nothing put: the account settings decide again.
  PointSettingsAt(Env("QV_IMAP_PORT"));
  EXPECT_EQ(Text(Get(Get(logon("", password), rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::Name), user);
}

TEST_F(LiveServerAndDirectory, TheAddressBookListsWhatTheDirectoryProviderGivesForTheSessionsServer) {
  const std::string admin = Env("QV_IMAP_ADMIN");
  {
    // Without a provider the lists are empty.
    COleDispatchDriver session = LogonAdmin(manifest_.users.front());
    COleDispatchDriver book = Get(session, rdo::Session::AddressBook);
    EXPECT_TRUE(Walk(Get(book, rdo::AddressBook::FirstAddressList)).empty());
    EXPECT_TRUE(Walk(Get(book, rdo::AddressBook::SecondAddressList)).empty());
  }
  ScriptedDirectory directory;
  directory.answer = {{"anna", "/o=Quorvast/ou=Mailbox Database/cn=Recipients/cn=anna", "anna@qv.test"},
                      {"Bernd Ö", "/o=Quorvast/ou=Mailbox Database/cn=Recipients/cn=bernd", "bernd@qv.test"}};
  COleDispatchDriver session = LogonAdmin(manifest_.users.front());
  COleDispatchDriver book = Get(session, rdo::Session::AddressBook);
  for (int walk = 0; walk < 2; ++walk) {
    const std::vector<rdo::DirectoryEntry> entries = Walk(Get(book, rdo::AddressBook::FirstAddressList));
    ASSERT_EQ(entries.size(), directory.answer.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].displayName, directory.answer[i].displayName);
      EXPECT_EQ(entries[i].legacyDN, directory.answer[i].legacyDN);
      EXPECT_EQ(entries[i].emailAddress, directory.answer[i].emailAddress);
    }
    EXPECT_TRUE(Walk(Get(book, rdo::AddressBook::SecondAddressList)).empty());
  }
  ASSERT_EQ(directory.calls.size(), 1u) << "the directory is read once per session";
  EXPECT_EQ(directory.calls[0].server, "127.0.0.1:" + Env("QV_IMAP_PORT"));
  EXPECT_EQ(directory.calls[0].user, admin);
  EXPECT_TRUE(directory.calls[0].password);

  // A directory that cannot be read says why, without the password; once logged off, the book
  // fails as every object of the session does.
  directory.failure = "the directory server is down";
  COleDispatchDriver other = LogonAdmin(manifest_.users.front());
  const std::string text =
      DispatchError([&] { Walk(Get(Get(other, rdo::Session::AddressBook), rdo::AddressBook::FirstAddressList)); });
  EXPECT_NE(text.find("the directory server is down"), std::string::npos) << text;
  EXPECT_NE(text.find("0x80004005"), std::string::npos) << text;
  EXPECT_EQ(text.find(Env("QV_IMAP_ADMIN_PASSWORD")), std::string::npos);
  Do(session, rdo::Session::Logoff);
  EXPECT_NE(DispatchError([&] { Walk(Get(book, rdo::AddressBook::FirstAddressList)); }).find("0x80040108"), std::string::npos);
}

// A logon whose own mailbox the server refuses stands as an administrator's only where the server's
// directory lists users for those credentials: then it logs on without a store of its own, else the
// server's refusal is the logon's, without the password.
TEST_F(LiveServerAndDirectory, ALogonWithoutAMailboxOfItsOwnStandsOnlyWhereTheDirectoryListsUsers) {
  const std::string keeper = "keeper@qv.test";  // no mailbox of that name on the server
  const std::string password = "a password the server knows nothing of";
  ScriptedDirectory directory;
  {
    const std::string text = DispatchError([&] { Logon(keeper, keeper, password); });
    EXPECT_NE(text.find("0x80040111"), std::string::npos) << text;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
  }
  ASSERT_EQ(directory.calls.size(), 1u) << "the directory is asked whether the logon acts for users";
  EXPECT_EQ(directory.calls[0].user, keeper);
  EXPECT_TRUE(directory.calls[0].password);

  directory.answer = {{"anna", "/o=Quorvast/ou=Mailbox Database/cn=Recipients/cn=anna", "anna@qv.test"}};
  COleDispatchDriver session = Logon(keeper, keeper, password);
  EXPECT_EQ(Int(Get(session, rdo::Session::Stores), rdo::Stores::Count), 0);
  EXPECT_EQ(Walk(Get(Get(session, rdo::Session::AddressBook), rdo::AddressBook::FirstAddressList)).size(), 1u);
  EXPECT_EQ(directory.calls.size(), 2u);
}

// The store directory of the console's server-and-DN opening: a legacy DN to a store entry id, by
// the directory's entries, else by the DN's last name at the user's domain; the id opens that
// mailbox with the logged-on user's rights through the store collection.
TEST_F(LiveServerAndDirectory, TheStoreDirectoryMapsLegacyDnsToStoresOpenedWithTheUsersRights) {
  ASSERT_GE(manifest_.users.size(), 3u);
  const std::string first = manifest_.users[0], second = manifest_.users[1], third = manifest_.users[2];
  ScriptedDirectory directory;
  // The directory names the third user under a DN whose last name is not the address's.
  directory.answer = {{"Third", "/o=Quorvast/ou=DB/cn=Recipients/cn=someone-else", third}};
  COleDispatchDriver session = LogonAdmin(first);
  COleDispatchDriver stores = Get(session, rdo::Session::Stores);
  COleDispatchDriver primary = Get(stores, rdo::Stores::DefaultStore);
  EXPECT_EQ(Text(session, rdo::Session::ServerName), "127.0.0.1");
  EXPECT_EQ(Text(primary, rdo::Store::ServerName), "127.0.0.1");
  COleDispatchDriver storeDirectory = Get(primary, rdo::Store::Directory);
  const std::string serverDn =
      "/o=Quorvast/ou=Exchange Administrative Group/cn=Configuration/cn=Servers/cn=127.0.0.1/cn=Microsoft Private MDB";
  auto idOf = [&](const std::string& dn) {
    return Value(storeDirectory, rdo::StoreDirectory::StoreEntryIdFromDN,
                 {Variant(serverDn), Variant(win::ToLower(dn)), Variant(9)}, DISPATCH_METHOD)
        .ToText();
  };
  const struct {
    std::string dn;
    std::string mailbox;  // "" : names none
  } cases[] = {
      {"/o=Quorvast/ou=Mailbox Database/cn=Recipients/cn=" + second.substr(0, second.find('@')), second},
      {"/o=Quorvast/ou=DB/cn=Recipients/cn=someone-else", third},
      {"/o=Quorvast/ou=Mailbox Database/cn=Recipients/cn=" + first.substr(0, first.find('@')), first},
      {"no dn at all", ""},
      {"/o=Quorvast/cn=Recipients/cn=two words", ""},
      {"/o=Quorvast/cn=Recipients/cn=", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dn);
    const std::string id = idOf(c.dn);
    if (c.mailbox.empty()) {
      EXPECT_EQ(id, "");
      continue;
    }
    ASSERT_FALSE(id.empty());
    for (int32_t flags : {433, 177}) {
      COleDispatchDriver store = Call(stores, rdo::Stores::StoreByEntryId, {Variant(id), Variant(flags)});
      ASSERT_TRUE(store);
      EXPECT_EQ(Text(store, rdo::Store::Name), c.mailbox);
      EXPECT_EQ(Text(store, rdo::Store::EntryId), id);
      EXPECT_GT(Int(Get(Get(store, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Count), 0);
    }
  }
  EXPECT_FALSE(Call(stores, rdo::Stores::StoreByEntryId, {Variant("00FF00"), Variant(433)}));
  // A user without rights on that mailbox is refused by the server.
  COleDispatchDriver plain = LogonUser(first);
  const std::string secondId = idOf(cases[0].dn);
  const std::string refused = DispatchError(
      [&] { Call(Get(plain, rdo::Session::Stores), rdo::Stores::StoreByEntryId, {Variant(secondId), Variant(433)}); });
  EXPECT_NE(refused.find("0x8004"), std::string::npos) << refused;
  EXPECT_EQ(refused.find(passwords_.at(first)), std::string::npos);
}

}  // namespace
