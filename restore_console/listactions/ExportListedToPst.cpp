#include "restore_console/listactions/ExportListedToPst.h"

#include <functional>

#include "common/paths/PathFunctions.h"
#include "common/session/TargetCopy.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

std::string CheckPstExportFields(const ListExportPstFields& fields) {
  if (fields.mode == kPstExportNew) {
    if (fields.newFolder.empty()) return kSelectFolderToSave;
    if (fields.newFileName.empty()) return kEnterPstFileName;
    if (fields.passwordOption != 0 && fields.password.empty()) return kEnterPstPassword;
    return std::string();
  }
  if (fields.existingFile.empty()) return kSelectPstFile;
  return std::string();
}

std::string PstExportBaseName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return win::ToLower(name.substr(dot + 1)) == "pst" ? name.substr(0, dot) : name;
}

std::string MakeNewPstExportPath(const std::string& folder, const std::string& name) {
  std::string base = PstExportBaseName(name);
  std::string extension = "pst";
  return MakeUniqueItemFileName(folder, base, extension);
}

std::string PstExportTargetPath(const ListExportPstFields& fields) {
  return fields.mode == kPstExportNew ? MakeNewPstExportPath(fields.newFolder, fields.newFileName) : fields.existingFile;
}

std::string PstExportPassword(const ListExportPstFields& fields) {
  return fields.mode == kPstExportNew && fields.passwordOption != 0 ? fields.password : std::string();
}

std::string RefuseBackupPstTarget(const std::string& targetPath, const ui::TreeModel* tree,
                                  const CBackupStoreSession* session) {
  const std::string refusal = "The PST file \"" + targetPath +
                              "\" is a backup file that this console reads and cannot receive the export.";
  if (session != nullptr && win::IsSameFile(targetPath, session->CurrentStorePath())) return refusal;
  if (tree == nullptr) return std::string();
  // Every backup PST file node of every backup directory: the session holds each as a reader.
  std::function<bool(ui::TreeItem)> holds = [&](ui::TreeItem parent) {
    for (ui::TreeItem node : tree->GetChildren(parent)) {
      if (tree->GetItemData(node) == kNodeBackupPstFile && win::IsSameFile(targetPath, tree->GetItemText(node)))
        return true;
      if (tree->GetItemData(node) != kNodeBackupPstFile && holds(node)) return true;
    }
    return false;
  };
  return holds(0) ? refusal : std::string();
}

bool CListPstExportTarget::Open(const ListExportPstFields& fields, const std::string& targetPath,
                                const std::string& displayName, const ui::TreeModel* tree,
                                const CBackupStoreSession* session, std::string& error) {
  error.clear();
  m_target.ClosePSTTarget();
  if (targetPath.empty()) {
    error = kSelectPstFile;
    return false;
  }
  error = RefuseBackupPstTarget(targetPath, tree, session);
  if (!error.empty()) return false;
  std::string profile;  // a temporary profile of the target's own
  const bool opened = m_target.OpenPSTTarget(targetPath, displayName, error, 0, fields.unicodeOption != 0,
                                             PstExportPassword(fields), profile);
  if (opened) error.clear();
  else if (error.empty()) error = "The PST file \"" + targetPath + "\" cannot be opened.";
  return opened;
}

bool CListPstExportTarget::WriteItem(COleDispatchDriver& item, const std::string& folderPath,
                                     const std::string& classPath, std::string& error) {
  error.clear();
  if (folderPath.empty()) {
    error = kFailedToAccessFolder;
    return false;
  }
  const bool made = m_target.CreatePSTTargetFolderPath(folderPath + kStoreFolderSeparator,
                                                       classPath + kStoreFolderSeparator, error);
  if (!made || m_target.FolderHelper.m_currentFolder.m_lpDispatch == nullptr) {
    if (error.empty()) error = m_target.FolderHelper.m_errorText;
    if (error.empty()) error = kFailedToAccessFolder;
    return false;
  }
  // A level that exists or was made leaves a current folder; what the walk met on the way is no
  // failure of the copy.
  error.clear();
  CRDOFolderHelper helper;  // a fresh one: no identity is written on the copy
  return CreateItemInTarget(helper, std::string(), item, m_target.FolderHelper.m_currentFolder, error);
}

}  // namespace restore
