#include "common/control/JobControl.h"

#include <cstring>
#include <functional>

#include "common/HardDiskManager.h"
#include "common/JobReportFolder.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Codec.h"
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

std::string CannotFindText(const std::string& program) {
  return win::ReplaceAll("Can not find \"<<EXE_NAME>>\". Please reinstall the software", "<<EXE_NAME>>", program);
}

std::string NotRunningText(const std::string& program) { return "\"" + program + "\" is not running."; }

win::Status InvalidJobId() { return win::Status::Fail(win::Failure::Refused, kInvalidJobIdText); }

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

}  // namespace

std::array<uint8_t, JobRunnerCommand::kSize> JobRunnerCommand::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  win::PutUtf16Field(bytes.data(), kTextUnits, jobName);
  win::PutUtf16Field(bytes.data() + 2 * kTextUnits, kTextUnits, jobId);
  win::Put32(bytes.data() + 4 * kTextUnits, static_cast<uint32_t>(value));
  return bytes;
}

bool JobRunnerCommand::FromBytes(const void* data, std::size_t size, JobRunnerCommand& command) {
  if (data == nullptr || size != kSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  command.jobName = win::GetUtf16Field(bytes, kTextUnits);
  command.jobId = win::GetUtf16Field(bytes + 2 * kTextUnits, kTextUnits);
  command.value = static_cast<int32_t>(win::Get32(bytes + 4 * kTextUnits));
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

win::HWND JobControl::FindJobRunnerWindow(const std::string& jobId) {
  return win::FindWindowByTitle(GetRunnerWindowTitle(jobId));
}

win::HWND JobControl::FindReportManagerWindow(const std::string& jobId) {
  return win::FindWindowByTitle(GetReportManagerWindowTitle(jobId));
}

bool JobControl::IsReportManagerRunning(const std::string& jobId) { return bool(FindReportManagerWindow(jobId)); }

win::Status JobControl::LaunchAndWait(const std::string& program, const std::string& parameter,
                                      const std::function<win::HWND()>& findWindow) {
  if (findWindow()) return win::Status::Ok();
  if (!win::PathExists(win::JoinPath(GetExeFolderPath(), program)))
    return win::Status::Fail(win::Failure::NotFound, CannotFindText(program));
  int pid = 0;
  std::string startError;
  if (!win::StartSuiteProgram(program, {parameter}, &pid, startError))
    return win::Status::Fail(win::Failure::NotFound, startError);
  for (int poll = 0; poll < kLaunchPolls; ++poll) {
    win::PumpingSleep(kLaunchPollMs);
    if (findWindow()) return win::Status::Ok();
    // A program that has ended came up and did its work between two looks (a runner whose
    // mailboxes all failed at once): its reports say how it went, and it is not missing.
    if (!win::IsProcessRunning(pid)) return win::Status::Ok();
  }
  // Started, still there, but its window never answered: the program did not come up in time.
  return win::Status::Fail(win::Failure::Network, NotRunningText(program));
}

win::Status JobControl::LaunchJobRunner(const ST_JOB_NAME* entry) {
  // The runner names its files by the identifier: one that is not a job's never reaches it.
  if (!IsValidJobId(entry->strJobId)) return InvalidJobId();
  const std::string jobId = entry->strJobId;
  return LaunchAndWait(kRunnerProgram, entry->strJobName + "," + jobId,
                       [this, jobId] { return FindJobRunnerWindow(jobId); });
}

win::Status JobControl::StartReportManager(const std::string& jobId) {
  if (!IsValidJobId(jobId)) return InvalidJobId();
  return LaunchAndWait(kReportManagerProgram, "temp," + jobId + ",TRUE",
                       [this, jobId] { return FindReportManagerWindow(jobId); });
}

win::Status JobControl::SendRunnerCommand(const ST_JOB_NAME* entry, int32_t value, uint32_t code) {
  win::HWND hwnd = FindJobRunnerWindow(entry->strJobId);
  if (!hwnd) return win::Status::Fail(win::Failure::NotFound, NotRunningText(kRunnerProgram));
  JobRunnerCommand command{entry->strJobName, entry->strJobId, value};
  const auto payload = command.ToBytes();
  win::LRESULT ignored = 0;
  win::SendCopyData(hwnd, code, payload.data(), static_cast<uint32_t>(payload.size()), &ignored);
  return win::Status::Ok();
}

bool JobControl::IsJobRunning(const ST_JOB_NAME* entry, bool checkPending) {
  if (!entry) return false;
  return IsJobIdRunning(entry->strJobId, checkPending);
}

bool JobControl::IsJobIdRunning(const std::string& jobId, bool checkPending) {
  if (jobId.empty()) return false;
  if (FindJobRunnerWindow(jobId)) return true;
  if (IsReportManagerRunning(jobId)) return true;
  if (checkPending && !AllReportDataProcessed(jobId)) {
    StartReportManager(jobId);
    return true;
  }
  return false;
}

win::Status JobControl::StartJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return InvalidJobId();
  if (FindJobRunnerWindow(entry->strJobId)) return win::Status::Ok();
  return LaunchJobRunner(entry);
}

win::Status JobControl::StopJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return InvalidJobId();
  return SendRunnerCommand(entry, kRunnerValueStop, kRunnerSetRunState);
}

bool JobControl::ForceStopJob(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
  win::HWND hwnd = FindJobRunnerWindow(entry->strJobId);
  const int pid = hwnd ? win::GetWindowProcessId(hwnd) : 0;
  // Only a process that runs the suite's runner or report manager is ever ended.
  if (pid > 0) win::EndSuiteProcess(pid, {kRunnerProgram, kReportManagerProgram}, kForceStopWaitMs);
  return true;
}

bool JobControl::IsJobPaused(const ST_JOB_NAME* entry) {
  if (!entry || entry->strJobId.empty()) return false;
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
