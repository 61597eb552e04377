// The run records byte for byte, their file names and places, and the link to the report
// manager with a stand-in program playing it in a private program folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <chrono>
#include <thread>

#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"
#include "runner/report/RunReport.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The archive forms of the record files.
void Str(Bytes& out, const std::u16string& text) {
  out.insert(out.end(), {0xFF, 0xFE, 0xFF});
  if (text.size() < 255) {
    out.push_back(static_cast<uint8_t>(text.size()));
  } else {
    out.insert(out.end(), {0xFF, static_cast<uint8_t>(text.size() & 0xFF), static_cast<uint8_t>(text.size() >> 8)});
  }
  for (char16_t c : text) out.insert(out.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)});
}
void I32(Bytes& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void Dbl(Bytes& out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

TEST(RunRecordFiles, AreWrittenByteForByte) {
  testing_support::TempDir dir;
  std::string error;

  ST_MAILBOX_RUN_RECORD mailbox;
  mailbox.jobId.CopyTextToField("{J}");
  mailbox.mailboxKey.CopyTextToField("{K}");
  mailbox.runFolder.CopyTextToField("/r");
  mailbox.pstFiles.AppendTextToField("Mailbox(a@b.c).pst");
  mailbox.pstFiles.AppendTextToField("Mailbox(a@b.c)_1.pst");
  mailbox.status = kMailboxStatusCompleted;
  mailbox.startTime = 46000.5;
  mailbox.endTime = 46000.75;
  mailbox.exported = 1;
  mailbox.failed = 2;
  mailbox.filtered = 3;
  mailbox.alreadyExported = 4;
  Bytes mb;
  for (auto t : {u"{J}", u"{K}", u"", u"/r", u"Mailbox(a@b.c).pst , Mailbox(a@b.c)_1.pst"}) Str(mb, t);
  I32(mb, 3);
  Dbl(mb, 46000.5);
  Dbl(mb, 46000.75);
  for (int v : {1, 2, 3, 4}) I32(mb, v);

  ST_FOLDER_RUN_RECORD folder;
  folder.jobId.CopyTextToField("{J}");
  folder.mailboxKey.CopyTextToField("{K}");
  folder.exported = 9;
  folder.SetPstFile("p.pst");  // starts the part's counters at 0
  folder.statusText.CopyTextToField("Excluded Folder");
  folder.runFolder.CopyTextToField("/r");
  folder.SetFolderPath("Posteingang<<VSFOLDERTag>>Unterordner");
  folder.status = kFolderStatusCompleted;
  folder.failed = 5;
  Bytes fo;
  for (auto t : {u"{J}", u"{K}", u"Excluded Folder", u"/r", u"Posteingang<<VSFOLDERTag>>Unterordner", u"p.pst"}) {
    Str(fo, t);
  }
  for (int v : {3, 0, 5, 0, 0}) I32(fo, v);

  ST_ITEM_RUN_RECORD item;
  item = {"{J}", "{K}", "Inbox", "Grüße ☀", "00AB", "Network Error", "/r", "p.pst", kItemResultFailed};
  Bytes it;
  for (auto t : {u"{J}", u"{K}", u"Inbox", u"Grüße ☀", u"00AB", u"Network Error", u"/r", u"p.pst"}) Str(it, t);
  I32(it, 2);

  ASSERT_TRUE(SaveRunRecordFile(dir / "a.mb", mailbox, error)) << error;
  ASSERT_TRUE(SaveRunRecordFile(dir / "a.folder", folder, error)) << error;
  ASSERT_TRUE(SaveRunRecordFile(dir / "a.item", item, error)) << error;
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "a.mb"), mb);
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "a.folder"), fo);
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "a.item"), it);
  // Nothing else is left in the folder: the temporary files were renamed into place.
  EXPECT_EQ(testing_support::ListNames(dir.path()), (std::vector<std::string>{"a.folder", "a.item", "a.mb"}));

  // What a reader gets back.
  ST_MAILBOX_RUN_RECORD mailboxBack;
  ST_FOLDER_RUN_RECORD folderBack;
  ST_ITEM_RUN_RECORD itemBack;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.mb", mailboxBack, error)) << error;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.folder", folderBack, error)) << error;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.item", itemBack, error)) << error;
  EXPECT_EQ(mailboxBack.pstFiles.GetText(), "Mailbox(a@b.c).pst , Mailbox(a@b.c)_1.pst");
  EXPECT_EQ(mailboxBack.endTime, 46000.75);
  EXPECT_EQ(folderBack.FolderPath().GetText(), "Posteingang<<VSFOLDERTag>>Unterordner");
  EXPECT_EQ(folderBack.failed, 5);
  EXPECT_EQ(itemBack.subject, "Grüße ☀");
  EXPECT_EQ(itemBack.result, kItemResultFailed);
}

TEST(RunRecordFiles, LongTextsAreCutAtAWholeCharacter) {
  CRecordText field;
  field.CopyTextToField(std::string(1500, 'a'));
  EXPECT_EQ(win::Utf16Length(field.GetText()), 1023u);
  std::string faces;
  for (int i = 0; i < 600; ++i) faces += "😀";  // two UTF-16 units each
  field.CopyTextToField(faces);
  EXPECT_EQ(win::Utf16Length(field.GetText()), 1022u);
  EXPECT_EQ(field.GetText(), faces.substr(0, 511 * 4));
}

TEST(RunRecordFiles, ATextWithAZeroCharacterIsWrittenWhole) {
  // Texts are counted, not ended by a zero: a subject or an error text from outside that holds one
  // keeps what follows it, in the file and when read back.
  testing_support::TempDir dir;
  std::string error;
  const std::string text("vor\0nach", 8);
  ST_MAILBOX_RUN_RECORD mailbox;
  mailbox.failureText.CopyTextToField(text);
  ST_FOLDER_RUN_RECORD folder;
  folder.SetFolderPath(text);
  folder.statusText.CopyTextToField(text);
  ST_ITEM_RUN_RECORD item;
  item.subject = text;
  item.errorText = text;
  ASSERT_TRUE(SaveRunRecordFile(dir / "a.mb", mailbox, error)) << error;
  ASSERT_TRUE(SaveRunRecordFile(dir / "a.folder", folder, error)) << error;
  ASSERT_TRUE(SaveRunRecordFile(dir / "a.item", item, error)) << error;
  Bytes whole;
  Str(whole, std::u16string(u"vor\0nach", 8));
  for (const char* name : {"a.mb", "a.folder", "a.item"}) {
    const Bytes bytes = testing_support::ReadFileBytes(dir / name);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), whole.begin(), whole.end()), bytes.end()) << name;
  }
  ST_MAILBOX_RUN_RECORD mailboxBack;
  ST_FOLDER_RUN_RECORD folderBack;
  ST_ITEM_RUN_RECORD itemBack;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.mb", mailboxBack, error)) << error;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.folder", folderBack, error)) << error;
  ASSERT_TRUE(LoadRunRecordFile(dir / "a.item", itemBack, error)) << error;
  EXPECT_EQ(mailboxBack.failureText.GetText(), text);
  EXPECT_EQ(folderBack.FolderPath().GetText(), text);
  EXPECT_EQ(folderBack.statusText.GetText(), text);
  EXPECT_EQ(itemBack.subject, text);
  EXPECT_EQ(itemBack.errorText, text);
}

// Waiting until no one holds the report lock: no wait while it is free, else until it is let go;
// it is free again afterwards.
TEST(ReportLock, WaitUntilFreeWaitsOnlyForAHolder) {
  CReportLock lock;
  lock.WaitUntilFree();
  lock.Lock();
  std::promise<void> waited;
  std::thread waiter([&] {
    lock.WaitUntilFree();
    waited.set_value();
  });
  std::future<void> done = waited.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "returned while held";
  lock.Unlock();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  waiter.join();
  lock.Lock();  // free again: taken at once
  lock.Unlock();
}

class RunReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunnerRunFolder(run_.path());
    report_.m_mailboxRecord.jobId.CopyTextToField(job_);
    report_.m_mailboxRecord.mailboxKey.CopyTextToField("{K}");
    report_.m_itemRecord.jobId = job_;
    report_.m_itemRecord.mailboxKey = "{K}";
  }
  void TearDown() override { SetRunnerRunFolder(""); }

  // The report manager's window is found by a title that is the same for every program of the
  // user: each test has a job of its own, so that tests running side by side never meet.
  const std::string job_ = CreateGUIDText();
  testing_support::ProgramFolderScope program_;  // holds no report manager
  testing_support::TempDir run_;
  CRunReport report_;
};

TEST_F(RunReportFiles, GoWhereTheReportManagerLooksForThem) {
  report_.WriteMailboxRecord();
  EXPECT_TRUE(std::filesystem::is_regular_file(run_ / "ItemLog/{K}.mb"));
  // A part written three times while its earlier files are still there.
  for (int i = 0; i < 3; ++i) report_.WriteFolderRecord("{G}");
  EXPECT_EQ(testing_support::ListNames(run_ / "ItemLog/{K}"),
            (std::vector<std::string>{"{G}.folder", "{G}1.folder", "{G}2.folder"}));
  // The report manager is not installed: the writes went on and the link says why.
  EXPECT_EQ(report_.GetLastError(), "Can not find \"Corvane.exe\". Please reinstall the software");
}

// Item records go into a batch file, named before any folder or mailbox record is written (which
// must not overtake the items it counts); while it is written it stays hidden and held. A folder
// taken away meanwhile is made again, and no record is lost or written twice.
TEST_F(RunReportFiles, ItemRecordsGoInBatchesNamedBeforeTheFolderRecord) {
  const auto folder = run_ / "ItemLog/{K}";
  auto names = [&](bool hidden) {
    std::vector<std::string> out;
    for (const auto& name : testing_support::ListNames(folder))
      if ((name[0] == '.') == hidden && name.find(".item") != std::string::npos) out.push_back(name);
    return out;
  };
  auto records = [&](const std::string& name) {
    std::vector<ST_ITEM_RUN_RECORD> out;
    std::string error;
    std::string bytes;
    EXPECT_EQ(win::TakeUnlockedFile(folder + "/" + name, bytes), win::TakeResult::Taken) << name;
    EXPECT_TRUE(ParseRunRecords(bytes, out, error)) << error;
    return out;
  };
  report_.m_itemRecord.subject = "Grüße";
  for (int32_t result : {kItemResultExported, kItemResultFailed, kItemResultFiltered}) {
    report_.m_itemRecord.result = result;
    report_.WriteItemRecord();
  }
  EXPECT_TRUE(names(false).empty()) << "not named yet";
  ASSERT_EQ(names(true).size(), 1u);
  std::string bytes;
  EXPECT_EQ(win::TakeUnlockedFile(folder + "/" + names(true).front(), bytes), win::TakeResult::Held);
  report_.WriteFolderRecord("{G}");
  EXPECT_TRUE(names(true).empty());
  ASSERT_EQ(names(false).size(), 1u);
  const auto batch = records(names(false).front());
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(std::make_tuple(batch[0].result, batch[1].result, batch[2].result, batch[2].subject, batch[2].mailboxKey),
            std::make_tuple(kItemResultExported, kItemResultFailed, kItemResultFiltered, std::string("Grüße"),
                            std::string("{K}")));

  // The folder goes before the batch's first record, and while one is being written.
  for (int taken : {0, 1}) {
    SCOPED_TRACE(taken);
    std::filesystem::remove_all(run_ / "ItemLog");
    report_.WriteItemRecord();
    if (taken == 1) std::filesystem::remove_all(run_ / "ItemLog");
    report_.WriteItemRecord();
    report_.WriteFolderRecord("{H}");
    ASSERT_EQ(names(false).size(), 1u);
    EXPECT_EQ(records(names(false).front()).size(), 2u);
    EXPECT_TRUE(names(true).empty());
  }
}

class ReportManagerLink : public RunReportFiles {
 protected:
  void SetUp() override {
    RunReportFiles::SetUp();
    program_.Install("Corvane", QV_JOB_PROGRAM_STANDIN);
    CRunReport::s_lookIntervalMs = 100;
  }
  void TearDown() override {
    Stop();
    CRunReport::s_lookIntervalMs = 300;
    RunReportFiles::TearDown();
  }
  void Stop() {
    const win::HWND window = win::FindWindowByTitle("Ridado_JOB_" + job_ + "_Report_Manager");
    if (!window) return;
    const int pid = win::GetWindowProcessId(window);
    if (pid > 0) ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && win::FindWindowByTitle("Ridado_JOB_" + job_ + "_Report_Manager"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string Log() {
    std::ifstream in(program_ / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log once it holds `line`, or as it is after ten seconds: a notice the runner hands over
  // without waiting reaches the stand-in a little later.
  std::string LogHolding(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log = Log();
    while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      log = Log();
    }
    return log;
  }
  int Starts() {
    const std::string log = Log();
    int count = 0;
    for (std::size_t at = log.find("Corvane "); at != std::string::npos; at = log.find("Corvane ", at + 1)) ++count;
    return count;
  }
};

TEST_F(ReportManagerLink, StartsItOnceAndSendsTheJobMessages) {
  SetRunnerRunFolder("");
  report_.SetJobKey(job_);
  ASSERT_TRUE(report_.EnsureReportManager()) << report_.GetLastError();
  EXPECT_NE(Log().find("Corvane temp," + job_ + ",FALSE\n"), std::string::npos) << Log();
  ASSERT_TRUE(report_.EnsureReportManager());
  EXPECT_EQ(Starts(), 1) << "a running report manager is not started again";

  SetRunnerRunFolder(run_.path());
  report_.SendJobState(job_, "Die Anmeldung schlug fehl");
  report_.SendJobEnd(job_);
  EXPECT_NE(Log().find("copydata 1796 6148 " + job_ + "|Die Anmeldung schlug fehl|" + run_.path() + "|2\n"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("copydata 1797 6148 " + job_ + "||" + run_.path() + "|1\n"), std::string::npos) << Log();
  // Code 1797 starts the report manager when it is gone.
  Stop();
  report_.SendJobEnd(job_);
  EXPECT_EQ(Starts(), 2);
  EXPECT_NE(Log().rfind("copydata 1797"), Log().find("copydata 1797"));
}

// The run starts the report manager without waiting for its window; the next report that needs
// it waits for that start, from any report of the process, and starts none of its own.
TEST_F(ReportManagerLink, AStartedReportManagerIsWaitedForNotStartedAgain) {
  SetRunnerRunFolder(run_.path());
  report_.SetJobKey(job_);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(report_.StartReportManager());  // not there yet: started, and no wait for it
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  CRunReport other;
  other.SetJobKey(job_);
  ASSERT_TRUE(other.EnsureReportManager()) << other.GetLastError();
  EXPECT_EQ(Starts(), 1) << Log();
  EXPECT_TRUE(report_.StartReportManager());  // there now: found, not started
  EXPECT_EQ(Starts(), 1) << Log();
  // Once its window was seen, a report manager that has gone is started again at once.
  Stop();
  ASSERT_TRUE(other.EnsureReportManager()) << other.GetLastError();
  EXPECT_EQ(Starts(), 2) << Log();
}

TEST_F(ReportManagerLink, ItemFilesMakeSureItRunsEveryFiftyFiles) {
  for (int i = 1; i <= 101; ++i) {
    report_.WriteItemRecord();
    if (i == 50) {
      EXPECT_EQ(Starts(), 0) << "the first fifty item files do not look";
    }
    if (i == 51) {
      EXPECT_EQ(Starts(), 1) << "the 51st does";
      // and, once its file is there, tells the report manager that records of the mailbox wait.
      const std::string notice = "copydata 1798 6148 " + job_ + "|{K}|" + run_.path() + "|1\n";
      const std::string log = LogHolding(notice);
      EXPECT_NE(log.find(notice), std::string::npos) << log;
      Stop();
    }
  }
  EXPECT_EQ(Starts(), 2) << "and the 101st";
}

}  // namespace
