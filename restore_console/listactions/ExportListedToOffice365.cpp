/*
 * Copies listed items into a hosted mailbox, public folder or archive store, using one live target
 * per run. CheckOptions validates the credentials and logs the target on, PrepareRun records the
 * source folder of each row, WriteItem copies one item, and OnRunEnded closes the target. The
 * logon must succeed first, because WriteItem uses the store it opened. Each new logon replaces
 * the target object, so a run cannot continue in the folder of an earlier one.
 */
#include "restore_console/listactions/ExportListedToOffice365.h"

#include "common/session/TargetCopy.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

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
  // Only the connection is closed here; the object stays, so m_target is not null after a failed
  // logon.
  m_target->CloseLiveTarget();
  return false;
}

bool CListOffice365ExportTarget::WriteItem(COleDispatchDriver& item, const std::string& folderPath,
                                           const std::string& classPath, std::string& error) {
  error.clear();
  // The empty path and the missing target are tested before the folder call, which therefore does
  // not run for them. The closing separator ends the last level like those before it. The caller
  // gets the same text for all three failures, whatever the folder call reported.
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

CListItemExportInOffice365Logic::CListItemExportInOffice365Logic(const restore::ListActionRequest& request,
                                                                 restore::IRestoreFrame* frame,
                                                                 restore::CFoldersTreeLogic* tree)
    : CListActionDialog(request, frame), m_pTree(tree) {}

CListItemExportInOffice365Logic::~CListItemExportInOffice365Logic() {
  m_target.Close();
  m_strPassword.assign(m_strPassword.size(), '\0');
}

void CListItemExportInOffice365Logic::FillControls() {
  m_strNotice.clear();
  m_nStoreChoice = 0;
  // The node is remembered when the controls are filled, so selecting another folder later does
  // not change where the listed items are taken to come from.
  m_hSelectedNode = m_pTree ? m_pTree->Tree().GetSelectedItem() : 0;
}

bool CListItemExportInOffice365Logic::CheckOptions() {
  const std::string refusal = CheckOffice365Credentials(m_strUserName, m_strPassword);
  if (!refusal.empty()) {
    ShowMessage(refusal);
    return false;
  }
  // The flag and the notice are set before Changed, so the view can show the wait and disable its
  // controls before the logon blocks this thread. Both are reset before the result is looked at,
  // so a failed logon gives the controls back too.
  m_bLoggingOn = true;
  m_strNotice = restore::kInitializingSession;
  Changed();
  std::string error;
  const bool logged = m_target.Logon(m_strUserName, m_strPassword, m_nStoreChoice, error);
  // The password served this logon; the next Start takes it from the edit again.
  m_strPassword.assign(m_strPassword.size(), '\0');
  m_strPassword.clear();
  m_bLoggingOn = false;
  m_strNotice.clear();
  Changed();
  if (!logged) {
    ShowMessage(error.empty() ? restore::kUnableToLoginHosted : error);
    return false;
  }
  return true;
}

void CListItemExportInOffice365Logic::PrepareRun() {
  m_folders.Take(m_pTree, m_hSelectedNode, FromSearchResults(), m_pResultGrid, GetSelectedRows());
}

bool CListItemExportInOffice365Logic::WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION&,
                                                ui::RowId row) {
  std::string path, classes, error;
  // A row without a folder path counts as not written, and the target is not touched for it.
  if (!m_folders.Of(row, path, classes)) return false;
  return m_target.WriteItem(item, path, classes, error);
}

void CListItemExportInOffice365Logic::OnRunEnded() { m_target.Close(); }
