#include "common/reports/RunRecords.h"

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr std::size_t kMaxFieldUnits = 1023;

}  // namespace

void CRecordText::CopyTextToField(const std::string& text) { m_text = win::Utf16Left(text, kMaxFieldUnits); }

void CRecordText::AppendTextToField(const std::string& text) {
  CopyTextToField(m_text.empty() ? text : m_text + " , " + text);
}

void ST_FOLDER_RUN_RECORD::SetFolderPath(const std::string& path) {
  m_folderPath.CopyTextToField(path);
  exported = failed = filtered = alreadyExported = 0;
}

void ST_FOLDER_RUN_RECORD::SetPstFile(const std::string& path) {
  m_pstFile.CopyTextToField(path);
  exported = failed = filtered = alreadyExported = 0;
}

std::string GetMailboxRecordPath(const std::string& runFolder, const std::string& mailboxKey) {
  const std::string itemLog = CreateFolderChain(runFolder, "ItemLog");
  return win::JoinPath(itemLog, mailboxKey + ".mb");
}

std::string GetItemLogMailboxFolder(const std::string& runFolder, const std::string& mailboxKey) {
  return CreateFolderChain(CreateFolderChain(runFolder, "ItemLog"), mailboxKey);
}

// The atomic save writes a hidden temporary file ending in ".tmp" beside the target and renames it
// into place: the report manager, which reads and deletes the record files, never meets half a
// record, and its copy of a record never makes the runner's next save of it fail. No sync: a
// record is read within seconds, and waiting for the disk once per item would hold every item
// thread of the mailbox behind the report lock.
bool SaveRunRecordFile(const std::string& path, const ST_MAILBOX_RUN_RECORD& r, std::string& error) {
  return SaveSingleWriterFile(
      path,
      [&](CArchive& ar) {
        ar << r.jobId.GetText() << r.mailboxKey.GetText() << r.failureText.GetText() << r.runFolder.GetText()
           << r.pstFiles.GetText();
        ar << r.status << r.startTime << r.endTime << r.exported << r.failed << r.filtered << r.alreadyExported;
      },
      error, false);
}

bool SaveRunRecordFile(const std::string& path, const ST_FOLDER_RUN_RECORD& r, std::string& error) {
  return SaveSingleWriterFile(
      path,
      [&](CArchive& ar) {
        ar << r.jobId.GetText() << r.mailboxKey.GetText() << r.statusText.GetText() << r.runFolder.GetText()
           << r.FolderPath().GetText() << r.PstFile().GetText();
        ar << r.status << r.exported << r.failed << r.filtered << r.alreadyExported;
      },
      error, false);
}

namespace {

void StoreItemRecord(CArchive& ar, const ST_ITEM_RUN_RECORD& r) {
  ar << r.jobId << r.mailboxKey << r.folderPath << r.subject << r.entryId << r.errorText << r.runFolder << r.pstFile
     << r.result;
}

}  // namespace

bool SaveRunRecordFile(const std::string& path, const ST_ITEM_RUN_RECORD& r, std::string& error) {
  return SaveSingleWriterFile(path, [&](CArchive& ar) { StoreItemRecord(ar, r); }, error, false);
}

std::string RunRecordBytes(const ST_ITEM_RUN_RECORD& record) {
  std::vector<uint8_t> bytes;
  CArchive ar(bytes);
  StoreItemRecord(ar, record);
  ar.Close();
  return std::string(bytes.begin(), bytes.end());
}

namespace {

void ReadText(CArchive& ar, CRecordText& field) {
  std::string text;
  ar >> text;
  field.CopyTextToField(text);
}

}  // namespace

bool LoadRunRecordFile(const std::string& path, ST_MAILBOX_RUN_RECORD& r, std::string& error) {
  r = ST_MAILBOX_RUN_RECORD();
  return ReadArchiveFile(
      path,
      [&](CArchive& ar) {
        ReadText(ar, r.jobId);
        ReadText(ar, r.mailboxKey);
        ReadText(ar, r.failureText);
        ReadText(ar, r.runFolder);
        std::string files;
        ar >> files;
        r.pstFiles.AppendTextToField(files);
        ar >> r.status >> r.startTime >> r.endTime >> r.exported >> r.failed >> r.filtered >> r.alreadyExported;
      },
      error);
}

bool LoadRunRecordFile(const std::string& path, ST_FOLDER_RUN_RECORD& r, std::string& error) {
  r = ST_FOLDER_RUN_RECORD();
  return ReadArchiveFile(
      path,
      [&](CArchive& ar) {
        ReadText(ar, r.jobId);
        ReadText(ar, r.mailboxKey);
        ReadText(ar, r.statusText);
        ReadText(ar, r.runFolder);
        std::string text;
        ar >> text;
        r.SetFolderPath(text);
        ar >> text;
        r.SetPstFile(text);
        ar >> r.status >> r.exported >> r.failed >> r.filtered >> r.alreadyExported;
      },
      error);
}

namespace {

void LoadItemRecord(CArchive& ar, ST_ITEM_RUN_RECORD& r) {
  ar >> r.jobId >> r.mailboxKey >> r.folderPath >> r.subject >> r.entryId >> r.errorText >> r.runFolder >> r.pstFile >>
      r.result;
}

}  // namespace

bool LoadRunRecordFile(const std::string& path, ST_ITEM_RUN_RECORD& r, std::string& error) {
  r = ST_ITEM_RUN_RECORD();
  return ReadArchiveFile(path, [&](CArchive& ar) { LoadItemRecord(ar, r); }, error);
}

bool ParseRunRecords(std::string_view bytes, std::vector<ST_ITEM_RUN_RECORD>& records, std::string& error) {
  return ReadArchiveBytes(
      bytes,
      [&](CArchive& ar) {
        while (!ar.IsAtEnd()) {
          ST_ITEM_RUN_RECORD record;
          LoadItemRecord(ar, record);
          records.push_back(std::move(record));
        }
      },
      error);
}
