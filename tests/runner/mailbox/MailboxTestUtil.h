#pragma once
// A private world for mailbox backups: program folder with the item-log library, mail profiles and
// temporary folder, a job with one mailbox entry, a run folder; a run of the mailbox through the job
// run's starter on a session played by fake mailbox objects; and readers of what the run left.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/jobs/JobDefinition.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "common/paths/PathFunctions.h"
#include "runner/app/RunnerJob.h"
#include "runner/itemlog/ItemLogLibrary.h"
#include "runner/logon/JobOutlookSession.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"
#include "common/reports/RunRecords.h"
#include "runner/report/RunReport.h"
#include "tests/runner/mailbox/FakeMailbox.h"
#include "tests/support/TestSupport.h"

namespace mailbox_test {

namespace fs = std::filesystem;

class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RunResult {
  ST_MAILBOX_RUN_RECORD mailbox;
  int mailboxFiles = 0;
  std::vector<ST_FOLDER_RUN_RECORD> folders;  // in the order written
  std::vector<ST_ITEM_RUN_RECORD> items;      // in the order written
  int CountItems(int32_t result) const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const auto& i) { return i.result == result; }));
  }
};

class MailboxWorld : public ::testing::Test {
 protected:
  MailboxWorld()
      : config_("XDG_CONFIG_HOME", program_ / "config"), temp_("TMPDIR", program_.path()) {}

  void SetUp() override {
    rdo::RegisterOutlookObjects();
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    norvick::LoadItemLogLibrary();
    RunState = kRunStateRunning;
    g_mailboxTimings = {5, 5, 5, 5};
    jobId_ = CreateGUIDText();
    CreateRunnerJob("Täglich", jobId_);
    JobDefinition& job = Job();
    job.header.strJobName = "Täglich";
    job.header.strJobId = jobId_;
    job.backupDirectory.strPath = program_ / "Sicherung";
    fs::create_directory(job.backupDirectory.strPath);
    job.settings.nItemThreads = 4;
    job.settings.nMapiAttempts = 3;
    job.settings.nSplitUnit = kSplitUnitGigabytes;
    job.settings.nSplitSize = 1;
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    mailbox->strDisplayName = "Anna Berg";
    mailbox->strEmailAddress = "anna.berg@corp.lan";
    mailbox->strMailboxKey = CreateGUIDText();
    mailbox_ = mailbox.get();
    job.mailboxes.push_back(std::move(mailbox));
    world_.storeName = mailbox_->strEmailAddress;
  }
  void TearDown() override {
    RunState = kRunStateRunning;
    FreeRunnerJob();
    norvick::UnloadItemLogLibrary();
  }

  JobDefinition& Job() { return *RunnerJobDefinition(); }
  std::string PstFolder() const { return program_ / "Sicherung/Täglich"; }
  std::string ItemLogPath() const { return BuildItemLogDatabasePath(jobId_, mailbox_->strMailboxKey); }

  // Backs the mailbox up once, as the job run does, into a new run folder, and reads the records.
  RunResult Run(bool expectSlotFreed = true) {
    const std::string runFolder = program_ / ("run" + std::to_string(++runs_));
    fs::create_directory(runFolder);
    SetRunnerRunFolder(runFolder);
    {
      CJobOutlookSession session;
      session.Session().AttachDispatch(makeSession_ ? makeSession_()
                                                    : com::MakeObject<fake_mailbox::FakeSession>(world_).Detach());
      CWorkerSlotPool pool(1);
      CWorkerSlot& slot = pool.AcquireFreeSlot();
      slot.m_event.ResetEvent();
      CMailboxBackupThreads threads;
      EXPECT_TRUE(threads.Start(win::HWND{}, slot, Job(), *mailbox_, session));
      const bool freed = win::WaitForEvent(slot.m_event, 120000) == win::WAIT_OBJECT_0;
      EXPECT_EQ(freed, expectSlotFreed);
      slot.m_event.SetEvent();
    }
    return ReadRun(runFolder);
  }

  RunResult ReadRun(const std::string& runFolder) {
    RunResult result;
    const std::string itemLog = runFolder + "/ItemLog";
    std::string error;
    const std::string mb = itemLog + "/" + mailbox_->strMailboxKey + ".mb";
    if (win::PathExists(mb)) {
      result.mailboxFiles = 1;
      EXPECT_TRUE(LoadRunRecordFile(mb, result.mailbox, error)) << error;
    }
    std::vector<std::pair<fs::file_time_type, std::string>> files;
    const std::string folder = itemLog + "/" + mailbox_->strMailboxKey;
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) files.emplace_back(entry.last_write_time(), entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
      if (path.ends_with(".folder")) {
        ST_FOLDER_RUN_RECORD record;
        EXPECT_TRUE(LoadRunRecordFile(path, record, error)) << error;
        result.folders.push_back(record);
      } else if (path.ends_with(".item") || path.ends_with(".item.tmp")) {
        // A batch of item records, named or (the run's last, not yet named) still hidden.
        EXPECT_TRUE(ParseRunRecords(testing_support::ReadTextFile(path), result.items, error)) << path << ": " << error;
      }
    }
    return result;
  }

  // The rows of the item log as another reader of the file sees them: entry id -> subject. While
  // the mailbox's connection is open, the rows of its group waiting to be committed are committed
  // first (a table made commits them).
  std::vector<std::pair<std::string, std::string>> ItemLogRows() const {
    norvick::CreateTable(BuildItemLogCreateStatement(), mailbox_->strMailboxKey);
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(ItemLogPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT EID, Subject FROM ItemLog ORDER BY rowid", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  // How SQLite answers a statement on the item log: the detail texts of its query plan.
  std::string ItemLogQueryPlan(const std::string& statement) const {
    std::string plan;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(ItemLogPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      const std::string explain = "EXPLAIN QUERY PLAN " + statement;
      if (sqlite3_prepare_v2(db, explain.c_str(), -1, &query, nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(query, 3)) + std::string("\n");
      }
      sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return plan;
  }

  // The PST files of the mailbox, sorted by name.
  std::vector<std::string> PstFiles() const {
    std::vector<std::string> names;
    if (!fs::is_directory(PstFolder())) return names;
    for (const auto& entry : fs::directory_iterator(PstFolder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::ProgramFolderScope program_;
  EnvScope config_;
  EnvScope temp_;
  std::string jobId_;
  ST_MAILBOX_DETAIL* mailbox_ = nullptr;
  fake_mailbox::World world_;
  // The job session's object; the fake mailbox of world_ when not set.
  std::function<LPDISPATCH()> makeSession_;
  int runs_ = 0;
};

// The subjects of the items of a PST file, by folder path below its top folder ("A/B").
inline std::map<std::string, std::vector<std::string>> PstContents(const std::string& path) {
  std::map<std::string, std::vector<std::string>> contents;
  COleDispatchDriver session;
  EXPECT_TRUE(session.CreateDispatch(rdo::kSessionProgId));
  LPDISPATCH raw = nullptr;
  session.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_DISPATCH, &raw,
                       {com::Variant(path), com::Variant(int32_t{1}), com::Variant(""), com::Variant(""),
                        com::Variant(int32_t{0})});
  COleDispatchDriver store(raw);
  raw = nullptr;
  store.InvokeHelper(rdo::Store::TopFolder, DISPATCH_PROPERTYGET, VT_DISPATCH, &raw);
  COleDispatchDriver top(raw);
  std::function<void(COleDispatchDriver&, const std::string&)> walk = [&](COleDispatchDriver& folder,
                                                                          const std::string& name) {
    contents[name];
    LPDISPATCH p = nullptr;
    folder.InvokeHelper(rdo::Folder::Items, DISPATCH_PROPERTYGET, VT_DISPATCH, &p);
    COleDispatchDriver items(p);
    int32_t count = 0;
    items.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
    for (int32_t i = 1; i <= count; ++i) {
      p = nullptr;
      items.InvokeHelper(rdo::Items::Item, DISPATCH_METHOD, VT_DISPATCH, &p, {com::Variant(i)});
      COleDispatchDriver item(p);
      std::string subject;
      item.InvokeHelper(rdo::Item::Subject, DISPATCH_PROPERTYGET, VT_BSTR, &subject);
      contents[name].push_back(subject);
    }
    p = nullptr;
    folder.InvokeHelper(rdo::Folder::Folders, DISPATCH_PROPERTYGET, VT_DISPATCH, &p);
    COleDispatchDriver folders(p);
    folders.InvokeHelper(rdo::Folders::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
    for (int32_t i = 1; i <= count; ++i) {
      p = nullptr;
      folders.InvokeHelper(rdo::Folders::Item, DISPATCH_METHOD, VT_DISPATCH, &p, {com::Variant(i)});
      COleDispatchDriver sub(p);
      std::string subName;
      sub.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &subName);
      walk(sub, name.empty() ? subName : name + "/" + subName);
    }
  };
  walk(top, "");
  top.ReleaseDispatch();
  store.ReleaseDispatch();
  session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr);
  return contents;
}

}  // namespace mailbox_test
