#pragma once
// The run report of one mailbox (its mailbox, folder and item records and their files) and the
// runner's link to the report manager of the job, the program that turns the record files into
// the job's reports. Progress travels as files; only two job-level messages travel by
// WM_COPYDATA: the job state (1796) and the job end (1797).
#include <cstdint>
#include <string>

#include "common/reports/ReportManagerMessage.h"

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
  // the report manager looked after), and after the lock it is named, its folder made and it is
  // written, so that the disk work of one item thread does not hold the others.
  struct PendingItemRecord {
    std::string runFolder;
    ST_ITEM_RUN_RECORD record;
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

  // How long EnsureReportManager waits between its looks for the started program's window
  // (300 ms); tests shorten it.
  static uint32_t s_lookIntervalMs;

 private:
  void Send(uint32_t code, const std::string& text, int32_t value);

  CReportLock* m_pLock;
  int32_t m_nItemFiles = 0;
  std::string m_strJobKey;
  std::string m_strLastError;
  std::string m_strMailboxKey;
};
