#pragma once
// The run report of one mailbox (its mailbox, folder and item records and their files) and the
// runner's link to the report manager of the job, the program that turns the record files into
// the job's reports. Progress travels as files; only two job-level messages travel by
// WM_COPYDATA: the job state (1796) and the job end (1797).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/reports/ReportManagerMessage.h"

#include "platform/win/messaging/MessageLoop.h"
#include "runner/report/ItemRecordBatch.h"
#include "common/reports/RunRecords.h"

// The run folder of this run: one value for the process, set once before the logon.
void SetRunnerRunFolder(const std::string& runFolder);
std::string GetRunnerRunFolder();

// The lock the item threads of a mailbox hold while they record a result.
class CReportLock {
 public:
  CReportLock();
  // Takes the lock, then frees it and goes.
  ~CReportLock();
  CReportLock(const CReportLock&) = delete;
  CReportLock& operator=(const CReportLock&) = delete;
  void Lock();
  void Unlock();
  // Returns once no thread holds the lock: at once when it is free, else when its holder lets it
  // go (the lock is taken and freed then). A thread that only needs the holders to be out does
  // not queue for a free lock.
  void WaitUntilFree();

 private:
  win::CEvent m_event{false, false};  // set while free
};

class CRunReport {
 public:
  CRunReport();
  ~CRunReport();
  CRunReport(const CRunReport&) = delete;
  CRunReport& operator=(const CRunReport&) = delete;

  void SetRunFolder(const std::string& runFolder);
  void WriteMailboxRecord();
  // Writes the folder record as <name>.folder (a number is put in when that file is still there).
  void WriteFolderRecord(const std::string& name);
  // Writes the item record as a new .item file; called with the report lock held.
  void WriteItemRecord();
  // WriteItemRecord in two steps, for item threads: under the report lock the record is taken and
  // counted, and after the lock the report manager is looked after when its turn has come and the
  // record goes into the mailbox's batch of item records (ItemRecordBatch.h), so that neither the
  // disk work nor the report manager's answer (or start) for one item thread holds the others.
  struct PendingItemRecord {
    std::string runFolder;
    ST_ITEM_RUN_RECORD record;
    CItemRecordBatch* batch = nullptr;
    // Every 50th record: the report manager is looked after (found, or started) through this
    // report before the record goes in, and the batch is named then.
    CRunReport* lookAfter = nullptr;
    // The report manager's window as last found, told when a batch has been named.
    win::HWND reportManager{};
  };
  PendingItemRecord TakeItemRecord();
  static void WritePendingItemRecord(const PendingItemRecord& pending);

  // Both may be called from any thread; one call at a time finds or starts the report manager.
  win::HWND FindReportManager();
  win::HWND EnsureReportManager();
  // The report manager's window when it is there; else it is started, and null is returned at
  // once: the next EnsureReportManager of any report of the process waits for that start instead
  // of making another.
  win::HWND StartReportManager();
  // EnsureReportManager for the item records' look: the window found last while it is plainly
  // still there, without asking it.
  win::HWND LookAfterReportManager();
  void SendJobEnd(const std::string& jobKey);
  void SendJobState(const std::string& jobKey, const std::string& text);

  CReportLock& ReportLock() { return *m_pLock; }
  const std::string& GetLastError() const { return m_strLastError; }
  const std::string& GetJobKey() const { return m_strJobKey; }
  void SetJobKey(const std::string& jobKey) { m_strJobKey = jobKey; }

  ST_ITEM_RUN_RECORD m_itemRecord;
  ST_FOLDER_RUN_RECORD m_folderRecord;
  ST_MAILBOX_RUN_RECORD m_mailboxRecord;

  // EnsureReportManager waits for the started program's window at most 20 times this (300 ms),
  // looking every few milliseconds; tests shorten it.
  static uint32_t s_lookIntervalMs;

 private:
  void Send(uint32_t code, const std::string& text, int32_t value);
  // Tells the report manager that records of the mailbox wait in the run's progress folder; with
  // `wait`, once it has taken the notice in (the mailbox record's, after which order matters).
  static void SendRecordsWaiting(win::HWND window, const std::string& jobKey, const std::string& mailboxKey,
                                 const std::string& runFolder, bool wait);

  win::HWND FindReportManagerLinked();    // the link lock held
  win::HWND EnsureReportManagerLinked();  // the link lock held
  // Notes the window found (the link lock held); returns it.
  win::HWND FoundReportManagerLinked(win::HWND window);
  // Starts the report manager unless a start of it is pending; returns when the looks for the
  // pending or new start's window end (the epoch when the program is missing).
  std::chrono::steady_clock::time_point StartReportManagerLinked();

  CReportLock* m_pLock;
  // Held while the report manager is looked for or started, and its last error text set.
  std::mutex m_linkMutex;
  // Named before the lock goes in the destructor: declared after it.
  std::unique_ptr<CItemRecordBatch> m_items = std::make_unique<CItemRecordBatch>();
  std::atomic<win::HWND> m_reportManager{};  // as EnsureReportManager last found it
  int32_t m_nItemFiles = 0;
  std::string m_strJobKey;
  std::string m_strLastError;
  std::string m_strMailboxKey;
};
