#include "common/jobs/JobList.h"

#include <memory>
#include <utility>

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

void ST_JOB_NAME::StoreJobName(CArchive& ar) const {
  ar << strJobName << strJobId << strProjectId << strJobFilePath << strReserved5 << strReserved6;
  for (int32_t number : nReserved) ar << number;
  for (int64_t value : llReserved) ar << value;
}

void ST_JOB_NAME::SerializeJobName(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreJobName(ar);
    return;
  }
  ar >> strJobName >> strJobId >> strProjectId >> strJobFilePath >> strReserved5 >> strReserved6;
  for (int32_t& number : nReserved) ar >> number;
  for (int64_t& value : llReserved) ar >> value;
}

void JobList::ResetJobList() {
  m_jobs.clear();
  m_header = ListFileHeader();
}

void JobList::StoreJobList(CArchive& ar) const {
  SerializeListFileHeader(m_header, ar);
  ar.WriteCount(static_cast<uint32_t>(m_jobs.size()));
  for (const std::unique_ptr<ST_JOB_NAME>& job : m_jobs) job->StoreJobName(ar);
}

void JobList::SerializeJobList(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreJobList(ar);
    return;
  }
  LoadListFileHeader(m_header, ar);
  const int32_t count = static_cast<int32_t>(ar.ReadCount());
  for (int32_t i = 0; i < count; ++i) {
    auto job = std::make_unique<ST_JOB_NAME>();
    job->SerializeJobName(ar);
    m_jobs.push_back(std::move(job));
  }
}

bool JobList::GetJobNamesOfMailbox(std::string& mailboxText, std::string& archiveText) const {
  const std::string mailboxIds = win::Trim(mailboxText);
  const std::string archiveIds = win::Trim(archiveText);
  mailboxText.clear();
  archiveText.clear();
  if (mailboxIds.empty() && archiveIds.empty()) return true;

  auto append = [](std::string& text, const std::string& quotedName) {
    if (!text.empty()) text += ",";
    text += quotedName;
  };
  for (const std::unique_ptr<ST_JOB_NAME>& job : m_jobs) {
    const std::string name = win::Trim(job->strJobName);
    const std::string id = win::Trim(job->strJobId);
    if (name.empty() || id.empty()) continue;
    const std::string quotedName = "\"" + name + "\"";
    if (mailboxIds.find(id) != std::string::npos) append(mailboxText, quotedName);
    if (archiveIds.find(id) != std::string::npos) append(archiveText, quotedName);
  }
  return true;
}

std::string GetJobsFolder() { return CreateFolderChain(GetExeFolderPath(), "VUVedo"); }

std::string GetJobListFilePath() { return win::JoinPath(GetJobsFolder(), "JobList.dat"); }

bool LoadJobListFile(const std::string& path, JobList& list, std::string& errorText) {
  return LoadStoreFile(path, [&](CArchive& ar) { list.SerializeJobList(ar); }, errorText);
}

bool SaveJobListFile(const std::string& path, const JobList& list, std::string& errorText) {
  return SaveStoreFile(path, [&](CArchive& ar) { list.StoreJobList(ar); }, errorText);
}

bool LoadJobListForChange(JobList& list, std::string& errorText) {
  list.ResetJobList();
  errorText.clear();
  const std::string path = GetJobListFilePath();
  if (!win::PathExists(path)) return true;
  if (LoadJobListFile(path, list, errorText)) return true;
  // A short file fails without a text of its own; the writer must still be able to say why it
  // refused the change.
  if (errorText.empty()) errorText = "The job list \"" + path + "\" could not be read completely.";
  return false;
}
