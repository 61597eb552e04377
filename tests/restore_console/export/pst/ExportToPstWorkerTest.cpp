// The export of backup folders into PST files, on real backups: PSTs our engine writes, and a
// two-file backup the real runner writes from the test mail server (skipped without it). The
// worker runs as the host runs it (its run on one thread, copy threads beside it); what it wrote
// is read back by pstcheck, readpst and pffexport.
#include "restore_console/export/pst/ExportToPstWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/filter/ExportFilterSetting.h"
#include "common/targets/PSTTarget.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mapi/PropertyName.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/MessageBoxTypes.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "tests/platform/outlook/pst/support/FileFormats.h"
#include "tests/restore_console/export/BackupWorld.h"
#include "tests/restore_console/export/RunRows.h"
#include "tests/restore_console/export/RunnerBackupWorld.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Env;
using testing_support::RunTool;
using restore_test::BackupWorld;
using restore_test::FolderCounts;

// ------------------------------------------------------------------ what a run leaves

using StatusRow = restore_test::RunRow;
using restore_test::Number;
using restore_test::Rows;

std::string ExportText(const std::string& source, const std::string& target) {
  return "From Source Mailbox \"" + source + "\" To Target PST \"" + target + "\" ";
}

// The target name of a backup file in new-PST mode: its path without the characters a file name
// cannot hold, with ".pst" after it, in the target folder.
std::string TargetOf(const std::string& folder, const std::string& source, const std::string& number = "") {
  std::string base = source;
  base.erase(std::remove(base.begin(), base.end(), '/'), base.end());
  return folder + "/" + base + number + ".pst";
}

// The "RidadoID" stamps of the messages of one folder of a PST ("" for a message without one).
std::vector<std::string> IdentityStamps(const std::string& path, const std::string& folderName) {
  std::vector<std::string> stamps;
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return stamps;
  pst::NID folder = 0;
  store->FindSubfolder(store->IpmSubtree(), folderName, folder, error);
  std::vector<pst::TableRow> rows;
  store->ListContents(folder, rows, error);
  const mapi::PropertyName name = mapi::PropertyName::String(mapi::PSETID_Common, "RidadoID");
  for (const pst::TableRow& row : rows) {
    mapi::MessageData message;
    if (!store->ReadMessage(row.rowId, message, error)) continue;
    const mapi::PropValue* value = store->FindNamedValue(message.props, name, mapi::PT_UNICODE);
    const std::string* text = value ? value->Get<std::string>() : nullptr;
    stamps.push_back(text ? *text : std::string());
  }
  return stamps;
}

// What pstcheck says of a file the export wrote: valid, without a warning.
void ExpectValidPst(const std::string& path) {
  const pstcheck::CheckResult result = pstcheck::CheckPstFile(path);
  EXPECT_EQ(result.verdict, pstcheck::Verdict::kValid) << path << ": " << result.message;
  for (const std::string& warning : result.warnings) ADD_FAILURE() << path << ": warning: " << warning;
}

using testing_support::ReadpstFolderCounts;

using testing_support::ExpectReadersCount;

// ------------------------------------------------------------------ the source side (BackupWorld.h)

// The worker with what the status page lends it: the grid with the page's columns, the status
// line, and questions answered by the test (each one recorded).
struct Question {
  std::string text, caption;
  ui::MsgButtons buttons;
};

template <class Worker = CDlgExportPSTMultipleInPSTFiles>
struct RunWorld {
  RunWorld(BackupWorld& backup, const std::string& targetFolder) : backup_(backup), targetFolder_(targetFolder) {
    for (const char* caption :
         {"Export", "Folder Name", "Item Count", "Processed Items", "Filtered Items", "Failed Items", "Status"}) {
      ui::GridColumn column;
      column.caption = caption;
      grid.InsertColumn(column);
    }
    Configure(worker);
  }
  // What the status page sets before the host thread resumes.
  void Configure(CDlgExportPSTMultipleInPSTFiles& w) {
    w.StoreSession = &backup_.session;
    w.SourceTree = &backup_.source;
    w.FilterSettings = &filter;
    w.TargetFolderPath = targetFolder_;
    w.StatusGrid = &grid;
    w.StatusTextWnd = &statusLine;
    w.Prompt = [this](const std::string& text, const std::string& caption, ui::MsgButtons buttons) {
      questions.push_back({text, caption, buttons});
      return answers.size() >= questions.size() ? answers[questions.size() - 1] : ui::IDNO;
    };
    w.FolderOpenRetryMs = 1;
    w.SplitRetryMs = 1;
  }
  // The worker's run on the calling thread, copy threads beside it.
  void Run() {
    worker.PrepareRun();
    CPSTTarget target;
    worker.RunPSTExport(target);
  }
  // The run as the status page starts it: a worker of kind 1 made by the host from the kinds
  // table, its dialog's loop on the host thread, the run on a worker thread. `during` sees the
  // worker while it lives. The page's completion notices.
  int RunThroughHost(const std::function<void(CDlgExportPSTMultipleInPSTFiles&)>& during = nullptr) {
    CExportWorkerKinds kinds;
    kinds.Add({CDlgExportPSTMultipleInPSTFiles::kProcessType, "CDlgExportPSTMultipleInPSTFiles",
               CDlgExportPSTMultipleInPSTFiles::kTemplateId,
               [] { return std::make_unique<CDlgExportPSTMultipleInPSTFiles>(); }});
    const ExportRunResult result =
        RunExportHeadless(kinds, CDlgExportPSTMultipleInPSTFiles::kProcessType, [&](CExportWorkerDialog& w) {
          auto& pstWorker = dynamic_cast<CDlgExportPSTMultipleInPSTFiles&>(w);
          Configure(pstWorker);
          if (during) during(pstWorker);
        });
    EXPECT_TRUE(result.started);
    return result.completions;
  }

  ST_EXPORT_FILTER_SETTING filter;
  ui::GridModel grid;
  ui::SharedText statusLine;
  std::vector<Question> questions;
  std::vector<int> answers;
  Worker worker;

 private:
  BackupWorld& backup_;
  std::string targetFolder_;
};

// ------------------------------------------------------------------ tests

// A backup our engine writes: "Inbox" with items that share one subject, two of them with a
// message id.
class EngineBackupTest : public ::testing::Test {
 protected:
  static constexpr int kSameSubject = 118;
  static constexpr int kWithMessageId = 2;

  void SetUp() override {
    rdo::RegisterOutlookObjects();
    backupPath = dir / "Backup Box.pst";
    std::string error;
    auto store = pst::PstStore::Create(backupPath, "Backup", error);
    ASSERT_TRUE(store) << error;
    pst::NID inbox = 0, nid = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
    for (int i = 0; i < kSameSubject + kWithMessageId; ++i) {
      mapi::MessageData m;
      m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Same subject");
      m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body " + std::to_string(i));
      if (i >= kSameSubject) {
        m.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode("<m" + std::to_string(i) + "@qv.test>");
      }
      ASSERT_TRUE(store->AddMessage(inbox, m, nid, error)) << error;
    }
    ASSERT_TRUE(store->Close(error)) << error;
    fs::create_directories(out);
    backup.Open(dir.path(), {backupPath});
  }

  testing_support::TempDir dir;
  testing_support::ConfigHomeScope config;
  std::string backupPath;
  std::string out = dir / "Out";
  BackupWorld backup;
};

TEST_F(EngineBackupTest, ThirtyCopyThreadsFillOnePstThatReadsBackWithEveryItemApart) {
  backup.Check(backupPath, "Inbox");
  RunWorld<> run(backup, out);
  EXPECT_EQ(run.RunThroughHost(), 1);

  const std::string target = TargetOf(out, backupPath);
  const int total = kSameSubject + kWithMessageId;
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, ExportText(backupPath, target));
  EXPECT_EQ(rows[0].folder, backupPath + "\\Inbox");
  EXPECT_EQ(rows[0].items, total);
  EXPECT_EQ(rows[0].processed, total);
  EXPECT_EQ(rows[0].filtered + rows[0].failed, 0);
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
  const std::string all = std::to_string(total);
  EXPECT_EQ(run.statusLine.Get(), "Process " + all + " of " + all + " Item");
  EXPECT_TRUE(run.questions.empty());

  ExpectValidPst(target);
  if (testing_support::HaveTool("readpst")) {
    EXPECT_EQ(ReadpstFolderCounts(target, dir / "readpst")["Inbox"], total);
  }
  // Without a filter only the subject is read, so every copy carries a stamp; nothing but their
  // entry ids sets these items apart, and no two stamps are the same.
  const std::vector<std::string> stamps = IdentityStamps(target, "Inbox");
  ASSERT_EQ(stamps.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(std::count(stamps.begin(), stamps.end(), std::string()), 0);
  EXPECT_EQ(std::set<std::string>(stamps.begin(), stamps.end()).size(), static_cast<std::size_t>(total));
}

TEST_F(EngineBackupTest, APauseInForceWhenAFolderStartsHoldsItsItemsUntilTheQuestionIsAnswered) {
  backup.Check(backupPath, "Inbox");
  RunWorld<> run(backup, out);
  std::atomic<bool> asked{false};
  std::thread page;
  int32_t processedWhileAsking = -1, stateWhileAsking = -1, sessionWhileAsking = -1;
  CDlgExportPSTMultipleInPSTFiles* live = nullptr;
  // The page writes the stop words through its own share of them, as the status page does: they
  // outlive the worker.
  std::shared_ptr<CExportRunControl> stopWords;
  // The page's stop question opens the moment the folder's row appears (on the worker thread,
  // before the folder starts) and stays open a while: nothing may move meanwhile, which only
  // waiting can show. Then the user answers No.
  run.grid.SetChangeListener([&] {
    if (asked.exchange(true)) return;
    stopWords->SetStopProcessFlag(2);
    page = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      processedWhileAsking = live->ProcessedItemCount();
      stateWhileAsking = stopWords->GetStopProcessState();
      sessionWhileAsking = backup.session.GetStoreSessionState();
      stopWords->SetStopProcessFlag(0);
    });
  });
  EXPECT_EQ(run.RunThroughHost([&](CDlgExportPSTMultipleInPSTFiles& worker) {
              live = &worker;
              stopWords = worker.RunControl;
            }),
            1);
  if (page.joinable()) page.join();

  EXPECT_EQ(processedWhileAsking, 0);
  EXPECT_EQ(stateWhileAsking, 2);
  EXPECT_EQ(sessionWhileAsking, 2) << "the store session's run state follows the pause";
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].processed, kSameSubject + kWithMessageId) << "declining the stop skips nothing";
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
}

TEST_F(EngineBackupTest, AnExistingTargetThatIsABackupFileBeingExportedIsRefused) {
  backup.Check(backupPath, "Inbox");
  const auto before = fs::last_write_time(backupPath);
  const auto size = fs::file_size(backupPath);
  RunWorld<> run(backup, out);
  run.worker.ExistingPSTPath = dir / "Out/../Backup Box.pst";
  run.Run();

  ASSERT_EQ(run.questions.size(), 1u);
  EXPECT_NE(run.questions[0].text.find("is one of the backup files being exported"), std::string::npos);
  EXPECT_EQ(run.questions[0].buttons, ui::MsgButtons::Ok);
  EXPECT_TRUE(Rows(run.grid).empty());
  EXPECT_EQ(fs::last_write_time(backupPath), before);
  EXPECT_EQ(fs::file_size(backupPath), size);
  EXPECT_EQ(FolderCounts(backupPath)["Inbox"], kSameSubject + kWithMessageId);
}

// An existing ANSI file as the target (Outlook's own, copied): the items go into it in its own
// format, beside what Outlook put there, and the file stays valid.
TEST_F(EngineBackupTest, AnExistingAnsiTargetIsAddedToInItsOwnFormat) {
  backup.Check(backupPath, "Inbox");
  const std::string target = out + "/outlook-ansi.pst";
  fs::copy_file(testing_support::ReferenceFile("pst/sample2.pst"), target);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  RunWorld<> run(backup, out);
  run.worker.ExistingPSTPath = target;
  run.Run();

  const int total = kSameSubject + kWithMessageId;
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].processed, total);
  EXPECT_EQ(rows[0].status, kStatusRowCompleted);
  EXPECT_TRUE(run.questions.empty());
  ExpectValidPst(target);
  std::string error;
  auto ndb = pst::NdbFile::Open(target, false, error);
  ASSERT_TRUE(ndb) << error;
  EXPECT_EQ(ndb->Format(), pst::FileFormat::kAnsi);
  ndb.reset();
  const std::map<std::string, int32_t> counts = FolderCounts(target);
  EXPECT_EQ(counts.at("Inbox"), total);
  EXPECT_EQ(counts.at("Sample2"), 1) << "Outlook's own message stays";
  if (testing_support::HaveTool("readpst")) {
    EXPECT_EQ(ReadpstFolderCounts(target, dir / "readpst")["Inbox"], total);
  }
}

// A target whose size cannot be read any more (here: removed once it is open).
class LosesItsTarget : public CDlgExportPSTMultipleInPSTFiles {
 protected:
  bool OpenTarget(const std::string& path, std::string& error) override {
    const bool opened = CDlgExportPSTMultipleInPSTFiles::OpenTarget(path, error);
    fs::remove(path);
    return opened;
  }
};

TEST_F(EngineBackupTest, ATargetWhoseSizeCannotBeReadEndsTheRunWithItsReason) {
  backup.Check(backupPath, "Inbox");
  RunWorld<LosesItsTarget> run(backup, out);
  run.worker.SplitPSTEnabled = 1;
  run.worker.SplitPSTSizeBytes = int64_t{1} << 30;
  run.Run();

  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "Failed to read the size of the PST file \"" + TargetOf(out, backupPath) + "\".");
  EXPECT_EQ(rows[0].items, 0);
  EXPECT_TRUE(run.worker.ForcedStop());
  EXPECT_TRUE(run.worker.IsStopRequested());
  EXPECT_EQ(run.worker.TotalItemCount(), 0);
}

// ------------------------------------------------------------------ targets that fail

// Two backup files our engine writes: the first with an "Eingang" of messages large enough to fill
// a small disk and a "Notizen", the second with an "Eingang". Every folder is checked.
class FailingTargetTest : public ::testing::Test {
 protected:
  static constexpr int kFilling = 40, kLater = 6, kSecond = 5;

  static void WriteBackup(const std::string& path, const std::vector<std::pair<std::string, int>>& folders) {
    std::string error;
    auto store = pst::PstStore::Create(path, "Backup", error);
    ASSERT_TRUE(store) << error;
    uint32_t random = 2463534242u;
    for (const auto& [name, count] : folders) {
      pst::NID folder = 0, nid = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), name, "IPF.Note", folder, error)) << error;
      for (int i = 0; i < count; ++i) {
        mapi::MessageData m;
        m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(name + " " + std::to_string(i));
        m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
        m.props[mapi::PidTagInternetMessageId] =
            mapi::PropValue::Unicode("<" + name + std::to_string(i) + "@" + path.substr(path.size() - 6) + ">");
        mapi::Bytes data(40000);
        for (uint8_t& byte : data) byte = static_cast<uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
        m.attachments.push_back(mapi::MakeFileAttachment("teil.bin", data));
        ASSERT_TRUE(store->AddMessage(folder, m, nid, error)) << error;
      }
    }
    ASSERT_TRUE(store->Close(error)) << error;
  }

  void SetUp() override {
    rdo::RegisterOutlookObjects();
    first = dir / "Erste.pst";
    second = dir / "Zweite.pst";
    ASSERT_NO_FATAL_FAILURE(WriteBackup(first, {{"Eingang", kFilling}, {"Notizen", kLater}}));
    ASSERT_NO_FATAL_FAILURE(WriteBackup(second, {{"Eingang", kSecond}}));
    backup.Open(dir.path(), {first, second});
    for (const char* folder : {"Eingang", "Notizen"}) backup.Check(first, folder);
    backup.Check(second, "Eingang");
  }

  // A row per checked folder, the first (the filling one) ended part-way: some items copied, the
  // rest failed.
  void ExpectFillingFolderEndedPartWay(const std::vector<StatusRow>& rows) {
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].folder, first + "\\Eingang");
    EXPECT_EQ(rows[0].items, kFilling);
    EXPECT_GT(rows[0].processed, 0);
    EXPECT_GT(rows[0].failed, 0);
    EXPECT_EQ(rows[0].processed + rows[0].failed, kFilling);
    EXPECT_EQ(rows[1].folder, first + "\\Notizen");
    EXPECT_EQ(rows[2].folder, second + "\\Eingang");
  }

  static int32_t Sum(const std::vector<StatusRow>& rows, int32_t StatusRow::*count) {
    int32_t sum = 0;
    for (const StatusRow& row : rows) sum += row.*count;
    return sum;
  }

  testing_support::TempDir dir;
  testing_support::ConfigHomeScope config;
  std::string first, second;
  BackupWorld backup;
};

// A full disk: the run stops at the first copy that finds no room, names the disk's reason in the
// rows and the run's end, counts every item it did not write as failed (the rest of the folder,
// the later folders, the later backup file, whose target is never made), and the target it was
// writing is closed valid with every copy it counted: pstcheck, readpst and pffexport agree.
TEST_F(FailingTargetTest, AFullDiskStopsTheRunNamesItCountsWhatWasNotWrittenAndLeavesAValidTarget) {
  testing_support::SmallDisk disk(1u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string out = disk / "Out";
  fs::create_directories(out);
  RunWorld<> run(backup, out);
  std::string endReason;
  EXPECT_EQ(run.RunThroughHost([&](CDlgExportPSTMultipleInPSTFiles& worker) {
              std::shared_ptr<CExportRunControl> control = worker.RunControl;
              endReason.clear();
              run.grid.SetChangeListener([&endReason, control] {
                if (control->EndReason.IsEnded()) endReason = control->EndReason.Reason();
              });
            }),
            1);
  run.grid.SetChangeListener(nullptr);

  const std::string full = "There is not enough space on the disk: No space left on device (" + out + ")";
  EXPECT_EQ(endReason, full);
  const std::string target = TargetOf(out, first);
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_NO_FATAL_FAILURE(ExpectFillingFolderEndedPartWay(rows));
  EXPECT_EQ(rows[1].items, kLater);
  EXPECT_EQ(rows[2].items, kSecond);
  for (const StatusRow& row : rows) EXPECT_EQ(row.status, full) << row.folder;
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].processed, 0) << rows[i].folder;
  const int32_t copied = Sum(rows, &StatusRow::processed);
  EXPECT_EQ(Sum(rows, &StatusRow::failed), kFilling + kLater + kSecond - copied);
  const std::string all = std::to_string(kFilling + kLater + kSecond);
  EXPECT_EQ(run.statusLine.Get(), "Process " + all + " of " + all + " Item");
  EXPECT_TRUE(run.questions.empty());

  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().string());
  EXPECT_EQ(written, std::set<std::string>{target}) << "no target is made for the second backup file";
  ExpectValidPst(target);
  EXPECT_EQ(FolderCounts(target), (std::map<std::string, int32_t>{{"Eingang", copied}}));
  ExpectReadersCount(target, copied, dir / "readers");
}

// The same with the target split at a small size: each full file makes way for the next until the
// disk has no room for one; every file is valid with what its rows counted, and nobody is asked to
// try again.
TEST_F(FailingTargetTest, AFullDiskMetBySplitFilesEndsTheRunWithEveryFileValid) {
  testing_support::SmallDisk disk(2u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string out = disk / "Out";
  fs::create_directories(out);
  RunWorld<> run(backup, out);
  std::shared_ptr<CExportRunControl> control;
  EXPECT_EQ(run.RunThroughHost([&](CDlgExportPSTMultipleInPSTFiles& worker) {
              worker.SplitPSTEnabled = 1;
              worker.SplitPSTSizeBytes = 600 * 1024;
              control = worker.RunControl;
            }),
            1);

  const std::string full = "There is not enough space on the disk: No space left on device (" + out + ")";
  ASSERT_TRUE(control->EndReason.IsEnded());
  EXPECT_EQ(control->EndReason.Reason(), full);
  EXPECT_TRUE(run.questions.empty());
  const std::vector<StatusRow> rows = Rows(run.grid);
  EXPECT_EQ(Sum(rows, &StatusRow::items), kFilling + kLater + kSecond);
  for (const StatusRow& row : rows) {
    EXPECT_TRUE(row.status == kStatusRowCompleted || row.status == full) << row.folder << ": " << row.status;
  }
  int32_t inFiles = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    SCOPED_TRACE(entry.path().string());
    ++files;
    ExpectValidPst(entry.path());
    for (const auto& [folder, count] : FolderCounts(entry.path())) inFiles += count;
  }
  EXPECT_GT(files, 1);
  EXPECT_EQ(inFiles, Sum(rows, &StatusRow::processed));
  EXPECT_EQ(Sum(rows, &StatusRow::failed), kFilling + kLater + kSecond - inFiles);
}

using pst_test::AnsiFileLimit;
using pst_test::FileFormatOf;

// ANSI targets ("Create Unicode PST" cleared) split at a size above their own largest one: each
// file is closed below its limit and the export goes on in the next, the items that found a file
// full included; every item lands once, and every file is a valid ANSI file.
TEST_F(FailingTargetTest, AnAnsiTargetSplitPastItsLargestSizeGivesSeveralValidAnsiFilesEachBelowIt) {
  AnsiFileLimit limit(1u << 20);
  const std::string out = dir / "Out";
  fs::create_directories(out);
  RunWorld<> run(backup, out);
  run.worker.CreateUnicodePST = 0;
  run.worker.SplitPSTEnabled = 1;
  run.worker.SplitPSTSizeBytes = int64_t{1} << 30;
  run.Run();

  const int32_t total = kFilling + kLater + kSecond;
  const std::vector<StatusRow> rows = Rows(run.grid);
  EXPECT_EQ(Sum(rows, &StatusRow::items), total);
  EXPECT_EQ(Sum(rows, &StatusRow::processed), total);
  EXPECT_EQ(Sum(rows, &StatusRow::failed), 0);
  for (const StatusRow& row : rows) EXPECT_EQ(row.status, kStatusRowCompleted) << row.folder;
  EXPECT_TRUE(run.questions.empty());
  int32_t inFiles = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    SCOPED_TRACE(entry.path().string());
    ++files;
    ExpectValidPst(entry.path());
    EXPECT_EQ(FileFormatOf(entry.path()), pst::FileFormat::kAnsi);
    EXPECT_LE(fs::file_size(entry.path()), 1u << 20);
    int32_t inFile = 0;
    for (const auto& [folder, count] : FolderCounts(entry.path())) inFile += count;
    inFiles += inFile;
    ExpectReadersCount(entry.path(), inFile, dir / ("readers" + std::to_string(files)));
  }
  EXPECT_GT(files, 2) << "the first backup file alone passes the limit";
  EXPECT_EQ(inFiles, total);
}

// Without a split, a folder that fills its ANSI target to its largest size ends there with a text
// that names the limit; that target's later folders are not written either, the next backup file's
// target has room, and every file is valid.
TEST_F(FailingTargetTest, AnUnsplitAnsiTargetAtItsLargestSizeEndsTheFolderWithTheLimit) {
  AnsiFileLimit limit(1u << 20);
  const std::string out = dir / "Out";
  fs::create_directories(out);
  RunWorld<> run(backup, out);
  run.worker.CreateUnicodePST = 0;
  run.Run();

  const std::string limitText = pst::PstStore::LargestFileSizeText();
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_NO_FATAL_FAILURE(ExpectFillingFolderEndedPartWay(rows));
  EXPECT_EQ(rows[0].status, limitText);
  EXPECT_EQ(rows[1].items, kLater);
  EXPECT_EQ(rows[1].failed, kLater);
  EXPECT_EQ(rows[1].status, limitText);
  EXPECT_EQ(rows[2].processed, kSecond);
  EXPECT_EQ(rows[2].status, kStatusRowCompleted);
  const std::string target = TargetOf(out, first);
  ExpectValidPst(target);
  EXPECT_EQ(FileFormatOf(target), pst::FileFormat::kAnsi);
  EXPECT_LE(fs::file_size(target), 1u << 20);
  EXPECT_EQ(FolderCounts(target), (std::map<std::string, int32_t>{{"Eingang", rows[0].processed}}));
  ExpectReadersCount(target, rows[0].processed, dir / "readers");
  ExpectValidPst(TargetOf(out, second));
  EXPECT_EQ(FolderCounts(TargetOf(out, second)), (std::map<std::string, int32_t>{{"Eingang", kSecond}}));
}

// A target folder that cannot be written into: each backup file's target fails with the system's
// reason (not what a later step makes of the missing file), and every item of its folders counts
// as failed.
TEST_F(FailingTargetTest, ATargetFolderThatCannotBeWrittenIntoNamesWhyAndCountsEveryItemFailed) {
  testing_support::ReadOnlyFolder out;
  if (!out.Usable()) GTEST_SKIP() << out.Why();
  RunWorld<> run(backup, out.path());
  EXPECT_EQ(run.RunThroughHost(), 1);

  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 5u);  // per backup file: its target's row, then its folders'
  for (const StatusRow& row : rows) {
    EXPECT_EQ(row.processed, 0);
    EXPECT_TRUE(row.status.find("Read-only file system") != std::string::npos ||
                row.status.find("Permission denied") != std::string::npos)
        << row.status;
    EXPECT_EQ(row.status.find("default store"), std::string::npos) << row.status;
  }
  EXPECT_EQ(rows[0].folder, first);
  EXPECT_EQ(rows[1].items, kFilling);
  EXPECT_EQ(rows[2].items, kLater);
  EXPECT_EQ(rows[3].folder, second);
  EXPECT_EQ(rows[4].items, kSecond);
  EXPECT_EQ(Sum(rows, &StatusRow::failed), kFilling + kLater + kSecond);
  EXPECT_TRUE(testing_support::ListNames(out.path()).empty());
}

// ------------------------------------------------------------------ the runner's backup

// Two mailboxes of the test server backed up by the runner: two backup files.
class RunnerBackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Env("QV_IMAP_PORT").empty()) return;
    world_ = new World;
    world_->Run({}, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  void SetUp() override {
    if (!world_) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    ASSERT_NO_FATAL_FAILURE(world_->TakeFiles(bernd, chloe));
    backup.Open(world_->directory, world_->files);
    fs::create_directories(out);
  }

  using World = restore_test::RunnerBackupWorld;
  static World* world_;

  testing_support::TempDir dir;
  std::string out = dir / "Out";
  std::string bernd, chloe;
  BackupWorld backup;
};

RunnerBackupTest::World* RunnerBackupTest::world_ = nullptr;

TEST_F(RunnerBackupTest, EachBackupFileGoesIntoANewPstWithARowPerCheckedFolder) {
  backup.Check(bernd, "Inbox");
  backup.Check(bernd, "Kunden\\Москва");  // its parent stays unchecked
  backup.Check(chloe, "");                 // a store top has no row of its own
  backup.Check(chloe, "日本語\\報告");
  RunWorld<> run(backup, out);
  run.Run();

  const std::string berndTarget = TargetOf(out, bernd);
  const std::string chloeTarget = TargetOf(out, chloe);
  std::map<std::string, int32_t> berndCounts = FolderCounts(bernd);
  std::map<std::string, int32_t> chloeCounts = FolderCounts(chloe);
  const struct {
    std::string source, target, folder;
    int32_t items;
  } expected[] = {
      {bernd, berndTarget, "Inbox", berndCounts["Inbox"]},
      {bernd, berndTarget, "Kunden\\Москва", berndCounts["Kunden\\Москва"]},
      {chloe, chloeTarget, "日本語\\報告", chloeCounts["日本語\\報告"]},
  };
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].folder);
    EXPECT_GT(expected[i].items, 0);
    EXPECT_EQ(rows[i].first, ExportText(expected[i].source, expected[i].target));
    EXPECT_EQ(rows[i].folder, expected[i].source + "\\" + expected[i].folder);
    EXPECT_EQ(rows[i].items, expected[i].items);
    EXPECT_EQ(rows[i].processed, expected[i].items);
    EXPECT_EQ(rows[i].status, kStatusRowCompleted);
  }
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().string());
  EXPECT_EQ(written, (std::set<std::string>{berndTarget, chloeTarget}));

  const std::map<std::string, int32_t> berndWritten = FolderCounts(berndTarget);
  EXPECT_EQ(berndWritten, (std::map<std::string, int32_t>{{"Inbox", berndCounts["Inbox"]},
                                                           {"Kunden\\Москва", berndCounts["Kunden\\Москва"]}}));
  EXPECT_EQ(FolderCounts(chloeTarget), (std::map<std::string, int32_t>{{"日本語\\報告", chloeCounts["日本語\\報告"]}}));
  for (const std::string& target : {berndTarget, chloeTarget}) ExpectValidPst(target);
  if (testing_support::HaveTool("readpst")) {
    std::map<std::string, int> read = ReadpstFolderCounts(berndTarget, dir / "readpst-bernd");
    EXPECT_EQ(read["Inbox"], berndCounts["Inbox"]);
    EXPECT_EQ(read["Москва"], berndCounts["Kunden\\Москва"]);
    EXPECT_EQ(ReadpstFolderCounts(chloeTarget, dir / "readpst-chloe")["報告"], chloeCounts["日本語\\報告"]);
  }
}

TEST_F(RunnerBackupTest, AFileAtTheSizeLimitMakesWayForTheNextWithARowOfItsOwn) {
  backup.Check(bernd, "Kunden\\Москва");
  RunWorld<> run(backup, out);
  run.worker.SplitPSTEnabled = 1;
  run.worker.SplitPSTSizeBytes = 1;  // every file is full once it exists
  run.Run();

  const int32_t items = FolderCounts(bernd)["Kunden\\Москва"];
  ASSERT_GT(items, 1);
  // The first file is full before its first item: it keeps the folder alone; then each item
  // fills a file of its own, numbered on from the first.
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(items + 1));
  for (int32_t i = 0; i <= items; ++i) {
    SCOPED_TRACE(i);
    const std::string target = TargetOf(out, bernd, i == 0 ? "" : std::to_string(i));
    EXPECT_EQ(rows[i].first, ExportText(bernd, target));
    EXPECT_EQ(rows[i].folder, bernd + "\\Kunden\\Москва");
    EXPECT_EQ(rows[i].items, i == 0 ? 0 : 1);
    EXPECT_EQ(rows[i].processed, i == 0 ? 0 : 1);
    EXPECT_EQ(rows[i].status, kStatusRowCompleted);
    ExpectValidPst(target);
    const std::map<std::string, int32_t> counts = FolderCounts(target);
    EXPECT_EQ(counts.count("Kunden\\Москва") ? counts.at("Kunden\\Москва") : 0, i == 0 ? 0 : 1);
  }
  EXPECT_FALSE(run.worker.ForcedStop());
}

// Split files that cannot be opened; each attempt leaves a half-made file behind, which is its own
// and must go.
class SplitFilesFail : public CDlgExportPSTMultipleInPSTFiles {
 public:
  std::vector<std::string> tried;

 protected:
  bool OpenTarget(const std::string& path, std::string& error) override {
    tried.push_back(path);
    if (tried.size() == 1) return CDlgExportPSTMultipleInPSTFiles::OpenTarget(path, error);
    std::ofstream(path) << "half";
    error = "No room for " + path;
    return false;
  }
};

TEST_F(RunnerBackupTest, ASplitFileThatWillNotOpenIsTriedFiveTimesThenAskedAboutUntilTheUserGivesUp) {
  backup.Check(bernd, "Kunden\\Москва");
  backup.Check(bernd, "Inbox");
  RunWorld<SplitFilesFail> run(backup, out);
  run.worker.SplitPSTEnabled = 1;
  run.worker.SplitPSTSizeBytes = 1;
  run.answers = {ui::IDYES, ui::IDNO};
  run.Run();

  // The first file, then five silent attempts, one more after Yes, the last before No. Each
  // failed attempt's half-made file is removed at once, so the next one tries the same free name.
  const std::vector<std::string>& tried = run.worker.tried;
  ASSERT_EQ(tried.size(), 8u);
  EXPECT_EQ(tried[0], TargetOf(out, bernd));
  for (std::size_t i = 1; i < tried.size(); ++i) EXPECT_EQ(tried[i], TargetOf(out, bernd, "1")) << i;
  EXPECT_FALSE(fs::exists(tried[1]));
  ASSERT_EQ(run.questions.size(), 2u);
  for (const Question& question : run.questions) {
    EXPECT_EQ(question.text, "No room for " + tried[1] + "\n\r\n\rDo you want to try again?");
    EXPECT_EQ(question.caption, "Confirmation");
    EXPECT_EQ(question.buttons, ui::MsgButtons::YesNo);
  }
  ExpectValidPst(tried[0]);
  // The run ended itself before any item: the open row is skipped, the second folder never came.
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, kStatusRowSkipped);
  EXPECT_EQ(rows[0].items, 0);
  EXPECT_TRUE(run.worker.ForcedStop());
  EXPECT_TRUE(run.worker.IsStopRequested());
  EXPECT_EQ(run.worker.TotalItemCount(), 0);
}

TEST_F(RunnerBackupTest, AnExistingPstTakesEveryBackupFileAndRefusesNone) {
  backup.Check(bernd, "Inbox");
  backup.Check(chloe, "Inbox");
  const std::string existing = out + "/Gesammelt.pst";
  {
    std::string error;
    auto store = pst::PstStore::Create(existing, "Gesammelt", error);
    ASSERT_TRUE(store && store->Close(error)) << error;
  }
  RunWorld<> run(backup, dir / "Elsewhere");
  run.worker.ExistingPSTPath = existing;
  run.Run();

  const int32_t berndInbox = FolderCounts(bernd)["Inbox"];
  const int32_t chloeInbox = FolderCounts(chloe)["Inbox"];
  const std::vector<StatusRow> rows = Rows(run.grid);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, ExportText(bernd, existing));
  EXPECT_EQ(rows[1].first, ExportText(chloe, existing));
  EXPECT_EQ(rows[0].processed, berndInbox);
  EXPECT_EQ(rows[1].processed, chloeInbox);
  for (const StatusRow& row : rows) EXPECT_EQ(row.status, kStatusRowCompleted);
  EXPECT_TRUE(run.questions.empty());
  EXPECT_EQ(FolderCounts(existing), (std::map<std::string, int32_t>{{"Inbox", berndInbox + chloeInbox}}));
  EXPECT_FALSE(fs::exists(dir / "Elsewhere")) << "the existing file's folder is the target folder";
  ExpectValidPst(existing);
  if (testing_support::HaveTool("readpst")) {
    EXPECT_EQ(ReadpstFolderCounts(existing, dir / "readpst")["Inbox"], berndInbox + chloeInbox);
  }
}

}  // namespace

