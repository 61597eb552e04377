/*
 * Copies listed items into a new or existing PST file, repeating each item's source folder path
 * there. CheckOptions tests the fields, settles the target path and opens the target; PrepareRun
 * then records a folder path per row, WriteItem looks that path up and copies one item, and
 * OnRunEnded closes the file. The target has to be open and the paths taken before the first item
 * is written. A full disk or a full file ends the whole run, while other failures concern one item
 * only.
 */
#include "restore_console/listactions/ExportListedToPst.h"

#include <cstdlib>
#include <functional>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/TargetCopy.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

// Only the fields of the chosen mode are tested, in the order folder, name, password. With an
// existing file only its path is required, so an empty password passes even when its box is
// checked.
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

// "Mail.PST" gives "Mail" and "a.b.pst" gives "a.b". "Mail.old" stays whole because its ending is
// not pst, and ".pst" stays whole because its only dot is at position 0.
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

// For a new file the search for a free name runs at each call, so the answer can change once a
// file of that name exists. CheckOptions therefore calls this once and keeps the path for the run.
std::string PstExportTargetPath(const ListExportPstFields& fields) {
  return fields.mode == kPstExportNew ? MakeNewPstExportPath(fields.newFolder, fields.newFileName) : fields.existingFile;
}

std::string PstExportPassword(const ListExportPstFields& fields) {
  return fields.passwordOption != 0 ? fields.password : std::string();
}

std::string RefuseBackupPstTarget(const std::string& targetPath, const ui::TreeModel* tree,
                                  const CBackupStoreSession* session) {
  const std::string refusal = "The PST file \"" + targetPath +
                              "\" is a backup file that this console reads and cannot receive the export.";
  // The current store is compared first, since that needs no tree. Without a tree it is the only
  // file the target is checked against.
  if (session != nullptr && win::IsSameFile(targetPath, session->CurrentStorePath())) return refusal;
  if (tree == nullptr) return std::string();
  // Every backup PST file node of every backup directory: the session holds each as a reader.
  std::function<bool(ui::TreeItem)> holds = [&](ui::TreeItem parent) {
    for (ui::TreeItem node : tree->GetChildren(parent)) {
      if (tree->GetItemData(node) == kNodeBackupPstFile && win::IsSameFile(targetPath, tree->GetItemText(node)))
        return true;
      // The walk goes down through nodes of other kinds only; what lies below a backup PST file
      // node is not searched, as the file's path is the text of that node itself.
      if (tree->GetItemData(node) != kNodeBackupPstFile && holds(node)) return true;
    }
    return false;
  };
  // Item 0 stands for the root, so the walk begins with the top-level nodes.
  return holds(0) ? refusal : std::string();
}

bool CListPstExportTarget::Open(const ListExportPstFields& fields, const std::string& targetPath,
                                const std::string& displayName, const ui::TreeModel* tree,
                                const CBackupStoreSession* session, std::string& error) {
  error.clear();
  // Closed before any check, so a refused Start leaves no target of an earlier run open.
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
  // A text left behind by a successful open is dropped, and a failure without a text gets a
  // general one, so the caller has something to show whenever this returns false.
  if (opened) error.clear();
  else if (error.empty()) error = "The PST file \"" + targetPath + "\" cannot be opened.";
  return opened;
}

bool CListPstExportTarget::WriteItem(COleDispatchDriver& item, const std::string& folderPath,
                                     const std::string& classPath, std::string& error, bool* diskFull) {
  error.clear();
  if (diskFull != nullptr) *diskFull = false;
  if (folderPath.empty()) {
    error = kFailedToAccessFolder;
    return false;
  }
  const bool made = m_target.CreatePSTTargetFolderPath(folderPath + kStoreFolderSeparator,
                                                       classPath + kStoreFolderSeparator, error);
  // Success of the call is not enough: without a current folder object there is nothing to copy
  // into. The reason is taken from the call, then from the folder helper, then from the fixed
  // text.
  if (!made || m_target.FolderHelper.m_currentFolder.m_lpDispatch == nullptr) {
    if (error.empty()) error = m_target.FolderHelper.m_errorText;
    if (error.empty()) error = kFailedToAccessFolder;
    if (IsNotEnoughDiskCode(m_target.FolderHelper.m_errorCode) || IsStoreFullCode(m_target.FolderHelper.m_errorCode)) {
      // A file at its size limit is told apart from a disk without room, but both set diskFull,
      // because later items would fail in the same way.
      error = IsStoreFullCode(m_target.FolderHelper.m_errorCode) ? StoreFullReason(error) : DiskFullReason(error);
      if (diskFull != nullptr) *diskFull = true;
    }
    return false;
  }
  // A level that exists or was made leaves a current folder; what the walk met on the way is no
  // failure of the copy.
  error.clear();
  CRDOFolderHelper helper;  // a fresh one: no identity is written on the copy
  // The code is asked for beside the text because it alone tells a full disk or file from a
  // failure of this one item.
  SCODE failure = S_OK;
  const bool copied = CreateItemInTarget(helper, std::string(), item, m_target.FolderHelper.m_currentFolder, error, &failure);
  if (!copied && (IsNotEnoughDiskCode(failure) || IsStoreFullCode(failure))) {
    error = IsStoreFullCode(failure) ? StoreFullReason(error) : DiskFullReason(error);
    if (diskFull != nullptr) *diskFull = true;
  }
  return copied;
}

}  // namespace restore

namespace restore {

// Starts from an empty map, so no row of an earlier run remains. In list mode all rows get the
// path of the one selected node; in search mode each row is resolved by itself, and without a tree
// the map stays empty.
void CListExportFolders::Take(CFoldersTreeLogic* tree, ui::TreeItem selectedNode, bool fromSearchResults,
                              const ui::GridModel* grid, const std::vector<ui::RowId>& rows) {
  m_paths.clear();
  if (tree == nullptr) return;
  std::string classes;
  const std::string selectedPath = tree->GetFolderPath(selectedNode, classes);
  const std::string selectedClasses = classes;
  for (ui::RowId row : rows) {
    if (!fromSearchResults) {
      m_paths[row] = {selectedPath, selectedClasses};
      continue;
    }
    // The node as the search result list keeps it: the row's data, and the handle's number in
    // the row's tree-folder cell.
    ui::TreeItem node = grid ? static_cast<ui::TreeItem>(grid->GetRowData(row)) : 0;
    // The cell is read only when the row's data holds no node. The whole text must be a decimal
    // number: "57" gives node 57, while "57x" stops at the x and leaves 0. An empty cell leaves
    // end null and also gives 0.
    if (node == 0 && grid) {
      const std::string text = grid->GetText(row, kListColTreeFolder);
      char* end = nullptr;
      const unsigned long long value = text.empty() ? 0 : std::strtoull(text.c_str(), &end, 10);
      if (end && *end == '\0') node = static_cast<ui::TreeItem>(value);
    }
    // A node that has left the tree since the search is skipped, and Of then returns false for its
    // row.
    if (node == 0 || !tree->Tree().Exists(node)) continue;
    std::string rowClasses;
    const std::string path = tree->GetFolderPath(node, rowClasses);
    m_paths[row] = {path, rowClasses};
  }
}

// A missing row and an empty path are treated alike, and path and classes are left unchanged in
// both cases.
bool CListExportFolders::Of(ui::RowId row, std::string& path, std::string& classes) const {
  const auto found = m_paths.find(row);
  if (found == m_paths.end() || found->second.first.empty()) return false;
  path = found->second.first;
  classes = found->second.second;
  return true;
}

}  // namespace restore

CListItemExportInPSTLogic::CListItemExportInPSTLogic(const restore::ListActionRequest& request,
                                                     restore::IRestoreFrame* frame, restore::CFoldersTreeLogic* tree)
    : CListActionDialog(request, frame), m_pTree(tree) {}

CListItemExportInPSTLogic::~CListItemExportInPSTLogic() { m_target.Close(); }

void CListItemExportInPSTLogic::FillControls() {
  const bool search = FromSearchResults();
  m_strDisplayName = search ? restore::kSearchExportStoreName : restore::kListExportStoreName;
  // A file name that is already there is kept, but the mode always goes back to a new file.
  if (m_fields.newFileName.empty())
    m_fields.newFileName = search ? restore::kSearchExportFileName : restore::kListExportFileName;
  m_fields.mode = restore::kPstExportNew;
  m_hSelectedNode = m_pTree ? m_pTree->Tree().GetSelectedItem() : 0;
}

void CListItemExportInPSTLogic::SetMode(int32_t mode) {
  if (IsRunning()) return;
  // Any value other than the existing-file mode counts as a new file, so the mode stays one of the
  // two known values.
  m_fields.mode = mode == restore::kPstExportExisting ? restore::kPstExportExisting : restore::kPstExportNew;
  Changed();
}

void CListItemExportInPSTLogic::TogglePasswordOption() {
  if (IsRunning()) return;
  m_fields.passwordOption = m_fields.passwordOption ? 0 : 1;
  Changed();
}

void CListItemExportInPSTLogic::OnBrowseExistingFile() {
  if (IsRunning() || !m_pickers.chooseExistingFile) return;
  // The picker works on a copy, so a cancelled choice leaves the field as it was.
  std::string path = m_fields.existingFile;
  if (m_pickers.chooseExistingFile(path)) {
    m_fields.existingFile = path;
    Changed();
  }
}

void CListItemExportInPSTLogic::OnBrowseFolder() {
  if (IsRunning() || !m_pickers.chooseFolder) return;
  std::string folder = m_fields.newFolder;
  if (m_pickers.chooseFolder(folder)) {
    m_fields.newFolder = folder;
    Changed();
  }
}

// During a run everything is disabled. Otherwise exactly one group follows the mode, and the
// password edit needs both a new file and a checked box: mode 0 with the box checked enables the
// existing group but not the edit.
CListItemExportInPSTLogic::Controls CListItemExportInPSTLogic::GetControls() const {
  Controls controls;
  if (IsRunning()) {
    controls.start = controls.existingRadio = controls.newRadio = false;
    controls.existingGroup = controls.newGroup = controls.passwordEdit = false;
    return controls;
  }
  const bool newFile = m_fields.mode == restore::kPstExportNew;
  controls.existingGroup = !newFile;
  controls.newGroup = newFile;
  controls.passwordEdit = newFile && m_fields.passwordOption != 0;
  return controls;
}

bool CListItemExportInPSTLogic::CheckOptions() {
  const std::string refusal = restore::CheckPstExportFields(m_fields);
  if (!refusal.empty()) {
    ShowMessage(refusal);
    return false;
  }
  // Settled only after the fields have passed, because a new file's path is built from the folder
  // and name tested above. It is stored before the open, so TargetPath also names the file of a
  // Start that failed there.
  m_strTargetPath = restore::PstExportTargetPath(m_fields);
  std::string error;
  if (!m_target.Open(m_fields, m_strTargetPath, m_strDisplayName, m_pTree ? &m_pTree->Tree() : nullptr,
                     GetStoreSession(), error)) {
    ShowMessage(error);
    return false;
  }
  return true;
}

void CListItemExportInPSTLogic::PrepareRun() {
  // Reads the tree and the selected rows before items are written, so WriteItem needs only the
  // map.
  m_folders.Take(m_pTree, m_hSelectedNode, FromSearchResults(), m_pResultGrid, GetSelectedRows());
}

bool CListItemExportInPSTLogic::WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION&, ui::RowId row) {
  std::string path, classes, error;
  if (!m_folders.Of(row, path, classes)) return false;
  bool diskFull = false;
  const bool written = m_target.WriteItem(item, path, classes, error, &diskFull);
  // An ordinary failure just returns false for this row. A full disk or file also ends the run,
  // with the reason as its text.
  if (diskFull) EndRunAtFullDisk(error);
  return written;
}

// Closes the file as soon as the run is over; the destructor closes it again for a dialog that
// goes away without a run.
void CListItemExportInPSTLogic::OnRunEnded() { m_target.Close(); }
