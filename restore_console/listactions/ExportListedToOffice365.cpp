#include "restore_console/listactions/ExportListedToOffice365.h"

#include "common/session/TargetCopy.h"
#include "restore_console/store/BackupStoreSession.h"

namespace restore {

const std::vector<std::string>& Office365StoreChoices() {
  static const std::vector<std::string> choices = {"Office 365 Mailbox Store", "Office 365 Public Folder Store",
                                                   "Office 365 Archive mailbox Store"};
  return choices;
}

int32_t TargetModeOfStoreChoice(int index) {
  switch (index) {
    case 1: return kTargetPublicFolders;
    case 2: return kTargetArchive;
    default: return kTargetMailbox;
  }
}

std::string CheckOffice365Fields(const std::string& userName, const std::string& password) {
  if (userName.empty()) return kEnterOffice365User;
  if (userName.find('@') == std::string::npos) return kEnterOffice365UserLike;
  if (password.empty()) return kEnterOffice365Password;
  return std::string();
}

CListOffice365ExportTarget::CListOffice365ExportTarget() : m_target(std::make_unique<CLiveMailboxTarget>()) {}

CListOffice365ExportTarget::~CListOffice365ExportTarget() { Close(); }

void CListOffice365ExportTarget::Close() {
  if (m_target) m_target->CloseLiveTarget();
}

bool CListOffice365ExportTarget::Logon(const std::string& userName, const std::string& password, int storeChoice,
                                       std::string& error) {
  error.clear();
  // Every logon starts from a new target: nothing of an earlier store or folder is carried over.
  Close();
  m_target = std::make_unique<CLiveMailboxTarget>();
  m_target->TargetMode = TargetModeOfStoreChoice(storeChoice);
  const bool logged = m_target->LogonHostedMailbox(userName, password, error, 0);
  if (logged) {
    error.clear();
    return true;
  }
  if (error.empty()) error = kUnableToLoginHosted;
  m_target->CloseLiveTarget();
  return false;
}

bool CListOffice365ExportTarget::WriteItem(COleDispatchDriver& item, const std::string& folderPath,
                                           const std::string& classPath, std::string& error) {
  error.clear();
  if (folderPath.empty() || !m_target ||
      !m_target->CreateLiveFolderPathEx(folderPath + kStoreFolderSeparator, classPath + kStoreFolderSeparator,
                                        error)) {
    error = kFailedToAccessFolder;
    return false;
  }
  error.clear();
  CRDOFolderHelper helper;  // a fresh one: no identity is written on the copy
  return CreateItemInTarget(helper, std::string(), item, m_target->FolderHelper.m_currentFolder, error);
}

}  // namespace restore
