#pragma once
// The run report of one mailbox (its mailbox, folder and item records and their files) and the
// runner's link to the report manager of the job, the program that turns the record files into
// the job's reports. Progress travels as files; only two job-level messages travel by
// WM_COPYDATA: the job state (1796) and the job end (1797).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/reports/ReportManagerMessage.h"

#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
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

 private:
  win::CEvent m_event{false, false};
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
  // WriteItemRecord in two steps, for item threads: under the report lock the record is taken (and
  // the report manager looked after), and after the lock it is named and written, so that the disk
  // work of one item thread does not hold the others.
  // The mailbox's record folder is held open from its first item file on: each file is then made
  // by its name alone (a few system calls) instead of the folder chain being made and the name
  // looked up each time. A name that is taken, or a folder that has gone, takes the long way,
  // which makes the folders again and finds a free name.
  struct ItemFolder {
    win::FolderHandle handle;
    std::string runFolder, mailboxKey;
    std::atomic<bool> stale{false};
  };
  struct PendingItemRecord {
    std::string runFolder;
    ST_ITEM_RUN_RECORD record;
    std::shared_ptr<ItemFolder> folder;
    // Every 50th file: the report manager's window, told once the file is there that records wait.
    win::HWND reportManager{};
  };
  PendingItemRecord TakeItemRecord();
  static void WritePendingItemRecord(const PendingItemRecord& pending);

  win::HWND FindReportManager();
  win::HWND EnsureReportManager();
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
  // Tells the report manager that records of the mailbox wait in the run's progress folder.
  static void SendRecordsWaiting(win::HWND window, const std::string& jobKey, const std::string& mailboxKey,
                                 const std::string& runFolder);

  CReportLock* m_pLock;
  std::shared_ptr<ItemFolder> m_itemFolder;
  int32_t m_nItemFiles = 0;
  std::string m_strJobKey;
  std::string m_strLastError;
  std::string m_strMailboxKey;
};
