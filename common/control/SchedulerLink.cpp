#include "common/control/SchedulerLink.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"

namespace {

// The text a buffer of 1024 UTF-16 units holds: up to its first zero unit, at most 1023 units.
std::string FixedFieldText(const std::string& text) {
  return win::Utf16Left(text.substr(0, text.find('\0')), 1023);
}

constexpr const char* kSchedulerFolderName = "Scheduler";
constexpr const char* kEditLockFileName = "CU.ed";

// "CU.ed" where it is, without making the folder: asking about a lock changes nothing on disk.
std::string EditLockFileIfAny() {
  return win::JoinPath(win::JoinPath(GetExeFolderPath(), kSchedulerFolderName), kEditLockFileName);
}

// "CU.ed" opened for its lock only: never through a link, never waiting on something that is no
// file.
win::UniqueFd OpenEditLockFile() {
  return win::UniqueFd(::open(EditLockFileIfAny().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
}

}  // namespace

void InitLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry) { entry = ST_JOB_LAST_SCHEDULED_TIME{}; }

void ClearLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry) { entry = ST_JOB_LAST_SCHEDULED_TIME{}; }

void StoreLastScheduledTime(const ST_JOB_LAST_SCHEDULED_TIME& entry, CArchive& ar) {
  ar << entry.jobId << entry.value << entry.firstTime << entry.secondTime;
}

void LoadLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry, CArchive& ar) {
  ar >> entry.jobId >> entry.value >> entry.firstTime >> entry.secondTime;
}

void ReadLastScheduledTimeList(LastScheduledTimeList& list, CArchive& ar) {
  int32_t count = 0;
  ar >> count;
  for (int32_t i = 0; i < count; ++i) {
    ST_JOB_LAST_SCHEDULED_TIME entry;
    LoadLastScheduledTime(entry, ar);  // an entry cut short by the end of the file is not kept
    list.push_back(std::move(entry));
  }
}

void ClearLastScheduledTimeList(LastScheduledTimeList& list) { list.clear(); }

std::string GetSchedulerFolder() { return CreateFolderChain(GetExeFolderPath(), kSchedulerFolderName); }

std::string GetSchedulerStateFilePath() { return GetSchedulerFolder() + "/Scheduler.sh"; }

std::string GetEditLockFilePath() { return win::JoinPath(GetSchedulerFolder(), kEditLockFileName); }

bool LoadSchedulerStateFile(LastScheduledTimeList& list, std::string& message) {
  return LoadStoreFile(GetSchedulerStateFilePath(), [&](CArchive& ar) { ReadLastScheduledTimeList(list, ar); },
                       message);
}

bool SaveSchedulerStateFile(const LastScheduledTimeList& list, std::string& message) {
  return SaveStoreFile(
      GetSchedulerStateFilePath(),
      [&](CArchive& ar) {
        ar << static_cast<int32_t>(list.size());
        for (const auto& entry : list) StoreLastScheduledTime(entry, ar);
      },
      message);
}

bool SaveEditLockFile(const std::string& text, std::string& message) {
  const std::string jobId = FixedFieldText(text);
  return SaveStoreFile(GetEditLockFilePath(), [&](CArchive& ar) { ar << jobId; }, message);
}

bool LoadEditLockFile(std::string& jobId, std::string& message) {
  std::string text;
  if (!LoadStoreFile(GetEditLockFilePath(), [&](CArchive& ar) { ar >> text; }, message)) return false;
  jobId = text;
  return true;
}

bool IsEditLockFileHeld() {
  const win::UniqueFd file = OpenEditLockFile();
  return file && win::IsRangeLockedElsewhere(file.get(), win::LockMode::Exclusive);
}

void RemoveStaleEditLockFile() {
  const win::UniqueFd file = OpenEditLockFile();
  if (!file || win::IsRangeLockedElsewhere(file.get(), win::LockMode::Exclusive)) return;
  // Only the very file found unheld goes: one that a console has just put in its place stays.
  struct stat opened {};
  struct stat named {};
  const std::string path = EditLockFileIfAny();
  if (::fstat(file.get(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino)
    win::DeleteFile(path);
}

void SchedulerLink::EnsureSchedulerRunning(std::string& message) {
  message.clear();
  if (win::FindWindowByTitle(kSchedulerWindowTitle)) return;
  if (!win::PathExists(win::JoinPath(GetExeFolderPath(), kSchedulerProgram))) {
    message = win::ReplaceAll("Can not find \"<<EXE_NAME>>\". Please reinstall the software", "<<EXE_NAME>>",
                              kSchedulerProgram);
    return;
  }
  std::string ignored;
  win::StartSuiteProgram(kSchedulerProgram, {}, nullptr, ignored);
}

void SchedulerLink::WriteEditLockFile(const std::string& jobId) {
  m_editLockHold.reset();
  std::string ignored;
  if (!SaveEditLockFile(jobId, ignored)) return;
  // A shared lock: the scheduler's and the next console's questions see it, while reading the
  // file (a read-through copy takes a shared flock) stays open to everyone. Where the system has
  // no record locks, the question cannot be answered either and the file counts as held.
  win::UniqueFd file = OpenEditLockFile();
  if (file && win::TryRangeLock(file.get(), win::LockMode::Shared, 0, 0)) m_editLockHold = std::move(file);
}

void SchedulerLink::DeleteEditLockFile(const std::string& jobId) {
  std::string held, ignored;
  if (LoadEditLockFile(held, ignored) && held == FixedFieldText(jobId)) win::DeleteFile(GetEditLockFilePath());
  m_editLockHold.reset();
}

bool SchedulerLink::RemoveJobEntry(const std::string& jobId, std::string& message, uint32_t waitMs) {
  win::NamedMutex mutex;
  if (!mutex.Create(kSchedulerStateMutexName, false)) {
    message = mutex.ErrorText();
    return false;
  }
  const auto waited = mutex.Wait(waitMs);
  if (waited != win::NamedMutex::WaitResult::Acquired) {
    message = waited == win::NamedMutex::WaitResult::Timeout ? "The scheduler is busy with its list of scheduled jobs."
                                                             : mutex.ErrorText();
    return false;
  }
  struct Release {
    win::NamedMutex& mutex;
    ~Release() { mutex.Release(); }
  } release{mutex};

  LastScheduledTimeList list;
  const bool exists = win::PathExists(GetSchedulerStateFilePath());
  message.clear();
  if (!LoadSchedulerStateFile(list, message)) {
    if (!exists) return true;  // no list yet: nothing to take out
    // A list read only in part must not be written back over the whole one.
    if (message.empty()) message = "The list of scheduled jobs is damaged.";
    return false;
  }
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->jobId == jobId) {
      list.erase(it);
      return SaveSchedulerStateFile(list, message);
    }
  }
  return true;
}
