// The restores into live mailboxes against the private Dovecot that ./test.sh starts: a backup the
// real runner wrote from two of its users, and backups our engine writes, restored into users of
// this test alone. What a run left on the server is read back over IMAP with a client of its own
// (message ids, stamps, flags, internal dates per folder). Skipped without QV_IMAP_PORT.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/filter/ExportFilterSetting.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "common/session/CallAndCatch.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Waits.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/ExportKinds.h"
#include "restore_console/export/live/MappedMailboxWorker.h"
#include "restore_console/export/live/SingleStoreWorker.h"
#include "restore_console/wizards/LiveStatusPage.h"
#include "tests/restore_console/export/BackupWorld.h"
#include "tests/restore_console/export/RunRows.h"
#include "tests/restore_console/export/RunnerBackupWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/ServerRelay.h"
#include "tests/support/TestSupport.h"
#include "outside/Osterval/DovecotProvider.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using restore_test::BackupWorld;
using testing_support::Env;

// ------------------------------------------------------------------ the server, read back

// One message of a folder as the server keeps it.
struct Stored {
  std::string messageId;
  std::string stamp;  // X-RidadoID
  std::string flags;  // the system flags that travel, in a fixed order
  int64_t date = 0;   // INTERNALDATE, seconds since 1970
  bool operator<(const Stored& o) const { return std::tie(messageId, flags, date) < std::tie(o.messageId, o.flags, o.date); }
  bool operator==(const Stored& o) const { return messageId == o.messageId && flags == o.flags && date == o.date; }
};

void PrintTo(const Stored& m, std::ostream* out) {
  *out << "{" << m.messageId << " [" << m.stamp << "] " << m.flags << " " << m.date << "}";
}

std::string Between(const std::string& text, const std::string& open, char close) {
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return std::string();
  const std::size_t end = text.find(close, at + open.size());
  return end == std::string::npos ? std::string() : text.substr(at + open.size(), end - at - open.size());
}

int64_t ParseInternalDate(const std::string& text) {
  std::tm tm{};
  const char* rest = strptime(text.c_str(), "%d-%b-%Y %H:%M:%S", &tm);
  if (rest == nullptr) return 0;
  int64_t seconds = timegm(&tm);
  int zone = 0;
  if (std::sscanf(rest, " %d", &zone) == 1) {
    const int minutes = (std::abs(zone) / 100) * 60 + std::abs(zone) % 100;
    seconds -= (zone < 0 ? -minutes : minutes) * 60;
  }
  return seconds;
}

// The value of a header field among the fields fetched (unfolded, trimmed).
std::string FieldValue(const std::string& fields, const std::string& name) {
  std::string lower = fields;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string wanted = name + ":";
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t at = lower.rfind("\n" + wanted, std::string::npos);
  if (lower.compare(0, wanted.size(), wanted) == 0) at = 0;
  else if (at != std::string::npos) ++at;
  else return std::string();
  std::string value;
  std::size_t pos = at + wanted.size();
  for (;;) {
    const std::size_t end = fields.find("\r\n", pos);
    value += fields.substr(pos, (end == std::string::npos ? fields.size() : end) - pos);
    if (end == std::string::npos || end + 2 >= fields.size() || (fields[end + 2] != ' ' && fields[end + 2] != '\t')) break;
    pos = end + 2;
  }
  const std::size_t first = value.find_first_not_of(" \t");
  const std::size_t last = value.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// The messages of a folder of a user: a user of the corpus opened with the administrator's rights,
// a user of the test by its own password; `exists` false when the folder is not there.
std::vector<Stored> ReadFolder(const std::string& user, const std::string& folder, bool* exists = nullptr,
                               const std::string& password = std::string()) {
  std::vector<Stored> messages;
  corpus::ImapClient client;
  EXPECT_TRUE(password.empty() ? testing_support::LogOnAsAdministrator(client, user)
                               : testing_support::LogOnAsOwner(client, {user, password}))
      << client.Error();
  corpus::ImapResponse response;
  const bool examined = client.Command("EXAMINE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(folder)), response);
  if (exists) *exists = examined;
  if (!examined) return messages;
  const std::string section = "BODY[HEADER.FIELDS (MESSAGE-ID X-RIDADOID)]";
  EXPECT_TRUE(client.Command("UID FETCH 1:* (FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID X-RIDADOID)])", response))
      << response.text;
  for (const std::string& line : response.untagged) {
    if (line.find(" FETCH ") == std::string::npos) continue;
    Stored m;
    std::string fields;
    corpus::ExtractItem(line, section, fields);
    m.messageId = FieldValue(fields, "Message-ID");
    m.stamp = FieldValue(fields, "X-RidadoID");
    const std::string flags = Between(line, "FLAGS (", ')');
    for (const char* flag : {"\\Answered", "\\Draft", "\\Flagged", "\\Seen"}) {
      if (flags.find(flag) != std::string::npos) m.flags += flag;
    }
    m.date = ParseInternalDate(Between(line, "INTERNALDATE \"", '"'));
    messages.push_back(m);
  }
  client.Logout();
  std::sort(messages.begin(), messages.end());
  return messages;
}

using TestUser = testing_support::TestMailUser;
TestUser AddUser(const std::string& name) { return testing_support::AddTestMailUser("live-" + name); }

// Makes folders in a test user's mailbox as its owner does, then grants the administrator full
// access to every folder of it, as the delegate-rights program does: the mapped-mailbox restore
// writes into the mailboxes through the administrator's rights.
void PrepareMappedMailbox(const TestUser& user, const std::vector<std::string>& folders) {
  ASSERT_NO_FATAL_FAILURE(testing_support::MakeOwnFolders(user, folders));
  testing_support::GrantAdministratorFullAccess(user.address);
}

// ------------------------------------------------------------------ a run

using Row = restore_test::RunRow;
using restore_test::Number;
using restore_test::Rows;

// "Process S of T Item": S and T.
std::pair<int, int> Progress(const std::string& text) {
  int s = -1, t = -1;
  std::sscanf(text.c_str(), "Process %d of %d Item", &s, &t);
  return {s, t};
}

// A target mailbox of the mapping grid, known by its address.
std::shared_ptr<ST_MAILBOX_DETAIL> MailboxRecord(const std::string& address) {
  auto record = std::make_shared<ST_MAILBOX_DETAIL>();
  record->strDisplayName = address;
  record->strEmailAddress = address;
  return record;
}

// One row of the mapping grid: a backup file, the mailbox it is mapped to, its check box.
struct MappedRow {
  std::string file;
  std::shared_ptr<ST_MAILBOX_DETAIL> target;
  int check = 1;
};

// The mapped-mailbox worker over a mapping grid of those rows, with the target logged on and the
// grant of full access the status page would hand it; the rows of its status grid.
std::vector<Row> RunMappedRestore(BackupWorld& backup, const std::vector<MappedRow>& rows, CLiveMailboxTarget& target,
                                  const restore::LiveFullAccessGrant& grant = nullptr) {
  ui::GridModel mapping;
  for (const char* caption : {"", "Target Mailbox", "Source", "Status", "Current hTreeItem", "Target Mailbox Pointer"}) {
    ui::GridColumn column;
    column.caption = caption;
    mapping.InsertColumn(column);
  }
  mapping.SetCheckBoxes(true);
  std::map<ui::RowId, restore::LiveMappingPair> pairs;
  const auto fileNode = [&](const std::string& file) {
    for (ui::TreeItem child : backup.tree.GetChildren(backup.tree.GetRootItem()))
      if (backup.tree.GetItemText(child) == file) return child;
    return ui::TreeItem{0};
  };
  for (const MappedRow& r : rows) {
    std::vector<ui::Cell> cells(6);
    cells[1] = ui::CellValue(r.target->strDisplayName);
    const ui::RowId row = mapping.AddRow(std::move(cells));
    mapping.SetCheck(row, r.check);
    pairs[row] = {fileNode(r.file), r.target};
  }

  ST_EXPORT_FILTER_SETTING filter;
  filter.nSkipDuplicates = 1;
  ui::GridModel grid;
  ui::SharedText line;
  for (const char* caption : {"", "Folder Name", "Item Count", "Processed Items", "Filtered Items", "Failed Items", "Status"}) {
    ui::GridColumn column;
    column.caption = caption;
    grid.InsertColumn(column);
  }
  restore::LiveRunOptions options;
  options.StoreSession = &backup.session;
  options.SourceTree = &backup.source;
  options.FilterSettings = &filter;
  options.Target = &target;
  options.MappingGrid = &mapping;
  options.MappingLookup = [&pairs](ui::RowId row) { return pairs.count(row) ? pairs.at(row) : restore::LiveMappingPair{}; };
  options.GrantFullAccess = grant;
  const ExportRunResult result = RunExportHeadless(restore::RestoreExportWorkerKinds(), kProcessLiveMultiMailbox,
                                                   [&](CExportWorkerDialog& worker) {
                                                     worker.StatusGrid = &grid;
                                                     worker.StatusTextWnd = &line;
                                                     ASSERT_TRUE(restore::ApplyLiveRunOptions(worker, options));
                                                     auto& mapped = dynamic_cast<CDlgExportPSTMultipleInLEMultiMailbox&>(worker);
                                                     mapped.FolderPathRetryMs = 1;
                                                     mapped.ItemCopyRetryMs = 1;
                                                   });
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.completions, 1);
  return Rows(grid);
}

// The single-store worker that, as it goes, tells how many copies ran at once at the most.
std::atomic<int> g_peakCopies{0};
struct PeakRecordingWorker : CDlgExportPSTMultipleInLESingleMailbox {
  ~PeakRecordingWorker() override { g_peakCopies = PeakCopyThreads(); }
};
CExportWorkerKinds PeakRecordingKinds() {
  CExportWorkerKinds kinds;
  kinds.Add({kProcessLiveSingleMailbox, "CDlgExportPSTMultipleInLESingleMailbox",
             CDlgExportPSTMultipleInLESingleMailbox::kTemplateId, [] { return std::make_unique<PeakRecordingWorker>(); }});
  return kinds;
}

// The live status page of the wizard with what the earlier pages lend it, its window for the end
// notice, and the single-store worker of the console's kinds table (or the given one).
struct PageWorld {
  explicit PageWorld(BackupWorld& backup, const CExportWorkerKinds& kinds = restore::RestoreExportWorkerKinds())
      : page(kinds, restore::ApplyLiveRunOptions), backup_(backup) {
    page.SetUpGrid(grid);
    filter.nSkipDuplicates = 1;
  }
  class Window : public win::CMessageWindow {
   public:
    explicit Window(PageWorld& world) : world_(world) { Create(); }
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
      if (message == WM_EXPORT_COMPLETE) {
        ++world_.completions;
        world_.endText = world_.page.OnExportComplete(world_.grid);
        world_.done.SetEvent();
      }
      return 0;
    }

   private:
    PageWorld& world_;
  };

  restore::LiveStatusInputs Inputs(CLiveMailboxTarget& target) {
    restore::LiveStatusInputs inputs;
    inputs.StoreSession = &backup_.session;
    inputs.SourceTree = &backup_.source;
    inputs.FilterSettings = &filter;
    inputs.TargetOwner = [&target] { return &target; };
    return inputs;
  }
  bool Start(CLiveMailboxTarget& target) {
    std::string reason;
    const bool started = page.StartRun(Inputs(target), grid, statusLine, window.m_hWnd,
                                       [this](const std::string& text, const std::string&, ui::MsgButtons) {
                                         messages.push_back(text);
                                         return ui::IDOK;
                                       },
                                       reason);
    EXPECT_TRUE(started) << reason;
    return started;
  }
  // Handles this thread's messages until the end notice has come.
  void WaitForEnd() {
    while (win::WaitForEvent(done, win::INFINITE, true) != win::WAIT_OBJECT_0) {
    }
  }
  void Run(CLiveMailboxTarget& target) {
    if (Start(target)) WaitForEnd();
  }

  restore::CExportInLiveExchangeStatusPage page;
  ST_EXPORT_FILTER_SETTING filter;
  ui::GridModel grid;
  ui::SharedText statusLine;
  std::vector<std::string> messages;
  int completions = 0;
  std::string endText;
  win::CEvent done{true, false};
  Window window{*this};

 private:
  BackupWorld& backup_;
};

CLiveMailboxTarget* LogOn(CLiveMailboxTarget& target, const TestUser& user) {
  std::string error;
  EXPECT_TRUE(target.LogonHostedMailbox(user.address, user.password, error, 0)) << error;
  target.TargetMode = kTargetOffice365Mailbox;
  return &target;
}

// The administrator's logon of a mapped-mailbox restore, and how it opens the mapped mailboxes.
void LogOnForMappedRestore(CLiveMailboxTarget& target, int32_t listSource) {
  std::string error;
  ASSERT_TRUE(target.LogonHostedMailbox(Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error, 0)) << error;
  target.SetLiveTargetOption(listSource);
}

// ------------------------------------------------------------------ the runner's backup

class LiveRestoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Env("QV_IMAP_PORT").empty()) return;
    world_ = new World;
    world_->Run({"Inbox", "Sent Items", "Kunden\\Москва", "日本語\\報告"}, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY,
                QV_REPORT_MANAGER_PROGRAM);
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override {
    if (!world_) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    ASSERT_NO_FATAL_FAILURE(world_->TakeFiles(bernd, chloe));
    backup.Open(world_->directory, world_->files);
  }

  using World = restore_test::RunnerBackupWorld;
  static World* world_;

  std::string bernd, chloe;
  BackupWorld backup;
};

LiveRestoreTest::World* LiveRestoreTest::world_ = nullptr;

// A folder of a backup to restore: whose mailbox it came from, its name there, its path as the
// backup shows it, and where the restore puts it: a default folder into the mailbox's own (`own`,
// as the target's server names it), any other below a folder named after the target store.
struct RestoredFolder {
  std::string sourceUser, folder, shown, own = "";
  std::string TargetShown(const std::string& store) const { return own.empty() ? store + "\\" + shown : shown; }
  std::string OnServer(const std::string& store) const {
    if (!own.empty()) return own;
    std::string path = store + "\\" + shown;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
};

// Restores the checked folders into a new mailbox twice with the duplicate check on. The first run
// brings every message once, into its folder, with its flags and its date; the page ends "Process
// completed successfully" and its report names the backup and the mode. The second run finds every
// item in place by its message id or its stamp and copies nothing. Gives the items the second run
// left out as already there.
int RestoreTwiceIntoANewMailbox(BackupWorld& backup, const std::vector<RestoredFolder>& folders,
                                const std::string& userName) {
  const TestUser user = AddUser(userName);
  std::map<std::string, std::vector<Stored>> sources;
  for (const auto& f : folders) sources[f.folder] = ReadFolder(f.sourceUser, f.folder);

  int skippedByTheSecondRun = 0;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CLiveMailboxTarget target;
    LogOn(target, user);
    PageWorld page(backup);
    page.Run(target);
    EXPECT_EQ(page.completions, 1);
    EXPECT_EQ(page.endText, "Process completed successfully");
    EXPECT_TRUE(page.messages.empty());
    const std::vector<Row> rows = Rows(page.grid);
    EXPECT_EQ(rows.size(), folders.size());
    int total = 0;
    for (std::size_t i = 0; i < rows.size() && i < folders.size(); ++i) {
      SCOPED_TRACE(folders[i].shown);
      const int32_t expected = static_cast<int32_t>(sources[folders[i].folder].size());
      EXPECT_GT(expected, 0);
      total += expected;
      EXPECT_TRUE(rows[i].first.size() > folders[i].shown.size() &&
                  rows[i].first.compare(rows[i].first.size() - folders[i].shown.size(), std::string::npos,
                                        folders[i].shown) == 0)
          << rows[i].first;
      // The single-store restore puts the source's default folders into the mailbox's own, every
      // other folder below one named after the target store.
      EXPECT_EQ(rows[i].folder, folders[i].TargetShown(user.address));
      EXPECT_EQ(rows[i].items, expected);
      EXPECT_EQ(rows[i].processed, run == 1 ? expected : 0);
      EXPECT_EQ(rows[i].filtered, run == 1 ? 0 : expected);
      EXPECT_EQ(rows[i].failed, 0);
      EXPECT_EQ(rows[i].status, kStatusRowCompleted);
      if (run == 2) skippedByTheSecondRun += rows[i].filtered;
    }
    EXPECT_EQ(Progress(page.statusLine.Get()), std::make_pair(total, total));
    for (const auto& f : folders) {
      SCOPED_TRACE(f.folder);
      const std::vector<Stored> restored = ReadFolder(user.address, f.OnServer(user.address), nullptr, user.password);
      EXPECT_EQ(restored, sources[f.folder]);
      for (const Stored& m : restored) EXPECT_TRUE(!m.messageId.empty() || !m.stamp.empty());
    }
    EXPECT_EQ(page.page.ReportHeadings("Backups", page.statusLine.Get()),
              (std::vector<std::string>{"PST File: Backups", page.statusLine.Get()}));
    COleDateTime now = COleDateTime::GetCurrentTime();
    EXPECT_EQ(page.page.ReportTitle(now),
              "Export PST to Office 365 at \"" + now.Format(ui::kGridDateFormat) + "\"");
  }
  return skippedByTheSecondRun;
}

// Four checked folders of two backup files into one new mailbox, each read from its own file; the
// Inbox and Sent Items go into the mailbox's own folders of their roles.
TEST_F(LiveRestoreTest, EveryItemArrivesOnceInItsFolderAndASecondRunAddsNothing) {
  backup.Check(bernd, "Inbox");
  backup.Check(bernd, "Sent Items");
  backup.Check(bernd, "Kunden\\Москва");  // its parent stays unchecked
  backup.Check(chloe, "日本語\\報告");
  RestoreTwiceIntoANewMailbox(backup,
                              {{"bernd@qv.test", "INBOX", "Inbox", "INBOX"},
                               {"bernd@qv.test", "Kunden/Москва", "Kunden\\Москва"},
                               {"bernd@qv.test", "Sent Items", "Sent Items", "Sent Items"},
                               {"chloe@qv.test", "日本語/報告", "日本語\\報告"}},
                              "single");
}

// A backup of the corpus mailbox that holds every kind of message the corpus makes: the mixed
// inbox (plain, HTML, alternative, inline images, attachments, embedded messages, invitations,
// contacts, non-ASCII), broken MIME that the backup keeps whole (some without any Message-ID), and
// a big attachment.
class CorpusLiveRestoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Env("QV_IMAP_PORT").empty()) return;
    world_ = new restore_test::RunnerBackupWorld;
    world_->Run({"Inbox", "Junk Email", "Anhänge\\Groß"}, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY,
                QV_REPORT_MANAGER_PROGRAM, {"anna@qv.test"});
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override {
    if (!world_) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    ASSERT_TRUE(world_->ok) << world_->error;
    ASSERT_EQ(world_->files.size(), 1u);
    anna = world_->files[0];
    backup.Open(world_->directory, world_->files);
  }
  static restore_test::RunnerBackupWorld* world_;
  std::string anna;
  BackupWorld backup;
};
restore_test::RunnerBackupWorld* CorpusLiveRestoreTest::world_ = nullptr;

// Every kind of message, restored twice with the duplicate check on: the second run copies none.
TEST_F(CorpusLiveRestoreTest, ASecondRunCopiesNoMessageOfAnyKind) {
  for (const char* folder : {"Inbox", "Junk Email", "Anhänge\\Groß"}) backup.Check(anna, folder);
  const int skipped = RestoreTwiceIntoANewMailbox(backup,
                                                  {{"anna@qv.test", "Anhänge/Groß", "Anhänge\\Groß"},
                                                   {"anna@qv.test", "INBOX", "Inbox", "INBOX"},
                                                   {"anna@qv.test", "Junk Email", "Junk Email"}},
                                                  "corpus");
  RecordProperty("SkippedBySecondRun", skipped);
}

// The mapped-mailbox worker: two backup files into two mapped users, a mapping to a mailbox that
// cannot be opened (a failed pair row, the next pair still runs), and an unchecked row left out;
// run again, it copies nothing.
TEST_F(LiveRestoreTest, TheMappedWorkerRestoresEachBackupFileIntoItsOwnMailbox) {
  backup.Check(bernd, "Inbox");
  backup.Check(chloe, "日本語\\報告");
  const TestUser first = AddUser("mapped-a");
  const TestUser second = AddUser("mapped-b");
  PrepareMappedMailbox(first, {"INBOX"});
  PrepareMappedMailbox(second, {"INBOX", "日本語", "日本語/報告"});
  // A mailbox that opens but was never given to the administrator: its folder fails with the
  // server's answer, and the worker goes on.
  // No other test grants the administrator full access to every mailbox meanwhile, this user
  // included (MailUsers.h).
  const testing_support::ServerRightsLock rightsStayAsGranted;
  const TestUser refusing = AddUser("mapped-norights");

  CLiveMailboxTarget target;
  ASSERT_NO_FATAL_FAILURE(LogOnForMappedRestore(target, kMailboxListFromProfile));
  const std::vector<Row> got = RunMappedRestore(backup,
                                                {{bernd, MailboxRecord(first.address), 1},
                                                 {chloe, MailboxRecord("nobody-here@qv.test"), 1},
                                                 {chloe, MailboxRecord(second.address), 1},
                                                 {bernd, MailboxRecord(second.address), 0},
                                                 {bernd, MailboxRecord(refusing.address), 1}},
                                                target);

  const std::vector<Stored> inbox = ReadFolder("bernd@qv.test", "INBOX");
  const std::vector<Stored> report = ReadFolder("chloe@qv.test", "日本語/報告");
  const auto label = [](const std::string& source, const std::string& target) {
    return "From Source \"" + source + "\" To Target\"" + target + "\" ";
  };
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, label(bernd, first.address));
  EXPECT_EQ(got[0].folder, "Inbox");
  EXPECT_EQ(got[0].processed, static_cast<int32_t>(inbox.size()));
  EXPECT_EQ(got[0].status, kStatusRowCompleted);
  EXPECT_EQ(got[1].first, label(chloe, "nobody-here@qv.test"));
  EXPECT_EQ(got[1].folder, chloe);
  EXPECT_NE(got[1].status, kStatusRowCompleted);
  EXPECT_FALSE(got[1].status.empty());
  EXPECT_EQ(got[2].first, label(chloe, second.address));
  EXPECT_EQ(got[2].folder, "日本語\\報告");
  EXPECT_EQ(got[2].processed, static_cast<int32_t>(report.size()));
  EXPECT_EQ(got[2].status, kStatusRowCompleted);
  EXPECT_EQ(got[3].first, label(bernd, refusing.address));
  EXPECT_EQ(got[3].folder, "Inbox");
  EXPECT_EQ(got[3].processed, 0);
  EXPECT_EQ(got[3].failed, got[3].items);
  EXPECT_TRUE(IsAccessRefusedText(got[3].status)) << got[3].status;
  EXPECT_NE(got[3].status.find("doesn't exist: INBOX"), std::string::npos) << got[3].status;

  EXPECT_EQ(ReadFolder(first.address, "INBOX", nullptr, first.password), inbox);
  EXPECT_EQ(ReadFolder(second.address, "日本語/報告", nullptr, second.password), report);
  bool exists = true;
  ReadFolder(first.address, "日本語/報告", &exists, first.password);
  EXPECT_FALSE(exists) << "the unchecked mapping row was restored";
  EXPECT_TRUE(ReadFolder(second.address, "INBOX", nullptr, second.password).empty()) << "the unchecked mapping row was restored";

  // The same two pairs once more: each mailbox's items are found in it, and nothing is copied again.
  CLiveMailboxTarget again;
  ASSERT_NO_FATAL_FAILURE(LogOnForMappedRestore(again, kMailboxListFromProfile));
  const std::vector<Row> secondRun =
      RunMappedRestore(backup, {{bernd, MailboxRecord(first.address), 1}, {chloe, MailboxRecord(second.address), 1}}, again);
  ASSERT_EQ(secondRun.size(), 2u);
  for (const Row& row : secondRun) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(row.processed, 0);
    EXPECT_EQ(row.filtered, row.items);
    EXPECT_EQ(row.failed, 0);
    EXPECT_EQ(row.status, kStatusRowCompleted);
  }
  EXPECT_EQ(secondRun[0].items, static_cast<int32_t>(inbox.size()));
  EXPECT_EQ(secondRun[1].items, static_cast<int32_t>(report.size()));
  EXPECT_EQ(ReadFolder(first.address, "INBOX", nullptr, first.password), inbox);
  EXPECT_EQ(ReadFolder(second.address, "日本語/報告", nullptr, second.password), report);
}

// Two jobs back up one mailbox, each into backups of its own, and the two backups are restored one
// after the other into one mailbox with the duplicate check on: the second restore adds nothing.
// Items without a message id are known by what they carry from the mailbox item they were backed
// up from, which their entry ids in the two backup files do not share; two of them with one subject
// and one date stay two.
TEST(TwoBackupsLiveTest, TheSecondJobsBackupAddsNothingToTheFirstOnesRestore) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  restore_test::RunnerBackupWorld world;
  const TestUser source = AddUser("twojobs");
  {
    corpus::ImapClient client;
    ASSERT_TRUE(testing_support::LogOnAsOwner(client, source)) << client.Error();
    const auto message = [](const std::string& subject, const std::string& body, const std::string& id) {
      return "From: Anna <anna@qv.test>\r\nTo: " + std::string("bernd@qv.test") +
             "\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nSubject: " + subject + "\r\n" +
             (id.empty() ? std::string() : "Message-ID: " + id + "\r\n") + "\r\n" + body + "\r\n";
    };
    const std::string messages[] = {
        message("Mit Kennung", "eins", "<one." + source.address + ">"),
        message("Mit Kennung", "zwei", "<two." + source.address + ">"),
        message("Outlook", "drei", "<003c01cc306e$17006760$45013620$@" + source.address + "@xp.local>"),
        message("Ohne Kennung", "vier", ""),
        message("Ohne Kennung", "fuenf", ""),  // the same subject, the same second
        message("Entwurf", "sechs", ""),
    };
    for (const std::string& m : messages) {
      corpus::ImapResponse response;
      ASSERT_TRUE(client.Append("INBOX", {"\\Seen"}, "16-Jan-2024 10:00:00 +0000", m, response)) << response.text;
    }
    client.Logout();
  }
  testing_support::GrantAdministratorFullAccess(source.address);
  world.Run({"Inbox"}, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM, {source.address});
  ASSERT_TRUE(world.ok) << world.error;
  const std::vector<std::string> firstFiles = world.files;
  world.RunJob("Zweiter Auftrag", {"Inbox"}, {source.address});
  ASSERT_TRUE(world.ok) << world.error;
  const std::vector<std::string>& allFiles = world.files;
  const std::string& root = world.directory;
  ASSERT_EQ(firstFiles.size(), 1u);
  ASSERT_EQ(allFiles.size(), 2u);
  const std::string first = firstFiles[0];
  const std::string second = allFiles[0] == first ? allFiles[1] : allFiles[0];

  BackupWorld backup;
  ASSERT_NO_FATAL_FAILURE(backup.Open(root, allFiles));
  const TestUser target = AddUser("twojobs-target");
  std::size_t firstCount = 0;
  for (const std::string& file : {first, second}) {
    SCOPED_TRACE(file);
    backup.tree.SetCheck(backup.Item(first, "Inbox"), file == first);
    backup.tree.SetCheck(backup.Item(second, "Inbox"), file == second);
    CLiveMailboxTarget live;
    LogOn(live, target);
    PageWorld page(backup);
    page.Run(live);
    EXPECT_EQ(page.endText, "Process completed successfully");
    const std::vector<Row> rows = Rows(page.grid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].items, 6);
    EXPECT_EQ(rows[0].processed, file == first ? 6 : 0);
    EXPECT_EQ(rows[0].filtered, file == first ? 0 : 6);
    const std::vector<Stored> restored = ReadFolder(target.address, "INBOX", nullptr, target.password);
    if (file == first) firstCount = restored.size();
    EXPECT_EQ(restored.size(), 6u);
    EXPECT_EQ(restored.size(), firstCount);
  }
}

// ------------------------------------------------------------------ backups our engine writes

class EngineBackupLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    testing_support::WriteMailAccountSettingsForTestServer();
    rdo::RegisterOutlookObjects();
  }
  // "Inbox" (or the folder named) of a new backup file with the messages `fill` adds.
  void MakeBackup(const std::function<void(pst::PstStore&, pst::NID)>& fill, const std::string& folder = "Inbox") {
    backupPath = dir / "Backup Box.pst";
    std::string error;
    auto store = pst::PstStore::Create(backupPath, "Backup", error);
    ASSERT_TRUE(store) << error;
    pst::NID inbox = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), folder, "IPF.Note", inbox, error)) << error;
    fill(*store, inbox);
    ASSERT_TRUE(store->Close(error)) << error;
    backup.Open(dir.path(), {backupPath});
    backup.Check(backupPath, folder);
  }
  static mapi::MessageData Message(const std::string& subject, const std::string& body, const std::string& messageId) {
    mapi::MessageData m;
    m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
    m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
    m.props[mapi::PidTagBody] = mapi::PropValue::Unicode(body);
    if (!messageId.empty()) m.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode(messageId);
    return m;
  }
  // `count` messages with a message id each and a body of `bodyBytes`.
  void MakeNumberedBackup(int count, std::size_t bodyBytes, const std::string& folder = "Inbox") {
    MakeBackup([&](pst::PstStore& store, pst::NID inbox) {
      std::string error;
      pst::NID nid = 0;
      for (int i = 0; i < count; ++i) {
        const std::string body = "Nachricht " + std::to_string(i) + " " + std::string(bodyBytes, 'x');
        ASSERT_TRUE(store.AddMessage(inbox, Message("Bericht " + std::to_string(i), body,
                                                    "<n" + std::to_string(i) + "." + std::to_string(::getpid()) + "@qv.test>"),
                                     nid, error))
            << error;
      }
    }, folder);
  }

  testing_support::TempDir dir;
  testing_support::ConfigHomeScope config;
  std::string backupPath;
  BackupWorld backup;
};

// Items without a message id share one subject and were made in the same second: each gets an
// identity of its own (no two collide, every stamp apart), copied by up to 30 threads at once. Two
// items with one message id in one folder: the second waits for the first copy's outcome and is a
// duplicate. Two items whose copies can never be written (their identity holds a line break, which
// no header field can carry) count as failed, the row and the page say so, and the next run tries
// them again. A second run adds nothing else.
TEST_F(EngineBackupLiveTest, IdentitiesKeepItemsApartAndOnlyAppendedItemsAreKnown) {
  constexpr int kSameSubject = 90;
  MakeBackup([&](pst::PstStore& store, pst::NID inbox) {
    std::string error;
    pst::NID nid = 0;
    for (int i = 0; i < kSameSubject; ++i) {
      ASSERT_TRUE(store.AddMessage(inbox, Message("Same subject", "Body " + std::to_string(i), ""), nid, error)) << error;
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(store.AddMessage(inbox, Message("Twice", "Twice " + std::to_string(i), "<twice@qv.test>"), nid, error));
      mapi::MessageData refused = Message("Line\nbreak", "Refused " + std::to_string(i), "");
      refused.props[mapi::PidTagClientSubmitTime] = mapi::PropValue::SysTime(133500000000000000ULL);
      refused.props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(133500000000000000ULL);
      ASSERT_TRUE(store.AddMessage(inbox, refused, nid, error)) << error;
    }
  });
  const TestUser user = AddUser("identity");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CLiveMailboxTarget target;
    LogOn(target, user);
    PageWorld page(backup, PeakRecordingKinds());
    g_peakCopies = 0;
    page.Run(target);
    if (run == 1) {
      EXPECT_GE(g_peakCopies.load(), 2) << "the copies ran one at a time";
      EXPECT_LE(g_peakCopies.load(), 30);
    }
    const std::vector<Row> rows = Rows(page.grid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].items, kSameSubject + 4);
    EXPECT_EQ(rows[0].processed, run == 1 ? kSameSubject + 1 : 0);
    EXPECT_EQ(rows[0].filtered, run == 1 ? 1 : kSameSubject + 2);
    EXPECT_EQ(rows[0].failed, 2);
    EXPECT_NE(rows[0].status, kStatusRowCompleted);
    EXPECT_EQ(page.endText, "Process completed with errors (failed items: 2, folders with errors: 1)");

    const std::vector<Stored> restored = ReadFolder(user.address, "INBOX", nullptr, user.password);
    EXPECT_EQ(restored.size(), static_cast<std::size_t>(kSameSubject + 1));
    std::set<std::string> stamps;
    for (const Stored& m : restored) {
      if (m.messageId.empty()) stamps.insert(m.stamp);
    }
    EXPECT_EQ(stamps.size(), static_cast<std::size_t>(kSameSubject));
    EXPECT_EQ(stamps.count(""), 0u);
  }
}

// Message ids of the forms Outlook writes, which a MIME parser reads short: restored twice, each item
// is there once, with the id it had.
TEST_F(EngineBackupLiveTest, OutlookFormMessageIdsAreFoundAgainByTheSecondRestore) {
  const std::vector<std::string> ids = {"<003c01cc306e$17006760$45013620$@razzaq@xp.local>",
                                        "<a." + std::to_string(::getpid()) + "@b.c.>",
                                        "<\"quoted local\"." + std::to_string(::getpid()) + "@qv.test>",
                                        "bare." + std::to_string(::getpid()) + "@qv.test"};
  MakeBackup([&](pst::PstStore& store, pst::NID inbox) {
    std::string error;
    pst::NID nid = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(store.AddMessage(inbox, Message("Outlook " + std::to_string(i), "Body", ids[i]), nid, error)) << error;
    }
  });
  const TestUser user = AddUser("outlook-ids");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CLiveMailboxTarget target;
    LogOn(target, user);
    PageWorld page(backup);
    page.Run(target);
    const std::vector<Row> rows = Rows(page.grid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].processed, run == 1 ? 4 : 0);
    EXPECT_EQ(rows[0].filtered, run == 1 ? 0 : 4);
    std::vector<std::string> onServer;
    for (const Stored& m : ReadFolder(user.address, "INBOX", nullptr, user.password)) onServer.push_back(m.messageId);
    std::sort(onServer.begin(), onServer.end());
    std::vector<std::string> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(onServer, expected);
  }
}

// The target's server drops every connection of the user, three times while the copies run: what
// was appended when the connection went is found on the server and not sent again, what was not
// is sent again, so nothing is lost and nothing doubled.
TEST_F(EngineBackupLiveTest, ADroppedConnectionLosesAndDoublesNothing) {
  if (!testing_support::HaveTool("doveadm")) GTEST_SKIP() << "doveadm is not installed";
  constexpr int kItems = 600;
  MakeNumberedBackup(kItems, 40 * 1024);
  const TestUser user = AddUser("kick");
  CLiveMailboxTarget target;
  LogOn(target, user);
  PageWorld page(backup);
  std::atomic<bool> over{false};
  std::vector<std::string> kicks;
  std::thread kicker([&] {
    for (int at : {60, 200, 340}) {
      while (!over && Progress(page.statusLine.Get()).first < at) std::this_thread::sleep_for(5ms);
      if (over) return;
      std::string log;
      const int code = testing_support::RunTool({"doveadm", "-c", Env("QV_IMAP_CONF"), "kick", user.address}, log);
      kicks.push_back(std::to_string(code) + " " + log);
    }
  });
  page.Run(target);
  over = true;
  kicker.join();
  ASSERT_EQ(kicks.size(), 3u) << "the run ended before the connections were dropped";
  for (const std::string& kick : kicks) EXPECT_EQ(kick.rfind("0 ", 0), 0u) << kick;
  EXPECT_EQ(page.endText, "Process completed successfully");
  const std::vector<Row> rows = Rows(page.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].processed, kItems);
  EXPECT_EQ(rows[0].failed, 0);
  const std::vector<Stored> restored = ReadFolder(user.address, "INBOX", nullptr, user.password);
  std::set<std::string> ids;
  for (const Stored& m : restored) ids.insert(m.messageId);
  EXPECT_EQ(restored.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kItems));
}

// The target's server goes away in the middle of the run and stays away: the copies that found no
// connection in their tries end the run, the user is told once, the row says why, and every item
// of the folder that was not appended counts as failed, never as processed. With the server back,
// the next run copies the rest and doubles nothing.
TEST_F(EngineBackupLiveTest, AServerThatStaysAwayStopsTheRunAndTheNextRunCopiesTheRest) {
  constexpr int kItems = 200;
  MakeNumberedBackup(kItems, 20 * 1024);
  const TestUser user = AddUser("away");
  {
    testing_support::ServerRelay relay(static_cast<uint16_t>(std::stoi(Env("QV_IMAP_PORT"))), 12 * 1024);
    ASSERT_NE(relay.port(), 0);
    testing_support::WriteMailAccountSettingsForTestServer(std::to_string(relay.port()));
    CLiveMailboxTarget target;
    LogOn(target, user);
    PageWorld page(backup);
    page.Run(target);
    testing_support::WriteMailAccountSettingsForTestServer();
    EXPECT_TRUE(relay.away());
    EXPECT_EQ(page.messages, (std::vector<std::string>{kLiveTargetLostMessage}));
    const std::vector<Row> rows = Rows(page.grid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status.rfind(kLiveTargetLostRow, 0), 0u) << rows[0].status;
    EXPECT_EQ(rows[0].items, kItems);
    EXPECT_EQ(rows[0].processed + rows[0].failed, kItems);
    EXPECT_GT(rows[0].failed, 0);
    EXPECT_EQ(page.endText.rfind("Process completed with errors (failed items: " + std::to_string(rows[0].failed), 0), 0u)
        << page.endText;
    // What counts as processed is on the server (a copy whose answer the server took with it may
    // be there too, counted as failed).
    EXPECT_GE(ReadFolder(user.address, "INBOX", nullptr, user.password).size(),
              static_cast<std::size_t>(rows[0].processed));
  }
  CLiveMailboxTarget target;
  LogOn(target, user);
  PageWorld again(backup);
  again.Run(target);
  EXPECT_EQ(again.endText, "Process completed successfully");
  const std::vector<Stored> restored = ReadFolder(user.address, "INBOX", nullptr, user.password);
  std::set<std::string> ids;
  for (const Stored& m : restored) ids.insert(m.messageId);
  EXPECT_EQ(restored.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kItems));
}

// The stop question: while it is open the walker hands out no further item and the run's end
// waits; No lets the run go on to "Process completed successfully"; Yes stops it, the copies in
// flight finish and count, and what the server holds is what the grid counts as processed.
TEST_F(EngineBackupLiveTest, TheStopQuestionHoldsTheRunAndYesStopsItWithInFlightCopiesCounted) {
  constexpr int kItems = 240;
  MakeNumberedBackup(kItems, 20 * 1024);
  const TestUser user = AddUser("stop");
  CLiveMailboxTarget target;
  LogOn(target, user);
  PageWorld page(backup);
  ASSERT_TRUE(page.Start(target));
  while (Progress(page.statusLine.Get()).first < 40) win::WaitForEvent(page.done, 5, true);
  std::vector<std::string> questions;
  int answers = 0;
  const auto held = [&] {
    // The walker hands out nothing more while the question is open (the copies in flight end).
    win::CEvent never{true, false};
    win::WaitForEvent(never, 300, true);
    const int handedOut = Progress(page.statusLine.Get()).second;
    win::WaitForEvent(never, 400, true);
    EXPECT_EQ(Progress(page.statusLine.Get()).second, handedOut);
    const auto [s, t] = Progress(page.statusLine.Get());
    EXPECT_EQ(s, t) << "a copy in flight was not counted";
    EXPECT_EQ(page.completions, 0);
  };
  EXPECT_FALSE(page.page.OnCancel([&](const std::string& question) {
    questions.push_back(question);
    held();
    return ++answers == 2;  // No first
  }));
  EXPECT_EQ(page.page.GetState(), restore::CExportInLiveExchangeStatusPage::State::Running);
  EXPECT_FALSE(page.page.OnCancel([&](const std::string& question) {
    questions.push_back(question);
    held();
    return ++answers == 2;  // then Yes
  }));
  EXPECT_EQ(page.page.Buttons().cancelText, "Cancel");
  EXPECT_FALSE(page.page.Buttons().cancelEnabled);
  page.WaitForEnd();
  EXPECT_EQ(questions, (std::vector<std::string>{restore::kLiveStopQuestion, restore::kLiveStopQuestion}));
  EXPECT_EQ(page.endText, "Process has been stopped by the user");
  EXPECT_TRUE(page.page.Buttons().finishEnabled);
  EXPECT_TRUE(page.page.Buttons().saveReportEnabled);
  const std::vector<Row> rows = Rows(page.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LT(rows[0].items, kItems);
  EXPECT_EQ(rows[0].items, rows[0].processed);
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
  EXPECT_EQ(ReadFolder(user.address, "INBOX", nullptr, user.password).size(), static_cast<std::size_t>(rows[0].processed));
}

// The single-store restore writes every folder but the mailbox's own ones below one named after the
// target store, the mailbox's address, which holds a ".": on a server whose delimiter is "." (where it would end a
// level), and on one whose delimiter is "/" but whose mail store refuses a "." in a name
// ("[CANNOT] Character not allowed in mailbox name: '.'"). The server keeps the name with the
// look-alike of ".", it reads back as the address (the path opens by that name), and a second run
// finds that folder and its items instead of making another.
TEST_F(EngineBackupLiveTest, AStoreNameTheServerCannotHoldAsItIsIsWrittenSoThatItReadsBack) {
  MakeNumberedBackup(3, 100, "Projekte");
  const struct {
    const char* name;
    const char* userdbFields;
    char delimiter;
  } cases[] = {
      {"dot-delimiter", testing_support::kDotDelimiterUser, '.'},
      {"maildir-plusplus", testing_support::kMaildirPlusPlusUser, '/'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestUser user = testing_support::AddTestMailUser(std::string("live-") + c.name, c.userdbFields);
    std::string kept = user.address;  // the address as the server keeps it: "." as U+2024
    for (std::size_t at = 0; (at = kept.find('.', at)) != std::string::npos;) kept.replace(at, 1, "\u2024");
    const std::string onServer = kept + c.delimiter + "Projekte";
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      CLiveMailboxTarget target;
      LogOn(target, user);
      PageWorld page(backup);
      const auto started = std::chrono::steady_clock::now();
      page.Run(target);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
      EXPECT_EQ(page.endText, "Process completed successfully");
      const std::vector<Row> rows = Rows(page.grid);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].folder, user.address + "\\Projekte");
      EXPECT_EQ(rows[0].status, kStatusRowCompleted);
      EXPECT_EQ(rows[0].processed, run == 1 ? 3 : 0);
      EXPECT_EQ(rows[0].filtered, run == 1 ? 0 : 3) << "the second run did not find the first run's folder";
      bool exists = false;
      EXPECT_EQ(ReadFolder(user.address, onServer, &exists, user.password).size(), 3u);
      EXPECT_TRUE(exists) << onServer;
    }
    // The path reads back by the store's name as given, without making anything.
    CLiveMailboxTarget target;
    LogOn(target, user);
    std::string error;
    EXPECT_TRUE(target.CreateLiveFolderPathEx(user.address + kStoreFolderSeparator + "Projekte" + kStoreFolderSeparator,
                                              std::string("IPM.Note") + kStoreFolderSeparator + "IPF.Note" +
                                                  kStoreFolderSeparator,
                                              error))
        << error;
  }
}

// A folder the server refuses for good (Dovecot's "[CANNOT] Mailbox name too long" for a level of
// more than 255 bytes) is not tried again: its row fails at once with the server's words, where
// sixteen tries two seconds apart took more than half a minute.
TEST_F(EngineBackupLiveTest, AFolderTheServerRefusesForGoodFailsAtOnceWithTheServersText) {
  std::string name = "Besprechungsprotokolle ";
  for (int i = 0; i < 130; ++i) name += "\u00C4";  // 2 bytes each in UTF-8
  MakeNumberedBackup(2, 100, name);
  const TestUser user = AddUser("refused-for-good");
  CLiveMailboxTarget target;
  LogOn(target, user);
  PageWorld page(backup);
  const auto started = std::chrono::steady_clock::now();
  page.Run(target);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the refused folder was tried again";
  const std::vector<Row> rows = Rows(page.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, user.address + "\\" + name);
  EXPECT_NE(rows[0].status.find("Mailbox name too long"), std::string::npos) << rows[0].status;
  EXPECT_EQ(rows[0].processed, 0);
  EXPECT_EQ(page.endText.rfind("Process completed with errors", 0), 0u) << page.endText;
}

// A mapped folder goes where the user mapped it, from the target's root, and not below a folder
// named after the store. In public folders the folder the user named takes the items (public
// folders of the test's own, beside those of tests running alongside); in a mailbox a checked
// top-level folder keeps its name below the mapped one.
TEST_F(EngineBackupLiveTest, AMappedFolderGoesWhereTheUserMappedIt) {
  MakeNumberedBackup(3, 100);
  const TestUser user = AddUser("mapped-folder");
  const std::string team = "Team " + user.address.substr(0, user.address.find('@'));
  {
    corpus::ImapClient client;
    ASSERT_TRUE(testing_support::LogOnAsOwner(client, user)) << client.Error();
    corpus::ImapResponse response;
    ASSERT_TRUE(client.Command("CREATE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7("Public Folders/" + team)),
                               response))
        << response.text;
    client.Logout();
  }
  const struct {
    int32_t mode;
    std::string mappedTo, shown, onServer;
  } cases[] = {
      {kTargetOffice365PublicFolders, team, team, "Public Folders/" + team},
      {kTargetOffice365Mailbox, "Wiederhergestellt", "Wiederhergestellt\\Inbox", "Wiederhergestellt/Inbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    backup.source.mappingOn = true;
    backup.source.mappingSources = {"All Folders"};
    backup.source.mappingTargets = {c.mappedTo};
    CLiveMailboxTarget target;
    target.TargetMode = c.mode;
    std::string error;
    ASSERT_TRUE(target.LogonHostedMailbox(user.address, user.password, error, 0)) << error;
    const std::string storeName = target.GetLiveTargetRootName();
    PageWorld page(backup);
    page.Run(target);
    EXPECT_EQ(page.endText, "Process completed successfully");
    const std::vector<Row> rows = Rows(page.grid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, c.shown);
    EXPECT_EQ(rows[0].processed, 3);
    EXPECT_EQ(ReadFolder(user.address, c.onServer, nullptr, user.password).size(), 3u);
    bool below = true;
    const std::string prefix = c.mode == kTargetOffice365PublicFolders ? "Public Folders/" : "";
    ReadFolder(user.address, prefix + storeName + "/" + c.mappedTo, &below, user.password);
    EXPECT_FALSE(below) << "a folder of the mapped name was made below one named after the store";
  }
}

// The list of the manual way (the administrator's mailbox and its archive, as the target list page
// gets it when the user adds the mailboxes by hand): the archive row names its owner, so the backup
// mapped to it goes into that owner's archive and nothing into the mailbox itself.
TEST_F(EngineBackupLiveTest, TheArchiveRowOfTheManualListRestoresIntoTheArchive) {
  MakeNumberedBackup(3, 100);
  const TestUser user = AddUser("manual-archive");
  PrepareMappedMailbox(user, {"Archive/Inbox"});
  std::shared_ptr<ST_MAILBOX_DETAIL> archive;
  {
    testing_support::RuntimeFolderScope runtime;  // no delegate-rights program to tell the end of the fetch
    COffice365MailboxFetcher fetcher(OstervalClientKind::RestoreConsole);
    fetcher.SetSkipFetch(1);  // "Would you wish to add mailbox manually?": Yes
    ExchangeList list;
    ASSERT_EQ(fetcher.AddManualOffice365Mailboxes(user.address, list), 1);
    for (const auto& record : list.front()->mailboxes)
      if (record->strDisplayName == "(Archive) - " + user.address) archive = record;
  }
  ASSERT_TRUE(archive);

  CLiveMailboxTarget target;
  // As the target list page logs on with the administrator's credentials.
  ASSERT_NO_FATAL_FAILURE(LogOnForMappedRestore(target, kMailboxListByNameAlt));
  const std::vector<Row> rows = RunMappedRestore(backup, {{backupPath, archive, 1}}, target);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, "Inbox");
  EXPECT_EQ(rows[0].processed, 3);
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
  EXPECT_EQ(ReadFolder(user.address, "Archive/Inbox", nullptr, user.password).size(), 3u);
  EXPECT_TRUE(ReadFolder(user.address, "INBOX", nullptr, user.password).empty()) << "the archive's items went into the mailbox";
}

// The grant of full access the status page hands the worker (the target list page's, when the user
// asked for it): asked once, before any mailbox is opened, for the mailbox of every checked row. A
// mailbox it gave the rights to takes the items; a grant that failed is said in a row of the pair's
// own, and the mailbox is still tried.
TEST_F(EngineBackupLiveTest, TheMappedWorkerGrantsFullAccessBeforeItOpensTheMailboxes) {
  MakeNumberedBackup(2, 100);
  // No other test grants the administrator full access to every mailbox meanwhile, the refused
  // user included (MailUsers.h).
  const testing_support::ServerRightsLock rightsStayAsGranted;
  const TestUser granted = AddUser("grant-me");
  const TestUser refused = AddUser("grant-refused");
  const TestUser unchecked = AddUser("grant-unchecked");
  constexpr char kRefusal[] = "The mailbox is not on the mail server.";
  std::vector<std::vector<std::string>> asked;
  const restore::LiveFullAccessGrant grant = [&](const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) {
    restore::FullAccessRefusals refusals;
    asked.emplace_back();
    for (const auto& mailbox : mailboxes) {
      asked.back().push_back(mailbox->strEmailAddress);
      if (mailbox->strEmailAddress == granted.address)
        testing_support::GrantAdministratorFullAccess(mailbox->strEmailAddress);
      else
        refusals[mailbox.get()] = kRefusal;
    }
    return refusals;
  };
  CLiveMailboxTarget target;
  ASSERT_NO_FATAL_FAILURE(LogOnForMappedRestore(target, kMailboxListFromProfile));
  const std::vector<Row> rows = RunMappedRestore(backup,
                                                 {{backupPath, MailboxRecord(granted.address), 1},
                                                  {backupPath, MailboxRecord(unchecked.address), 0},
                                                  {backupPath, MailboxRecord(refused.address), 1}},
                                                 target, grant);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{granted.address, refused.address}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].folder, "Inbox");
  EXPECT_EQ(rows[0].processed, 2);
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
  EXPECT_EQ(rows[1].folder, backupPath);
  EXPECT_EQ(rows[1].status, std::string(restore::kFullAccessNotGranted) + kRefusal);
  EXPECT_EQ(rows[2].folder, "Inbox");
  EXPECT_TRUE(IsAccessRefusedText(rows[2].status)) << rows[2].status;
  EXPECT_EQ(ReadFolder(granted.address, "INBOX", nullptr, granted.password).size(), 2u);
}

// A run whose walk has ended while the question is open closes only after the answer: no end
// notice arrives while it is open, and after No the run ends as a run that was never stopped.
TEST_F(EngineBackupLiveTest, ARunThatEndsWhileTheQuestionIsOpenClosesAfterTheAnswer) {
  MakeNumberedBackup(1, 10);
  backup.tree.SetCheck(backup.Item(backupPath, "Inbox"), false);  // nothing to walk: the run ends at once
  const TestUser user = AddUser("hold");
  CLiveMailboxTarget target;
  LogOn(target, user);
  PageWorld page(backup);
  ASSERT_TRUE(page.Start(target));
  EXPECT_FALSE(page.page.OnCancel([&](const std::string&) {
    win::CEvent never{true, false};
    win::WaitForEvent(never, 500, true);
    EXPECT_EQ(page.completions, 0) << "the run closed while the question was open";
    return false;
  }));
  page.WaitForEnd();
  std::string end = page.endText;
  if (end.empty()) end = page.page.TakeDeferredEndText();
  EXPECT_EQ(end, "Process completed successfully");
  EXPECT_TRUE(Rows(page.grid).empty());
}

// Without a logged-on target or without a backup directory the page starts nothing and says why.
TEST(LiveStatusPage, NoRunStartsWithoutASourceOrALoggedOnTarget) {
  ui::GridModel grid;
  ui::SharedText line;
  CLiveMailboxTarget target;  // never logged on
  ui::TreeModel tree;
  restore::CSourceFolderTree source(tree);
  CBackupStoreSession session;
  const struct {
    int kind;
    bool withSource;
    const char* reason;
  } cases[] = {{17, true, restore::kLiveNoTargetText},
               {17, false, restore::kLiveNoSourceText},
               {18, true, restore::kLiveNoSourceText}};
  for (const auto& c : cases) {
    restore::CExportInLiveExchangeStatusPage page(restore::RestoreExportWorkerKinds(), restore::ApplyLiveRunOptions);
    restore::LiveStatusInputs inputs;
    inputs.SourceKind = c.kind;
    if (c.withSource) {
      inputs.StoreSession = &session;
      inputs.SourceTree = &source;
    }
    inputs.TargetOwner = [&target] { return &target; };
    std::string reason;
    EXPECT_FALSE(page.StartRun(inputs, grid, line, win::HWND{}, nullptr, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(page.IsRunFinished(), 1);
    EXPECT_EQ(line.Get(), "Process 0 of 0 Item");
  }
}

// The mapped worker's folder list: off lets every top-level folder through; on, mode 1 leaves the
// listed ones out and any other mode takes only them; names compare trimmed, without letter case.
TEST(MappedMailboxWorker, TheFolderListLetsTopLevelFoldersThroughByItsMode) {
  const struct {
    int32_t on, mode;
    std::vector<std::string> list;
    std::string folder;
    bool passes;
  } cases[] = {
      {0, 1, {"Inbox"}, "Inbox", true},
      {1, 1, {}, "Inbox", true},
      {1, 2, {}, "Inbox", true},
      {1, 1, {" inbox "}, "Inbox", false},
      {1, 1, {"Sent Items"}, "Inbox", true},
      {1, 2, {"INBOX"}, " Inbox", true},
      {1, 2, {"Sent Items"}, "Inbox", false},
      {1, 1, {"ÄNDERUNGEN"}, "änderungen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " mode " + std::to_string(c.mode));
    CDlgExportPSTMultipleInLEMultiMailbox worker;
    worker.FolderListSwitch = c.on;
    worker.FolderListMode = c.mode;
    worker.FolderList = c.list;
    EXPECT_EQ(worker.IsTopFolderInFolderList(c.folder), c.passes);
  }
}

// The report's title by the page's way and the target's mode.
TEST(LiveStatusPage, TheReportTitleFollowsTheWayAndTheMode) {
  COleDateTime now = COleDateTime::GetCurrentTime();
  const std::string at = "\"" + now.Format(ui::kGridDateFormat) + "\"";
  const struct {
    bool profile;
    int mode;
    std::string title;
  } cases[] = {
      {false, 1, "Export PST to Exchange Server at " + at},
      {false, 0, "Export PST to Exchange Server at " + at},
      {false, 7, "Export PST to Exchange Server at " + at},
      {false, 2, "Export PST to Exchange Server Public Folder at " + at},
      {false, 3, "Export PST to Exchange Server Archive Mailbox at " + at},
      {false, 4, "Export PST to Office 365 at " + at},
      {false, 5, "Export PST to Office 365 Public Folder at " + at},
      {false, 6, "Export PST to Office 365 Archive Mailbox at " + at},
      {true, 5, "Export Items to Outlook Profile \"Büro\" at " + at},
  };
  for (const auto& c : cases) EXPECT_EQ(restore::LiveReportTitle(c.profile, "Büro", c.mode, now), c.title);
}

}  // namespace
