// The parts of the back end that need no server: mailbox names, entry ids, refusal texts, the token
// command and server discovery.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/outlook/imap/Connection.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/imap/EntryId.h"
#include "platform/outlook/imap/FolderNames.h"
#include "platform/outlook/imap/ModifiedUtf7.h"
#include "platform/outlook/imap/TokenCommand.h"
#include "platform/win/Settings.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ImapMailboxNames, ModifiedUtf7BothWays) {
  // Written out by hand from RFC 3501's rules (and its own example).
  const std::pair<const char*, const char*> cases[] = {
      {"INBOX", "INBOX"},
      {"R&D", "R&-D"},
      {"Projekte/Übersicht 2024/Entwürfe", "Projekte/&ANw-bersicht 2024/Entw&APw-rfe"},
      {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"Feiern 🎉", "Feiern &2DzfiQ-"},
      {"", ""},
  };
  for (auto& [utf8, wire] : cases) {
    EXPECT_EQ(imap::EncodeMailboxName(utf8), wire);
    std::string back;
    EXPECT_TRUE(imap::DecodeMailboxName(wire, back)) << wire;
    EXPECT_EQ(back, utf8);
  }
  // Broken names are kept as they came, so that they still can be shown and sent back.
  for (const char* bad : {"&AGEAYgBj-", "&Jjo", "&Jj!-", "&2D0-", "Größe"}) {
    std::string out;
    EXPECT_FALSE(imap::DecodeMailboxName(bad, out)) << bad;
    EXPECT_EQ(out, bad);
  }
}

// A delimiter inside a folder name never makes a level: the server keeps a look-alike, and the
// level shows the delimiter again. A delimiter without a look-alike takes no name that holds it.
TEST(ImapMailboxNames, TheDelimiterInsideANameIsKeptAsALookAlike) {
  const struct {
    char delimiter;
    const char* name;
    const char* level;  // null: refused
  } cases[] = {
      {'/', "2019/2020", "2019\u2215" "2020"},
      {'/', "a//b/", "a\u2215\u2215" "b\u2215"},
      {'/', "Q.1 \\ Q.2", "Q.1 \\ Q.2"},
      {'.', "Q.1 \\ Q.2", "Q\u2024" "1 \\ Q\u2024" "2"},
      {'\\', "Q.1 \\ Q.2", "Q.1 \u2216 Q.2"},
      {'/', "Übersicht", "Übersicht"},
      {'#', "Nr#1", nullptr},
      {'#', "Nr 1", "Nr 1"},
      {'\0', "a/b.c", "a/b.c"},  // a flat server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::string(1, c.delimiter));
    std::string level;
    ASSERT_EQ(imap::FolderLevelOfName(c.name, c.delimiter, level), c.level != nullptr);
    if (!c.level) continue;
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(level.find(c.delimiter ? c.delimiter : '\n'), std::string::npos);
    EXPECT_EQ(imap::NameOfFolderLevel(level), c.name);
  }
}

// A server that refuses a character inside a name although it is not its delimiter ("." on a
// Maildir++ server whose delimiter is "/") is given the name with the look-alikes of all three
// characters that have one; the level reads back as the name. A level without any of them has
// no other form.
TEST(ImapMailboxNames, ARefusedCharacterIsKeptAsALookAlikeAndReadsBack) {
  const struct {
    const char* level;
    const char* alike;  // null: none to try
  } cases[] = {
      {"anna@example.com", "anna@example\u2024" "com"},
      {"Q.1 \\ Q/2", "Q\u2024" "1 \u2216 Q\u2215" "2"},
      {"2019\u2215" "2020.alt", "2019\u2215" "2020\u2024" "alt"},
      {"~Entwürfe", nullptr},
      {"Übersicht", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    std::string alike;
    ASSERT_EQ(imap::FolderLevelWithLookAlikes(c.level, alike), c.alike != nullptr);
    if (!c.alike) continue;
    EXPECT_EQ(alike, c.alike);
    EXPECT_EQ(imap::NameOfFolderLevel(alike), imap::NameOfFolderLevel(c.level));
  }
  EXPECT_EQ(imap::NameOfFolderLevel("anna@example\u2024" "com"), "anna@example.com");
}

TEST(ImapEntryIds, RoundTripAndRefusals) {
  imap::EntryId id;
  id.type = imap::EntryType::Item;
  id.store = imap::StoreKind::Archive;
  id.mailbox = "Anna@QV.test";
  id.folder = "Archive/2019/Q1 Berichte";
  id.uidValidity = 0x12345678;
  id.uid = 4242;
  std::string bytes = imap::EncodeEntryId(id);
  imap::EntryId back;
  std::string error;
  ASSERT_TRUE(imap::DecodeEntryId(bytes, back, error)) << error;
  EXPECT_EQ(back.mailbox, "anna@qv.test");
  EXPECT_EQ(back.folder, id.folder);
  EXPECT_EQ(back.uidValidity, id.uidValidity);
  EXPECT_EQ(back.uid, id.uid);
  EXPECT_EQ(back.store, imap::StoreKind::Archive);
  // The documented layout: four zero bytes, the provider id, version 1, then the numbers.
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 4242 % 256);
  std::string hex = imap::EntryIdToHex(bytes), fromHex;
  ASSERT_TRUE(imap::EntryIdFromHex(hex, fromHex));
  EXPECT_EQ(fromHex, bytes);
  EXPECT_FALSE(imap::EntryIdFromHex("0G", fromHex));

  std::string wrongVersion = bytes, truncated = bytes.substr(0, bytes.size() - 1), foreign = bytes, longer = bytes + "x";
  wrongVersion[20] = 2;
  foreign[5] ^= 1;
  for (const std::string& bad : {wrongVersion, truncated, foreign, longer, std::string("short")}) {
    EXPECT_FALSE(imap::DecodeEntryId(bad, back, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ImapRefusals, ThrottlingAbsenceAndTheDelayAsked) {
  struct Case {
    const char* code;
    const char* text;
    imap::Failure failure;
    int delay;
  };
  const Case cases[] = {
      {"UNAVAILABLE", "Server busy, try again in 15 seconds", imap::Failure::Throttled, 15},
      {"LIMIT", "Too many commands", imap::Failure::Throttled, -1},
      {"", "Request is throttled. Suggested backoff time: 2 minutes", imap::Failure::Throttled, 120},
      {"", "User is authenticated but not connected. Server Unavailable. 15", imap::Failure::Refused, -1},
      {"UNAVAILABLE", "Server Unavailable. 15", imap::Failure::Throttled, 15},
      {"NONEXISTENT", "Mailbox doesn't exist: Foo", imap::Failure::NotFound, -1},
      {"TRYCREATE", "Mailbox does not exist", imap::Failure::NotFound, -1},
      {"ALREADYEXISTS", "Mailbox already exists", imap::Failure::Refused, -1},
      {"NOPERM", "Permission denied", imap::Failure::Denied, -1},
      {"CANNOT", "Character not allowed in mailbox name: '.'", imap::Failure::Cannot, -1},
      {"CLIENTBUG", "Invalid mailbox name", imap::Failure::Cannot, -1},
      {"AUTHORIZATIONFAILED", "Authorization failed", imap::Failure::Denied, -1},
  };
  for (const Case& c : cases) {
    imap::Status s = imap::ClassifyRefusal(c.code, c.text, "CMD");
    EXPECT_EQ(s.failure, c.failure) << c.text;
    if (c.failure == imap::Failure::Throttled) {
      EXPECT_EQ(s.retryAfterSeconds, c.delay) << c.text;
    }
    EXPECT_NE(s.text.find(c.text), std::string::npos);
  }
  EXPECT_EQ(imap::ErrorText(imap::Status::Fail(imap::Failure::Network, "gone")).rfind("MAPI_E_NETWORK_ERROR (0x80040115): gone", 0), 0u);
  EXPECT_EQ(imap::ErrorText(imap::Status::Fail(imap::Failure::NotFound, "x")).rfind("MAPI_E_NOT_FOUND (0x8004010F)", 0), 0u);
  EXPECT_EQ(imap::ErrorText(imap::Status::Fail(imap::Failure::Denied, "x")).rfind("MAPI_E_NO_ACCESS (0x80070005)", 0), 0u);
  EXPECT_EQ(imap::ErrorText(imap::Status::Fail(imap::Failure::Cannot, "x")).rfind("MAPI_E_INVALID_PARAMETER (0x80070057)", 0), 0u);
  // INBOX, which every mailbox has, "does not exist" only to a logon without rights to it.
  const imap::Status absent = imap::Status::Fail(imap::Failure::NotFound, "Mailbox doesn't exist: INBOX");
  EXPECT_EQ(imap::RefusalOfInbox(absent, "INBOX").failure, imap::Failure::Denied);
  EXPECT_EQ(imap::RefusalOfInbox(absent, "Inbox").failure, imap::Failure::Denied);
  EXPECT_EQ(imap::RefusalOfInbox(absent, "Archiv").failure, imap::Failure::NotFound);
}

TEST(ImapTokenCommand, SplitsWithoutAShellAndRunsBounded) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"get-token --user anna@qv.test", {"get-token", "--user", "anna@qv.test"}},
      {"  a   'b c'  \"d \\\"e\\\" $HOME\" f\\ g ", {"a", "b c", "d \"e\" $HOME", "f g"}},
      {"x ';rm -rf /' `id` $(id)", {"x", ";rm -rf /", "`id`", "$(id)"}},
  };
  for (auto& [line, expected] : cases) {
    std::vector<std::string> argv;
    std::string error;
    ASSERT_TRUE(imap::SplitCommandLine(line, argv, error)) << line;
    EXPECT_EQ(argv, expected) << line;
  }
  std::vector<std::string> argv;
  std::string error, token;
  EXPECT_FALSE(imap::SplitCommandLine("a 'b", argv, error));
  EXPECT_FALSE(imap::SplitCommandLine("   ", argv, error));

  ASSERT_TRUE(imap::RunTokenCommand("printf '  tok-1 \\n'", 10, token, error)) << error;
  EXPECT_EQ(token, "tok-1");
  // Shell syntax is only text: "echo" prints it, nothing is run.
  ASSERT_TRUE(imap::RunTokenCommand("echo $(id) ;false", 10, token, error)) << error;
  EXPECT_EQ(token, "$(id) ;false");
  // A failing helper: its output (maybe half a secret) stays out of the text.
  EXPECT_FALSE(imap::RunTokenCommand("sh -c 'echo secret-part; exit 3'", 10, token, error));
  EXPECT_NE(error.find("exit status 3"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret-part"), std::string::npos) << error;
  EXPECT_TRUE(token.empty());
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(imap::RunTokenCommand("sleep 30", 1, token, error));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_NE(error.find("did not finish"), std::string::npos) << error;
  EXPECT_FALSE(imap::RunTokenCommand("/nonexistent/helper", 1, token, error));
  EXPECT_FALSE(imap::RunTokenCommand("true", 1, token, error));
  EXPECT_NE(error.find("printed no token"), std::string::npos) << error;
}

TEST(ImapDiscovery, ProfileThenSettingsThenDnsThenExchangeOnline) {
  testing_support::TempDir dir;
  win::SettingsFile settings(win::SettingsFile::AtPath{dir.path() + "/accounts.ini"});
  int lookups = 0;
  std::string asked;
  imap::SrvLookup dns = [&](const std::string& name, std::vector<imap::SrvRecord>& records) {
    ++lookups;
    asked = name;
    if (name != "_imaps._tcp.example.org") return false;
    records = {{20, 0, 993, "backup.example.org."}, {10, 5, 9993, "imap.example.org."}, {10, 50, 993, "."}};
    return true;
  };
  imap::ServerEndpoint e = imap::ResolveServer("mail.profile.test:1993", "a@example.org", &settings, dns);
  EXPECT_EQ(e.host, "mail.profile.test");
  EXPECT_EQ(e.port, 1993);
  EXPECT_EQ(e.source, "profile");
  EXPECT_EQ(lookups, 0);

  e = imap::ResolveServer("", "a@example.org", &settings, dns);
  EXPECT_EQ(e.source, "dns");
  EXPECT_EQ(e.host, "imap.example.org");  // lowest priority; the "." record offers nothing
  EXPECT_EQ(e.port, 9993);
  EXPECT_EQ(asked, "_imaps._tcp.example.org");

  ASSERT_TRUE(settings.WriteString("@example.org", "Server", "imap.settings.test"));
  ASSERT_TRUE(settings.WriteString("@example.org", "Security", "starttls"));
  e = imap::ResolveServer("", "A@Example.org", &settings, dns);
  EXPECT_EQ(e.source, "settings");
  EXPECT_EQ(e.host, "imap.settings.test");
  EXPECT_EQ(e.port, 143);
  EXPECT_EQ(e.security, imap::Security::StartTls);
  ASSERT_TRUE(settings.WriteString("a@example.org", "Server", "[::1]:2143"));
  e = imap::ResolveServer("", "a@example.org", &settings, dns);
  EXPECT_EQ(e.host, "::1");
  EXPECT_EQ(e.port, 2143);

  e = imap::ResolveServer("", "b@elsewhere.test", &settings, dns);
  EXPECT_EQ(e.host, imap::kDefaultServer);
  EXPECT_EQ(e.port, 993);
  EXPECT_EQ(e.security, imap::Security::ImplicitTls);
}

}  // namespace
