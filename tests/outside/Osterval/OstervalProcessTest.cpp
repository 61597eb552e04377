// The delegate-rights program Osterval as a real process in a private program folder, driven through
// its protocol, against the private Dovecot that ./test.sh starts (tests that need the server skip
// without it). The user "frieda@qv.test" is these tests' own: no corpus load grants the
// administrator access to her mailbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include "common/office365/OstervalProtocol.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Protect.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/ImapClient.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Office365MBDelegateRights1234Ridado";
constexpr char kDelegateTestUser[] = "frieda@qv.test";

using testing_support::Env;

// A mailbox reply as key/value blocks; an error reply as its text.
struct Reply {
  std::vector<std::map<std::string, std::string>> blocks;
  std::string error;
};

class OstervalProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win::CopyFile(QV_OSTERVAL_PROGRAM, program_ / "Osterval", false));
    ASSERT_EQ(::chmod((program_ / "Osterval").c_str(), 0755), 0);
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    admin_ = Env("QV_IMAP_ADMIN");
    adminPassword_ = Env("QV_IMAP_ADMIN_PASSWORD");
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    for (std::string address, password; users >> address >> password;) passwords_[address] = password;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  void NeedServer() {
    if (server_.empty() || Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    ASSERT_FALSE(admin_.empty());
    ASSERT_NE(admin_.find('@'), std::string::npos) << "the administrator's name has no @: " << admin_;
    ASSERT_TRUE(passwords_.count(kDelegateTestUser)) << "the server lacks " << kDelegateTestUser;
  }

  // Starts Osterval from the private program folder, its standard error into a file, and waits for
  // its window.
  void Start(const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    pid_ = Spawn(env);
    ASSERT_GT(pid_, 0);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!win::FindWindowByTitle(kTitle)) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "Osterval's window does not come";
      int status = 0;
      ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "Osterval ended at its start";
      win::PumpingSleep(20);
    }
  }
  int Spawn(const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = program_ / "Osterval";
    std::vector<char*> argv{program.data(), nullptr};
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }
  std::string stderrFile() const { return scratch_ / "osterval.stderr"; }

  bool Send(uintptr_t code, const std::vector<uint8_t>& payload = {10, 0, 0, 0}) {
    win::HWND window = win::FindWindowByTitle(kTitle);
    win::LRESULT result = 0;
    return window && win::SendCopyData(window, code, payload.data(), uint32_t(payload.size()), &result);
  }
  Reply ReadReply() {
    Reply reply;
    std::vector<std::string> lines;
    win::Status status = osterval::ReadReplyFile(lines);
    osterval::DeleteReplyFile();
    if (!status) {
      reply.error = "(no reply file: " + status.text + ")";
      return reply;
    }
    if (!lines.empty() && lines[0].rfind("<<DATABASE>>", 0) != 0) {
      for (auto& l : lines) reply.error += l;
      return reply;
    }
    for (const std::string& line : lines) {
      size_t close = line.find(">>");
      if (line.rfind("<<DATABASE>>", 0) == 0) reply.blocks.emplace_back();
      if (line.rfind("<<", 0) != 0 || close == std::string::npos) {
        reply.error = "malformed line: " + line;
        return reply;
      }
      reply.blocks.back()[line.substr(2, close - 2)] = line.substr(close + 2);
    }
    return reply;
  }
  // A session open as the client makes it; the reply's error text ("" when open).
  std::string Open(const std::string& user, const std::string& password, const std::string& server) {
    osterval::Request request{user, password, server, true};
    win::Status written = osterval::WriteRequestFile(request);
    if (!written) return "(request not written: " + written.text + ")";
    bool sent = Send(2068);
    osterval::DeleteRequestFile();
    if (!sent) return "(2068 not handled)";
    return ReadReply().error;
  }
  std::string Change(uintptr_t code, const std::string& mailbox, const std::string& delegate) {
    std::vector<uint8_t> pair;
    EXPECT_TRUE(osterval::EncodeNamePair(mailbox, delegate, pair));
    if (!Send(code, pair)) return "(not handled)";
    return ReadReply().error;
  }

  // What the administrator's logon for the mailbox can do: the folders it lists and whether
  // SELECT INBOX works.
  void AdministratorSees(const std::string& mailbox, std::set<std::string>& folders, bool& selects) {
    corpus::ImapClient imap;
    ASSERT_TRUE(imap.Connect(Env("QV_IMAP_HOST").empty() ? "127.0.0.1" : Env("QV_IMAP_HOST"),
                             uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str())), 30))
        << imap.Error();
    ASSERT_TRUE(imap.AuthenticatePlain(mailbox, admin_, adminPassword_)) << imap.Error();
    corpus::ImapResponse r;
    folders.clear();
    ASSERT_TRUE(imap.Command("LIST \"\" \"*\"", r)) << imap.Error();
    for (const std::string& line : r.untagged)
      if (line.rfind("* LIST ", 0) == 0 && line.find("Public Folders") == std::string::npos &&
          line.find("\\Noselect") == std::string::npos)
        folders.insert(line.substr(line.rfind(' ') + 1));
    selects = imap.Command("SELECT INBOX", r);
    imap.Logout();
  }

  // Every file Osterval could have written (program folder, configuration, its standard error).
  void ExpectSecretNowhere(const std::string& secret) {
    for (const std::string& root : {program_.path(), config_.path(), scratch_.path()})
      for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
          EXPECT_EQ(testing_support::ReadTextFile(entry.path()).find(secret), std::string::npos) << entry.path() << " holds the password";
        }
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir scratch_;
  std::string server_, admin_, adminPassword_;
  std::map<std::string, std::string> passwords_;
  int pid_ = -1;
};

TEST_F(OstervalProcess, OpenChecksThePasswordAndTheListGivesEveryMailbox) {
  ASSERT_NO_FATAL_FAILURE(NeedServer());
  if (IsSkipped()) return;
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  ASSERT_NO_FATAL_FAILURE(Start());
  // One instance: a second start ends at once, quietly.
  int second = Spawn({"XDG_RUNTIME_DIR=" + runtime_.path(), "XDG_CONFIG_HOME=" + config_.path()});
  int status = -1;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string wrong = adminPassword_ + "Wr0ng";
  std::string refused = Open(admin_, wrong, server_);
  EXPECT_EQ(refused, "The user name or password is wrong.");
  ASSERT_TRUE(Send(2057));
  EXPECT_EQ(ReadReply().error, "No session is open.") << "a refused open left a session";

  ASSERT_EQ(Open(admin_, adminPassword_, server_), "");
  ASSERT_TRUE(Send(2057));
  Reply list = ReadReply();
  ASSERT_EQ(list.error, "");
  std::set<std::string> listed, expected;
  for (auto& [address, password] : passwords_) expected.insert(address);
  std::set<std::string> guids;
  int archives = 0;
  for (auto& block : list.blocks) {
    const std::string address = block["WindowsEmailAddress"];
    listed.insert(address);
    EXPECT_EQ(block.size(), 6u) << address;
    EXPECT_FALSE(block["DATABASE"].empty());
    EXPECT_EQ(block["DisplayName"], address.substr(0, address.find('@')));
    EXPECT_FALSE(block["LegacyExchangeDN"].empty());
    win::Guid guid;
    EXPECT_TRUE(win::ParseGuidText("{" + block["ExchangeGuid"] + "}", guid)) << block["ExchangeGuid"];
    guids.insert(block["ExchangeGuid"]);
    // The small corpus gives its users archive folders; the delegate-rights user has none.
    if (address == kDelegateTestUser) {
      EXPECT_EQ(block["ArchiveDatabase"], "");
    }
    archives += block["ArchiveDatabase"].empty() ? 0 : 1;
  }
  // Other tests add users of their own to the server meanwhile: those of the users file are all there.
  for (const std::string& address : expected) EXPECT_TRUE(listed.count(address)) << address;
  EXPECT_GT(archives, 0);
  EXPECT_EQ(guids.size(), list.blocks.size()) << "two mailboxes share a GUID";
  // The list is the same the next time (the GUIDs stay) for the users of the users file; users
  // other tests added (and give archives) meanwhile may come on top, in their own places, or be
  // gone again, and a user into whose mailbox another test put archive folders meanwhile shows its
  // archive now.
  ASSERT_TRUE(Send(2057));
  Reply again = ReadReply();
  std::map<std::string, std::map<std::string, std::string>> againByAddress;
  for (auto& block : again.blocks) againByAddress[block["WindowsEmailAddress"]] = block;
  for (auto& block : list.blocks) {
    if (expected.count(block["WindowsEmailAddress"]) == 0) continue;
    const auto found = againByAddress.find(block["WindowsEmailAddress"]);
    ASSERT_NE(found, againByAddress.end()) << block["WindowsEmailAddress"] << " is gone from the second list";
    std::map<std::string, std::string> second = found->second;
    if (block["ArchiveDatabase"].empty()) second["ArchiveDatabase"] = "";
    EXPECT_EQ(second, block);
  }

  // 2070 ends the session.
  ASSERT_TRUE(Send(2070));
  ASSERT_TRUE(Send(2057));
  EXPECT_EQ(ReadReply().error, "No session is open.");

  ExpectSecretNowhere(adminPassword_);
  ExpectSecretNowhere(wrong);
}

TEST_F(OstervalProcess, FullAccessIsGrantedAndRemovedOnTheServer) {
  ASSERT_NO_FATAL_FAILURE(NeedServer());
  if (IsSkipped()) return;
  // The list-and-grant below reaches the users of every test running beside this one (MailUsers.h).
  const testing_support::ServerRightsLock grantingAll(true);
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Open(admin_, adminPassword_, server_), "");
  std::set<std::string> folders;
  bool selects = true;
  ASSERT_NO_FATAL_FAILURE(AdministratorSees(kDelegateTestUser, folders, selects));
  ASSERT_FALSE(selects) << "the administrator has access to " << kDelegateTestUser << " before any grant";

  ASSERT_EQ(Change(2064, kDelegateTestUser, admin_), "");
  ASSERT_NO_FATAL_FAILURE(AdministratorSees(kDelegateTestUser, folders, selects));
  EXPECT_TRUE(selects);
  EXPECT_TRUE(folders.count("Drafts") && folders.count("INBOX")) << ::testing::PrintToString(folders);

  ASSERT_EQ(Change(2065, kDelegateTestUser, admin_), "");
  ASSERT_NO_FATAL_FAILURE(AdministratorSees(kDelegateTestUser, folders, selects));
  EXPECT_FALSE(selects);
  EXPECT_FALSE(folders.count("Drafts")) << ::testing::PrintToString(folders);

  // 2071: the list, with full access to each mailbox for the session's user.
  ASSERT_TRUE(Send(2071));
  Reply list = ReadReply();
  ASSERT_EQ(list.error, "");
  EXPECT_GE(list.blocks.size(), passwords_.size());
  ASSERT_NO_FATAL_FAILURE(AdministratorSees(kDelegateTestUser, folders, selects));
  EXPECT_TRUE(selects);
  ASSERT_EQ(Change(2065, kDelegateTestUser, admin_), "");
  ASSERT_NO_FATAL_FAILURE(AdministratorSees(kDelegateTestUser, folders, selects));
  EXPECT_FALSE(selects);

  EXPECT_EQ(Change(2064, "nobody@qv.test", admin_), "The mailbox nobody@qv.test is not on the mail server.");
  ExpectSecretNowhere(adminPassword_);
}

TEST_F(OstervalProcess, AStopEndsALongList) {
  ASSERT_NO_FATAL_FAILURE(NeedServer());
  if (IsSkipped()) return;
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  // Each mailbox takes 3 s: the whole list would take more than 20.
  ASSERT_NO_FATAL_FAILURE(Start({"QV_OSTERVAL_STEP_DELAY_MS=3000"}));
  ASSERT_EQ(Open(admin_, adminPassword_, server_), "");
  const auto started = std::chrono::steady_clock::now();
  // The list runs on a thread of its own, as the client's worker sends it; the stop comes from
  // this thread, repeated until the list returns (one sent before the list began is forgotten).
  std::future<bool> fetch = std::async(std::launch::async, [this] { return Send(2057); });
  while (fetch.wait_for(100ms) != std::future_status::ready) ASSERT_TRUE(Send(2069));
  ASSERT_TRUE(fetch.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  Reply reply = ReadReply();
  EXPECT_TRUE(reply.blocks.empty());
  EXPECT_EQ(reply.error, "Stopped by the user.");
}

// What Osterval refuses, with the text it answers; none of these needs the mail server.
TEST_F(OstervalProcess, RefusesMalformedRequestsAndUnbuiltProviders) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Servers of Exchange Online: the provider is not built.
  for (const char* server : {"outlook.office365.com", "https://outlook.office365.com", "https://outlook.office.de",
                             "https://partner.outlook.cn", "ps.outlook.com"})
    EXPECT_EQ(Open("admin@contoso.com", "Pa55 word ", server), "The Exchange Online provider is not part of this build.")
        << server;
  // A server without a section of its own is never contacted.
  EXPECT_EQ(Open("admin@contoso.com", "secret", "mail.example.org"),
            "No delegate-rights provider is set up for the server mail.example.org (see Osterval.ini).");

  // Request files the client never writes.
  const std::string sealed = "QVPROT1:" + win::ProtectText("Pa55word");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"three lines", "admin@qv.test\r\r\n" + sealed + "\r\r\nhost/PowerShell-LiveID\r\r\n"},
      {"password in the clear", "admin@qv.test\r\r\nPa55word\r\r\nhost/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"LF inside the user", "admin\n@qv.test\r\r\n" + sealed + "\r\r\nhost/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"plain LF line ends", "admin@qv.test\n" + sealed + "\nhost/PowerShell-LiveID\nBasic\n"},
      {"server with a blank", "admin@qv.test\r\r\n" + sealed + "\r\r\nho st/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"unknown endpoint", "admin@qv.test\r\r\n" + sealed + "\r\r\nhost/Shell\r\r\nBasic\r\r\n"},
  };
  ASSERT_TRUE(osterval::EnsureRequestFolder());
  for (const Case& c : cases) {
    osterval::DeleteRequestFile();
    int fd = ::open(osterval::GetRequestFilePath().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    ::close(fd);
    ASSERT_TRUE(Send(2068));
    Reply reply = ReadReply();
    EXPECT_FALSE(reply.error.empty()) << c.what;
    EXPECT_EQ(reply.error.find("Pa55word"), std::string::npos) << c.what;
    EXPECT_FALSE(win::PathExists(osterval::GetRequestFilePath())) << c.what << ": the request file stays";
  }
  // No request file at all.
  ASSERT_TRUE(Send(2068));
  EXPECT_FALSE(ReadReply().error.empty());

  // A name pair of the wrong size or layout.
  std::vector<uint8_t> pair;
  ASSERT_TRUE(osterval::EncodeNamePair("anna@qv.test", "admin@qv.test", pair));
  std::vector<uint8_t> shortPair(pair.begin(), pair.begin() + 100), noDelegate(2048, 0);
  noDelegate[0] = 'a';
  for (const auto& payload : {shortPair, noDelegate}) {
    ASSERT_TRUE(Send(2064, payload));
    EXPECT_FALSE(ReadReply().error.empty());
  }
  // A well-formed pair without a session.
  ASSERT_TRUE(Send(2065, pair));
  EXPECT_EQ(ReadReply().error, "No session is open.");
  ExpectSecretNowhere("Pa55word");
  ExpectSecretNowhere("Pa55 word ");
}

}  // namespace
