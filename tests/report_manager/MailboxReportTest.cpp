// What a mailbox report window makes of the progress files the runner leaves, over folders of
// such files written with the runner's own record functions.
#include "report_manager/MailboxReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "common/StoreFiles.h"
#include "platform/win/Files.h"
#include "platform/win/UniqueFd.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "report_manager/ReportRun.h"
#include "common/reports/ReportTimings.h"
#include "common/paths/PathFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr char kKey[] = "{AAAAAAAA-0000-4000-8000-000000000001}";
constexpr char kOtherKey[] = "{AAAAAAAA-0000-4000-8000-000000000002}";
constexpr double kStart = 46000.25;
constexpr double kEnd = 46000.5;

class MailboxWindowRules : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reportTimings.finalScanDelayMs = 0;
    jobId_ = CreateGUIDText();
    runFolder_ = CreateFolderChain(GetReportFolderOfJob(jobId_), "run");
    run_ = std::make_unique<CReportRun>(jobId_);
    ASSERT_TRUE(run_->SetRunFolder(runFolder_));
  }
  void TearDown() override { g_reportTimings = ReportManagerTimings(); }

  ST_MAILBOX_REPORT_DETAIL& AddRecord(const std::string& key, int32_t status = kReportStatusWaiting) {
    run_->Report().mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
    run_->Report().mailboxes.back()->strMailboxKey = key;
    run_->Report().mailboxes.back()->nStatus = status;
    return *run_->Report().mailboxes.back();
  }
  std::string ProgressFolder(const std::string& key = kKey) { return GetItemLogMailboxFolder(runFolder_, key); }

  void WriteItem(const std::string& name, const std::string& folder, const std::string& pst, int32_t result,
                 const std::string& subject = "", const std::string& error = "") {
    ST_ITEM_RUN_RECORD item;
    item.jobId = jobId_;
    item.mailboxKey = kKey;
    item.folderPath = folder;
    item.subject = subject;
    item.errorText = error;
    item.runFolder = runFolder_;
    item.pstFile = pst;
    item.result = result;
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(ProgressFolder() + "/" + name, item, e)) << e;
  }
  void WriteFolder(const std::string& name, const std::string& folder, const std::string& pst, int32_t status,
                   int32_t exported, const std::string& text) {
    ST_FOLDER_RUN_RECORD record;
    record.SetFolderPath(folder);
    record.SetPstFile(pst);
    record.status = status;
    record.exported = exported;
    record.failed = 1;
    record.statusText.CopyTextToField(text);
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(ProgressFolder() + "/" + name, record, e)) << e;
  }
  std::string StatePath() { return GetMailboxRecordPath(runFolder_, kKey); }
  void WriteState(int32_t status, double start, double end, const std::string& text = "") {
    ST_MAILBOX_RUN_RECORD record;
    record.status = status;
    record.startTime = start;
    record.endTime = end;
    record.failureText.CopyTextToField(text);
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(StatePath(), record, e)) << e;
  }
  ST_MAILBOX_REPORT_DETAIL* Record(const std::string& key = kKey) { return FindMailboxReportByKey(run_->Report(), key); }
  FolderReportList SavedFolders() {
    FolderReportList list;
    std::string e;
    LoadFolderReportFile(GetFolderReportFilePath(runFolder_, kKey), list, e);
    return list;
  }
  std::unique_ptr<CMailboxReport> Window(MailboxReportMode mode = MailboxReportMode::Final, const std::string& key = kKey) {
    auto window = std::make_unique<CMailboxReport>(*run_, key, mode);
    EXPECT_TRUE(window->Init());
    return window;
  }

  testing_support::ProgramFolderScope program_;
  std::string jobId_;
  std::string runFolder_;
  std::unique_ptr<CReportRun> run_;
};

TEST_F(MailboxWindowRules, EachItemCountsForItsMailboxAndItsFolderAndFailuresAreLogged) {
  AddRecord(kKey);
  WriteItem("{1}.item", "Posteingang", "/b/a.pst", kItemResultCopied);
  WriteItem("{2}.item", "Posteingang", "/b/a.pst", kItemResultFailedCopy, "Angebot", "Network Error");
  WriteItem("{3}.item", "POSTEINGANG", " /b/a.pst ", kItemResultLeftOut);
  WriteItem("{4}.item", "Gesendet", "/b/a.pst", kItemResultInItemLog);
  WriteItem("{5}.item", "Posteingang", "/b/a_1.pst", 0);  // counts nowhere, but the file is tracked
  WriteItem("{6}.item", "Gesendet", "/b/a.pst", kItemResultFailedCopy, "Rechnung", "MAPI_E_CALL_FAILED");
  auto window = Window();
  window->ScanProgressFolder();

  const ST_MAILBOX_REPORT_DETAIL* record = Record();
  EXPECT_EQ(record->nStatus, kReportStatusRunning);
  EXPECT_EQ(record->nExported, 1);
  EXPECT_EQ(record->nFailed, 2);
  EXPECT_EQ(record->nFiltered, 1);
  EXPECT_EQ(record->nAlreadyExported, 1);
  EXPECT_EQ(record->backupFiles.size(), 2u);

  const FolderReportList saved = SavedFolders();
  ASSERT_EQ(saved.size(), 3u) << "a folder per backup file";
  const ST_FOLDER_REPORT_DETAIL* inbox = FindFolderReport(saved, "Posteingang", "/b/a.pst");
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(std::make_tuple(inbox->nExported, inbox->nFailed, inbox->nFiltered, inbox->nAlreadyExported, inbox->nStatus),
            std::make_tuple(1, 1, 1, 0, kReportStatusRunning));
  const ST_FOLDER_REPORT_DETAIL* sent = FindFolderReport(saved, "Gesendet", "/b/a.pst");
  EXPECT_EQ(std::make_tuple(sent->nFailed, sent->nAlreadyExported), std::make_tuple(1, 1));
  const ST_FOLDER_REPORT_DETAIL* second = FindFolderReport(saved, "Posteingang", "/b/a_1.pst");
  EXPECT_EQ(second->nExported + second->nFailed + second->nFiltered + second->nAlreadyExported, 0);

  // One log per folder with failed items, listed in the mailbox's index.
  FailedItemList index;
  std::string e;
  ASSERT_TRUE(LoadFailedItemList(GetFailedItemPathFile(runFolder_, kKey), index, e)) << e;
  ASSERT_EQ(index.size(), 2u);
  const ST_FAILED_ITEMS_DETAIL* inboxLog = FindFailedItemPath(index, "posteingang");
  ASSERT_NE(inboxLog, nullptr);
  FailedItemList log;
  ASSERT_TRUE(LoadFailedItemList(inboxLog->strText2, log, e)) << e;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.front()->strText1, "Angebot");
  EXPECT_EQ(log.front()->strText2, "Network Error");

  EXPECT_EQ(testing_support::ListNames(ProgressFolder()), std::vector<std::string>{}) << "every item file taken over";
}

TEST_F(MailboxWindowRules, ItemFilesComeBeforeFolderFilesAndAFinishedFolderCountsNoMore) {
  AddRecord(kKey);
  WriteFolder("{F}.folder", "Posteingang", "/b/a.pst", kReportStatusCompleted, 7, "Completed");
  WriteItem("{1}.item", "Posteingang", "/b/a.pst", kItemResultCopied);
  auto window = Window();
  window->ScanProgressFolder();
  const ST_FOLDER_REPORT_DETAIL* folder = FindFolderReport(window->Folders(), "Posteingang", "/b/a.pst");
  ASSERT_NE(folder, nullptr);
  // The item went in first; the folder file then gave the folder its final counts.
  EXPECT_EQ(std::make_tuple(folder->nExported, folder->nFailed, folder->nStatus, folder->strMessage),
            std::make_tuple(7, 1, kReportStatusCompleted, std::string("Completed")));

  WriteItem("{2}.item", "Posteingang", "/b/a.pst", kItemResultCopied);
  window->ScanProgressFolder();
  EXPECT_EQ(folder->nExported, 7) << "a completed folder takes no more items";
  EXPECT_EQ(Record()->nExported, 2) << "the mailbox still does";

  // A folder file that is not final makes the record but carries no counts.
  WriteFolder("{G}.folder", "Entwürfe", "/b/a.pst", kReportStatusRunning, 9, "");
  window->ScanProgressFolder();
  const ST_FOLDER_REPORT_DETAIL* drafts = FindFolderReport(window->Folders(), "Entwürfe", "/b/a.pst");
  ASSERT_NE(drafts, nullptr);
  EXPECT_EQ(std::make_tuple(drafts->nExported, drafts->nStatus), std::make_tuple(0, kReportStatusRunning));
  EXPECT_EQ(testing_support::ListNames(ProgressFolder()), std::vector<std::string>{});
}

TEST_F(MailboxWindowRules, AFinishedMailboxTakesNoMoreCounts) {
  for (int32_t status : {kReportStatusCompleted, kReportStatusFailed}) {
    run_->Report().mailboxes.clear();
    DeleteFileIfPresent(GetFolderReportFilePath(runFolder_, kKey));
    AddRecord(kKey, status);
    WriteItem("{1}.item", "Posteingang", "/b/a.pst", kItemResultCopied);
    auto window = Window();
    window->ScanProgressFolder();
    EXPECT_EQ(Record()->nExported, 0) << status;
    EXPECT_EQ(Record()->nStatus, status);
    EXPECT_EQ(FindFolderReport(window->Folders(), "Posteingang", "/b/a.pst")->nExported, 1) << "the folder counts";
  }
}

TEST_F(MailboxWindowRules, WhichFilesAreTakenOver) {
  AddRecord(kKey);
  WriteItem("{1}.item.bak", "Posteingang", "/b/a.pst", kItemResultCopied);
  // A save still under way: its hidden temporary file is not the runner's record yet.
  WriteItem(".{2}.item.0a1b2c3d.tmp", "Posteingang", "/b/a.pst", kItemResultCopied);
  testing_support::WriteFileText(ProgressFolder() + "/notes.txt", "x");
  testing_support::WriteFileText(ProgressFolder() + "/{3}.item", "not a record");
  CreateFolderChain(ProgressFolder(), "sub.item");
  auto window = Window();
  window->ScanProgressFolder();
  EXPECT_EQ(Record()->nExported, 1);
  EXPECT_EQ(testing_support::ListNames(ProgressFolder()),
            (std::vector<std::string>{".{2}.item.0a1b2c3d.tmp", "notes.txt", "sub.item"}))
      << "an unreadable record is deleted and counted nowhere";
}

// The runner writes item results in batches: a file with several results counts each of them; a
// hidden batch its runner still writes (and holds) waits for a later scan, one a killed runner left
// is taken as it stands, without the result the kill cut short.
TEST_F(MailboxWindowRules, BatchesCountEveryResultAndOneStillBeingWrittenWaits) {
  AddRecord(kKey);
  auto item = [&](int32_t result) {
    ST_ITEM_RUN_RECORD record;
    record.jobId = jobId_;
    record.mailboxKey = kKey;
    record.folderPath = "Posteingang";
    record.runFolder = runFolder_;
    record.pstFile = "/b/a.pst";
    record.result = result;
    return RunRecordBytes(record);
  };
  win::FolderHandle folder;
  ASSERT_EQ(folder.Open(ProgressFolder()), 0);
  ASSERT_EQ(folder.WriteNewFile("{1}.item", item(kItemResultCopied) + item(kItemResultCopied) + item(kItemResultLeftOut),
                                0600),
            0);
  const std::string cut = item(kItemResultCopied);
  ASSERT_EQ(folder.WriteNewFile(".{2}.item.tmp", item(kItemResultInItemLog) + cut.substr(0, cut.size() - 3), 0600), 0);
  int error = 0;
  win::UniqueFd held(folder.CreateLockedFile(".{3}.item.tmp", 0600, error));
  ASSERT_TRUE(held) << error;
  ASSERT_EQ(win::WriteAll(held.get(), item(kItemResultCopied)), 0);

  auto window = Window(MailboxReportMode::Normal);
  window->ScanProgressFolder();
  EXPECT_EQ(std::make_tuple(Record()->nExported, Record()->nFiltered, Record()->nAlreadyExported),
            std::make_tuple(2, 1, 1));
  EXPECT_EQ(testing_support::ListNames(ProgressFolder()), std::vector<std::string>{".{3}.item.tmp"});
  held.reset();  // its writer has gone
  window->ScanProgressFolder();
  EXPECT_EQ(Record()->nExported, 3);
  EXPECT_EQ(testing_support::ListNames(ProgressFolder()), std::vector<std::string>{});
  ASSERT_EQ(SavedFolders().size(), 1u);
  EXPECT_EQ(SavedFolders().front()->nExported, 3) << "the folder report holds what the scans took in";
}

TEST_F(MailboxWindowRules, TheStartTimeComesFromTheMailboxStateFile) {
  AddRecord(kKey);
  WriteState(kReportStatusRunning, kStart, 0);
  WriteItem("{1}.item", "Posteingang", "/b/a.pst", kItemResultCopied);
  auto window = Window(MailboxReportMode::Normal);
  window->ScanProgressFolder();
  EXPECT_EQ(Record()->dtStart, kStart);
  EXPECT_TRUE(win::PathExists(StatePath())) << "read through a copy and left";
}

TEST_F(MailboxWindowRules, AWindowWithoutRecordCountsFoldersOnly) {
  AddRecord(kOtherKey);
  WriteItem("{1}.item", "Posteingang", "/b/a.pst", kItemResultFailedCopy, "Angebot", "Network Error");
  WriteState(kReportStatusCompleted, kStart, kEnd);
  auto window = Window();
  window->ScanProgressFolder();
  window->CloseMailbox();
  EXPECT_EQ(SavedFolders().size(), 1u);
  EXPECT_FALSE(win::PathExists(GetFailedItemPathFile(runFolder_, kKey)));
  EXPECT_EQ(Record(kOtherKey)->nFailed, 0);
  EXPECT_FALSE(win::PathExists(GetJobReportFilePath(runFolder_)));
  EXPECT_TRUE(win::PathExists(StatePath()));
}

struct CloseCase {
  const char* name;
  bool stateFile;
  int32_t status;
  double start, end;
  // Expected record afterwards; a time of -1 is "now".
  int32_t wantStatus;
  double wantStart, wantEnd;
  bool taken;  // state file deleted and job report saved
};

TEST_F(MailboxWindowRules, TheCloseTakesOverOnlyAFinishedMailbox) {
  const CloseCase cases[] = {
      {"no state file", false, 0, 0, 0, kReportStatusRunning, 1, 0, false},
      {"running with both times", true, kReportStatusRunning, kStart, kEnd, kReportStatusRunning, 1, 0, false},
      {"running without end", true, kReportStatusRunning, kStart, 0, kReportStatusRunning, 1, 0, false},
      {"waiting without times", true, kReportStatusWaiting, 0, 0, kReportStatusRunning, 1, 0, false},
      {"completed", true, kReportStatusCompleted, kStart, kEnd, kReportStatusCompleted, kStart, kEnd, true},
      {"failed without end", true, kReportStatusFailed, kStart, 0, kReportStatusFailed, kStart, -1, true},
      {"stopped without start", true, kReportStatusStopped, 0, kEnd, kReportStatusStopped, -1, kEnd, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    run_->Report().mailboxes.clear();
    ST_MAILBOX_REPORT_DETAIL& record = AddRecord(kKey, kReportStatusRunning);
    record.dtStart = 1;
    record.strMessage = "vorher";
    DeleteFileIfPresent(StatePath());
    DeleteFileIfPresent(GetJobReportFilePath(runFolder_));
    if (c.stateFile) WriteState(c.status, c.start, c.end, "Anmeldung fehlgeschlagen");
    const double before = ReportNow();
    auto window = Window();
    window->CloseMailbox();
    window->CloseMailbox();  // runs once
    EXPECT_EQ(record.nStatus, c.wantStatus);
    if (c.wantStart < 0)
      EXPECT_GE(record.dtStart, before);
    else
      EXPECT_EQ(record.dtStart, c.wantStart);
    if (c.wantEnd < 0)
      EXPECT_GE(record.dtEnd, before);
    else
      EXPECT_EQ(record.dtEnd, c.wantEnd);
    EXPECT_EQ(record.strMessage, c.taken ? "Anmeldung fehlgeschlagen" : "vorher");
    EXPECT_EQ(win::PathExists(StatePath()), c.stateFile && !c.taken);
    EXPECT_EQ(win::PathExists(GetJobReportFilePath(runFolder_)), c.taken);
    EXPECT_TRUE(win::PathExists(GetFolderReportFilePath(runFolder_, kKey))) << "the folder report is saved";
  }
}

// While the runner still works on a mailbox, the text its state file holds (why opening the
// mailbox is tried again) is the mailbox's message, with the status running; cleared by the runner,
// it goes again, while a message that is not the runner's text is left alone. A final mailbox, a
// final-mode window and a state file that has ended are not taken from.
TEST_F(MailboxWindowRules, ARunningMailboxShowsTheTextOfItsStateFile) {
  ST_MAILBOX_REPORT_DETAIL& record = AddRecord(kKey);
  auto window = Window(MailboxReportMode::Normal);
  const std::string trying = "The mailbox could not be opened in 1 of 5 tries, trying again: no answer";
  WriteState(kReportStatusRunning, kStart, 0, trying);
  EXPECT_TRUE(window->ScanProgressFolder());
  EXPECT_EQ(record.nStatus, kReportStatusRunning);
  EXPECT_EQ(record.dtStart, kStart);
  EXPECT_EQ(record.strMessage, trying);
  EXPECT_FALSE(window->ScanProgressFolder()) << "the same text again changes nothing";
  WriteState(kReportStatusRunning, kStart, 0);
  EXPECT_TRUE(window->ScanProgressFolder());
  EXPECT_EQ(record.strMessage, "");
  EXPECT_EQ(record.nStatus, kReportStatusRunning);

  record.strMessage = "vom Auftrag";  // another step's message
  WriteState(kReportStatusRunning, kStart, 0, trying);
  window->ScanProgressFolder();
  WriteState(kReportStatusRunning, kStart, 0);
  window->ScanProgressFolder();
  EXPECT_EQ(record.strMessage, "") << "the runner's text replaced it and went with it";
  record.strMessage = "vom Auftrag";
  WriteState(kReportStatusRunning, kStart, 0);
  window->ScanProgressFolder();
  EXPECT_EQ(record.strMessage, "vom Auftrag");

  const struct {
    const char* name;
    int32_t recordStatus;
    MailboxReportMode mode;
    int32_t stateStatus;
    double end;
  } untouched[] = {
      {"a final mailbox", kReportStatusFailed, MailboxReportMode::Normal, kReportStatusRunning, 0},
      {"a final-mode window", kReportStatusWaiting, MailboxReportMode::Final, kReportStatusRunning, 0},
      {"an ended state", kReportStatusWaiting, MailboxReportMode::Normal, kReportStatusRunning, kEnd},
      {"a failed state", kReportStatusWaiting, MailboxReportMode::Normal, kReportStatusFailed, kEnd},
  };
  for (const auto& c : untouched) {
    SCOPED_TRACE(c.name);
    run_->Report().mailboxes.clear();
    ST_MAILBOX_REPORT_DETAIL& other = AddRecord(kOtherKey, c.recordStatus);
    const std::string path = GetMailboxRecordPath(runFolder_, kOtherKey);
    ST_MAILBOX_RUN_RECORD state;
    state.status = c.stateStatus;
    state.startTime = kStart;
    state.endTime = c.end;
    state.failureText.CopyTextToField(trying);
    std::string e;
    ASSERT_TRUE(SaveRunRecordFile(path, state, e)) << e;
    auto watcher = Window(c.mode, kOtherKey);
    watcher->ScanProgressFolder();
    EXPECT_EQ(other.nStatus, c.recordStatus);
    EXPECT_EQ(other.strMessage, "");
  }
}

TEST_F(MailboxWindowRules, OneWindowPerKeyAndOnlyForKeys) {
  auto first = Window();
  CMailboxReport second(*run_, "  {aaaaaaaa-0000-4000-8000-000000000001} ", MailboxReportMode::Final);
  EXPECT_FALSE(second.Init());
  first.reset();
  CMailboxReport third(*run_, kKey, MailboxReportMode::Final);
  EXPECT_TRUE(third.Init());
  for (const char* key : {"", "   ", "../x", "{AAAAAAAA-0000-4000-8000-00000000000}"}) {
    CMailboxReport bad(*run_, key, MailboxReportMode::Final);
    EXPECT_FALSE(bad.Init()) << key;
  }
}

}  // namespace

namespace {

class PlayedWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    return message == win::WM_USER + 1 ? 7 : 0;
  }
};

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 400 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

TEST(MailboxSlotPoolTest, AThirtyFirstWindowWaitsForAFreeSlotWhileItsThreadKeepsAnswering) {
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  testing_support::ProgramFolderScope program;
  g_reportTimings.pollMs = 50;
  const std::string jobId = CreateGUIDText();
  CReportRun run(jobId);
  ASSERT_TRUE(run.SetRunFolder(CreateFolderChain(GetReportFolderOfJob(jobId), "run")));
  std::vector<std::string> keys;
  std::vector<std::unique_ptr<PlayedWindow>> runnerMailboxes;
  for (std::size_t i = 0; i <= MailboxSlotPool::kSlots; ++i) {
    keys.push_back(CreateGUIDText());
    runnerMailboxes.push_back(std::make_unique<PlayedWindow>());
    runnerMailboxes.back()->Create(GetRunnerMailboxWindowTitle(keys.back()));
  }
  {
    MailboxSlotPool pool;
    for (std::size_t i = 0; i < MailboxSlotPool::kSlots; ++i) pool.OpenMailboxReportWindow(run, keys[i], MailboxReportMode::Normal);
    ASSERT_TRUE(WaitUntil([&] {
      for (std::size_t i = 0; i < MailboxSlotPool::kSlots; ++i)
        if (!win::FindWindowByTitle(GetMailboxReportWindowTitle(keys[i]))) return false;
      return true;
    }));

    std::atomic<bool> opened{false};
    std::atomic<uint64_t> waiterWindow{0};
    auto waiter = win::BeginWorkerThread([&] {
      PlayedWindow window;
      window.Create();
      waiterWindow = window.m_hWnd.id;
      pool.OpenMailboxReportWindow(run, keys.back(), MailboxReportMode::Normal);
      opened = true;
      window.DestroyWindow();
      return 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return waiterWindow != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(opened) << "all 30 slots are busy";
    EXPECT_EQ(win::SendMessage(win::HWND{waiterWindow}, win::WM_USER + 1, 0, 0), 7) << "the waiting thread answers";

    // The runner leaves one mailbox: its window closes and the slot goes to the waiting window.
    runnerMailboxes.front()->DestroyWindow();
    EXPECT_TRUE(WaitUntil([&] { return opened.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return bool(win::FindWindowByTitle(GetMailboxReportWindowTitle(keys.back()))); }));
    waiter.reset();
    for (auto& window : runnerMailboxes) window->DestroyWindow();
    pool.WaitAllIdle();
    for (const auto& key : keys) EXPECT_FALSE(win::FindWindowByTitle(GetMailboxReportWindowTitle(key)));
  }
  g_reportTimings = ReportManagerTimings();
}

}  // namespace
