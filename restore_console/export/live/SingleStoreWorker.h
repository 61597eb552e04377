#pragma once
// The worker of a restore into one live store (run kind 5): the checked folders of the backup PST
// files of one backup directory, each below the same folder path in the logged-on mailbox, public
// folders or archive of the target page (the store's name first, then the folder's path, mapped
// when the user mapped public folders).
//
// Each backup PST file that holds a checked folder is made the store session's current store
// before its folders are read, so every folder comes from its own file.
#include "restore_console/export/live/LiveExportWorker.h"

class CDlgExportPSTMultipleInLESingleMailbox : public CLiveExportWorker {
 public:
  static constexpr int kProcessType = kProcessLiveSingleMailbox;
  static constexpr int kTemplateId = 289;

  void RunExport() override;

 protected:
  void ExportFolder(ui::TreeItem item) override;
};
