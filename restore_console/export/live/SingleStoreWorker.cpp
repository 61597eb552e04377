#include "restore_console/export/live/SingleStoreWorker.h"

#include <algorithm>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

std::size_t LevelsOf(const std::string& path) {
  if (path.empty()) return 0;
  std::size_t levels = 1;
  for (std::size_t at = path.find(kStoreFolderSeparator); at != std::string::npos;
       at = path.find(kStoreFolderSeparator, at + 1))
    ++levels;
  return levels;
}

// The class path of a mapped path (MapTargetFolderPath): the mapped name's levels are the target's
// own (a level made there gets the default class); the source's levels after it keep their classes.
std::string MappedClassPath(const std::string& path, const std::string& classes, const std::string& mapped,
                            bool publicFolders) {
  const std::size_t sourceLevels = LevelsOf(path);
  // What follows the mapped name: the levels below the first; a one-level folder itself, except
  // in public folders, where the mapped name stands for it.
  const bool dropFirst = sourceLevels > 1 || publicFolders;
  std::string keptClasses;
  if (sourceLevels > 1) {
    keptClasses = classes.substr(std::min(classes.size(), classes.find(kStoreFolderSeparator)));
  } else if (!publicFolders) {
    keptClasses = kStoreFolderSeparator + classes;
  }
  const std::size_t keptLevels = dropFirst ? sourceLevels - 1 : sourceLevels;
  const std::size_t nameLevels = LevelsOf(mapped) - keptLevels;
  std::string out;
  for (std::size_t level = 1; level < nameLevels; ++level) out += kStoreFolderSeparator;
  return out + keptClasses;
}

// The default folders a mailbox has of its own, which a restore into a mailbox fills rather than
// copies below a folder named after the store.
constexpr int32_t kOwnFolderKinds[] = {rdo::kFolderInbox,    rdo::kFolderSentItems, rdo::kFolderDrafts,
                                       rdo::kFolderDeletedItems, rdo::kFolderCalendar, rdo::kFolderContacts,
                                       rdo::kFolderTasks,    rdo::kFolderNotes,     rdo::kFolderJournal};

std::string FirstLevelOf(const std::string& path) { return path.substr(0, path.find(kStoreFolderSeparator)); }

}  // namespace

int32_t CDlgExportPSTMultipleInLESingleMailbox::SourceDefaultFolderKind(const std::string& firstLevel) {
  for (const auto& [kind, name] : m_sourceDefaultFolders) {
    if (!name.empty() && win::EqualsNoCase(name, firstLevel)) return kind;
  }
  return 0;
}

std::string CDlgExportPSTMultipleInLESingleMailbox::TargetDefaultFolderName(int32_t kind) {
  auto known = m_targetDefaultFolders.find(kind);
  if (known == m_targetDefaultFolders.end()) {
    known = m_targetDefaultFolders.emplace(kind, Target->GetTargetDefaultFolderName(kind)).first;
  }
  return known->second;
}

void CDlgExportPSTMultipleInLESingleMailbox::RunExport() {
  PrepareRun();
  // Below the backup directory: one node per backup PST file, its store's top below it.
  for (ui::TreeItem file : TreeChildren(TreeRoot())) {
    if (ShouldEndWalk()) break;
    if (!TreeChecked(file) && !TreeHasCheckedDescendant(file)) continue;
    TreeExpand(file);  // a file whose folders were never fetched
    if (!TreeHasCheckedDescendant(file)) continue;
    const std::string name = TreeText(file);
    if (Target == nullptr || !OpenSourceStore(file, name, std::string())) continue;
    m_sourceDefaultFolders.clear();
    for (const int32_t kind : kOwnFolderKinds) {
      m_sourceDefaultFolders.emplace_back(kind, StoreSession->m_helper.GetDefaultFolderName(kind));
    }
    for (ui::TreeItem top : TreeChildren(file)) {
      if (ShouldEndWalk()) break;
      ExportFolderTree(top);
    }
  }
  FinishRun();
}

void CDlgExportPSTMultipleInLESingleMailbox::ExportFolder(ui::TreeItem item) {
  WaitAllWorkerSlots();
  bool folderNode = false;
  std::string path, classes, fromStore, mapped;
  const bool publicFolders = Target != nullptr && IsPublicMode(Target->TargetMode);
  ui::CallOnUiThread([&] {
    folderNode = SourceTree->IsFolderNode(item);
    if (!folderNode) return;
    path = SourceTree->GetFolderPath(item, classes);
    fromStore = SourceTree->GetFolderPathFromStore(item);
    mapped = SourceTree->MapTargetFolderPath(path, publicFolders);
  });
  if (!folderNode || path.empty() || StoreSession == nullptr || Target == nullptr) return;

  // A mapped folder goes where the user mapped it, from the target's root: the folder named there
  // takes the items, not one of that name below a folder named after the store.
  std::string targetPath = mapped.empty() ? path : mapped;
  std::string classPath = classes;
  const int32_t ownKind =
      mapped.empty() && IsMailboxMode(Target->TargetMode) ? SourceDefaultFolderKind(FirstLevelOf(path)) : 0;
  const std::string ownName = ownKind != 0 ? TargetDefaultFolderName(ownKind) : std::string();
  if (!ownName.empty()) {
    // The source's Inbox (Sent Items, Calendar ...) into the mailbox's own, what lies below it
    // below that; a level the target does not have yet is made with the source's class.
    const std::size_t below = path.find(kStoreFolderSeparator);
    targetPath = ownName + (below == std::string::npos ? std::string() : path.substr(below));
  } else if (mapped.empty()) {
    const std::string base = Target->GetLiveTargetRootName();
    if (!base.empty()) {
      targetPath = base + kStoreFolderSeparator + path;
      classPath = std::string("IPM.Note") + kStoreFolderSeparator + classes;
    }
  } else {
    classPath = MappedClassPath(path, classes, mapped, publicFolders);
  }

  SetLastStatusText(std::string());
  FinishCurrentRow();
  m_currentRow = AddStatusRow(win::ReplaceAll(fromStore, kStoreFolderSeparator, "\\"), win::ReplaceAll(targetPath, kStoreFolderSeparator, "\\"),
                              kStatusRowCreating);
  if (RowColor && m_currentRow != 0) RowColor->SetRowRunning(m_currentRow);
  win::PumpWaitingMessages();
  WaitWhileWorkerPaused();
  CopyIntoTargetFolder(targetPath, classPath, path);
}
