// The back end against a scripted server that misbehaves: every case ends in a clear error, in
// bounded time, without a crash, and without the password or token in any text; and a folder
// tree a real server would not make keeps every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/outlook/imap/Connection.h"
#include "platform/outlook/imap/ConnectionPool.h"
#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/mapi/PropTags.h"
#include "tests/platform/outlook/imap/FakeImapServer.h"
#include "platform/outlook/mime/Mime.h"
#include "tools/corpus/Mime.h"

namespace {

using imap_test::FakeImapServer;
using imap_test::FakeSession;

const std::string kPassword = "S3cr3t-Pa55word";
const std::string kToken = "tok-8b1f0c6e2d";
const std::string kMessage =
    "From: Anna <anna@qv.test>\r\nTo: bernd@qv.test\r\nSubject: Hello\r\nMessage-ID: <m1@qv.test>\r\n"
    "Date: Thu, 17 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\r\n";

// The FETCH response of message `seq` (UID `seq`, kMessage as its content).
std::string FetchedMessage(uint32_t seq) {
  return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(seq) + " RFC822.SIZE " +
         std::to_string(kMessage.size()) + " FLAGS (\\Seen) INTERNALDATE \"17-Dec-2026 10:00:00 +0000\" BODY[] {" +
         std::to_string(kMessage.size()) + "}\r\n" + kMessage + ")\r\n";
}

std::string FetchAnswer(const std::string& tag) { return FetchedMessage(1) + tag + " OK Fetch completed.\r\n"; }

struct Command {
  std::string tag, verb, line;
};

// The dialogue every session begins with: capabilities, logon, namespaces, the folder INBOX with
// one message. `other` gets every command this does not answer and returns false to end.
void Serve(FakeSession& s, const std::function<bool(FakeSession&, const Command&)>& other,
           const std::string& capabilities = "IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 NAMESPACE UIDPLUS",
           int exists = 1) {
  s.Send("* OK fake server ready\r\n");
  std::string line;
  while (s.ReadLine(line)) {
    Command c;
    c.line = line;
    c.tag = line.substr(0, line.find(' '));
    std::string rest = line.substr(c.tag.size() + 1);
    c.verb = rest.substr(0, rest.find(' '));
    if (c.verb == "UID") c.verb += " " + rest.substr(4, rest.find(' ', 4) - 4);
    if (c.verb == "CAPABILITY") {
      s.Send("* CAPABILITY " + capabilities + "\r\n" + c.tag + " OK done\r\n");
    } else if (c.verb == "AUTHENTICATE" && rest.find("PLAIN") != std::string::npos) {
      if (!other(s, c)) return;
    } else if (c.verb == "NAMESPACE") {
      s.Send("* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n" + c.tag + " OK done\r\n");
    } else if (c.verb == "LIST" && c.line.find("\"\" \"\"") != std::string::npos) {
      s.Send("* LIST (\\Noselect) \"/\" \"\"\r\n" + c.tag + " OK done\r\n");
    } else if (c.verb == "EXAMINE") {
      s.Send("* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + c.tag + " OK [READ-ONLY] done\r\n");
    } else if (c.verb == "NOOP") {
      s.Send(c.tag + " OK done\r\n");
    } else if (c.verb == "LOGOUT") {
      s.Send("* BYE\r\n" + c.tag + " OK done\r\n");
      return;
    } else if (!other(s, c)) {
      return;
    }
  }
}

// Accepts the logon; everything else goes to `fetch`.
std::function<void(FakeSession&)> Script(std::function<bool(FakeSession&, const Command&)> fetch, int exists = 1) {
  return [fetch, exists](FakeSession& s) {
    Serve(
        s,
        [&](FakeSession& session, const Command& c) {
          if (c.verb == "AUTHENTICATE") {
            session.Send(c.tag + " OK Logged in\r\n");
            return true;
          }
          return fetch(session, c);
        },
        "IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 NAMESPACE UIDPLUS", exists);
  };
}

imap::Account FakeAccount(uint16_t port, int readTimeoutSeconds = 1) {
  imap::Account a;
  a.host = "127.0.0.1";
  a.port = port;
  a.security = imap::Security::None;
  a.user = "tester@qv.test";
  a.password = kPassword;
  a.connectTimeoutSeconds = 2;
  a.readTimeoutSeconds = readTimeoutSeconds;
  a.maxThrottleWaitSeconds = 5;
  a.maxMessageBytes = 1 << 20;
  return a;
}

// (A failure does not show the text: it would show the secret.)
void ExpectNoSecret(const std::string& text) {
  EXPECT_EQ(text.find(kPassword), std::string::npos) << "an error text shows the password";
  EXPECT_EQ(text.find(kToken), std::string::npos) << "an error text shows the token";
}

// Runs `op` on a connection of the pool with INBOX examined (read-only when asked).
imap::Status InInbox(imap::Mailbox& mailbox, bool readOnly, const std::function<imap::Status(imap::Connection&)>& op) {
  return mailbox.pool().Run(
      [&](imap::Connection& connection) {
        uint32_t uidValidity = 0, exists = 0;
        imap::Status s = connection.Examine("INBOX", readOnly, uidValidity, exists);
        return s.ok() ? op(connection) : s;
      },
      false);
}

struct BadAnswer {
  const char* name;
  std::function<void(FakeSession&, const std::string& tag)> answer;
  const char* expected;  // part of the error text
};

TEST(ImapFakeServer, BrokenAnswersToAFetchGiveANetworkErrorInBoundedTime) {
  const BadAnswer cases[] = {
      {"closes in the middle of a literal",
       [](FakeSession& s, const std::string&) { s.Send("* 1 FETCH (UID 1 BODY[] {500}\r\nFrom: a@qv.test\r\n"); },
       "closed the connection"},
      {"closes in the middle of a large literal",
       [](FakeSession& s, const std::string&) {
         s.Send("* 1 FETCH (UID 1 BODY[] {200000}\r\n" + std::string(30000, 'x'));
       },
       "closed the connection"},
      {"garbage", [](FakeSession& s, const std::string&) { s.Send("\x01\x02 ((( garbage ]]]\r\n"); s.Silence(); },
       "could not be read"},
      {"a literal longer than announced",
       [](FakeSession& s, const std::string& tag) {
         s.Send("* 1 FETCH (UID 1 BODY[] {10}\r\n" + kMessage + ")\r\n" + tag + " OK done\r\n");
         s.Silence();
       },
       "could not be read"},
      {"an enormous literal",
       [](FakeSession& s, const std::string&) {
         s.Send("* 1 FETCH (UID 1 BODY[] {99999999999}\r\nabc");
         s.Silence();
       },
       "more than the limit"},
      {"no answer at all", [](FakeSession& s, const std::string&) { s.Silence(); }, "did not answer within 3 s"},
      {"a line without end",
       [](FakeSession& s, const std::string&) {
         s.Send("* 1 FETCH (UID 1 FLAGS (" + std::string(size_t(17) << 20, 'x'));
         s.Silence();
       },
       "longer than"},
  };
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.name);
    FakeImapServer server(Script([&](FakeSession& s, const Command& c) {
      if (c.verb != "UID FETCH") return false;
      if (c.line.find("BODY.PEEK[]") == std::string::npos) {
        s.Send(c.tag + " OK done\r\n");
        return true;
      }
      bad.answer(s, c.tag);
      return false;
    }));
    std::string error;
    // 3 s without a byte ends a read: long enough that a loaded machine streaming the long line
    // never looks like a silent server.
    auto mailbox = imap::Mailbox::Open(FakeAccount(server.port(), 3), error);
    ASSERT_TRUE(mailbox) << error;
    auto started = std::chrono::steady_clock::now();
    imap::Item item;
    EXPECT_FALSE(mailbox->ReadItem("INBOX", 7, 1, item, error));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 15.0);  // two tries of at most one read time-out each, and their connects
    EXPECT_NE(error.find("NETWORK_ERROR"), std::string::npos) << error;
    EXPECT_NE(error.find("0x80040115"), std::string::npos) << error;
    EXPECT_NE(error.find(bad.expected), std::string::npos) << error;
    ExpectNoSecret(error);
    // The read was tried once more on a new connection before it failed.
    EXPECT_EQ(mailbox->pool().reconnects(), 1u);
  }
}

// A server that takes the connection and then says nothing while it opens: no greeting, a greeting
// and no answer to the logon's first command, no answer to the logon itself. Each wait of the
// opening lasts the connect time-out (the read time-out here is two minutes), the text says that
// the server does not answer and what it owes, and the logon is tried on one connection only: a
// second at once would meet the same silence.
TEST(ImapFakeServer, ASilentServerFailsTheLogonAfterTheConnectTimeOutOnOneConnection) {
  const struct {
    const char* name;
    imap::Security security;
    std::function<void(FakeSession&)> script;
    const char* said;
  } cases[] = {
      {"no TLS handshake", imap::Security::ImplicitTls, [](FakeSession& s) { s.Silence(); },
       "no answer to the TLS handshake within 1 s"},
      {"no greeting", imap::Security::None, [](FakeSession& s) { s.Silence(); }, "no greeting within 1 s"},
      {"no capabilities", imap::Security::None,
       [](FakeSession& s) {
         s.Send("* OK ready\r\n");
         s.Silence();
       },
       "no answer to the logon within 1 s"},
      {"no answer to the logon", imap::Security::None,
       [](FakeSession& s) {
         Serve(s, [](FakeSession& session, const Command&) {
           session.Silence();
           return false;
         });
       },
       "no answer to the logon within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImapServer server(c.script);
    imap::Account account = FakeAccount(server.port(), 120);
    account.security = c.security;
    account.connectTimeoutSeconds = 1;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(imap::Mailbox::Open(account, error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(error.rfind("MAPI_E_NETWORK_ERROR (0x80040115)", 0), 0u) << error;
    EXPECT_NE(error.find("the mail server 127.0.0.1 does not answer: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    ExpectNoSecret(error);
    EXPECT_EQ(server.connections(), 1);
  }
}

// A folder of 5 listed 2 items a FETCH (1:2, 3:4, 5:*): when the server refuses a run, or its
// answer reports an expunge (the sequence numbers moved), the folder is listed again in one UID
// FETCH, and every item comes back once either way.
TEST(ImapFakeServer, AListingInRunsIsAskedAgainWholeWhenARunFailsOrNumbersMove) {
  auto line = [](uint32_t seq) {
    return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(100 + seq) +
           " RFC822.SIZE 300 FLAGS (\\Seen) INTERNALDATE \"17-Dec-2026 10:00:00 +0000\")\r\n";
  };
  struct Case {
    const char* name;
    uint32_t refused;   // the first number of the run the server refuses (0: none)
    uint32_t expunged;  // the first number of the run whose answer reports an expunge (0: none)
    std::vector<std::string> fetches;  // the commands the listing sent
  } cases[] = {
      {"every run answered", 0, 0, {"FETCH 1:2", "FETCH 3:4", "FETCH 5:*"}},
      {"the second run refused", 3, 0, {"FETCH 1:2", "FETCH 3:4", "UID FETCH 1:*"}},
      {"an expunge in the first run's answer", 0, 1, {"FETCH 1:2", "UID FETCH 1:*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<std::string> asked;
    FakeImapServer server(Script(
        [&](FakeSession& s, const Command& command) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(command.line.substr(command.tag.size() + 1));
          }
          if (command.verb == "UID FETCH") {
            std::string answer;
            for (uint32_t q = 1; q <= 5; ++q) answer += line(q);
            s.Send(answer + command.tag + " OK done\r\n");
            return true;
          }
          if (command.verb != "FETCH") return false;
          std::string set = command.line.substr(command.tag.size() + 7);
          uint32_t first = uint32_t(std::stoul(set));
          std::string end = set.substr(set.find(':') + 1);
          const uint32_t last = end[0] == '*' ? 5 : uint32_t(std::stoul(end));
          if (first == c.refused) {
            s.Send(command.tag + " NO Some messages could not be FETCHed (server error)\r\n");
            return true;
          }
          std::string answer = first == c.expunged ? "* 4 EXPUNGE\r\n" : "";
          for (uint32_t q = first; q <= last; ++q) answer += line(q);
          s.Send(answer + command.tag + " OK done\r\n");
          return true;
        },
        5));
    std::string error;
    auto mailbox = imap::Mailbox::Open(FakeAccount(server.port()), error);
    ASSERT_TRUE(mailbox) << error;
    std::vector<imap::ItemSummary> items;
    imap::Status status =
      InInbox(*mailbox, true, [&](imap::Connection& connection) { return connection.ListItems(items, 2); });
    ASSERT_TRUE(status.ok()) << status.text;
    std::vector<uint32_t> uids;
    for (const imap::ItemSummary& item : items) uids.push_back(item.uid);
    EXPECT_EQ(uids, (std::vector<uint32_t>{101, 102, 103, 104, 105}));
    EXPECT_EQ(items.front().size, 300u);
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> fetches;
    for (const std::string& a : asked)
      if (a.rfind("FETCH", 0) == 0 || a.rfind("UID FETCH", 0) == 0) fetches.push_back(a.substr(0, a.find(" (")));
    EXPECT_EQ(fetches, c.fetches);
  }
}

TEST(ImapFakeServer, ADroppedConnectionIsReopenedAndTheReadRetried) {
  FakeImapServer server(Script([](FakeSession& s, const Command& c) {
    if (c.verb != "UID FETCH") return false;
    if (s.index() == 0 && c.line.find("BODY.PEEK[]") != std::string::npos) return false;  // hangs up
    s.Send(FetchAnswer(c.tag));
    return true;
  }));
  std::string error;
  auto mailbox = imap::Mailbox::Open(FakeAccount(server.port()), error);
  ASSERT_TRUE(mailbox) << error;
  imap::Item item;
  ASSERT_TRUE(mailbox->ReadItem("INBOX", 7, 1, item, error)) << error;
  EXPECT_EQ(mapi::GetText(item.message.data.props, mapi::TagId(mapi::PidTagSubject)), "Hello");
  EXPECT_EQ(mailbox->pool().reconnects(), 1u);
  EXPECT_EQ(server.connections(), 2);
}

// A fetch hands each message on as soon as its answer has been read, while the server still holds
// back the rest. A caller that throws gets its exception once the answer is over; the pool (of one
// connection here) puts that connection away and opens another for the next fetch.
TEST(ImapFakeServer, AFetchHandsOnEachMessageBeforeTheRestOfTheAnswer) {
  std::promise<void> firstHandedOn;
  std::future<void> handedOn = firstHandedOn.get_future();
  std::atomic<bool> heldBackUntilHandedOn{false};
  std::atomic<int> fetches{0};
  FakeImapServer server(Script([&](FakeSession& s, const Command& c) {
    if (c.verb != "UID FETCH") return false;
    s.Send(FetchedMessage(1));
    // The first answer waits for the client to have handed its message on (or gives up after a
    // while, so that a client that waits for the whole answer fails instead of hanging).
    if (fetches++ == 0) heldBackUntilHandedOn = handedOn.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    s.Send(FetchedMessage(2) + c.tag + " OK Fetch completed.\r\n");
    return true;
  }));
  std::string error;
  imap::Account account = FakeAccount(server.port(), 30);
  account.maxConnections = 1;
  auto mailbox = imap::Mailbox::Open(account, error);
  ASSERT_TRUE(mailbox) << error;
  auto fetch = [&](const std::function<void(imap::Fetched&&)>& each) {
    return InInbox(*mailbox, false, [&](imap::Connection& connection) { return connection.Fetch({1, 2}, each); });
  };

  std::vector<uint32_t> got;
  imap::Status status = fetch([&](imap::Fetched&& f) {
    EXPECT_EQ(f.bytes.str(), kMessage);
    if (got.empty()) firstHandedOn.set_value();
    got.push_back(f.summary.uid);
  });
  ASSERT_TRUE(status.ok()) << status.text;
  EXPECT_TRUE(heldBackUntilHandedOn) << "the first message was handed on only after the whole answer";
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));

  got.clear();
  EXPECT_THROW(
      {
        imap::Status unused = fetch([&](imap::Fetched&& f) {
          got.push_back(f.summary.uid);
          throw std::runtime_error("the caller failed");
        });
        (void)unused;
      },
      std::runtime_error);
  EXPECT_EQ(got, (std::vector<uint32_t>{1})) << "messages after the failure were handed on";
  got.clear();
  status = fetch([&](imap::Fetched&& f) { got.push_back(f.summary.uid); });
  ASSERT_TRUE(status.ok()) << status.text;
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(server.connections(), 2);
}

// A large message is read whole however the server sends it: at once, or in a trickle of small
// pieces that takes longer than a read time-out in all (each piece comes well within it).
TEST(ImapFakeServer, ALargeMessageIsReadWholeHoweverItsPiecesCome) {
  std::string body;
  while (body.size() < 48 * 1024) body += "Line " + std::to_string(body.size()) + " of a long body.\r\n";
  const std::string message = kMessage + body;
  const std::string answer = "* 1 FETCH (UID 1 RFC822.SIZE " + std::to_string(message.size()) +
                             " FLAGS (\\Seen) INTERNALDATE \"17-Dec-2026 10:00:00 +0000\" BODY[] {" +
                             std::to_string(message.size()) + "}\r\n" + message + ")\r\n";
  struct Pace {
    const char* name;
    size_t piece;
    std::chrono::milliseconds pause;
  };
  for (const Pace& pace : {Pace{"at once", answer.size(), std::chrono::milliseconds(0)},
                           Pace{"in a trickle", 1024, std::chrono::milliseconds(25)}}) {
    SCOPED_TRACE(pace.name);
    FakeImapServer server(Script([&](FakeSession& s, const Command& c) {
      if (c.verb != "UID FETCH") return false;
      for (size_t at = 0; at < answer.size(); at += pace.piece) {
        if (at > 0) std::this_thread::sleep_for(pace.pause);
        s.Send(answer.substr(at, pace.piece));
      }
      s.Send(c.tag + " OK Fetch completed.\r\n");
      return true;
    }));
    std::string error;
    auto mailbox = imap::Mailbox::Open(FakeAccount(server.port(), 1), error);
    ASSERT_TRUE(mailbox) << error;
    std::vector<std::string> got;
    imap::Status status = InInbox(*mailbox, false, [&](imap::Connection& connection) {
      return connection.Fetch({1}, [&](imap::Fetched&& f) { got.push_back(f.bytes.str()); });
    });
    ASSERT_TRUE(status.ok()) << status.text;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == message) << "the message read differs from the one sent (" << got[0].size() << " bytes of "
                                   << message.size() << ")";
    EXPECT_EQ(mailbox->pool().reconnects(), 0u);
  }
}

TEST(ImapFakeServer, AFolderPathWithAnEmptyLevelKeepsEveryLevel) {
  // Some servers let a folder be named "a//b" (Dovecot refuses such a name). Nothing of it is
  // dropped: the empty level stands as a folder without a name below "a", holding "b", so that the
  // runner's walk meets it and counts it as a folder it cannot make.
  FakeImapServer server(Script([](FakeSession& s, const Command& c) {
    if (c.verb != "LIST") return false;
    s.Send("* LIST () \"/\" INBOX\r\n* LIST (\\HasChildren) \"/\" a\r\n* LIST () \"/\" \"a//b\"\r\n" + c.tag +
           " OK done\r\n");
    return true;
  }));
  std::string error;
  auto mailbox = imap::Mailbox::Open(FakeAccount(server.port()), error);
  ASSERT_TRUE(mailbox) << error;
  std::vector<imap::FolderInfo> folders;
  ASSERT_TRUE(mailbox->ListFolders(imap::StoreKind::Primary, folders, error)) << error;
  std::vector<std::tuple<std::string, std::string, std::string>> listed;
  for (const auto& f : folders) listed.emplace_back(f.name, f.displayName, f.parent);
  EXPECT_EQ(listed, (std::vector<std::tuple<std::string, std::string, std::string>>{
                        {"INBOX", "Inbox", ""}, {"a", "a", ""}, {"a/", "", "a"}, {"a//b", "b", "a/"}}));
}

TEST(ImapFakeServer, AThrottlingAnswerIsWaitedForAndAskedAgain) {
  std::atomic<int> fetches{0};
  FakeImapServer server(Script([&](FakeSession& s, const Command& c) {
    if (c.verb != "UID FETCH") return false;
    if (c.line.find("BODY.PEEK[]") != std::string::npos && fetches++ == 0) {
      s.Send(c.tag + " NO [UNAVAILABLE] Server busy, please try again in 1 second\r\n");
      return true;
    }
    s.Send(FetchAnswer(c.tag));
    return true;
  }));
  std::string error;
  auto mailbox = imap::Mailbox::Open(FakeAccount(server.port()), error);
  ASSERT_TRUE(mailbox) << error;
  auto started = std::chrono::steady_clock::now();
  imap::Item item;
  ASSERT_TRUE(mailbox->ReadItem("INBOX", 7, 1, item, error)) << error;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(mailbox->pool().throttleWaits(), 1u);
  EXPECT_EQ(mailbox->pool().reconnects(), 0u);

  // A server that turns a new connection away for load: the logon waits and tries again.
  FakeImapServer crowded([](FakeSession& s) {
    if (s.index() == 0) {
      s.Send("* BYE [UNAVAILABLE] Too many connections, try again in 1 second\r\n");
      return;
    }
    Script([](FakeSession&, const Command&) { return false; })(s);
  });
  started = std::chrono::steady_clock::now();
  mailbox = imap::Mailbox::Open(FakeAccount(crowded.port()), error);
  ASSERT_TRUE(mailbox) << error;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(mailbox->pool().throttleWaits(), 1u);

  // A server that stays busy longer than the account allows: the caller gets a transient failure.
  FakeImapServer busy(Script([](FakeSession& s, const Command& c) {
    if (c.verb != "UID FETCH") return false;
    s.Send(c.tag + " NO [LIMIT] Request is throttled. Suggested backoff time: 3 seconds\r\n");
    return true;
  }));
  imap::Account account = FakeAccount(busy.port());
  account.maxThrottleWaitSeconds = 2;
  mailbox = imap::Mailbox::Open(account, error);
  ASSERT_TRUE(mailbox) << error;
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(mailbox->ReadItem("INBOX", 7, 1, item, error));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_NE(error.find("0x80040115"), std::string::npos) << error;
  EXPECT_NE(error.find("throttled"), std::string::npos) << error;
}

TEST(ImapFakeServer, RefusedLogonsSayWhyWithoutTheSecret) {
  FakeImapServer server([](FakeSession& s) {
    Serve(s, [](FakeSession& session, const Command& c) {
      session.Send(c.tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
      return true;
    });
  });
  std::string error;
  EXPECT_FALSE(imap::Mailbox::Open(FakeAccount(server.port()), error));
  EXPECT_NE(error.find("0x80040111"), std::string::npos) << error;
  EXPECT_NE(error.find("AUTHENTICATIONFAILED"), std::string::npos) << error;
  ExpectNoSecret(error);
}

TEST(ImapFakeServer, XOAuth2SendsTheTokenOfTheCommandAndEndsARefusal) {
  std::atomic<int> attempts{0};
  std::string seen;
  std::mutex lock;
  FakeImapServer server([&](FakeSession& s) {
    Serve(s, [&](FakeSession& session, const Command& c) {
      if (c.verb != "AUTHENTICATE") return false;
      std::string encoded = c.line.substr(c.line.rfind(' ') + 1), decoded;
      corpus::DecodeBase64(encoded, decoded);
      {
        std::lock_guard<std::mutex> guard(lock);
        seen = decoded;
      }
      if (attempts++ < 2) {
        // The refusal of RFC 7628: a challenge with the reason, answered by an empty line.
        session.Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n");
        std::string empty;
        if (!session.ReadLine(empty) || !empty.empty()) return false;
        session.Send(c.tag + " NO [AUTHENTICATIONFAILED] Invalid token\r\n");
      } else {
        session.Send(c.tag + " OK Logged in\r\n");
      }
      return true;
    });
  });
  imap::Account account = FakeAccount(server.port());
  account.mechanism = imap::AuthMechanism::XOAuth2;
  account.password.clear();
  account.mailbox = "shared@qv.test";
  account.tokenCommand = "printf '%s\\n' " + kToken;
  std::string error;
  // Refused twice: once with the token, once with a token asked anew.
  EXPECT_FALSE(imap::Mailbox::Open(account, error));
  EXPECT_EQ(attempts, 2);
  EXPECT_NE(error.find("0x80040111"), std::string::npos) << error;
  ExpectNoSecret(error);
  ASSERT_TRUE(imap::Mailbox::Open(account, error)) << error;
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(seen, "user=shared@qv.test\x01" "auth=Bearer " + kToken + "\x01\x01");

  account.tokenCommand = "false";
  EXPECT_FALSE(imap::Mailbox::Open(account, error));
  EXPECT_NE(error.find("token command false failed (exit status 1)"), std::string::npos) << error;
}

TEST(ImapFakeServer, NoLogonWithoutTheProtectionAsked) {
  std::atomic<bool> authenticated{false};
  FakeImapServer server([&](FakeSession& s) {
    Serve(s, [&](FakeSession& session, const Command& c) {
      if (c.verb == "AUTHENTICATE") authenticated = true;
      session.Send(c.tag + " OK\r\n");
      return true;
    }, "IMAP4rev1 SASL-IR AUTH=PLAIN");  // no STARTTLS
  });
  imap::Account account = FakeAccount(server.port());
  account.security = imap::Security::StartTls;
  std::string error;
  EXPECT_FALSE(imap::Mailbox::Open(account, error));
  EXPECT_NE(error.find("does not offer STARTTLS"), std::string::npos) << error;
  // Implicit TLS to a server that speaks plain IMAP: the handshake fails, nothing is sent.
  account.security = imap::Security::ImplicitTls;
  EXPECT_FALSE(imap::Mailbox::Open(account, error));
  EXPECT_FALSE(authenticated);
  ExpectNoSecret(error);
}

// An APPEND whose connection is lost before its answer may or may not have stored the message.
// Before the append goes again the server is asked for a copy by the message's stamp, else its
// message id (a header search, then the exact field of each candidate): a copy there ends the
// append as done, none lets it go again, and a message with neither is not sent twice.
TEST(ImapFakeServer, AnAppendWhoseAnswerWasLostIsLookedForBeforeItGoesAgain) {
  struct Case {
    const char* name;
    std::string stamp, messageId;
    std::string searchAnswer;  // the untagged answer to UID SEARCH
    std::string storedHeader;  // the header fields of the candidate the search names
    bool ok;
    int appends;
    uint32_t uid;  // of the item after the append
  };
  const Case cases[] = {
      {"the stamped copy is there", "01022024101500Hello", "", "* SEARCH 9", "X-RidadoID: 01022024101500Hello", true,
       1, 9},
      {"the server holds none", "01022024101500Hello", "", "* SEARCH", "", true, 2, 12},
      {"the search finds only a longer stamp", "01022024101500Hello", "", "* SEARCH 9",
       "X-RidadoID: 01022024101500Hello again", true, 2, 12},
      {"the copy is found by its message id", "", "<m7@qv.test>", "* SEARCH 9", "Message-ID: <m7@qv.test>", true, 1, 9},
      {"neither a stamp nor a message id", "", "", "* SEARCH", "", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> appends{0};
    std::mutex lock;
    std::vector<std::string> searches;
    FakeImapServer server(Script([&](FakeSession& s, const Command& cmd) {
      if (cmd.verb == "APPEND") {
        s.Send("+ go\r\n");
        const size_t open = cmd.line.rfind('{');
        std::string literal;
        if (open == std::string::npos || !s.ReadBytes(std::stoul(cmd.line.substr(open + 1)), literal)) return false;
        std::string rest;
        s.ReadLine(rest);
        if (appends.fetch_add(1) == 0) return false;  // stored or not: the answer never comes
        s.Send(cmd.tag + " OK [APPENDUID 7 12] done\r\n");
        return true;
      }
      if (cmd.verb == "UID SEARCH") {
        std::lock_guard<std::mutex> guard(lock);
        searches.push_back(cmd.line);
        s.Send(c.searchAnswer + "\r\n" + cmd.tag + " OK done\r\n");
        return true;
      }
      if (cmd.verb == "UID FETCH") {
        const std::string fields = c.storedHeader + "\r\n\r\n";
        s.Send("* 1 FETCH (UID 9 RFC822.SIZE 100 FLAGS (\\Seen) INTERNALDATE \"17-Dec-2026 10:00:00 +0000\" "
               "BODY[HEADER.FIELDS (X-RIDADOID MESSAGE-ID)] {" +
               std::to_string(fields.size()) + "}\r\n" + fields + ")\r\n" + cmd.tag + " OK done\r\n");
        return true;
      }
      return false;
    }));
    std::string error;
    auto mailbox = imap::Mailbox::Open(FakeAccount(server.port()), error);
    ASSERT_TRUE(mailbox) << error;
    mapi::ItemMessage message;
    message.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Hello");
    message.data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
    message.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body");
    if (!c.messageId.empty()) message.data.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode(c.messageId);
    if (!c.stamp.empty()) {
      message.names[0x8001] = mime::RidadoIdPropertyName();
      message.data.props[mapi::MakeTag(0x8001, mapi::PT_UNICODE)] = mapi::PropValue::Unicode(c.stamp);
    }
    imap::Item appended;
    EXPECT_EQ(mailbox->AppendItem("INBOX", message, imap::AppendOptions(), &appended, error), c.ok) << error;
    EXPECT_EQ(appends.load(), c.appends);
    EXPECT_EQ(appended.uid, c.uid);
    std::lock_guard<std::mutex> guard(lock);
    if (c.stamp.empty() && c.messageId.empty()) {
      EXPECT_TRUE(searches.empty());
      EXPECT_NE(error.find("may or may not have been stored"), std::string::npos) << error;
    } else {
      ASSERT_EQ(searches.size(), 1u);
      EXPECT_NE(searches[0].find(c.stamp.empty() ? "Message-ID" : "X-RidadoID"), std::string::npos) << searches[0];
    }
  }
}

// Appends to one folder from many threads go to the server together, several messages in one
// APPEND, each getting its own UID from the answer; a batch the server refuses is sent again
// message by message, so that only the message the server will not take fails.
TEST(ImapFakeServer, AppendsToOneFolderGoTogetherAndARefusedBatchGoesAgainAlone) {
  std::mutex lock;
  std::vector<int> batchSizes;
  uint32_t nextUid = 1;
  FakeImapServer server([&](FakeSession& s) {
    Serve(s,
          [&](FakeSession& session, const Command& c) {
            if (c.verb == "AUTHENTICATE") {
              session.Send(c.tag + " OK Logged in\r\n");
              return true;
            }
            if (c.verb != "APPEND") return false;
            // Every literal of the command ({n+} needs no go-ahead), then the rest of its line.
            std::string line = c.line;
            int messages = 0;
            bool refused = false;
            while (line.size() > 3 && line.back() == '}') {
              const size_t open = line.rfind('{');
              if (line[line.size() - 2] != '+') session.Send("+ go\r\n");  // a literal that waits for it
              std::string literal;
              if (!session.ReadBytes(std::stoul(line.substr(open + 1)), literal)) return false;
              refused = refused || literal.find("Refuse me") != std::string::npos;
              ++messages;
              if (!session.ReadLine(line)) return false;
            }
            std::lock_guard<std::mutex> guard(lock);
            batchSizes.push_back(messages);
            if (refused) {
              session.Send(c.tag + " NO message refused\r\n");
              return true;
            }
            const uint32_t first = nextUid;
            nextUid += uint32_t(messages);
            session.Send(c.tag + " OK [APPENDUID 7 " + std::to_string(first) +
                         (messages > 1 ? ":" + std::to_string(nextUid - 1) : "") + "] done\r\n");
            return true;
          },
          "IMAP4rev1 SASL-IR AUTH=PLAIN NAMESPACE UIDPLUS MULTIAPPEND LITERAL+");
  });
  std::string error;
  imap::Account account = FakeAccount(server.port(), 5);
  account.maxThrottleWaitSeconds = 0;
  auto mailbox = imap::Mailbox::Open(account, error);
  ASSERT_TRUE(mailbox) << error;
  constexpr int kThreads = 24;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, -1);
  std::vector<uint32_t> uids(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      mapi::ItemMessage message;
      message.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(i == 5 ? "Refuse me" : "Hello " + std::to_string(i));
      message.data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      message.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode(std::string(2000, 'x'));
      imap::Item appended;
      ok[i] = mailbox->AppendItem("INBOX", message, imap::AppendOptions(), &appended, errors[i]) ? 1 : 0;
      uids[i] = appended.uid;
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> distinct;
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ok[i], i == 5 ? 0 : 1) << errors[i];
    if (i != 5) {
      EXPECT_NE(uids[i], 0u);
      distinct.insert(uids[i]);
    }
  }
  EXPECT_EQ(distinct.size(), size_t(kThreads - 1)) << "two messages got one UID";
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_GT(*std::max_element(batchSizes.begin(), batchSizes.end()), 1) << "no two appends went together";
  int stored = 0;
  for (int size : batchSizes) stored += size;
  EXPECT_GE(stored, kThreads);  // a refused batch's messages went again alone
}

}  // namespace
