#pragma once
// The worker of a restore into one live store (run kind 5): the checked folders of the backup PST
// files of one backup directory, each below the same folder path in the logged-on mailbox, public
// folders or archive of the target page (the store's name first, then the folder's path, mapped
// when the user mapped public folders). Into a mailbox, the source's default folders (Inbox, Sent
// Items, Drafts, Deleted Items, Calendar, Contacts, Tasks, Notes, Journal) and what lies below them
// go into the mailbox's own folders of those roles instead.
//
// Each backup PST file that holds a checked folder is made the store session's current store
// before its folders are read, so every folder comes from its own file.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "restore_console/export/live/LiveExportWorker.h"

class CDlgExportPSTMultipleInLESingleMailbox : public CLiveExportWorker {
 public:
  static constexpr int kProcessType = kProcessLiveSingleMailbox;
  static constexpr int kTemplateId = 289;

  void RunExport() override;

 protected:
  void ExportFolder(ui::TreeItem item) override;

 private:
  // The default-folder role (rdo::DefaultFolder) of a first-level folder of the current source
  // store, 0 for none; and the target's folder of a role. Both are read once per store.
  int32_t SourceDefaultFolderKind(const std::string& firstLevel);
  std::string TargetDefaultFolderName(int32_t kind);

  std::vector<std::pair<int32_t, std::string>> m_sourceDefaultFolders;  // of the current source store
  std::map<int32_t, std::string> m_targetDefaultFolders;
};
