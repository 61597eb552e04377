#include "common/reports/ReportFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <functional>

#include "common/JobReportFolder.h"
#include "common/StoreFiles.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/MailboxDetail.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

namespace {

bool SameText(const std::string& a, const std::string& b) { return win::EqualsNoCase(win::Trim(a), win::Trim(b)); }

std::string WithoutTrailingSlashes(const std::string& path) { return win::TrimRightChars(path, "/"); }

// A count read from a damaged file may be anything: a negative one reads nothing, and a large
// one reads until the data ends, since every record is appended only when whole.
template <typename Record, typename LoadOne>
void LoadList(RecordList<Record>& list, CArchive& ar, LoadOne loadOne) {
  int32_t count = 0;
  ar >> count;
  for (int32_t i = 0; i < count; ++i) {
    auto record = std::make_unique<Record>();
    loadOne(*record, ar);
    list.push_back(std::move(record));
  }
}

void StoreFolderReport(const ST_FOLDER_REPORT_DETAIL& r, CArchive& ar) {
  ar << r.strFolderPath << r.strBackupFile << r.nExported << r.nFailed << r.nFiltered << r.nAlreadyExported
     << r.nStatus << r.strMessage;
}

void LoadFolderReport(ST_FOLDER_REPORT_DETAIL& r, CArchive& ar) {
  ar >> r.strFolderPath >> r.strBackupFile >> r.nExported >> r.nFailed >> r.nFiltered >> r.nAlreadyExported >>
      r.nStatus >> r.strMessage;
}

void StoreFailedItem(const ST_FAILED_ITEMS_DETAIL& r, CArchive& ar) {
  ar << r.strText1 << r.strText2 << r.strText3 << r.strText4 << r.nValue1 << r.nValue2 << r.llValue3 << r.llValue4
     << r.nValue5 << r.nValue6;
}

void LoadFailedItem(ST_FAILED_ITEMS_DETAIL& r, CArchive& ar) {
  ar >> r.strText1 >> r.strText2 >> r.strText3 >> r.strText4 >> r.nValue1 >> r.nValue2 >> r.llValue3 >> r.llValue4 >>
      r.nValue5 >> r.nValue6;
}

}  // namespace

void ResetJobReport(ST_JOB_MAILBOXES_REPORT_DETAIL& report) {
  report.strHeader.clear();
  report.llHeaderValue1 = 0;
  report.llHeaderValue2 = 0;
  report.mailboxes.clear();
}

void StoreMailboxReport(const ST_MAILBOX_REPORT_DETAIL& r, CArchive& ar) {
  for (const auto& text : r.strMailbox) ar << text;
  ar << r.nMailboxValue << r.strMailbox9 << r.strMailbox10 << r.strMailboxKey;
  ar << r.dtStart << r.dtEnd << r.nExported << r.nFailed << r.nFiltered << r.nAlreadyExported << r.nStatus
     << r.strMessage;
  ar << static_cast<int32_t>(r.backupFiles.size());
  for (const auto& name : r.backupFiles) ar << name;
}

void LoadMailboxReport(ST_MAILBOX_REPORT_DETAIL& r, CArchive& ar) {
  for (auto& text : r.strMailbox) ar >> text;
  ar >> r.nMailboxValue >> r.strMailbox9 >> r.strMailbox10 >> r.strMailboxKey;
  ar >> r.dtStart >> r.dtEnd >> r.nExported >> r.nFailed >> r.nFiltered >> r.nAlreadyExported >> r.nStatus >>
      r.strMessage;
  int32_t count = 0;
  ar >> count;
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    ar >> name;
    r.backupFiles.push_back(std::move(name));
  }
}

void StoreJobReport(const ST_JOB_MAILBOXES_REPORT_DETAIL& report, CArchive& ar) {
  ar << report.strHeader << report.llHeaderValue1 << report.llHeaderValue2;
  ar << static_cast<int32_t>(report.mailboxes.size());
  for (const auto& record : report.mailboxes) StoreMailboxReport(*record, ar);
}

void LoadJobReport(ST_JOB_MAILBOXES_REPORT_DETAIL& report, CArchive& ar) {
  ar >> report.strHeader >> report.llHeaderValue1 >> report.llHeaderValue2;
  LoadList(report.mailboxes, ar, LoadMailboxReport);
}

void StoreFolderReportList(const FolderReportList& list, CArchive& ar) {
  ar << static_cast<int32_t>(list.size());
  for (const auto& record : list) StoreFolderReport(*record, ar);
}

void LoadFolderReportList(FolderReportList& list, CArchive& ar) { LoadList(list, ar, LoadFolderReport); }

void StoreFailedItemList(const FailedItemList& list, CArchive& ar) {
  ar << static_cast<int32_t>(list.size());
  for (const auto& record : list) StoreFailedItem(*record, ar);
}

void LoadFailedItemList(FailedItemList& list, CArchive& ar) { LoadList(list, ar, LoadFailedItem); }

namespace {

// A missing file reads as "nothing there": false with an empty error text.
bool LoadReportFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText) {
  errorText.clear();
  return LoadStoreFile(path, serialize, errorText);
}

}  // namespace

bool LoadJobReportFile(const std::string& path, ST_JOB_MAILBOXES_REPORT_DETAIL& report, std::string& errorText) {
  return LoadReportFile(path, [&](CArchive& ar) { LoadJobReport(report, ar); }, errorText);
}

bool LoadFolderReportFile(const std::string& path, FolderReportList& list, std::string& errorText) {
  return LoadReportFile(path, [&](CArchive& ar) { LoadFolderReportList(list, ar); }, errorText);
}

bool LoadFailedItemList(const std::string& path, FailedItemList& list, std::string& errorText) {
  return LoadReportFile(path, [&](CArchive& ar) { LoadFailedItemList(list, ar); }, errorText);
}

bool SaveJobReportFile(const std::string& path, const ST_JOB_MAILBOXES_REPORT_DETAIL& report, std::string& errorText) {
  // The report manager alone writes it; the console and the job checker read it while it changes.
  return SaveSingleWriterFile(path, [&](CArchive& ar) { StoreJobReport(report, ar); }, errorText, true);
}

bool SaveFolderReportFile(const std::string& path, const FolderReportList& list, std::string& errorText) {
  return SaveStoreFile(path, [&](CArchive& ar) { StoreFolderReportList(list, ar); }, errorText);
}

bool SaveFailedItemList(const std::string& path, const FailedItemList& list, std::string& errorText) {
  // The report manager alone writes the failed-item lists too.
  return SaveSingleWriterFile(path, [&](CArchive& ar) { StoreFailedItemList(list, ar); }, errorText, true);
}

ST_MAILBOX_REPORT_DETAIL* FindMailboxReportByKey(const ST_JOB_MAILBOXES_REPORT_DETAIL& report, const std::string& key) {
  for (const auto& record : report.mailboxes)
    if (SameText(record->strMailboxKey, key)) return record.get();
  return nullptr;
}

ST_MAILBOX_REPORT_DETAIL* AddMailboxReportFromDetail(ST_JOB_MAILBOXES_REPORT_DETAIL& report,
                                                     const ST_MAILBOX_DETAIL* mailbox) {
  if (mailbox == nullptr) return nullptr;
  ST_MAILBOX_REPORT_DETAIL* record = FindMailboxReportByKey(report, mailbox->strMailboxKey);
  if (record == nullptr) {
    report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
    record = report.mailboxes.back().get();
  }
  record->strMailbox[0] = mailbox->strDisplayName;
  record->strMailbox[1] = mailbox->strLegacyDN;
  record->strMailbox[2] = mailbox->strTypedAddress;
  record->strMailbox[3] = mailbox->strEmailAddress;
  record->strMailbox[4] = mailbox->strReserved5;
  record->strMailbox[5] = mailbox->strGuidAddress;
  record->strMailbox[6] = mailbox->strMailboxKind;
  record->strMailbox[7] = mailbox->strReserved8;
  record->nMailboxValue = mailbox->nHasArchive;
  record->strMailbox9 = mailbox->strMailboxJobs;
  record->strMailbox10 = mailbox->strArchiveJobs;
  record->strMailboxKey = mailbox->strMailboxKey;
  return record;
}

ST_FOLDER_REPORT_DETAIL* FindFolderReport(const FolderReportList& list, const std::string& folderPath,
                                          const std::string& backupFile) {
  for (const auto& record : list)
    if (SameText(record->strFolderPath, folderPath) && SameText(record->strBackupFile, backupFile)) return record.get();
  return nullptr;
}

ST_FAILED_ITEMS_DETAIL* FindFailedItemPath(const FailedItemList& index, const std::string& folderPath) {
  for (const auto& record : index)
    if (SameText(record->strText1, folderPath)) return record.get();
  return nullptr;
}

void AddBackupFileName(ST_MAILBOX_REPORT_DETAIL& record, const std::string& text) {
  const std::string name = win::Trim(text);
  if (name.empty()) return;
  for (const auto& known : record.backupFiles)
    if (SameText(known, name)) return;
  record.backupFiles.push_back(name);
}

std::string GetReportFolderOfJob(const std::string& jobId) {
  if (!IsValidJobId(jobId)) return std::string();
  return GetJobReportFolder(jobId);
}

std::string GetJobReportFilePath(const std::string& runFolder) {
  return WithoutTrailingSlashes(runFolder) + "/JobReport.dat";
}

std::string GetFailedItemPathFile(const std::string& runFolder, const std::string& key) {
  return WithoutTrailingSlashes(runFolder) + "/" + key + "IFR.if";
}

std::string NewFailedItemLogPath(const std::string& runFolder) {
  return WithoutTrailingSlashes(runFolder) + "/" + CreateGUIDText() + ".if";
}

std::string GetFolderReportFilePath(const std::string& runFolder, const std::string& key) {
  return WithoutTrailingSlashes(runFolder) + "/" + key + ".dat";
}

std::string GetMailboxProgressFilePath(const std::string& runFolder, const std::string& key) {
  return CreateFolderChain(runFolder, "ItemLog") + "/" + key + ".mb";
}

std::string ListRunFolders(const std::string& jobId, std::vector<std::string>& names) {
  const std::string folder = GetReportFolderOfJob(jobId);
  if (folder.empty()) return folder;
  std::vector<win::FolderEntry> entries;
  if (!win::ListFolder(folder, entries)) return folder;
  for (const auto& entry : entries)
    if (entry.isDirectory && entry.name != "ExportDB") names.push_back(entry.name);
  return folder;
}

bool IsRunFolderOfJob(const std::string& runFolder, const std::string& jobId) {
  if (!IsValidJobId(jobId)) return false;
  const std::string prefix = WithoutTrailingSlashes(GetExeFolderPath()) + "/MMReports/" + jobId + "/";
  const std::string path = WithoutTrailingSlashes(runFolder);
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = path.substr(prefix.size());
  return name.find('/') == std::string::npos && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

bool IsTemporaryReportFileName(const std::string& name) {
  // "." + report name + "." + 8 hex digits + ".tmp", as the atomic save names its file.
  constexpr std::size_t kTail = 1 + 8 + 4;
  if (name.size() < 1 + 1 + kTail || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::size_t dot = name.size() - kTail;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 9; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  const std::string report = name.substr(1, dot - 1);
  return report == "JobReport.dat" || report.ends_with(".if") || report.ends_with(".dat");
}

int RemoveLeftTemporaryReportFiles(const std::string& jobId, int64_t minAgeSeconds) {
  std::vector<std::string> runs;
  const std::string folder = ListRunFolders(jobId, runs);
  if (folder.empty()) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (const std::string& run : runs) {
    const std::string runFolder = folder + "/" + run;
    std::vector<win::FolderEntry> entries;
    if (!win::ListFolder(runFolder, entries)) continue;
    for (const auto& entry : entries) {
      if (entry.isDirectory || !IsTemporaryReportFileName(entry.name)) continue;
      const std::string path = runFolder + "/" + entry.name;
      // ".<mailbox key>.dat.<hex>.tmp": a folder report, which the console writes too.
      const bool shared = entry.name.compare(0, 14, ".JobReport.dat") != 0 && entry.name.find(".dat.") != std::string::npos;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (shared && now - st.st_mtime < minAgeSeconds)) {
        continue;
      }
      if (win::DeleteFile(path)) ++removed;
    }
  }
  return removed;
}
