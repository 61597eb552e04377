#include "common/jobs/JobDefinition.h"

#include <memory>
#include <utility>

#include "common/StoreFiles.h"
#include "common/jobs/JobList.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"

namespace {

template <std::size_t N>
void StoreStrings(const std::array<std::string, N>& texts, CArchive& ar) {
  for (const std::string& text : texts) ar << text;
}
template <std::size_t N>
void LoadStrings(std::array<std::string, N>& texts, CArchive& ar) {
  for (std::string& text : texts) ar >> text;
}
template <typename T, std::size_t N>
void StoreNumbers(const std::array<T, N>& numbers, CArchive& ar) {
  for (T number : numbers) ar << number;
}
template <typename T, std::size_t N>
void LoadNumbers(std::array<T, N>& numbers, CArchive& ar) {
  for (T& number : numbers) ar >> number;
}

template <std::size_t S>
void SerializeReservedBlock(std::array<std::string, S>& texts, std::array<int32_t, 8>& numbers,
                            std::array<int64_t, 8>& values, CArchive& ar) {
  if (ar.IsStoring()) {
    StoreStrings(texts, ar);
    StoreNumbers(numbers, ar);
    StoreNumbers(values, ar);
  } else {
    LoadStrings(texts, ar);
    LoadNumbers(numbers, ar);
    LoadNumbers(values, ar);
  }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int32_t CorrectedAttemptCount(int32_t count) {
  return (count < kMinConnectionAttempts || count > kMaxConnectionAttempts) ? kDefaultConnectionAttempts : count;
}

}  // namespace

bool IsValidJobId(const std::string& jobId) {
  // The parser alone would also take a GUID without braces; only the one form that
  // CreateGUIDText makes may name a file.
  constexpr std::size_t kLength = 38;
  if (jobId.size() != kLength || jobId.front() != '{' || jobId.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < kLength; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? jobId[i] != '-' : !IsHexDigit(jobId[i])) return false;
  }
  win::Guid guid;
  return win::ParseGuidText(jobId, guid);
}

void JobHeader::SerializeJobHeader(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << strJobName << strJobId << strReserved3 << strProjectId << strOutlookProfile << nRunManually
       << strScheduleFilePath << dtCreated << dtModified << llReserved10 << nReserved11 << nReserved12 << bReserved13
       << nReserved14;
    StoreStrings(strReserved, ar);
    StoreNumbers(nReserved, ar);
    StoreNumbers(llReserved, ar);
  } else {
    ar >> strJobName >> strJobId >> strReserved3 >> strProjectId >> strOutlookProfile >> nRunManually >>
        strScheduleFilePath >> dtCreated >> dtModified >> llReserved10 >> nReserved11 >> nReserved12 >> bReserved13 >>
        nReserved14;
    LoadStrings(strReserved, ar);
    LoadNumbers(nReserved, ar);
    LoadNumbers(llReserved, ar);
  }
}

void JobReservedBlockA::SerializeJobReservedBlockA(CArchive& ar) {
  SerializeReservedBlock(strReserved, nReserved, llReserved, ar);
}

void JobReservedBlockB::SerializeJobReservedBlockB(CArchive& ar) {
  SerializeReservedBlock(strReserved, nReserved, llReserved, ar);
}

void JobSettings::CorrectAttemptCounts() {
  // A count is written only when it changes: the runner saves a job whose settings its mailbox
  // threads are reading, and a loaded job's counts are corrected already.
  if (const int32_t n = CorrectedAttemptCount(nOffice365Attempts); n != nOffice365Attempts) nOffice365Attempts = n;
  if (const int32_t n = CorrectedAttemptCount(nMapiAttempts); n != nMapiAttempts) nMapiAttempts = n;
}

void JobSettings::SerializeJobSettings(CArchive& ar) {
  if (ar.IsStoring()) {
    CorrectAttemptCounts();
    ar << nMailboxThreads << nItemThreads << nOffice365Attempts << nMapiAttempts;
    StoreStrings(strReserved, ar);
    StoreNumbers(nReserved9, ar);
    ar << nSplitUnit;
    StoreNumbers(nReserved13, ar);
    ar << nSplitSize;
    StoreNumbers(llReserved, ar);
    return;
  }
  ar >> nMailboxThreads >> nItemThreads >> nOffice365Attempts >> nMapiAttempts;
  LoadStrings(strReserved, ar);
  LoadNumbers(nReserved9, ar);
  ar >> nSplitUnit;
  LoadNumbers(nReserved13, ar);
  ar >> nSplitSize;
  LoadNumbers(llReserved, ar);
  CorrectAttemptCounts();
}

void JobDefinition::ResetJobDefinition() {
  header.Reset();
  ResetProjectName(project);
  ResetBackupDirectoryRecord(backupDirectory);
  mailboxes.clear();
  settings.ResetJobSettings();
}

void JobDefinition::SerializeJobDefinition(CArchive& ar) {
  header.SerializeJobHeader(ar);
  if (ar.IsStoring())
    StoreBackupDirectoryRecord(backupDirectory, ar);
  else
    LoadBackupDirectoryRecord(backupDirectory, ar);
  itemFilter.SerializeJobItemFilter(ar);
  reservedBlockA.SerializeJobReservedBlockA(ar);
  reservedBlockB.SerializeJobReservedBlockB(ar);
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(mailboxes.size()));
    for (const auto& mailbox : mailboxes) SerializeMailboxDetail(*mailbox, ar);
  } else {
    // A count of 0 or less reads no record.
    const int32_t count = static_cast<int32_t>(ar.ReadCount());
    for (int32_t i = 0; i < count; ++i) {
      auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
      LoadMailboxDetail(*mailbox, ar);
      mailboxes.push_back(std::move(mailbox));
    }
  }
  settings.SerializeJobSettings(ar);
}

std::string GetJobFilePath(const std::string& jobId) {
  if (!IsValidJobId(jobId)) return std::string();
  return win::JoinPath(GetJobsFolder(), jobId + ".mmjob");
}

bool LoadJobFile(const std::string& jobId, JobDefinition& job, std::string& errorText) {
  if (!IsValidJobId(jobId)) {
    errorText = kInvalidJobIdText;
    return false;
  }
  if (!LoadStoreFile(GetJobFilePath(jobId), [&](CArchive& ar) { job.SerializeJobDefinition(ar); }, errorText))
    return false;
  ST_PROJECT_NAME project;
  LoadProjectOfJob(job.header.strProjectId, project, errorText);
  CopyProjectName(job.project, &project);
  return true;
}

bool SaveJobFile(const std::string& jobId, JobDefinition& job, std::string& errorText) {
  if (!IsValidJobId(jobId)) {
    errorText = kInvalidJobIdText;
    return false;
  }
  return SaveStoreFile(GetJobFilePath(jobId), [&](CArchive& ar) { job.SerializeJobDefinition(ar); }, errorText);
}

bool LoadProjectOfJob(const std::string& projectId, ST_PROJECT_NAME& project, std::string& errorText) {
  ProjectList projects;
  const bool loaded = LoadProjectListFile(GetProjectListFilePath(), projects, errorText);
  // Projects are appended only once read completely, so those of a file that broke off are whole.
  CopyProjectName(project, projects.FindProjectById(projectId));
  return loaded;
}
