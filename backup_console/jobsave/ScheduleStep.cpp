#include "backup_console/jobsave/ScheduleStep.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths/PathFunctions.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

std::string NewScheduleFilePath() {
  const std::string folder = CreateFolderChain(GetExeFolderPath(), kScheduleFolderName);
  return win::JoinPath(folder, CreateGUIDText() + ".dat");
}

bool ReplaceScheduleFile(const std::string& source, const std::string& target, std::string& error) {
  error.clear();
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Beside the target, so that the rename stays on one file system; hidden, so that nothing that
  // lists SchData takes it for a schedule.
  const std::string fresh = win::JoinPath(folder, "." + name + ".new");
  if (!win::CopyFile(source, fresh, false)) {
    error = win::ErrnoText(errno);
    DeleteFileIfExists(fresh);
    return false;
  }
  // On disk before it takes the target's name: a crash must not leave an empty schedule there.
  win::UniqueFd written(::open(fresh.c_str(), O_RDONLY | O_CLOEXEC));
  if (!written || ::fsync(written.get()) != 0 || !win::MoveFileReplace(fresh, target)) {
    error = win::ErrnoText(errno);
    DeleteFileIfExists(fresh);
    return false;
  }
  return true;
}

namespace {

// The job file names its schedule file, and a job file is outside input: only a plain file name
// directly in the program's SchData is ever written or deleted as a schedule.
bool IsScheduleFileOfJob(const std::string& path) {
  const std::string prefix = win::TrimRightChars(GetExeFolderPath(), "/") + "/" + kScheduleFolderName + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = path.substr(prefix.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

bool ApplyScheduleChoice(const SchedulePageChoice& choice, JobHeader& header, std::string& message) {
  message.clear();
  header.nRunManually = 0;
  if (!choice.scheduleOn) {
    header.nRunManually = 1;
    if (choice.editPage && !choice.tempPath.empty()) DeleteFileIfExists(choice.tempPath);
    if (IsScheduleFileOfJob(header.strScheduleFilePath)) DeleteFileIfExists(header.strScheduleFilePath);
    return true;
  }
  if (choice.tempPath.empty() || !win::PathExists(choice.tempPath) || GetFileSize64(choice.tempPath) <= 0) {
    message = kAddSchedulerOptionsText;
    return false;
  }
  if (!IsScheduleFileOfJob(header.strScheduleFilePath)) header.strScheduleFilePath = NewScheduleFilePath();
  std::string error;
  if (!ReplaceScheduleFile(choice.tempPath, header.strScheduleFilePath, error)) {
    message = "Can not save the schedule of the job in \"" + header.strScheduleFilePath + "\": " + error;
    return false;
  }
  DeleteFileIfExists(choice.tempPath);
  return true;
}
