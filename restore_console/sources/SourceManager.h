#pragma once
// The source manager: the back ends behind the folder tree's sources and the lookups from a tree
// node to them, and the closing of single sources. Only backup directories are sources in this
// console; the PST/OST and EDB bindings are never loaded and no live-mailbox source is ever added,
// so their lookups give nothing (they are kept so that every caller finds the shape it expects).
#include <memory>
#include <string>
#include <vector>

#include "restore_console/bindings/HastrelWrapper.h"
#include "restore_console/bindings/MirselWrapper.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/store/BackupStoreSession.h"

// One live-mailbox source; none is made in this console.
class CAddSourceExchMailboxManeger {
 public:
  ui::TreeItem storeNode = 0;
};

namespace restore {

class CFoldersTreeLogic;

class CSourceManager : public ISourceManager {
 public:
  CSourceManager();
  ~CSourceManager() override;
  CSourceManager(const CSourceManager&) = delete;
  CSourceManager& operator=(const CSourceManager&) = delete;

  void SetFolderView(IBackupListPane* pane) override { pane_ = pane; }
  CBackupStoreSession* GetStoreSession() override { return &session_; }
  CHastrelWrapper* GetEDBWrapper() { return edb_.get(); }
  CMirselWrapper* GetPSTWrapper() { return pst_.get(); }

  // Makes the store of the backup PST file current (errors dropped) and gives the session; null
  // for an empty path.
  CBackupStoreSession* OpenStoreOfPath(const std::string& path);
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override;
  CHastrelWrapper* GetEDBSourceOfItem(ui::TreeItem item);
  CMirselWrapper* GetOSTSourceOfItem(ui::TreeItem item);
  CMirselWrapper* SelectPSTFile(const std::string& path);
  void SelectEDBFile(const std::string& path);

  int GetSourceNodeType(ui::TreeItem item) override;
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                      ui::TreeItem& storeNode, int& storeCode) override;
  int GetSelectedStoreNode(ui::TreeItem& storeNode) override;
  std::string GetSelectedFolderPath() override;
  void ResetEDBStopFlag() override;
  CAddSourceExchMailboxManeger* FindLiveSource(ui::TreeItem storeNode);

  void CloseSourceOfKind(ui::TreeItem item, int kind) override;
  // A backup PST file node (or a node inside one): its store leaves the session and the node goes.
  // A backup-directory node: the stores of all its PST files leave the session, the node goes and
  // the pane forgets the directory's record.
  void CloseBackupFileSource(ui::TreeItem item);
  void CloseOSTSource(ui::TreeItem item);
  void CloseEDBSource(ui::TreeItem item);
  void CloseLiveSource(ui::TreeItem item);

 private:
  std::unique_ptr<CFoldersTreeLogic> Walks();

  std::unique_ptr<CHastrelWrapper> edb_;
  std::unique_ptr<CMirselWrapper> pst_;
  CBackupStoreSession session_;
  IBackupListPane* pane_ = nullptr;
  std::vector<std::unique_ptr<CAddSourceExchMailboxManeger>> liveSources_;
};

}  // namespace restore
