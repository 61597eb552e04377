#include "common/control/JobControl.h"

#include <cstring>
#include <functional>

#include "common/HardDiskManager.h"
#include "common/JobReportFolder.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr uint32_t kLaunchPollMs = 300;
constexpr int kLaunchPolls = 20;
constexpr uint32_t kForceStopWaitMs = 5000;

std::string CannotFindText(const char* program) {
  return win::ReplaceAll("Can not find \"<<EXE_NAME>>\". Please reinstall the software", "<<EXE_NAME>>", program);
}

bool NameHasRecordMark(const std::string& name) {
  return name.find(".item") != std::string::npos || name.find(".folder") != std::string::npos;
}

// Some file at any depth below the folder is a record file of the runner.
bool TreeHasItemRecords(const std::string& folder) {
  std::vector<win::FolderEntry> entries;
  if (!win::ListFolder(folder, entries)) return false;
  for (const auto& entry : entries) {
    if (entry.isDirectory ? TreeHasItemRecords(folder + "/" + entry.name) : NameHasRecordMark(entry.name)) return true;
  }
  return false;
}

// The folder itself (not its sub-folders) holds a record file.
bool FolderHasItemRecords(const std::string& folder) {
  std::vector<win::FolderEntry> entries;
  if (!win::ListFolder(folder, entries)) return false;
  for (const auto& entry : entries)
    if (!entry.isDirectory && NameHasRecordMark(entry.name)) return true;
  return false;
}

std::vector<std::string> CollectRunFoldersWithRecords(const std::string& reportFolder) {
  std::vector<std::string> runs;
  std::vector<win::FolderEntry> entries;
  if (!win::ListFolder(reportFolder, entries)) return runs;
  for (const auto& entry : entries) {
    if (!entry.isDirectory || entry.name == "ExportDB") continue;
    if (TreeHasItemRecords(reportFolder + "/" + entry.name)) runs.push_back(entry.name);
  }
  return runs;
}

bool RunMailboxesAreClear(const std::string& run, const JobDefinition& job) {
  for (const auto& mailbox : job.mailboxes) {
    // A key read from the job file names a folder only when it is a key.
    if (!IsValidMailboxKey(mailbox->strMailboxKey)) continue;
    const std::string folder = run + "/ItemLog/" + mailbox->strMailboxKey;
    if (IsDirectory(folder) && FolderHasItemRecords(folder)) return false;
  }
  return true;
}

void PutUtf16Field(uint8_t* field, const std::string& text) {
  const std::u16string units = win::Utf8ToUtf16(win::Utf16Left(text, JobRunnerCommand::kTextUnits - 1));
  for (std::size_t i = 0; i < units.size(); ++i) {
    field[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    field[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
}

std::string GetUtf16Field(const uint8_t* field) {
  std::u16string units;
  for (std::size_t i = 0; i < JobRunnerCommand::kTextUnits; ++i) {
    char16_t unit = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return win::Utf16ToUtf8(units);
}

}  // namespace

std::array<uint8_t, JobRunnerCommand::kSize> JobRunnerCommand::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  PutUtf16Field(bytes.data(), jobName);
  PutUtf16Field(bytes.data() + 2 * kTextUnits, jobId);
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[4 * kTextUnits + i] = static_cast<uint8_t>(v >> (8 * i));
  return bytes;
}

bool JobRunnerCommand::FromBytes(const void* data, std::size_t size, JobRunnerCommand& command) {
  if (data == nullptr || size != kSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  command.jobName = GetUtf16Field(bytes);
  command.jobId = GetUtf16Field(bytes + 2 * kTextUnits);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[4 * kTextUnits + i]) << (8 * i);
  command.value = static_cast<int32_t>(v);
  return true;
}

std::string GetRunnerWindowTitle(const std::string& jobId) {
  return win::ReplaceAll(kRunnerWindowTitle, "<<JN>>", jobId);
}

std::string GetReportManagerWindowTitle(const std::string& jobId) {
  return win::ReplaceAll(kReportManagerWindowTitle, "<<JN>>", jobId);
}

std::string RemoveJobIdFromList(const std::string& list, const std::string& jobId) {
  if (jobId.empty()) return win::Trim(list);
  std::string text = win::ReplaceAll(list, jobId + " , ", "");
  text = win::ReplaceAll(text, " , " + jobId, "");
  text = win::ReplaceAll(text, jobId, "");
  return win::Trim(text);
}

win::HWND JobControl::FindJobRunnerWindow() {
  m_lastMessage.clear();
  win::HWND hwnd = win::FindWindowByTitle(GetRunnerWindowTitle(m_jobId));
  if (!hwnd) m_lastMessage = std::string("\"") + kRunnerProgram + "\" is not running.";
  return hwnd;
}

win::HWND JobControl::FindReportManagerWindow(const std::string& jobId) {
  m_lastMessage.clear();
  return win::FindWindowByTitle(GetReportManagerWindowTitle(jobId));
}

bool JobControl::IsReportManagerRunning(const std::string& jobId) { return bool(FindReportManagerWindow(jobId)); }

win::HWND JobControl::LaunchAndWait(const std::string& program, const std::string& parameter,
                                    const std::function<win::HWND()>& findWindow, bool reportMissingProgram) {
  if (win::HWND hwnd = findWindow()) return hwnd;
  if (!win::PathExists(win::JoinPath(GetExeFolderPath(), program))) {
    if (reportMissingProgram) m_lastMessage = CannotFindText(program.c_str());
    return win::HWND{};
  }
  std::string ignored;
  win::StartSuiteProgram(program, {parameter}, nullptr, ignored);
  win::HWND hwnd{};
  for (int poll = 0; poll < kLaunchPolls && !hwnd; ++poll) {
    win::PumpingSleep(kLaunchPollMs);
    hwnd = findWindow();
  }
  return hwnd;
}

win::HWND JobControl::LaunchJobRunner(const ST_JOB_NAME* entry) {
  m_jobId = entry->strJobId;
  if (!IsValidJobId(entry->strJobId)) {
    // The runner names its files by the identifier: one that is not a job's never reaches it.
    m_lastMessage = kInvalidJobIdText;
    return win::HWND{};
  }
  return LaunchAndWait(kRunnerProgram, entry->strJobName + "," + entry->strJobId, [this] { return FindJobRunnerWindow(); },
                       true);
}

win::HWND JobControl::StartReportManager(const std::string& jobId) {
  if (!IsValidJobId(jobId)) return win::HWND{};
  return LaunchAndWait(kReportManagerProgram, "temp," + jobId + ",TRUE",
                       [this, jobId] { return FindReportManagerWindow(jobId); }, false);
}

bool JobControl::SendRunnerCommand(const ST_JOB_NAME* entry, int32_t value, uint32_t code) {
  win::HWND hwnd = FindJobRunnerWindow();
  if (!hwnd) return false;
  JobRunnerCommand command{entry->strJobName, entry->strJobId, value};
  const auto payload = command.ToBytes();
  win::LRESULT ignored = 0;
  win::SendCopyData(hwnd, code, payload.data(), static_cast<uint32_t>(payload.size()), &ignored);
  return true;
}

bool JobControl::IsJobRunning(const ST_JOB_NAME* entry, bool checkPending) {
  if (!entry) return false;
  return IsJobIdRunning(entry->strJobId, checkPending);
}

bool JobControl::IsJobIdRunning(const std::string& jobId, bool checkPending) {
  if (jobId.empty()) return false;
  m_jobId = jobId;
  if (FindJobRunnerWindow()) return true;
  if (IsReportManagerRunning(jobId)) return true;
  if (checkPending && !AllReportDataProcessed(jobId)) {
    StartReportManager(jobId);
    return true;
  }
  return false;
}

void JobControl::StartJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return;
  m_jobId = entry->strJobId;
  if (!FindJobRunnerWindow()) LaunchJobRunner(entry);
}

bool JobControl::StopJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
  m_jobId = entry->strJobId;
  return SendRunnerCommand(entry, kRunnerValueStop, kRunnerSetRunState);
}

bool JobControl::ForceStopJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
  m_jobId = entry->strJobId;
  win::HWND hwnd = win::FindWindowByTitle(GetRunnerWindowTitle(m_jobId));
  const int pid = hwnd ? win::GetWindowProcessId(hwnd) : 0;
  // Only a process that runs the suite's runner or report manager is ever ended.
  if (pid > 0) win::EndSuiteProcess(pid, {kRunnerProgram, kReportManagerProgram}, kForceStopWaitMs);
  return true;
}

bool JobControl::IsJobPaused(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
  m_jobId = entry->strJobId;
  const std::string path = GetJobStatusFilePath(entry);
  if (path.empty()) return false;
  DeleteStatusFile(path);  // an old answer must not count
  SendRunnerCommand(entry, kRunnerValuePause, kRunnerQueryState);
  // The runner answers inside its handler, so the answer is on disk when the send returns.
  const bool paused = StatusFileExists(path);
  DeleteStatusFile(path);
  return paused;
}

std::string JobControl::GetJobStatusFilePath(const ST_JOB_NAME* entry) {
  if (!entry || !IsValidJobId(entry->strJobId)) return std::string();
  return CreateFolderChain(GetExeFolderPath(), "SJobStatus") + "/" + entry->strJobId;
}

bool JobControl::StatusFileExists(const std::string& path) {
  const std::string trimmed = win::Trim(path);
  return !trimmed.empty() && win::PathExists(trimmed);
}

bool JobControl::DeleteStatusFile(const std::string& path) {
  return StatusFileExists(path) && win::DeleteFile(win::Trim(path));
}

bool JobControl::AllReportDataProcessed(const std::string& jobId) {
  // The identifier names the report folder: one that is not a job's has no report data of ours.
  if (!IsValidJobId(jobId)) return true;
  const std::string reportFolder = win::TrimRightChars(GetJobReportFolder(jobId), "/");
  if (reportFolder.empty()) return true;
  const std::vector<std::string> runs = CollectRunFoldersWithRecords(reportFolder);
  for (const auto& name : runs) {
    const std::string run = reportFolder + "/" + name;
    if (!win::PathExists(run + "/JobReport.dat")) return false;
    JobDefinition job;
    std::string ignored;
    LoadJobFile(jobId, job, ignored);  // a job that cannot be read has no mailboxes to wait for
    if (!RunMailboxesAreClear(run, job)) return false;
  }
  return true;
}

void JobControl::RemoveJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return;
  if (m_jobId == entry->strJobId) m_jobId.clear();
  JobList list;
  std::string message;
  // A list read only in part is never written back: the entries it lost would be gone for good.
  if (!LoadJobListForChange(list, message)) return;
  for (auto it = list.m_jobs.begin(); it != list.m_jobs.end(); ++it) {
    if ((*it)->strJobName != entry->strJobName || (*it)->strJobId != entry->strJobId) continue;
    std::unique_ptr<ST_JOB_NAME> removed = std::move(*it);
    list.m_jobs.erase(it);
    ClearJobMailboxAssociations(removed.get());
    SaveJobListFile(GetJobListFilePath(), list, message);
    return;
  }
}

bool JobControl::ClearJobMailboxAssociations(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
  // Only a job's own identifier names its file; a path stored in the list is never deleted.
  if (!IsValidJobId(entry->strJobId)) return false;
  JobDefinition job;
  std::string message;
  LoadJobFile(entry->strJobId, job, message);
  const std::string cachePath = job.project.strMailboxListPath;
  if (!cachePath.empty() && win::PathExists(cachePath)) {
    ExchangeList caches;
    if (LoadMailboxListFile(cachePath, caches, message) && !caches.empty()) {
      for (auto& mailbox : caches.front()->mailboxes) {
        mailbox->strMailboxJobs = RemoveJobIdFromList(mailbox->strMailboxJobs, entry->strJobId);
        mailbox->strArchiveJobs = RemoveJobIdFromList(mailbox->strArchiveJobs, entry->strJobId);
      }
      SaveMailboxListFile(cachePath, caches, message);
    }
  }
  const std::string jobFile = GetJobFilePath(entry->strJobId);
  if (!jobFile.empty() && win::PathExists(jobFile)) win::DeleteFile(jobFile);
  return true;
}

bool JobControl::FolderHasPstFiles(const std::string& folder) {
  if (!IsDirectory(folder)) return false;
  std::vector<win::FolderEntry> entries;
  if (!win::ListFolder(folder, entries)) return false;
  for (const auto& entry : entries)
    if (!entry.isDirectory && win::ToLower(entry.name).find(".pst") != std::string::npos) return true;
  return false;
}
