/*
 * Collects the checked mapping rows as pairs, asks for access to all their target mailboxes at
 * once, then handles the pairs one after another. For each pair the shared live target is logged
 * on to the mailbox and the backup file becomes the current store, before the base's tree walk
 * calls back into ExportFolder for the single folders. The current pair's two names are kept in
 * members, from which every status row takes its label, so they must be set before a row is added.
 */
#include "restore_console/export/live/MappedMailboxWorker.h"

#include <algorithm>
#include <cctype>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

constexpr char kTargetMailboxFailed[] = "Can not open target Mailbox";

std::string TrimLower(const std::string& text) { return win::ToLower(win::Trim(text)); }

}  // namespace

std::string CDlgExportPSTMultipleInLEMultiMailbox::PairLabel() const {
  return "From Source \"" + m_strSourceName + "\" To Target\"" + m_strTargetName + "\" ";
}

// Names are compared trimmed and without regard to case. With "Inbox" listed, " inbox " is refused
// in mode 1 and passes in any other mode; "Sent" does the opposite.
bool CDlgExportPSTMultipleInLEMultiMailbox::IsTopFolderInFolderList(const std::string& name) const {
  if (FolderListSwitch == 0) return true;
  const std::string wanted = TrimLower(name);
  // The answer for a name that is not listed; an empty list lets every folder through in either
  // mode.
  bool result = FolderList.empty() || FolderListMode == 1;
  for (const std::string& entry : FolderList) {
    if (TrimLower(entry) == wanted) {
      result = FolderListMode != 1;
      break;
    }
  }
  return result;
}

void CDlgExportPSTMultipleInLEMultiMailbox::RunExport() {
  PrepareRun();
  std::vector<restore::LiveMappingPair> pairs;
  const std::size_t rows = MappingGrid != nullptr ? MappingGrid->GetRowCount() : 0;
  for (std::size_t index = 0; index < rows; ++index) {
    const ui::RowId row = MappingGrid->GetRowAt(index);
    if (row == 0 || MappingGrid->GetCheck(row) != 1) continue;
    if (MappingGrid->GetText(row, restore::kMappingColTarget).empty() || !MappingLookup) continue;
    restore::LiveMappingPair pair = MappingLookup(row);
    if (pair.sourceNode != 0 && pair.target) pairs.push_back(std::move(pair));
  }
  // The rights first, for all the mailboxes at once: one session of the delegate-rights program.
  restore::FullAccessRefusals refused;
  if (GrantFullAccess && !pairs.empty() && !ShouldEndWalk()) {
    std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>> mailboxes;
    for (const restore::LiveMappingPair& pair : pairs) mailboxes.push_back(pair.target);
    refused = GrantFullAccess(mailboxes);
  }
  for (const restore::LiveMappingPair& pair : pairs) {
    if (ShouldEndWalk()) break;
    // Refusals are keyed by the record's address, so this finds one only because the pairs still
    // hold the same objects that were handed to the grant.
    const auto refusal = refused.find(pair.target.get());
    ExportMailboxPair(pair.sourceNode, pair.target, refusal == refused.end() ? std::string() : refusal->second);
  }
  FinishRun();
}

void CDlgExportPSTMultipleInLEMultiMailbox::ExportMailboxPair(ui::TreeItem sourceNode,
                                                               const std::shared_ptr<const ST_MAILBOX_DETAIL>& record,
                                                               const std::string& grantRefusal) {
  // Copies of the previous pair may still be appending through the shared target, so they must end
  // before it is logged on to another mailbox.
  WaitAllWorkerSlots();
  if (sourceNode == 0 || !record || Target == nullptr || SourceTree == nullptr) return;
  m_strSourceName = TreeText(sourceNode);
  std::string error;
  const bool opened = Target->OpenTargetMailbox(error, 0, record, ServerName) == 1;
  // Set even when the logon failed, so that the failed row can still name the mailbox: display
  // name, else address, else what the target reports.
  m_strTargetName = record->strDisplayName;
  if (m_strTargetName.empty()) m_strTargetName = record->strEmailAddress;
  if (m_strTargetName.empty()) m_strTargetName = Target->GetLiveTargetMailboxName();
  if (!grantRefusal.empty()) {
    // Said in a row of its own; the mailbox is still tried, its rights may have been there before.
    FinishCurrentRow();
    AddFailedRow(PairLabel(), m_strSourceName, restore::kFullAccessNotGranted + grantRefusal);
  }
  if (!opened) {
    FinishCurrentRow();
    AddFailedRow(PairLabel(), m_strSourceName, error.empty() ? kTargetMailboxFailed : error);
    return;
  }

  TreeExpand(sourceNode);
  const std::vector<ui::TreeItem> tops = TreeChildren(sourceNode);
  if (tops.empty()) return;
  FinishCurrentRow();
  if (!OpenSourceStore(sourceNode, PairLabel(), m_strSourceName)) return;
  // Below the file's node is its store's top; the folders below that are the top-level folders
  // the folder list speaks of.
  for (ui::TreeItem top : tops) {
    if (ShouldEndWalk()) break;
    for (ui::TreeItem folder : TreeChildren(top)) {
      if (ShouldEndWalk()) break;
      // A folder refused here takes its whole subtree with it, while below an accepted one the
      // list is not asked again. Items lying directly in the store's top are not copied.
      if (IsTopFolderInFolderList(TreeText(folder))) ExportFolderTree(folder);
    }
  }
  WaitAllWorkerSlots();
}

void CDlgExportPSTMultipleInLEMultiMailbox::ExportFolder(ui::TreeItem item) {
  WaitAllWorkerSlots();
  bool folderNode = false;
  std::string path, classes;
  // Both tree reads share one call on the thread that owns the tree.
  ui::CallOnUiThread([&] {
    folderNode = SourceTree->IsFolderNode(item);
    if (folderNode) path = SourceTree->GetFolderPath(item, classes);
  });
  if (!folderNode || path.empty() || StoreSession == nullptr || Target == nullptr) return;

  SetLastStatusText(std::string());
  // The previous folder's row must be closed before m_currentRow is overwritten.
  FinishCurrentRow();
  m_currentRow = AddStatusRow(PairLabel(), win::ReplaceAll(path, kStoreFolderSeparator, "\\"), kStatusRowCreating);
  if (RowColor && m_currentRow != 0) RowColor->SetRowRunning(m_currentRow);
  WaitWhileWorkerPaused();
  // The same path serves as target and source; only the row's text shows it with backslashes.
  CopyIntoTargetFolder(path, classes, path);
}
