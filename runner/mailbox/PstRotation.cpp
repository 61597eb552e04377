#include "runner/mailbox/PstRotation.h"

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "platform/win/Files.h"

namespace {

constexpr const char kNoBackupDirectoryText[] = "The job names no backup directory for its PST files.";

// The job's folder of the backup directory, made when missing; empty, with the reason in `error`,
// when the job names no backup directory to write into or the folder cannot be made there (the
// system's words, not what the PST file's open would make of the missing folder).
std::string JobPstFolder(const JobDefinition& job, std::string& error) {
  const std::string& directory = job.backupDirectory.strPath;
  if (directory.empty() || directory[0] != '/') {
    error = kNoBackupDirectoryText;
    return std::string();
  }
  std::string notMade;
  const std::string folder = CreateFolderChain(directory, job.header.strJobName, &notMade);
  if (!notMade.empty()) {
    error = notMade;
    return std::string();
  }
  return folder;
}

// A name cleaned to be one path step: no separators or characters a file name cannot hold, never
// made of dots only.
std::string CleanNameStep(const std::string& name) {
  std::string clean = StripInvalidNameChars(name);
  if (!clean.empty() && clean.find_first_not_of('.') == std::string::npos) clean.clear();
  return clean;
}

}  // namespace

std::string GetMailboxPstBaseName(const ST_MAILBOX_DETAIL& mailbox) {
  std::string base;
  if (!mailbox.strBackupPstName.empty()) {
    // The name comes from the job file: only its last step counts.
    const std::string& stored = mailbox.strBackupPstName;
    const std::size_t slash = stored.find_last_of("/\\");
    base = CleanNameStep(slash == std::string::npos ? stored : stored.substr(slash + 1));
  }
  if (base.empty()) {
    std::string name = mailbox.strEmailAddress;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    for (char& c : name) {
      if (c == '.' || c == '@') c = '_';
    }
    const char* wrap = mailbox.strMailboxKind.empty()                         ? "Mailbox("
                       : mailbox.strMailboxKind == kMailboxKindPublicFolder ? "PublicFolder("
                                                                              : "ArchiveMailbox(";
    base = CleanNameStep(wrap + name + ")");
  }
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pst") == 0) base.erase(base.size() - 4);
  if (base.empty() || base.find_first_not_of('.') == std::string::npos) base = "Mailbox()";
  return base;
}

bool SetMailboxPstFileName(ST_MAILBOX_DETAIL& mailbox, const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash != std::string::npos && slash > 0 ? path.substr(slash + 1) : path;
  if (name.empty()) return false;
  const bool changed = name != mailbox.strBackupPstName;
  mailbox.strBackupPstName = name;
  return changed;
}

int64_t GetPstSplitLimit(const JobSettings& settings) {
  const int64_t megabytes = static_cast<int64_t>(settings.nSplitSize) * (settings.nSplitUnit == kSplitUnitGigabytes ? 1024 : 1);
  return megabytes * 1048576;
}

CPstRotation::Opened CPstRotation::OpenFirst(const ST_MAILBOX_DETAIL& mailbox, std::string& error) {
  m_bFullDisk = false;
  m_strBaseName = GetMailboxPstBaseName(mailbox);
  const std::string folder = JobPstFolder(m_job, error);
  if (folder.empty()) return Opened::No;
  const std::string path = win::JoinPath(folder, m_strBaseName + ".pst");
  m_strCurrentPath = path;
  m_strStartPath = path;
  const int64_t size = win::PathExists(path) ? GetFileSize64(path) : 0;
  if (size >= GetPstSplitLimit(m_job.settings)) return Opened::Full;
  return Open(path, error) ? Opened::Yes : Opened::No;
}

bool CPstRotation::OpenNext(std::string& error) {
  m_bFullDisk = false;
  const std::string folder = JobPstFolder(m_job, error);
  if (folder.empty()) return false;
  std::string name = m_strBaseName;
  std::string extension = "pst";
  const std::string next = MakeUniqueItemFileName(folder, name, extension);
  m_strCurrentPath = next;
  return Open(next, error);
}

bool CPstRotation::HasRoom(uint64_t waiting) const {
  if (m_strCurrentPath.empty() || !m_target.IsOpen()) return false;
  const int64_t size = GetFileSize64(m_strCurrentPath);
  return size >= 0 && size + static_cast<int64_t>(waiting) < GetPstSplitLimit(m_job.settings);
}

bool CPstRotation::Open(const std::string& path, std::string& error) {
  std::string profile;
  if (m_target.OpenPSTTarget(path, m_strBaseName, error, 0, std::string(), profile)) return true;
  m_bFullDisk = IsNotEnoughDiskCode(m_target.ErrorCode());
  return false;
}
