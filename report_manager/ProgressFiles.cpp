#include "report_manager/ProgressFiles.h"

#include "common/StoreFiles.h"
#include "platform/win/Files.h"
#include "common/paths/PathFunctions.h"

bool LoadMailboxProgressFile(const std::string& path, MailboxProgressRecord& record, std::string& errorText) {
  errorText.clear();
  record = MailboxProgressRecord();
  if (path.empty() || !win::PathExists(path)) return false;
  const std::string copyPath = win::JoinPath(GetTempRWFolder(), CreateGUIDText() + ".dat");
  // A copy that broke off must not be read as the file: without it the read fails and says why.
  if (!win::CopyFile(path, copyPath, false)) DeleteFileIfPresent(copyPath);
  const bool result = LoadRunRecordFile(copyPath, record, errorText);
  DeleteFileIfPresent(copyPath);
  return result;
}

namespace {

template <typename Record>
bool ReadAndDelete(const std::string& path, Record& record, std::string& errorText) {
  errorText.clear();
  if (path.empty() || !win::PathExists(path)) {
    record = Record();
    return false;
  }
  const bool result = LoadRunRecordFile(path, record, errorText);
  // Taken over once: a file that cannot be read would otherwise be met at every scan.
  DeleteFileIfPresent(path);
  return result;
}

}  // namespace

bool ReadFolderProgressFile(const std::string& path, FolderProgressRecord& record, std::string& errorText) {
  return ReadAndDelete(path, record, errorText);
}

bool ReadItemResultFile(const std::string& path, std::vector<ItemResultRecord>& records, std::string& errorText) {
  errorText.clear();
  records.clear();
  std::string bytes;
  switch (win::TakeUnlockedFile(path, bytes)) {
    case win::TakeResult::Taken:
      return ParseRunRecords(bytes, records, errorText);
    case win::TakeResult::Failed:
      // Taken over once: a file that cannot be read would otherwise be met at every scan.
      DeleteFileIfPresent(path);
      return false;
    case win::TakeResult::Held:
    case win::TakeResult::Missing:
      return false;
  }
  return false;
}

bool IsFileBeingWritten(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool IsItemBatchFile(const std::string& name) {
  constexpr std::string_view kEnd = ".item.tmp";
  return name.size() > kEnd.size() + 1 && name[0] == '.' && name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}
