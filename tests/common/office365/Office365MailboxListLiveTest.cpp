// The restore console's mailbox-list client against the real delegate-rights program Osterval and
// the private Dovecot that ./test.sh starts (skipped without it). The client starts Osterval from
// a private program folder itself; Osterval's command log shows what reached it, in order, with
// the code as dwData and as wParam.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/office365/OstervalProtocol.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/ImapClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user whose address has its "@" at position 1: its GUID address keeps the whole address.
constexpr char kShortUser[] = "q@qv.test";
constexpr char kShortUserPassword[] = "pwShortUser7";
// The delegate-rights tests' user: never given an archive.
constexpr char kNoArchiveUser[] = "frieda@qv.test";

using testing_support::Env;

// The rows of the one "Office 365" entry, in list order.
std::vector<const ST_MAILBOX_DETAIL*> RowsOf(const ExchangeList& list) {
  std::vector<const ST_MAILBOX_DETAIL*> rows;
  EXPECT_EQ(list.size(), 1u);
  if (list.empty()) return rows;
  EXPECT_EQ(list.front()->strName, "Office 365");
  for (const auto& row : list.front()->mailboxes) rows.push_back(row.get());
  return rows;
}

class Prompts : public IOstervalPrompts {
 public:
  bool answer = false;
  std::vector<std::string> messages, questions;
  void ShowOstervalMessage(const std::string& text) override { messages.push_back(text); }
  bool AskOstervalConfirmation(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
};

class Office365MailboxListLive : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    admin_ = Env("QV_IMAP_ADMIN");
    adminPassword_ = Env("QV_IMAP_ADMIN_PASSWORD");
    if (server_.empty() || Env("QV_IMAP_PORT").empty() || admin_.empty())
      GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    ASSERT_TRUE(win::CopyFile(QV_OSTERVAL_PROGRAM, program_ / kOstervalProgramName, false));
    ASSERT_EQ(::chmod((program_ / kOstervalProgramName).c_str(), 0755), 0);
    ::setenv("QV_OSTERVAL_COMMAND_LOG", commandLog().c_str(), 1);
  }
  void TearDown() override {
    if (win::HWND window = win::FindWindowByTitle(kOstervalWindowTitle)) {
      if (const int pid = win::GetWindowProcessId(window); pid > 0) ::kill(pid, SIGTERM);
    }
    ::unsetenv("QV_OSTERVAL_COMMAND_LOG");
    ::unsetenv("QV_OSTERVAL_STEP_DELAY_MS");
  }

  std::string commandLog() const { return scratch_ / "commands.log"; }
  // The codes that reached Osterval; each line must carry the code as wParam and four bytes.
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> codes;
    std::istringstream lines(testing_support::ReadTextFile(commandLog()));
    for (unsigned long long code, wParam, bytes; lines >> code >> wParam >> bytes;) {
      EXPECT_EQ(wParam, code);
      EXPECT_EQ(bytes, 4u) << code;
      codes.push_back(uint32_t(code));
    }
    return codes;
  }
  // The request file goes on every path; the reply file is taken by the client.
  void ExpectNoFilesLeft() {
    EXPECT_FALSE(win::PathExists(osterval::GetRequestFilePath()));
    EXPECT_FALSE(win::PathExists(osterval::GetReplyFilePath()));
  }
  void ExpectPasswordNowhere(const std::string& secret) {
    for (const std::string& root : {program_.path(), config_.path(), scratch_.path()})
      for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
          EXPECT_EQ(testing_support::ReadTextFile(entry.path()).find(secret), std::string::npos) << entry.path() << " holds the password";
        }
  }

  // The user whose address has its "@" at position 1, added to the server once.
  void EnsureShortUser() { testing_support::EnsureTestMailUser({kShortUser, kShortUserPassword}); }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir scratch_;
  std::string server_, admin_, adminPassword_;
  Prompts prompts_;
};

TEST_F(Office365MailboxListLive, EveryMailboxWithItsArchiveRowFirstAndItsGuidAddress) {
  ASSERT_NO_FATAL_FAILURE(EnsureShortUser());
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  std::map<std::string, std::string> users;  // the server's users as the test set-up made them
  std::ifstream usersFile(Env("QV_IMAP_USERS_FILE"));
  for (std::string address, password; usersFile >> address >> password;) users[address] = password;
  users[kShortUser] = kShortUserPassword;
  ASSERT_TRUE(users.count(kNoArchiveUser));

  ExchangeList list;
  std::string error;
  {
    COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole, &prompts_);
    // The page resets before a fetch (nothing runs yet: nothing is sent) and after it.
    EXPECT_FALSE(fetcher.ResetOffice365MailboxFetcher());
    ASSERT_TRUE(fetcher.FetchOffice365Mailboxes(admin_, adminPassword_, error, list, nullptr, 0, server_, true))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(fetcher.ResetOffice365MailboxFetcher());
  }
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{2070, 2068, 2057, 2066, 2067, 2066, 2067}));
  EXPECT_TRUE(prompts_.questions.empty()) << "without a parent window nobody is asked";
  ExpectNoFilesLeft();
  ExpectPasswordNowhere(adminPassword_);

  const std::vector<const ST_MAILBOX_DETAIL*> rows = RowsOf(list);
  std::map<std::string, const ST_MAILBOX_DETAIL*> primaries;
  int archives = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ST_MAILBOX_DETAIL& row = *rows[i];
    const std::string& address = row.strEmailAddress;
    SCOPED_TRACE(row.strDisplayName);
    const size_t at = address.find('@');
    ASSERT_NE(at, std::string::npos);
    // The Exchange GUID and the address's domain, or "@" and the whole address when the "@"
    // stands at position 0 or 1.
    const std::string suffix = at >= 2 ? address.substr(at) : "@" + address;
    ASSERT_GT(row.strGuidAddress.size(), suffix.size());
    EXPECT_EQ(row.strGuidAddress.substr(row.strGuidAddress.size() - suffix.size()), suffix);
    win::Guid guid;
    EXPECT_TRUE(
        win::ParseGuidText("{" + row.strGuidAddress.substr(0, row.strGuidAddress.size() - suffix.size()) + "}", guid))
        << row.strGuidAddress;
    EXPECT_FALSE(row.strLegacyDN.empty());
    EXPECT_EQ(row.strTypedAddress + row.strReserved5 + row.strReserved8 + row.strMailboxJobs, "");
    EXPECT_EQ(row.nHasArchive, 0);
    if (row.strDisplayName.rfind("(Archive) - ", 0) == 0) {
      // An archive row stands right before its mailbox and names the address again in field 7.
      ++archives;
      EXPECT_EQ(row.strMailboxKind, address);
      ASSERT_LT(i + 1, rows.size());
      const ST_MAILBOX_DETAIL& next = *rows[i + 1];
      EXPECT_EQ("(Archive) - " + next.strDisplayName, row.strDisplayName);
      EXPECT_EQ(next.strEmailAddress, address);
      EXPECT_EQ(next.strLegacyDN, row.strLegacyDN);
      EXPECT_EQ(next.strGuidAddress, row.strGuidAddress);
    } else {
      EXPECT_EQ(row.strMailboxKind, "");
      EXPECT_EQ(row.strDisplayName, address.substr(0, at));
      EXPECT_TRUE(primaries.emplace(address, &row).second) << address << " twice";
      const bool archiveBefore = i > 0 && rows[i - 1]->strDisplayName == "(Archive) - " + row.strDisplayName;
      if (address == kNoArchiveUser || address == kShortUser) {
        EXPECT_FALSE(archiveBefore) << address;
      }
    }
  }
  for (const auto& [address, password] : users) EXPECT_TRUE(primaries.count(address)) << address << " not listed";
  EXPECT_GT(archives, 0) << "the corpus users' archives are listed";
  EXPECT_EQ(primaries.at(kShortUser)->strGuidAddress.substr(36), "@q@qv.test");
}

TEST_F(Office365MailboxListLive, TheProgramsErrorReplyIsTheErrorText) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  const std::string wrong = adminPassword_ + "Wr0ng";
  {
    COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole, &prompts_);
    ExchangeList list;
    std::string error;
    // The open is refused: no list is asked for, and the program's text is the error text.
    EXPECT_FALSE(fetcher.FetchOffice365Mailboxes(admin_, wrong, error, list, &prompts_, 1, server_, true));
    EXPECT_EQ(error, "The user name or password is wrong.");
    EXPECT_TRUE(list.empty());
    ExpectNoFilesLeft();
    EXPECT_TRUE(prompts_.questions.empty());

    // A list reply that is an error text (no session now): nothing is added, the text is the
    // program's.
    error.clear();
    ASSERT_TRUE(fetcher.RequestOffice365MailboxList(nullptr, 0));
    EXPECT_EQ(fetcher.ParseOffice365MailboxReply(admin_, error, list), 0);
    EXPECT_EQ(error, "No session is open.");
    EXPECT_TRUE(list.empty());
    ExpectNoFilesLeft();
  }
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{2070, 2068, 2057, 2066, 2067}));
  ExpectPasswordNowhere(wrong);
}

TEST_F(Office365MailboxListLive, TheManualWayGivesTheSignedInUsersRowsWithoutAList) {
  prompts_.answer = true;  // "Would you wish to add mailbox manually?" Yes
  ExchangeList list;
  std::string error;
  {
    COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole, &prompts_);
    ASSERT_TRUE(fetcher.FetchOffice365Mailboxes(admin_, adminPassword_, error, list, &prompts_, 1, server_, false))
        << error;
    EXPECT_EQ(fetcher.GetSkipFetch(), 0) << "the manual flag lives for one fetch";
  }
  EXPECT_EQ(prompts_.questions.size(), 1u);
  EXPECT_TRUE(prompts_.messages.empty());
  // Neither 2057 nor 2071: the user chose to add mailboxes himself.
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{2070, 2068, 2066, 2067}));
  const std::vector<const ST_MAILBOX_DETAIL*> rows = RowsOf(list);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->strDisplayName, admin_);
  EXPECT_EQ(rows[0]->strEmailAddress, admin_);
  EXPECT_EQ(rows[1]->strDisplayName, "(Archive) - " + admin_);
  EXPECT_EQ(rows[1]->strEmailAddress, admin_);
  // The archive row names its owner, as a fetched archive row does; the mailbox row names none.
  EXPECT_EQ(GetArchiveOwner(*rows[0]), "");
  EXPECT_EQ(GetArchiveOwner(*rows[1]), admin_);
  for (const auto& row : rows) EXPECT_EQ(row->strGuidAddress + row->strLegacyDN, "");
  ExpectNoFilesLeft();
}

TEST_F(Office365MailboxListLive, AStopFromThePageEndsTheListAndItsTextIsTheError) {
  // The listing must not meet a user another test is adding (MailUsers.h).
  const testing_support::ServerUserListLock listing;
  // Each mailbox takes 3 s on the program's side: the whole list would take far longer.
  ::setenv("QV_OSTERVAL_STEP_DELAY_MS", "3000", 1);
  COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole, &prompts_);
  ExchangeList list;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  // The fetch runs on the page's worker; the stop comes from the page's thread once the program
  // has the list command, again until the fetch returns.
  std::future<bool> fetch = std::async(std::launch::async, [&] {
    return fetcher.FetchOffice365Mailboxes(admin_, adminPassword_, error, list, nullptr, 0, server_, true);
  });
  while (fetch.wait_for(100ms) != std::future_status::ready) {
    const std::vector<uint32_t> sofar = Commands();
    if (std::find(sofar.begin(), sofar.end(), 2057u) != sofar.end()) fetcher.SendOstervalRequest2069();
  }
  EXPECT_FALSE(fetch.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(error, "Stopped by the user.");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(fetcher.GetSkipFetch(), 0) << "the manual flag lives for one fetch";
  ExpectNoFilesLeft();

  // 2070, 2068, the list, and the stops that came while the list ran.
  const std::vector<uint32_t> codes = Commands();
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 3), (std::vector<uint32_t>{2070, 2068, 2057}));
  for (size_t i = 3; i < codes.size(); ++i) EXPECT_EQ(codes[i], 2069u) << i;
}

}  // namespace
