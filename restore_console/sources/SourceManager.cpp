/*
 * Turns a folder-tree node into the back end that serves it, and closes single sources together
 * with their nodes. Lookups build a walker over the pane's tree, have it find the file path or
 * node, and select that path in the matching back end; without a pane they give null, 0 or an
 * empty string. Closing a file source runs in a fixed order: its path is read from the tree, the
 * back end lets go of the file, and then the node is deleted.
 */
#include "restore_console/sources/SourceManager.h"

#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

CSourceManager::CSourceManager()
    : edb_(std::make_unique<CHastrelWrapper>()), pst_(std::make_unique<CMirselWrapper>()) {}

CSourceManager::~CSourceManager() { liveSources_.clear(); }

// Builds a new walker for each call, so no walker outlives a change of pane. It is null until
// SetFolderView has set a pane, which is why its callers test it before use.
std::unique_ptr<CFoldersTreeLogic> CSourceManager::Walks() {
  if (!pane_) return nullptr;
  return std::make_unique<CFoldersTreeLogic>(pane_->Tree());
}

// A non-null result says only that the path was not empty: the outcome of the open is dropped, so
// the session may come back without a current store.
CBackupStoreSession* CSourceManager::OpenStoreOfPath(const std::string& path) {
  if (path.empty()) return nullptr;
  std::string ignored;
  session_.OpenBackupStore(ignored, 0, path);
  return &session_;
}

CBackupStoreSession* CSourceManager::GetStoreSessionOfItem(ui::TreeItem item) {
  auto walks = Walks();
  return walks ? OpenStoreOfPath(walks->GetBackupFilePathOfItem(item)) : nullptr;
}

CHastrelWrapper* CSourceManager::GetEDBSourceOfItem(ui::TreeItem item) {
  auto walks = Walks();
  const std::string path = walks ? walks->GetEDBFilePathOfItem(item) : std::string();
  if (path.empty()) return nullptr;
  edb_->SelectedEDBFile(path);
  return edb_.get();
}

CMirselWrapper* CSourceManager::GetOSTSourceOfItem(ui::TreeItem item) {
  auto walks = Walks();
  return SelectPSTFile(walks ? walks->GetOSTFilePathOfItem(item) : std::string());
}

CMirselWrapper* CSourceManager::SelectPSTFile(const std::string& path) {
  if (path.empty()) return nullptr;
  pst_->SelectedPSTFile(path);
  return pst_.get();
}

void CSourceManager::SelectEDBFile(const std::string& path) { edb_->SelectedEDBFile(path); }

int CSourceManager::GetSourceNodeType(ui::TreeItem item) {
  auto walks = Walks();
  return walks ? walks->GetSourceNodeType(item) : 0;
}

// An item of 0 is replaced by the selected one and handed back through the reference. When the
// walk gives store code 0, storeNode is set to 0 as well, so a stale handle from the caller cannot
// reach FindLiveSource.
CAddSourceExchMailboxManeger* CSourceManager::GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                                     ui::TreeItem& storeNode, int& storeCode) {
  auto walks = Walks();
  if (!walks) return nullptr;
  if (!item) item = walks->GetSelectedItem();
  if (!item) return nullptr;
  storeCode = walks->FindStoreAndTopFolder(item, topFolder, storeNode);
  if (!storeCode) storeNode = 0;
  return storeNode && storeCode ? FindLiveSource(storeNode) : nullptr;
}

int CSourceManager::GetSelectedStoreNode(ui::TreeItem& storeNode) {
  storeNode = 0;
  auto walks = Walks();
  return walks ? walks->GetSelectedStoreNode(storeNode) : 0;
}

std::string CSourceManager::GetSelectedFolderPath() {
  auto walks = Walks();
  if (!walks) return std::string();
  const std::string path = walks->GetFolderPathWithStoreRoot(walks->GetSelectedItem());
  if (path.empty()) return path;
  // Callers use the result as a relative disk path: a folder name from a backup file never makes
  // a level of its own or climbs out of it.
  const std::string tag = kFolderPathSeparator;
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(tag, start);
    std::string level = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& c : level)
      if (c == '/' || c == '\\') c = '_';
    if (level.empty() || level == "." || level == "..") level = "_";
    // A level is at least "_" by now, so the result is empty only before the first one. Levels
    // "Inbox", "a/b" and ".." become "Inbox/a_b/_".
    result += (result.empty() ? "" : "/") + level;
    if (end == std::string::npos) break;
    start = end + tag.size();
  }
  return result;
}

void CSourceManager::ResetEDBStopFlag() { edb_->SetEDBStopProcessFlag(0); }

CAddSourceExchMailboxManeger* CSourceManager::FindLiveSource(ui::TreeItem storeNode) {
  for (auto& source : liveSources_)
    if (source->storeNode == storeNode) return source.get();
  return nullptr;
}

void CSourceManager::CloseSourceOfKind(ui::TreeItem item, int kind) {
  if (kind == kNodeBackupDirectory) CloseBackupFileSource(item);
  else if (kind == kNodeOstPstSource) CloseOSTSource(item);
  else if (kind >= 19 && kind <= 22) CloseEDBSource(item);
  else if (kind == kNodeLastSourceKind) CloseLiveSource(item);
}

void CSourceManager::CloseBackupFileSource(ui::TreeItem item) {
  auto walks = Walks();
  if (!item || !walks || !walks->Tree().Exists(item)) return;
  ui::TreeModel& tree = walks->Tree();
  if (walks->NodeType(item) == kNodeBackupDirectory) {
    // The texts of the file nodes are the store paths, so the stores leave the session while the
    // children still exist.
    for (ui::TreeItem file : tree.GetChildren(item))
      if (walks->NodeType(file) == kNodeBackupPstFile) session_.RemoveBackupStore(tree.GetItemText(file));
    walks->DeleteNode(item);
    // The record of the directory must not keep the handle of a node that is gone.
    pane_->DirectoryNodeClosed(item);
    return;
  }
  // The path comes from the node, so it has to be read before the node is deleted.
  const std::string path = walks->GetBackupFilePathOfItem(item);
  if (!path.empty()) session_.RemoveBackupStore(path);
  walks->DeleteNode(item);
}

void CSourceManager::CloseOSTSource(ui::TreeItem item) {
  auto walks = Walks();
  if (!item || !walks) return;
  pst_->ClosePSTFile(walks->GetOSTFilePathOfItem(item));
  walks->DeleteNode(item);
}

void CSourceManager::CloseEDBSource(ui::TreeItem item) {
  auto walks = Walks();
  if (!item || !walks) return;
  edb_->CloseEDBFile(walks->GetEDBFilePathOfItem(item));
  walks->DeleteNode(item);
}

void CSourceManager::CloseLiveSource(ui::TreeItem item) {
  auto walks = Walks();
  if (!item || !walks) return;
  ui::TreeItem storeNode = 0;
  walks->GetSelectedStoreNode(storeNode);
  for (auto it = liveSources_.begin(); it != liveSources_.end(); ++it) {
    if ((*it)->storeNode == storeNode) {
      // Erasing invalidates the iterator, so the loop has to stop here.
      liveSources_.erase(it);
      break;
    }
  }
  walks->DeleteNode(item);
}

}  // namespace restore
