#pragma once
// The run records of a mailbox and their files below the run folder's "ItemLog" folder: the
// mailbox record (<mailbox key>.mb), folder records (<mailbox key>/<GUID>.folder) and item records
// (<mailbox key>/<GUID>.item). The report manager reads them and deletes the .folder and .item
// files it has taken in; the backup console only looks whether such files are left.
//
// Each file is an archive of the record's fields in a fixed order, with no header: strings as
// archive strings, int32 little-endian, dates as the bare 8-byte OLE date. A file is written
// under a temporary name and renamed into place when whole, so a reader never meets half a
// record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/OleDateTime.h"

// A fixed-size text of the records: at most 1023 UTF-16 units (a longer text is cut there,
// never inside a character).
class CRecordText {
 public:
  // Replaces the whole content.
  void CopyTextToField(const std::string& text);
  // An empty field takes the text; else the field becomes its content, " , " and the text.
  void AppendTextToField(const std::string& text);
  const std::string& GetText() const { return m_text; }
  bool IsEmpty() const { return m_text.empty(); }

 private:
  std::string m_text;
};

constexpr int32_t kMailboxStatusWaiting = 1;
constexpr int32_t kMailboxStatusRunning = 2;
constexpr int32_t kMailboxStatusCompleted = 3;
constexpr int32_t kMailboxStatusFailed = 5;
constexpr int32_t kMailboxStatusStopped = 6;

constexpr int32_t kFolderStatusRunning = 2;
constexpr int32_t kFolderStatusCompleted = 3;
constexpr int32_t kFolderStatusExcluded = 5;
constexpr int32_t kFolderStatusStopped = 6;
constexpr int32_t kFolderStatusNotCreated = 8;

constexpr int32_t kItemResultExported = 1;
constexpr int32_t kItemResultFailed = 2;
constexpr int32_t kItemResultFiltered = 3;
constexpr int32_t kItemResultAlreadyExported = 4;

struct ST_MAILBOX_RUN_RECORD {
  CRecordText jobId;
  CRecordText mailboxKey;
  CRecordText failureText;
  CRecordText runFolder;
  CRecordText pstFiles;  // set through AppendTextToField
  int32_t status = kMailboxStatusWaiting;
  double startTime = 0;  // OLE dates, local time; 0 until set
  double endTime = 0;
  int32_t exported = 0;
  int32_t failed = 0;
  int32_t filtered = 0;
  int32_t alreadyExported = 0;
};

class ST_FOLDER_RUN_RECORD {
 public:
  CRecordText jobId;
  CRecordText mailboxKey;
  CRecordText statusText;
  CRecordText runFolder;
  int32_t status = kFolderStatusRunning;
  int32_t exported = 0;
  int32_t failed = 0;
  int32_t filtered = 0;
  int32_t alreadyExported = 0;

  // These two setters start the part's counters at 0.
  void SetFolderPath(const std::string& path);
  void SetPstFile(const std::string& path);
  const CRecordText& FolderPath() const { return m_folderPath; }
  const CRecordText& PstFile() const { return m_pstFile; }

 private:
  CRecordText m_folderPath;
  CRecordText m_pstFile;
};

struct ST_ITEM_RUN_RECORD {
  std::string jobId;
  std::string mailboxKey;
  std::string folderPath;
  std::string subject;
  std::string entryId;
  std::string errorText;
  std::string runFolder;
  std::string pstFile;
  int32_t result = kItemResultExported;
};

// <run folder>/ItemLog/<mailbox key>.mb, making ItemLog when missing.
std::string GetMailboxRecordPath(const std::string& runFolder, const std::string& mailboxKey);
// <run folder>/ItemLog/<mailbox key>, making both levels when missing.
std::string GetItemLogMailboxFolder(const std::string& runFolder, const std::string& mailboxKey);

// True when the record was stored whole at `path`; else false with the failure's text.
bool SaveRunRecordFile(const std::string& path, const ST_MAILBOX_RUN_RECORD& record, std::string& error);
bool SaveRunRecordFile(const std::string& path, const ST_FOLDER_RUN_RECORD& record, std::string& error);
bool SaveRunRecordFile(const std::string& path, const ST_ITEM_RUN_RECORD& record, std::string& error);
// The bytes of an item record's file, for a writer that makes the file itself.
std::string RunRecordBytes(const ST_ITEM_RUN_RECORD& record);
// Every item record of a file's bytes, in order: a file holds one, or a batch the runner wrote one
// after another. The records read whole before a failure (a writer killed while it wrote the last
// one leaves it cut short) stay in `records`; false, with the failure's text, when not all were.
bool ParseRunRecords(std::string_view bytes, std::vector<ST_ITEM_RUN_RECORD>& records, std::string& error);
// Reads a record file into a record set to its initial values first.
bool LoadRunRecordFile(const std::string& path, ST_MAILBOX_RUN_RECORD& record, std::string& error);
bool LoadRunRecordFile(const std::string& path, ST_FOLDER_RUN_RECORD& record, std::string& error);
bool LoadRunRecordFile(const std::string& path, ST_ITEM_RUN_RECORD& record, std::string& error);
