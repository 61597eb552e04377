#pragma once
// The report files of a job run, below "<program folder>/MMReports/<job id>/<run folder>":
//   JobReport.dat           one ST_JOB_MAILBOXES_REPORT_DETAIL: the state of every mailbox of the run
//   <mailbox key>.dat       the mailbox's folder report: a list of ST_FOLDER_REPORT_DETAIL
//   <mailbox key>IFR.if     the mailbox's failed-item index: one entry per folder with failed items
//   <GUID>.if               the failed-item log of one folder: one entry per failed item
// The report manager writes them; the backup console and the job checker read them.
//
// Every file is an archive with no header, version or checksum: strings as archive strings,
// int32 little-endian, dates as the bare 8-byte OLE date (0 = not set), lists as an int32 count
// followed by the records. Readers take the file through a private copy under TempRW and keep
// the records read completely before a failure. Writers replace the whole file through a
// temporary file and a rename, so a reader in another program never meets half a file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/records/RecordLists.h"

class CArchive;
struct ST_MAILBOX_DETAIL;

using DATE = double;

// Status codes of mailbox and folder records.
constexpr int32_t kReportStatusNotRunning = 0;  // only in the console's placeholder rows
constexpr int32_t kReportStatusWaiting = 1;
constexpr int32_t kReportStatusRunning = 2;
constexpr int32_t kReportStatusCompleted = 3;
constexpr int32_t kReportStatusFailed = 5;
constexpr int32_t kReportStatusStopped = 6;
// The job program ended, or was stopped, before the mailbox finished.
constexpr int32_t kReportStatusClosed = 7;

// Item results of the runner's item records.
constexpr int32_t kItemResultCopied = 1;
constexpr int32_t kItemResultFailedCopy = 2;
constexpr int32_t kItemResultLeftOut = 3;
constexpr int32_t kItemResultInItemLog = 4;

// One mailbox of a run. A new record has empty strings, zero numbers and status 1.
struct ST_MAILBOX_REPORT_DETAIL {
  // Copies of the mailbox entry's strings 1 to 8: 1 display name, 4 e-mail address, 7 backup kind.
  std::string strMailbox[8];
  int32_t nMailboxValue = 0;   // copy of the entry's first int32
  std::string strMailbox9;     // copy of the entry's string 9
  std::string strMailbox10;    // copy of the entry's string 10
  std::string strMailboxKey;   // the entry's string 11: names the mailbox's files and windows
  DATE dtStart = 0.0;
  DATE dtEnd = 0.0;
  int32_t nExported = 0;
  int32_t nFailed = 0;
  int32_t nFiltered = 0;
  int32_t nAlreadyExported = 0;
  int32_t nStatus = kReportStatusWaiting;
  std::string strMessage;
  // The distinct backup (PST) files the mailbox went to, in the order first met.
  std::vector<std::string> backupFiles;
};

// The content of JobReport.dat.
struct ST_JOB_MAILBOXES_REPORT_DETAIL {
  // Carried as read; a new report has them empty and zero. The 8-byte values are kept as bits.
  std::string strHeader;
  int64_t llHeaderValue1 = 0;
  int64_t llHeaderValue2 = 0;
  RecordList<ST_MAILBOX_REPORT_DETAIL> mailboxes;
};

// One folder of a mailbox, per backup file its items went to. A new record has status 2.
struct ST_FOLDER_REPORT_DETAIL {
  std::string strFolderPath;  // folder names joined by "<<VSFOLDERTag>>"
  std::string strBackupFile;
  int32_t nExported = 0;
  int32_t nFailed = 0;
  int32_t nFiltered = 0;
  int32_t nAlreadyExported = 0;
  int32_t nStatus = kReportStatusRunning;
  std::string strMessage;
};
using FolderReportList = RecordList<ST_FOLDER_REPORT_DETAIL>;

// The shared layout of the failed-item index (folder path, log file path) and the failed-item
// log (item subject, error text). The other fields are written empty and zero and carried as read.
struct ST_FAILED_ITEMS_DETAIL {
  std::string strText1;
  std::string strText2;
  std::string strText3;
  std::string strText4;
  int32_t nValue1 = 0;
  int32_t nValue2 = 0;
  int64_t llValue3 = 0;
  int64_t llValue4 = 0;
  int32_t nValue5 = 0;
  int32_t nValue6 = 0;
};
using ST_FAILED_ITEMS_PATH_DETAIL = ST_FAILED_ITEMS_DETAIL;
using ST_FAILED_ITEMS_LOG_DETAIL = ST_FAILED_ITEMS_DETAIL;
using FailedItemList = RecordList<ST_FAILED_ITEMS_DETAIL>;

// Empties the strings, zeroes the header values and deletes every record.
void ResetJobReport(ST_JOB_MAILBOXES_REPORT_DETAIL& report);

// Archive forms. Loading appends each record once it is completely read.
void StoreMailboxReport(const ST_MAILBOX_REPORT_DETAIL& record, CArchive& ar);
void LoadMailboxReport(ST_MAILBOX_REPORT_DETAIL& record, CArchive& ar);
void StoreJobReport(const ST_JOB_MAILBOXES_REPORT_DETAIL& report, CArchive& ar);
void LoadJobReport(ST_JOB_MAILBOXES_REPORT_DETAIL& report, CArchive& ar);
void StoreFolderReportList(const FolderReportList& list, CArchive& ar);
void LoadFolderReportList(FolderReportList& list, CArchive& ar);
void StoreFailedItemList(const FailedItemList& list, CArchive& ar);
void LoadFailedItemList(FailedItemList& list, CArchive& ar);

// Readers: false with an empty error text when the file is missing; false with the failure's
// text when it cannot be read whole (the records read before stay). The file itself is never
// changed. LoadJobReportFile appends to the report's list: callers reset it first.
bool LoadJobReportFile(const std::string& path, ST_JOB_MAILBOXES_REPORT_DETAIL& report, std::string& errorText);
bool LoadFolderReportFile(const std::string& path, FolderReportList& list, std::string& errorText);
bool LoadFailedItemList(const std::string& path, FailedItemList& list, std::string& errorText);

// Writers replace the whole file; on failure the previous file stays as it was.
bool SaveJobReportFile(const std::string& path, const ST_JOB_MAILBOXES_REPORT_DETAIL& report, std::string& errorText);
bool SaveFolderReportFile(const std::string& path, const FolderReportList& list, std::string& errorText);
bool SaveFailedItemList(const std::string& path, const FailedItemList& list, std::string& errorText);

// The first record whose mailbox key equals the key, both trimmed, case ignored.
ST_MAILBOX_REPORT_DETAIL* FindMailboxReportByKey(const ST_JOB_MAILBOXES_REPORT_DETAIL& report, const std::string& key);
// Finds the record of the entry's key or appends a new one (status 1), then copies the entry's
// strings 1 to 8, its first int32, strings 9 and 10 and its key into it.
ST_MAILBOX_REPORT_DETAIL* AddMailboxReportFromDetail(ST_JOB_MAILBOXES_REPORT_DETAIL& report,
                                                     const ST_MAILBOX_DETAIL* mailbox);
// The record of (folder path, backup file), all trimmed, case ignored.
ST_FOLDER_REPORT_DETAIL* FindFolderReport(const FolderReportList& list, const std::string& folderPath,
                                          const std::string& backupFile);
// The index entry of the folder path, both trimmed, case ignored.
ST_FAILED_ITEMS_DETAIL* FindFailedItemPath(const FailedItemList& index, const std::string& folderPath);
// Appends the trimmed text unless it is empty or already listed (trimmed, case ignored).
void AddBackupFileName(ST_MAILBOX_REPORT_DETAIL& record, const std::string& text);

// "<program folder>/MMReports/<job id>", made when missing; empty for a text that is not a job
// identifier (nothing is made then).
std::string GetReportFolderOfJob(const std::string& jobId);
// <run folder>/JobReport.dat, <run folder>/<key>IFR.if and <run folder>/<new GUID>.if, the run
// folder's trailing "/" removed first.
std::string GetJobReportFilePath(const std::string& runFolder);
std::string GetFailedItemPathFile(const std::string& runFolder, const std::string& key);
std::string NewFailedItemLogPath(const std::string& runFolder);
// <run folder>/<key>.dat.
std::string GetFolderReportFilePath(const std::string& runFolder, const std::string& key);
// <run folder>/ItemLog (made when missing) + "/<key>.mb".
std::string GetMailboxProgressFilePath(const std::string& runFolder, const std::string& key);

// The job's report folder (as GetReportFolderOfJob) and the names of its run folders, appended
// to `names` in the order the file system lists them: sub-folders only, never "ExportDB".
std::string ListRunFolders(const std::string& jobId, std::vector<std::string>& names);

// A save that did not complete (its program was killed) leaves its hidden temporary file beside
// the report: ".<report name>.<8 hex digits>.tmp". Removes those of the job's run folders and gives
// how many went: the job report's and the failed-item lists' at once (only the report manager
// writes them, and it calls this at its start, holding the job's instance mutex), the folder
// reports' only when older than minAgeSeconds, since the console may be saving one (a save takes
// far less).
int RemoveLeftTemporaryReportFiles(const std::string& jobId, int64_t minAgeSeconds);
// Whether a file name is that of such a temporary file of a report save.
bool IsTemporaryReportFileName(const std::string& name);

// Whether the path names a run folder of the job: "<program folder>/MMReports/<job id>/<name>",
// one plain name below the job's report folder (trailing "/" ignored). Run folders arrive on the
// command line and in messages; anything else is refused before a file is read or written.
bool IsRunFolderOfJob(const std::string& runFolder, const std::string& jobId);
