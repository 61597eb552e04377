#pragma once
// The worker of a restore into many mapped mailboxes (run kind 4): the checked rows of the mailbox
// mapping grid, each pairing a backup PST file with a target mailbox. Pair after pair the wizard's
// live target is logged on to the row's mailbox, the PST file becomes the store session's current
// store, and its checked folders (the top-level ones the folder list lets through) are copied into
// the same folder paths of that mailbox.
#include <string>
#include <vector>

#include "restore_console/export/live/LiveExportWorker.h"
#include "restore_console/export/run/LiveRunOptions.h"

class CDlgExportPSTMultipleInLEMultiMailbox : public CLiveExportWorker {
 public:
  static constexpr int kProcessType = kProcessLiveMultiMailbox;
  static constexpr int kTemplateId = 290;

  // --- options of the mapped run (the rest are the base's)
  int32_t FolderListMode = 1;  // 1: the listed top-level folders are left out; else only they go
  std::vector<std::string> FolderList;
  int32_t FolderListSwitch = 0;
  const ui::GridModel* MappingGrid = nullptr;
  restore::LiveMappingLookup MappingLookup;
  std::string ServerName;
  // Asked once, before the first mailbox is opened, for every mailbox the run will open.
  restore::LiveFullAccessGrant GrantFullAccess;

  void RunExport() override;

  // "From Source "S" To Target"T" " of the current pair.
  std::string PairLabel() const;
  bool IsTopFolderInFolderList(const std::string& name) const;

 protected:
  void ExportFolder(ui::TreeItem item) override;

 private:
  // grantRefusal: why the grant of full access to the mailbox failed (empty: it did not).
  void ExportMailboxPair(ui::TreeItem sourceNode, const std::shared_ptr<const ST_MAILBOX_DETAIL>& record,
                         const std::string& grantRefusal);

  std::string m_strSourceName;
  std::string m_strTargetName;
};
