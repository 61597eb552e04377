#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/office365/OstervalProtocol.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;
using testing_support::WriteFileText;

// One mailbox record as "display|legacy DN|address|GUID address|kind|archive flag".
std::vector<std::string> Rows(const ExchangeList& list) {
  std::vector<std::string> rows;
  for (const auto& entry : list) {
    EXPECT_EQ(entry->strName, "Office 365");
    for (const auto& m : entry->mailboxes)
      rows.push_back(m->strDisplayName + "|" + m->strLegacyDN + "|" + m->strEmailAddress + "|" + m->strGuidAddress +
                     "|" + m->strMailboxKind + "|" + std::to_string(m->nHasArchive));
  }
  return rows;
}

// The delegate-rights program as the client meets it: a window of that title on a thread of its
// own, which records every command, keeps what the request file and name pairs held when they
// arrived, and answers through the reply file.
class FakeOsterval {
 public:
  // What a command does; by default: open, add and remove succeed, a list request gives `mailboxes`.
  std::function<void(uint32_t code)> onCommand;
  std::vector<osterval::MailboxRecord> mailboxes;

  FakeOsterval() {
    std::promise<bool> ready;
    std::future<bool> created = ready.get_future();
    thread_ = win::BeginWorkerThread([this, &ready] {
      Window window(*this);
      const bool ok = window.Create(kOstervalWindowTitle);
      hwnd_ = window.m_hWnd;
      ready.set_value(ok);
      if (!ok) return 1;
      const int code = win::RunMessageLoop();
      window.DestroyWindow();
      return code;
    });
    EXPECT_TRUE(created.get());
  }
  ~FakeOsterval() { Stop(); }

  void Stop() {
    if (!thread_) return;
    win::PostMessage(hwnd_, win::WM_CLOSE, 0, 0);
    thread_->Wait(win::INFINITE);
    thread_.reset();
  }

  std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> hold(lock_);
    return codes_;
  }
  std::optional<osterval::Request> request;                // as read at the last 2068
  std::vector<std::pair<std::string, std::string>> pairs;  // mailbox, delegate of each 2064/2065

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(FakeOsterval& owner) : owner_(owner) {}
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
      if (message == win::WM_CLOSE) win::PostQuitMessage(0);
      if (message != win::WM_COPYDATA) return 0;
      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      EXPECT_EQ(wParam, data->dwData) << "the code goes as wParam as well";
      owner_.Handle(static_cast<uint32_t>(data->dwData), data->lpData, data->cbData);
      return 1;
    }

   private:
    FakeOsterval& owner_;
  };

  void Handle(uint32_t code, const void* data, uint32_t size) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      codes_.push_back(code);
    }
    if (code == kOstervalAddFullAccess || code == kOstervalRemoveFullAccess) {
      std::string mailbox, delegate;
      EXPECT_TRUE(osterval::DecodeNamePair(data, size, mailbox, delegate));
      pairs.emplace_back(mailbox, delegate);
    } else {
      EXPECT_EQ(size, 4u);
      EXPECT_EQ(std::string(static_cast<const char*>(data), size), "\x0A\0\0\0"s) << code;
    }
    if (code == kOstervalOpenSession) {
      osterval::Request read;
      if (osterval::ReadRequestFile(read)) request = read;
    }
    if (onCommand) return onCommand(code);
    if (code == kOstervalOpenSession || code == kOstervalAddFullAccess || code == kOstervalRemoveFullAccess) {
      EXPECT_TRUE(osterval::WriteReplyFile(""));
    } else if (code == kOstervalFetchAllMailboxes || code == kOstervalFetchAndGrantAll) {
      EXPECT_TRUE(osterval::WriteReplyFile(osterval::EncodeMailboxReply(mailboxes)));
    }
  }

  std::unique_ptr<win::CWinThread> thread_;
  win::HWND hwnd_;
  std::mutex lock_;
  std::vector<uint32_t> codes_;
};

class FakePrompts : public IOstervalPrompts {
 public:
  bool answer = false;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  void ShowOstervalMessage(const std::string& text) override { messages.push_back(text); }
  bool AskOstervalConfirmation(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
};

const osterval::MailboxRecord kAnn{"DB1", "Ann", "/o=x/cn=ann", "ann@x.example", "g-1", "ADB1"};
const osterval::MailboxRecord kBob{"DB1", "Bob", "/o=x/cn=bob", "bob@x.example", "g-2", ""};

class Office365MailboxFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileText(program_ / kOstervalProgramName, ""); }

  bool RequestFileRemains() { return win::PathExists(osterval::GetRequestFilePath()); }

  testing_support::ProgramFolderScope program_;
  testing_support::RuntimeFolderScope runtime_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  FakePrompts prompts_;
};

TEST_F(Office365MailboxFetcherTest, ReplyParserTable) {
  const std::string ann =
      "<<DATABASE>>DB1\r\n<<DisplayName>>Ann\r\n<<LegacyExchangeDN>>/o=x/cn=ann\r\n"
      "<<WindowsEmailAddress>>ann@x.example\r\n<<ExchangeGuid>>g-1\r\n<<ArchiveDatabase>>ADB\r\n";
  const std::string bob =
      "<<DATABASE>>DB1\n<<DisplayName>>Bob\n<<WindowsEmailAddress>>bob@x.example\n"
      "<<ExchangeGuid>>g-2\n<<ArchiveDatabase>>\n";
  struct Case {
    const char* label;
    OstervalClientKind kind;
    std::optional<std::string> reply;  // none: no reply file
    int32_t skipFetch;
    int count;
    std::vector<std::string> rows;
    std::string error;
  } cases[] = {
      {"two blocks, signature, CR LF and LF",
       OstervalClientKind::BackupConsole,
       "\xEF\xBB\xBF" + ann + bob,
       0,
       2,
       {"Ann|/o=x/cn=ann|ann@x.example|g-1@x.example||1", "Bob||bob@x.example|g-2@x.example||0"},
       ""},
      {"a blank line ends the reply",
       OstervalClientKind::BackupConsole,
       ann + "\r\n" + bob,
       0,
       1,
       {"Ann|/o=x/cn=ann|ann@x.example|g-1@x.example||1"},
       ""},
      {"keys folded, blanks in the brackets, values untrimmed",
       OstervalClientKind::BackupConsole,
       "<<DATABASE>>D\r\n<< displayNAME >>  Ann  \r\n<<WINDOWSEMAILADDRESS>>ann@x.example \r\n<<exchangeguid>>G\r\n",
       0,
       1,
       {"  Ann  ||ann@x.example |G@x.example ||0"},
       ""},
      {"'@' at 0, 1 and 2",
       OstervalClientKind::BackupConsole,
       "<<DATABASE>>\n<<WindowsEmailAddress>>@x.example\n<<ExchangeGuid>>G\n"
       "<<DATABASE>>\n<<WindowsEmailAddress>>a@x.example\n<<ExchangeGuid>>G\n"
       "<<DATABASE>>\n<<WindowsEmailAddress>>ab@x.example\n<<ExchangeGuid>>G\n"
       "<<DATABASE>>\n<<WindowsEmailAddress>>no-at\n<<ExchangeGuid>>G\n",
       0,
       4,
       {"||@x.example|G@@x.example||0", "||a@x.example|G@a@x.example||0", "||ab@x.example|G@x.example||0",
        "||no-at|G@no-at||0"},
       ""},
      {"a block without the three names is skipped",
       OstervalClientKind::BackupConsole,
       "<<DATABASE>>D\n<<ExchangeGuid>>G\n<<ArchiveDatabase>>A\n" + bob,
       0,
       1,
       {"Bob||bob@x.example|g-2@x.example||0"},
       ""},
      {"only nameless blocks: nothing found",
       OstervalClientKind::BackupConsole,
       "<<DATABASE>>D\n<<ExchangeGuid>>G\n<<ArchiveDatabase>>A\n",
       0,
       0,
       {},
       "Cannot find Office 365 Mailboxes."},
      {"first line without <<DATABASE>> is all error text",
       OstervalClientKind::BackupConsole,
       "Access denied\r\nfor admin\r\n" + ann,
       0,
       0,
       {},
       "Access deniedfor admin"
       "<<DATABASE>>DB1<<DisplayName>>Ann<<LegacyExchangeDN>>/o=x/cn=ann<<WindowsEmailAddress>>ann@x.example"
       "<<ExchangeGuid>>g-1<<ArchiveDatabase>>ADB"},
      {"an empty first line is no mailbox",
       OstervalClientKind::RestoreConsole,
       "\r\n" + ann,
       0,
       0,
       {},
       "Cannot find the Office 365 Mailboxes"},
      {"a line beginning with '>>' adds nothing, one without '>>' is keyed by its first character",
       OstervalClientKind::BackupConsole,
       "<<DATABASE>>D\n>>DisplayName>>X\nWrong\n<<WindowsEmailAddress>>cc@x.example\n",
       0,
       1,
       {"||cc@x.example|@x.example||0"},
       ""},
      {"restore: the archive row first",
       OstervalClientKind::RestoreConsole,
       ann + bob,
       0,
       3,
       {"(Archive) - Ann|/o=x/cn=ann|ann@x.example|g-1@x.example|ann@x.example|0",
        "Ann|/o=x/cn=ann|ann@x.example|g-1@x.example||0", "Bob||bob@x.example|g-2@x.example||0"},
       ""},
      {"no reply, manual way: own mailbox",
       OstervalClientKind::BackupConsole,
       std::nullopt,
       1,
       1,
       {"admin@x.example||admin@x.example|||1"},
       "Cannot find Office 365 Mailboxes."},
      {"no reply, manual way, restore: own mailbox and its archive, which names its owner",
       OstervalClientKind::RestoreConsole,
       std::nullopt,
       1,
       1,
       {"admin@x.example||admin@x.example|||0",
        "(Archive) - admin@x.example||admin@x.example||admin@x.example|0"},
       "Cannot find the Office 365 Mailboxes"},
      {"no reply otherwise: nothing",
       OstervalClientKind::RestoreConsole,
       std::nullopt,
       0,
       0,
       {},
       "Cannot find the Office 365 Mailboxes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    osterval::DeleteReplyFile();
    if (c.reply) WriteFileText(osterval::GetReplyFilePath(), *c.reply);
    COffice365MailboxFetcher fetcher(c.kind);
    fetcher.SetSkipFetch(c.skipFetch);
    ExchangeList list;
    std::string error;
    const int count = c.kind == OstervalClientKind::RestoreConsole
                          ? fetcher.ParseOffice365MailboxReply("admin@x.example", error, list)
                          : fetcher.ParseOstervalMailboxReply("admin@x.example", error, list);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Rows(list), c.rows);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(win::PathExists(osterval::GetReplyFilePath()));
  }
}

TEST_F(Office365MailboxFetcherTest, FetchSendsResetOpenListAndEndsOnDestruction) {
  FakeOsterval program;
  program.mailboxes = {kAnn, kBob};
  ExchangeList list;
  std::string error;
  {
    COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
    ASSERT_TRUE(fetcher.FetchOffice365Mailboxes("admin@x.example", "  pw  ", error, list, &prompts_,
                                                "https://outlook.office365.com"))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(program.Codes(), (std::vector<uint32_t>{2070, 2068, 2057}));
    ASSERT_EQ(prompts_.questions.size(), 1u);
    EXPECT_EQ(prompts_.questions[0].substr(0, 22), "Please be informed tha");
    EXPECT_EQ(Rows(list).size(), 2u);
    EXPECT_EQ(fetcher.GetSkipFetch(), 0);
  }
  EXPECT_EQ(program.Codes().back(), 2067u);
  ASSERT_TRUE(program.request.has_value());
  EXPECT_EQ(program.request->userName, "admin@x.example");
  EXPECT_EQ(program.request->password, "  pw  ");  // as typed
  EXPECT_EQ(program.request->server, "https://outlook.office365.com");
  EXPECT_TRUE(program.request->basicAuth);
  EXPECT_FALSE(RequestFileRemains());
  EXPECT_TRUE(prompts_.messages.empty());

  // The restore console: 2071 when granting, its own authentication choice, 2066 and 2067 at the end.
  program.Stop();
  FakeOsterval restoreProgram;
  restoreProgram.mailboxes = {kAnn};
  ExchangeList restoreList;
  {
    COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole, &prompts_);
    ASSERT_TRUE(fetcher.FetchOffice365Mailboxes("admin@x.example", "pw", error, restoreList, nullptr, 1,
                                                "ps.example.org", false))
        << error;
    EXPECT_EQ(Rows(restoreList).size(), 2u);
  }
  EXPECT_EQ(restoreProgram.Codes(), (std::vector<uint32_t>{2070, 2068, 2071, 2066, 2067}));
  ASSERT_TRUE(restoreProgram.request.has_value());
  EXPECT_FALSE(restoreProgram.request->basicAuth);
  EXPECT_EQ(restoreProgram.request->server, "ps.example.org");
  EXPECT_FALSE(RequestFileRemains());
}

TEST_F(Office365MailboxFetcherTest, ManualWayAndStopGiveTheOwnMailboxWithoutAList) {
  FakeOsterval program;
  program.mailboxes = {kAnn};
  {
    // Yes to "add mailboxes manually": no 2057, the administrator's own mailbox.
    prompts_.answer = true;
    COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
    ExchangeList list;
    std::string error;
    EXPECT_TRUE(
        fetcher.FetchOffice365Mailboxes("admin@x.example", "pw", error, list, &prompts_, "outlook.office365.com"));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"admin@x.example||admin@x.example|||1"}));
    EXPECT_EQ(program.Codes(), (std::vector<uint32_t>{2070, 2068}));
    EXPECT_EQ(fetcher.GetSkipFetch(), 0);
  }
  // A stop while the open is in progress: the open still succeeds, no list is asked for. The stop
  // sets the flag at once; its 2069 reaches the program after the open returns.
  program.Stop();
  FakeOsterval stopped;
  prompts_.answer = false;
  COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
  std::thread stopper;
  stopped.onCommand = [&](uint32_t code) {
    if (code != kOstervalOpenSession) return;
    stopper = std::thread([&] { fetcher.SendOstervalRequest2069(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fetcher.GetSkipFetch() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(osterval::WriteReplyFile(""));
  };
  ExchangeList list;
  std::string error;
  EXPECT_TRUE(
      fetcher.FetchOffice365Mailboxes("admin@x.example", "pw", error, list, &prompts_, "outlook.office365.com"));
  stopper.join();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"admin@x.example||admin@x.example|||1"}));
  EXPECT_EQ(stopped.Codes(), (std::vector<uint32_t>{2070, 2068, 2069}));
  EXPECT_TRUE(prompts_.questions.size() == 1u);  // only the first fetch asked
}

TEST_F(Office365MailboxFetcherTest, OpenFailuresLeaveNoRequestFile) {
  COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
  std::string error;
  // No window: the program is "not running" (its file is there).
  EXPECT_FALSE(fetcher.OpenOstervalSession("admin", "pw", error, "outlook.office365.com"));
  EXPECT_EQ(error, "\"Osterval\" is not running.");
  EXPECT_FALSE(RequestFileRemains());

  FakeOsterval program;
  struct Case {
    const char* label;
    std::function<void(uint32_t)> answer;
    std::string user, password, server;
    bool opened;
    std::string error;
  } cases[] = {
      {"the program's error text",
       [](uint32_t) { EXPECT_TRUE(osterval::WriteReplyFile("Access denied\r\nfor admin\r\n")); }, "admin", "pw",
       "outlook.office365.com", false, "Access deniedfor admin"},
      {"no reply", [](uint32_t) {}, "admin", "pw", "outlook.office365.com", false,
       "Failed to open PowerShell run space, Please verify internet connection or User Name and Password"},
      {"success", nullptr, "admin", " pw ", "outlook.office365.com:8443", true, ""},
      {"blank password", nullptr, "admin", "   ", "outlook.office365.com", false,
       "Failed to open PowerShell run space, Please verify internet connection or User Name and Password"},
      {"line break in the password", nullptr, "admin", "p\nw", "outlook.office365.com", false,
       "The password must not contain line breaks (CR, LF) or NUL characters."},
      {"server not a host", nullptr, "admin", "pw", "outlook.office365.com; rm -rf", false,
       "The server must be a host name (letters, digits, '-' and '.', optionally \":port\") or an \"https://\" "
       "address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    program.onCommand = c.answer;
    error.clear();
    EXPECT_EQ(fetcher.OpenOstervalSession(c.user, c.password, error, c.server), c.opened);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(RequestFileRemains());
    EXPECT_FALSE(win::PathExists(osterval::GetReplyFilePath()));
  }
  // The refused values never reached the program.
  EXPECT_EQ(program.Codes(), (std::vector<uint32_t>{2070, 2068, 2070, 2068, 2070, 2068, 2070, 2070, 2070}));

  // The restore console's open leaves the text to its fetch, which gives its own.
  COffice365MailboxFetcher restore(OstervalClientKind::RestoreConsole, &prompts_);
  ExchangeList list;
  error.clear();
  EXPECT_FALSE(restore.FetchOffice365Mailboxes("admin", "", error, list, nullptr, 1, "outlook.office365.com", true));
  EXPECT_EQ(error, "Cannot find the Office 365 Mailboxes");
  EXPECT_EQ(program.Codes().back(), 2070u);
  EXPECT_FALSE(RequestFileRemains());
}

TEST_F(Office365MailboxFetcherTest, FullAccessSendsTheNamePair) {
  FakeOsterval program;
  COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
  std::string error;
  EXPECT_TRUE(fetcher.AddFullAccessRights("admin@x.example", "ann@x.example", error)) << error;
  EXPECT_TRUE(fetcher.RemoveFullAccessRights("admin@x.example", "ann@x.example", error)) << error;
  program.onCommand = [](uint32_t) { EXPECT_TRUE(osterval::WriteReplyFile("No such mailbox\r\n")); };
  EXPECT_FALSE(fetcher.AddFullAccessRights("admin@x.example", "nobody@x.example", error));
  EXPECT_EQ(error, "No such mailbox");
  program.onCommand = [](uint32_t) {};
  error.clear();
  EXPECT_FALSE(fetcher.RemoveFullAccessRights("admin@x.example", "ann@x.example", error));
  EXPECT_EQ(error, "Failed to Remove delegate Rights, Please verify internet connection or User Name");
  error.clear();
  EXPECT_FALSE(fetcher.AddFullAccessRights("", "ann@x.example", error));
  EXPECT_EQ(error, "Failed to Add delegate Rights, Please verify internet connection or User Name");
  error.clear();
  EXPECT_FALSE(fetcher.AddFullAccessRights(std::string(30, 'd'), std::string(1000, 'm'), error));
  EXPECT_NE(error.find("too long"), std::string::npos);

  EXPECT_EQ(program.Codes(), (std::vector<uint32_t>{2064, 2065, 2064, 2065}));
  EXPECT_EQ(program.pairs, (std::vector<std::pair<std::string, std::string>>{{"ann@x.example", "admin@x.example"},
                                                                             {"ann@x.example", "admin@x.example"},
                                                                             {"nobody@x.example", "admin@x.example"},
                                                                             {"ann@x.example", "admin@x.example"}}));
  program.Stop();
  error.clear();
  EXPECT_FALSE(fetcher.AddFullAccessRights("admin@x.example", "ann@x.example", error));
  EXPECT_EQ(error, "\"Osterval\" is not running.");
  EXPECT_FALSE(fetcher.SendOstervalRequest2069());
  EXPECT_FALSE(COffice365MailboxFetcher::SendOstervalReset());
}

TEST_F(Office365MailboxFetcherTest, MissingProgramFileShowsTheBoxOfEachConsole) {
  ASSERT_TRUE(win::DeleteFile(program_ / kOstervalProgramName));
  struct Case {
    OstervalClientKind kind;
    std::string box, error;
  } cases[] = {
      {OstervalClientKind::BackupConsole,
       "Cannot find \"Osterval\". (Please verify \"Osterval\" Exe in program file or reinstall the software)",
       "Cannot find Office 365 Mailboxes."},
      {OstervalClientKind::RestoreConsole,
       "\"Osterval\" not found. (Please verify \"Osterval\" Exe with program file or reinstall the software)",
       "Cannot find the Office 365 Mailboxes"},
  };
  for (const Case& c : cases) {
    FakePrompts prompts;
    COffice365MailboxFetcher fetcher(c.kind, &prompts);
    ExchangeList list;
    std::string error;
    EXPECT_FALSE(fetcher.FetchOffice365Mailboxes("admin", "pw", error, list, nullptr, "outlook.office365.com"));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{c.box});
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(Office365MailboxFetcherTest, AProgramThatNeverShowsItsWindowFailsQuietly) {
  // The program file starts (it leaves a mark) but never makes the window: about 2 s of looking,
  // then false without a box.
  const std::string program = program_ / kOstervalProgramName;
  WriteFileText(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  COffice365MailboxFetcher fetcher(OstervalClientKind::BackupConsole, &prompts_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetcher.EnsureOstervalRunning());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(win::PathExists(program_ / "started"));
}

}  // namespace
