/*
 * Keeps a per-mailbox record of copied items as rows of an SQL table, so that a later lookup by
 * entry identifier can tell whether an item was already copied. Small builders make the SQL text,
 * and the class runs it through the item-log library under the mailbox key, which ties every call
 * to the database that Open() set up, so Open() comes first. A text file beside the database lists
 * the PST files being written. Catching up walks a PST's folder tree and feeds what it finds
 * through the same lookup and insert as a normal copy.
 */
#include "runner/mailbox/MailboxItemLog.h"

#include <algorithm>
#include <fstream>

#include "common/JobReportFolder.h"
#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "common/session/TargetCopy.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"
#include "runner/itemlog/ItemLogLibrary.h"

namespace {

constexpr const char kItemLogTable[] = "ItemLog";
constexpr const char kSubjectColumn[] = "Subject";
constexpr const char kEntryIdColumn[] = "EID";
constexpr std::size_t kMaxLoggedLength = 511;
// A folder path deeper than any store allows would be a loop; it is not followed.
constexpr int kMaxFolderDepth = 256;

// A value as the body of an SQL string literal.
std::string QuoteLiteral(const std::string& value) { return win::ReplaceAll(value, "'", "''"); }

// At most 511 characters, never cutting one in two.
std::string CutForLog(const std::string& text) { return win::Utf16Left(text, kMaxLoggedLength); }

// True only when the call succeeded and gave an object, so callers can use `into` without a null
// check of their own.
bool GetObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
               std::initializer_list<com::Variant> args = {}) {
  return CallForObject(on, dispid, kind, into, args) && into.m_lpDispatch != nullptr;
}

}  // namespace

std::string BuildItemLogDatabasePath(const std::string& jobId, const std::string& mailboxKey) {
  const std::string folder = CreateFolderChain(GetJobReportFolder(jobId), "ExportDB");
  return win::JoinPath(folder, mailboxKey + ".MIDB");
}

std::string BuildItemLogCreateStatement() {
  return std::string("CREATE TABLE IF NOT EXISTS ") + kItemLogTable + " (" + kSubjectColumn + " varchar(512), " +
         kEntryIdColumn + " varchar(512))";
}

// Every item asks the log for its entry identifier: without an index each question reads the whole
// table, and a big mailbox's backup slows down with every row it adds.
std::string BuildItemLogIndexStatement() {
  // The index is named ItemLog_EID. IF NOT EXISTS lets Open() run this on a database of an earlier
  // run.
  return std::string("CREATE INDEX IF NOT EXISTS ") + kItemLogTable + "_" + kEntryIdColumn + " ON " + kItemLogTable +
         " (" + kEntryIdColumn + ")";
}

std::string BuildItemLogLookupStatement(const std::string& entryId) {
  // Only whether a row comes back matters. An identifier "A'B" gives the literal 'A''B', which SQL
  // reads as A'B again.
  return std::string("SELECT * FROM ") + kItemLogTable + " where " + kEntryIdColumn + " = '" + QuoteLiteral(entryId) +
         "'";
}

std::string BuildItemLogInsertStatement(const std::string& subject, const std::string& entryId) {
  return std::string("INSERT INTO ") + kItemLogTable + " (" + kSubjectColumn + ", " + kEntryIdColumn + ") VALUES ('" +
         QuoteLiteral(subject) + "', '" + QuoteLiteral(entryId) + "')";
}

CMailboxItemLog::CMailboxItemLog(std::string jobId, std::string mailboxKey, std::function<bool()> holdOrStop)
    : m_strJobId(std::move(jobId)), m_strMailboxKey(std::move(mailboxKey)), m_holdOrStop(std::move(holdOrStop)) {}

bool CMailboxItemLog::Open() {
  norvick::CreateDataBase(BuildItemLogDatabasePath(m_strJobId, m_strMailboxKey), std::string(), std::string(),
                          m_strMailboxKey);
  // The table has to stand before the index that names it.
  norvick::CreateTable(BuildItemLogCreateStatement(), m_strMailboxKey);
  norvick::CreateTable(BuildItemLogIndexStatement(), m_strMailboxKey);
  return norvick::CheckDatabaseConnection(m_strMailboxKey);
}

void CMailboxItemLog::Disconnect() { norvick::DisconnectDataBase(m_strMailboxKey); }

bool CMailboxItemLog::Contains(const std::string& entryId) {
  // Asked before anything else, so a paused run waits here without a query. The false of a stop
  // says nothing about whether the item was copied.
  if (m_holdOrStop && m_holdOrStop()) return false;
  // Trimmed before the empty test, so an identifier of blanks alone counts as none.
  std::string key = win::Trim(entryId);
  if (key.empty()) return false;
  key = CutForLog(key);
  return norvick::IsRowFound(BuildItemLogLookupStatement(key), m_strMailboxKey);
}

void CMailboxItemLog::Add(const std::string& subject, const std::string& entryId) {
  // Cut first and quoted afterwards: a cut after the doubling could split a pair of quotes and
  // leave the literal open. The table has no unique key, so a second call for the same item adds a
  // second row.
  norvick::InsertRow(BuildItemLogInsertStatement(CutForLog(subject), CutForLog(entryId)), m_strMailboxKey);
}

std::string CMailboxItemLog::MarkerPath() const {
  return BuildItemLogDatabasePath(m_strJobId, m_strMailboxKey) + ".running";
}

bool CMailboxItemLog::MarkerFound() const { return win::PathExists(MarkerPath()); }

// The marker names the user's files: it is the user's alone, and a reader meets it whole.
void CMailboxItemLog::WriteMarker() const {
  std::string names;
  // The whole list is written anew each time, one path a line, which is the form MarkedFiles()
  // splits again.
  for (const std::string& file : m_markedFiles) names += file + '\n';
  std::string ignored;
  win::WriteFileAtomically(MarkerPath(), names, win::kCreatedFileMode, ignored);
}

void CMailboxItemLog::SetMarker(const std::string& pstPath) {
  // Replaces the list and the file, so the names a killed run left must be read with MarkedFiles()
  // before this.
  m_markedFiles = {pstPath};
  WriteMarker();
}

void CMailboxItemLog::AddToMarker(const std::string& pstPath) {
  // An empty list means this object has set no marker; a file left by an earlier run then stays as
  // it is.
  if (m_markedFiles.empty() || std::find(m_markedFiles.begin(), m_markedFiles.end(), pstPath) != m_markedFiles.end()) {
    return;
  }
  m_markedFiles.push_back(pstPath);
  WriteMarker();
}

std::vector<std::string> CMailboxItemLog::MarkedFiles() const {
  std::vector<std::string> files;
  // Reads the file on disk, not m_markedFiles, so it sees an earlier run's names. Without a file
  // the loop never runs and the result is empty.
  std::ifstream marker(MarkerPath(), std::ios::binary);
  for (std::string line; std::getline(marker, line);) {
    if (!line.empty() && std::find(files.begin(), files.end(), line) == files.end()) files.push_back(line);
  }
  return files;
}

void CMailboxItemLog::RemoveMarker() {
  DeleteFileIfExists(MarkerPath());
  // With the list empty, AddToMarker() does nothing until SetMarker() is called again.
  m_markedFiles.clear();
}

void CMailboxItemLog::CatchUpWithPst(COleDispatchDriver& root) { CatchUpWithFolder(root, 0); }

// Logs the folder's own items first, then descends. A folder whose table can't be had loses only
// its own rows; its subfolders are still visited.
void CMailboxItemLog::CatchUpWithFolder(COleDispatchDriver& folder, int depth) {
  COleDispatchDriver items;
  COleDispatchDriver table;
  if (GetObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items) &&
      GetObject(items, rdo::Items::Table, DISPATCH_PROPERTYGET, table)) {
    // The column order counts: the rows are read by position below, 0 for the source's identifier
    // and 1 for the subject.
    const std::string sql = "SELECT \"" + SourceEntryIdDaslName() + "\", \"" + rdo::PropTagDasl(0x0037001F) +
                            "\" FROM Table";
    COleDispatchDriver result;
    com::Ref<ado::Recordset> rows;
    if (GetObject(table, rdo::Table::RunSQL, DISPATCH_METHOD, result, {com::Variant(sql)})) {
      rows = ado::QueryRecordset(result.m_lpDispatch);
    }
    CallAndCatch([&] {
      if (!rows) return;
      const int32_t count = rows->RecordCount();
      // MoveFirst raises an error on an empty recordset.
      if (count > 0) rows->MoveFirst();
      // MoveNext stands in the loop header so that the `continue` for a row without an identifier
      // still moves on.
      for (int32_t row = 0; row < count && !rows->IsEOF(); ++row, rows->MoveNext()) {
        const com::Variant source = rows->FieldValue(com::Variant(int16_t{0}));
        if (source.vt() != VT_BSTR || source.ToText().empty()) continue;
        const std::string entryId = source.ToText();
        const com::Variant subject = rows->FieldValue(com::Variant(int16_t{1}));
        // The lookup keeps rows already logged from being entered again; a missing subject is
        // logged as empty text.
        if (!Contains(entryId)) Add(subject.vt() == VT_BSTR ? subject.ToText() : std::string(), entryId);
      }
    });
    CloseRecordsetSafe(rows);
  }
  // The root has depth 0, so a folder at depth 256 still has its items logged, but nothing below
  // it is opened.
  if (depth >= kMaxFolderDepth) return;
  COleDispatchDriver folders;
  int32_t count = 0;
  if (!GetObject(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders) ||
      !CallAndCatch([&] { folders.InvokeHelper(rdo::Folders::Count, DISPATCH_PROPERTYGET, VT_I4, &count); })) {
    return;
  }
  // The collection counts from 1: with three subfolders, 1, 2 and 3 are asked for. One that can't
  // be opened is passed over and its siblings still follow.
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver sub;
    if (GetObject(folders, rdo::Folders::Item, DISPATCH_METHOD, sub, {com::Variant(i)})) {
      CatchUpWithFolder(sub, depth + 1);
    }
  }
}
